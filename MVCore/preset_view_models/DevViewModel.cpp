/*
 * Builds the developer files screen from the preset state, the screen's own state and a sort,
 * reading them without changing them. The constructor first settles whether a placeholder replaces
 * the list, because the inspector depends on that answer. Each category then passes through a
 * helper that keeps its found items, sorts them and sums them up into one group, and a category
 * left empty disappears. Selection is looked up by path throughout, so row boxes, group boxes and
 * totals speak of the same items.
 */
#include "MVCore/preset_view_models/DevViewModel.h"

#include <algorithm>
#include <utility>

#include "MVCore/foundation/MVFormat.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

// Named inside the anonymous namespace: the view models share a unity build
// unit, and their helpers carry the same names.
namespace {
namespace preset_dev_view {

// Unlike the cleanup screen's, the state does not wait for a loading list.
std::optional<StateViewModel> stateView(const AppState& state) {
    // The scan status decides first: while a scan runs, or before one has finished, a placeholder
    // is returned without looking at the paths. After a finished scan one found path is enough to
    // show the list.
    const std::vector<QString>& paths = state.data->devPaths;
    switch (state.scan) {
        case ScanStatus::running:
            return StateViewModel{
                .icon = u"radar"_s,
                .title = u"Scan in progress"_s,
                .text = u"Developer files appear here when that step of the scan is finished."_s,
                .button = u"Show Scan Progress"_s,
                .action = ViewAction::showScanProgress,
                .isBusy = false};
        case ScanStatus::none:
        case ScanStatus::cancelled:
            return StateViewModel{
                .icon = u"terminal"_s,
                .title = u"Scan to find developer files"_s,
                .text =
                    u"Find build data, simulator files, package caches and dependency folders "
                    u"that can be recreated."_s,
                .button = u"Scan Disk"_s,
                .action = ViewAction::scan,
                .isBusy = false};
        case ScanStatus::done: break;
    }
    if (std::any_of(paths.begin(), paths.end(), [&](const QString& path) { return state.isFound(path); }))
        return std::nullopt;
    // Reached only when nothing is found, so a list emptied by exclusions gets its own message
    // instead of the claim that the scan found nothing.
    if (state.allExcluded(paths)) return StateViewModel::allExcluded();
    return StateViewModel{.icon = u"check_circle"_s,
                          .title = u"No developer files found"_s,
                          .text = u"Nothing to recreate was found in the last scan."_s,
                          .button = u"Scan Again"_s,
                          .action = ViewAction::scan,
                          .isBusy = false};
}

// Undated items have no modified value, so they sort after every dated one.
std::optional<TableSortValue> sortValue(const DevItem& item, ResultTableColumn column) {
    // Size and date sort by their stored values, not by the text in the row: as text, "9 MB" would
    // come after "10 MB". A column without a case here gives no value.
    switch (column) {
        case ResultTableColumn::name: return item.name;
        case ResultTableColumn::size: return item.size.bytes;
        case ResultTableColumn::app: return item.project;
        case ResultTableColumn::modified:
            if (item.modifiedDate) return *item.modifiedDate;
            return std::nullopt;
        default: return std::nullopt;
    }
}

DevRowModel row(const AppState& state, const DevUI& ui, const DevItem& item) {
    return DevRowModel{.name = item.name,
                       .path = item.path,
                       .project = item.project,
                       .hint = item.hint.value_or(QString()),
                       .modified = item.modified,
                       .size = MVFormat::size(item.size),
                       .check = state.selection.contains(item.path) ? CheckState::on : CheckState::off,
                       .accessibilityLabel = u"Select "_s + item.name,
                       .isCurrent = ui.current == item.path};
}

// Reduces a category to its found items and derives the header from those alone, so an item that
// is not found affects neither the count, the size nor the check box.
std::optional<DevGroupModel> group(const AppState& state, const DevUI& ui,
                                   const std::optional<TableSort>& sort, const DevCategory& category) {
    std::vector<DevItem> found;
    for (const DevItem& item : category.items) {
        if (state.isFound(item.path)) found.push_back(item);
    }
    // Leaving here also guarantees at least one item below, which keeps "none selected" and "all
    // selected" from being true together.
    if (found.empty()) return std::nullopt;
    found = TableOrdering::sort<DevItem>(
        std::move(found), sort, [](const DevItem& item) { return item.path; }, sortValue);

    DevGroupModel built{.id = category.id,
                        .name = category.name,
                        .icon = category.icon,
                        .effect = category.effect,
                        .count = AppState::items(std::int64_t(found.size())),
                        .isOpen = ui.open.contains(category.id),
                        .accessibilityLabel = u"Select all "_s + category.name};
    // Size and selection count are gathered in the same pass that fills the rows, so the header
    // fields that need them are set after the loop. The toggle paths follow the sorted row order.
    ByteSize size;
    std::size_t selected = 0;
    for (const DevItem& item : found) {
        built.rows.push_back(row(state, ui, item));
        built.togglePaths.push_back(item.path);
        size += item.size;
        if (state.selection.contains(item.path)) ++selected;
    }
    built.size = MVFormat::size(size);
    // With three found items, none selected gives off, two give mixed and three give on.
    built.check = selected == 0              ? CheckState::off
                  : selected == found.size() ? CheckState::on
                                             : CheckState::mixed;
    // A mixed box selects the rest: with two of three selected this is true, and only with all
    // three selected does the box deselect.
    built.toggleSelects = selected != found.size();
    return built;
}

// The current item wherever it sits, whatever the sort shows; none when no
// category holds it or it is no longer found.
std::optional<DevInspectorModel> inspector(const AppState& state, const QString& current) {
    for (const DevCategory& category : state.data->dev) {
        for (const DevItem& item : category.items) {
            if (item.path != current) continue;
            // The first item with the path settles the answer, so a match that is no longer found
            // ends the search instead of trying later categories.
            if (!state.isFound(item.path)) return std::nullopt;
            return DevInspectorModel{.path = item.path,
                                     .name = item.name,
                                     .group = category.name,
                                     .size = MVFormat::size(item.size),
                                     .modified = item.modified,
                                     .project = item.project,
                                     .effect = category.effect,
                                     .hint = item.hint.value_or(QString())};
        }
    }
    return std::nullopt;
}

}  // namespace preset_dev_view
}  // namespace

void DevUI::toggleOpen(const QString& id) {
    // Erasing by key returns how many ids were removed, 0 or 1, so the id is inserted only if it
    // was not there.
    if (!open.erase(id)) open.insert(id);
}

QString DevUI::groupNavID(const QString& id) {
    // The prefix keeps group ids apart from row paths, since the cursor holds either in one
    // string: "pkg" becomes "g:pkg". The set of open groups uses the bare id.
    return u"g:"_s + id;
}

DevViewModel::DevViewModel(const AppState& state, const DevUI& ui, const std::optional<TableSort>& sort) {
    namespace view = preset_dev_view;
    const DemoData& data = *state.data;

    // The namespace qualifier is needed: inside the constructor the plain name means the member of
    // the same name, not the helper.
    stateView = view::stateView(state);
    // Must follow the state view, which it reads; the two never show together.
    hasData = state.isScanned() && !stateView;

    for (const DevCategory& category : data.dev) {
        if (std::optional<DevGroupModel> built = view::group(state, ui, sort, category))
            groups.push_back(std::move(*built));
    }
    // The current path can outlive its item, for example after an exclusion, so the helper may
    // still return nothing here.
    if (hasData && ui.current) inspector = view::inspector(state, *ui.current);
    if (state.isScanned()) {
        // This total passes false where the bottom bar's passes true, so the heading and the bar
        // are separate sums over the same paths. Before a finished scan the heading stays empty.
        const Totals found = state.total(data.devPaths, false);
        subtitle = MVFormat::size(found.size) + u" in "_s + QString::number(found.count) + u" items"_s;
    }
    for (const DevCategory& category : data.dev) {
        for (const DevItem& item : category.items) {
            // Only the item's own default counts here; neither the current selection nor the scan
            // result is consulted.
            if (!item.off) recommendedPaths.push_back(item.path);
        }
    }
    clearPaths = data.devPaths;
    // Without a finished scan the bar gets a zero total, whatever is still selected.
    bottomBar = state.bottomBar(state.isScanned() ? state.total(data.devPaths, true) : Totals::zero);
}

}  // namespace mvcore::preset
