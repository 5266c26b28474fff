// The seam between the mutation machinery and the code that carries out a
// plan: the cleanup, uninstall and Empty Trash executors implement
// `MutationExecutor` over their plan tables and the journal, and the engine
// object's start and worker call nothing else of them. Tests put a fake in
// its place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MVEngine/Applications.h"
#include "MVEngine/CleanupPlans.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine::mutation_lifecycle {

// What a start asks to run.
struct MutationRequest {
    MutationKind kind{};
    std::string planId;
    std::string token;
    // Uninstall only: the host's running applications, taken just before the
    // start (absent: not known).
    std::optional<std::vector<RunningAppInput>> running;
};

// A confirmed plan, checked but not yet spent.
struct PreparedAdmission {
    std::string operationId;  // the plan's operation id; names the run
    StopFlag stopFlag;        // the plan's own cancel flag
    // Spends the plan (its token is used up): `Busy`, `InvalidPlan` or
    // `NotConfirmed` when it is no longer confirmed with the token. It runs
    // under the lifecycle registry's lock, so it must be short and must not
    // call back into the lifecycle domain.
    std::function<EngineResult<void>()> claim;
    // Puts the spent plan back, confirmed with the same token. Must not throw.
    std::function<void()> restore;
};

class MutationExecutor {
public:
    virtual ~MutationExecutor() = default;

    // Finds the plan of `request` and checks that it is confirmed with its
    // token, trying the plan table's lock only: `Busy`, `InvalidPlan` or
    // `NotConfirmed`. Changes nothing.
    virtual EngineResult<PreparedAdmission> prepare_admission(const MutationRequest& request) = 0;

    // Runs the claimed plan on the mutation worker, items in plan order.
    //
    // The journal's begin record comes before any file is touched; the
    // executor calls `operation.mark_begun()` once it is durable and
    // `operation.mark_ended()` once the outcome and end records are. It checks
    // the operation's stop flag before each item (a raised flag makes the item
    // and every later one `cancelled`, untouched) and holds
    // `operation.item_guard()` around each item's physical step and the write
    // of its record, so a record stuck on a frozen volume still meets the
    // deadline. An error
    // before the begin record is durable is a rejection of the run; after it,
    // the run's physical outcome is uncertain.
    //
    // An item whose guard reports the deadline exceeded is reported
    // `timedOut`, whatever its step did, because the caller was already told
    // its outcome is unknown. The journal, though, records what the step
    // really did once it returned (`item_verdict`), so that History shows
    // where the item went.
    virtual EngineResult<MutationFinalResult> run(const MutationRequest& request, Operation& operation) = 0;

    // The journal holds an owned transaction whose commit is not yet durable.
    virtual bool commit_pending() = 0;

    // One more attempt at committing the pending owned transaction of
    // `operationId`: `Busy` when the journal is in use, another error when it
    // is not open or the commit fails again.
    virtual EngineResult<void> retry_pending_commit(const std::string& operationId) = 0;
};

// What one item's outcome becomes in the run's result and in its journal.
struct ItemVerdict {
    ItemOutcome reported;    // for the result
    ItemOutcome journalled;  // for the journal: always what the step did
    // The step returned after its watchdog had fired: the journal learns the
    // truth later than the run reported the item as timed out.
    bool late = false;

    bool operator==(const ItemVerdict&) const = default;
};

ItemVerdict item_verdict(ItemOutcome truth, ItemStepEnd end);

}  // namespace mvengine::mutation_lifecycle
