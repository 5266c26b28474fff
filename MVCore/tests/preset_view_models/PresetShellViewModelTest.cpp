/*
 * Checks what the shell draws around the screens: the sidebar's rows, the disk gauge, and whether
 * toast, notification or onboarding show. Most cases build an AppState from a screen preset and
 * the shared demo data, change a field or two, and read the finished ShellViewModel. One case goes
 * through an AppStore instead, so that its figures come from a state the store has changed. The
 * expected texts are tied to the demo data's numbers, so a change there moves them too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/ShellViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset::shell_view_model_test {
namespace {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

ShellViewModel shellOn(ScreenPreset preset) {
    return ShellViewModel(AppState::preset(preset, demo()));
}

// Takes one column of the sidebar through a member pointer, so that a single comparison covers the
// values, their order and the number of rows.
std::vector<QString> fieldOf(const std::vector<NavItemModel>& items, QString NavItemModel::*field) {
    std::vector<QString> values;
    for (const NavItemModel& item : items) values.push_back(item.*field);
    return values;
}

// Answers the first row marked current, or no value when none is, which is what the settings and
// onboarding presets expect.
std::optional<Route> currentRoute(const ShellViewModel& model) {
    for (const NavItemModel& item : model.nav) {
        if (item.isCurrent) return item.route;
    }
    return std::nullopt;
}

TEST(PresetShellViewModelTest, AfterAScanTheSidebarHasEightItemsWithShortcutsAndFoundSizes) {
    const ShellViewModel model = shellOn(P::overviewDone);
    EXPECT_EQ(fieldOf(model.nav, &NavItemModel::tip),
              (std::vector<QString>{u"Overview (⌘1)"_s, u"Cleanup (⌘2)"_s, u"Large & Old Files (⌘3)"_s,
                                    u"Duplicates (⌘4)"_s, u"Applications (⌘5)"_s, u"Developer Files (⌘6)"_s,
                                    u"Disk Analysis (⌘7)"_s, u"History (⌘8)"_s}));
    // An empty badge means the row has none. The large files row carries a count, 11, while the
    // other filled badges are sizes.
    EXPECT_EQ(fieldOf(model.nav, &NavItemModel::badge),
              (std::vector<QString>{u""_s, u"7.40 GB"_s, u"11"_s, u"3.33 GB"_s, u"6.43 GB"_s, u"41.4 GB"_s,
                                    u""_s, u""_s}));
    EXPECT_EQ(model.nav.front().icon, u"donut_small"_s);
    EXPECT_EQ(currentRoute(model), Route::overview);
    EXPECT_FALSE(model.settingsCurrent);
    EXPECT_FALSE(model.showsOnboarding);
    EXPECT_EQ(model.freeLabel, u"126 GB free of 512 GB"_s);
    EXPECT_EQ(model.usedPercent, u"75.4%"_s);
    // The fraction follows the rounded percentage, not the raw quotient: 386 of 512 is 0.7539,
    // shown as 75.4% and expected as 0.754, so the two agree.
    EXPECT_DOUBLE_EQ(model.usedFraction, 0.754);
    EXPECT_EQ(model.diskAccessibility, u"Macintosh HD: 386 GB used, 126 GB free of 512 GB"_s);
}

TEST(PresetShellViewModelTest, TheCurrentItemFollowsTheRoute) {
    struct Case {
        ScreenPreset preset;
        std::optional<Route> current;
        bool settingsCurrent;
        bool onboarding;
    };
    const Case cases[] = {
        {P::scanning, Route::overview, false, false},  {P::summary, Route::overview, false, false},
        {P::settings, std::nullopt, true, false},      {P::dups, Route::dups, false, false},
        {P::history, Route::history, false, false},    {P::setup, std::nullopt, false, true},
        {P::accessWaiting, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        const ShellViewModel model = shellOn(c.preset);
        SCOPED_TRACE(rawValue(c.preset).toString().toStdString());
        EXPECT_EQ(currentRoute(model), c.current);
        EXPECT_EQ(model.settingsCurrent, c.settingsCurrent);
        EXPECT_EQ(model.showsOnboarding, c.onboarding);
        // The sidebar keeps its eight rows even while onboarding shows.
        EXPECT_EQ(model.nav.size(), 8U);
    }
}

TEST(PresetShellViewModelTest, WhileScanningOnlyTheOverviewHasABadge) {
    const ShellViewModel model = shellOn(P::scanning);
    EXPECT_EQ(fieldOf(model.nav, &NavItemModel::badge),
              (std::vector<QString>{u"Scanning…"_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s}));
}

TEST(PresetShellViewModelTest, TheGaugeCountsTheSpaceThatEmptyingTheTrashFreed) {
    auto scheduler = std::make_shared<ManualScheduler>();
    AppStore store(
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()), demo(),
        P::permanent);
    // The manual clock is not advanced afterwards, so the freed space has to be in the state as
    // soon as the call returns. It brings the 126 GB free of the other tests to 174 GB, which
    // leaves 338 of 512 used, or 66.0%.
    store.emptyTrashConfirm();
    const ShellViewModel model(store.state());
    EXPECT_EQ(model.freeLabel, u"174 GB free of 512 GB"_s);
    EXPECT_EQ(model.usedPercent, u"66.0%"_s);
    EXPECT_DOUBLE_EQ(model.usedFraction, 0.66);
}

TEST(PresetShellViewModelTest, ASheetHidesToastAndNotificationTheOpenPanelOnlyTheToast) {
    AppState state = AppState::preset(P::overviewDone, demo());
    state.toast = Toast{.kind = Toast::Kind::exclude, .paths = {u"~/Downloads"_s}, .count = 1};
    state.notification = true;
    // With neither panel nor sheet both show, so a later absence is due to the one field changed
    // in each copy.
    EXPECT_EQ(ShellViewModel(state).toast, state.toast);
    EXPECT_TRUE(ShellViewModel(state).notificationVisible);

    AppState withPanel = state;
    withPanel.panel = OpenPanelState{};
    EXPECT_EQ(ShellViewModel(withPanel).toast, std::nullopt);
    EXPECT_TRUE(ShellViewModel(withPanel).notificationVisible);

    AppState withSheet = state;
    withSheet.sheet = Sheet::confirm;
    EXPECT_EQ(ShellViewModel(withSheet).toast, std::nullopt);
    EXPECT_FALSE(ShellViewModel(withSheet).notificationVisible);
}

TEST(PresetShellViewModelTest, OddDiskFiguresNeverGiveAShareOutsideTheGauge) {
    // No capacity at all.
    auto empty = std::make_shared<DemoData>();
    // A zero capacity would make the share a division by zero; the expected answer is an empty
    // gauge.
    empty->disk.total = ByteSize::zero;
    const ShellViewModel none(AppState::preset(P::overviewDone, empty));
    EXPECT_EQ(none.usedPercent, u"0.0%"_s);
    EXPECT_EQ(none.usedFraction, 0);

    // More freed than was ever used: the free figure passes the capacity.
    AppState overfreed = AppState::preset(P::overviewDone, demo());
    // 126 GB free plus 400 GB freed is 526 GB, more than the 512 GB capacity. The used amount
    // stops at zero instead of going below it, while the free label keeps the full sum.
    overfreed.freed = 400000_MB;
    const ShellViewModel over(overfreed);
    EXPECT_EQ(over.usedPercent, u"0.0%"_s);
    EXPECT_EQ(over.usedFraction, 0);
    EXPECT_EQ(over.freeLabel, u"526 GB free of 512 GB"_s);
    EXPECT_EQ(over.diskAccessibility, u"Macintosh HD: Zero KB used, 526 GB free of 512 GB"_s);

    // Free space and freed bytes that together pass the largest size.
    overfreed.freed = ByteSize{UINT64_MAX};
    EXPECT_EQ(ShellViewModel(overfreed).usedFraction, 0);
}

TEST(PresetShellViewModelTest, TheNavigationTableIsTheSharedOneWithoutOldFiles) {
    // Addresses are compared, not contents: a copied table would fail even with equal rows.
    EXPECT_EQ(&ShellViewModel::navDefs, &mvcore::ShellViewModel::navDefs);
    EXPECT_EQ(ShellViewModel::mockRoutes(),
              (std::set<Route>{Route::overview, Route::cleanup, Route::large, Route::dups, Route::apps,
                               Route::dev, Route::analysis, Route::history}));

    std::vector<Route> asked;
    const auto badge = [&asked](Route route) {
        asked.push_back(route);
        return QString();
    };
    // Without a route set the whole table is built, nine rows with old files included. With the
    // flag false each tip is the bare label, without a shortcut.
    const std::vector<NavItemModel> all =
        ShellViewModel::navItems(Route::oldFiles, std::nullopt, false, badge);
    ASSERT_EQ(all.size(), 9U);
    for (const NavItemModel& item : all) EXPECT_EQ(item.tip, item.label);
    ShellViewModel drawn;
    drawn.nav = all;
    EXPECT_EQ(currentRoute(drawn), Route::oldFiles);

    asked.clear();
    // The rows are dropped. What counts is that the badge callback is asked once for each route in
    // the set and for no other.
    ShellViewModel::navItems(Route::overview, std::set<Route>{Route::history, Route::cleanup}, true, badge);
    EXPECT_EQ(asked, (std::vector<Route>{Route::cleanup, Route::history}));
}

}  // namespace
}  // namespace mvcore::preset::shell_view_model_test
