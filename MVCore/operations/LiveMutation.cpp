/*
 * Follows a running engine mutation from its receipt to its final result, then releases that
 * result. LiveMutationControl carries stop requests, under a mutex, to observeLiveMutation(),
 * whose loop sends a stop if one is due, polls, retries an unfinished finalization and waits
 * before the next round. What it sees goes out as events, which LiveMutationFields::apply() turns
 * into observed state for the control that is current. Engine calls run off the main thread
 * through callEngine(), where an exception becomes an empty answer.
 */
#include "MVCore/operations/LiveMutation.h"

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <utility>
#include <vector>

namespace mvcore {

// Clearing stopAttempted_ arms the stop again, so asking once more after a failed stop sends a new
// one.
void LiveMutationControl::requestStop() {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    stopAttempted_ = false;
}

void LiveMutationControl::latchTeardownStop() {
    const std::lock_guard lock(mutex_);
    // Only the first latch re-arms the stop. Later ones leave stopAttempted_ alone, so repeated
    // teardown does not send a stop each time.
    if (!reset_) stopAttempted_ = false;
    stop_ = true;
    reset_ = true;
}

// Succeeds at most once, and not after a stop was requested. Check and claim share one lock, so a
// stop from another thread lands either before the claim and prevents it, or after it and waits
// for takeStopToSend().
bool LiveMutationControl::claimAdmission() {
    const std::lock_guard lock(mutex_);
    if (stop_ || admissionClaimed_) return false;
    admissionClaimed_ = true;
    return true;
}

// Hands out each request once: after requestStop() the first call returns true and the next false,
// until another requestStop(). The attempt is marked before the outcome is known, so a failed send
// is not repeated by itself.
bool LiveMutationControl::takeStopToSend() {
    const std::lock_guard lock(mutex_);
    if (!stop_ || stopAttempted_) return false;
    stopAttempted_ = true;
    return true;
}

bool LiveMutationControl::stopWanted() const {
    const std::lock_guard lock(mutex_);
    return stop_;
}

bool LiveMutationControl::admissionClaimed() const {
    const std::lock_guard lock(mutex_);
    return admissionClaimed_;
}

bool LiveMutationControl::teardownLatched() const {
    const std::lock_guard lock(mutex_);
    return reset_;
}

// Uses the steady clock because retry times are compared with it; a change of the system time must
// not shorten or stretch them.
LiveMutationTiming LiveMutationTiming::steady(std::shared_ptr<MVScheduler> scheduler) {
    return {
        std::move(scheduler), [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        }};
}

// The clock function holds the scheduler weakly, so a copy of it does not keep the scheduler
// alive. Once the scheduler is gone it reads 0.0.
LiveMutationTiming LiveMutationTiming::manual(const std::shared_ptr<ManualScheduler>& scheduler) {
    const std::weak_ptr<ManualScheduler> weak = scheduler;
    return {scheduler, [weak] {
                const std::shared_ptr<ManualScheduler> clock = weak.lock();
                return clock ? clock->now() : 0.0;
            }};
}

namespace {

// An engine call's answer, or nothing when it threw (the engine's internal
// fault, or a call dropped at exit): to the loops both are a failed call.
template <class Call>
QCoro::Task<std::optional<decltype(std::declval<Call>()())>> callEngine(Call call) {
    // Two layers of failure stay apart: an empty optional means the call threw, while a filled one
    // may still hold an engine error. Callers have to check both.
    std::optional<decltype(call())> answer;
    try {
        auto result = co_await runOffMainThread(std::move(call));
        answer.emplace(std::move(result));
    } catch (...) {
        answer.reset();
    }
    co_return answer;
}

// The status and state of a poll that is not final.
std::optional<std::pair<mvengine::MutationStatus, LiveMutationPendingState>> pendingOf(
    const mvengine::MutationPoll& poll) {
    if (const auto* pending = std::get_if<mvengine::MutationPollPending>(&poll))
        return std::pair{pending->status, LiveMutationPendingState::pending};
    if (const auto* durability = std::get_if<mvengine::MutationPollDurabilityUncertain>(&poll))
        return std::pair{durability->status, LiveMutationPendingState::durabilityUncertain};
    if (const auto* physical = std::get_if<mvengine::MutationPollPhysicalOutcomeUncertain>(&poll))
        return std::pair{physical->status, LiveMutationPendingState::physicalOutcomeUncertain};
    // A rejected or final poll ends here; the observing loop handles both before it calls this
    // function.
    return std::nullopt;
}

// In seconds, like LiveMutationTiming's clock. Doubling gives waits of 0.1, 0.2, 0.4, 0.8 and 1.6,
// then 2.0 from there on, since 3.2 is capped.
constexpr double firstRetryDelay = 0.1;
constexpr double longestRetryDelay = 2.0;

}  // namespace

// Ends only with a rejected poll or a final result that `accepts` approves. Failed calls, foreign
// receipts and unaccepted results are reported through `update` and polled again. The parameters
// are taken by value because the coroutine outlives the caller's statement.
QCoro::Task<mvengine::MutationPoll> observeLiveMutation(mvengine::MutationReceipt receipt,
                                                        std::shared_ptr<const MutationObserving> runner,
                                                        std::shared_ptr<LiveMutationControl> control,
                                                        LiveMutationAccepts accepts,
                                                        LiveMutationUpdate update, LiveMutationTiming timing,
                                                        std::stop_token cancelled) {
    const std::string operationId = receipt.operationId;
    double nextRetry = timing.now();
    double retryDelay = firstRetryDelay;
    bool cancelSeen = false;
    while (true) {
        // Cancellation does not leave the loop: it asks the engine to stop and keeps polling until
        // there is an outcome. `cancelSeen` limits the latch to once, as the token stays cancelled
        // in every later round.
        if (cancelled.stop_requested() && !cancelSeen) {
            control->latchTeardownStop();
            cancelSeen = true;
        }

        if (control->takeStopToSend()) {
            auto stop = [runner, operationId] { return runner->requestMutationStop(operationId); };
            const auto answer = co_await callEngine(std::move(stop));
            // A status with another receipt belongs to a different mutation, so it counts as a
            // failed stop rather than as news about this one.
            const bool ours = answer && answer->has_value() && (*answer)->receipt == receipt;
            if (ours) {
                update(LiveMutationStatusEvent{**answer, std::nullopt});
            } else {
                update(LiveMutationStopFailed{});
            }
        }

        auto poll = [runner, operationId] { return runner->pollMutation(operationId); };
        const auto answer = co_await callEngine(std::move(poll));
        if (!answer || !answer->has_value()) {
            update(LiveMutationObservationFailed{});
        } else if (std::holds_alternative<mvengine::MutationPollRejected>(**answer)) {
            co_return **answer;
        } else if (const auto* final = std::get_if<mvengine::MutationPollFinal>(&**answer)) {
            if (accepts(final->result)) co_return **answer;
            update(LiveMutationObservationFailed{});
        } else {
            const auto pending = pendingOf(**answer);
            if (!pending || !(pending->first.receipt == receipt)) {
                update(LiveMutationObservationFailed{});
            } else {
                update(LiveMutationStatusEvent{pending->first, pending->second});
                if (pending->second != LiveMutationPendingState::durabilityUncertain) {
                    // Leaving the uncertain durability state resets the backoff, so if it comes
                    // back the first retry is due at once and the waits start again at 0.1.
                    nextRetry = timing.now();
                    retryDelay = firstRetryDelay;
                } else if (timing.now() >= nextRetry) {
                    auto retry = [runner, operationId] {
                        return runner->retryMutationFinalization(operationId);
                    };
                    const auto retried = co_await callEngine(std::move(retry));
                    if (!retried || !retried->has_value()) update(LiveMutationObservationFailed{});
                    // Measured after the call returned, so a slow retry does not use up its own
                    // wait. If the first retry ends at 10.0, the next is due from 10.1 on, and
                    // after that one the wait is 0.2.
                    nextRetry = timing.now() + retryDelay;
                    retryDelay = std::min(retryDelay * 2, longestRetryDelay);
                }
            }
        }

        // Reached by every round that does not end the loop, failed ones included, so a broken
        // engine is not polled without pause.
        co_await liveMutationPollDelay(timing.scheduler);
    }
}

QCoro::Task<> insistOnRelease(std::function<mvengine::EngineResult<void>()> release,
                              std::function<void()> failed, LiveMutationTiming timing) {
    for (int attempt = 1;; ++attempt) {
        // Copies `release` for each attempt; moving it would leave an empty function for the next
        // one.
        auto call = [release] { return release(); };
        const auto answer = co_await callEngine(std::move(call));
        // InvalidPlan ends the loop just as success does, without a report or another attempt.
        if (answer && (answer->has_value() || answer->error() == mvengine::EngineError::InvalidPlan))
            co_return;
        // Runs for every failed attempt, the last one included. The wait comes after the limit
        // check, so 3 allowed attempts would mean 3 reports and 2 waits.
        failed();
        if (attempt >= liveMutationReleaseAttempts) co_return;
        co_await liveMutationPollDelay(timing.scheduler);
    }
}

QCoro::Task<> releaseLiveMutation(mvengine::MutationReceipt receipt,
                                  std::shared_ptr<const MutationObserving> runner,
                                  std::function<void()> failed, LiveMutationTiming timing) {
    const std::string operationId = receipt.operationId;
    std::function<mvengine::EngineResult<void>()> release = [runner, operationId] {
        return runner->releaseMutationResult(operationId);
    };
    co_await insistOnRelease(std::move(release), std::move(failed), std::move(timing));
}

namespace {

// Suspends for good. The parked frames stay listed so that they are still
// reachable at exit, as kept on purpose rather than leaked; the list itself
// is never destroyed, since static destructors run before the leak check.
struct ParkForGood {
    static std::vector<std::coroutine_handle<>>& parked() {
        static auto* frames = new std::vector<std::coroutine_handle<>>();
        return *frames;
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { parked().push_back(waiting); }
    void await_resume() const noexcept {}
};

}  // namespace

// Does not complete, so code that awaits it does not continue either. Receipt, runner and control
// stay alive for the rest of the process.
QCoro::Task<> quarantineUnidentifiedLiveMutation(mvengine::MutationReceipt receipt,
                                                 std::shared_ptr<const MutationObserving> runner,
                                                 std::shared_ptr<LiveMutationControl> control) {
    // The parameters live in the frame, which never ends.
    static_cast<void>(receipt);
    static_cast<void>(runner);
    static_cast<void>(control);
    co_await ParkForGood{};
}

LiveMutationFields::LiveMutationFields(ObservationBatch& batch)
    : receipt(std::nullopt, batch),
      status(std::nullopt, batch),
      pendingState(std::nullopt, batch),
      observationFailed(false, batch),
      stopFailed(false, batch),
      releaseFailed(false, batch),
      control(nullptr, batch) {}

// Clears what the previous mutation left, including the failure flags that retire() keeps.
void LiveMutationFields::begin(std::shared_ptr<LiveMutationControl> next) {
    control.set(std::move(next));
    receipt.set(std::nullopt);
    status.set(std::nullopt);
    pendingState.set(std::nullopt);
    observationFailed.set(false);
    stopFailed.set(false);
    releaseFailed.set(false);
}

void LiveMutationFields::retire(const std::shared_ptr<LiveMutationControl>& retiring) {
    // A mutation that ends late must not wipe the fields of the one that has replaced it. The
    // failure flags are left standing, so quitHealth() still reports them after the control is
    // gone.
    if (!isCurrent(retiring)) return;
    control.set(nullptr);
    receipt.set(std::nullopt);
    status.set(std::nullopt);
    pendingState.set(std::nullopt);
}

// Returns true only for a status that says a stop was requested. Events from a control that is no
// longer current change nothing.
bool LiveMutationFields::apply(const std::shared_ptr<LiveMutationControl>& from,
                               const LiveMutationObservationEvent& event) {
    if (!isCurrent(from)) return false;
    if (const auto* update = std::get_if<LiveMutationStatusEvent>(&event)) {
        status.set(update->status);
        // The answer to a stop request carries no pending state, so the one from the last poll
        // stays.
        if (update->state) pendingState.set(update->state);
        return update->status.stopRequested;
    }
    // A later good poll does not clear this flag; it holds until begin().
    if (std::holds_alternative<LiveMutationObservationFailed>(event)) observationFailed.set(true);
    if (std::holds_alternative<LiveMutationStopFailed>(event)) stopFailed.set(true);
    return false;
}

QuitStopHealth LiveMutationFields::quitHealth() const {
    // A failed stop outranks mere uncertainty, so it is checked first. With no pending state both
    // comparisons below are false and the result is ok.
    if (stopFailed.get()) return QuitStopHealth::stopFailed;
    if (observationFailed.get() || releaseFailed.get()) return QuitStopHealth::uncertain;
    const std::optional<LiveMutationPendingState>& state = pendingState.get();
    if (state == LiveMutationPendingState::durabilityUncertain ||
        state == LiveMutationPendingState::physicalOutcomeUncertain)
        return QuitStopHealth::uncertain;
    return QuitStopHealth::ok;
}

bool LiveMutationFields::requestStop() {
    const std::shared_ptr<LiveMutationControl>& current = control.get();
    if (!current) return false;
    // Clears the old failure before the new attempt, so that a flag seen afterwards belongs to
    // this request. The return value tells whether there was a mutation to stop, not whether it
    // has stopped.
    stopFailed.set(false);
    current->requestStop();
    return true;
}

}  // namespace mvcore
