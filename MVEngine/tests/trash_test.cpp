/*
 * Checks what the records for emptying the trash say before they are filled in, and what counts as
 * a difference between two outcomes or two plans. Outcomes are compared through a table of pairs,
 * plans by changing one field of a copy.
 */
#include <gtest/gtest.h>

#include <variant>

#include "MVEngine/Trash.h"

namespace mvengine {
namespace {

TEST(EmptyTrashResultTest, AnUnfilledItemResultNeverClaimsADeletion) {
    const EmptyTrashItemResult item;
    // Deleted and Gone both say the item is no longer there, so a result that was never filled in
    // must hold neither.
    EXPECT_FALSE(std::holds_alternative<EmptyTrashOutcomeDeleted>(item.outcome));
    EXPECT_FALSE(std::holds_alternative<EmptyTrashOutcomeGone>(item.outcome));
    EXPECT_EQ(EmptyTrashResult{}.freedBytes, 0u);
}

TEST(EmptyTrashOutcomeTest, OutcomesCompareByCaseAndPayload) {
    struct Case {
        const char* name;
        EmptyTrashOutcome a;
        EmptyTrashOutcome b;
        bool equal;
    };
    // Where two cases are set against each other, their payloads match, as with true in both
    // Locked and PermissionDenied, so only the case can make them unequal.
    const Case cases[] = {
        {"same partial lock", EmptyTrashOutcomeLocked{true}, EmptyTrashOutcomeLocked{true}, true},
        {"partial differs", EmptyTrashOutcomeLocked{true}, EmptyTrashOutcomeLocked{false}, false},
        {"locked is not permission denied", EmptyTrashOutcomeLocked{true},
         EmptyTrashOutcomePermissionDenied{true}, false},
        {"permission denied is not failed", EmptyTrashOutcomePermissionDenied{false},
         EmptyTrashOutcomeFailed{false}, false},
        {"deleted is not gone", EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeGone{}, false},
        {"changed item is not changed folder", EmptyTrashOutcomeChangedSinceListing{},
         EmptyTrashOutcomeRootChanged{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    }
}

TEST(EmptyTrashPlanTest, PlansDifferingInOneItemAreNotEqual) {
    const EmptyTrashPlan plan{
        .planId = "p",
        .itemCount = 2,
        .totalBytes = 4096,
        .items = {{"t0", 4096, true}, {"t1", std::nullopt, false}},
    };
    EmptyTrashPlan measured = plan;
    // An empty optional never equals one that holds a value, so this single change must make the
    // plans unequal even though both totals stay at 4096.
    measured.items[1].allocatedBytes = 0;  // unmeasured is not zero bytes
    EXPECT_EQ(plan, EmptyTrashPlan(plan));
    EXPECT_NE(plan, measured);
}

}  // namespace
}  // namespace mvengine
