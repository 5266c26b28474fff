// Uninstall execution over the item executor.
#include "cleanup/uninstall_execution.h"

#include <algorithm>

#include "common/path_fold.h"

namespace mvengine::execute {

namespace {

// Paths are compared as lists of components, so repeated or trailing slashes make no difference:
// "/Apps/X.app/" equals "/Apps//X.app". The names themselves must agree byte for byte, with no
// case or Unicode folding, and a path below a listed one, such as "/Apps/X.app/Contents", has an
// extra component and does not match.
bool listed(const std::vector<std::string>& paths, std::string_view path) {
    const std::vector<std::string_view> components = path_fold::split_components(path);
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& listedPath) {
        return path_fold::split_components(listedPath) == components;
    });
}

}  // namespace

bool UninstallRule::matches(std::string_view, std::string_view path) const {
    return listed(paths_, path);
}

bool UninstallRelatedRule::matches(std::string_view, std::string_view path) const {
    return listed(paths_, path);
}

std::vector<ExecItem> uninstall_items(const plan::PlanEntry& bundle, std::span<const UninstallRelated> related) {
    std::vector<ExecItem> items;
    items.reserve(related.size() + 1);
    items.push_back(ExecItem{.id = std::string(bundleItemId),
                             .entry = bundle,
                             .authority = ExecAuthorityRule{std::make_shared<UninstallRule>(
                                 std::vector<std::string>{bundle.path})}});
    // The paths are gathered before any related item is built, because the one rule they go into
    // is shared by all those items: it accepts the path of any selected item, not just that of the
    // item carrying it.
    std::vector<std::string> relatedPaths;
    relatedPaths.reserve(related.size());
    for (const UninstallRelated& item : related) relatedPaths.push_back(item.entry.path);
    const auto relatedRule = std::make_shared<UninstallRelatedRule>(std::move(relatedPaths));
    for (const UninstallRelated& item : related) {
        items.push_back(ExecItem{.id = item.id, .entry = item.entry, .authority = ExecAuthorityRule{relatedRule}});
    }
    return items;
}

RunResult execute_uninstall(const ExecContext& context, std::string_view expectedBundleId,
                            const BundleToken& token, const plan::PlanEntry& bundle,
                            std::span<const UninstallRelated> related, bool blocked, Journal& journal) {
    // The items and the context below are locals handed on by reference and pointer, so both have
    // to outlive the `run_items` call.
    const std::vector<ExecItem> items = uninstall_items(bundle, related);
    const UninstallContext uninstall{.token = token, .expected_bundle_id = std::string(expectedBundleId),
                                     .blocked = blocked};
    return run_items(context, items, journal, &uninstall);
}

}  // namespace mvengine::execute
