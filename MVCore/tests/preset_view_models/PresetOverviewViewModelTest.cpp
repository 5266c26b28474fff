/*
 * Checks the texts, figures and order that the preset OverviewViewModel derives from an AppState.
 * A test takes the state of a screen preset over the shared demo data, sometimes changes a few
 * fields in its own copy, builds the model from it and compares the members with literal values.
 * Small helpers find a row by route or flatten rows into vectors, so one comparison covers a whole
 * row or the whole section order. The last two tests follow the same data into the disk card model
 * and into the section table shared with mvcore::OverviewViewModel.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "MVCore/preset_view_models/OverviewViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset::overview_view_model_test {
namespace {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

// Passes on the shared pointer by reference to const data, so a test that needs other disk figures
// has to create its own DemoData.
const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

// Returns the state by value, so a test can change goals, selection or freed space in its copy
// without touching another test's state.
AppState stateOn(ScreenPreset preset) {
    return AppState::preset(preset, demo());
}

// Returns a reference into model.modules, so the model must outlive the result and has to be a
// named object when the row is kept.
const OverviewModuleRow& rowOf(const OverviewViewModel& model, Route route) {
    for (const OverviewModuleRow& row : model.modules) {
        if (row.route == route) return row;
    }
    // Throwing makes gtest report a failure for a missing route, where falling off the end of a
    // function that returns a reference would be undefined behavior.
    throw std::logic_error("no such row");
}

// Puts the four texts in a fixed order, size before count and found before selected. The expected
// lists below must follow that order, because the vector carries no field names.
std::vector<QString> figures(const OverviewModuleRow& row) {
    return {row.found, row.foundCount, row.selected, row.selectedCount};
}

// Keeps the rows in model order, so comparing the result checks the order of the sections as well
// as which ones are present.
std::vector<Route> routesOf(const OverviewViewModel& model) {
    std::vector<Route> routes;
    for (const OverviewModuleRow& row : model.modules) routes.push_back(row.route);
    return routes;
}

TEST(PresetOverviewViewModelTest, BeforeTheFirstScanTheBarIsOneUsedSegmentAndNoSectionHasFigures) {
    const OverviewViewModel model(stateOn(P::overviewFirst));
    // ASSERT stops the test here if the size is wrong, because front() on an empty vector would be
    // undefined.
    ASSERT_EQ(model.bar.size(), 1U);
    EXPECT_EQ(model.bar.front().name, u"Used"_s);
    // 386 GB of 512 GB is 0.75390625. The fraction is rounded to two decimals of a percent, 75.39
    // %, which gives 0.7539.
    EXPECT_DOUBLE_EQ(model.bar.front().fraction, 0.7539);
    // No color means the used space is not yet split into categories. The disk card later turns
    // this into its own swatch for unclassified space.
    EXPECT_EQ(model.bar.front().color, std::nullopt);
    EXPECT_EQ(model.bar.front().tip, u"Used: 386 GB"_s);
    EXPECT_TRUE(model.notScanned);
    EXPECT_EQ(model.banner, std::nullopt);
    EXPECT_EQ(model.modulesTitle, u"Sections"_s);
    EXPECT_EQ(model.scanMeta, u"Last scan: never"_s);
    EXPECT_EQ(model.scanLabel, u"Scan Disk"_s);
    EXPECT_EQ(model.emptyTitle, u"No scan yet"_s);
    EXPECT_EQ(model.barAccessibility, u"386 GB used of 512 GB"_s);
    EXPECT_EQ(model.capacity, u"512 GB"_s);
    EXPECT_EQ(model.usedLabel, u"386 GB"_s);
    // The free figure is what remains of the capacity: 512 GB - 386 GB = 126 GB.
    EXPECT_EQ(model.freeLabel, u"126 GB"_s);
    EXPECT_TRUE(model.totalFound.isEmpty());
    EXPECT_TRUE(model.totalSelected.isEmpty());
    EXPECT_EQ(model.overlapNote, u"No file is counted twice."_s);

    EXPECT_EQ(routesOf(model), (std::vector<Route>{Route::cleanup, Route::large, Route::dups, Route::apps,
                                                   Route::dev, Route::analysis, Route::history}));
    // These five sections count files, so before a scan they show a dash for both sizes. The
    // reason stands in the found count, and the selected count stays empty.
    for (const Route route : {Route::cleanup, Route::large, Route::dups, Route::apps, Route::dev}) {
        EXPECT_EQ(figures(rowOf(model, route)),
                  (std::vector<QString>{u"-"_s, u"Not scanned"_s, u"-"_s, u""_s}));
    }
    // Analysis and history have no figures of their own, so their cells are blank and not dashed.
    // The same holds after a scan, as the next test checks for history.
    for (const Route route : {Route::analysis, Route::history}) {
        EXPECT_EQ(figures(rowOf(model, route)), (std::vector<QString>{u""_s, u""_s, u""_s, u""_s}));
    }
    EXPECT_TRUE(model.focusNote.isEmpty());

    // The legend lists the eight categories plus the available space even while the bar is still
    // one segment, so its length does not depend on a scan.
    ASSERT_EQ(model.legend.size(), 9U);
    EXPECT_EQ(model.legend.front(),
              (LegendItem{.name = u"Photos & video"_s, .color = ChartColor::c2, .size = u"90.6 GB"_s}));
    EXPECT_EQ(model.legend.back(),
              (LegendItem{.name = u"Available"_s, .color = std::nullopt, .size = u"126 GB"_s}));
}

TEST(PresetOverviewViewModelTest, AfterAScanTheBarSplitsByCategoryAndEverySectionHasItsFigures) {
    const OverviewViewModel model(stateOn(P::overviewDone));
    // Eight category segments replace the single used one. Available space is an entry in the
    // legend but not a segment in the bar.
    ASSERT_EQ(model.bar.size(), 8U);
    for (const UsageSegment& segment : model.bar)
        EXPECT_TRUE(segment.color.has_value()) << segment.name.toStdString();
    EXPECT_EQ(model.bar.front().name, u"Photos & video"_s);
    EXPECT_DOUBLE_EQ(model.bar.front().fraction, 0.177);  // 17.6953125 % to two decimals
    EXPECT_EQ(model.bar.front().color, ChartColor::c2);
    EXPECT_EQ(model.bar.front().tip, u"Photos & video: 90.6 GB"_s);
    EXPECT_DOUBLE_EQ(model.bar.back().fraction, 0.0125);  // 6,400 MB of 512,000 MB
    EXPECT_FALSE(model.notScanned);
    EXPECT_EQ(model.scanLabel, u"Scan Again"_s);
    EXPECT_EQ(model.modulesTitle, u"Found in last scan"_s);
    EXPECT_EQ(model.scanMeta, u"Last scan: Today at 14:05 · 1,284,392 files checked"_s);
    // Checking the start and the end fixes the lead-in, the first category and the last one, while
    // the texts between them may change without breaking this test.
    EXPECT_TRUE(
        model.barAccessibility.startsWith(u"Used space by category: Photos & video 90.6 GB, Documents "_s));
    EXPECT_TRUE(model.barAccessibility.endsWith(u", Music 6.40 GB"_s));
    EXPECT_EQ(model.legend.size(), 9U);

    EXPECT_EQ(figures(rowOf(model, Route::cleanup)),
              (std::vector<QString>{u"7.40 GB"_s, u"13 items"_s, u"7.08 GB"_s, u"12 items"_s}));
    // Large files are never preselected, but the archive in Downloads is a
    // large file and a removable duplicate copy too, selected as the latter.
    EXPECT_EQ(figures(rowOf(model, Route::large)),
              (std::vector<QString>{u"86.4 GB"_s, u"11 items"_s, u"1.40 GB"_s, u"1 items"_s}));
    EXPECT_EQ(figures(rowOf(model, Route::dups)).front(), u"3.33 GB"_s);
    EXPECT_EQ(rowOf(model, Route::apps).found, u"6.43 GB"_s);  // the leftovers
    EXPECT_EQ(figures(rowOf(model, Route::history)), (std::vector<QString>{u""_s, u""_s, u""_s, u""_s}));
    // The five sections add up to 7.40 + 86.4 + 3.33 + 6.43 + 41.4 = 144.96 GB. Taking off the
    // 1.40 GB archive that sits in two of them leaves about 143.6 GB, shown as 144 GB. Counted
    // twice, it would show as 145 GB.
    EXPECT_EQ(model.totalFound, u"144 GB"_s);
    EXPECT_EQ(model.totalSelected, u"47.2 GB"_s);
    EXPECT_EQ(model.overlapNote, u"1 file appears in two sections (1.40 GB). It is counted once."_s);
    EXPECT_EQ(model.levelLabel, u"balanced"_s);
}

TEST(PresetOverviewViewModelTest, TheSectionsOfTheSetupGoalsComeFirst) {
    const OverviewViewModel focused(stateOn(P::overviewFocused));
    // The three chosen sections move to the front and the other four follow. Within both groups
    // the usual order is kept, so cleanup still comes before apps.
    EXPECT_EQ(routesOf(focused), (std::vector<Route>{Route::large, Route::dups, Route::dev, Route::cleanup,
                                                     Route::apps, Route::analysis, Route::history}));
    for (const OverviewModuleRow& row : focused.modules) {
        // The flag is compared for every row, so a section wrongly marked as chosen fails just as
        // a missing mark does.
        const bool chosen = row.route == Route::large || row.route == Route::dups || row.route == Route::dev;
        EXPECT_EQ(row.isFocus, chosen) << row.name.toStdString();
    }
    EXPECT_EQ(focused.focusNote,
              u"Sections you chose during setup are shown first. Change them in Settings."_s);

    AppState dupsAndDev = stateOn(P::overviewDone);
    // The goals are written with dev first, yet dups is expected first: the order of the section
    // table decides, not the order in which goals are given.
    dupsAndDev.goals = {SetupGoal::dev, SetupGoal::dups};
    EXPECT_EQ(routesOf(OverviewViewModel(dupsAndDev)),
              (std::vector<Route>{Route::dups, Route::dev, Route::cleanup, Route::large, Route::apps,
                                  Route::analysis, Route::history}));
}

TEST(PresetOverviewViewModelTest, TheFirstBannerThatHoldsIsShown) {
    // One row of the table below. The name goes into the failure trace, and a title without a
    // value means that no banner may appear.
    struct Case {
        const char* name;
        ScreenPreset preset;
        std::function<void(AppState&)> adjust;
        std::optional<QString> title;  // none: no banner
    };
    // Limits access on top of another preset, so a case can make two banner conditions true at
    // once and show which one wins.
    const auto limited = [](AppState& state) { state.access = AccessLevel::limited; };
    // The cases fix the precedence: the reminder wins over stale results, and both stale results
    // and a cancelled scan win over limited access. The age text is singular for 1 day only, turns
    // -3 into 0 and groups thousands, as in 12,345. A stale flag without a scan gives no banner,
    // while limited access is announced before, during and after a scan.
    const Case cases[] = {
        {"reminder before stale", P::reminderOpened, nullptr, u"Scan reminder"_s},
        {"stale", P::overviewStale, nullptr, u"Results are 7 days old"_s},
        {"stale before limited", P::overviewStale, limited, u"Results are 7 days old"_s},
        {"one stale day", P::overviewStale, [](AppState& s) { s.staleDays = 1; }, u"Results are 1 day old"_s},
        {"no stale days", P::overviewStale, [](AppState& s) { s.staleDays = 0; },
         u"Results are 0 days old"_s},
        {"two stale days", P::overviewStale, [](AppState& s) { s.staleDays = 2; },
         u"Results are 2 days old"_s},
        {"negative stale days", P::overviewStale, [](AppState& s) { s.staleDays = -3; },
         u"Results are 0 days old"_s},
        {"many stale days", P::overviewStale, [](AppState& s) { s.staleDays = 12345; },
         u"Results are 12,345 days old"_s},
        {"stale without a scan", P::overviewFirst, [](AppState& s) { s.stale = true; }, std::nullopt},
        {"cancelled", P::overviewCancelled, nullptr, u"Scan cancelled"_s},
        {"cancelled before limited", P::overviewCancelled, limited, u"Scan cancelled"_s},
        {"limited", P::overviewLimited, nullptr, u"Limited access"_s},
        {"limited before a scan", P::overviewFirst, limited, u"Limited access"_s},
        {"limited while scanning", P::scanning, limited, u"Limited access"_s},
        {"nothing to say", P::overviewDone, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state = stateOn(c.preset);
        // A nullptr in the table becomes an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (c.adjust) c.adjust(state);
        // The banner is stored in a local value, because the model it comes from is a temporary
        // that ends with this statement.
        const std::optional<BannerModel> banner = OverviewViewModel(state).banner;
        EXPECT_EQ(banner.has_value(), c.title.has_value());
        // A mismatch in presence is already reported above. This guard keeps the title check from
        // dereferencing an empty optional.
        if (banner && c.title) {
            EXPECT_EQ(banner->title, *c.title);
        }
    }
}

TEST(PresetOverviewViewModelTest, EachBannerCarriesItsTextsAndActions) {
    // Whole BannerModel values are compared, so fields left out of the expected value must hold
    // their defaults. The stale banner below therefore also fails if it gains a second button.
    EXPECT_EQ(
        OverviewViewModel(stateOn(P::reminderOpened)).banner,
        (BannerModel{.tone = Tone::info,
                     .icon = u"notifications"_s,
                     .title = u"Scan reminder"_s,
                     .text = u"Your last scan was on 18 Sep 2026 at 09:12. Results may be out of date, so "
                             u"removal is paused until you scan again."_s,
                     .button = u"Scan Now"_s,
                     .action = ViewAction::scan,
                     .button2 = u"Change Reminder…"_s,
                     .action2 = ViewAction::openSettings}));
    EXPECT_EQ(
        OverviewViewModel(stateOn(P::overviewStale)).banner,
        (BannerModel{.tone = Tone::warn,
                     .icon = u"schedule"_s,
                     .title = u"Results are 7 days old"_s,
                     .text = u"Files may have changed since 18 Sep 2026 at 09:12. Scan again before removing "
                             u"anything."_s,
                     .button = u"Scan Again"_s,
                     .action = ViewAction::scan}));
    EXPECT_EQ(
        OverviewViewModel(stateOn(P::overviewLimited)).banner,
        (BannerModel{.tone = Tone::warn,
                     .icon = u"lock"_s,
                     .title = u"Limited access"_s,
                     .text = u"Protected locations such as Mail and Safari were skipped, so results may be "
                             u"incomplete."_s,
                     .button = u"Review Access"_s,
                     .action = ViewAction::reviewAccess}));

    // The model is kept in a variable here, since a cancelled scan also changes texts outside the
    // banner.
    const OverviewViewModel cancelled(stateOn(P::overviewCancelled));
    EXPECT_EQ(cancelled.banner,
              (BannerModel{.tone = Tone::info,
                           .icon = u"info"_s,
                           .title = u"Scan cancelled"_s,
                           .text = u"Nothing was changed. Results from the incomplete scan were discarded."_s,
                           .button = u"Scan Again"_s,
                           .action = ViewAction::scan}));
    // A cancelled scan offers to scan again although there are no results, and its empty title
    // differs from the one shown before the first scan. The notScanned flag is true in both cases.
    EXPECT_EQ(cancelled.scanLabel, u"Scan Again"_s);
    EXPECT_EQ(cancelled.emptyTitle, u"No results yet"_s);
    EXPECT_TRUE(cancelled.notScanned);
}

TEST(PresetOverviewViewModelTest, OneFoundItemIsSingularAndOneSelectedItemStaysPlural) {
    AppState state = stateOn(P::overviewDone);
    const std::vector<QString>& cleanup = demo()->cleanupPaths;
    // Starts at 1 so that the first cleanup path is the one item left to be found; the others
    // count as removed.
    for (std::size_t i = 1; i < cleanup.size(); ++i) state.removed.insert(cleanup[i]);
    state.selection = OrderedPathSet{cleanup.front()};
    const OverviewViewModel model(state);
    const OverviewModuleRow& row = rowOf(model, Route::cleanup);
    EXPECT_EQ(row.foundCount, u"1 item"_s);
    // The two counts use different wording for one item: the found count has a singular form, the
    // selected count does not.
    EXPECT_EQ(row.selectedCount, u"1 items"_s);
    // The one remaining item is also the one selected, so both sizes must come out as the same
    // text.
    EXPECT_EQ(row.selected, row.found);
}

TEST(PresetOverviewViewModelTest, OddDiskFiguresKeepTheBarInsideTheCapacity) {
    // The shared demo data is const, so the zero capacity is set on a separate object.
    auto empty = std::make_shared<DemoData>();
    empty->disk.total = ByteSize::zero;
    for (const ScreenPreset preset : {P::overviewFirst, P::overviewDone}) {
        const OverviewViewModel model(AppState::preset(preset, empty));
        // With a total of zero, a plain division would give infinity or NaN. NaN compares unequal
        // to 0, so this check catches it too.
        for (const UsageSegment& segment : model.bar)
            EXPECT_EQ(segment.fraction, 0) << segment.name.toStdString();
    }

    AppState overfreed = stateOn(P::overviewFirst);
    // Frees 400 GB where 386 GB are in use. The used space stops at zero instead of going
    // negative, and the free figure becomes 126 GB + 400 GB = 526 GB.
    overfreed.freed = 400000_MB;
    const OverviewViewModel model(overfreed);
    EXPECT_EQ(model.bar.front().fraction, 0);
    EXPECT_EQ(model.usedLabel, u"Zero KB"_s);
    EXPECT_EQ(model.legend.back().size, u"526 GB"_s);
}

TEST(PresetOverviewViewModelTest, TheDiskCardCarriesTheBarAndLegendInTheSharedModel) {
    const OverviewViewModel first(stateOn(P::overviewFirst));
    // disk() translates the overview's own segments and legend into the card's types, so the
    // expected fraction and accessibility text are taken from the overview model itself.
    const OverviewDiskModel before = first.disk();
    EXPECT_EQ(before.title, u"Macintosh HD"_s);
    EXPECT_EQ(before.subtitle, u"Internal · APFS · 512 GB"_s);
    EXPECT_EQ(before.capacity, u"512 GB"_s);
    EXPECT_EQ(before.used, u"386 GB"_s);
    EXPECT_EQ(before.available, u"126 GB"_s);
    EXPECT_EQ(before.availableLabel, u"Available"_s);
    // A segment without a color maps to the swatch for unclassified used space. The bytes stay 0
    // even though the tip names 386 GB.
    EXPECT_EQ(before.bar, (std::vector<DiskSegment>{{.name = u"Used"_s,
                                                     .fraction = first.bar.front().fraction,
                                                     .swatch = DiskSwatch::usedUnclassified(),
                                                     .tip = u"Used: 386 GB"_s,
                                                     .bytes = 0}}));
    EXPECT_EQ(before.legend.front().swatch, DiskSwatch::chart(ChartColor::c2));
    EXPECT_EQ(
        before.legend.back(),
        (DiskLegendEntry{.name = u"Available"_s, .swatch = DiskSwatch::available(), .size = u"126 GB"_s}));
    EXPECT_TRUE(before.notScanned);
    EXPECT_EQ(before.note,
              u"Used and available space come from macOS. The breakdown by category appears after the "
              u"first scan."_s);
    EXPECT_EQ(before.barAccessibility, first.barAccessibility);

    const OverviewViewModel done(stateOn(P::overviewDone));
    const OverviewDiskModel after = done.disk();
    // The loop indexes both bars with one counter, so a difference in length has to end the test
    // first.
    ASSERT_EQ(after.bar.size(), done.bar.size());
    for (std::size_t i = 0; i < after.bar.size(); ++i) {
        EXPECT_EQ(after.bar[i].name, done.bar[i].name);
        EXPECT_EQ(after.bar[i].fraction, done.bar[i].fraction);
        // Dereferencing the color relies on each segment of a scanned bar having one, which the
        // test for the finished scan checks.
        EXPECT_EQ(after.bar[i].swatch, DiskSwatch::chart(*done.bar[i].color));
        EXPECT_EQ(after.bar[i].bytes, 0U);
    }
    EXPECT_FALSE(after.notScanned);
    // The note explains why the breakdown is missing, so it disappears once the categories are
    // there.
    EXPECT_TRUE(after.note.isEmpty());
}

TEST(PresetOverviewViewModelTest, TheSectionTableIsTheSharedOneWithTheSectionEachRowCounts) {
    // Comparing addresses proves that both classes use one table; an equal copy would fail. The
    // second name needs its namespace, because the unqualified one finds the preset class here.
    EXPECT_EQ(&OverviewViewModel::defs, &mvcore::OverviewViewModel::defs);
    std::vector<std::optional<Module>> modules;
    for (const auto& def : OverviewViewModel::defs) modules.push_back(def.module);
    // Lists the module behind each row in table order. The apps row counts leftovers, and the last
    // two rows have no module, which fits the blank figures of analysis and history.
    EXPECT_EQ(modules, (std::vector<std::optional<Module>>{Module::cleanup, Module::large, Module::dups,
                                                           Module::leftovers, Module::dev, std::nullopt,
                                                           std::nullopt}));
}

}  // namespace
}  // namespace mvcore::preset::overview_view_model_test
