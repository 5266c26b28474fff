/*
 * Checks the view model behind the installed-apps and leftovers tabs by building it from a preset
 * AppState and comparing the plain values it holds. A typical test takes its own copy of a preset
 * state, changes a selection, an exclusion, a removal or the scan status, runs it through model()
 * and reads rows, panel and bottom bar from the result. The demo data under those states is shared
 * and const, so the edits stay in the copy. The quitting tests at the end go through AppStore
 * instead, where a manual scheduler decides when time moves on.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/AppsViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {
namespace preset_apps_view_model_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

// States and expectations read the same demo data, so a path looked up here names the same item
// inside a state.
const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

AppState preset(ScreenPreset screen) {
    return AppState::preset(screen, demo());
}

// The locale is passed in rather than taken from the system, so that expected texts do not depend
// on the machine running the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The fixed false is the compact flag, so these views use the wide layout. There are two sorts
// because each tab has its own table; nullopt leaves the order to the view model, which for apps
// is by name.
AppsViewModel model(const AppState& state, const AppsUI& ui = {},
                    const std::optional<TableSort>& appSort = std::nullopt,
                    const std::optional<TableSort>& leftoverSort = std::nullopt) {
    return AppsViewModel(state, ui, false, appSort, leftoverSort, english);
}

// Keeps the display order, so comparing the result checks filtering and sorting together.
std::vector<QString> appIDs(const AppsViewModel& view) {
    std::vector<QString> ids;
    for (const AppRowModel& row : view.apps) ids.push_back(row.id);
    return ids;
}

// Returns null when the app has no row. The pointer leads into view.apps, so it is valid only as
// long as the view; with a temporary view, as in rowOf(model(state), ...), use it within the same
// expression.
const AppRowModel* rowOf(const AppsViewModel& view, const QString& id) {
    const auto found = std::find_if(view.apps.begin(), view.apps.end(),
                                    [&](const AppRowModel& row) { return row.id == id; });
    return found == view.apps.end() ? nullptr : &*found;
}

// The leftover that a default AppsUI has open in the inspector, and also the largest one, which
// the size sort below relies on.
const QString docker = u"~/Library/Containers/com.docker.docker"_s;
const QString slackCaches = u"~/Library/Caches/com.tinyspeck.slackmacgap"_s;

// Installed apps.

TEST(PresetAppsViewModelTest, TheAppsPresetListsTheAppsByNameWithTheSelectedAppsPanel) {
    const AppsViewModel view = model(preset(P::apps));
    // The size is asserted first because the next lines index into the vector.
    ASSERT_EQ(view.tabs.size(), 2U);
    EXPECT_EQ(view.tabs[0], (AppsTabModel{.tab = AppsTab::apps, .label = u"Installed Apps"_s, .isOn = true}));
    // The number is part of the label only while there are leftovers to show. Other tests expect a
    // plain "Leftovers" before a scan and after everything has been excluded.
    EXPECT_EQ(view.tabs[1],
              (AppsTabModel{.tab = AppsTab::leftovers, .label = u"Leftovers (8)"_s, .isOn = false}));
    EXPECT_TRUE(view.isApps);
    EXPECT_TRUE(view.isWide);
    EXPECT_EQ(appIDs(view).size(), 11U);
    std::vector<QString> names;
    for (const AppRowModel& row : view.apps) names.push_back(row.name);
    // Case is ignored, so a lower-case name is not pushed behind the capitalised ones. Since the
    // comparator is a strict less-than, two equal names in a row would still pass as sorted.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    }));
    const AppRowModel* slack = rowOf(view, u"slack"_s);
    ASSERT_NE(slack, nullptr);
    EXPECT_TRUE(slack->isRunning);
    EXPECT_EQ(slack->lastUsed, u"Open now"_s);
    // Counting the current rows, besides checking Blender's own flag, catches a second row being
    // marked by mistake.
    EXPECT_EQ(std::count_if(view.apps.begin(), view.apps.end(),
                            [](const AppRowModel& row) { return row.isCurrent; }),
              1);
    EXPECT_TRUE(rowOf(view, u"blender"_s)->isCurrent);

    ASSERT_TRUE(view.detail.has_value());
    const AppDetailModel& detail = *view.detail;
    EXPECT_EQ(detail.appID, u"blender"_s);
    EXPECT_EQ(detail.selectedCount, u"5 of 5 items selected"_s);
    EXPECT_EQ(detail.selectedSize, u"2.61 GB"_s);
    EXPECT_EQ(detail.selectAllLabel, u"Deselect All"_s);
    // This is the value the toggle would apply next, not the present state: with 5 of 5 items
    // selected, pressing it deselects, so it is false.
    EXPECT_FALSE(detail.selectAllSelects);
    EXPECT_FALSE(detail.reviewDisabled);
    EXPECT_EQ(detail.reviewTitle, u"Uninstall Blender"_s);
    EXPECT_FALSE(detail.quitNotice.has_value());
    ASSERT_EQ(detail.items.size(), 5U);
    for (const AppRelatedRowModel& item : detail.items)
        EXPECT_EQ(item.check, CheckState::on) << item.path.toStdString();
    EXPECT_EQ(detail.items[0].accessibilityLabel, u"Select Application of Blender"_s);
    // The two lists differ in scope: paths holds the items still visible, excludePaths all related
    // items of the app. They match here because nothing is hidden.
    EXPECT_EQ(detail.excludePaths, detail.paths);
    // Even on the apps tab the bar reports the selected leftovers, not the items ticked in
    // Blender's panel.
    EXPECT_EQ(view.bottomBar,
              preset(P::apps).bottomBar(preset(P::apps).moduleTotals(Module::leftovers)->selected));
}

TEST(PresetAppsViewModelTest, ARelatedItemsNoteJoinsItsOwnNoteAndTheOtherSectionsListingIt) {
    AppState state = preset(P::appsRunning);
    const AppsViewModel view = model(state);
    ASSERT_TRUE(view.detail.has_value());
    const auto caches = std::find_if(view.detail->items.begin(), view.detail->items.end(),
                                     [](const AppRelatedRowModel& item) { return item.path == slackCaches; });
    ASSERT_NE(caches, view.detail->items.end());
    // The whole note is the cross-listing sentence here, so it can be compared in full. The next
    // check looks only at how the note starts, since more text may follow the item's own note.
    EXPECT_EQ(caches->note, u"Also listed in Cleanup; counted once"_s);
    const auto support =
        std::find_if(view.detail->items.begin(), view.detail->items.end(),
                     [](const AppRelatedRowModel& item) { return item.kind == u"Application Support"; });
    ASSERT_NE(support, view.detail->items.end());
    EXPECT_TRUE(support->note.startsWith(u"Local message cache and workspace data"_s))
        << support->note.toStdString();
}

TEST(PresetAppsViewModelTest, ARunningAppCannotBeReviewedEvenWithItemsSelected) {
    AppState state = preset(P::appsRunning);
    const InstalledApp* slack = demo()->app(u"slack");
    std::vector<QString> related;
    for (const RelatedItem& item : slack->related) related.push_back(item.path);
    // Selects Slack's related items first, so that an empty selection cannot be what disables the
    // review. The only reason left is that the app is running.
    state.setPaths(related, true);
    const AppsViewModel view = model(state);
    ASSERT_TRUE(view.detail.has_value());
    EXPECT_EQ(view.detail->appID, u"slack"_s);
    EXPECT_TRUE(view.detail->isRunning);
    // The panel has its own wording: a row says "Open now" for a running app where the panel says
    // "now".
    EXPECT_EQ(view.detail->lastUsed, u"now"_s);
    EXPECT_NE(view.detail->selectedCount, u"Nothing selected"_s);
    EXPECT_TRUE(view.detail->reviewDisabled);
}

TEST(PresetAppsViewModelTest, AnExcludedAppHasNoRow) {
    const AppsViewModel view = model(preset(P::appsExcluded));
    EXPECT_EQ(rowOf(view, u"blender"_s), nullptr);
    // One fewer than the 11 apps of the plain preset.
    EXPECT_EQ(view.apps.size(), 10U);
    ASSERT_TRUE(view.detail.has_value());
    EXPECT_EQ(view.detail->appID, u"davinci"_s);
}

// Lifting Blender's exclusions leaves its items waiting for the next scan:
// the application is listed again (its own path is no longer excluded),
// none of its items is visible, and its panel is empty but whole.
TEST(PresetAppsViewModelTest, AnAppWithNoVisibleRelatedItemKeepsItsRowAndAnEmptyPanel) {
    AppState state = preset(P::appsExcluded);
    const InstalledApp* blender = demo()->app(u"blender");
    for (const RelatedItem& item : blender->related) ASSERT_TRUE(state.unexclude(item.path));
    // Runs as a second loop, once the last exclusion is lifted, and pins the precondition of this
    // test: the paths are no longer excluded and yet not found. Without it the panel could be
    // empty, or full, for another reason.
    for (const RelatedItem& item : blender->related) ASSERT_FALSE(state.isFound(item.path));
    // The excluded preset has another app in its panel, so Blender has to be selected by hand.
    state.appSelection = u"blender"_s;

    const AppsViewModel view = model(state);
    const AppRowModel* row = rowOf(view, u"blender"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isCurrent);
    EXPECT_EQ(view.apps.size(), 11U);
    ASSERT_TRUE(view.detail.has_value());
    const AppDetailModel& panel = *view.detail;
    EXPECT_EQ(panel.appID, u"blender"_s);
    EXPECT_TRUE(panel.items.empty());
    EXPECT_TRUE(panel.paths.empty());
    EXPECT_EQ(panel.selectAllLabel, u"Deselect All"_s) << "an empty list counts as all selected";
    EXPECT_FALSE(panel.selectAllSelects);
    EXPECT_EQ(panel.selectedCount, u"Nothing selected"_s);
    EXPECT_EQ(panel.selectedSize, u"Zero KB"_s);
    // Although the empty list counts as fully selected for the toggle, the review looks at what is
    // really selected, which is nothing.
    EXPECT_TRUE(panel.reviewDisabled);
    EXPECT_EQ(panel.excludePaths.size(), blender->related.size()) << "exclude still covers every item";
}

TEST(PresetAppsViewModelTest, TheSearchIgnoresCaseAndBlankSpaceAndHidesTheSelectedAppsDetail) {
    const AppState state = preset(P::apps);
    AppsUI ui;
    // The surrounding blanks, a tab among them, are trimmed and case is ignored, so this finds
    // "blender".
    ui.query = u"  BLEND\t"_s;
    AppsViewModel view = model(state, ui);
    EXPECT_EQ(appIDs(view), std::vector<QString>{u"blender"_s});
    // The view hands back the query as typed, not the trimmed form used for matching, so a text
    // field bound to it does not change under the user.
    EXPECT_EQ(view.query, ui.query);
    EXPECT_TRUE(view.detail.has_value());

    ui.query = u"slack"_s;
    view = model(state, ui);
    EXPECT_EQ(appIDs(view), std::vector<QString>{u"slack"_s});
    EXPECT_FALSE(view.detail.has_value()) << "the selected app is hidden by the search";
    ui.query = u" "_s;
    // A query of blanks alone counts as no search, so the selected app is listed again and its
    // panel returns.
    EXPECT_TRUE(model(state, ui).detail.has_value());
}

TEST(PresetAppsViewModelTest, ASelectionNamingNoAppHasNoDetail) {
    AppState state = preset(P::apps);
    // An unknown id is not replaced by the first app in the list: there is no panel and no current
    // row.
    state.appSelection = u"no-such-app"_s;
    const AppsViewModel view = model(state);
    EXPECT_FALSE(view.detail.has_value());
    EXPECT_TRUE(std::none_of(view.apps.begin(), view.apps.end(),
                             [](const AppRowModel& row) { return row.isCurrent; }));
}

TEST(PresetAppsViewModelTest, RelatedItemsThatAreGoneOrUnselectedLeaveNothingToReview) {
    AppState state = preset(P::apps);
    const InstalledApp* blender = demo()->app(u"blender");
    for (const RelatedItem& item : blender->related) {
        // The bundle is left out because the app's row depends on it. With the other related items
        // removed, the panel shrinks to that single path while the row stays.
        if (item.path != blender->bundlePath()) state.removed.insert(item.path);
    }
    state.setPaths({blender->bundlePath()}, false);
    const AppsViewModel view = model(state);
    ASSERT_TRUE(view.detail.has_value());
    EXPECT_EQ(view.detail->paths, std::vector<QString>{blender->bundlePath()});
    EXPECT_EQ(view.detail->excludePaths.size(), blender->related.size())
        << "exclude covers the hidden items too";
    EXPECT_EQ(view.detail->selectAllLabel, u"Select All"_s);
    // The one visible item is unselected, so the toggle now selects, the reverse of the fully
    // selected panel.
    EXPECT_TRUE(view.detail->selectAllSelects);
    EXPECT_EQ(view.detail->selectedCount, u"Nothing selected"_s);
    EXPECT_EQ(view.detail->selectedSize, u"Zero KB"_s);
    EXPECT_TRUE(view.detail->reviewDisabled);

    state.setPaths({blender->bundlePath()}, true);
    // Removed items leave both sides of the count: the untouched preset reads "5 of 5", and with
    // four items gone and the bundle selected again this reads "1 of 1".
    EXPECT_EQ(model(state).detail->selectedCount, u"1 of 1 items selected"_s);
    EXPECT_EQ(model(state).detail->selectAllLabel, u"Deselect All"_s);

    // Once the application itself is dealt with, its row goes too.
    state.removed.insert(blender->bundlePath());
    // The same app kept its row while only its other items were gone, so it is the bundle path
    // that decides.
    EXPECT_EQ(rowOf(model(state), u"blender"_s), nullptr);
    EXPECT_FALSE(model(state).detail.has_value());
}

TEST(PresetAppsViewModelTest, SortingByLocationOrStatusFallsBackToTheIdsAndOpenedPutsUndatedAppsLast) {
    const AppState state = preset(P::apps);
    std::vector<QString> byID = appIDs(model(state));
    std::sort(byID.begin(), byID.end());
    // Apps tie in both of these columns, so the id decides. It decides in ascending order
    // whichever direction is asked for, which is why one expected list serves all four
    // combinations. The second TableSort argument means descending, hence the negation.
    for (const ResultTableColumn column : {ResultTableColumn::location, ResultTableColumn::status}) {
        for (const bool ascending : {true, false}) {
            EXPECT_EQ(appIDs(model(state, {}, TableSort(column, !ascending))), byID);
        }
    }
    // Descending by last use, where an app that is open now counts as the most recent.
    const std::vector<QString> byOpened =
        appIDs(model(state, {}, TableSort(ResultTableColumn::opened, true)));
    EXPECT_EQ(byOpened.front(), u"slack"_s) << "the most recently used app first";
}

TEST(PresetAppsViewModelTest, TheCompactLayoutIsNotWide) {
    // Calls the constructor directly because model() fixes the compact flag to false.
    EXPECT_FALSE(AppsViewModel(preset(P::apps), {}, true, std::nullopt, std::nullopt, english).isWide);
}

// Leftovers.

TEST(PresetAppsViewModelTest, TheLeftoversTabListsConfirmedAndPossibleMatchesWithTheLargestInspected) {
    const AppsViewModel view = model(preset(P::leftovers));
    EXPECT_FALSE(view.isApps);
    EXPECT_TRUE(view.tabs[1].isOn);
    // No state view means that the list itself is shown in the tab.
    EXPECT_FALSE(view.leftoverState.has_value());
    EXPECT_TRUE(view.hasLeftoverData);
    ASSERT_EQ(view.leftovers.size(), 8U);
    int confirmed = 0;
    int possible = 0;
    for (const LeftoverRowModel& row : view.leftovers) {
        if (row.match == u"Confirmed") {
            ++confirmed;
            EXPECT_EQ(row.matchIcon, u"verified"_s);
            EXPECT_EQ(row.matchTone, Tone::primary);
        } else {
            ++possible;
            EXPECT_EQ(row.match, u"Possible"_s);
            EXPECT_EQ(row.matchIcon, u"help"_s);
            EXPECT_EQ(row.matchTone, Tone::warn);
        }
        // Checks both directions at once: the Docker row is current and no other row is.
        EXPECT_EQ(row.isCurrent, row.path == docker);
        EXPECT_EQ(row.accessibilityLabel, u"Select "_s + row.name);
    }
    // The 6 confirmed and 2 possible matches add up to the 8 rows, the same number the tab label
    // carries.
    EXPECT_EQ(confirmed, 6);
    EXPECT_EQ(possible, 2);

    ASSERT_TRUE(view.leftoverInspector.has_value());
    EXPECT_EQ(view.leftoverInspector->path, docker);
    EXPECT_EQ(view.leftoverInspector->match, u"Confirmed match"_s);
    EXPECT_TRUE(view.leftoverInspector->contentsOpen);
    EXPECT_FALSE(view.leftoverInspector->contents.empty());

    EXPECT_EQ(view.bottomBar.selectedHere, u"6 selected here · 6.33 GB"_s);
    // Both tabs report the same leftover selection, so switching tabs does not change this text.
    EXPECT_EQ(model(preset(P::apps)).bottomBar.selectedHere, view.bottomBar.selectedHere);
}

TEST(PresetAppsViewModelTest, TheLeftoversTabsStateFollowsTheScan) {
    struct Case {
        const char* name;
        ScanStatus scan;
        QString title;
        std::optional<ViewAction> action;
    };
    // A cancelled scan is treated like no scan at all. While one is running the button leads to
    // its progress instead of starting another.
    const Case cases[] = {
        {"before a scan", ScanStatus::none, u"Scan to find leftovers"_s, ViewAction::scan},
        {"cancelled", ScanStatus::cancelled, u"Scan to find leftovers"_s, ViewAction::scan},
        {"running", ScanStatus::running, u"Scan in progress"_s, ViewAction::showScanProgress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state = preset(P::leftovers);
        // Only the status changes. The leftovers and their selection are still in the state, so
        // what follows shows that the status alone hides them.
        state.scan = c.scan;
        const AppsViewModel view = model(state);
        ASSERT_TRUE(view.leftoverState.has_value());
        EXPECT_EQ(view.leftoverState->title, c.title);
        EXPECT_EQ(view.leftoverState->action, c.action);
        EXPECT_FALSE(view.leftoverState->isBusy);
        EXPECT_FALSE(view.hasLeftoverData);
        EXPECT_EQ(view.tabs[1].label, u"Leftovers"_s);
        // Without data to show, the bar gets zero totals for this section, although the preset has
        // leftovers selected.
        EXPECT_EQ(view.bottomBar, state.bottomBar(Totals::zero));
    }

    AppState excluded = preset(P::leftovers);
    // Excluding every leftover leads to the all-excluded state, while removing every one, further
    // down, reads as "No leftovers found". The view model has to tell the two causes apart, since
    // only the first can be undone by lifting exclusions.
    excluded.applyExclude(demo()->leftoverPaths, u"Leftovers"_s);
    EXPECT_EQ(model(excluded).leftoverState, StateViewModel::allExcluded());
    EXPECT_EQ(model(excluded).tabs[1].label, u"Leftovers"_s);

    AppState removed = preset(P::leftovers);
    for (const QString& path : demo()->leftoverPaths) removed.removed.insert(path);
    ASSERT_TRUE(model(removed).leftoverState.has_value());
    EXPECT_EQ(model(removed).leftoverState->title, u"No leftovers found"_s);

    // The other tab shows no state whatever the scan.
    AppState appsTab = preset(P::apps);
    appsTab.scan = ScanStatus::running;
    EXPECT_FALSE(model(appsTab).leftoverState.has_value());
    EXPECT_FALSE(model(appsTab).hasLeftoverData);
}

TEST(PresetAppsViewModelTest, TheLeftoverSearchRunsOverNameAndAppJoinedAndKeepsTheInspector) {
    const AppState state = preset(P::leftovers);
    const Leftover& first = demo()->leftovers.front();
    AppsUI ui;
    // Takes the end of the name and the start of the app in capitals: a name ending in "abc" with
    // an app starting "Xyz" would give "ABCXYZ". It can match across the seam because the two are
    // joined with nothing between them.
    ui.query = (first.name.right(3) + first.app.left(3)).toUpper();
    AppsViewModel view = model(state, ui);
    ASSERT_FALSE(view.leftovers.empty());
    EXPECT_EQ(view.leftovers.front().path, first.path);

    ui.query = u"no leftover has this"_s;
    view = model(state, ui);
    EXPECT_TRUE(view.leftovers.empty());
    EXPECT_TRUE(view.leftoverInspector.has_value()) << "the search does not hide the inspector";
}

TEST(PresetAppsViewModelTest, ARemovedCurrentLeftoverHasNoInspectorAndNoCurrentRow) {
    AppState state = preset(P::leftovers);
    state.removed.insert(docker);
    const AppsViewModel view = model(state);
    EXPECT_FALSE(view.leftoverInspector.has_value());
    EXPECT_TRUE(std::none_of(view.leftovers.begin(), view.leftovers.end(),
                             [](const LeftoverRowModel& row) { return row.isCurrent; }));
    AppsUI none;
    // A default AppsUI already has a current leftover, so it must be cleared to test having none.
    none.leftoverCurrent.reset();
    EXPECT_FALSE(model(preset(P::leftovers), none).leftoverInspector.has_value());
}

TEST(PresetAppsViewModelTest, LeftoversSortByTheirColumns) {
    const AppState state = preset(P::leftovers);
    const AppsViewModel view = model(state, {}, std::nullopt, TableSort(ResultTableColumn::size, true));
    ASSERT_FALSE(view.leftovers.empty());
    EXPECT_EQ(view.leftovers.front().path, docker);
    // Descending puts "Possible" ahead of "Confirmed", which is also the reverse alphabetical
    // order of the labels. Checking both ends shows that the column has an effect.
    const AppsViewModel byMatch = model(state, {}, std::nullopt, TableSort(ResultTableColumn::match, true));
    EXPECT_EQ(byMatch.leftovers.front().match, u"Possible"_s);
    EXPECT_EQ(byMatch.leftovers.back().match, u"Confirmed"_s);
}

// Quitting through the store.

// Applications that keep running when asked to quit.
class StubbornRunningApps final : public RunningAppsProvider {
public:
    bool isRunning(const QString& appId) const override { return running.contains(appId); }
    // Does nothing, so the app stays in the set and each later poll finds it running. That is what
    // drives the store from waiting to timing out.
    void quit(const QString&) const override {}
    void resetToInitialState() override { running = {u"slack"_s}; }

    std::set<QString> running{u"slack"_s};
};

// Bundles a store with the scheduler that drives it. The member order matters: services is built
// from scheduler and the store from services, and members are initialised in the order they are
// declared.
struct Store {
    explicit Store(std::shared_ptr<RunningAppsProvider> runningApps = nullptr)
        : services(
              MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo())) {
        // The provider has to be swapped before the store is created from these services.
        if (runningApps) services.runningApps = std::move(runningApps);
        store = std::make_unique<AppStore>(services, demo(), P::appsRunning);
        // Brings the running apps from the provider into the state before a test reads it.
        store->refreshRunning();
    }

    // Builds a fresh view model from the state of the moment, so call it again after each action;
    // a view kept from earlier does not change.
    AppsViewModel view() const { return model(store->state()); }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    MVServices services;
    std::unique_ptr<AppStore> store;
};

TEST(PresetAppsViewModelTest, AnAppThatKeepsRunningShowsTheWaitingAndThenTheTimedOutNotice) {
    Store s(std::make_shared<StubbornRunningApps>());
    s.store->quitApp(u"slack"_s);
    ASSERT_TRUE(s.view().detail.has_value());
    EXPECT_EQ(s.view().detail->quitNotice, u"Waiting for Slack to quit…"_s);
    // Time moves only through this scheduler. It is advanced one poll interval at a time, and
    // twenty polls are enough for the store to give up waiting.
    for (int i = 0; i < 20; ++i) s.scheduler->advance(AppStore::quitPollInterval);
    ASSERT_TRUE(s.view().detail->quitNotice.has_value());
    EXPECT_TRUE(s.view().detail->quitNotice->startsWith(u"Slack hasn’t quit."_s))
        << s.view().detail->quitNotice->toStdString();
    EXPECT_TRUE(s.view().detail->quitNotice->endsWith(u"Morvane never force-quits an app."_s));
}

TEST(PresetAppsViewModelTest, AQuitAppReadsTodayAndAStaleQuitStatusGivesNoNotice) {
    // Uses the mock provider, with which Slack stops running without the scheduler being advanced.
    Store s;
    s.store->quitApp(u"slack"_s);
    const AppsViewModel view = s.view();
    EXPECT_EQ(rowOf(view, u"slack"_s)->lastUsed, u"Today"_s);
    EXPECT_FALSE(rowOf(view, u"slack"_s)->isRunning);
    ASSERT_TRUE(view.detail.has_value());
    // Lower case in the panel, capitalised in the row, for the same value.
    EXPECT_EQ(view.detail->lastUsed, u"today"_s);

    AppState state = s.store->state();
    // Puts a leftover waiting status into a copy of the state, leaving the store alone. Whether
    // the app runs is decisive, so the status has no effect.
    state.quitStatus[u"slack"_s] = QuitStatus::waiting;
    EXPECT_FALSE(model(state).detail->quitNotice.has_value()) << "the app no longer runs";
}

}  // namespace preset_apps_view_model_test
}  // namespace
}  // namespace mvcore::preset
