/*
 * Turns the cleanup part of the preset state into display-ready values: texts, check marks and
 * path lists, with no widgets and no change to the state. The constructor first counts the found
 * paths, then settles the full-page state, and from it whether there is data; the empty-search
 * flag, the inspector and the access banner depend on that answer. Groups are built per category
 * by filtering, sorting and then formatting the items, while the totals and the bulk path lists
 * ignore the search. Helpers in the anonymous namespace each produce one part, and an empty
 * optional from them means that part is not shown.
 */
#include "MVCore/preset_view_models/CleanupViewModel.h"

#include <algorithm>
#include <utility>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TextComparison.h"
#include "MVCore/preset_view_models/PresetSearchText.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

// Named inside the anonymous namespace: the view models share a unity build
// unit, and their helpers carry the same names.
namespace {
namespace preset_cleanup_view {

// The scan status decides first, so a running or missing scan gives its page even while the view
// state is loading. After a finished scan, a page appears only if no path is found, and the
// all-excluded page takes precedence over "Nothing to clean".
std::optional<StateViewModel> stateView(const AppState& state, std::int64_t visible) {
    const std::vector<QString>& paths = state.data->cleanupPaths;
    switch (state.scan) {
        case ScanStatus::running:
            return StateViewModel{
                .icon = u"radar"_s,
                .title = u"Scan in progress"_s,
                .text = u"Caches and logs appear here when that step of the scan is finished."_s,
                .button = u"Show Scan Progress"_s,
                .action = ViewAction::showScanProgress,
                .isBusy = false};
        case ScanStatus::none:
        case ScanStatus::cancelled:
            return StateViewModel{
                .icon = u"cleaning_services"_s,
                .title = u"Scan to find caches and logs"_s,
                .text =
                    u"Morvane lists cache and log folders with the app they belong to and what "
                    u"happens if you remove them."_s,
                .button = u"Scan Disk"_s,
                .action = ViewAction::scan,
                .isBusy = false};
        case ScanStatus::done: break;
    }
    // `visible` counts found paths before any search, so a search without hits does not end up as
    // "Nothing to clean". Loading returns nothing because the skeleton stands in for the list.
    if (state.viewState == ViewState::loading || visible > 0) return std::nullopt;
    if (state.allExcluded(paths)) return StateViewModel::allExcluded();
    return StateViewModel{.icon = u"check_circle"_s,
                          .title = u"Nothing to clean"_s,
                          .text = u"No caches or logs were found in the last scan ("_s +
                                  state.lastScan.value_or(QString()) +
                                  u"). Apps create new caches as you use them."_s,
                          .button = u"Scan Again"_s,
                          .action = ViewAction::scan,
                          .isBusy = false};
}

// Only the item's text is lower-cased here, so `query` must arrive already lower-cased. An empty
// query keeps every item.
bool matches(const CleanupItem& item, const QString& query) {
    if (query.isEmpty()) return true;
    // Joined, so a search may run from the end of one field into the next.
    const QString text = item.name + u' ' + item.app + u' ' + item.path;
    return TextComparison::lowercased(text).contains(query);
}

// Size sorts by its byte count, not by the formatted text. A column this table does not hold gives
// no value.
std::optional<TableSortValue> sortValue(const CleanupItem& item, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::name: return item.name;
        case ResultTableColumn::size: return item.size.bytes;
        case ResultTableColumn::location: return item.path;
        case ResultTableColumn::app: return item.app;
        default: return std::nullopt;
    }
}

// A locked row still gets its check mark from the selection; it is `group` that leaves it out of
// the counts. With no current path, `isCurrent` is false for every row.
CleanupRowModel row(const AppState& state, const CleanupUI& ui, const CleanupItem& item) {
    const bool locked = !state.isFound(item.path);
    return CleanupRowModel{.name = item.name,
                           .app = item.app,
                           .path = item.path,
                           .size = MVFormat::size(item.size),
                           .locked = locked,
                           .tip = locked ? u"Needs Full Disk Access"_s : QString(),
                           .check = state.selection.contains(item.path) ? CheckState::on : CheckState::off,
                           .isCurrent = ui.current == item.path,
                           .accessibilityLabel = u"Select "_s + item.name};
}

// Builds the group from the items that are not hidden and match the search, or nothing if none
// remain, so no empty header is listed. A search therefore also narrows the count, the size and
// the paths the group's check box sets. Example: of three matching rows one is locked and one of
// the other two is selected; the count covers 2 items, the box is mixed and a click selects both.
std::optional<CleanupGroupModel> group(const AppState& state, const CleanupUI& ui,
                                       const std::optional<TableSort>& sort, const CleanupCategory& category,
                                       const QString& query) {
    std::vector<CleanupItem> candidates;
    for (const CleanupItem& item : category.items) {
        if (!state.isHidden(item.path) && matches(item, query)) candidates.push_back(item);
    }
    if (candidates.empty()) return std::nullopt;
    // Sorting has to come before the rows are built, since a row keeps its size only as text.
    candidates = TableOrdering::sort<CleanupItem>(
        std::move(candidates), sort, [](const CleanupItem& item) { return item.path; }, sortValue);

    // A search opens every group that has a match without touching `ui.open`, so clearing it
    // brings back the user's own expanded groups.
    CleanupGroupModel built{.id = category.id,
                            .name = category.name,
                            .icon = category.icon,
                            .desc = category.desc,
                            .isOpen = !query.isEmpty() || ui.open.contains(category.id),
                            .accessibilityLabel = u"Select all "_s + category.name};
    ByteSize size;
    std::size_t selected = 0;
    for (const CleanupItem& item : candidates) {
        built.rows.push_back(row(state, ui, item));
        // The row is already in the list at this point; skipping the rest keeps it out of the
        // toggle paths, the size and the selected count.
        if (built.rows.back().locked) continue;
        built.togglePaths.push_back(item.path);
        size += item.size;
        if (state.selection.contains(item.path)) ++selected;
    }
    const std::size_t selectable = built.togglePaths.size();
    built.count = AppState::items(std::int64_t(selectable));
    built.size = MVFormat::size(size);
    // Zero is tested first: in a group with only locked rows both numbers are 0, and the box must
    // read off, not on.
    built.check = selected == 0            ? CheckState::off
                  : selected == selectable ? CheckState::on
                                           : CheckState::mixed;
    built.checkDisabled = selectable == 0;
    // A partly selected group is completed by a click; only a fully selected one is cleared.
    built.toggleSelects = selected != selectable;
    return built;
}

// The current item wherever it sits, whatever the search and the sort show;
// none for a removed or excluded path, or one no category holds.
std::optional<CleanupInspectorModel> inspector(const AppState& state, const QString& current) {
    // Removed and excluded are tested by themselves instead of through `isFound`, so a locked item
    // can still be inspected and is marked as locked.
    if (state.removed.contains(current) || state.isExcluded(current)) return std::nullopt;
    for (const CleanupCategory& category : state.data->cleanup) {
        for (const CleanupItem& item : category.items) {
            if (item.path != current) continue;
            return CleanupInspectorModel{.path = item.path,
                                         .name = item.name,
                                         .app = item.app,
                                         .size = MVFormat::size(item.size),
                                         .files = MVFormat::number(item.files),
                                         .modified = item.modified,
                                         .group = category.name,
                                         .effect = item.effect,
                                         .locked = !state.isFound(item.path)};
        }
    }
    return std::nullopt;
}

// At most one banner shows, and stale results win over limited access. The stale banner does not
// need data; the access banner does.
std::optional<BannerModel> banner(const AppState& state, bool hasData) {
    if (state.stale) {
        return BannerModel{.tone = Tone::warn,
                           .icon = u"schedule"_s,
                           .title = u"Results may be out of date."_s,
                           .text = u"Last scan: "_s + state.lastScan.value_or(QString()) +
                                   u". Scan again before removing anything."_s,
                           .button = u"Scan Again"_s,
                           .action = ViewAction::scan};
    }
    if (state.isLimited() && hasData) {
        return BannerModel{.tone = Tone::warn,
                           .icon = u"lock"_s,
                           .title = u"2 items weren\u2019t scanned."_s,
                           .text = u"Safari and Mail data need Full Disk Access."_s,
                           .button = u"Review Access"_s,
                           .action = ViewAction::reviewAccess};
    }
    return std::nullopt;
}

}  // namespace preset_cleanup_view
}  // namespace

void CleanupUI::toggleOpen(const QString& id) {
    // `erase` returns how many ids it removed, so the id is inserted only if it was not in the
    // set.
    if (!open.erase(id)) open.insert(id);
}

// The cursor holds either a row's path or a group's value, and the prefix keeps the two apart:
// "browser" becomes "g:browser".
QString CleanupUI::groupNavID(const QString& id) {
    return u"g:"_s + id;
}

// The order matters: `hasData` reads `stateView` and `isLoading`, and `noMatch`, the inspector and
// the banner read `hasData`. `state.data` must be set, as it is dereferenced unchecked.
CleanupViewModel::CleanupViewModel(const AppState& state, const CleanupUI& ui,
                                   const std::optional<TableSort>& sort) {
    namespace view = preset_cleanup_view;
    const DemoData& data = *state.data;
    const QString search = presetSearchText(ui.query);

    // Found paths are counted from `cleanupPaths`, while the rows come from `cleanup`; both must
    // describe the same items, or the empty state and the list would disagree.
    std::int64_t visible = 0;
    for (const QString& path : data.cleanupPaths) {
        if (state.isFound(path)) ++visible;
    }
    // The `view::` qualifier is required: inside the constructor the members `stateView`,
    // `inspector` and `banner` hide the helpers of the same names.
    stateView = view::stateView(state, visible);
    isLoading = state.viewState == ViewState::loading;
    hasData = state.isScanned() && !stateView && !isLoading;

    for (const CleanupCategory& category : data.cleanup) {
        if (std::optional<CleanupGroupModel> built = view::group(state, ui, sort, category, search))
            groups.push_back(std::move(*built));
    }
    noMatch = hasData && groups.empty();
    query = ui.query;

    // Totals run over all cleanup paths, so the subtitle stays the same while the user searches.
    // It stays empty until there is a scan.
    if (state.isScanned()) {
        const Totals found = state.total(data.cleanupPaths, false);
        subtitle = MVFormat::size(found.size) + u" in "_s + QString::number(found.count) + u" items"_s;
    }
    if (hasData && ui.current) inspector = view::inspector(state, *ui.current);
    banner = view::banner(state, hasData);
    bottomBar = state.bottomBar(state.isScanned() ? state.total(data.cleanupPaths, true) : Totals::zero);

    // The search is not applied here, so items it currently hides are recommended too.
    for (const CleanupCategory& category : data.cleanup) {
        for (const CleanupItem& item : category.items) {
            if (!item.off) recommendedPaths.push_back(item.path);
        }
    }
    clearPaths = data.cleanupPaths;
}

}  // namespace mvcore::preset
