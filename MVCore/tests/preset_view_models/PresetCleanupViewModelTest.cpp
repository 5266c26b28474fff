/*
 * Checks the cleanup screen's view model, which turns an AppState, a small CleanupUI (query, open
 * groups, current row) and an optional sort into groups of rows, an inspector, a banner or waiting
 * state, and the bottom bar. Tests start from a preset, edit their own copy and rebuild the view,
 * since a view is a snapshot that does not follow later changes. What recurs is how a path can be
 * selected, locked, pending, removed or excluded, and what each does to rows, counts and toggles.
 * The last test runs the same cycle through AppStore.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/CleanupViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {
namespace preset_cleanup_view_model_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

AppState preset(ScreenPreset screen) {
    return AppState::preset(screen, demo());
}

// Without a sort the rows keep the view model's default order, and the default UI has the Spotify
// cache as its current row.
CleanupViewModel model(const AppState& state, const CleanupUI& ui = {},
                       const std::optional<TableSort>& sort = std::nullopt) {
    return CleanupViewModel(state, ui, sort);
}

CleanupUI searching(const QString& query) {
    CleanupUI ui;
    ui.query = query;
    return ui;
}

std::vector<QString> ids(const CleanupViewModel& view) {
    std::vector<QString> result;
    for (const CleanupGroupModel& group : view.groups) result.push_back(group.id);
    return result;
}

std::vector<QString> rowNames(const CleanupGroupModel& group) {
    std::vector<QString> result;
    for (const CleanupRowModel& row : group.rows) result.push_back(row.name);
    return result;
}

// Returns a reference into the view, so the view must outlive it; callers that pass a temporary
// view copy the group. If the id is absent, the test is marked as failed and an empty group comes
// back, which lets the remaining checks run without a crash.
const CleanupGroupModel& groupOf(const CleanupViewModel& view, const QString& id) {
    const auto found = std::find_if(view.groups.begin(), view.groups.end(),
                                    [&](const CleanupGroupModel& group) { return group.id == id; });
    if (found != view.groups.end()) return *found;
    ADD_FAILURE() << "no group " << id.toStdString();
    static const CleanupGroupModel missing;
    return missing;
}

// Searches through closed groups too, since their rows are built whether or not the group is open.
// The lifetime rule and the fallback are those of groupOf.
const CleanupRowModel& rowOf(const CleanupViewModel& view, const QString& path) {
    for (const CleanupGroupModel& group : view.groups) {
        for (const CleanupRowModel& row : group.rows) {
            if (row.path == path) return row;
        }
    }
    ADD_FAILURE() << "no row " << path.toStdString();
    static const CleanupRowModel missing;
    return missing;
}

const QString spotify = u"~/Library/Caches/com.spotify.client"_s;
const QString crashReports = u"~/Library/Logs/DiagnosticReports"_s;
const QString safariCache = u"~/Library/Caches/com.apple.Safari"_s;
const QString mailCopies = u"~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads"_s;
// The order in which the groups are displayed, so comparing against it checks the order as well.
const std::vector<QString> allGroups{u"appcache"_s, u"browser"_s, u"logs"_s, u"mail"_s};

TEST(PresetCleanupViewModelTest, UiStartsOnTheFirstCacheAndTogglesGroups) {
    CleanupUI ui;
    EXPECT_EQ(ui.query, u""_s);
    EXPECT_EQ(ui.open, (std::set<QString>{u"appcache"_s, u"browser"_s}));
    EXPECT_EQ(ui.current, spotify);
    EXPECT_EQ(ui.cursor, std::nullopt);

    // One toggle closes an open group and the other opens a closed one, so both directions are
    // covered.
    ui.toggleOpen(u"browser"_s);
    ui.toggleOpen(u"logs"_s);
    EXPECT_EQ(ui.open, (std::set<QString>{u"appcache"_s, u"logs"_s}));
    // The prefix keeps a group's id apart from the plain paths that the cursor holds for rows.
    EXPECT_EQ(CleanupUI::groupNavID(u"logs"_s), u"g:logs"_s);
    EXPECT_NE(std::hash<CleanupUI>{}(ui), std::hash<CleanupUI>{}(CleanupUI{}));

    // Fixed widths give the loading placeholder the same look each time it is drawn.
    EXPECT_EQ(CleanupViewModel::skeletonWidths,
              (std::array<double, 10>{140, 220, 180, 260, 150, 200, 240, 170, 210, 130}));
}

TEST(PresetCleanupViewModelTest, CompletedScanListsEveryCategory) {
    const CleanupViewModel view = model(preset(P::cleanup));
    EXPECT_EQ(view.stateView, std::nullopt);
    EXPECT_FALSE(view.isLoading);
    EXPECT_TRUE(view.hasData);
    EXPECT_FALSE(view.noMatch);
    // Counts what was found, not what is selected: the 13th item is the mail copies, which are
    // unselected.
    EXPECT_EQ(view.subtitle, u"7.40 GB in 13 items"_s);
    EXPECT_EQ(view.banner, std::nullopt);
    ASSERT_EQ(ids(view), allGroups);
    EXPECT_TRUE(view.groups[0].isOpen);
    EXPECT_TRUE(view.groups[1].isOpen);
    EXPECT_FALSE(view.groups[2].isOpen);
    EXPECT_FALSE(view.groups[3].isOpen);

    const CleanupGroupModel& caches = view.groups[0];
    EXPECT_EQ(caches.name, u"Application caches"_s);
    EXPECT_EQ(caches.icon, u"deployed_code"_s);
    EXPECT_EQ(caches.count, u"5 items"_s);
    EXPECT_EQ(caches.size, u"4.43 GB"_s);
    EXPECT_EQ(caches.check, CheckState::on);
    EXPECT_FALSE(caches.checkDisabled);
    // Everything in the group is selected, so the toggle would deselect it. The mail group below
    // is off, so its toggle selects.
    EXPECT_FALSE(caches.toggleSelects);
    EXPECT_EQ(caches.togglePaths.size(), 5U);
    EXPECT_EQ(caches.accessibilityLabel, u"Select all Application caches"_s);
    EXPECT_EQ(rowNames(caches),
              (std::vector<QString>{u"Spotify cache"_s, u"Camera Raw cache"_s, u"Slack cache"_s,
                                    u"Microsoft Teams cache"_s, u"Figma cache"_s}));
    EXPECT_EQ(caches.rows[0], (CleanupRowModel{.name = u"Spotify cache"_s,
                                               .app = u"Spotify"_s,
                                               .path = spotify,
                                               .size = u"1.84 GB"_s,
                                               .locked = false,
                                               .tip = u""_s,
                                               .check = CheckState::on,
                                               .isCurrent = true,
                                               .accessibilityLabel = u"Select Spotify cache"_s}));
    EXPECT_FALSE(caches.rows[1].isCurrent);

    // The mail copies are off by default: found, listed, not selected.
    const CleanupGroupModel& mail = view.groups[3];
    EXPECT_EQ(mail.count, u"1 item"_s);
    EXPECT_EQ(mail.check, CheckState::off);
    EXPECT_TRUE(mail.toggleSelects);

    // The inspector follows the UI's current path, Spotify by default, and needs no click first.
    EXPECT_EQ(view.inspector,
              (CleanupInspectorModel{
                  .path = spotify,
                  .name = u"Spotify cache"_s,
                  .app = u"Spotify"_s,
                  .size = u"1.84 GB"_s,
                  .files = u"4,812"_s,
                  .modified = u"Today at 13:48"_s,
                  .group = u"Application caches"_s,
                  .effect = u"Spotify downloads artwork and streamed songs again as you play them."_s,
                  .locked = false}));
    EXPECT_EQ(view.bottomBar.selectedHere, u"12 selected here \u00B7 7.08 GB"_s);
    EXPECT_EQ(view.bottomBar.selectedAll, u"All sections: 33 items \u00B7 47.2 GB estimated"_s);
    EXPECT_EQ(view.bottomBar.reviewLabel, u"Review 33 Items\u2026"_s);
    // The recommendation leaves out the mail copies, giving 12, whereas clearPaths holds all 13
    // cleanup paths.
    EXPECT_EQ(view.recommendedPaths.size(), 12U);
    EXPECT_EQ(std::count(view.recommendedPaths.begin(), view.recommendedPaths.end(), mailCopies), 0);
    EXPECT_EQ(view.clearPaths, demo()->cleanupPaths);
    EXPECT_EQ(view.clearPaths.size(), 13U);
    EXPECT_EQ(view.query, u""_s);

    // A pure function of its inputs.
    EXPECT_EQ(model(preset(P::cleanup)), view);
    // Equal views must hash alike, or a comparison by hash would report a change where there is
    // none.
    EXPECT_EQ(std::hash<CleanupViewModel>{}(model(preset(P::cleanup))), std::hash<CleanupViewModel>{}(view));
}

TEST(PresetCleanupViewModelTest, SearchMatchesNameAppAndPathJoined) {
    const AppState state = preset(P::cleanup);

    // Trimmed and without case this is "reports various", which runs from the end of "Crash
    // reports" into the app text that follows it. The name and the app are joined with a space for
    // matching.
    const CleanupViewModel reports = model(state, searching(u"  Reports VARIOUS "_s));
    ASSERT_EQ(ids(reports), std::vector<QString>{u"logs"_s});
    EXPECT_TRUE(reports.groups[0].isOpen);  // a search opens what it keeps
    EXPECT_EQ(rowNames(reports.groups[0]), std::vector<QString>{u"Crash reports"_s});
    EXPECT_EQ(reports.groups[0].count, u"1 item"_s);
    // The query comes back untrimmed, as typed.
    EXPECT_EQ(reports.query, u"  Reports VARIOUS "_s);
    EXPECT_FALSE(reports.noMatch);
    // The inspector ignores the search.
    ASSERT_TRUE(reports.inspector);
    EXPECT_EQ(reports.inspector->path, spotify);

    // From the end of the name into the start of the application.
    const CleanupViewModel joined = model(state, searching(u"cache spotify"_s));
    // The name "Spotify cache" followed by the app "Spotify" contains "cache spotify", which
    // neither of the two holds alone.
    ASSERT_EQ(ids(joined), std::vector<QString>{u"appcache"_s});
    EXPECT_EQ(rowNames(joined.groups[0]), std::vector<QString>{u"Spotify cache"_s});

    // By path only.
    EXPECT_EQ(rowNames(model(state, searching(u"k3v9x2a1"_s)).groups.at(0)),
              std::vector<QString>{u"Firefox cache"_s});

    const CleanupViewModel none = model(state, searching(u"zzz"_s));
    EXPECT_TRUE(none.groups.empty());
    EXPECT_TRUE(none.noMatch);
    // A line break is part of the search, so nothing matches it.
    EXPECT_TRUE(model(state, searching(u"reports various\n"_s)).noMatch);

    // A non-breaking space counts as blank as well. A blank query filters nothing and leaves the
    // open groups as the UI has them, so the logs stay closed.
    for (const QString& blank : {u"   "_s, u"\t\u00A0"_s}) {
        const CleanupViewModel unsearched = model(state, searching(blank));
        ASSERT_EQ(ids(unsearched), allGroups) << blank.toStdString();
        EXPECT_TRUE(unsearched.groups[0].isOpen);
        EXPECT_FALSE(unsearched.groups[2].isOpen);
        EXPECT_EQ(unsearched.query, blank);
    }
}

TEST(PresetCleanupViewModelTest, NoMatchOnlyWhileTheListIsShown) {
    const CleanupViewModel view = model(preset(P::cleanupNoscan), searching(u"zzz"_s));
    EXPECT_TRUE(view.groups.empty());
    // The groups are empty here too, but the waiting state occupies the screen, so a "no match"
    // message would be out of place.
    EXPECT_FALSE(view.noMatch);
}

TEST(PresetCleanupViewModelTest, SortsRowsWithinEachGroup) {
    const AppState state = preset(P::cleanup);
    struct Case {
        TableSort sort;
        std::vector<QString> caches;
    };
    // The second TableSort argument means descending. With false the size sort runs from the Figma
    // cache, the smallest, up to the Spotify cache.
    const Case cases[] = {
        {TableSort(ResultTableColumn::name, false),
         {u"Camera Raw cache"_s, u"Figma cache"_s, u"Microsoft Teams cache"_s, u"Slack cache"_s,
          u"Spotify cache"_s}},
        {TableSort(ResultTableColumn::size, false),
         {u"Figma cache"_s, u"Microsoft Teams cache"_s, u"Slack cache"_s, u"Camera Raw cache"_s,
          u"Spotify cache"_s}},
        {TableSort(ResultTableColumn::app, true),
         {u"Spotify cache"_s, u"Slack cache"_s, u"Microsoft Teams cache"_s, u"Figma cache"_s,
          u"Camera Raw cache"_s}},
        // "~/Library/Caches/Adobe…", "com.figma…", "com.microsoft…", …
        {TableSort(ResultTableColumn::location, false),
         {u"Camera Raw cache"_s, u"Figma cache"_s, u"Microsoft Teams cache"_s, u"Spotify cache"_s,
          u"Slack cache"_s}},
        // No value in this column: every row ties and falls to its path,
        // ascending in either direction.
        {TableSort(ResultTableColumn::status, true),
         {u"Camera Raw cache"_s, u"Figma cache"_s, u"Microsoft Teams cache"_s, u"Spotify cache"_s,
          u"Slack cache"_s}},
    };
    for (const Case& c : cases) {
        const CleanupViewModel view = model(state, {}, c.sort);
        // The column number is printed on failure to show which case broke.
        EXPECT_EQ(rowNames(view.groups.at(0)), c.caches) << int(c.sort.column);
        // The toggle follows the display order.
        std::vector<QString> paths;
        for (const CleanupRowModel& row : view.groups[0].rows) paths.push_back(row.path);
        // The paths a group toggle acts on are listed in the same order as the sorted rows.
        EXPECT_EQ(view.groups[0].togglePaths, paths);
    }
}

TEST(PresetCleanupViewModelTest, LimitedAccessLocksProtectedRows) {
    AppState state = preset(P::cleanupLimited);
    const CleanupViewModel view = model(state);
    // The two locked items are left out of the totals: 13 items become 11, and 7.40 GB becomes
    // 6.69 GB.
    EXPECT_EQ(view.subtitle, u"6.69 GB in 11 items"_s);
    EXPECT_EQ(view.banner, (BannerModel{.tone = Tone::warn,
                                        .icon = u"lock"_s,
                                        .title = u"2 items weren\u2019t scanned."_s,
                                        .text = u"Safari and Mail data need Full Disk Access."_s,
                                        .button = u"Review Access"_s,
                                        .action = ViewAction::reviewAccess}));

    for (const QString& path : {safariCache, mailCopies}) {
        const CleanupRowModel& row = rowOf(view, path);
        EXPECT_TRUE(row.locked) << path.toStdString();
        EXPECT_EQ(row.tip, u"Needs Full Disk Access"_s);
        // A locked row shows as unselected, so it cannot be mistaken for something that would be
        // removed.
        EXPECT_EQ(row.check, CheckState::off);
    }
    EXPECT_FALSE(rowOf(view, spotify).locked);
    EXPECT_EQ(rowOf(view, spotify).tip, u""_s);

    // A locked row is listed but counts for nothing in its group.
    const CleanupGroupModel& browser = groupOf(view, u"browser"_s);
    EXPECT_EQ(browser.rows.size(), 3U);
    EXPECT_EQ(browser.count, u"2 items"_s);
    // Both reachable items are selected, so the group reads as on. If the locked Safari row were
    // taken into account, it would be mixed.
    EXPECT_EQ(browser.check, CheckState::on);
    EXPECT_EQ(std::count(browser.togglePaths.begin(), browser.togglePaths.end(), safariCache), 0);

    const CleanupGroupModel& mail = groupOf(view, u"mail"_s);
    EXPECT_EQ(mail.rows.size(), 1U);
    EXPECT_EQ(mail.count, u"0 items"_s);
    EXPECT_EQ(mail.size, u"Zero KB"_s);
    EXPECT_EQ(mail.check, CheckState::off);
    EXPECT_TRUE(mail.checkDisabled);
    EXPECT_TRUE(mail.togglePaths.empty());
    // With no path to act on, the toggle has nothing to select and its checkbox is disabled.
    EXPECT_FALSE(mail.toggleSelects);

    // A locked item still opens in the inspector, marked locked.
    CleanupUI onSafari;
    onSafari.current = safariCache;
    ASSERT_TRUE(model(state, onSafari).inspector);
    EXPECT_TRUE(model(state, onSafari).inspector->locked);

    // Stale results take the banner's place.
    state.stale = true;
    const CleanupViewModel stale = model(state);
    EXPECT_EQ(stale.banner,
              (BannerModel{.tone = Tone::warn,
                           .icon = u"schedule"_s,
                           .title = u"Results may be out of date."_s,
                           .text = u"Last scan: Today at 14:05. Scan again before removing anything."_s,
                           .button = u"Scan Again"_s,
                           .action = ViewAction::scan}));
    EXPECT_TRUE(stale.bottomBar.reviewDisabled);
}

TEST(PresetCleanupViewModelTest, WaitingStates) {
    const CleanupViewModel noscan = model(preset(P::cleanupNoscan));
    EXPECT_EQ(
        noscan.stateView,
        (StateViewModel{.icon = u"cleaning_services"_s,
                        .title = u"Scan to find caches and logs"_s,
                        .text = u"Morvane lists cache and log folders with the app they belong to and what "
                                u"happens if you remove them."_s,
                        .button = u"Scan Disk"_s,
                        .action = ViewAction::scan,
                        .isBusy = false}));
    EXPECT_FALSE(noscan.hasData);
    EXPECT_EQ(ids(noscan), allGroups);  // built, though not shown
    EXPECT_EQ(noscan.subtitle, u""_s);
    // The UI still names the Spotify cache as current, but without results there is nothing to
    // inspect.
    EXPECT_EQ(noscan.inspector, std::nullopt);
    EXPECT_EQ(noscan.bottomBar.selectedHere, u"Nothing selected here"_s);
    // The recommendation does not depend on a scan having run; it has the same 12 paths as after
    // one.
    EXPECT_EQ(noscan.recommendedPaths.size(), 12U);

    AppState cancelled = preset(P::cleanupNoscan);
    // A cancelled scan shows the very same state as one that was never started.
    cancelled.scan = ScanStatus::cancelled;
    EXPECT_EQ(model(cancelled).stateView, noscan.stateView);

    const CleanupViewModel running = model(preset(P::scanning));
    ASSERT_TRUE(running.stateView);
    EXPECT_EQ(running.stateView->icon, u"radar"_s);
    EXPECT_EQ(running.stateView->title, u"Scan in progress"_s);
    EXPECT_EQ(running.stateView->text,
              u"Caches and logs appear here when that step of the scan is finished."_s);
    EXPECT_EQ(running.stateView->button, u"Show Scan Progress"_s);
    EXPECT_EQ(running.stateView->action, ViewAction::showScanProgress);
    EXPECT_FALSE(running.hasData);

    const CleanupViewModel loading = model(preset(P::cleanupLoading));
    EXPECT_TRUE(loading.isLoading);
    // Loading is not a waiting state: isLoading is set, stateView stays empty, and hasData is
    // false so that the list is held back. The subtitle already has its totals.
    EXPECT_EQ(loading.stateView, std::nullopt);
    EXPECT_FALSE(loading.hasData);
    EXPECT_EQ(loading.inspector, std::nullopt);
    EXPECT_FALSE(loading.noMatch);
    EXPECT_EQ(loading.subtitle, u"7.40 GB in 13 items"_s);

    // While loading, limited access raises no banner, stale results still do.
    AppState loadingLimited = preset(P::cleanupLimited);
    loadingLimited.viewState = ViewState::loading;
    EXPECT_EQ(model(loadingLimited).banner, std::nullopt);
    loadingLimited.stale = true;
    // Stale results are still announced while loading, so the order of the two checks in the view
    // model matters.
    ASSERT_TRUE(model(loadingLimited).banner);
    EXPECT_EQ(model(loadingLimited).banner->icon, u"schedule"_s);
}

TEST(PresetCleanupViewModelTest, EmptyStates) {
    const CleanupViewModel empty = model(preset(P::cleanupEmpty));
    EXPECT_EQ(empty.stateView,
              (StateViewModel{.icon = u"check_circle"_s,
                              .title = u"Nothing to clean"_s,
                              .text = u"No caches or logs were found in the last scan (Today at "
                                      u"14:05). Apps create new caches as you use them."_s,
                              .button = u"Scan Again"_s,
                              .action = ViewAction::scan,
                              .isBusy = false}));
    EXPECT_FALSE(empty.hasData);
    EXPECT_TRUE(empty.groups.empty());
    EXPECT_FALSE(empty.noMatch);
    // An empty result still gets a subtitle, unlike the screen before a scan, where it is blank.
    EXPECT_EQ(empty.subtitle, u"Zero KB in 0 items"_s);

    AppState undated = preset(P::cleanupEmpty);
    undated.lastScan.reset();
    ASSERT_TRUE(model(undated).stateView);
    EXPECT_EQ(model(undated).stateView->text,
              u"No caches or logs were found in the last scan (). Apps create new caches as you use them."_s);

    const CleanupViewModel allExcluded = model(preset(P::cleanupAllexcluded));
    EXPECT_EQ(allExcluded.stateView, StateViewModel::allExcluded());
    EXPECT_FALSE(allExcluded.hasData);

    // Some excluded, the rest dealt with or pending: still all excluded.
    AppState mixed = preset(P::cleanup);
    // Excluding the folder covers the caches beneath it, the pending folder does the same for the
    // logs, and the mail copies are removed singly. Together they leave no cleanup path found,
    // each by a different route.
    mixed.applyExclude({u"~/Library/Caches"_s}, u"Settings"_s);
    mixed.pending = {u"~/Library/Logs"_s};
    mixed.removed.insert(mailCopies);
    EXPECT_EQ(model(mixed).stateView, StateViewModel::allExcluded());

    // Found paths remain while loading: no state at all.
    AppState loadingEmpty = preset(P::cleanupEmpty);
    loadingEmpty.viewState = ViewState::loading;
    EXPECT_EQ(model(loadingEmpty).stateView, std::nullopt);
}

TEST(PresetCleanupViewModelTest, HiddenAndUnfoundRows) {
    AppState state = preset(P::cleanup);
    // Lifted exclusions come back only with the next scan: listed, locked.
    state.pending = {crashReports};
    CleanupViewModel view = model(state);
    EXPECT_TRUE(rowOf(view, crashReports).locked);
    // A pending row stays in the list but is left out of the count: 4 rows, 3 items.
    EXPECT_EQ(groupOf(view, u"logs"_s).rows.size(), 4U);
    EXPECT_EQ(groupOf(view, u"logs"_s).count, u"3 items"_s);
    EXPECT_EQ(groupOf(view, u"logs"_s).size, u"444 MB"_s);

    CleanupUI onReports;
    onReports.current = crashReports;
    ASSERT_TRUE(model(state, onReports).inspector);
    // The inspector agrees with the row: a pending item can be looked at but is marked as locked.
    EXPECT_TRUE(model(state, onReports).inspector->locked);
    EXPECT_EQ(model(state, onReports).inspector->group, u"Logs and crash reports"_s);

    // Removed or excluded rows leave the list, and the inspector with them.
    state.pending.clear();
    state.removed.insert(crashReports);
    view = model(state, onReports);
    // Unlike a pending path, a removed one loses its row, so 4 rows become 3. The inspector
    // empties even though the UI still points at the path.
    EXPECT_EQ(groupOf(view, u"logs"_s).rows.size(), 3U);
    EXPECT_EQ(view.inspector, std::nullopt);

    state.removed.clear();
    state.applyExclude({u"~/Library/Containers/com.apple.mail"_s}, u"Cleanup"_s);
    view = model(state);
    // The excluded folder held the mail group's only row, and a group without rows is dropped
    // instead of being shown empty.
    EXPECT_EQ(ids(view), (std::vector<QString>{u"appcache"_s, u"browser"_s, u"logs"_s}));

    // A path no category holds has no inspector.
    CleanupUI elsewhere;
    elsewhere.current = u"~/Library/Caches/unknown"_s;
    // A current path that belongs to no group is treated like having no current path.
    EXPECT_EQ(model(state, elsewhere).inspector, std::nullopt);
    elsewhere.current.reset();
    EXPECT_EQ(model(state, elsewhere).inspector, std::nullopt);
}

TEST(PresetCleanupViewModelTest, GroupCheckStates) {
    AppState state = preset(P::cleanup);
    state.selection.remove(crashReports);
    // Copied by value because the view it comes from is a temporary that ends with this statement.
    const CleanupGroupModel mixed = groupOf(model(state), u"logs"_s);
    EXPECT_EQ(mixed.check, CheckState::mixed);
    // A mixed group is completed first: the toggle selects what is missing and does not clear the
    // rest.
    EXPECT_TRUE(mixed.toggleSelects);
    EXPECT_EQ(rowOf(model(state), crashReports).check, CheckState::off);

    // Feeds the group's own toggle paths back into the state, which is how a click on its checkbox
    // takes effect.
    state.setPaths(groupOf(model(state), u"appcache"_s).togglePaths, false);
    const CleanupGroupModel off = groupOf(model(state), u"appcache"_s);
    EXPECT_EQ(off.check, CheckState::off);
    EXPECT_TRUE(off.toggleSelects);
}

// The screen's controls through the store, as its bindings call them.
TEST(PresetCleanupViewModelTest, ExcludeUndoAndReviewThroughTheStore) {
    const auto scheduler = std::make_shared<ManualScheduler>();
    AppStore store(
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()), demo(),
        P::cleanup);
    // Reads the sort from the store at each call, so every rebuilt view uses the current one;
    // nullopt is passed as the fallback.
    const auto sort = [&] { return store.tableSorts().sort(ResultTable::cleanup, std::nullopt); };
    CleanupUI ui;
    // The UI stays on the crash reports throughout, so the inspector's coming and going below is
    // due to the store alone.
    ui.current = crashReports;
    ui.cursor = crashReports;

    CleanupViewModel view(store.state(), ui, sort());
    ASSERT_TRUE(view.inspector);
    store.exclude({view.inspector->path}, u"Cleanup"_s);

    // The view is rebuilt after each store call because the old one still describes the earlier
    // state.
    view = CleanupViewModel(store.state(), ui, sort());
    EXPECT_EQ(view.inspector, std::nullopt);
    EXPECT_EQ(groupOf(view, u"logs"_s).count, u"3 items"_s);
    // One item of 96 MB leaves the selection: 12 becomes 11 and 7.08 GB becomes 6.98 GB, while the
    // overall line drops from 33 items to 32.
    EXPECT_EQ(view.bottomBar.selectedHere, u"11 selected here \u00B7 6.98 GB"_s);
    EXPECT_EQ(view.bottomBar.selectedAll, u"All sections: 32 items \u00B7 47.1 GB estimated"_s);

    store.undoExclude();
    view = CleanupViewModel(store.state(), ui, sort());
    ASSERT_TRUE(view.inspector);
    // Undoing brings the row back but not its selection, which the exclusion had dropped. The
    // group is therefore mixed until its toggle is used.
    EXPECT_EQ(rowOf(view, crashReports).check, CheckState::off);
    const CleanupGroupModel logs = groupOf(view, u"logs"_s);
    EXPECT_EQ(logs.check, CheckState::mixed);
    EXPECT_TRUE(logs.toggleSelects);

    // Passes the group's own paths and toggle direction, so the crash reports are selected again
    // and the total is back at 33.
    store.setPaths(logs.togglePaths, logs.toggleSelects);
    view = CleanupViewModel(store.state(), ui, sort());
    EXPECT_EQ(groupOf(view, u"logs"_s).check, CheckState::on);
    for (const CleanupRowModel& row : groupOf(view, u"logs"_s).rows) EXPECT_EQ(row.check, CheckState::on);
    EXPECT_EQ(view.bottomBar.reviewLabel, u"Review 33 Items\u2026"_s);

    store.openReview(std::nullopt, u"Cleanup"_s);
    ASSERT_EQ(store.state().sheet, Sheet::confirm);
    ASSERT_TRUE(store.state().operation);
    const Operation& review = *store.state().operation;
    EXPECT_EQ(review.title, u"Cleanup"_s);
    // Opened with nullopt in place of a list of paths, the review covers the whole selection, not
    // just this screen's part. The list therefore has 33 entries, not the 12 from cleanup.
    EXPECT_FALSE(review.scoped);
    EXPECT_EQ(review.list.size(), 33U);
    // A set keeps one entry per module, so its size is the number of sections that contribute
    // items.
    std::set<Module> sections;
    for (const OperationItem& item : review.list) sections.insert(item.module);
    EXPECT_EQ(sections.size(), 4U);
}

}  // namespace preset_cleanup_view_model_test
}  // namespace
}  // namespace mvcore::preset
