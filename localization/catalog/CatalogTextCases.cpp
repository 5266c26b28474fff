// Written by scripts/generate-catalog from localization/catalog/keys.txt;
// run it again instead of editing.
// clang-format off

#include "localization/catalog/CatalogText.h"

#include <utility>

namespace mvlocalization {

// The text is moved through argumentCase into the message, and projection() later yields it as the
// one argument, without a plural count. argumentCase does not compare the key with the argument's
// type, so the pairing of key and parameter type made in these functions is what keeps a message
// correct.
CatalogText k_cleanup_item_app_cache(QString app) {
    return detail::argumentCase(CatalogKey::k_cleanup_item_app_cache, std::move(app));
}

CatalogText k_cleanup_item_app_logs(QString app) {
    return detail::argumentCase(CatalogKey::k_cleanup_item_app_logs, std::move(app));
}

CatalogText k_developer_item_tool_cache(QString tool) {
    return detail::argumentCase(CatalogKey::k_developer_item_tool_cache, std::move(tool));
}

// A key of its own, not the plural form of k_developer_item_tool_cache: a text argument sets no
// pluralCount, so the caller chooses between the two by function.
CatalogText k_developer_item_tool_caches(QString tool) {
    return detail::argumentCase(CatalogKey::k_developer_item_tool_caches, std::move(tool));
}

CatalogText k_developer_item_tool_downloads(QString tool) {
    return detail::argumentCase(CatalogKey::k_developer_item_tool_downloads, std::move(tool));
}

// The count travels as a number, not as text, because projection() needs it twice: 3 becomes the
// argument "3" and pluralCount 3. Zero is a count like any other and still sets pluralCount.
CatalogText k_developer_item_unavailable_simulators(std::uint64_t count) {
    return detail::argumentCase(CatalogKey::k_developer_item_unavailable_simulators, count);
}

CatalogText k_history_item_copy_in_downloads(QString file) {
    return detail::argumentCase(CatalogKey::k_history_item_copy_in_downloads, std::move(file));
}

// For the same file this is unequal to k_history_item_copy_in_downloads, as equality compares the
// key as well as the argument.
CatalogText k_history_item_copy_on_desktop(QString file) {
    return detail::argumentCase(CatalogKey::k_history_item_copy_on_desktop, std::move(file));
}

CatalogText k_history_item_derived_data(QString project) {
    return detail::argumentCase(CatalogKey::k_history_item_derived_data, std::move(project));
}

CatalogText k_history_item_earlier_derived_data(QString project) {
    return detail::argumentCase(CatalogKey::k_history_item_earlier_derived_data, std::move(project));
}

// Takes a count, unlike the other history messages here, so it carries a pluralCount.
CatalogText k_history_item_preference_state_files(std::uint64_t count) {
    return detail::argumentCase(CatalogKey::k_history_item_preference_state_files, count);
}

// An empty name is not refused: the projection then holds one empty argument.
CatalogText k_leftover_item_app_container(QString app) {
    return detail::argumentCase(CatalogKey::k_leftover_item_app_container, std::move(app));
}

CatalogText k_leftover_item_app_data(QString app) {
    return detail::argumentCase(CatalogKey::k_leftover_item_app_data, std::move(app));
}

CatalogText k_leftover_item_app_folder(QString app) {
    return detail::argumentCase(CatalogKey::k_leftover_item_app_folder, std::move(app));
}

CatalogText k_leftover_item_app_preferences(QString app) {
    return detail::argumentCase(CatalogKey::k_leftover_item_app_preferences, std::move(app));
}

CatalogText k_leftover_item_shared_data(QString app) {
    return detail::argumentCase(CatalogKey::k_leftover_item_shared_data, std::move(app));
}

CatalogText k_leftover_item_update_agent(QString app) {
    return detail::argumentCase(CatalogKey::k_leftover_item_update_agent, std::move(app));
}

}  // namespace mvlocalization
