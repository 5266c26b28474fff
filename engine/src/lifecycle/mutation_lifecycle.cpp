/*
 * Takes a mutation run from admission through polling to release, inside a shared domain with one
 * active slot. `admit_start` answers with an idle permit or the receipt of a matching run,
 * `register_run` fills the slot, and `item_guard` puts each item under a watchdog deadline.
 * `answer_for` turns the way a run ended into an answer, which `publish` stores for `poll`. The
 * domain's mutex covers the slot and the retained runs, `answerMutex_` the published answer, and
 * `watchdog_.mutex` the current step; where the first two are held together, the domain's comes
 * first. An uncertain commit keeps the slot until `retry_mutation_finalization` settles it or
 * `free_slot` is called.
 */
#include "lifecycle/mutation_lifecycle.h"

#include <algorithm>
#include <utility>

#include "lifecycle/mutation_executor.h"

namespace mvengine::mutation_lifecycle {

namespace {

std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

// Contention and a failed earlier holder look the same to callers, which give up at once instead
// of waiting.
bool acquired(PoisonableMutex::TryResult result) {
    return result == PoisonableMutex::TryResult::Acquired;
}

// Pending and uncertain answers do not count, so `release_mutation_result` refuses to drop a run
// that has one of them.
bool is_settled(const MutationPoll& answer) {
    return std::holds_alternative<MutationPollFinal>(answer) ||
           std::holds_alternative<MutationPollRejected>(answer);
}

// A run of `engineToken` in the held domain, or null.
std::shared_ptr<Operation> retained_run(const MutationDomain& domain, const std::string& operationId,
                                        const void* engineToken) {
    auto found = domain.retained.find(operationId);
    if (found == domain.retained.end()) return nullptr;
    // Engines are told apart by address. Another engine's run looks just like a missing one, so
    // callers report `InvalidPlan` for both.
    if (found->second->identity().engineToken.get() != engineToken) return nullptr;
    return found->second;
}

}  // namespace

// ---------------------------------------------------------------------------
// The item watchdog.

ItemGuard::ItemGuard(std::shared_ptr<Operation> operation, std::uint64_t step) noexcept
    : operation_(std::move(operation)), step_(step) {}

// Works once: the first call stores the verdict in `end_`, so the destructor can call it again
// without ending the step twice or setting the stage back.
ItemStepEnd ItemGuard::finish_step() noexcept {
    if (end_) return *end_;
    if (!operation_) return ItemStepEnd{};
    end_ = ItemStepEnd{.deadlineExceeded = operation_->end_step(step_)};
    // Also replaces `PhysicalPending` when a late step finally returns.
    operation_->set_stage(MutationStage::Reconciling);
    return *end_;
}

// The guard count falls here and not in `finish_step`, so whatever is done between the two, such
// as writing the item's record, still shows as pending work in `status`.
ItemGuard::~ItemGuard() {
    if (!operation_) return;
    finish_step();
    operation_->guardCount_.fetch_sub(1, std::memory_order_seq_cst);
}

// Arms the watchdog for one item. The count goes up first so that `status` sees the guard from the
// start, and it is taken back if the thread can't be created, because no guard would then exist to
// lower it.
ItemGuard Operation::item_guard() {
    guardCount_.fetch_add(1, std::memory_order_seq_cst);
    set_stage(MutationStage::Executing);
    std::uint64_t step = 0;
    bool wake = false;
    {
        std::lock_guard lock(watchdog_.mutex);
        // The thread starts with the first item and serves the later ones too. Clearing `shutdown`
        // lets a new thread run after `stop_watchdog` has ended an earlier one.
        if (!watchdog_.thread.joinable()) {
            watchdog_.shutdown = false;
            try {
                // The thread holds a bare `this` and no reference, so it must be joined before the
                // operation's members go; the destructor does that first.
                watchdog_.thread = std::thread([this] { watch_steps(); });
            } catch (...) {
                guardCount_.fetch_sub(1, std::memory_order_seq_cst);
                throw;
            }
        }
        // A fresh number for each step lets `end_step` tell its own step from a newer one.
        step = ++watchdog_.step;
        watchdog_.armed = true;
        // With a 10 s limit, step 1 armed at 0 s and step 2 at 4 s, the thread wakes at 10 s,
        // finds the deadline is now 14 s and waits again, with no notify needed in between.
        watchdog_.deadline = std::chrono::steady_clock::now() + identity_.itemDeadline;
        // A thread waiting on an earlier deadline wakes by itself and then
        // waits for this one; only a thread with nothing armed needs waking.
        wake = watchdog_.idle;
    }
    // Notified after the lock is released, so the woken thread can take the mutex at once.
    if (wake) watchdog_.wake.notify_one();
    // `shared_from_this` needs the operation to be owned by a `shared_ptr`; the guard then keeps
    // it alive until the item is done.
    return ItemGuard(shared_from_this(), step);
}

// Holds the mutex except while waiting and checks every condition again after each wake, so
// spurious or stale wakes do no harm. A step that ends in time just clears `armed`; the thread
// finds that out at the old deadline and goes idle.
void Operation::watch_steps() {
    std::unique_lock lock(watchdog_.mutex);
    while (!watchdog_.shutdown) {
        if (!watchdog_.armed) {
            watchdog_.idle = true;
            watchdog_.wake.wait(lock);
            watchdog_.idle = false;
            continue;
        }
        if (std::chrono::steady_clock::now() < watchdog_.deadline) {
            watchdog_.wake.wait_until(lock, watchdog_.deadline);
            continue;
        }
        watchdog_.expiredStep = watchdog_.step;
        // Disarming makes the watchdog fire at most once for a step.
        watchdog_.armed = false;
        deadlineExceeded_.store(true, std::memory_order_seq_cst);
        // The executor checks this flag before each item, so the items after the stuck one are
        // cancelled untouched.
        identity_.stopFlag->store(true, std::memory_order_seq_cst);
        // Set while the mutex is held: `finish_step` must pass through `end_step` and the same
        // mutex before it sets `Reconciling`, so this stage can't overwrite that one.
        set_stage(MutationStage::PhysicalPending);
    }
}

// True when the watchdog fired for this very step: if step 3 expired, `end_step(3)` is true and
// `end_step(4)` is false. The clock is not read here, so a step that returns just past its
// deadline, but before the thread has acted, still counts as in time.
bool Operation::end_step(std::uint64_t step) noexcept {
    std::lock_guard lock(watchdog_.mutex);
    if (watchdog_.step == step) watchdog_.armed = false;
    return watchdog_.expiredStep == step;
}

// Does nothing when no thread runs, so the destructor may call it again after
// `mark_worker_finished`. The join is outside the lock because the thread needs the mutex to see
// `shutdown`.
void Operation::stop_watchdog() noexcept {
    {
        std::lock_guard lock(watchdog_.mutex);
        if (!watchdog_.thread.joinable()) return;
        watchdog_.shutdown = true;
    }
    watchdog_.wake.notify_one();
    watchdog_.thread.join();
}

void Operation::mark_worker_finished() noexcept {
    // Stopped before the flag is raised, so whoever sees the worker finished knows that no
    // watchdog can still change the stage or raise the stop flag.
    stop_watchdog();
    workerFinished_.store(true, std::memory_order_seq_cst);
}

ItemVerdict item_verdict(ItemOutcome truth, ItemStepEnd end) {
    // Initializers run in order, so `reported` copies `truth` before `journalled` moves from it.
    if (!end.deadlineExceeded) return ItemVerdict{.reported = truth, .journalled = std::move(truth), .late = false};
    // An item whose step succeeded after its deadline is reported as timed out, while the journal
    // gets the success.
    return ItemVerdict{.reported = ItemOutcomeTimedOut{}, .journalled = std::move(truth), .late = true};
}

// ---------------------------------------------------------------------------
// One run.

Operation::Operation(OperationIdentity identity) : identity_(std::move(identity)) {}

Operation::~Operation() {
    // Comes first because the watchdog thread still uses this object's members.
    stop_watchdog();
    // Only a release joins the worker; a run dropped without one (its engine
    // and domain went away) leaves the worker to end on its own. The worker
    // itself may hold the last reference, and must not join itself.
    std::lock_guard lock(workerMutex_);
    // Empty when `take_worker` has already handed the thread to a release.
    if (!worker_.joinable()) return;
    if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();
    } else {
        // On any other thread this waits for the worker to end; destroying a joinable
        // `std::thread` would terminate the process.
        worker_.join();
    }
}

MutationReceipt Operation::receipt() const {
    return MutationReceipt{.operationId = identity_.operationId, .kind = identity_.kind};
}

bool Operation::stop_requested() const noexcept {
    return identity_.stopFlag->load(std::memory_order_seq_cst);
}

// Each value is loaded separately, so the result is not one atomic snapshot. `pendingWorkers`
// takes the larger of guards and worker, since the worker's own guard is not extra work: one guard
// on a running worker gives 0 + max(1, 1) = 1.
MutationStatus Operation::status() const {
    const std::uint32_t guards = guardCount_.load(std::memory_order_seq_cst);
    const std::uint32_t worker = worker_finished() ? 0 : 1;
    const std::uint32_t retrying = retrying_.load(std::memory_order_seq_cst) ? 1 : 0;
    return MutationStatus{.receipt = receipt(),
                          .stage = stage_.load(std::memory_order_seq_cst),
                          .stopRequested = stop_requested(),
                          .deadlineExceeded = deadlineExceeded_.load(std::memory_order_seq_cst),
                          .pendingWorkers = retrying + std::max(guards, worker)};
}

void Operation::set_stage(MutationStage stage) noexcept {
    stage_.store(stage, std::memory_order_seq_cst);
    // Wakes threads blocked in an atomic wait on the stage.
    stage_.notify_all();
}

void Operation::request_stop() noexcept {
    identity_.stopFlag->store(true, std::memory_order_seq_cst);
    // The flag is raised in any case, but after a missed deadline the stage is left alone so that
    // it can go on showing the stuck step.
    if (!deadlineExceeded_.load(std::memory_order_seq_cst)) set_stage(MutationStage::StopRequested);
}

void Operation::restore_plan() const noexcept {
    try {
        if (identity_.restore) identity_.restore();
    } catch (...) {
        // The plan stays spent.
    }
}

// Copies the answer under the lock and builds the status after it. The uncertain answers get a
// fresh status, because the stored one dates from when it was published; settled answers are
// returned as stored.
MutationPoll Operation::poll() const {
    std::optional<MutationPoll> answer;
    {
        std::lock_guard lock(answerMutex_);
        answer = published_;
    }
    if (!answer) return MutationPollPending{status()};
    if (std::holds_alternative<MutationPollDurabilityUncertain>(*answer))
        return MutationPollDurabilityUncertain{status()};
    if (std::holds_alternative<MutationPollPhysicalOutcomeUncertain>(*answer))
        return MutationPollPhysicalOutcomeUncertain{status()};
    return std::move(*answer);
}

bool Operation::settled_answer() const {
    std::lock_guard lock(answerMutex_);
    return published_ && is_settled(*published_);
}

// The executor is kept just for unsettled answers, so that a later retry can reach the journal.
void Operation::publish(RunAnswer answer, std::shared_ptr<MutationExecutor> finalization) {
    std::lock_guard lock(answerMutex_);
    if (!answer.settled) finalization_ = std::move(finalization);
    if (std::holds_alternative<MutationPollDurabilityUncertain>(answer.answer)) {
        retainedResult_ = std::move(answer.retainedResult);
        // Raised under the same lock as the answer, so a poll that returns the uncertain answer
        // never comes before the flag.
        durabilityPending_.store(true, std::memory_order_seq_cst);
    }
    published_ = std::move(answer.answer);
}

void Operation::set_worker(std::thread worker) {
    std::lock_guard lock(workerMutex_);
    // The member must hold no running thread here: assigning over a joinable `std::thread`
    // terminates the process.
    worker_ = std::move(worker);
}

// Leaves an empty thread behind, so one caller gets the worker and can join it without holding
// `workerMutex_`.
std::thread Operation::take_worker() {
    std::lock_guard lock(workerMutex_);
    return std::exchange(worker_, std::thread());
}

MutationStartFailure rejection_reason(EngineError error) noexcept {
    switch (error) {
    case EngineError::InvalidSession: return MutationStartFailure::InvalidSession;
    case EngineError::Unsupported: return MutationStartFailure::Unsupported;
    case EngineError::NotConfirmed: return MutationStartFailure::NotConfirmed;
    case EngineError::PlanChanged: return MutationStartFailure::PlanChanged;
    case EngineError::JournalUnavailable: return MutationStartFailure::JournalUnavailable;
    case EngineError::Cancelled: return MutationStartFailure::CancelledBeforeMutation;
    case EngineError::StaleScan: return MutationStartFailure::StaleScan;
    case EngineError::ExclusionsUnreadable: return MutationStartFailure::ExclusionsUnreadable;
    // Errors without a counterpart, `Busy` among them, become `InvalidPlan`.
    default: return MutationStartFailure::InvalidPlan;
    }
}

// The order of the checks matters: abnormal ends first, then errors, then doubts about durability,
// and a final answer when nothing else applies. Settled answers need no retry, and `restorePlan`
// is set just for rejections, where the run had not begun.
RunAnswer answer_for(const Operation& operation, const RunEnd& end, bool journalCommitPending) {
    const auto answer = [](MutationPoll poll, bool settled, bool restorePlan) {
        return RunAnswer{.answer = std::move(poll),
                         .settled = settled,
                         .restorePlan = restorePlan,
                         .retainedResult = std::nullopt};
    };
    const auto uncertain = [&] {
        return answer(MutationPollPhysicalOutcomeUncertain{operation.status()}, false, false);
    };
    if (std::holds_alternative<RunFailedAbnormally>(end)) return uncertain();
    const auto& result = std::get<EngineResult<MutationFinalResult>>(end);
    if (!result) {
        // Once the begin record is durable, files may have been touched, so an error can no longer
        // be reported as a clean rejection.
        if (operation.begun()) return uncertain();
        const MutationStartFailure reason = rejection_reason(result.error());
        return answer(MutationPollRejected{reason}, true, reason != MutationStartFailure::InvalidSession);
    }
    // The result is known but its records may not be durable. It is held back in `retainedResult`
    // until a retry commits them.
    if (journalCommitPending || (operation.begun() && !operation.ended())) {
        RunAnswer held = answer(MutationPollDurabilityUncertain{operation.status()}, false, false);
        held.retainedResult = *result;
        return held;
    }
    // Getting here without an end means the run never began either, so the plan can be confirmed
    // again and a raised stop flag explains why.
    if (!operation.ended()) {
        const MutationStartFailure reason = operation.stop_requested() ? MutationStartFailure::CancelledBeforeMutation
                                                                       : MutationStartFailure::JournalUnavailable;
        return answer(MutationPollRejected{reason}, true, true);
    }
    return answer(MutationPollFinal{*result}, true, false);
}

// ---------------------------------------------------------------------------
// The domain.

void IdlePermit::release() noexcept {
    // A second release, or one on a permit without a domain, does nothing.
    if (!domain_) return;
    {
        // Waits for the lock instead of trying it, because a flag left set would make every later
        // start `Busy`.
        auto guard = domain_->mutex.lock();
        domain_->idleHeld = false;
    }
    // Dropped after the lock guard is gone, as this may be the last reference to the domain that
    // owns the mutex.
    domain_.reset();
}

// While the permit lives, `admit_start` refuses new runs and a second permit is refused too.
EngineResult<IdlePermit> mutation_idle(const std::shared_ptr<MutationDomain>& domain) {
    auto [result, guard] = domain->mutex.try_lock();
    if (!acquired(result)) return fail(EngineError::Busy);
    if (domain->activeOperation || domain->idleHeld) return fail(EngineError::Busy);
    domain->idleHeld = true;
    return IdlePermit(domain);
}

// A repeated start for the same engine, kind and plan gets the receipt of the run already
// retained, so the plan is not run twice. It must still bring the same token and, if it names a
// reservation, the same one.
EngineResult<StartAdmission> admit_start(const std::shared_ptr<MutationDomain>& domain, const void* engineToken,
                                         MutationKind kind, const std::string& planId, const std::string& token,
                                         const std::optional<LifecycleReservation>& callerReservation) {
    auto [result, guard] = domain->mutex.try_lock();
    if (!acquired(result)) return fail(EngineError::Busy);
    for (const auto& [id, run] : domain->retained) {
        const OperationIdentity& identity = run->identity();
        if (identity.engineToken.get() != engineToken || identity.kind != kind || identity.planId != planId) continue;
        if (identity.token != token) return fail(EngineError::NotConfirmed);
        if (callerReservation && *callerReservation != identity.reservation) return fail(EngineError::InvalidSession);
        return StartAdmission(run->receipt());
    }
    // Finished runs that nobody has released count towards the limit, so unread results can block
    // new starts.
    if (domain->activeOperation || domain->retained.size() >= maxRetainedOperations || domain->idleHeld) {
        return fail(EngineError::Busy);
    }
    // Keeps other starts out until the run is registered; the permit should therefore outlive
    // `register_run`, or another start could slip in between.
    domain->idleHeld = true;
    return StartAdmission(std::in_place_type<IdlePermit>, domain);
}

void register_run(MutationDomain& domain, std::shared_ptr<Operation> operation) {
    const std::string id = operation->identity().operationId;
    // Holds any replaced run until the lock is released, because destroying an operation may join
    // threads.
    std::shared_ptr<Operation> replaced;
    {
        auto guard = domain.mutex.lock();
        domain.activeOperation = id;
        std::shared_ptr<Operation>& entry = domain.retained[id];
        replaced = std::exchange(entry, std::move(operation));
    }
}

// Leaves `activeOperation` as it is; clearing that is the job of `free_slot`. The run is destroyed
// after the lock is released, as in `register_run`.
void withdraw_run(MutationDomain& domain, const std::string& operationId) {
    std::shared_ptr<Operation> withdrawn;
    {
        auto guard = domain.mutex.lock();
        auto found = domain.retained.find(operationId);
        if (found == domain.retained.end()) return;
        withdrawn = std::move(found->second);
        domain.retained.erase(found);
    }
}

void free_slot(MutationDomain& domain, const std::string& operationId) {
    auto guard = domain.mutex.lock();
    // The id is compared so that a late call can't free a slot that now belongs to another run.
    if (domain.activeOperation == operationId) domain.activeOperation.reset();
}

// The returned reference keeps the run alive after the lock is gone, even if a release removes it
// from the domain meanwhile.
EngineResult<std::shared_ptr<Operation>> find_operation(MutationDomain& domain, const std::string& operationId,
                                                        const void* engineToken) {
    auto [result, guard] = domain.mutex.try_lock();
    if (!acquired(result)) return fail(EngineError::Busy);
    std::shared_ptr<Operation> run = retained_run(domain, operationId, engineToken);
    if (!run) return fail(EngineError::InvalidPlan);
    return run;
}

EngineResult<MutationPoll> poll_mutation(MutationDomain& domain, const std::string& operationId,
                                         const void* engineToken) {
    auto run = find_operation(domain, operationId, engineToken);
    if (!run) return fail(run.error());
    return (*run)->poll();
}

EngineResult<MutationStatus> request_mutation_stop(MutationDomain& domain, const std::string& operationId,
                                                   const void* engineToken) {
    auto run = find_operation(domain, operationId, engineToken);
    if (!run) return fail(run.error());
    (*run)->request_stop();
    return (*run)->status();
}

EngineResult<void> release_mutation_result(MutationDomain& domain, const std::string& operationId,
                                           const void* engineToken) {
    std::shared_ptr<Operation> run;
    {
        auto [result, guard] = domain.mutex.try_lock();
        if (!acquired(result)) return fail(EngineError::Busy);
        run = retained_run(domain, operationId, engineToken);
        if (!run) return fail(EngineError::InvalidPlan);
        // A retry still works on the run's answer and executor, so it blocks a release just as an
        // unfinished worker does.
        if (!run->worker_finished() || run->retrying_.load(std::memory_order_seq_cst)) {
            return fail(EngineError::Busy);
        }
        if (!run->settled_answer()) return fail(EngineError::Busy);
        // Erased under the lock, so of two releases one wins and the other gets `InvalidPlan`. The
        // local reference puts off destruction until the lock is free.
        domain.retained.erase(operationId);
    }
    // The worker has done its work; joining only waits for its last steps.
    std::thread worker = run->take_worker();
    if (worker.joinable()) worker.join();
    return {};
}

// Owns a run's retrying flag for one finalization retry.
class RetryPermit {
public:
    explicit RetryPermit(std::shared_ptr<Operation> run) noexcept : run_(std::move(run)) {}
    RetryPermit(const RetryPermit&) = delete;
    RetryPermit& operator=(const RetryPermit&) = delete;
    // Clears the flag on every way out of the retry, early returns included; otherwise the run
    // could never be retried or released.
    ~RetryPermit() { run_->retrying_.store(false, std::memory_order_seq_cst); }

private:
    std::shared_ptr<Operation> run_;
};

// Tries the missing commit again and settles the run if it succeeds. The commit itself runs with
// no lock held, so polls and other calls on the domain are not blocked by slow storage.
EngineResult<MutationPoll> retry_mutation_finalization(MutationDomain& domain, const std::string& operationId,
                                                       const void* engineToken) {
    std::shared_ptr<Operation> run;
    std::optional<RetryPermit> permit;
    {
        auto [result, guard] = domain.mutex.try_lock();
        if (!acquired(result)) return fail(EngineError::Busy);
        run = retained_run(domain, operationId, engineToken);
        if (!run) return fail(EngineError::InvalidPlan);
        if (!run->worker_finished()) return fail(EngineError::Busy);
        // With nothing left to commit the call is just a poll, so repeating a successful retry is
        // harmless.
        if (!run->durability_pending()) {
            guard.unlock();
            return run->poll();
        }
        if (domain.activeOperation != operationId) return fail(EngineError::InvalidPlan);
        bool idle = false;
        // Exactly one caller turns the flag from false to true; a second retry at the same time
        // gets `Busy`.
        if (!run->retrying_.compare_exchange_strong(idle, true, std::memory_order_seq_cst)) {
            return fail(EngineError::Busy);
        }
        permit.emplace(run);
    }

    std::shared_ptr<MutationExecutor> executor;
    {
        std::lock_guard lock(run->answerMutex_);
        executor = run->finalization_;
    }
    if (!executor) return fail(EngineError::InvalidPlan);
    if (auto committed = executor->retry_pending_commit(operationId); !committed) {
        if (committed.error() == EngineError::Busy) return fail(EngineError::Busy);
        // The commit failed again: the answer stays uncertain and the executor is kept, so the
        // caller may retry. The permit is still held, so with no guard left the status shows 1 +
        // max(0, 0) = 1 pending worker.
        return run->poll();
    }

    // This rejection stands for a run that never began, or one that has no retained result to
    // give.
    MutationPoll settled = MutationPollRejected{MutationStartFailure::JournalUnavailable};
    const bool begun = run->begun();
    if (begun) {
        std::lock_guard lock(run->answerMutex_);
        if (run->retainedResult_) settled = MutationPollFinal{*std::exchange(run->retainedResult_, std::nullopt)};
    } else {
        // The plan goes back before the rejection is published, so a caller that sees the answer
        // can start again.
        run->restore_plan();
    }

    // Carries the executor out of both locks, so that if this is its last reference it is not
    // destroyed while they are held.
    std::shared_ptr<MutationExecutor> finished;
    {
        auto guard = domain.mutex.lock();
        std::lock_guard lock(run->answerMutex_);
        run->published_ = std::move(settled);
        if (begun) run->ended_.store(true, std::memory_order_seq_cst);
        run->durabilityPending_.store(false, std::memory_order_seq_cst);
        // Freed in the same locked section that publishes the answer, so a new start can't be
        // admitted while this run still looks uncertain.
        if (domain.activeOperation == operationId) domain.activeOperation.reset();
        finished = std::move(run->finalization_);
    }
    return run->poll();
}

MutationReadiness mutation_readiness(MutationDomain& domain) {
    // Only tried: a held domain is not quiet at this moment, and one whose
    // holder failed is never quiet again, since every start answers `Busy`.
    auto [result, guard] = domain.mutex.try_lock();
    if (!acquired(result)) return MutationReadiness{};
    MutationReadiness readiness{.activeReceipt = std::nullopt,
                                .pendingWorkers = 0,
                                .durabilityPending = false,
                                .mutationQuiescent = !domain.activeOperation && !domain.idleHeld};
    if (!domain.activeOperation) return readiness;
    auto found = domain.retained.find(*domain.activeOperation);
    // The slot can name a run that `withdraw_run` has already removed; the domain is then still
    // not quiet, but there is no receipt to show.
    if (found == domain.retained.end()) return readiness;
    const Operation& run = *found->second;
    readiness.activeReceipt = run.receipt();
    readiness.pendingWorkers = run.status().pendingWorkers;
    readiness.durabilityPending = run.durability_pending();
    return readiness;
}

}  // namespace mvengine::mutation_lifecycle
