/*
 * Guards three properties of the History records: what a default-constructed record claims, how
 * results and reports compare, and how the result variant lines up with the recorded item
 * outcomes. The line-up is checked at compile time, the rest when the tests run.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <variant>

#include "MVEngine/JournalHistory.h"

namespace mvengine {
namespace {

TEST(HistoryItemTest, AnUnfilledItemClaimsNothingHappened) {
    // An item the projection has not filled must not read as moved, as a
    // known place, or as a measured size.
    const HistoryItem item;
    // This default has to be set explicitly in the record. A default-constructed variant holds its
    // first alternative, which here is HistoryItemResultMoved, so without an initializer an
    // unfilled item would read as moved.
    EXPECT_TRUE(std::holds_alternative<HistoryItemResultNotRecorded>(item.result));
    EXPECT_EQ(item.whereNow, WhereNow::Unknown);
    EXPECT_TRUE(std::holds_alternative<AllocationAmountUnavailable>(item.allocatedAmount));
    EXPECT_FALSE(item.allocatedBytes.has_value());

    const HistoryOperation row;
    EXPECT_EQ(row.kind, OperationKind::Cleanup);  // a begin record without a kind
    // Together with the missing end time, an unfilled row reads as a run that did not finish, not
    // as a completed one.
    EXPECT_EQ(row.status, HistoryOperationStatus::Interrupted);
    EXPECT_FALSE(row.endedSecs.has_value());
    EXPECT_TRUE(std::holds_alternative<AllocationAmountUnavailable>(row.movedAllocation));

    EXPECT_EQ(ReconciledItem{}.state, ReconciledState::Unverifiable);
    EXPECT_EQ(HistoryItemResultInterrupted{}.state, ReconciledState::Unverifiable);
}

// Two results are equal when they hold the same alternative and its payload is equal. The rows
// cover both ways to differ: moved against moved-changed differs by alternative alone, while two
// skips differ by their reason.
TEST(HistoryItemResultTest, ResultsCompareByCaseAndPayload) {
    struct Case {
        const char* name;
        HistoryItemResult a;
        HistoryItemResult b;
        bool equal;
    };
    const Case cases[] = {
        {"moved is not moved-changed", HistoryItemResultMoved{}, HistoryItemResultMovedChanged{}, false},
        {"same skip reason", HistoryItemResultSkipped{SkipReason::OtherVolume},
         HistoryItemResultSkipped{SkipReason::OtherVolume}, true},
        {"skip reasons differ", HistoryItemResultSkipped{SkipReason::OtherVolume},
         HistoryItemResultSkipped{SkipReason::SymlinkInPath}, false},
        {"partial delete differs", HistoryItemResultDeleteFailed{true},
         HistoryItemResultDeleteFailed{false}, false},
        {"reconciled states differ", HistoryItemResultInterrupted{ReconciledState::Missing},
         HistoryItemResultInterrupted{ReconciledState::Replaced}, false},
        {"interrupted is not not-recorded", HistoryItemResultInterrupted{ReconciledState::Unverifiable},
         HistoryItemResultNotRecorded{}, false},
        {"deleted is not gone", HistoryItemResultDeleted{}, HistoryItemResultGone{}, false},
    };
    for (const auto& c : cases) {
        // The row's name is printed on failure, since the compared values alone would not tell
        // which row broke.
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    }
}

// The projection maps a recorded item outcome to the History result of the
// same position, so the two vocabularies must line up case for case.
template <std::size_t I, class Outcome, class Result>
constexpr bool sameAt =
    std::is_same_v<std::variant_alternative_t<I, ItemOutcome>, Outcome> &&
    std::is_same_v<std::variant_alternative_t<I, HistoryItemResult>, Result>;

TEST(HistoryItemResultTest, LeadingCasesMirrorTheItemOutcomes) {
    // The two sizes make an added alternative stop the build until this list is revisited. The
    // twelve outcomes take positions 0 to 11 in both variants; the two results left over,
    // interrupted and not recorded, have no outcome to mirror and so must come after them.
    static_assert(std::variant_size_v<ItemOutcome> == 12);
    static_assert(std::variant_size_v<HistoryItemResult> == 14);
    static_assert(sameAt<0, ItemOutcomeTrashed, HistoryItemResultMoved>);
    static_assert(sameAt<1, ItemOutcomeChangedDuringClean, HistoryItemResultMovedChanged>);
    static_assert(sameAt<2, ItemOutcomeSkipped, HistoryItemResultSkipped>);
    static_assert(sameAt<3, ItemOutcomeInUse, HistoryItemResultInUse>);
    static_assert(sameAt<4, ItemOutcomePermissionDenied, HistoryItemResultPermissionDenied>);
    static_assert(sameAt<5, ItemOutcomeGone, HistoryItemResultGone>);
    static_assert(sameAt<6, ItemOutcomeChangedSinceScan, HistoryItemResultChangedSinceScan>);
    static_assert(sameAt<7, ItemOutcomeProtected, HistoryItemResultProtected>);
    static_assert(sameAt<8, ItemOutcomeCancelled, HistoryItemResultCancelled>);
    static_assert(sameAt<9, ItemOutcomeTimedOut, HistoryItemResultTimedOut>);
    static_assert(sameAt<10, ItemOutcomeDeleted, HistoryItemResultDeleted>);
    static_assert(sameAt<11, ItemOutcomeDeleteFailed, HistoryItemResultDeleteFailed>);
    // The assertions above have already held by the time this runs; a mismatch breaks the build
    // instead of failing the test.
    SUCCEED();
}

TEST(JournalOpenReportTest, ReportsDifferingInAReconciledItemAreNotEqual) {
    // A kept report is handed out again; equality must reach the item states.
    const JournalOpenReport first{
        .truncatedTailBytes = 17,
        .reconciled = {{.operationId = "op", .items = {{"a", ReconciledState::InPlace}}}},
    };
    JournalOpenReport changed = first;
    // The copy owns its own vectors, so this edit leaves the first report as it was. The two now
    // differ in a single state, two vectors deep, which a comparison of the outer fields or of the
    // vector sizes would miss.
    changed.reconciled[0].items[0].state = ReconciledState::Missing;
    EXPECT_EQ(first, JournalOpenReport(first));
    EXPECT_NE(first, changed);
}

}  // namespace
}  // namespace mvengine
