// Written by scripts/generate-catalog from localization/catalog/keys.txt;
// run it again instead of editing.
// clang-format off

// Included by CatalogText.h: the only way to make a message that takes an
// argument is its function here, which takes that argument.
#pragma once

namespace mvlocalization {

CatalogText k_cleanup_item_app_cache(QString app);
CatalogText k_cleanup_item_app_logs(QString app);
CatalogText k_developer_item_tool_cache(QString tool);
CatalogText k_developer_item_tool_caches(QString tool);
CatalogText k_developer_item_tool_downloads(QString tool);
CatalogText k_developer_item_unavailable_simulators(std::uint64_t count);
CatalogText k_history_item_copy_in_downloads(QString file);
CatalogText k_history_item_copy_on_desktop(QString file);
CatalogText k_history_item_derived_data(QString project);
CatalogText k_history_item_earlier_derived_data(QString project);
CatalogText k_history_item_preference_state_files(std::uint64_t count);
CatalogText k_leftover_item_app_container(QString app);
CatalogText k_leftover_item_app_data(QString app);
CatalogText k_leftover_item_app_folder(QString app);
CatalogText k_leftover_item_app_preferences(QString app);
CatalogText k_leftover_item_shared_data(QString app);
CatalogText k_leftover_item_update_agent(QString app);

}  // namespace mvlocalization
