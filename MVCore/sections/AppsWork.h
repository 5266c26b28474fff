// The machinery that runs one engine call of the apps section safely: the
// installed-application listing or the leftovers search, each issued as an
// app observation that must be stopped, given up if it never started, and
// released, whatever became of the call.
//
// - `AppsWork`: one issued call with its four steps (run, stop, abandon,
//   release), its single stop task and its single retirement task.
// - `AppsOwnerState`: one load of the section: whether it was cancelled,
//   the work between issue and retirement, the first retirement failure.
// - `AppsIssuedInput` and `AppsIssuePromise`: the load's input, handed once
//   from the main thread to the load's task.
//
// The run step blocks and goes to an engine-call lane; the other steps are
// quick lifecycle calls made on the main thread, as the issue is. Every step
// that the engine answers `Busy` is tried again after a pause of 25 ms on
// the section's scheduler, 40 attempts at most. Stops and retirements are
// asked for on the main thread only; the locks guard the small state that
// the cancellation paths share, each taken alone and never held while a body
// runs or a task is awaited.
#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/AppsError.h"
#include "MVEngine/Applications.h"

namespace mvcore {

// Each step the engine answers `Busy` is attempted at most this often,
// with a pause between two attempts.
inline constexpr int appsStepAttempts = 40;
inline constexpr double appsRetryPause = 0.025;

// The engine's answer as the apps section carries it.
template <class T, class E>
AppsResult<T> appsResult(std::expected<T, E> answer) {
    if (!answer) return std::unexpected(AppsError(answer.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*answer);
    }
}

bool isLifecycleBusy(const AppsError& error);
bool isEngineBusy(const AppsError& error);

// What the owner of a load needs of its current stage, whatever the stage's
// result type: a way to stop it.
class AppsStageControl {
public:
    // Runs to its end whoever holds it; never throws.
    using StopTask = SharedTask<AppsResult<void>>;

    virtual ~AppsStageControl() = default;
    // The work's one stop task; idempotent. Main thread.
    virtual StopTask stop() = 0;
};

// A value handed once to one coroutine that waits for it, whichever of the
// two comes first. `inside` resumes a waiting coroutine inside `resolve`;
// `fromEventLoop` at the next turn of the main event loop, so that the
// resolving party finishes what it is doing first, or sooner when the task
// of `token` is dropped first (`endWaits`).
template <class T>
class AppsHandoff {
public:
    enum class Resumption { inside, fromEventLoop };

    explicit AppsHandoff(Resumption resumption, std::stop_token token = {})
        : resumption_(resumption), token_(std::move(token)) {}
    AppsHandoff(const AppsHandoff&) = delete;
    AppsHandoff& operator=(const AppsHandoff&) = delete;

    // Stores the value (replacing an earlier one) and resumes the waiter.
    void resolve(T value);

    class Awaiter {
    public:
        explicit Awaiter(AppsHandoff& handoff) : handoff_(handoff) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> waiting) {
            const std::lock_guard guard(handoff_.lock_);
            if (handoff_.value_) return false;  // already resolved: on at once
            handoff_.waiter_ = waiting;
            return true;
        }
        T await_resume() {
            const std::lock_guard guard(handoff_.lock_);
            return *handoff_.value_;
        }

    private:
        AppsHandoff& handoff_;
    };

    // Await once; the handoff must outlive the wait.
    Awaiter wait() { return Awaiter(*this); }

private:
    Resumption resumption_;
    std::stop_token token_;
    std::mutex lock_;
    std::optional<T> value_;
    std::coroutine_handle<> waiter_;
};

template <class T>
void AppsHandoff<T>::resolve(T value) {
    std::coroutine_handle<> waiting;
    {
        const std::lock_guard guard(lock_);
        value_.emplace(std::move(value));
        waiting = std::exchange(waiter_, nullptr);
    }
    if (!waiting) return;
    if (resumption_ == Resumption::inside) {
        waiting.resume();
    } else {
        resumeFromEventLoop(waiting, token_);
    }
}

// The steps of a work that do not depend on its result type: the stop, the
// dispatch mark and the retirement.
class AppsWorkBase : public AppsStageControl {
public:
    // Each may be called from any thread. Empty: a stop or release that
    // succeeds at once, an abandon that answers true.
    using StopBody = std::function<AppsResult<void>()>;
    // True when the engine confirms that the call never started.
    using AbandonBody = std::function<AppsResult<bool>()>;
    using ReleaseBody = std::function<AppsResult<void>()>;
    using StepBody = std::function<AppsResult<void>()>;
    using RetirementTask = SharedTask<AppsResult<void>>;

    AppsWorkBase(const AppsWorkBase&) = delete;
    AppsWorkBase& operator=(const AppsWorkBase&) = delete;
    // Destroying a work runs none of its steps: every work obtained is
    // retired.
    ~AppsWorkBase() override = default;

    // The first call asks the engine to stop at once, on the calling thread,
    // and starts the one stop task; a stop the engine answers `Busy` is
    // asked again in the task, at once and then every 25 ms, at most 40
    // times in all. Every later call returns the same task. Main thread.
    StopTask stop() override;

    // Stops (reusing a stop under way), abandons and releases the work, once;
    // every call returns the same task. Its value is the first failure of
    // stop, abandon and release, in that order; the release is made
    // whatever came before. Main thread.
    RetirementTask retire();

    // Set immediately before the run is handed to its lane; never reset.
    void markDispatched();
    bool isDispatched() const;

    // Calls `body` (at once) until it succeeds, fails otherwise, or has
    // answered a lifecycle `Busy` `attempts` times, pausing 25 ms on
    // `scheduler` between two calls; `AppsCancellation` when `token` ends a
    // pause. No attempts at all answer `Busy` without a call.
    static QCoro::Task<AppsResult<void>> retry(int attempts, StepBody body,
                                               std::shared_ptr<MVScheduler> scheduler,
                                               std::stop_token token = {});

protected:
    AppsWorkBase(StopBody stop, AbandonBody abandon, ReleaseBody release,
                 std::shared_ptr<MVScheduler> scheduler);

private:
    struct Core;

    static StopTask stopOf(const std::shared_ptr<Core>& core);
    static QCoro::Task<AppsResult<void>> stopAttempts(std::shared_ptr<AppsHandoff<AppsResult<void>>> first,
                                                      StepBody body, std::shared_ptr<MVScheduler> scheduler);
    static QCoro::Task<AppsResult<void>> retirement(std::shared_ptr<Core> core, bool dispatched);

    std::shared_ptr<Core> core_;
};

// One issued engine call whose run step gives a `Result`.
template <class Result>
class AppsWork final : public AppsWorkBase {
public:
    // Blocks for the whole call; called off the main thread.
    using RunBody = std::function<AppsResult<Result>()>;

    // The pauses of the stop, abandon and release retries run on `scheduler`.
    AppsWork(RunBody run, StopBody stop, AbandonBody abandon, ReleaseBody release,
             std::shared_ptr<MVScheduler> scheduler)
        : AppsWorkBase(std::move(stop), std::move(abandon), std::move(release), std::move(scheduler)),
          run_(std::move(run)) {}

    // One attempt of the call; any thread.
    AppsResult<Result> run() const {
        if (!run_) return std::unexpected(AppsError(appsFault));
        try {
            return run_();
        } catch (...) {
            return std::unexpected(AppsError(appsFault));
        }
    }

private:
    const RunBody run_;
};

using InventoryWork = AppsWork<mvengine::InstalledAppsResult>;
using LeftoversWork = AppsWork<mvengine::LeftoversResult>;

// One load of the apps section, shared between the main thread and the
// cancellation paths. `cancelled` goes from false to true once, the stage
// holds at most one work at a time, the failure is set at most once.
class AppsOwnerState {
public:
    bool isCancelled() const;
    // Marks the load cancelled and asks its current stage, if any, to stop,
    // without waiting for the stop.
    void cancel();
    // Makes `stage` the current stage; in a load already cancelled it is
    // asked to stop at once, without waiting.
    void install(std::shared_ptr<AppsStageControl> stage);
    void clearStage();
    // Keeps `error` unless a failure is kept already.
    void recordFailure(const AppsError& error);
    std::optional<AppsError> failure() const;

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    std::shared_ptr<AppsStageControl> stage_;
    std::optional<AppsError> failure_;
};

// What a load hands its task: the leftovers query built when the load
// started, and the inventory work issued then (or the error of issuing it;
// absent when none was issued).
struct AppsIssuedInput {
    mvengine::LeftoversQuery query;
    std::optional<AppsResult<std::shared_ptr<InventoryWork>>> initial;
};

// The load's input, resolved once on the main thread after the load's task
// started; the task resumes with it from the event loop, once `load` has
// returned, or at once when the load's stop `token` ends its waits first.
class AppsIssuePromise final : public AppsHandoff<AppsIssuedInput> {
public:
    explicit AppsIssuePromise(std::stop_token token = {})
        : AppsHandoff(Resumption::fromEventLoop, std::move(token)) {}
};

}  // namespace mvcore
