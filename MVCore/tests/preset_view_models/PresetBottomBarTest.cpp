/*
 * Checks the bar at the bottom of a section, which AppState::bottomBar puts together from two
 * sources. The caller passes the totals for the section on screen, which decide the first line and
 * noneHere; the state's own selection over all sections decides the second line and the review
 * button. The tests vary the two separately, because a section with nothing selected must still
 * allow a review of what is selected elsewhere.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "MVCore/preset/AppState.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {
namespace preset_bottom_bar_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

const QString crashReports = u"~/Library/Logs/DiagnosticReports"_s;
// Stands for an item that counts towards the number selected but adds no bytes to the estimate.
const QString cloudFilm = u"~/Library/Mobile Documents/com~apple~CloudDocs/Archive/Wedding_film_2019.mp4"_s;

// The true restricts the total to selected paths, so this is the selected part of the cleanup
// section: 12 of its 13 paths in the untouched preset.
Totals cleanupHere(const AppState& state) {
    return state.total(state.data->cleanupPaths, true);
}

TEST(PresetBottomBarTest, NoSelectionAnywhere) {
    AppState state = AppState::preset(P::cleanup, demo());
    state.selection = OrderedPathSet{};
    const BottomBarModel bar = state.bottomBar(cleanupHere(state));
    EXPECT_EQ(bar, (BottomBarModel{.selectedHere = u"Nothing selected here"_s,
                                   .selectedAll = u"All sections: 0 items \u00B7 Zero KB estimated"_s,
                                   .noneHere = true,
                                   .reviewDisabled = true,
                                   .reviewLabel = u"Review 0 Items\u2026"_s}));
}

TEST(PresetBottomBarTest, CleanupSelectionAgainstEverySection) {
    AppState state = AppState::preset(P::cleanup, demo());
    const BottomBarModel bar = state.bottomBar(cleanupHere(state));
    EXPECT_EQ(bar, (BottomBarModel{.selectedHere = u"12 selected here \u00B7 7.08 GB"_s,
                                   .selectedAll = u"All sections: 33 items \u00B7 47.2 GB estimated"_s,
                                   .noneHere = false,
                                   .reviewDisabled = false,
                                   .reviewLabel = u"Review 33 Items\u2026"_s}));

    // Stale results keep every text but take the review away.
    state.stale = true;
    // Copying the earlier bar and changing a single flag checks that the other fields stay exactly
    // as they were.
    BottomBarModel stale = bar;
    stale.reviewDisabled = true;
    EXPECT_EQ(state.bottomBar(cleanupHere(state)), stale);
}

TEST(PresetBottomBarTest, SelectionOnlyInOtherSections) {
    const AppState state = AppState::preset(P::cleanup, demo());
    // A section without a completed scan of its own passes zero totals.
    const BottomBarModel bar = state.bottomBar(Totals::zero);
    EXPECT_EQ(bar.selectedHere, u"Nothing selected here"_s);
    EXPECT_TRUE(bar.noneHere);
    // The review covers all sections, so it stays available although this one contributes nothing.
    EXPECT_FALSE(bar.reviewDisabled);
    EXPECT_EQ(bar.reviewLabel, u"Review 33 Items\u2026"_s);
}

TEST(PresetBottomBarTest, CountsOnlyFoundPathsAndCloudItemsWithoutBytes) {
    AppState state = AppState::preset(P::cleanup, demo());
    state.selection = OrderedPathSet{crashReports, cloudFilm};
    // Both items are counted, but the 96 MB come from the crash reports alone.
    EXPECT_EQ(state.bottomBar(cleanupHere(state)).selectedAll,
              u"All sections: 2 items \u00B7 96 MB estimated"_s);

    // Still selected, but dealt with by an operation: no longer counted.
    state.removed.insert(crashReports);
    const BottomBarModel bar = state.bottomBar(cleanupHere(state));
    // The film is not a cleanup path, so the section has nothing selected while the overall line
    // still counts one item.
    EXPECT_EQ(bar.selectedHere, u"Nothing selected here"_s);
    EXPECT_EQ(bar.selectedAll, u"All sections: 1 items \u00B7 Zero KB estimated"_s);
    EXPECT_EQ(bar.reviewLabel, u"Review 1 Items\u2026"_s);
    EXPECT_FALSE(bar.reviewDisabled);

    state.removed.clear();
    // The pending entry is a folder and the crash reports lie beneath it, so a pending folder
    // hides what it contains. The result equals that of removing the path itself.
    state.pending = {u"~/Library/Logs"_s};
    EXPECT_EQ(state.bottomBar(cleanupHere(state)).selectedAll,
              u"All sections: 1 items \u00B7 Zero KB estimated"_s);
}

TEST(PresetBottomBarTest, LabelFunctionWordsTheFirstLineOnly) {
    const AppState state = AppState::preset(P::cleanup, demo());
    const auto label = [](const Totals& here) { return u"Copies: "_s + QString::number(here.count); };

    const BottomBarModel none = state.bottomBar(Totals::zero, label);
    EXPECT_EQ(none.selectedHere, u"Copies: 0"_s);
    // The flag follows the count passed in, not the wording, so a custom label cannot upset it.
    EXPECT_TRUE(none.noneHere);

    const BottomBarModel some = state.bottomBar(Totals{.count = 2, .size = 5_MB}, label);
    EXPECT_EQ(some.selectedHere, u"Copies: 2"_s);
    EXPECT_FALSE(some.noneHere);
    // The totals passed for the section are not added in here; this line comes from the state's
    // selection alone.
    EXPECT_EQ(some.selectedAll, u"All sections: 33 items \u00B7 47.2 GB estimated"_s);
}

TEST(PresetBottomBarTest, ItemsTakesTheSingularOnlyForOne) {
    EXPECT_EQ(AppState::items(0), u"0 items"_s);
    EXPECT_EQ(AppState::items(1), u"1 item"_s);
    EXPECT_EQ(AppState::items(2), u"2 items"_s);
    // Plain digits, never grouped.
    EXPECT_EQ(AppState::items(12345), u"12345 items"_s);
}

}  // namespace preset_bottom_bar_test
}  // namespace
}  // namespace mvcore::preset
