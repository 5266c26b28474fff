/*
 * Checks that uninstall records start without claims and that plan results compare by case and by
 * everything nested in them. One filled plan and a copy with a single flag changed feed a table of
 * result pairs.
 */
#include <gtest/gtest.h>

#include <variant>

#include "MVEngine/Uninstall.h"

namespace mvengine {
namespace {

TEST(UninstallRecordsTest, UnfilledRecordsClaimNothing) {
    const UninstallRelatedRow row;
    // A row nobody has rated starts at Possible and unselected, so it takes an explicit assignment
    // to mark a related item for removal.
    EXPECT_EQ(row.confidence, AppsLeftoverConfidence::Possible);
    EXPECT_FALSE(row.preselected);

    const UninstallResult result;
    EXPECT_FALSE(result.blocked.has_value());
    EXPECT_TRUE(result.items.empty());
    // The moved amount starts as unavailable rather than as a measured zero.
    EXPECT_TRUE(std::holds_alternative<AllocationAmountUnavailable>(result.movedAllocation));
}

TEST(UninstallPlanResultTest, ResultsCompareByCaseAndPayload) {
    UninstallRelatedRow related;
    related.itemId = "r0";
    related.confidence = AppsLeftoverConfidence::Confirmed;
    related.allocatedBytes = 4096;
    related.preselected = true;
    UninstallPlanInfo plan;
    plan.planId = "p";
    plan.bundleId = "com.example.editor";
    plan.bundleBytes = 8192;
    plan.related = {related};
    // The bundle's 8192 plus the related item's 4096 gives 12288; the preselected sum is the same
    // because that one related item is preselected.
    plan.totalBytes = 12288;
    plan.preselectedBytes = 12288;
    UninstallPlanInfo unselected = plan;
    // Only this flag changes and the sums stay as they are, so the inequality expected below has
    // to come from comparing the nested rows.
    unselected.related[0].preselected = false;

    struct Case {
        const char* name;
        UninstallPlanResult a;
        UninstallPlanResult b;
        bool equal;
    };
    const Case cases[] = {
        {"same plan", UninstallPlanResultReady{plan}, UninstallPlanResultReady{plan}, true},
        {"related selection differs", UninstallPlanResultReady{plan},
         UninstallPlanResultReady{unselected}, false},
        {"same block", UninstallPlanResultBlocked{UninstallBlock::AppleApp},
         UninstallPlanResultBlocked{UninstallBlock::AppleApp}, true},
        {"blocks differ", UninstallPlanResultBlocked{UninstallBlock::Running},
         UninstallPlanResultBlocked{UninstallBlock::RunningUnknown}, false},
        {"ready is not blocked", UninstallPlanResultReady{}, UninstallPlanResultBlocked{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    }
}

}  // namespace
}  // namespace mvengine
