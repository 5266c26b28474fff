/*
 * Builds the duplicates screen from the preset state, the current group and the copies table's
 * sort. A first pass reduces the groups to those with at least two found copies, and the
 * placeholder, the rows and the detail panel all work from that one list, so they agree on what is
 * shown. Within a group the kept copy is set apart from the extra ones, and only extra copies
 * count toward savings and check boxes. The current group is chosen after the filtering, so it is
 * always one of the shown groups, or none if the list is empty.
 */
#include "MVCore/preset_view_models/DuplicatesViewModel.h"

#include <algorithm>
#include <utility>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSortKeys.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

// Named inside the anonymous namespace: the view models share a unity build
// unit, and their helpers carry the same names.
namespace {
namespace preset_duplicates_view {

// A group as the screen sees it. The pointer refers into the preset data, so this value must not
// outlive the state it was built from, while the visible copies are held by value.
struct ShownGroup {
    const DuplicateGroup* group = nullptr;
    std::vector<DuplicateCopy> visible{};
    std::optional<QString> kept{};  // the path the group keeps, if any
};

// Keeps the groups in their data order and drops those that no longer have a duplicate to offer. A
// group of three with one copy gone still shows two; with two gone it disappears.
std::vector<ShownGroup> shownGroups(const AppState& state) {
    std::vector<ShownGroup> shown;
    for (const DuplicateGroup& group : state.data->duplicates) {
        // The loop variable is a reference, so this address is that of the group in the data.
        // Looping by value would leave it dangling.
        ShownGroup candidate{.group = &group};
        for (const DuplicateCopy& copy : group.copies) {
            if (state.isFound(copy.path)) candidate.visible.push_back(copy);
        }
        if (candidate.visible.size() < 2) continue;
        // A group without an entry keeps no path, and then all its visible copies count as extra.
        if (const auto kept = state.keep.find(group.id); kept != state.keep.end())
            candidate.kept = kept->second;
        shown.push_back(std::move(candidate));
    }
    return shown;
}

std::vector<QString> extraCopies(const ShownGroup& shown) {
    std::vector<QString> extras;
    for (const DuplicateCopy& copy : shown.visible) {
        // An empty optional differs from every path, so no copy is skipped when none is kept. The
        // same happens when the kept path is not among the visible copies.
        if (copy.path != shown.kept) extras.push_back(copy.path);
    }
    return extras;
}

std::int64_t selectedCount(const AppState& state, const std::vector<QString>& paths) {
    return std::count_if(paths.begin(), paths.end(),
                         [&](const QString& path) { return state.selection.contains(path); });
}

// Collects copies whether found or not, including those of groups that are not shown, because the
// check for exclusions has to see what the filtering removed.
std::vector<QString> allCopyPaths(const AppState& state) {
    std::vector<QString> paths;
    for (const DuplicateGroup& group : state.data->duplicates) {
        for (const DuplicateCopy& copy : group.copies) paths.push_back(copy.path);
    }
    return paths;
}

// Takes the result of the filtering as a flag, so the placeholder appears after a finished scan
// exactly when no group is left to show.
std::optional<StateViewModel> stateView(const AppState& state, bool anyShown) {
    switch (state.scan) {
        case ScanStatus::running:
            return StateViewModel{
                .icon = u"radar"_s,
                .title = u"Scan in progress"_s,
                .text = u"Duplicates appear here after Morvane has compared file contents."_s,
                .button = u"Show Scan Progress"_s,
                .action = ViewAction::showScanProgress,
                .isBusy = false};
        case ScanStatus::none:
        case ScanStatus::cancelled:
            return StateViewModel{.icon = u"file_copy"_s,
                                  .title = u"Scan to find duplicates"_s,
                                  .text =
                                      u"Morvane lists only files with identical contents, matched by a "
                                      u"full-file fingerprint. Matching names alone are not enough."_s,
                                  .button = u"Scan Disk"_s,
                                  .action = ViewAction::scan,
                                  .isBusy = false};
        case ScanStatus::done: break;
    }
    if (anyShown) return std::nullopt;
    // Asked only when no group is shown, and before the general message, so that exclusions are
    // not reported as a scan without duplicates.
    if (state.allExcluded(allCopyPaths(state))) return StateViewModel::allExcluded();
    return StateViewModel{.icon = u"check_circle"_s,
                          .title = u"No duplicates found"_s,
                          .text =
                              u"No files with identical contents were found in the folders you allowed "
                              u"(last scan "_s +
                              state.lastScan.value_or(QString()) + u")."_s,
                          .button = u"Scan Again"_s,
                          .action = ViewAction::scan,
                          .isBusy = false};
}

// Counts the selected extras once and derives the saving, the box and its direction from that
// number. With three copies of 486 MB, one of them kept, there are two extras: one selected gives
// a mixed box that saves 486 MB and whose next click selects, both give an on box that saves 972
// MB and whose next click deselects.
DuplicateGroupRowModel groupRow(const AppState& state, const ShownGroup& shown, bool isCurrent) {
    const DuplicateGroup& group = *shown.group;
    const std::vector<QString> extras = extraCopies(shown);
    const std::int64_t selected = selectedCount(state, extras);
    const bool all = selected == std::int64_t(extras.size());
    return DuplicateGroupRowModel{
        .id = group.id,
        .name = group.name,
        .icon = group.icon,
        .meta = QString::number(shown.visible.size()) + u" copies \u00B7 "_s + MVFormat::size(group.size) +
                u" each"_s,
        .saves = selected > 0 ? u"Saves "_s + MVFormat::size(group.size * selected) : u"Saves nothing"_s,
        .check = selected == 0 ? CheckState::off : (all ? CheckState::on : CheckState::mixed),
        .accessibilityLabel = u"Select extra copies of "_s + group.name,
        .togglePaths = extras,
        .toggleSelects = !all,
        .isCurrent = isCurrent};
}

// The folder that holds the copy, with its trailing "/"; the same text as
// the copies table's location key.
QString folderOf(const QString& path) {
    // For "~/a/b.txt" the last slash is at 3, so the first 4 characters, "~/a/", are returned.
    // Without a slash the index is -1 and the result is empty.
    return path.first(path.lastIndexOf(u'/') + 1);
}

// Being kept takes precedence over being selected in the note, and a kept copy cannot be chosen as
// the kept one again. The check box follows the selection alone.
DuplicateCopyModel copyModel(const AppState& state, const ShownGroup& shown, const DuplicateCopy& copy) {
    const bool kept = copy.path == shown.kept;
    const bool selected = state.selection.contains(copy.path);
    // The label below drops the trailing slash, and chops nothing from an empty folder because
    // chopped() must not be asked for more characters than there are.
    const QString folder = folderOf(copy.path);
    return DuplicateCopyModel{
        .path = copy.path,
        .folder = folder,
        .note = kept ? u"This copy stays"_s
                     : (selected ? u"Will be moved to the Trash"_s : u"Stays (not selected)"_s),
        .created = copy.created,
        .modified = copy.modified,
        .isKept = kept,
        .canKeep = !kept,
        .check = selected ? CheckState::on : CheckState::off,
        .accessibilityLabel = u"Remove copy in "_s + folder.chopped(folder.isEmpty() ? 0 : 1),
        .tip = kept ? u"The kept copy can\u2019t be removed"_s : QString()};
}

// Describes one shown group with its copies in table order. The saving in the summary is the size
// of one copy times the selected extras, the same rule as in the group's row.
DuplicateDetailModel detail(const AppState& state, const ShownGroup& shown,
                            const std::optional<TableSort>& sort) {
    const DuplicateGroup& group = *shown.group;
    const std::int64_t n = selectedCount(state, extraCopies(shown));
    DuplicateDetailModel built{.groupID = group.id,
                               .name = group.name,
                               .kind = group.kind,
                               .size = MVFormat::size(group.size),
                               .copyCount = std::int64_t(shown.visible.size())};
    built.summary = n == 0 ? u"No copies selected. At least one copy is always kept."_s
                           : u"Removing "_s + QString::number(n) + (n == 1 ? u" copy"_s : u" copies"_s) +
                                 u" saves about "_s + MVFormat::size(group.size * n) +
                                 u". The kept copy stays where it is."_s;
    // Sorts into a separate list, so the shown group keeps its own order for the exclude paths
    // below, whatever column the user sorts by.
    const std::vector<DuplicateCopy> ordered = TableOrdering::sort<DuplicateCopy>(
        shown.visible, sort, [](const DuplicateCopy& copy) { return copy.path; },
        TableSortKeys::presetDuplicateCopies);
    for (const DuplicateCopy& copy : ordered) built.copies.push_back(copyModel(state, shown, copy));
    for (const DuplicateCopy& copy : shown.visible) built.excludePaths.push_back(copy.path);
    return built;
}

// Handed to the bottom bar as a function, which lets this screen word the bar's total in terms of
// copies and savings.
QString hereLabel(const Totals& here) {
    if (here.count < 1) return u"No copies selected"_s;
    return QString::number(here.count) + u" copies selected \u00B7 saves "_s + MVFormat::size(here.size);
}

}  // namespace preset_duplicates_view
}  // namespace

DuplicatesViewModel::DuplicatesViewModel(const AppState& state, const DuplicatesUI& ui,
                                         const std::optional<TableSort>& sort) {
    namespace view = preset_duplicates_view;
    // This list must stay alive and unchanged to the end of the constructor, since the current
    // group is a pointer into it.
    const std::vector<view::ShownGroup> shown = view::shownGroups(state);

    stateView = view::stateView(state, !shown.empty());
    hasData = state.isScanned() && !stateView;

    // A current group that is hidden or unknown falls back to the first shown.
    const auto named = std::find_if(shown.begin(), shown.end(), [&](const view::ShownGroup& group) {
        // With no current id set, no group matches, which leads to the same fallback as an unknown
        // id.
        return group.group->id == ui.current;
    });
    // Turns the iterator into a plain pointer so that null can stand for an empty list.
    const view::ShownGroup* current =
        named != shown.end() ? &*named : (shown.empty() ? nullptr : &shown.front());

    // The current row is recognised by address, so the loop has to take references; with copies no
    // address would match and no row would be marked.
    for (const view::ShownGroup& group : shown)
        groups.push_back(view::groupRow(state, group, &group == current));
    // The rows are built in every scan state, but the detail panel is filled only when the list
    // itself is shown.
    if (hasData && current) detail = view::detail(state, *current, sort);

    // The totals may be absent; then the subtitle stays empty and the bottom bar starts from zero.
    // When present, their found part feeds the subtitle and their selected part the bar.
    const std::optional<ModuleTotals> totals = state.moduleTotals(Module::dups);
    if (totals) {
        subtitle = QString::number(shown.size()) + u" groups \u00B7 "_s + MVFormat::size(totals->found.size) +
                   u" in extra copies"_s;
    }
    removablePaths = state.duplicateRemovable();
    bottomBar = state.bottomBar(totals ? totals->selected : Totals::zero, view::hereLabel);
}

}  // namespace mvcore::preset
