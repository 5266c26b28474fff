#include "MVCore/sections/ClaimsWork.h"

#include <mutex>
#include <string>
#include <utility>

#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

using mvengine::EngineError;
using mvengine::EngineResult;

struct ClaimsWork::State {
    mutable std::mutex lock;
    bool returned = false;
    StopTask stopTask;
};

ClaimsWork::ClaimsWork(RunBody run, StopBody stop, std::shared_ptr<MVScheduler> scheduler)
    : state_(std::make_shared<State>()),
      runBody_(std::move(run)),
      stopBody_(std::move(stop)),
      scheduler_(std::move(scheduler)) {}

ClaimsWork::~ClaimsWork() {
    (void)stop();
}

EngineResult<mvengine::ClaimsResult> ClaimsWork::run() const {
    RunBody body;
    {
        const std::lock_guard guard(state_->lock);
        body = runBody_;
    }
    if (!body) return std::unexpected(EngineError::InvalidSession);
    return body();
}

ClaimsWork::StopTask ClaimsWork::stop() {
    StopBody body;
    {
        const std::lock_guard guard(state_->lock);
        if (state_->stopTask.isValid()) return state_->stopTask;
        body = stopBody_;
    }
    // Started outside the lock: the task runs up to its first suspension
    // inside `start`. Stops are asked for on the main thread only, so no
    // second task can be started meanwhile.
    StopTask task = StopTask::start(&ClaimsWork::stopAttempts, state_, std::move(body), scheduler_);
    const std::lock_guard guard(state_->lock);
    state_->stopTask = task;
    return task;
}

void ClaimsWork::markReturned() {
    const std::lock_guard guard(state_->lock);
    state_->returned = true;
}

bool ClaimsWork::hasReturned() const {
    const std::lock_guard guard(state_->lock);
    return state_->returned;
}

void ClaimsWork::retire() {
    RunBody run;
    StopBody stop;
    {
        const std::lock_guard guard(state_->lock);
        if (!state_->returned) return;
        run = std::exchange(runBody_, nullptr);
        stop = std::exchange(stopBody_, nullptr);
    }
    // `run` and `stop` go here, and with them the engine and its handle.
}

QCoro::Task<EngineResult<void>> ClaimsWork::stopAttempts(std::shared_ptr<State> state, StopBody body,
                                                         std::shared_ptr<MVScheduler> scheduler) {
    if (!body) co_return EngineResult<void>{};
    for (int attempt = 1;; ++attempt) {
        auto call = [body] { return body(); };
        EngineResult<void> answer;
        try {
            answer = co_await runOffMainThread(EngineCallKind::instant, std::move(call));
        } catch (const EngineCallDropped&) {
            answer = std::unexpected(EngineError::Cancelled);
        } catch (...) {
            answer = std::unexpected(claimsFault);
        }
        if (answer) co_return answer;
        if (answer.error() == EngineError::Busy && attempt < claimsBusyAttempts) {
            // Nothing cancels a stop task, so every pause runs its full length.
            const bool slept = co_await delay(scheduler, claimsBusyPause);
            (void)slept;
            continue;
        }
        if (answer.error() == EngineError::InvalidSession) {
            bool returned = false;
            {
                const std::lock_guard guard(state->lock);
                returned = state->returned;
            }
            // The handle was used up by a run that has ended.
            if (returned) co_return EngineResult<void>{};
        }
        co_return answer;
    }
}

// By default a work over the one-shot call: it cannot be interrupted, so its
// stop succeeds at once while the call goes on to its end.
EngineResult<std::shared_ptr<ClaimsWork>> ClaimFinding::makeClaimsWork(
    const std::string& sessionId, const mvengine::ClaimsQuery& query,
    std::shared_ptr<MVScheduler> scheduler) const {
    // A finder that is shared (the store's are) lives as long as the runs of
    // its works; one that is not must outlive them by itself.
    ClaimsWork::RunBody run = [finder = this, owner = weak_from_this().lock(), sessionId, query] {
        return finder->findClaims(sessionId, query);
    };
    return std::make_shared<ClaimsWork>(std::move(run), nullptr, std::move(scheduler));
}

}  // namespace mvcore
