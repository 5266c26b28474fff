/*
 * Checks equality of the answers a mutation poll can give, and what a readiness record says before
 * it is filled. The comparisons matter because several answers carry the same status type, so the
 * payload alone cannot tell them apart.
 */
#include <gtest/gtest.h>

#include "MVEngine/Mutations.h"

namespace mvengine {
namespace {

TEST(MutationPollTest, AnswersCompareByCaseAndPayload) {
    const MutationStatus running{
        .receipt = {.operationId = "op-1", .kind = MutationKind::Cleanup},
        .stage = MutationStage::Executing,
        .pendingWorkers = 1,
    };
    // Each variant is a copy of the running status with one field changed, so an unequal result
    // can come from that field alone.
    MutationStatus stopping = running;
    stopping.stopRequested = true;
    MutationStatus otherKind = running;
    otherKind.receipt.kind = MutationKind::Uninstall;

    CleanupResult done;
    done.planId = "p";
    done.operationId = "op-1";
    CleanupResult other = done;
    other.operationId = "op-2";
    // The final answer nests three levels: the poll holds a final result, which holds the cleanup
    // result. "op-1" against "op-2" at the innermost level must still make two polls unequal.
    const MutationFinalResult cleanupDone = MutationFinalResultCleanup{done};
    const MutationFinalResult cleanupOther = MutationFinalResultCleanup{other};

    struct Case {
        const char* name;
        MutationPoll a;
        MutationPoll b;
        bool equal;
    };
    // The rows with the uncertain answers reuse the same running status on both sides, so what
    // sets them apart is the alternative held.
    const Case cases[] = {
        {"same pending status", MutationPollPending{running}, MutationPollPending{running}, true},
        {"stop flag differs", MutationPollPending{running}, MutationPollPending{stopping}, false},
        {"receipt kind differs", MutationPollPending{running}, MutationPollPending{otherKind}, false},
        {"pending is not uncertain", MutationPollPending{running},
         MutationPollDurabilityUncertain{running}, false},
        {"the two uncertainties differ", MutationPollDurabilityUncertain{running},
         MutationPollPhysicalOutcomeUncertain{running}, false},
        {"rejection reasons differ", MutationPollRejected{MutationStartFailure::InvalidPlan},
         MutationPollRejected{MutationStartFailure::WorkerUnavailable}, false},
        {"same final result", MutationPollFinal{cleanupDone}, MutationPollFinal{cleanupDone}, true},
        {"final results differ", MutationPollFinal{cleanupDone}, MutationPollFinal{cleanupOther}, false},
        {"final kinds differ", MutationPollFinal{cleanupDone},
         MutationPollFinal{MutationFinalResultEmptyTrash{}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    }
}

TEST(MutationReadinessTest, AnUnfilledReadinessNeverClaimsTheDomainIsQuiet) {
    // The answer when the domain's lock could not be taken: no run seen, and
    // still not quiescent, so nothing may rely on the domain being idle.
    const MutationReadiness readiness;
    EXPECT_FALSE(readiness.activeReceipt.has_value());
    EXPECT_EQ(readiness.pendingWorkers, 0u);
    EXPECT_FALSE(readiness.durabilityPending);
    // Checked beside the empty receipt and zero workers because those alone would suggest an idle
    // domain; a caller must read this flag and not infer quiet from them.
    EXPECT_FALSE(readiness.mutationQuiescent);
}

}  // namespace
}  // namespace mvengine
