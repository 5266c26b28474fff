/*
 * Checks what the preset ScanViewModel shows while a scan runs, once it is done and when access is
 * limited. Most tests build the model straight from an AppState, either a screen preset or a
 * running scan placed at a chosen stage and tick, and compare its steps, summary rows and totals
 * with literal texts. The last test takes the longer way: it starts a scan on an AppStore with
 * mock services, advances a manual scheduler and expects the same models that the presets give.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/OverviewViewModel.h"
#include "MVCore/preset_view_models/ScanViewModel.h"
#include "MVCore/preset_view_models/ShellViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset::scan_view_model_test {
namespace {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;
using Mark = ScanStepModel::Mark;

// The sample paths in the expectations are read from this same object, so they match the data the
// states are built on.
const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

// Each call yields a separate state that the caller may change before building a model.
AppState stateOn(ScreenPreset preset) {
    return AppState::preset(preset, demo());
}

// The state of a scan that has just been started from the overview.
AppState scanAt(std::int64_t stage, std::int64_t tick, AccessLevel access = AccessLevel::full) {
    // Starts from the preset without a scan and overrides the fields that make it a running one.
    // Stage and tick are signed, which lets tests pass values below zero.
    AppState state = stateOn(P::overviewFirst);
    state.route = Route::scanning;
    state.scan = ScanStatus::running;
    state.access = access;
    state.stage = stage;
    state.tick = tick;
    return state;
}

// Collects the result texts in step order, so one comparison covers the whole list including its
// length.
std::vector<QString> resultsOf(const ScanViewModel& model) {
    std::vector<QString> results;
    for (const ScanStepModel& step : model.steps) results.push_back(step.result);
    return results;
}

// Reads the marks apart from the texts, since a finished step may show either Done or its figures.
std::vector<Mark> marksOf(const ScanViewModel& model) {
    std::vector<Mark> marks;
    for (const ScanStepModel& step : model.steps) marks.push_back(step.mark);
    return marks;
}

// Here the count comes before the size, unlike the helper of the same name in the overview tests.
std::vector<QString> figures(const ScanSummaryRow& row) {
    return {row.foundCount, row.foundSize, row.selectedCount, row.selectedSize};
}

TEST(PresetScanViewModelTest, WhileScanningTheFinishedStagesShowWhatTheyFound) {
    const ScanViewModel model(stateOn(P::scanning));
    EXPECT_TRUE(model.isScanning);
    EXPECT_FALSE(model.isSummary);
    // Stages count from 0 and the label from 1, so the step at index 3 is the fourth.
    EXPECT_EQ(model.stepLabel, u"STEP 4 OF 6"_s);
    EXPECT_EQ(model.stageName, u"Duplicates"_s);
    EXPECT_EQ(model.currentPath, u"~/Projects/analytics/data"_s);
    EXPECT_EQ(model.filesLabel, u"612,904"_s);
    // The first step measures the disk and finds no items, so it ends with Done. Finished steps
    // that look for files show a count and a size instead.
    EXPECT_EQ(resultsOf(model),
              (std::vector<QString>{u"Done"_s, u"13 items · 7.40 GB"_s, u"11 items · 86.4 GB"_s,
                                    u"In progress"_s, u"Waiting"_s, u"Waiting"_s}));
    EXPECT_EQ(marksOf(model), (std::vector<Mark>{Mark::done, Mark::done, Mark::done, Mark::current,
                                                 Mark::waiting, Mark::waiting}));
    EXPECT_EQ(model.steps[3].id, u"dups"_s);
    EXPECT_EQ(model.steps[0].label, u"Measuring disk usage"_s);
    // The running figure adds up the finished steps: 7.40 GB + 86.4 GB = 93.8 GB. The summary
    // totals below stay dashes, with empty counts, until the scan is done.
    EXPECT_EQ(model.foundLabel, u"93.8 GB"_s);
    EXPECT_EQ(model.totalFound, u"-"_s);
    EXPECT_EQ(model.totalFoundCount, u""_s);
    EXPECT_EQ(model.totalSelected, u"-"_s);
    EXPECT_EQ(model.totalSelectedCount, u""_s);
    EXPECT_FALSE(model.hasOverlap);
}

TEST(PresetScanViewModelTest, ANewScanShowsTheFirstStepInProgressAndNoFigures) {
    const ScanViewModel model(scanAt(0, 0));
    EXPECT_EQ(model.stepLabel, u"STEP 1 OF 6"_s);
    EXPECT_EQ(model.stageName, u"Measuring disk usage"_s);
    EXPECT_EQ(model.currentPath, u"/Applications/Xcode.app/Contents/Developer"_s);
    EXPECT_EQ(model.filesLabel, u"0"_s);
    EXPECT_EQ(model.foundLabel, u"Zero KB"_s);
    EXPECT_EQ(resultsOf(model), (std::vector<QString>{u"In progress"_s, u"Waiting"_s, u"Waiting"_s,
                                                      u"Waiting"_s, u"Waiting"_s, u"Waiting"_s}));
    // Two headings and five categories. The rows exist from the start, so the summary keeps its
    // shape and just the figures are missing.
    ASSERT_EQ(model.rows.size(), 7U);
    for (const ScanSummaryRow& row : model.rows) {
        // Headings carry no figures at all, while a category shows a dash for a value that is not
        // known yet.
        const QString none = row.isHeader ? QString() : u"-"_s;
        EXPECT_EQ(figures(row), (std::vector<QString>{none, none, none, none})) << row.label.toStdString();
    }
    // Not done yet: the overlap figures are 0, yet the note is written.
    EXPECT_FALSE(model.hasOverlap);
    EXPECT_EQ(model.overlapNote,
              u"0 file (Figma-agency-assets.zip in Downloads, Zero KB) is both a large file and a "
              u"duplicate copy. It is counted once in the totals."_s);
}

TEST(PresetScanViewModelTest, TheSamplePathChangesEveryFifthTickAndCycles) {
    struct Case {
        std::int64_t tick;
        std::size_t path;
    };
    // The index is the tick divided by 5, modulo the three sample paths of this stage. Tick 44
    // gives 8 and then 2, tick 45 gives 9 and then 0. For -7 the division alone would lead to a
    // negative index, so the first path is expected.
    const Case cases[] = {{0, 0},  {4, 0},  {5, 1},  {9, 1},  {10, 2}, {14, 2}, {15, 0},
                          {19, 0}, {44, 2}, {45, 0}, {49, 0}, {50, 1}, {-7, 0}};
    for (const Case& c : cases) {
        const ScanViewModel model(scanAt(3, c.tick));
        EXPECT_EQ(model.currentPath, demo()->stages[3].paths[c.path]) << c.tick;
    }
}

TEST(PresetScanViewModelTest, StagesOutsideTheListStayOnTheFirstOrLastStep) {
    // Stage 9 lies beyond the six steps. The label and name stay on the last step, but its mark is
    // done and not current, because the stage is past it.
    const ScanViewModel past(scanAt(9, 99));
    EXPECT_EQ(past.stepLabel, u"STEP 6 OF 6"_s);
    EXPECT_EQ(past.stageName, u"Developer files"_s);
    EXPECT_EQ(marksOf(past), std::vector<Mark>(6, Mark::done));

    // A negative stage counts as the first one, so that step is current and not waiting. The
    // negative tick likewise leads to the first sample path.
    const ScanViewModel before(scanAt(-4, -1));
    EXPECT_EQ(before.stepLabel, u"STEP 1 OF 6"_s);
    EXPECT_EQ(before.stageName, u"Measuring disk usage"_s);
    EXPECT_EQ(before.currentPath, u"/Applications/Xcode.app/Contents/Developer"_s);
    EXPECT_EQ(before.steps.front().mark, Mark::current);
}

TEST(PresetScanViewModelTest, StepsCountEachItemOnceAndSkipProtectedItemsWithLimitedAccess) {
    EXPECT_EQ(ScanViewModel(scanAt(2, 30)).steps[1].result, u"13 items · 7.40 GB"_s);
    // Without full access two protected cleanup items drop out, which takes the step from 7.40 GB
    // to 6.69 GB.
    EXPECT_EQ(ScanViewModel(scanAt(2, 30, AccessLevel::limited)).steps[1].result, u"11 items · 6.69 GB"_s);

    // All done: the archive that is a large file and a duplicate copy adds its
    // size once to what was found, and the large file kept in the cloud adds
    // none.
    const ScanViewModel full(scanAt(6, 84));
    // Stage 6 is one past the last index, 5, so each step is finished although the scan status is
    // still running.
    EXPECT_EQ(resultsOf(full), (std::vector<QString>{u"Done"_s, u"13 items · 7.40 GB"_s,
                                                     u"11 items · 86.4 GB"_s, u"6 items · 3.33 GB"_s,
                                                     u"8 items · 6.43 GB"_s, u"15 items · 41.4 GB"_s}));
    EXPECT_EQ(full.foundLabel, u"144 GB"_s);  // 143,588,052,000 bytes
    EXPECT_EQ(ScanViewModel(scanAt(6, 84, AccessLevel::limited)).foundLabel, u"143 GB"_s);
}

TEST(PresetScanViewModelTest, TheSummaryAddsUpTheCategoriesAndTheSelection) {
    const ScanViewModel model(stateOn(P::summary));
    EXPECT_TRUE(model.isSummary);
    EXPECT_FALSE(model.isScanning);
    EXPECT_EQ(model.totalFound, u"144 GB"_s);
    // The categories list 13 + 11 + 6 + 8 + 15 = 53 items. The archive found as both a large file
    // and a duplicate copy counts once, which leaves 52.
    EXPECT_EQ(model.totalFoundCount, u"52 items in 5 categories"_s);
    EXPECT_EQ(model.totalSelected, u"47.2 GB"_s);
    EXPECT_EQ(model.totalSelectedCount, u"33 items. You can change this in each section."_s);
    EXPECT_TRUE(model.hasOverlap);
    EXPECT_EQ(model.overlapNote,
              u"1 file (Figma-agency-assets.zip in Downloads, 1.40 GB) is both a large file and a "
              u"duplicate copy. It is counted once in the totals."_s);

    std::vector<QString> ids;
    for (const ScanSummaryRow& row : model.rows) ids.push_back(row.id());
    // A heading's id has a prefix and a category's id is its plain label. The list also fixes the
    // grouping: four categories are suggested, and large files stand apart for review.
    EXPECT_EQ(ids, (std::vector<QString>{u"head:SUGGESTED AFTER REVIEW"_s, u"Caches and logs"_s,
                                         u"Duplicate copies"_s, u"App leftovers"_s, u"Developer files"_s,
                                         u"head:FOR YOUR REVIEW ONLY"_s, u"Large and old files"_s}));
    // Comparing the whole row shows that a heading leaves its remaining fields at their defaults.
    EXPECT_EQ(model.rows.front(), (ScanSummaryRow{.isHeader = true, .label = u"SUGGESTED AFTER REVIEW"_s}));
    EXPECT_EQ(model.rows[1].route, Route::cleanup);
    EXPECT_EQ(model.rows[3].route, Route::apps);
    const ScanSummaryRow& large = model.rows.back();
    EXPECT_EQ(large.icon, u"draft"_s);
    EXPECT_EQ(large.desc, u"Personal files over 500 MB. Age alone doesn’t mean they’re unneeded."_s);
    EXPECT_EQ(large.route, Route::large);
    // Large files are never preselected, but the archive in Downloads is a
    // large file and a removable duplicate copy too, selected as the latter.
    EXPECT_EQ(figures(large), (std::vector<QString>{u"11"_s, u"86.4 GB"_s, u"1"_s, u"1.40 GB"_s}));
    EXPECT_EQ(figures(model.rows[1]), (std::vector<QString>{u"13"_s, u"7.40 GB"_s, u"12"_s, u"7.08 GB"_s}));

    EXPECT_EQ(model.scannedLocations,
              (std::vector<ScanLocation>{{u"~"_s, u"Home folder"_s, std::nullopt},
                                         {u"/Applications"_s, u"Installed apps"_s, std::nullopt},
                                         {u"/Library/Caches"_s, u"Shared caches"_s, std::nullopt}}));
    // With full access the Trash is the one skipped location. Skipped and excluded places are
    // separate lists: the latter holds locations left out by choice or kind, such as a folder
    // added in Settings.
    EXPECT_EQ(model.skippedLocations,
              (std::vector<ScanLocation>{
                  {u"~/.Trash"_s, u"Items already in the Trash are not scanned"_s, u"delete"_s}}));
    EXPECT_EQ(model.excludedLocations,
              (std::vector<ScanLocation>{{u"/Volumes/Backup"_s, u"External drive"_s, std::nullopt},
                                         {u"~/Documents/Tax"_s, u"Added in Settings"_s, std::nullopt}}));
    EXPECT_EQ(model.banner, std::nullopt);
}

TEST(PresetScanViewModelTest, ADoneScanWithNothingSelectedShowsNoneEverywhere) {
    AppState state = stateOn(P::summary);
    // Clears the preselection that comes with the preset, so that nothing is chosen in a scan that
    // is otherwise complete.
    state.selection = OrderedPathSet{};
    const ScanViewModel model(state);
    for (const ScanSummaryRow& row : model.rows) {
        // Headings have empty figures even after a scan, so they would fail the checks below.
        if (row.isHeader) continue;
        EXPECT_EQ(row.selectedCount, u"0"_s) << row.label.toStdString();
        EXPECT_EQ(row.selectedSize, u"None"_s) << row.label.toStdString();
    }
    // An empty selection reads None in a row but Zero KB in the total, so the two texts are
    // checked separately.
    EXPECT_EQ(model.totalSelected, u"Zero KB"_s);
    EXPECT_EQ(model.totalSelectedCount, u"0 items. You can change this in each section."_s);
}

TEST(PresetScanViewModelTest, LimitedAccessSkipsProtectedLocationsAndSaysSo) {
    const ScanViewModel model(stateOn(P::overviewLimited));
    EXPECT_EQ(model.steps[1].result, u"11 items · 6.69 GB"_s);
    // The three protected locations come first and the Trash last. The assertion also keeps the
    // indexes used below within range.
    ASSERT_EQ(model.skippedLocations.size(), 4U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(model.skippedLocations[i].reason, u"Needs Full Disk Access"_s);
        EXPECT_EQ(model.skippedLocations[i].icon, u"lock"_s);
    }
    EXPECT_EQ(model.skippedLocations[0].path, u"~/Library/Mail"_s);
    EXPECT_EQ(model.skippedLocations[3].path, u"~/.Trash"_s);
    // The title counts the three locations that need Full Disk Access and leaves out the Trash,
    // although the skipped list has four entries.
    EXPECT_EQ(
        model.banner,
        (BannerModel{.tone = Tone::warn,
                     .icon = u"lock"_s,
                     .title = u"3 protected locations were skipped"_s,
                     .text = u"Turn on Full Disk Access and scan again to include Mail and Safari data."_s,
                     .button = u"Review Access"_s,
                     .action = ViewAction::reviewAccess}));
}

TEST(PresetScanViewModelTest, MarksReadTheirRawValuesAndSummaryRowsStayApartByKind) {
    EXPECT_EQ(fromRawValue<Mark>(u"done"), Mark::done);
    EXPECT_EQ(fromRawValue<Mark>(u"current"), Mark::current);
    EXPECT_EQ(fromRawValue<Mark>(u"waiting"), Mark::waiting);
    // Raw values are case-sensitive: the capitalized word shown to the user is not a mark.
    EXPECT_EQ(fromRawValue<Mark>(u"Waiting"), std::nullopt);
    EXPECT_EQ(rawValue(Mark::current).toString(), u"current"_s);

    const ScanSummaryRow heading{.isHeader = true, .label = u"Music"_s};
    const ScanSummaryRow category{.isHeader = false, .label = u"Music"_s};
    EXPECT_NE(heading.id(), category.id());
    // Unequal values may share a hash in general, so this demands more than the id check: the kind
    // of row has to influence the hash as well.
    EXPECT_NE(std::hash<ScanSummaryRow>{}(heading), std::hash<ScanSummaryRow>{}(category));
}

// The whole road of a scan on the preset store and its mock services.
TEST(PresetScanViewModelTest, AScanFromTheOverviewEndsInTheSummaryOfACompletedScan) {
    // Time moves only when the test calls advance, so nothing here waits on a real clock. The
    // random source has a fixed seed, which keeps the run repeatable.
    auto scheduler = std::make_shared<ManualScheduler>();
    AppStore store(
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()), demo(),
        P::overviewFirst);
    store.perform(ViewAction::scan);

    // Stops partway, where the state should look like the scanning preset: three steps done and
    // the fourth in progress.
    scheduler->advance(4.4);
    const ScanViewModel running(store.state());
    EXPECT_TRUE(running.isScanning);
    EXPECT_EQ(running.stepLabel, u"STEP 4 OF 6"_s);
    EXPECT_EQ(marksOf(running), (std::vector<Mark>{Mark::done, Mark::done, Mark::done, Mark::current,
                                                   Mark::waiting, Mark::waiting}));
    EXPECT_EQ(running.foundLabel, u"93.8 GB"_s);
    // The shell reads the same store state, so its first navigation entry must announce the scan
    // at the same moment.
    EXPECT_EQ(ShellViewModel(store.state()).nav.front().badge, u"Scanning…"_s);

    scheduler->advance(4.0);
    // After 8.4 in total the store has moved to the summary by itself. If it has not, the
    // comparisons below would mean little, so the test ends here.
    ASSERT_EQ(store.state().route, Route::summary);
    const ScanViewModel summary(store.state());
    // The preset serves as the reference, so these checks hold the result of a played-out scan and
    // the prepared state together. Changing the demo data for one without the other breaks them.
    const ScanViewModel expected(stateOn(P::summary));
    EXPECT_TRUE(summary.isSummary);
    EXPECT_EQ(summary.totalFound, expected.totalFound);
    EXPECT_EQ(summary.totalFoundCount, expected.totalFoundCount);
    EXPECT_EQ(summary.totalSelected, expected.totalSelected);
    EXPECT_EQ(summary.totalSelectedCount, expected.totalSelectedCount);
    EXPECT_EQ(summary.rows, expected.rows);

    // The overview and the shell are compared as whole models with the finished preset, so a field
    // that the scan fails to update shows up even if no other check names it.
    EXPECT_EQ(OverviewViewModel(store.state()), OverviewViewModel(stateOn(P::overviewDone)));
    EXPECT_EQ(ShellViewModel(store.state()), ShellViewModel(stateOn(P::overviewDone)));
}

}  // namespace
}  // namespace mvcore::preset::scan_view_model_test
