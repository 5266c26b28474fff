/*
 * Checks how the outcomes of a cleanup's items are summed up in one ResultKind. In these cases a
 * cancelled item, or an empty list, makes the result Stopped; otherwise it is Success if all items
 * were trashed and Partial if not. Each case is a plain list of outcomes that resultOf wraps in a
 * CleanupResult.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MVEngine/CleanupPlans.h"
#include "cleanup/plan.h"

namespace mvengine {
namespace {

// Only the outcomes differ between cases; the ids are fixed, and items are numbered from 0, so two
// outcomes become item-0 and item-1.
CleanupResult resultOf(const std::vector<ItemOutcome>& outcomes) {
    CleanupResult result;
    result.planId = "plan";
    result.operationId = "operation";
    result.sessionId = "session";
    int index = 0;
    for (const auto& outcome : outcomes) {
        result.items.push_back(ItemResult{.itemId = "item-" + std::to_string(index++), .outcome = outcome});
    }
    return result;
}

const ItemOutcome trashed = ItemOutcomeTrashed{.dest = "~/.local/share/Trash/files/a"};
const ItemOutcome cancelled = ItemOutcomeCancelled{};
const ItemOutcome timedOut = ItemOutcomeTimedOut{};

TEST(CleanupResultKindTest, StoppedWhenNothingRanOrAnyItemWasCancelled) {
    struct Case {
        const char* name;
        std::vector<ItemOutcome> outcomes;
    };
    // A cancelled item decides the result wherever it stands: a permission failure beside it gives
    // Stopped, while the same failure alone gives Partial in the next test. A time-out likewise
    // gives Stopped only through the cancelled item after it.
    const Case cases[] = {
        {"no items", {}},
        {"every item cancelled", {cancelled, cancelled}},
        {"cancelled after moves", {trashed, trashed, cancelled}},
        {"cancelled before a move", {cancelled, trashed}},
        {"time-out followed by an item", {trashed, timedOut, cancelled}},
        {"time-out first", {timedOut, cancelled, cancelled}},
        {"cancel beside a failure", {ItemOutcomePermissionDenied{}, cancelled}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanupResultKind(resultOf(c.outcomes)), ResultKind::Stopped) << c.name;
    }
}

TEST(CleanupResultKindTest, PartialWhenAnyItemWasNotCleanlyTrashed) {
    // Each outcome besides one clean move, first alone and then after it.
    const ItemOutcome others[] = {
        ItemOutcomeChangedDuringClean{.dest = "Trash"},
        ItemOutcomeSkipped{.reason = SkipReason::UserExcluded},
        ItemOutcomeSkipped{.reason = SkipReason::JournalUnavailable},
        ItemOutcomeSkipped{.reason = SkipReason::BundleNotRemoved},
        ItemOutcomeInUse{},
        ItemOutcomePermissionDenied{},
        ItemOutcomeGone{},
        ItemOutcomeChangedSinceScan{},
        ItemOutcomeProtected{},
        timedOut,  // the last item timed out: nothing followed to be cancelled
        ItemOutcomeDeleted{},
        ItemOutcomeDeleteFailed{.partial = true},
    };
    for (const auto& other : others) {
        // Prints the variant's alternative number, so the three Skipped cases share one number in
        // a failure message.
        SCOPED_TRACE(testing::Message() << "outcome case " << other.index());
        EXPECT_EQ(cleanupResultKind(resultOf({other})), ResultKind::Partial);
        EXPECT_EQ(cleanupResultKind(resultOf({trashed, other})), ResultKind::Partial);
        EXPECT_EQ(cleanupResultKind(resultOf({other, trashed, trashed})), ResultKind::Partial);
    }
}

TEST(CleanupResultKindTest, SuccessOnlyWhenEveryItemWasTrashed) {
    // An empty destination and one on another volume still count as trashed: the kind of outcome
    // matters here, not where the item went.
    const std::vector<ItemOutcome> cases[] = {
        {trashed},
        {trashed, ItemOutcomeTrashed{.dest = ""}, ItemOutcomeTrashed{.dest = "/mnt/d/.Trash-0/files/b"}},
    };
    for (const auto& outcomes : cases) {
        EXPECT_EQ(cleanupResultKind(resultOf(outcomes)), ResultKind::Success);
    }
}

TEST(CleanupPlanConstantsTest, ItemLimitAndOutcomeContractVersion) {
    EXPECT_EQ(cleanupPlanItemLimit(), 4096u);
    EXPECT_EQ(outcomeContractVersion(), 8u);
}

}  // namespace
}  // namespace mvengine
