/*
 * Builds what the applications screen shows on both of its tabs from the preset state, the
 * screen's own interface state and two table sorts. Installed applications and leftovers run
 * through separate chains of the same shape: filter by what is removed, excluded or searched for,
 * sort, then format into rows, with a detail value for the current one. Selection, exclusion and
 * totals are asked of the state by file path, while running and quit status go by application id.
 * Nothing is written back, so the result holds only for the state it was built from.
 */
#include "MVCore/preset_view_models/AppsViewModel.h"

#include <QCollator>

#include <algorithm>
#include <utility>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/foundation/TextComparison.h"
#include "MVCore/preset_view_models/PresetSearchText.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

// Named inside the anonymous namespace: the view models share a unity build
// unit, and their helpers carry the same names.
namespace {
namespace preset_apps_view {

// In the demo data the one application running at start stores "Open now"
// as its last use; once quit it was last used today.
const QString startsRunning = u"slack"_s;

// An id that is missing from the map counts as not running, the same as an entry that says false.
bool isRunning(const AppState& state, const QString& id) {
    const auto found = state.running.find(id);
    return found != state.running.end() && found->second;
}

// An application is hidden by its bundle being removed or excluded; unlike
// its related items it is not in the registry.
std::vector<const InstalledApp*> visibleApps(const AppState& state, const QString& search,
                                             const QLocale& locale) {
    // Pointers into the state's own list are collected, not copies, so the result must not outlive
    // state.data->apps.
    std::vector<const InstalledApp*> apps;
    for (const InstalledApp& app : state.data->apps) {
        const QString bundle = app.bundlePath();
        if (state.removed.contains(bundle) || state.isExcluded(bundle)) continue;
        // The name is lowercased here, so the search must already arrive in lowercase; an empty
        // search keeps every application that got this far.
        if (!search.isEmpty() && !TextComparison::lowercased(app.name).contains(search)) continue;
        apps.push_back(&app);
    }
    // Names are ordered by the rules of the given locale instead of by character codes; names it
    // treats as equal keep the order of the data.
    QCollator collator(locale);
    std::stable_sort(apps.begin(), apps.end(), [&](const InstalledApp* a, const InstalledApp* b) {
        return collator.compare(a->name, b->name) < 0;
    });
    return apps;
}

QString moduleName(Module module) {
    switch (module) {
        case Module::cleanup: return u"Cleanup"_s;
        case Module::large: return u"Large & Old Files"_s;
        case Module::dups: return u"Duplicates"_s;
        case Module::leftovers: return u"Leftovers"_s;
        case Module::dev: return u"Developer Files"_s;
        // Has no name, as relatedNote leaves this module out before asking.
        case Module::apps: break;
    }
    return {};
}

// The item's own note and, when other sections list it too, that it counts
// once.
QString relatedNote(const AppState& state, const RelatedItem& item) {
    // With a note "Cache" and the item also in Cleanup and Developer Files, the result is "Cache.
    // Also listed in Cleanup, Developer Files; counted once". A path without a registry entry, or
    // listed under apps alone, keeps just its own note; with no note either, the text is empty.
    QStringList parts;
    if (item.note && !item.note->isEmpty()) parts.push_back(*item.note);
    const auto entry = state.data->registry.constFind(item.path);
    if (entry != state.data->registry.constEnd()) {
        QStringList names;
        for (const Module module : entry->modules) {
            if (module != Module::apps) names.push_back(moduleName(module));
        }
        if (!names.isEmpty())
            parts.push_back(u"Also listed in "_s + names.join(u", "_s) + u"; counted once"_s);
    }
    return parts.join(u". "_s);
}

QString count(std::int64_t n) {
    return QString::number(n);
}

std::optional<QString> quitNotice(const AppState& state, const InstalledApp& app) {
    // A stored quit status counts only while the application still runs; one left from an earlier
    // attempt says nothing after it has quit.
    if (!isRunning(state, app.id)) return std::nullopt;
    const auto status = state.quitStatus.find(app.id);
    if (status == state.quitStatus.end()) return std::nullopt;
    switch (status->second) {
        case QuitStatus::timedOut:
            return app.name +
                   u" hasn’t quit. It may be asking you to save your work. Switch to it, finish, and quit it "
                   u"yourself; Morvane never force-quits an app."_s;
        case QuitStatus::waiting: return u"Waiting for "_s + app.name + u" to quit…"_s;
    }
    return std::nullopt;
}

AppRowModel row(const AppState& state, const InstalledApp& app, const std::optional<QString>& selected) {
    const bool running = isRunning(state, app.id);
    // An empty selection equals no id, so then no row is current.
    return AppRowModel{.id = app.id,
                       .name = app.name,
                       .version = app.version,
                       .letter = app.letter,
                       .color = app.color,
                       .size = MVFormat::size(app.size),
                       .lastUsed = running                   ? u"Open now"_s
                                   : app.id == startsRunning ? u"Today"_s
                                                             : app.lastUsed,
                       .isRunning = running,
                       .isCurrent = selected == app.id};
}

AppDetailModel detail(const AppState& state, const InstalledApp& app) {
    const bool running = isRunning(state, app.id);
    AppDetailModel built{.appID = app.id,
                         .name = app.name,
                         .version = app.version,
                         .letter = app.letter,
                         .color = app.color,
                         .lastUsed = running                   ? u"now"_s
                                     : app.id == startsRunning ? u"today"_s
                                                               : app.lastUsed,
                         .isRunning = running,
                         .quitNotice = quitNotice(state, app),
                         .reviewTitle = u"Uninstall "_s + app.name};
    // excludePaths takes every related path, while the rows and the totals below use just the
    // paths the state still finds. An item already removed or excluded therefore has no row but
    // remains in excludePaths.
    for (const RelatedItem& item : app.related) {
        built.excludePaths.push_back(item.path);
        if (!state.isFound(item.path)) continue;
        built.paths.push_back(item.path);
        built.items.push_back(AppRelatedRowModel{
            .kind = item.kind,
            .path = item.path,
            .size = MVFormat::size(item.size),
            .note = relatedNote(state, item),
            .check = state.selection.contains(item.path) ? CheckState::on : CheckState::off,
            .accessibilityLabel = u"Select "_s + item.kind + u" of "_s + app.name});
    }
    // The count and size are asked for the shown paths alone, so a selected path of another
    // application or section does not count here.
    const Totals selected = state.total(built.paths, true);
    const bool allSelected = std::all_of(built.paths.begin(), built.paths.end(),
                                         [&](const QString& path) { return state.selection.contains(path); });
    // One unselected item is enough to make the button select: with two of three selected it reads
    // "Select All", and selectAllSelects carries the same decision to the view.
    built.selectAllLabel = allSelected ? u"Deselect All"_s : u"Select All"_s;
    built.selectAllSelects = !allSelected;
    built.selectedCount = selected.count < 1
                              ? u"Nothing selected"_s
                              : count(selected.count) + u" of "_s + count(std::int64_t(built.paths.size())) +
                                    u" items selected"_s;
    built.selectedSize = MVFormat::size(selected.size);
    // A running application blocks the review even with items selected; it has to quit first.
    built.reviewDisabled = selected.count == 0 || running;
    return built;
}

std::optional<StateViewModel> leftoverState(const AppState& state,
                                            const std::optional<ModuleTotals>& totals) {
    // The scan status is settled before the counts are looked at, since without a finished scan
    // there is no "none found" to report. A cancelled scan is treated as no scan.
    switch (state.scan) {
        case ScanStatus::running:
            return StateViewModel{.icon = u"radar"_s,
                                  .title = u"Scan in progress"_s,
                                  .text = u"Leftovers appear here when that step of the scan is finished."_s,
                                  .button = u"Show Scan Progress"_s,
                                  .action = ViewAction::showScanProgress,
                                  .isBusy = false};
        case ScanStatus::none:
        case ScanStatus::cancelled:
            return StateViewModel{.icon = u"apps"_s,
                                  .title = u"Scan to find leftovers"_s,
                                  .text = u"Find data left behind by apps you already deleted."_s,
                                  .button = u"Scan Disk"_s,
                                  .action = ViewAction::scan,
                                  .isBusy = false};
        case ScanStatus::done: break;
    }
    // Missing totals fall through like a count of zero. An empty return means the table is shown
    // instead of a state view.
    if (totals && totals->found.count > 0) return std::nullopt;
    // Reached only with nothing found, so this separates leftovers that are all hidden by
    // exclusions from there being none at all.
    if (state.allExcluded(state.data->leftoverPaths)) return StateViewModel::allExcluded();
    return StateViewModel{.icon = u"check_circle"_s,
                          .title = u"No leftovers found"_s,
                          .text = u"No data from deleted apps was found in the last scan."_s,
                          .button = u"Scan Again"_s,
                          .action = ViewAction::scan,
                          .isBusy = false};
}

QString matchText(bool sure) {
    return sure ? u"Confirmed"_s : u"Possible"_s;
}
QString matchIcon(bool sure) {
    return sure ? u"verified"_s : u"help"_s;
}
Tone matchTone(bool sure) {
    return sure ? Tone::primary : Tone::warn;
}

std::vector<LeftoverRowModel> leftoverRows(const AppState& state, const AppsUI& ui, const QString& search,
                                           const std::optional<TableSort>& sort) {
    // Leftovers are copied before sorting, so the order in the state stays as it is.
    std::vector<Leftover> shown;
    for (const Leftover& leftover : state.data->leftovers) {
        if (!state.isFound(leftover.path)) continue;
        // Name and application run together, so a search may span both.
        if (!search.isEmpty() && !TextComparison::lowercased(leftover.name + leftover.app).contains(search))
            continue;
        shown.push_back(leftover);
    }
    shown = TableOrdering::sort<Leftover>(
        std::move(shown), sort, [](const Leftover& leftover) { return leftover.path; },
        TableSortKeys::presetLeftovers);

    std::vector<LeftoverRowModel> rows;
    for (const Leftover& leftover : shown) {
        rows.push_back(LeftoverRowModel{
            .name = leftover.name,
            .path = leftover.path,
            .app = leftover.app,
            .match = matchText(leftover.sure),
            .matchIcon = matchIcon(leftover.sure),
            .matchTone = matchTone(leftover.sure),
            .size = MVFormat::size(leftover.size),
            .check = state.selection.contains(leftover.path) ? CheckState::on : CheckState::off,
            .accessibilityLabel = u"Select "_s + leftover.name,
            .isCurrent = ui.leftoverCurrent == leftover.path});
    }
    return rows;
}

// The search does not hide the inspector's leftover; a removed or excluded
// one has none.
std::optional<LeftoverInspectorModel> inspector(const AppState& state, const AppsUI& ui) {
    if (!ui.leftoverCurrent) return std::nullopt;
    for (const Leftover& leftover : state.data->leftovers) {
        // A match that is no longer found is skipped like any other path, and the loop then ends
        // without an inspector, though leftoverCurrent still names it.
        if (leftover.path != *ui.leftoverCurrent || !state.isFound(leftover.path)) continue;
        return LeftoverInspectorModel{.path = leftover.path,
                                      .name = leftover.name,
                                      .size = MVFormat::size(leftover.size),
                                      .modified = leftover.modified,
                                      .reason = leftover.reason,
                                      .match = leftover.sure ? u"Confirmed match"_s : u"Possible match"_s,
                                      .matchIcon = matchIcon(leftover.sure),
                                      .matchTone = matchTone(leftover.sure),
                                      .contentsOpen = ui.leftoverContentsOpen,
                                      .contents = leftover.contents};
    }
    return std::nullopt;
}

}  // namespace preset_apps_view
}  // namespace

AppsViewModel::AppsViewModel(const AppState& state, const AppsUI& ui, bool compact,
                             const std::optional<TableSort>& appSort,
                             const std::optional<TableSort>& leftoverSort, const QLocale& locale) {
    namespace view = preset_apps_view;
    const QString search = presetSearchText(ui.query);
    // Feeds three places: the count on the tab, the choice of state view and the bottom bar.
    const std::optional<ModuleTotals> leftoverTotals = state.moduleTotals(Module::leftovers);

    // Whatever is not the leftovers tab counts as the applications tab, so exactly one of the two
    // tabs is on.
    isApps = state.appsTab != AppsTab::leftovers;
    QString leftoversLabel = u"Leftovers"_s;
    // Three found leftovers give "Leftovers (3)"; with none, or no totals, the label stays bare.
    if (leftoverTotals && leftoverTotals->found.count > 0)
        leftoversLabel += u" ("_s + QString::number(leftoverTotals->found.count) + u")"_s;
    tabs = {AppsTabModel{.tab = AppsTab::apps, .label = u"Installed Apps"_s, .isOn = isApps},
            AppsTabModel{.tab = AppsTab::leftovers, .label = leftoversLabel, .isOn = !isApps}};

    // Stays in name order throughout, as the sort below works on a copy. Search and visibility
    // apply here, so a selected application that is filtered out has no detail, unlike a leftover
    // hidden by the search.
    const std::vector<const InstalledApp*> visible = view::visibleApps(state, search, locale);
    // The detail follows the name order, whatever the user's sort shows.
    for (const InstalledApp* app : visible) {
        if (state.appSelection == app->id) {
            detail = view::detail(state, *app);
            break;
        }
    }
    const std::vector<const InstalledApp*> ordered = TableOrdering::sort<const InstalledApp*>(
        visible, appSort, [](const InstalledApp* app) { return app->id; },
        [](const InstalledApp* app, ResultTableColumn column) {
            return TableSortKeys::presetApps(*app, column);
        });
    for (const InstalledApp* app : ordered) apps.push_back(view::row(state, *app, state.appSelection));

    // On the applications tab both fields keep their initial values; on the other, a state view
    // and leftover data exclude each other.
    if (!isApps) {
        leftoverState = view::leftoverState(state, leftoverTotals);
        hasLeftoverData = !leftoverState;
    }
    // Rows and inspector are built whichever tab is open and whatever the scan status, so their
    // presence does not mean the table is to be shown.
    leftovers = view::leftoverRows(state, ui, search, leftoverSort);
    leftoverInspector = view::inspector(state, ui);
    query = ui.query;
    isWide = !compact;
    // The bar takes the selected leftovers on both tabs, and zero without totals; an application's
    // own selection is summed up in its detail.
    bottomBar = state.bottomBar(leftoverTotals ? leftoverTotals->selected : Totals::zero);
}

}  // namespace mvcore::preset
