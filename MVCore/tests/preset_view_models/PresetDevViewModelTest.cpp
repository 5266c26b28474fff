/*
 * Tests the model behind the developer files screen by building it from an AppState, a DevUI and
 * an optional TableSort, then comparing its groups, rows, inspector, texts and check boxes with
 * fixed expectations. States come from screen presets over shared demo data, and some tests then
 * edit their own copy of the state to remove, exclude or hold back items. The model is a snapshot:
 * after a change to the state or the DevUI, a new one has to be built to see the effect. The
 * expected counts, sizes and dates are tied to the demo data, so changing that data means changing
 * them too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/preset_view_models/DevViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {
namespace preset_dev_view_model_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

// The data is shared and const, so no test can alter it for another. A test that needs different
// data makes its own DemoData copy and builds the state from that.
const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

// Returns the state by value, so a test may edit its fields freely without affecting a later call.
AppState preset(ScreenPreset screen) {
    return AppState::preset(screen, demo());
}

// The default DevUI is not blank: its current item is the portfolio path and three groups are
// open. Calls without a ui argument therefore still expect an inspector and a current row when the
// item is shown.
DevViewModel model(const AppState& state, const DevUI& ui = {},
                   const std::optional<TableSort>& sort = std::nullopt) {
    return DevViewModel(state, ui, sort);
}

// Keeps the model's own order, so comparing the result checks both which groups are present and
// how they are arranged.
std::vector<QString> ids(const DevViewModel& view) {
    std::vector<QString> result;
    for (const DevGroupModel& group : view.groups) result.push_back(group.id);
    return result;
}

std::vector<QString> rowNames(const DevGroupModel& group) {
    std::vector<QString> result;
    for (const DevRowModel& row : group.rows) result.push_back(row.name);
    return result;
}

// Returns a reference into the view, so the view must outlive it. An unknown id records a failure
// without ending the test, because GoogleTest's fatal assertions cannot be used in a function that
// returns a value. The empty fallback group is static so that the returned reference stays valid;
// indexing its rows would still be out of bounds.
const DevGroupModel& groupOf(const DevViewModel& view, const QString& id) {
    const auto found = std::find_if(view.groups.begin(), view.groups.end(),
                                    [&](const DevGroupModel& group) { return group.id == id; });
    if (found != view.groups.end()) return *found;
    ADD_FAILURE() << "no group " << id.toStdString();
    static const DevGroupModel missing;
    return missing;
}

// These paths identify items in the removed and pending sets, in exclusions and in DevUI::current,
// so they must match the demo data character for character.
const QString portfolio = u"~/Projects/portfolio-2023/node_modules"_s;
const QString pocketbookWeb = u"~/Projects/pocketbook-web/node_modules"_s;
const QString aurora = u"~/Library/Developer/Xcode/DerivedData/Aurora-fkqzhxbwlmcdnq"_s;
const QString gradle = u"~/.gradle/caches"_s;
const QString npm = u"~/.npm/_cacache"_s;
// The order is the display order, not alphabetical, and the list of open flags in the completed
// scan test follows it position by position.
const std::vector<QString> allGroups{u"derived"_s, u"devicesupport"_s, u"sim"_s,
                                     u"pkg"_s,     u"node"_s,          u"build"_s};

TEST(PresetDevViewModelTest, UiStartsOnAProjectsDependencies) {
    DevUI ui;
    EXPECT_EQ(ui.open, (std::set<QString>{u"derived"_s, u"pkg"_s, u"node"_s}));
    EXPECT_EQ(ui.current, portfolio);
    EXPECT_EQ(ui.cursor, std::nullopt);
    // Toggling works in both directions: node starts open and is closed, sim starts closed and is
    // opened, which turns {derived, pkg, node} into {derived, pkg, sim}.
    ui.toggleOpen(u"node"_s);
    ui.toggleOpen(u"sim"_s);
    EXPECT_EQ(ui.open, (std::set<QString>{u"derived"_s, u"pkg"_s, u"sim"_s}));
    EXPECT_EQ(DevUI::groupNavID(u"sim"_s), u"g:sim"_s);
}

TEST(PresetDevViewModelTest, CompletedScanListsEveryCategory) {
    const DevViewModel view = model(preset(P::dev));
    EXPECT_EQ(view.stateView, std::nullopt);
    EXPECT_TRUE(view.hasData);
    // Fatal on purpose: the checks below look groups up by id and index into their rows, which
    // makes no sense if the list is wrong.
    ASSERT_EQ(ids(view), allGroups);
    EXPECT_EQ(view.subtitle, u"41.4 GB in 15 items"_s);
    EXPECT_EQ(view.bottomBar.selectedHere, u"9 selected here \u00B7 30.5 GB"_s);
    // The review label counts beyond this screen: 33 items are more than the 15 found here, while
    // the text before it counts just the 9 selected here.
    EXPECT_EQ(view.bottomBar.reviewLabel, u"Review 33 Items\u2026"_s);
    EXPECT_EQ(view.recommendedPaths.size(), 9U);
    EXPECT_EQ(view.clearPaths, demo()->devPaths);

    // The flags follow the order of allGroups. The default open set holds derived, pkg and node,
    // which puts true at positions 0, 3 and 4.
    std::vector<bool> open;
    for (const DevGroupModel& group : view.groups) open.push_back(group.isOpen);
    EXPECT_EQ(open, (std::vector<bool>{true, false, false, true, true, false}));

    const DevGroupModel& node = groupOf(view, u"node"_s);
    EXPECT_EQ(node.name, u"node_modules folders"_s);
    EXPECT_EQ(
        node.effect,
        u"Run npm install (or your package manager) in the project to restore them. Source files are not "
        u"touched."_s);
    EXPECT_EQ(node.count, u"3 items"_s);
    EXPECT_EQ(node.size, u"2.80 GB"_s);
    // With none of the three rows selected the box is off, and a click would select the three
    // toggle paths. The accessibility label says "Select all" to match.
    EXPECT_EQ(node.check, CheckState::off);
    EXPECT_TRUE(node.toggleSelects);
    EXPECT_EQ(node.togglePaths.size(), 3U);
    EXPECT_EQ(node.accessibilityLabel, u"Select all node_modules folders"_s);
    EXPECT_EQ(node.rows[0], (DevRowModel{.name = u"pocketbook-web"_s,
                                         .path = pocketbookWeb,
                                         .project = u"~/Projects/pocketbook-web"_s,
                                         .hint = u"Project changed 3 days ago"_s,
                                         .modified = u"22 Sep 2026"_s,
                                         .size = u"1.20 GB"_s,
                                         .check = CheckState::off,
                                         .accessibilityLabel = u"Select pocketbook-web"_s,
                                         .isCurrent = false}));
    // The third row is the portfolio folder, current because the default DevUI points at it. It
    // has no hint, unlike the first row.
    EXPECT_TRUE(node.rows[2].isCurrent);
    EXPECT_EQ(node.rows[2].hint, u""_s);

    const DevGroupModel& derived = groupOf(view, u"derived"_s);
    // A fully selected group is the case where toggling clears. The mixed group below behaves like
    // an unselected one: its toggle selects the rest.
    EXPECT_EQ(derived.check, CheckState::on);
    EXPECT_FALSE(derived.toggleSelects);
    EXPECT_EQ(groupOf(view, u"devicesupport"_s).check, CheckState::mixed);
    EXPECT_TRUE(groupOf(view, u"devicesupport"_s).toggleSelects);

    // The inspector repeats the effect text of the item's group, so it is compared with
    // node.effect instead of a second copy of the sentence.
    EXPECT_EQ(view.inspector, (DevInspectorModel{.path = portfolio,
                                                 .name = u"portfolio-2023"_s,
                                                 .group = u"node_modules folders"_s,
                                                 .size = u"684 MB"_s,
                                                 .modified = u"14 Nov 2023"_s,
                                                 .project = u"~/Projects/portfolio-2023"_s,
                                                 .effect = node.effect,
                                                 .hint = u""_s}));
    DevUI onHinted;
    onHinted.current = pocketbookWeb;
    // The optional must hold a value before the next line reads through it; dereferencing an empty
    // one is undefined behaviour.
    ASSERT_TRUE(model(preset(P::dev), onHinted).inspector);
    EXPECT_EQ(model(preset(P::dev), onHinted).inspector->hint, u"Project changed 3 days ago"_s);

    // Two builds from equal input must be equal and hash alike, which would fail if the model took
    // in anything that varies between builds.
    EXPECT_EQ(model(preset(P::dev)), view);
    EXPECT_EQ(std::hash<DevViewModel>{}(model(preset(P::dev))), std::hash<DevViewModel>{}(view));
}

// Covers three ways for an item to disappear: removed, pending and excluded. One item goes by each
// route, so the total falls from 15 to 12 and the package group keeps two of its four rows. Counts
// and sizes are worked out from what is still shown.
TEST(PresetDevViewModelTest, UnfoundItemsLeaveTheirGroups) {
    AppState state = preset(P::dev);
    state.removed.insert(gradle);
    state.pending = {npm};
    // The exclusion names a folder, and the simulator item disappears with it.
    state.applyExclude({u"~/Library/Developer/CoreSimulator"_s}, u"Developer Files"_s);
    DevViewModel view = model(state);
    // The simulators' only item is excluded: their group is gone.
    EXPECT_EQ(ids(view),
              (std::vector<QString>{u"derived"_s, u"devicesupport"_s, u"pkg"_s, u"node"_s, u"build"_s}));
    const DevGroupModel& pkg = groupOf(view, u"pkg"_s);
    EXPECT_EQ(rowNames(pkg), (std::vector<QString>{u"Homebrew downloads"_s, u"CocoaPods cache"_s}));
    EXPECT_EQ(pkg.count, u"2 items"_s);
    EXPECT_EQ(pkg.size, u"2.49 GB"_s);
    EXPECT_EQ(view.subtitle, u"28.9 GB in 12 items"_s);

    // Still selected but pending: no inspector for it.
    ASSERT_TRUE(state.selection.contains(npm));
    DevUI onNpm;
    onNpm.current = npm;
    EXPECT_EQ(model(state, onNpm).inspector, std::nullopt);
    // A path that belongs to no item also gives no inspector, so a stale current value is harmless
    // to the model.
    onNpm.current = u"~/Projects/elsewhere"_s;
    EXPECT_EQ(model(state, onNpm).inspector, std::nullopt);
}

TEST(PresetDevViewModelTest, SortsRowsWithinEachGroup) {
    const AppState state = preset(P::dev);
    // Pairs a sort with the expected row names of the package group. The sort reorders rows inside
    // a group and leaves the groups themselves in place.
    struct Case {
        TableSort sort;
        std::vector<QString> packages;
    };
    const Case cases[] = {
        {TableSort(ResultTableColumn::name, false),
         {u"CocoaPods cache"_s, u"Gradle caches"_s, u"Homebrew downloads"_s, u"npm cache"_s}},
        {TableSort(ResultTableColumn::size, false),
         {u"CocoaPods cache"_s, u"Homebrew downloads"_s, u"npm cache"_s, u"Gradle caches"_s}},
        {TableSort(ResultTableColumn::app, true),
         {u"npm cache"_s, u"Homebrew downloads"_s, u"Gradle caches"_s, u"CocoaPods cache"_s}},
        {TableSort(ResultTableColumn::modified, true),
         {u"npm cache"_s, u"Homebrew downloads"_s, u"Gradle caches"_s, u"CocoaPods cache"_s}},
        // No value: by path, in plain text order.
        {TableSort(ResultTableColumn::location, true),
         {u"Gradle caches"_s, u"npm cache"_s, u"CocoaPods cache"_s, u"Homebrew downloads"_s}},
    };
    // The toggle paths must follow the sorted rows, so they are compared with the row paths in
    // order and not as a set. The column number in the message tells which case failed.
    for (const Case& c : cases) {
        const DevViewModel view = model(state, {}, c.sort);
        EXPECT_EQ(rowNames(groupOf(view, u"pkg"_s)), c.packages) << int(c.sort.column);
        std::vector<QString> paths;
        for (const DevRowModel& row : groupOf(view, u"pkg"_s).rows) paths.push_back(row.path);
        EXPECT_EQ(groupOf(view, u"pkg"_s).togglePaths, paths);
    }
}

// Sorting descending must not be a plain reversal of ascending, or the undated rows would come
// first in one direction. The dated row leads both times, and the two undated ones keep the same
// order between them.
TEST(PresetDevViewModelTest, UndatedItemsSortLastInBothDirections) {
    // Copies the demo data, since the shared object is const and used by the other tests.
    auto data = std::make_shared<DemoData>(*demo());
    ASSERT_EQ(data->dev[0].id, u"derived"_s);
    // Aurora (23 Sep 2026) and Pocketbook (2 Sep 2026) lose their dates;
    // WeatherKitDemo (9 Jan 2026) keeps its.
    data->dev[0].items[0].modifiedDate.reset();
    data->dev[0].items[1].modifiedDate.reset();
    const AppState state = AppState::preset(P::dev, data);
    const std::vector<QString> expected{u"WeatherKitDemo"_s, u"Aurora"_s, u"Pocketbook"_s};
    for (const bool descending : {false, true}) {
        const DevViewModel view = model(state, {}, TableSort(ResultTableColumn::modified, descending));
        EXPECT_EQ(rowNames(groupOf(view, u"derived"_s)), expected) << descending;
    }
}

// Separates four reasons for showing a message instead of the list: no scan yet, scan running,
// everything excluded, and nothing found. Before a scan the groups are still in the model, but
// hasData is false, the subtitle is empty and nothing counts as selected.
TEST(PresetDevViewModelTest, WaitingAndEmptyStates) {
    const DevViewModel noscan = model(preset(P::cleanupNoscan));
    EXPECT_EQ(noscan.stateView,
              (StateViewModel{
                  .icon = u"terminal"_s,
                  .title = u"Scan to find developer files"_s,
                  .text = u"Find build data, simulator files, package caches and dependency folders that "
                          u"can be recreated."_s,
                  .button = u"Scan Disk"_s,
                  .action = ViewAction::scan,
                  .isBusy = false}));
    EXPECT_FALSE(noscan.hasData);
    EXPECT_EQ(ids(noscan), allGroups);
    EXPECT_EQ(noscan.subtitle, u""_s);
    EXPECT_EQ(noscan.inspector, std::nullopt);
    EXPECT_EQ(noscan.bottomBar.selectedHere, u"Nothing selected here"_s);

    const DevViewModel running = model(preset(P::scanning));
    ASSERT_TRUE(running.stateView);
    EXPECT_EQ(running.stateView->title, u"Scan in progress"_s);
    EXPECT_EQ(running.stateView->text,
              u"Developer files appear here when that step of the scan is finished."_s);
    EXPECT_EQ(running.stateView->button, u"Show Scan Progress"_s);
    EXPECT_EQ(running.stateView->action, ViewAction::showScanProgress);

    // A loading display belongs to other sections: the list stays.
    AppState loading = preset(P::dev);
    loading.viewState = ViewState::loading;
    EXPECT_TRUE(model(loading).hasData);

    const DevViewModel allExcluded = model(preset(P::devAllexcluded));
    EXPECT_EQ(allExcluded.stateView, StateViewModel::allExcluded());
    EXPECT_FALSE(allExcluded.hasData);
    EXPECT_TRUE(allExcluded.groups.empty());
    EXPECT_EQ(allExcluded.inspector, std::nullopt);

    AppState gone = preset(P::dev);
    // Removing every developer path without any exclusion gives the "nothing found" message. The
    // subtitle stays, now with zero totals, because the scan did finish.
    gone.removed.insert(demo()->devPaths.begin(), demo()->devPaths.end());
    const DevViewModel none = model(gone);
    EXPECT_EQ(none.stateView, (StateViewModel{.icon = u"check_circle"_s,
                                              .title = u"No developer files found"_s,
                                              .text = u"Nothing to recreate was found in the last scan."_s,
                                              .button = u"Scan Again"_s,
                                              .action = ViewAction::scan,
                                              .isBusy = false}));
    EXPECT_EQ(none.subtitle, u"Zero KB in 0 items"_s);

    // One excluded, the rest dealt with or pending: all excluded.
    gone.removed.erase(gradle);
    gone.removed.erase(npm);
    gone.pending = {npm};
    gone.applyExclude({gradle}, u"Developer Files"_s);
    EXPECT_EQ(model(gone).stateView, StateViewModel::allExcluded());
}

}  // namespace preset_dev_view_model_test
}  // namespace
}  // namespace mvcore::preset
