/*
 * Tests the model behind the duplicates screen, which turns an AppState, a DuplicatesUI and an
 * optional TableSort into group rows, the detail of the current group and the summary texts. Most
 * tests build it straight from a preset state; two go through an AppStore, to check that the paths
 * the model offers for toggling and excluding have the intended effect when handed back. A model
 * does not follow later changes, so it is rebuilt after each action. The second demo group, with
 * one kept copy and two extra copies of 486 MB, serves as the main worked case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/DuplicatesViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {
namespace preset_duplicates_view_model_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

// Const data shared between tests; the saturation test takes its own copy before changing sizes
// and paths.
const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

AppState preset(ScreenPreset screen) {
    return AppState::preset(screen, demo());
}

// The default DuplicatesUI has g2 as its current group, so calls without a ui argument show the
// detail of g2 whenever that group is visible.
DuplicatesViewModel model(const AppState& state, const DuplicatesUI& ui = {},
                          const std::optional<TableSort>& sort = std::nullopt) {
    return DuplicatesViewModel(state, ui, sort);
}

// Used where a change has to go through the store's own actions instead of direct edits of the
// state. The fixed seed keeps the random source repeatable, and the mock services are built from
// the same demo data as the store.
std::unique_ptr<AppStore> store(ScreenPreset screen) {
    return std::make_unique<AppStore>(
        MVServices::mock(std::make_shared<ManualScheduler>(),
                         std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()),
        demo(), screen);
}

std::vector<QString> ids(const DuplicatesViewModel& view) {
    std::vector<QString> result;
    for (const DuplicateGroupRowModel& group : view.groups) result.push_back(group.id);
    return result;
}

// The reference points into the view, so it ends with the view or when the view is assigned a new
// value. A missing id is reported as a non-fatal failure, and the static empty group keeps the
// returned reference valid.
const DuplicateGroupRowModel& groupOf(const DuplicatesViewModel& view, const QString& id) {
    const auto found = std::find_if(view.groups.begin(), view.groups.end(),
                                    [&](const DuplicateGroupRowModel& group) { return group.id == id; });
    if (found != view.groups.end()) return *found;
    ADD_FAILURE() << "no group " << id.toStdString();
    static const DuplicateGroupRowModel missing;
    return missing;
}

// Keeps the order of the detail, which the sorting tests depend on.
std::vector<QString> copyPaths(const DuplicateDetailModel& detail) {
    std::vector<QString> result;
    for (const DuplicateCopyModel& copy : detail.copies) result.push_back(copy.path);
    return result;
}

// The three copies of g2 in the group's own order, the kept one first. Their order is part of the
// expectations on toggle and exclude paths.
const QString q3Work = u"~/Documents/Work/Q3 Review.key"_s;
const QString q3Desktop = u"~/Desktop/Q3 Review.key"_s;
const QString q3Downloads = u"~/Downloads/Q3 Review.key"_s;
const std::vector<QString> allGroups{u"g1"_s, u"g2"_s, u"g3"_s, u"g4"_s, u"g5"_s};

TEST(PresetDuplicatesViewModelTest, FinishedScanShowsEveryGroupWithTheSecondCurrent) {
    EXPECT_EQ(DuplicatesUI().current, u"g2"_s);
    const DuplicatesViewModel view = model(preset(P::dups));
    EXPECT_EQ(view.stateView, std::nullopt);
    EXPECT_TRUE(view.hasData);
    EXPECT_EQ(ids(view), allGroups);
    for (const DuplicateGroupRowModel& group : view.groups) EXPECT_EQ(group.isCurrent, group.id == u"g2"_s);

    // The saving leaves out the kept copy: three copies of 486 MB with two of them selected save 2
    // × 486 = 972 MB. The toggle paths leave it out as well, so the group's check box cannot
    // select it.
    const DuplicateGroupRowModel& g2 = groupOf(view, u"g2"_s);
    EXPECT_EQ(g2.name, u"Q3 Review.key"_s);
    EXPECT_EQ(g2.icon, u"slideshow"_s);
    EXPECT_EQ(g2.meta, u"3 copies \u00B7 486 MB each"_s);
    EXPECT_EQ(g2.saves, u"Saves 972 MB"_s);
    EXPECT_EQ(g2.check, CheckState::on);
    EXPECT_EQ(g2.accessibilityLabel, u"Select extra copies of Q3 Review.key"_s);
    EXPECT_EQ(g2.togglePaths, (std::vector<QString>{q3Desktop, q3Downloads}));
    EXPECT_FALSE(g2.toggleSelects);

    ASSERT_TRUE(view.detail);
    const DuplicateDetailModel& detail = *view.detail;
    EXPECT_EQ(detail.groupID, u"g2"_s);
    EXPECT_EQ(detail.kind, u"Keynote presentation"_s);
    EXPECT_EQ(detail.size, u"486 MB"_s);
    EXPECT_EQ(detail.copyCount, 3);
    EXPECT_EQ(detail.summary, u"Removing 2 copies saves about 972 MB. The kept copy stays where it is."_s);
    // Excluding concerns the whole group, so this list contains the kept copy, unlike the toggle
    // paths above.
    EXPECT_EQ(detail.excludePaths, (std::vector<QString>{q3Work, q3Desktop, q3Downloads}));
    ASSERT_EQ(detail.copies.size(), 3U);
    // The kept copy offers no "keep" action because it already is the one kept, and its tip
    // explains why it cannot be removed. The folder shown ends in a slash, while the accessibility
    // label uses the same folder without it.
    const DuplicateCopyModel& kept = detail.copies[0];
    EXPECT_TRUE(kept.isKept);
    EXPECT_FALSE(kept.canKeep);
    EXPECT_EQ(kept.note, u"This copy stays"_s);
    EXPECT_EQ(kept.tip, u"The kept copy can\u2019t be removed"_s);
    EXPECT_EQ(kept.folder, u"~/Documents/Work/"_s);
    EXPECT_EQ(kept.accessibilityLabel, u"Remove copy in ~/Documents/Work"_s);
    EXPECT_EQ(kept.created, u"29 Sep 2025"_s);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(detail.copies[i].isKept);
        EXPECT_TRUE(detail.copies[i].canKeep);
        EXPECT_EQ(detail.copies[i].check, CheckState::on);
        EXPECT_EQ(detail.copies[i].note, u"Will be moved to the Trash"_s);
        EXPECT_TRUE(detail.copies[i].tip.isEmpty());
    }

    EXPECT_EQ(view.subtitle, u"5 groups \u00B7 3.33 GB in extra copies"_s);
    EXPECT_EQ(view.bottomBar.selectedHere, u"6 copies selected \u00B7 saves 3.33 GB"_s);
    // The screen's removable paths must agree with the state's own list. Six extras over five
    // groups, two of them in g2, leave four for the other groups.
    EXPECT_EQ(view.removablePaths, preset(P::dups).duplicateRemovable());
    EXPECT_EQ(view.removablePaths.size(), 6U);
}

TEST(PresetDuplicatesViewModelTest, TogglingACopyThroughTheStore) {
    const auto app = store(P::dups);
    // Deselecting one of two extras makes the group mixed and halves its saving from 972 to 486
    // MB. The total in the bar drops by the same amount, from 3.33 to 2.84 GB.
    app->toggle(q3Desktop);
    DuplicatesViewModel view = model(app->state());
    const DuplicateGroupRowModel& g2 = groupOf(view, u"g2"_s);
    EXPECT_EQ(g2.check, CheckState::mixed);
    EXPECT_EQ(g2.saves, u"Saves 486 MB"_s);
    EXPECT_TRUE(g2.toggleSelects);
    ASSERT_TRUE(view.detail);
    EXPECT_EQ(view.detail->summary,
              u"Removing 1 copy saves about 486 MB. The kept copy stays where it is."_s);
    EXPECT_EQ(view.detail->copies[1].note, u"Stays (not selected)"_s);
    EXPECT_EQ(view.detail->copies[1].check, CheckState::off);
    EXPECT_EQ(view.bottomBar.selectedHere, u"5 copies selected \u00B7 saves 2.84 GB"_s);

    // The group's check box as the screen calls it: a mixed group selects all.
    app->setPaths(g2.togglePaths, g2.toggleSelects);
    EXPECT_EQ(groupOf(model(app->state()), u"g2"_s).check, CheckState::on);

    // Clears the extras of all groups through the model's own path list. The kept copies are not
    // in that list and need no clearing.
    app->setPaths(model(app->state()).removablePaths, false);
    view = model(app->state());
    for (const DuplicateGroupRowModel& group : view.groups) {
        EXPECT_EQ(group.check, CheckState::off);
        EXPECT_EQ(group.saves, u"Saves nothing"_s);
    }
    EXPECT_EQ(view.detail->summary, u"No copies selected. At least one copy is always kept."_s);
    EXPECT_EQ(view.bottomBar.selectedHere, u"No copies selected"_s);

    // One selected extra: singular in the summary, plural in the bar.
    app->toggle(q3Downloads);
    view = model(app->state());
    EXPECT_EQ(view.detail->summary,
              u"Removing 1 copy saves about 486 MB. The kept copy stays where it is."_s);
    EXPECT_EQ(view.bottomBar.selectedHere, u"1 copies selected \u00B7 saves 486 MB"_s);
}

TEST(PresetDuplicatesViewModelTest, KeptCopySelectedOrMissing) {
    // Selecting the kept copy's path counts for nothing but its own row.
    AppState state = preset(P::dups);
    state.setPaths(state.duplicateRemovable(), false);
    state.selection.insert(q3Work);
    DuplicatesViewModel view = model(state);
    EXPECT_EQ(groupOf(view, u"g2"_s).check, CheckState::off);
    EXPECT_EQ(groupOf(view, u"g2"_s).saves, u"Saves nothing"_s);
    EXPECT_EQ(view.detail->summary, u"No copies selected. At least one copy is always kept."_s);
    EXPECT_EQ(view.detail->copies[0].check, CheckState::on);
    EXPECT_EQ(view.detail->copies[0].note, u"This copy stays"_s);

    // Without a kept copy every shown copy is an extra one.
    state.keep.erase(u"g2"_s);
    view = model(state);
    EXPECT_EQ(groupOf(view, u"g2"_s).togglePaths, (std::vector<QString>{q3Work, q3Desktop, q3Downloads}));
    EXPECT_EQ(groupOf(view, u"g2"_s).check, CheckState::mixed);
    EXPECT_EQ(groupOf(view, u"g2"_s).saves, u"Saves 486 MB"_s);
    for (const DuplicateCopyModel& copy : view.detail->copies) EXPECT_FALSE(copy.isKept);
}

TEST(PresetDuplicatesViewModelTest, WaitingAndEmptyStates) {
    // A cancelled scan is treated like no scan at all. The groups and the current mark remain in
    // the model, while hasData, the detail and the subtitle are withheld.
    for (const ScanStatus status : {ScanStatus::none, ScanStatus::cancelled}) {
        AppState state = preset(P::dups);
        state.scan = status;
        const DuplicatesViewModel view = model(state);
        ASSERT_TRUE(view.stateView);
        EXPECT_EQ(view.stateView->icon, u"file_copy"_s);
        EXPECT_EQ(view.stateView->title, u"Scan to find duplicates"_s);
        EXPECT_EQ(view.stateView->button, u"Scan Disk"_s);
        EXPECT_EQ(view.stateView->action, ViewAction::scan);
        EXPECT_FALSE(view.stateView->isBusy);
        EXPECT_FALSE(view.hasData);
        EXPECT_EQ(view.detail, std::nullopt);
        EXPECT_TRUE(view.subtitle.isEmpty());
        EXPECT_EQ(view.bottomBar.selectedHere, u"No copies selected"_s);
        EXPECT_EQ(ids(view), allGroups);
        EXPECT_TRUE(groupOf(view, u"g2"_s).isCurrent);
    }
    AppState running = preset(P::dups);
    running.scan = ScanStatus::running;
    const DuplicatesViewModel scanning = model(running);
    ASSERT_TRUE(scanning.stateView);
    EXPECT_EQ(scanning.stateView->title, u"Scan in progress"_s);
    EXPECT_EQ(scanning.stateView->button, u"Show Scan Progress"_s);
    EXPECT_EQ(scanning.stateView->action, ViewAction::showScanProgress);
    EXPECT_EQ(scanning.detail, std::nullopt);

    // A finished scan without results differs from no scan: the group list is empty, yet the
    // subtitle is present and counts 0 groups.
    const DuplicatesViewModel empty = model(preset(P::dupsEmpty));
    ASSERT_TRUE(empty.stateView);
    EXPECT_EQ(empty.stateView->icon, u"check_circle"_s);
    EXPECT_EQ(empty.stateView->title, u"No duplicates found"_s);
    EXPECT_TRUE(empty.stateView->text.endsWith(u"(last scan Today at 14:05)."_s));
    EXPECT_EQ(empty.stateView->button, u"Scan Again"_s);
    EXPECT_FALSE(empty.hasData);
    EXPECT_TRUE(empty.groups.empty());
    EXPECT_TRUE(empty.subtitle.startsWith(u"0 groups \u00B7 "_s));
    EXPECT_TRUE(empty.subtitle.endsWith(u" in extra copies"_s));

    AppState noLastScan = preset(P::dupsEmpty);
    noLastScan.lastScan.reset();
    EXPECT_TRUE(model(noLastScan).stateView->text.endsWith(u"(last scan )."_s));

    // Excluding the kept copies along with the extras hides all groups, and the message then names
    // exclusion as the reason instead of "No duplicates found".
    AppState excluded = preset(P::dups);
    std::vector<QString> everyCopy;
    for (const DuplicateGroup& group : demo()->duplicates) {
        for (const DuplicateCopy& copy : group.copies) everyCopy.push_back(copy.path);
    }
    excluded.applyExclude(everyCopy, u"Duplicates"_s);
    EXPECT_EQ(model(excluded).stateView, StateViewModel::allExcluded());
}

TEST(PresetDuplicatesViewModelTest, HiddenCopiesAndTheCurrentGroup) {
    AppState state = preset(P::dups);
    // With one extra removed, g2 still has two copies and stays listed with a lower count.
    state.removed.insert(q3Desktop);
    DuplicatesViewModel view = model(state);
    EXPECT_EQ(groupOf(view, u"g2"_s).meta, u"2 copies \u00B7 486 MB each"_s);
    EXPECT_EQ(copyPaths(*view.detail), (std::vector<QString>{q3Work, q3Downloads}));

    // Now g2 has just its kept copy left, so there is nothing to save and the group is dropped.
    // The video path does the same to g3.
    state.removed.insert(q3Downloads);
    state.removed.insert(u"~/Movies/Onboarding video.mp4"_s);
    view = model(state);
    EXPECT_EQ(ids(view), (std::vector<QString>{u"g1"_s, u"g4"_s, u"g5"_s}));
    // The current group is hidden: the first shown one takes its place.
    ASSERT_TRUE(view.detail);
    EXPECT_EQ(view.detail->groupID, u"g1"_s);
    EXPECT_TRUE(view.groups.front().isCurrent);

    // An unknown id and no id at all are handled alike: the first group becomes current, so the
    // detail is not left empty while groups are shown.
    for (const std::optional<QString>& current :
         {std::optional<QString>(u"g9"_s), std::optional<QString>()}) {
        const DuplicatesViewModel other = model(preset(P::dups), DuplicatesUI{.current = current});
        EXPECT_EQ(other.detail->groupID, u"g1"_s);
        EXPECT_TRUE(other.groups.front().isCurrent);
    }
    EXPECT_EQ(model(preset(P::dups), DuplicatesUI{.current = u"g4"_s}).detail->groupID, u"g4"_s);
}

// The sort applies to the copies inside the detail. By location, "Desktop" comes before
// "Documents" and that before "Downloads", which differs from the group's own order and so shows
// that sorting took place.
TEST(PresetDuplicatesViewModelTest, CopiesFollowTheTableSort) {
    const AppState state = preset(P::dups);
    // The temporary model lives until the end of the return statement, and copyPaths returns its
    // own strings, so nothing refers to the model afterwards.
    const auto sorted = [&](ResultTableColumn column, bool descending) {
        return copyPaths(*model(state, {}, TableSort(column, descending)).detail);
    };
    EXPECT_EQ(sorted(ResultTableColumn::created, false),
              (std::vector<QString>{q3Work, q3Desktop, q3Downloads}));
    EXPECT_EQ(sorted(ResultTableColumn::created, true),
              (std::vector<QString>{q3Downloads, q3Desktop, q3Work}));
    EXPECT_EQ(sorted(ResultTableColumn::location, false),
              (std::vector<QString>{q3Desktop, q3Work, q3Downloads}));
    // No key for the name: ties, in path order.
    EXPECT_EQ(sorted(ResultTableColumn::name, true), (std::vector<QString>{q3Desktop, q3Work, q3Downloads}));
    // The exclusion keeps the group's order whatever the sort.
    EXPECT_EQ(model(state, {}, TableSort(ResultTableColumn::location)).detail->excludePaths,
              (std::vector<QString>{q3Work, q3Desktop, q3Downloads}));
}

TEST(PresetDuplicatesViewModelTest, PathWithoutFolderAndSaturatingSaving) {
    auto data = std::make_shared<DemoData>(*demo());
    DuplicateGroup& g2 = data->duplicates[1];
    // This is 2^63 bytes. Two selected extras would add up to 2^64, one more than 64 bits can
    // hold, and plain unsigned addition would wrap to zero. The saving is expected to stop at the
    // largest value instead.
    g2.size = ByteSize{std::numeric_limits<std::uint64_t>::max() / 2 + 1};
    const QString bare = u"Q3 Review.key"_s;
    // The new path replaces that of the third copy, so it gets a registry entry of its own. The
    // changes to the data are made before the state is built and the preset applied.
    data->registry.insert(bare, RegistryEntry{.path = bare, .name = bare, .modules = {Module::dups}});
    g2.copies[2].path = bare;
    AppState state{std::shared_ptr<const DemoData>(data)};
    state.apply(P::dups);
    // Both extras have to be selected, as a single one would save 2^63 bytes and not reach the
    // limit.
    state.selection.insert(q3Desktop);
    state.selection.insert(bare);

    const DuplicatesViewModel view = model(state);
    ASSERT_TRUE(view.detail);
    const DuplicateCopyModel& copy = view.detail->copies[2];
    EXPECT_EQ(copy.path, bare);
    EXPECT_TRUE(copy.folder.isEmpty());
    EXPECT_EQ(copy.accessibilityLabel, u"Remove copy in "_s);
    // Formatting the limit with the same function keeps the test independent of how such a size is
    // written out.
    const QString largest = MVFormat::size(ByteSize{std::numeric_limits<std::uint64_t>::max()});
    EXPECT_EQ(groupOf(view, u"g2"_s).saves, u"Saves "_s + largest);
    EXPECT_EQ(view.detail->summary,
              u"Removing 2 copies saves about "_s + largest + u". The kept copy stays where it is."_s);
    // A bare path sorts by an empty location, before every folder.
    EXPECT_EQ(copyPaths(*model(state, {}, TableSort(ResultTableColumn::location)).detail).front(), bare);
}

// Feeds the detail's exclude paths back to the store, as one action on the whole group. The model
// built afterwards lacks g2, and with the default ui still pointing at it the detail moves on to
// g1. The total falls from 3.33 to 2.35 GB, about the 972 MB that g2 had contributed; the texts
// are rounded, so they need not subtract exactly.
TEST(PresetDuplicatesViewModelTest, ExcludingAGroupFromItsDetail) {
    const auto app = store(P::dups);
    const DuplicatesViewModel view = model(app->state());
    ASSERT_TRUE(view.detail);
    app->exclude(view.detail->excludePaths, u"Duplicates"_s);
    ASSERT_TRUE(app->state().toast);
    EXPECT_EQ(app->state().toast->title(), u"\u201CQ3 Review.key\u201D (3 copies) is excluded"_s);
    const DuplicatesViewModel after = model(app->state());
    EXPECT_EQ(ids(after), (std::vector<QString>{u"g1"_s, u"g3"_s, u"g4"_s, u"g5"_s}));
    EXPECT_EQ(after.detail->groupID, u"g1"_s);
    EXPECT_EQ(after.subtitle, u"4 groups \u00B7 2.35 GB in extra copies"_s);
}

// Equal input must give equal models with equal hashes. A different current group must make them
// unequal, so that a change of selection on the screen is noticed by comparison.
TEST(PresetDuplicatesViewModelTest, EqualValuesHashAlike) {
    const AppState state = preset(P::dups);
    const DuplicatesViewModel a = model(state);
    EXPECT_EQ(a, model(state));
    EXPECT_EQ(std::hash<DuplicatesViewModel>{}(a), std::hash<DuplicatesViewModel>{}(model(state)));
    EXPECT_NE(a, model(state, DuplicatesUI{.current = u"g1"_s}));
}

}  // namespace preset_duplicates_view_model_test
}  // namespace
}  // namespace mvcore::preset
