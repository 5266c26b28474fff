/*
 * Drives one RestoredScanState through its phases: Empty, Loading, Restored and Superseded. A load
 * is a pair of calls: beginLoad hands out a generation number, and finishLoad must bring that
 * number back for its result to count. Superseding advances the same number, so a load still under
 * way can no longer deliver. The fixture counts phaseChanged signals, which lets the tests tell a
 * real transition from a call that changes nothing.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <optional>

#include "MVCore/store/RestoredScanState.h"

namespace mvcore {
namespace {

using Phase = RestoredScanState::Phase;

// Two calls with the same time give equal records, so the tests can compare whole phases by value;
// the time alone tells one load's record from another's.
mvengine::LastScanRecord restoredRecordAt(std::uint64_t completedAtSecs) {
    mvengine::LastScanRecord record;
    record.completedAtSecs = completedAtSecs;
    record.scope.roots = {"/home/someone"};
    record.totals.allocatedBytes = 123'456;
    return record;
}

class RestoredScanStateTest : public ::testing::Test {
protected:
    RestoredScanStateTest() {
        QObject::connect(&state, &RestoredScanState::phaseChanged, [this] { ++phaseNotifications; });
    }

    RestoredScanState state;
    int phaseNotifications = 0;
};

TEST_F(RestoredScanStateTest, ALoadRestoresTheRecord) {
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Empty{}));
    EXPECT_EQ(state.generation(), 0u);

    const std::optional<std::uint64_t> generation = state.beginLoad();
    ASSERT_EQ(generation, 1u);
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Loading{}));
    EXPECT_EQ(state.beginLoad(), std::nullopt) << "a load already runs";
    EXPECT_EQ(state.generation(), 1u) << "the running load is not disturbed";

    state.finishLoad(*generation, restoredRecordAt(1000));
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Restored{restoredRecordAt(1000), false}));
    ASSERT_NE(state.record(), nullptr);
    EXPECT_EQ(*state.record(), restoredRecordAt(1000));
    EXPECT_FALSE(state.scopeChanged());
    // One notification for Empty to Loading and one for Loading to Restored; the refused beginLoad
    // adds none.
    EXPECT_EQ(phaseNotifications, 2);
    EXPECT_EQ(state.beginLoad(), std::nullopt) << "restored: no second load";
}

TEST_F(RestoredScanStateTest, ALoadWithoutARecordReturnsToEmptyAndMayRunAgain) {
    const auto first = state.beginLoad();
    state.finishLoad(*first, std::nullopt);
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Empty{}));
    const auto second = state.beginLoad();
    EXPECT_EQ(second, 2u);
    // Generation 1 comes back while load 2 runs, so its record must be dropped without ending that
    // load.
    state.finishLoad(*first, restoredRecordAt(5));
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Loading{})) << "the first load's generation is stale";
    state.finishLoad(*second, restoredRecordAt(6));
    // A missing record reads as 0, so the check fails instead of dereferencing null.
    EXPECT_EQ(state.record() != nullptr ? state.record()->completedAtSecs : 0u, 6u);
}

TEST_F(RestoredScanStateTest, ALoadFinishingAfterASupersessionFallsAway) {
    const auto generation = state.beginLoad();
    state.supersede();
    // The load took generation 1 and superseding took 2, so the finish below arrives with an
    // outdated number.
    EXPECT_EQ(state.generation(), 2u);
    state.finishLoad(*generation, restoredRecordAt(1000));
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Superseded{}));
    EXPECT_EQ(state.record(), nullptr);
    EXPECT_EQ(state.beginLoad(), std::nullopt) << "superseded is final";
}

TEST_F(RestoredScanStateTest, SupersedingAdvancesTheGenerationInEveryPhase) {
    state.supersede();
    EXPECT_EQ(state.generation(), 1u);
    EXPECT_EQ(phaseNotifications, 1);
    state.supersede();
    EXPECT_EQ(state.generation(), 2u);
    EXPECT_EQ(phaseNotifications, 1) << "already superseded: no notification";

    // A fresh object is needed because the fixture's state is already superseded and can't load
    // any more.
    RestoredScanState restored;
    restored.finishLoad(*restored.beginLoad(), restoredRecordAt(1));
    restored.supersede();
    EXPECT_EQ(restored.phase(), Phase(RestoredScanState::Superseded{}));
    EXPECT_EQ(restored.generation(), 2u);
}

TEST_F(RestoredScanStateTest, AChangedScopeFlagsOnlyARestoredResult) {
    state.markScopeChanged();
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Empty{}));
    const auto generation = state.beginLoad();
    state.markScopeChanged();
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Loading{}));

    state.finishLoad(*generation, restoredRecordAt(1000));
    // Counting starts after the load. The single notification expected below also shows that the
    // mark made while loading was not carried over: a result already flagged would notify no one.
    const int before = phaseNotifications;
    state.markScopeChanged();
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Restored{restoredRecordAt(1000), true}));
    EXPECT_TRUE(state.scopeChanged());
    EXPECT_EQ(*state.record(), restoredRecordAt(1000));
    state.markScopeChanged();
    EXPECT_EQ(phaseNotifications, before + 1) << "a second call notifies no one";

    state.supersede();
    state.markScopeChanged();
    EXPECT_EQ(state.phase(), Phase(RestoredScanState::Superseded{}));
    EXPECT_FALSE(state.scopeChanged());
    EXPECT_EQ(state.record(), nullptr);
}

}  // namespace
}  // namespace mvcore
