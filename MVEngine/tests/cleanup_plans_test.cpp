#include <gtest/gtest.h>

#include <variant>

#include "MVEngine/CleanupPlans.h"

namespace mvengine {
namespace {

TEST(ItemOutcomeTest, OutcomesCompareByCaseAndPayload) {
    // Moved and moved-but-changed carry the same kind of payload and must
    // still never be taken for one another.
    struct Case {
        ItemOutcome a;
        ItemOutcome b;
        bool equal;
    };
    const Case cases[] = {
        {ItemOutcomeTrashed{.dest = "Trash/a"}, ItemOutcomeTrashed{.dest = "Trash/a"}, true},
        {ItemOutcomeTrashed{.dest = "Trash/a"}, ItemOutcomeTrashed{.dest = "Trash/b"}, false},
        {ItemOutcomeTrashed{.dest = "Trash/a"}, ItemOutcomeChangedDuringClean{.dest = "Trash/a"}, false},
        {ItemOutcomeSkipped{.reason = SkipReason::OtherVolume},
         ItemOutcomeSkipped{.reason = SkipReason::OtherVolume}, true},
        {ItemOutcomeSkipped{.reason = SkipReason::BundleNotRemoved},
         ItemOutcomeSkipped{.reason = SkipReason::UninstallBlocked}, false},
        {ItemOutcomeDeleteFailed{.partial = false}, ItemOutcomeDeleteFailed{.partial = true}, false},
        {ItemOutcomeGone{}, ItemOutcomeGone{}, true},
        {ItemOutcomeCancelled{}, ItemOutcomeTimedOut{}, false},
        {ItemOutcomeChangedSinceScan{}, ItemOutcomeChangedDuringClean{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cases " << c.a.index() << " and " << c.b.index());
        EXPECT_EQ(c.a == c.b, c.equal);
        const ItemResult left{.itemId = "x", .outcome = c.a};
        const ItemResult right{.itemId = "x", .outcome = c.b};
        EXPECT_EQ(left == right, c.equal);
    }
}

TEST(CleanupAccountingTest, AFreshAccountingClaimsNoFigure) {
    // Absent means "not known": an accounting that was never filled in must
    // not read as a measured zero or as zero bytes freed.
    const CleanupAccounting accounting;
    EXPECT_TRUE(std::holds_alternative<AllocationAmountUnavailable>(accounting.movedAllocation));
    EXPECT_FALSE(accounting.freedBytes.has_value());
    EXPECT_FALSE(accounting.freeBeforeBytes.has_value());
    EXPECT_FALSE(accounting.freeAfterBytes.has_value());
}

}  // namespace
}  // namespace mvengine
