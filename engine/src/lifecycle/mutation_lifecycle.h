// The mutation state of one lifecycle domain: the single slot that at most one
// destructive operation (a cleanup, an uninstall or an Empty Trash) holds
// between every engine built on the domain, the runs kept until their results
// are released, the idle permit that keeps plan-side work and starts apart,
// and the shared state of one run (`Operation`) with its per-item watchdog.
// The start and the worker thread live with the engine object; what a caller
// learns about a run afterwards (poll, stop, release, finalization retry,
// readiness) lives here.
//
// Locking: the calls of callers only try the domain's mutex (held or failed is
// `Busy`, or a readiness that is not quiet); only the registration and
// settlement of a run and the release of an idle permit wait for it, each for
// a moment. The only lock taken under it is a run's
// answer mutex. A run's stage and flags are atomics, so a status never waits
// for anything.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>

#include "MVEngine/EngineError.h"
#include "MVEngine/Lifecycle.h"
#include "MVEngine/Mutations.h"
#include "common/poisonable_mutex.h"

namespace mvengine {

namespace mutation_lifecycle {
class Operation;
class MutationExecutor;
}  // namespace mutation_lifecycle

struct MutationDomain {
    PoisonableMutex mutex;
    // Guarded by mutex.
    std::optional<std::string> activeOperation;  // the run holding the domain
    bool idleHeld = false;                       // plan-side work or a start holds the idle permit
    // Every run of every engine on the domain until its result is released.
    std::unordered_map<std::string, std::shared_ptr<mutation_lifecycle::Operation>> retained;
};

namespace mutation_lifecycle {

// A start is refused while this many results wait to be released.
inline constexpr std::size_t maxRetainedOperations = 128;

// A stop flag shared by the plan, the lifecycle slot and the run: any of the
// three stop paths raises it.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// What a run is, written once when the start builds it.
struct OperationIdentity {
    std::string operationId;  // the receipt's id; the plan's operation id
    MutationKind kind{};
    std::string planId;
    std::string token;  // the confirmation token the start presented
    std::chrono::nanoseconds itemDeadline{};
    // The engine family that started the run; other engines do not see it.
    std::shared_ptr<const void> engineToken;
    LifecycleReservation reservation;  // the caller's, or the one the start made
    StopFlag stopFlag;                 // the plan's own cancel flag
    // Puts the claimed plan back, confirmed with its token. Must not throw.
    std::function<void()> restore;
};

// How one item's physical step ended, as its watchdog saw it.
struct ItemStepEnd {
    // The watchdog's deadline passed before the step returned.
    bool deadlineExceeded = false;

    bool operator==(const ItemStepEnd&) const = default;
};

// The watchdog of one item's physical step. While it lives, the run counts
// the item as in progress; the run's watchdog thread waits for the step to
// end until the run's item deadline and, if the deadline passes first, marks
// the deadline exceeded, raises the run's stop flag and sets the stage
// physicalPending. The stuck system call itself is not interrupted.
class ItemGuard {
public:
    ItemGuard(ItemGuard&& other) noexcept = default;
    ItemGuard& operator=(ItemGuard&&) = delete;
    ItemGuard(const ItemGuard&) = delete;
    ItemGuard& operator=(const ItemGuard&) = delete;
    ~ItemGuard();

    // The step has returned: stops the watchdog and tells whether its
    // deadline had passed first. Repeated calls give the same answer.
    ItemStepEnd finish_step() noexcept;

private:
    friend class Operation;
    ItemGuard(std::shared_ptr<Operation> operation, std::uint64_t step) noexcept;

    std::shared_ptr<Operation> operation_;
    std::uint64_t step_ = 0;  // the watchdog's number for this step
    std::optional<ItemStepEnd> end_;
};

// How the executor's call on the worker ended.
struct RunFailedAbnormally {};
using RunEnd = std::variant<EngineResult<MutationFinalResult>, RunFailedAbnormally>;

// The one answer a worker publishes when the executor has ended.
struct RunAnswer {
    MutationPoll answer;
    // Final or rejected: the run frees the domain's slot as its worker ends.
    bool settled = false;
    // A rejection puts the plan back, confirmed with its token.
    bool restorePlan = false;
    // Held back while the journal's end is not durable.
    std::optional<MutationFinalResult> retainedResult;
};

// The shared state of one started mutation: held by the domain's table of
// runs, the worker, the item guards and every caller that looked it up.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    explicit Operation(OperationIdentity identity);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    const OperationIdentity& identity() const noexcept { return identity_; }
    MutationReceipt receipt() const;
    // Built from the atomics alone.
    MutationStatus status() const;
    bool stop_requested() const noexcept;

    // For the executor and its journal sink.
    //
    // The watchdog of the next item's physical step; throws when the run's
    // watchdog thread cannot be started (the worker takes that as an
    // abnormal failure).
    ItemGuard item_guard();
    // The journal's begin and plan records are durable: files may change.
    void mark_begun() noexcept { begun_.store(true, std::memory_order_seq_cst); }
    // The journal's outcome and end records are durable.
    void mark_ended() noexcept { ended_.store(true, std::memory_order_seq_cst); }
    bool begun() const noexcept { return begun_.load(std::memory_order_seq_cst); }
    bool ended() const noexcept { return ended_.load(std::memory_order_seq_cst); }

    // Raises the stop flag; the stage shows it unless a watchdog already
    // fired.
    void request_stop() noexcept;

    // Puts the claimed plan back, confirmed with its token. A restore that
    // fails leaves the plan spent: it cannot run again, the safe side.
    void restore_plan() const noexcept;

    // The answer a poll gives now: the published one, with the live status
    // in the uncertain cases, or pending before anything was published.
    MutationPoll poll() const;

    // For the worker and the start.
    void publish(RunAnswer answer, std::shared_ptr<MutationExecutor> finalization);
    void set_worker(std::thread worker);
    // Also ends the run's watchdog thread: no item step follows.
    void mark_worker_finished() noexcept;
    bool worker_finished() const noexcept { return workerFinished_.load(std::memory_order_seq_cst); }
    bool durability_pending() const noexcept { return durabilityPending_.load(std::memory_order_seq_cst); }

    // Blocks until the stage differs from `seen`; lets a test follow a run
    // without waiting for time.
    void await_stage_change(MutationStage seen) const noexcept { stage_.wait(seen, std::memory_order_seq_cst); }

private:
    friend class ItemGuard;
    friend EngineResult<void> release_mutation_result(MutationDomain&, const std::string&, const void*);
    friend EngineResult<MutationPoll> retry_mutation_finalization(MutationDomain&, const std::string&,
                                                                  const void*);
    friend class RetryPermit;

    void set_stage(MutationStage stage) noexcept;
    // The published answer is final or rejected.
    bool settled_answer() const;
    std::thread take_worker();

    const OperationIdentity identity_;

    std::atomic<std::uint32_t> guardCount_{0};
    std::atomic<MutationStage> stage_{MutationStage::Admitting};
    std::atomic<bool> deadlineExceeded_{false};
    std::atomic<bool> begun_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> retrying_{false};
    std::atomic<bool> durabilityPending_{false};
    std::atomic<bool> workerFinished_{false};

    // One thread per run watches every item's step in turn, so a step costs
    // no thread of its own to start and join: on a busy machine the join
    // would wait for the scheduler at every item.
    struct Watchdog {
        std::mutex mutex;
        std::condition_variable wake;
        std::uint64_t step = 0;         // the latest armed step; guarded by mutex
        bool armed = false;             // that step is running; guarded by mutex
        bool idle = false;              // the thread waits with nothing armed
        bool shutdown = false;          // guarded by mutex
        std::uint64_t expiredStep = 0;  // the step whose deadline passed, or 0
        std::chrono::steady_clock::time_point deadline;  // guarded by mutex
        std::thread thread;             // started with the first step
    };
    void watch_steps();
    void stop_watchdog() noexcept;
    // Called by the item guard: the step `step` has returned; whether its
    // deadline had passed first.
    bool end_step(std::uint64_t step) noexcept;

    Watchdog watchdog_;

    mutable std::mutex answerMutex_;
    std::optional<MutationPoll> published_;                    // guarded by answerMutex_
    std::optional<MutationFinalResult> retainedResult_;        // guarded by answerMutex_
    std::shared_ptr<MutationExecutor> finalization_;           // guarded by answerMutex_

    std::mutex workerMutex_;
    std::thread worker_;  // guarded by workerMutex_; joined by the release
};

// The one answer for how the executor's call ended: the row of the worker's
// table that matches first.
RunAnswer answer_for(const Operation& operation, const RunEnd& end, bool journalCommitPending);

// The reason a rejection reports for an error that ended a run before its
// journal's begin was durable.
MutationStartFailure rejection_reason(EngineError error) noexcept;

// Held while plan-side work runs (confirming, revalidating or releasing a
// plan; opening, reading or clearing the journal), and by a start while it
// admits; no start and no other holder can interleave with it. Releasing it
// waits for the domain's mutex.
class IdlePermit {
public:
    explicit IdlePermit(std::shared_ptr<MutationDomain> domain) noexcept : domain_(std::move(domain)) {}
    IdlePermit(IdlePermit&& other) noexcept = default;
    IdlePermit& operator=(IdlePermit&&) = delete;
    IdlePermit(const IdlePermit&) = delete;
    IdlePermit& operator=(const IdlePermit&) = delete;
    ~IdlePermit() { release(); }

    void release() noexcept;

private:
    std::shared_ptr<MutationDomain> domain_;
};

// `Busy` while the domain's mutex is held or failed, a run holds the slot or
// another permit is out.
EngineResult<IdlePermit> mutation_idle(const std::shared_ptr<MutationDomain>& domain);

// The domain's part of a start: the receipt of the run this engine already
// keeps for the same plan (a repeated start), or the start's own idle permit.
using StartAdmission = std::variant<MutationReceipt, IdlePermit>;
EngineResult<StartAdmission> admit_start(const std::shared_ptr<MutationDomain>& domain, const void* engineToken,
                                         MutationKind kind, const std::string& planId, const std::string& token,
                                         const std::optional<LifecycleReservation>& callerReservation);

// The admitted run takes the slot and joins the table of runs.
void register_run(MutationDomain& domain, std::shared_ptr<Operation> operation);
// A run whose worker never started leaves the table again.
void withdraw_run(MutationDomain& domain, const std::string& operationId);
// A settled run frees the slot.
void free_slot(MutationDomain& domain, const std::string& operationId);

// The run `operationId` of the engine `engineToken`: `Busy` when the domain's
// mutex is held or failed, `InvalidPlan` when the engine keeps no such run.
EngineResult<std::shared_ptr<Operation>> find_operation(MutationDomain& domain, const std::string& operationId,
                                                        const void* engineToken);

EngineResult<MutationPoll> poll_mutation(MutationDomain& domain, const std::string& operationId,
                                         const void* engineToken);
EngineResult<MutationStatus> request_mutation_stop(MutationDomain& domain, const std::string& operationId,
                                                   const void* engineToken);
// Forgets a settled run once its worker has ended and joins the worker;
// `Busy` in every other state.
EngineResult<void> release_mutation_result(MutationDomain& domain, const std::string& operationId,
                                           const void* engineToken);
// One attempt to make the journal's pending end of the run durable.
EngineResult<MutationPoll> retry_mutation_finalization(MutationDomain& domain, const std::string& operationId,
                                                       const void* engineToken);
// Whether the domain is quiet: no run holds the slot and no permit is out.
// Never fails and never waits: while the domain's mutex is held or failed it
// answers no receipt, no workers, no durability doubt and not quiet.
MutationReadiness mutation_readiness(MutationDomain& domain);

}  // namespace mutation_lifecycle
}  // namespace mvengine
