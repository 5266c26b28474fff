/*
 * Starts destructive runs on a worker thread and follows them to their answer. A start admits the
 * request, lets the executor prepare it, claims the lifecycle and passes a frame to the worker
 * through a locked cell. The worker runs the executor, gives back what the frame holds and then
 * publishes the answer. The blocking wait polls for that answer and releases a settled one.
 * Registering comes before the spawn and storing the thread handle after it, so a failed spawn has
 * to undo the registration.
 */
#include "engine_object/mutation_runs.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include "lifecycle/lifecycle.h"
#include "lifecycle/mutation_lifecycle.h"
#include "platform/services.h"

namespace mvengine {

namespace mutation_runs {

namespace {

using mutation_lifecycle::MutationExecutor;
using mutation_lifecycle::MutationRequest;
using mutation_lifecycle::Operation;

// How often the blocking wait looks at a run that has not settled.
constexpr std::chrono::milliseconds waitPollInterval{10};

std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

const void* token_of(const Engine::Impl& engine) {
    return engine.engine_token.get();
}

// Everything the worker needs, built before the claim and the spawn. It moves
// to the worker through a cell, so that a start whose spawn failed can take
// it back and roll back with it.
struct Frame {
    std::shared_ptr<MutationExecutor> executor;
    MutationRequest request;
    // Empty until the lifecycle claim succeeds.
    std::optional<lifecycle::WorkerLease> lease;
    std::shared_ptr<Operation> operation;
    // Held by the frame itself because the worker gets no reference to the engine, yet has to free
    // the domain's slot at the end.
    std::shared_ptr<MutationDomain> domain;
    std::function<void(const std::string&)> published;
    bool settled = false;     // the outcome is final or rejected
    bool dispatched = false;  // a worker or the start took charge of it
};

// The start holds the mutex from filling the cell until the worker's handle is stored. The frame
// leaves the cell once, taken either by the worker or by a start whose spawn failed.
struct FrameCell {
    std::mutex mutex;
    std::optional<Frame> frame;  // guarded by mutex
};

// Gives back what a run holds, in a fixed order: the executor, the lease, the worker's finished
// mark and last the slot. A caller must set the two flags first, since they decide what is given
// back and how.
void release_frame(Frame frame) {
    if (!frame.dispatched && frame.lease) {
        frame.operation->restore_plan();
        frame.settled = true;
    }
    if (!frame.settled && frame.lease) frame.lease->mark_uncertain();
    frame.executor.reset();
    frame.lease.reset();  // the lifecycle operation exits
    frame.operation->mark_worker_finished();
    // An unsettled run keeps its slot, so it is not taken for finished while its outcome is open.
    if (frame.settled) mutation_lifecycle::free_slot(*frame.domain, frame.operation->identity().operationId);
}

// Runs on the worker thread: takes the frame, runs the executor, turns the end into an answer and
// publishes it after the frame is gone.
void run_worker(FrameCell& cell) {
    Frame frame;
    {
        // Blocks here until the start has stored this thread's handle and is returning, so the
        // executor cannot begin earlier.
        std::lock_guard lock(cell.mutex);
        frame = std::move(*cell.frame);
        // Moving out of an optional leaves it engaged, so the cell is emptied explicitly.
        cell.frame.reset();
    }
    frame.dispatched = true;
    const std::shared_ptr<Operation> operation = frame.operation;

    // Preset to Cancelled for a stop that arrives before the run: the executor's run is then
    // skipped and this value is what answer_for judges.
    mutation_lifecycle::RunEnd end = EngineResult<MutationFinalResult>(fail(EngineError::Cancelled));
    bool commitPending = false;
    try {
        if (!operation->stop_requested()) end = frame.executor->run(frame.request, *operation);
        // Asked after a skipped run as well. If this call or the run throws, the end becomes an
        // abnormal failure and commitPending stays false.
        commitPending = frame.executor->commit_pending();
    } catch (...) {
        end = mutation_lifecycle::RunFailedAbnormally{};
    }

    mutation_lifecycle::RunAnswer answer = mutation_lifecycle::answer_for(*operation, end, commitPending);
    frame.settled = answer.settled;
    // An unsettled outcome is marked on the lease while the frame still owns it, because
    // release_frame drops the lease.
    if (!answer.settled && frame.lease) frame.lease->mark_uncertain();
    if (answer.restorePlan) operation->restore_plan();
    // Both are taken out before the frame is moved away, since they are used after release_frame
    // has dropped its own reference to the executor.
    const std::shared_ptr<MutationExecutor> executor = frame.executor;
    const std::function<void(const std::string&)> published = std::move(frame.published);
    // The frame goes first: a caller that sees a settled answer reads
    // History, clears it or starts the next run at once, and none of that
    // may find the slot still held by a run that is over.
    release_frame(std::move(frame));
    operation->publish(std::move(answer), executor);
    // Comes after publish, so a callback that polls this operation finds the answer in place. It
    // runs on the worker thread.
    if (published) published(operation->identity().operationId);
}

// Checks that the result holds the alternative belonging to the requested kind: a Cleanup request
// with an EmptyTrash result gives false, as does a value outside the enum.
bool kind_matches(const MutationFinalResult& result, MutationKind kind) {
    switch (kind) {
    case MutationKind::Cleanup: return std::holds_alternative<MutationFinalResultCleanup>(result);
    case MutationKind::Uninstall: return std::holds_alternative<MutationFinalResultUninstall>(result);
    case MutationKind::EmptyTrash: return std::holds_alternative<MutationFinalResultEmptyTrash>(result);
    }
    return false;
}

// A domain whose mutex a failed holder left behind answers `Busy` for good;
// waiting on it would never end.
bool busy_for_good(const Engine::Impl& engine) {
    return engine.mutation->mutex.failed();
}

}  // namespace

// A set executor stands in for all kinds. The answer may be null, which a start turns into
// Unsupported.
std::shared_ptr<MutationExecutor> MutationRunner::executor_for(MutationKind kind) const {
    if (executor) return executor;
    switch (kind) {
        case MutationKind::Cleanup: return cleanup;
        case MutationKind::EmptyTrash: return empty_trash;
        case MutationKind::Uninstall: return uninstall;
    }
    return nullptr;
}

// A thread the system cannot create comes back as nullopt instead of an exception, so the start
// can roll back. The name is set inside the new thread because the call names the current one.
WorkerSpawner named_worker_spawner() {
    return [](std::function<void()> body) -> std::optional<std::thread> {
        try {
            return std::thread([body = std::move(body)] {
                (void)platform::set_current_thread_name(workerThreadName);
                body();
            });
        } catch (const std::system_error&) {
            return std::nullopt;
        }
    };
}

// Returns a receipt while the run goes on in the worker. Up to the claim a failure returns
// directly; after it, the one remaining error path is the failed spawn, which unwinds the claim
// and the registration.
EngineResult<MutationReceipt> start_mutation_closed(Engine::Impl& engine, const MutationRequest& request,
                                                    const std::optional<LifecycleReservation>& callerReservation) {
    if (!engine.cleanup) return fail(EngineError::Unsupported);
    const std::shared_ptr<MutationExecutor> executor = engine.mutation_runner->executor_for(request.kind);
    if (!executor) return fail(EngineError::Unsupported);

    auto admission = mutation_lifecycle::admit_start(engine.mutation, token_of(engine), request.kind, request.planId,
                                                     request.token, callerReservation);
    if (!admission) return fail(admission.error());
    // A request that admission recognizes as already started gets the earlier receipt, and no
    // second worker is spawned.
    if (const auto* repeated = std::get_if<MutationReceipt>(&*admission)) return *repeated;
    // Held until the start returns: no other start and no plan-side call can
    // interleave with this one.
    mutation_lifecycle::IdlePermit permit = std::get<mutation_lifecycle::IdlePermit>(std::move(*admission));

    // Done before anything is reserved, so a request the executor refuses leaves no reservation to
    // give up.
    auto prepared = executor->prepare_admission(request);
    if (!prepared) return fail(prepared.error());

    // Filled only when the caller brought no reservation. Whether it is set decides below who
    // gives the reservation up.
    std::optional<LifecycleReservation> own;
    if (!callerReservation) {
        auto reserved = engine.lifecycle.reserve(LifecycleOperationKind::MutationExecution);
        if (!reserved) return fail(engineErrorFor(reserved.error()));
        own = std::move(*reserved);
    }
    const LifecycleReservation reservation = callerReservation ? *callerReservation : *own;

    // The stop flag placed here is the one also passed to the lifecycle claim below, so both sides
    // work with the same flag.
    auto operation = std::make_shared<Operation>(mutation_lifecycle::OperationIdentity{
        .operationId = prepared->operationId,
        .kind = request.kind,
        .planId = request.planId,
        .token = request.token,
        .itemDeadline = engine.cleanup->watchdog,
        .engineToken = engine.engine_token,
        .reservation = reservation,
        .stopFlag = prepared->stopFlag,
        .restore = prepared->restore,
    });
    Frame frame{.executor = executor,
                .request = request,
                .lease = std::nullopt,
                .operation = operation,
                .domain = engine.mutation,
                .published = engine.mutation_runner->published};

    auto lease = lifecycle::claim_mutation(engine.lifecycle.impl(), reservation, prepared->stopFlag, prepared->claim);
    if (!lease) {
        // A reservation the start made itself is given up before it was ever
        // entered.
        if (own) lifecycle::abandon_private(*engine.lifecycle.impl(), *own);
        return fail(lease.error());
    }
    // Only a reservation made here is handed over to the lease; one the caller brought stays the
    // caller's.
    if (own) lease->adopt_reservation();
    frame.lease.emplace(std::move(*lease));

    auto cell = std::make_shared<FrameCell>();
    // Held until the worker's handle is stored, so that the worker cannot end
    // (and be released) before its handle is in place.
    std::unique_lock cellLock(cell->mutex);
    cell->frame.emplace(std::move(frame));
    // Registered before the spawn, so the run can be found by its id before its worker does
    // anything.
    mutation_lifecycle::register_run(*engine.mutation, operation);

    // The lambda shares ownership of the cell, which therefore outlives this function's return.
    std::optional<std::thread> worker = engine.mutation_runner->spawn([cell] { run_worker(*cell); });
    if (!worker) {
        // No worker exists, so the frame is still in the cell. It is taken out while the lock is
        // held.
        Frame back = std::move(*cell->frame);
        cell->frame.reset();
        cellLock.unlock();
        operation->restore_plan();
        mutation_lifecycle::withdraw_run(*engine.mutation, operation->identity().operationId);
        // With both flags set, release_frame neither restores the plan a second time nor marks the
        // lease uncertain: nothing ran, so it just drops the lease and frees the slot.
        back.settled = true;
        back.dispatched = true;
        release_frame(std::move(back));
        return fail(EngineError::Busy);
    }
    // The cell lock is still held here and is let go only after the receipt has been built, so the
    // worker cannot begin before the handle is stored and the answer is ready.
    operation->set_worker(std::move(*worker));
    return operation->receipt();
}

// Turns a rejection into the error a blocking caller sees. WorkerUnavailable shares InvalidPlan
// with values outside the enum.
EngineError error_for_rejection(MutationStartFailure reason) noexcept {
    switch (reason) {
    case MutationStartFailure::InvalidSession: return EngineError::InvalidSession;
    case MutationStartFailure::InvalidPlan: return EngineError::InvalidPlan;
    case MutationStartFailure::NotConfirmed: return EngineError::NotConfirmed;
    case MutationStartFailure::StaleScan: return EngineError::StaleScan;
    case MutationStartFailure::PlanChanged: return EngineError::PlanChanged;
    case MutationStartFailure::JournalUnavailable: return EngineError::JournalUnavailable;
    case MutationStartFailure::Unsupported: return EngineError::Unsupported;
    case MutationStartFailure::WorkerUnavailable: return EngineError::InvalidPlan;
    case MutationStartFailure::CancelledBeforeMutation: return EngineError::Cancelled;
    case MutationStartFailure::ExclusionsUnreadable: return EngineError::ExclusionsUnreadable;
    }
    return EngineError::InvalidPlan;
}

// Repeats the release while it answers Busy, yielding in between. Success, another error or a
// domain that is busy for good ends the loop.
EngineResult<void> wait_terminal_release(Engine::Impl& engine, const std::string& operationId) {
    for (;;) {
        auto released = mutation_lifecycle::release_mutation_result(*engine.mutation, operationId, token_of(engine));
        if (released || released.error() != EngineError::Busy || busy_for_good(engine)) return released;
        std::this_thread::yield();
    }
}

// Blocks without a time limit until the run is settled, is left uncertain by a worker that has
// ended, or can no longer be looked up. A settled answer is released before it is returned, and a
// failed release replaces it with that error.
EngineResult<MutationFinalResult> wait_mutation(Engine::Impl& engine, const std::string& operationId) {
    for (;;) {
        auto run = mutation_lifecycle::find_operation(*engine.mutation, operationId, token_of(engine));
        if (!run) {
            if (run.error() != EngineError::Busy || busy_for_good(engine)) return fail(run.error());
            std::this_thread::yield();
            continue;
        }
        // Read before the answer: an uncertain answer seen after the worker
        // ended changes only through a finalization retry, which nobody here
        // will make.
        const bool workerEnded = (*run)->worker_finished();
        const MutationPoll answer = (*run)->poll();
        // Gives up this thread's reference before the release or the sleep, so the wait does not
        // keep the operation alive meanwhile.
        run->reset();

        if (const auto* settled = std::get_if<MutationPollFinal>(&answer)) {
            if (auto released = wait_terminal_release(engine, operationId); !released) return fail(released.error());
            return settled->result;
        }
        if (const auto* rejected = std::get_if<MutationPollRejected>(&answer)) {
            if (auto released = wait_terminal_release(engine, operationId); !released) return fail(released.error());
            return fail(error_for_rejection(rejected->reason));
        }
        // An uncertain answer is returned as an error without releasing the run, here and in the
        // next case, so its id is left for a later poll or finalization retry. While the worker
        // still runs, the loop goes on instead.
        if (workerEnded && std::holds_alternative<MutationPollDurabilityUncertain>(answer)) {
            return fail(EngineError::JournalUnavailable);
        }
        if (workerEnded && std::holds_alternative<MutationPollPhysicalOutcomeUncertain>(answer)) {
            return fail(EngineError::DeadlineExceeded);
        }
        std::this_thread::sleep_for(waitPollInterval);
    }
}

// Starts a run and waits for it on the caller's thread. No reservation is passed, so the start
// makes its own. By the time the kind is compared the run has ended and been released, so a
// mismatch reports InvalidPlan but undoes nothing.
EngineResult<MutationFinalResult> execute_mutation(Engine::Impl& engine, const MutationRequest& request) {
    auto receipt = start_mutation_closed(engine, request, std::nullopt);
    if (!receipt) return fail(receipt.error());
    auto result = wait_mutation(engine, receipt->operationId);
    if (!result) return fail(result.error());
    if (!kind_matches(*result, request.kind)) return fail(EngineError::InvalidPlan);
    return result;
}

}  // namespace mutation_runs

// ---------------------------------------------------------------------------
// The interface operations that follow a started run.

EngineResult<MutationPoll> Engine::pollMutation(const std::string& operationId) const {
    // The token goes along with the id so that an engine sharing this domain does not reach a run
    // that another engine started; the three operations below pass it for the same reason.
    return at_boundary([&] {
        return mutation_lifecycle::poll_mutation(*impl_->mutation, operationId, impl_->engine_token.get());
    });
}

EngineResult<MutationStatus> Engine::requestMutationStop(const std::string& operationId) const {
    return at_boundary([&] {
        return mutation_lifecycle::request_mutation_stop(*impl_->mutation, operationId, impl_->engine_token.get());
    });
}

EngineResult<MutationPoll> Engine::retryMutationFinalization(const std::string& operationId) const {
    return at_boundary([&] {
        return mutation_lifecycle::retry_mutation_finalization(*impl_->mutation, operationId,
                                                               impl_->engine_token.get());
    });
}

EngineResult<void> Engine::releaseMutationResult(const std::string& operationId) const {
    return at_boundary([&] {
        return mutation_lifecycle::release_mutation_result(*impl_->mutation, operationId,
                                                           impl_->engine_token.get());
    });
}

}  // namespace mvengine
