// Starting and awaiting destructive operations: the start that admits a
// confirmed plan and hands it to a worker thread of its own, the worker that
// runs the plan's executor and publishes exactly one answer, and the blocking
// wait of the execute calls. The state a run leaves behind, and what callers
// learn of it, is the mutation domain's (lifecycle/mutation_lifecycle.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine_object/lib.h"
#include "lifecycle/mutation_executor.h"

namespace mvengine::mutation_runs {

// The worker's name; Linux keeps its first 15 bytes.
inline constexpr std::string_view workerThreadName = "morvane-mutation";

// Starts a thread that runs `body`, or answers nothing when no thread can be
// started. Tests put spawners of their own in its place to hold a worker
// back, to learn when it ended, or to refuse.
using WorkerSpawner = std::function<std::optional<std::thread>(std::function<void()> body)>;

// Threads named `workerThreadName`.
WorkerSpawner named_worker_spawner();

// What an engine runs its mutations with.
struct MutationRunner {
    // The executor of every kind of plan when set (tests put fakes here);
    // else the executor of the plan's kind. Without one a start is
    // `Unsupported`.
    std::shared_ptr<mutation_lifecycle::MutationExecutor> executor;
    std::shared_ptr<mutation_lifecycle::MutationExecutor> cleanup;
    std::shared_ptr<mutation_lifecycle::MutationExecutor> empty_trash;
    // --- Uninstall
    std::shared_ptr<mutation_lifecycle::MutationExecutor> uninstall;
    // --- end uninstall
    WorkerSpawner spawn = named_worker_spawner();
    // Called on the worker right after it published a run's answer, with the
    // run's operation id: what a poller that has just seen the answer meets.
    // Tests read the engine there; nothing else sets it.
    std::function<void(const std::string& operationId)> published;

    std::shared_ptr<mutation_lifecycle::MutationExecutor> executor_for(MutationKind kind) const;
};

// Admits the confirmed plan of `request` and starts its worker; the receipt
// comes back at once. `callerReservation` is the host's reservation of an
// owned start; without one the start reserves its own.
EngineResult<MutationReceipt> start_mutation_closed(Engine::Impl& engine,
                                                    const mutation_lifecycle::MutationRequest& request,
                                                    const std::optional<LifecycleReservation>& callerReservation);

// Waits until the run has settled, releases it and answers its result, or the
// error its rejection stands for. A run whose worker has ended in an
// uncertain state answers at once: `JournalUnavailable` while the journal's
// end is not durable, `DeadlineExceeded` while its physical outcome is not
// known; the run stays retained for the host to follow.
EngineResult<MutationFinalResult> wait_mutation(Engine::Impl& engine, const std::string& operationId);

// Releases the run, retrying while the release answers `Busy`.
EngineResult<void> wait_terminal_release(Engine::Impl& engine, const std::string& operationId);

// Start, wait and release in one blocking call; a result of another kind than
// the request's is `InvalidPlan`.
EngineResult<MutationFinalResult> execute_mutation(Engine::Impl& engine,
                                                   const mutation_lifecycle::MutationRequest& request);

// The error of a blocking call whose run was rejected.
EngineError error_for_rejection(MutationStartFailure reason) noexcept;

}  // namespace mvengine::mutation_runs
