/*
 * Pins down the AppState that each ScreenPreset builds from the shared demo data. A table holds
 * one row for each preset, in enum order, and the first test walks it to compare the fields the
 * presets differ in. The second test checks that applying a preset replaces everything except the
 * theme. The remaining tests look at single presets for details that have no column in the table,
 * such as notice texts, badges and scan counters. A new preset needs a row at its place in the
 * enum, or the first test fails.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/preset/AppState.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

// Every state in these tests shares this one const DemoData, so none of them can change it for
// another.
const std::shared_ptr<const DemoData>& presetData() {
    return sharedDemoData();
}

// The fields that tell the presets apart.
struct PresetRow {
    ScreenPreset preset;
    Route route;
    AccessLevel access;
    ScanStatus scan;
    std::optional<Sheet> sheet;
    // Most rows start from the 33 paths a finished scan preselects. The large preset adds two
    // files (35), cleanupExcluded loses one (32), and dupsEmpty loses the 6 duplicate copies (27).
    std::size_t selected;
    // Paths an operation has dealt with. For resultStopped 9 are removed and 24 stay selected,
    // which together make the 33 it began with.
    std::size_t removed;
    // Counts exclusion entries, not the items they cover. Two entries are there from the start, so
    // cleanupExcluded has 3 and settingsRestored, which lifts one, has 1.
    std::size_t excluded;
    // Only the kind is compared here; SectionPresets checks the titles.
    std::optional<Toast::Kind> toast;
    std::optional<ViewState> viewState;
};

// Short names keep each row on one line. Since none already stands for the access level, the scan
// column needs its own noScan.
constexpr auto none = AccessLevel::none;
constexpr auto limited = AccessLevel::limited;
constexpr auto full = AccessLevel::full;
constexpr auto noScan = ScanStatus::none;
constexpr auto done = ScanStatus::done;
constexpr auto exclude = Toast::Kind::exclude;
// Serves the sheet, toast and viewState columns alike, because nullopt converts to an optional of
// any type.
const std::nullopt_t no = std::nullopt;

// Rows follow the order of the enum. In cleanupEmpty all 13 cleanup paths are removed, but only 12
// of them had been selected, so 33 - 12 = 21 stay selected. Limited access takes one path out of
// the selection (32), while a preset without a finished scan selects nothing.
const std::vector<PresetRow> presetRows{
    {P::welcome, Route::welcome, none, noScan, no, 0, 0, 2, no, no},
    {P::setup, Route::setup, none, noScan, no, 0, 0, 2, no, no},
    {P::setupFilled, Route::setup, none, noScan, no, 0, 0, 2, no, no},
    {P::overviewSkipped, Route::overview, limited, noScan, no, 0, 0, 2, no, no},
    {P::setupRerun, Route::setup, full, done, no, 33, 0, 2, no, no},
    {P::accessBefore, Route::access, none, noScan, no, 0, 0, 2, no, no},
    {P::accessWaiting, Route::access, none, noScan, no, 0, 0, 2, no, no},
    {P::accessAfter, Route::access, none, noScan, no, 0, 0, 2, no, no},
    {P::overviewFirst, Route::overview, full, noScan, no, 0, 0, 2, no, no},
    {P::overviewDone, Route::overview, full, done, no, 33, 0, 2, no, no},
    {P::overviewFocused, Route::overview, full, done, no, 33, 0, 2, no, no},
    {P::scanning, Route::scanning, full, ScanStatus::running, no, 0, 0, 2, no, no},
    {P::summary, Route::summary, full, done, no, 33, 0, 2, no, no},
    {P::cleanup, Route::cleanup, full, done, no, 33, 0, 2, no, no},
    {P::cleanupExcluded, Route::cleanup, full, done, no, 32, 0, 3, exclude, no},
    {P::large, Route::large, full, done, no, 35, 0, 2, no, no},
    {P::largeMenu, Route::large, full, done, no, 33, 0, 2, no, ViewState::menu},
    {P::dups, Route::dups, full, done, no, 33, 0, 2, no, no},
    {P::apps, Route::apps, full, done, no, 38, 0, 2, no, no},
    {P::appsRunning, Route::apps, full, done, no, 33, 0, 2, no, no},
    {P::appsExcluded, Route::apps, full, done, no, 33, 0, 7, exclude, no},
    {P::leftovers, Route::apps, full, done, no, 33, 0, 2, no, no},
    {P::dev, Route::dev, full, done, no, 33, 0, 2, no, no},
    {P::analysis, Route::analysis, full, done, no, 33, 0, 2, no, no},
    {P::analysisDrill, Route::analysis, full, done, no, 33, 0, 2, no, ViewState::drill},
    {P::confirm, Route::cleanup, full, done, Sheet::confirm, 33, 0, 2, no, no},
    {P::confirmExpanded, Route::cleanup, full, done, Sheet::confirm, 33, 0, 2, no, no},
    {P::permanent, Route::cleanup, full, done, Sheet::permanent, 0, 33, 2, no, no},
    {P::progress, Route::cleanup, full, done, Sheet::progress, 33, 0, 2, no, no},
    {P::resultSuccess, Route::cleanup, full, done, Sheet::result, 0, 33, 2, no, no},
    {P::resultPartial, Route::cleanup, full, done, Sheet::result, 2, 32, 2, no, no},
    {P::resultStopped, Route::cleanup, full, done, Sheet::result, 24, 9, 2, no, no},
    {P::history, Route::history, full, done, no, 2, 32, 2, no, no},
    {P::settings, Route::settings, full, done, no, 33, 0, 2, no, no},
    {P::settingsOpenpanel, Route::settings, full, done, no, 33, 0, 2, no, no},
    {P::reminder, Route::overview, full, done, no, 33, 0, 2, no, no},
    {P::reminderOpened, Route::overview, full, done, no, 33, 0, 2, no, no},
    {P::settingsExcluded, Route::settings, full, done, no, 32, 0, 4, no, no},
    {P::cleanupLoading, Route::cleanup, full, done, no, 33, 0, 2, no, ViewState::loading},
    {P::cleanupNoscan, Route::cleanup, full, noScan, no, 0, 0, 2, no, no},
    {P::largeNoresults, Route::large, full, done, no, 33, 0, 2, no, ViewState::noresults},
    {P::cleanupEmpty, Route::cleanup, full, done, no, 21, 13, 2, no, no},
    {P::dupsEmpty, Route::dups, full, done, no, 27, 6, 2, no, no},
    {P::overviewLimited, Route::overview, limited, done, no, 32, 0, 2, no, no},
    {P::overviewCancelled, Route::overview, full, ScanStatus::cancelled, no, 0, 0, 2, no, no},
    {P::analysisLimited, Route::analysis, limited, done, no, 32, 0, 2, no, ViewState::drill},
    {P::cleanupLimited, Route::cleanup, limited, done, no, 32, 0, 2, no, no},
    {P::largeCloud, Route::large, full, done, no, 33, 0, 2, no, ViewState::cloud},
    {P::overviewStale, Route::overview, full, done, no, 33, 0, 2, no, no},
    {P::confirmStale, Route::cleanup, full, done, Sheet::confirm, 33, 0, 2, no, no},
    {P::historyEmpty, Route::history, full, noScan, no, 0, 0, 2, no, no},
    {P::settingsNoexcl, Route::settings, full, done, no, 33, 0, 0, no, no},
    {P::cleanupAllexcluded, Route::cleanup, full, done, no, 19, 0, 5, no, no},
    {P::devAllexcluded, Route::dev, full, done, no, 24, 0, 8, no, no},
    {P::settingsSkipped, Route::settings, limited, done, no, 32, 0, 2, no, no},
    {P::settingsRestored, Route::settings, full, done, no, 33, 0, 1, Toast::Kind::restore, no},
};

TEST(PresetAppStatePresetTest, EveryPresetSetsUpItsSituation) {
    // Stops the test on a mismatch, since the loop uses one index for both lists and would run
    // past the shorter one.
    ASSERT_EQ(presetRows.size(), allCases<ScreenPreset>().size());
    for (std::size_t i = 0; i < presetRows.size(); ++i) {
        const PresetRow& row = presetRows[i];
        // Puts the preset's name into each failure below, as the line number is the same for every
        // row.
        SCOPED_TRACE(std::string(rawValue(row.preset).data(), rawValue(row.preset).size()));
        // Equal length and equal order together prove that each preset has exactly one row.
        EXPECT_EQ(row.preset, allCases<ScreenPreset>()[i]);
        const AppState state = AppState::preset(row.preset, presetData());
        EXPECT_EQ(state.route, row.route);
        EXPECT_EQ(state.access, row.access);
        EXPECT_EQ(state.scan, row.scan);
        EXPECT_EQ(state.sheet, row.sheet);
        EXPECT_EQ(state.selection.count(), row.selected);
        EXPECT_EQ(state.removed.size(), row.removed);
        EXPECT_EQ(state.excluded.size(), row.excluded);
        // Both branches have to be the same optional type, so the kind is wrapped before it is
        // compared.
        EXPECT_EQ(state.toast ? std::optional(state.toast->kind) : std::nullopt, row.toast);
        EXPECT_EQ(state.viewState, row.viewState);

        // A completed scan counted the files its access level reaches.
        if (state.scan == ScanStatus::done) {
            EXPECT_EQ(state.stage, 6);
            // Limited access reaches 86,788 files fewer than full access: 1,284,392 - 1,197,604.
            EXPECT_EQ(state.files, state.isLimited() ? 1197604 : 1284392);
            EXPECT_TRUE(state.lastScan.has_value());
        }
        // What no row names keeps its first value.
        EXPECT_EQ(state.themePreference, ThemePreference::light);
        EXPECT_EQ(state.running, (std::map<QString, bool>{{"slack", true}}));
        EXPECT_EQ(state.staleDays, 7);
        EXPECT_EQ(state.setupPrevious, std::nullopt);
        // These two presets show another application, slack and davinci, which SectionPresets
        // checks.
        if (row.preset != P::appsRunning && row.preset != P::appsExcluded) {
            EXPECT_EQ(state.appSelection, u"blender"_s);
        }
    }
}

TEST(PresetAppStatePresetTest, EveryPresetKeepsTheAppearanceItIsAppliedTo) {
    for (const ScreenPreset screen : allCases<ScreenPreset>()) {
        AppState state(presetData());
        // Dark differs from the light theme a preset starts with, so a theme that apply() reset
        // would be noticed.
        state.themePreference = ThemePreference::dark;
        state.apply(screen);
        EXPECT_EQ(state.themePreference, ThemePreference::dark) << rawValue(screen).data();
        // The expected state is the plain preset with only its theme changed. Comparing whole
        // states shows that apply() carries nothing else over.
        AppState expected = AppState::preset(screen, presetData());
        expected.themePreference = ThemePreference::dark;
        EXPECT_EQ(state, expected) << rawValue(screen).data();
    }
}

TEST(PresetAppStatePresetTest, FirstRunAndScanPresets) {
    // A scan caught midway: stage 3, where a finished scan stands at 6, and no date for a last
    // scan yet.
    const AppState scanning = AppState::preset(P::scanning, presetData());
    EXPECT_EQ(scanning.stage, 3);
    EXPECT_EQ(scanning.files, 612904);
    EXPECT_EQ(scanning.tick, 44);
    EXPECT_EQ(scanning.lastScan, std::nullopt);

    const AppState after = AppState::preset(P::accessAfter, presetData());
    // Here fda is set while access is still none, so code reading this state must not take one for
    // the other.
    EXPECT_TRUE(after.fda);
    EXPECT_TRUE(after.chosen);
    EXPECT_EQ(after.access, AccessLevel::none);

    const AppState skipped = AppState::preset(P::overviewSkipped, presetData());
    EXPECT_FALSE(skipped.fda);
    EXPECT_TRUE(skipped.skippedSetup);
    // The table gives both skipped presets limited access; this flag records why.
    EXPECT_TRUE(AppState::preset(P::settingsSkipped, presetData()).skippedSetup);

    // The filled first setup and the later rerun have to carry the same three goals.
    const std::set<SetupGoal> focus{SetupGoal::downloads, SetupGoal::dev, SetupGoal::dups};
    EXPECT_EQ(AppState::preset(P::setupFilled, presetData()).goals, focus);
    const AppState rerun = AppState::preset(P::setupRerun, presetData());
    EXPECT_EQ(rerun.goals, focus);
    EXPECT_TRUE(rerun.rerun);
    EXPECT_TRUE(AppState::preset(P::accessWaiting, presetData()).fdaWaiting);

    for (const ScreenPreset screen : {P::overviewCancelled, P::cleanupNoscan}) {
        const AppState state = AppState::preset(screen, presetData());
        EXPECT_EQ(state.lastScan, std::nullopt);
        // These presets show zeros. That differs from calling cancelScanState() on a finished
        // scan, which leaves stage and files as they were.
        EXPECT_EQ(state.stage, 0);
        EXPECT_EQ(state.files, 0);
        EXPECT_EQ(state.tick, 0);
    }

    const AppState reminder = AppState::preset(P::reminder, presetData());
    EXPECT_TRUE(reminder.notification);
    EXPECT_TRUE(reminder.stale);
    EXPECT_EQ(reminder.remind, ReminderFrequency::weekly);
    // The date is stored as display text, so it is compared as a string.
    EXPECT_EQ(reminder.lastScan, u"18 Sep 2026 at 09:12"_s);
    EXPECT_TRUE(AppState::preset(P::reminderOpened, presetData()).reminderBanner);
    // In the table overviewStale equals overviewDone, and confirmStale equals confirm. This flag
    // is what sets them apart.
    EXPECT_TRUE(AppState::preset(P::overviewStale, presetData()).stale);
    EXPECT_TRUE(AppState::preset(P::confirmStale, presetData()).stale);
    EXPECT_TRUE(AppState::preset(P::historyEmpty, presetData()).history.empty());
}

TEST(PresetAppStatePresetTest, SectionPresets) {
    const AppState empty = AppState::preset(P::cleanupEmpty, presetData());
    // Goes through all the cleanup paths, so those that were never preselected have to be removed
    // too.
    for (const QString& path : presetData()->cleanupPaths) {
        EXPECT_TRUE(empty.removed.contains(path)) << path.toStdString();
        EXPECT_FALSE(empty.selection.contains(path)) << path.toStdString();
    }
    // Zero totals are not the same as no totals: a state without a scan returns an empty optional,
    // which must not be dereferenced as it is here.
    EXPECT_EQ(empty.moduleTotals(Module::cleanup)->found, Totals{});

    const AppState dups = AppState::preset(P::dupsEmpty, presetData());
    EXPECT_TRUE(dups.duplicateRemovable().empty());
    // After a scan an empty section still shows a size, whereas before a scan the badge is blank.
    EXPECT_EQ(dups.navBadge(Route::dups), u"Zero KB"_s);

    const AppState large = AppState::preset(P::large, presetData());
    // The elements keep the order in which they were selected, so the two large files added to the
    // usual 33 come last. The reference points into large, which has to outlive it.
    const std::vector<QString>& order = large.selection.elements();
    EXPECT_EQ(
        std::vector<QString>(order.end() - 2, order.end()),
        (std::vector<QString>{"~/Downloads/ubuntu-24.04.1-desktop-arm64.iso", "~/Downloads/Xcode_16.2.xip"}));

    const AppState apps = AppState::preset(P::apps, presetData());
    // These related paths are what raises the table's selected count for this preset to 38.
    for (const RelatedItem& item : presetData()->app(u"blender")->related)
        EXPECT_TRUE(apps.selection.contains(item.path));

    const AppState excluded = AppState::preset(P::appsExcluded, presetData());
    EXPECT_EQ(excluded.appSelection, u"davinci"_s);
    // The notice names the application, although the table shows five exclusion entries added for
    // it (2 + 5 = 7).
    EXPECT_EQ(excluded.toast->title(), u"\u201CBlender\u201D is excluded"_s);
    EXPECT_EQ(excluded.excluded.back().from, u"Added from Applications"_s);
    EXPECT_EQ(AppState::preset(P::appsRunning, presetData()).appSelection, u"slack"_s);
    EXPECT_EQ(AppState::preset(P::leftovers, presetData()).appsTab, AppsTab::leftovers);

    const AppState cleanupExcluded = AppState::preset(P::cleanupExcluded, presetData());
    // New exclusions go to the end of the list, so back() is the one this preset added.
    EXPECT_EQ(cleanupExcluded.excluded.back(),
              (Exclusion{"~/Library/Caches/com.tinyspeck.slackmacgap", "Added from Cleanup"}));
    EXPECT_EQ(cleanupExcluded.toast->title(), u"\u201CSlack cache\u201D is excluded"_s);

    const AppState settingsExcluded = AppState::preset(P::settingsExcluded, presetData());
    // Two entries are added here, yet the table's selected count falls only from 33 to 32, since
    // just one of them covered a selected path.
    EXPECT_EQ(settingsExcluded.excluded,
              (std::vector<Exclusion>{{"/Volumes/Backup", "Added in Settings"},
                                      {"~/Documents/Tax", "Added in Settings"},
                                      {"~/Library/Caches/com.tinyspeck.slackmacgap", "Added from Cleanup"},
                                      {"~/Parallels/Windows 11.pvm", "Added from Large & Old Files"}}));
    EXPECT_EQ(settingsExcluded.toast, std::nullopt);

    const AppState restored = AppState::preset(P::settingsRestored, presetData());
    EXPECT_EQ(restored.excluded, (std::vector<Exclusion>{{"/Volumes/Backup", "Added in Settings"}}));
    // A lifted exclusion moves from excluded to pending, where it stays until a scan is completed.
    EXPECT_EQ(restored.pending, std::vector<QString>{"~/Documents/Tax"});
    EXPECT_EQ(restored.toast->title(), u"\u201CTax\u201D is no longer excluded"_s);

    const AppState allExcluded = AppState::preset(P::cleanupAllexcluded, presetData());
    // Five exclusion entries are enough for 13 cleanup paths, because an entry covers everything
    // below its path.
    EXPECT_TRUE(allExcluded.allExcluded(presetData()->cleanupPaths));
    EXPECT_TRUE(AppState::preset(P::devAllexcluded, presetData()).allExcluded(presetData()->devPaths));

    const AppState panel = AppState::preset(P::settingsOpenpanel, presetData());
    EXPECT_EQ(panel.panel, (OpenPanelState{{"Movies"}, {"~/Movies/Final Cut Libraries"}}));

    EXPECT_TRUE(AppState::preset(P::confirmExpanded, presetData()).expand);
    // The operation stands at index 14, yet the table shows 33 selected and none removed: this
    // preset is caught before the operation is finished.
    EXPECT_EQ(AppState::preset(P::progress, presetData()).operation->index, 14);
    // The newest entry comes first. The partial operation is added to the five demo entries, which
    // makes six.
    EXPECT_EQ(AppState::preset(P::history, presetData()).history.front().status,
              HistoryStatus::completedWithIssues);
    EXPECT_EQ(AppState::preset(P::history, presetData()).history.size(), 6u);
    // Having no exclusions must not be mistaken for having no scan.
    EXPECT_TRUE(AppState::preset(P::settingsNoexcl, presetData()).isScanned());
}

}  // namespace
}  // namespace mvcore::preset
