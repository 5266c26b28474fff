// The run pattern the cleanup, Empty Trash and uninstall flows share once
// the engine has started their destructive operation: the control through
// which a model stops a run and claims its point of no return, the loop that
// follows the operation to its end, the release that gives it back, and the
// mutation fields every flow model carries. Each flow only decides what the
// engine's answer means to it.
//
// The coroutines here run on the main thread; their engine calls run off it
// (`runOffMainThread`), so `update`, `failed` and the model steps of a flow
// run on the main thread between two calls.
#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/operations/OperationCapabilities.h"
#include "MVEngine/Mutations.h"

namespace mvcore {

// Shared by a flow model and its run for one run, never reused. Every read
// and write of the four flags holds the lock; no one holds it across an
// engine call.
class LiveMutationControl {
public:
    // A stop is wanted and a new stop request is to be sent.
    void requestStop();
    // Cancelling the run, resetting the model or losing it: the first latch
    // of a run arms a stop request, later ones only keep the stop wanted.
    void latchTeardownStop();
    // The start request may go: false (changing nothing) when a stop came
    // first or admission was already claimed.
    bool claimAdmission();
    // The observation loop's one look per cycle: true once per arming.
    bool takeStopToSend();

    bool stopWanted() const;
    bool admissionClaimed() const;
    // A teardown stop was latched: the model was reset or went away.
    bool teardownLatched() const;

private:
    mutable std::mutex mutex_;
    bool stop_ = false;
    bool stopAttempted_ = false;
    bool reset_ = false;
    bool admissionClaimed_ = false;
};

// The three answers of a poll that are not final.
enum class LiveMutationPendingState : std::uint8_t {
    pending,
    durabilityUncertain,
    physicalOutcomeUncertain,
};

// What the observation loop tells the model, one event per step.
struct LiveMutationStatusEvent {
    mvengine::MutationStatus status;
    // Absent when the status answered a stop request.
    std::optional<LiveMutationPendingState> state;
    bool operator==(const LiveMutationStatusEvent&) const = default;
};
// A poll or a finalization retry failed, a poll was about another
// operation, or a final result was not the flow's own.
struct LiveMutationObservationFailed {
    bool operator==(const LiveMutationObservationFailed&) const = default;
};
// The stop request failed or was answered about another operation.
struct LiveMutationStopFailed {
    bool operator==(const LiveMutationStopFailed&) const = default;
};
using LiveMutationObservationEvent =
    std::variant<LiveMutationStatusEvent, LiveMutationObservationFailed, LiveMutationStopFailed>;

// How a run ends when a stop arrived before its start request could go.
struct LiveMutationAdmissionStopped {
    bool operator==(const LiveMutationAdmissionStopped&) const = default;
};

// Where the loops wait and the monotonic clock the finalization retries are
// spaced by, in seconds. Tests give the manual scheduler and its clock.
struct LiveMutationTiming {
    std::shared_ptr<MVScheduler> scheduler;
    std::function<double()> now;

    // The scheduler with the process's steady clock.
    static LiveMutationTiming steady(std::shared_ptr<MVScheduler> scheduler);
    static LiveMutationTiming manual(const std::shared_ptr<ManualScheduler>& scheduler);
};

// The one wait of the loops: 100 milliseconds, never shortened by a
// cancellation.
inline Delay liveMutationPollDelay(const std::shared_ptr<MVScheduler>& scheduler) {
    return delay(scheduler, 0.1);
}

using LiveMutationAccepts = std::function<bool(const mvengine::MutationFinalResult&)>;
using LiveMutationUpdate = std::function<void(const LiveMutationObservationEvent&)>;

// Polls the operation of `receipt` every 100 milliseconds until the engine
// answers `rejected`, or `final` with a result `accepts` approves, and gives
// that poll. Sends the stop request once per arming of `control`, retries an
// uncertain durable finalization with a growing interval, and hands each
// step to `update`. No engine failure ends it, and neither does `cancelled`:
// it only latches a teardown stop.
QCoro::Task<mvengine::MutationPoll> observeLiveMutation(mvengine::MutationReceipt receipt,
                                                        std::shared_ptr<const MutationObserving> runner,
                                                        std::shared_ptr<LiveMutationControl> control,
                                                        LiveMutationAccepts accepts,
                                                        LiveMutationUpdate update, LiveMutationTiming timing,
                                                        std::stop_token cancelled = {});

// The most attempts a release makes before it gives up: an error that lasts
// must not hold the flow's control for ever.
inline constexpr int liveMutationReleaseAttempts = 40;

// Tells the engine the flow is done with the operation of `receipt`. A
// failed attempt calls `failed` and is tried again 100 milliseconds later,
// at most `liveMutationReleaseAttempts` times in all; `InvalidPlan` means the
// engine no longer holds it, which is as good as released.
QCoro::Task<> releaseLiveMutation(mvengine::MutationReceipt receipt,
                                  std::shared_ptr<const MutationObserving> runner,
                                  std::function<void()> failed, LiveMutationTiming timing);

// The same insistence for any give-back call (a confirmed plan handed back).
QCoro::Task<> insistOnRelease(std::function<mvengine::EngineResult<void>()> release,
                              std::function<void()> failed, LiveMutationTiming timing);

// Parks an operation whose receipt is not the flow's own: keeps the three
// for the rest of the process and never calls the engine. Never resumes.
QCoro::Task<> quarantineUnidentifiedLiveMutation(mvengine::MutationReceipt receipt,
                                                 std::shared_ptr<const MutationObserving> runner,
                                                 std::shared_ptr<LiveMutationControl> control);

// The rest of a flow's run once the engine answered its start with
// `receipt`: the receipt is recorded; one that is not the flow's own
// (`ours` false) is parked for good; otherwise the operation is observed to
// its end, its answer applied, released and the run retired. `model` may go
// at any await: without it a step asking for a stop latches a teardown stop
// and the rest goes on for the engine's sake.
template <class Model, class Run>
QCoro::Task<> followLiveMutation(QPointer<Model> model, Run run, mvengine::MutationReceipt receipt, bool ours,
                                 std::shared_ptr<const MutationObserving> runner,
                                 LiveMutationAccepts accepts) {
    if (model) model->recordReceipt(run.control, receipt);
    if (!ours) {
        if (model) model->observed(LiveMutationObservationFailed{}, run.control);
        co_await quarantineUnidentifiedLiveMutation(receipt, runner, run.control);
        co_return;
    }
    LiveMutationUpdate update = [model, control = run.control](const LiveMutationObservationEvent& event) {
        if (model) {
            model->observed(event, control);
        } else {
            control->latchTeardownStop();
        }
    };
    const mvengine::MutationPoll poll = co_await observeLiveMutation(
        receipt, runner, run.control, std::move(accepts), std::move(update), run.timing);
    if (model) model->applyAnswer(run, poll);
    std::function<void()> failed = [model, control = run.control] {
        if (model) model->releaseFailed(control);
    };
    co_await releaseLiveMutation(receipt, runner, std::move(failed), run.timing);
    if (model) model->retired(run.control);
}

// The seven mutation fields of a flow model, announced through the model's
// batch.
class LiveMutationFields {
public:
    explicit LiveMutationFields(ObservationBatch& batch);

    ObservedProperty<std::optional<mvengine::MutationReceipt>> receipt;
    ObservedProperty<std::optional<mvengine::MutationStatus>> status;
    ObservedProperty<std::optional<LiveMutationPendingState>> pendingState;
    ObservedProperty<bool> observationFailed;
    ObservedProperty<bool> stopFailed;
    ObservedProperty<bool> releaseFailed;
    ObservedProperty<std::shared_ptr<LiveMutationControl>> control;

    bool isCurrent(const std::shared_ptr<LiveMutationControl>& candidate) const {
        return candidate != nullptr && control.get() == candidate;
    }
    // A confirmation: the new control, the other six cleared.
    void begin(std::shared_ptr<LiveMutationControl> next);
    // The run is over: control, receipt, status and state go when `retiring`
    // is still current; the three flags stay until the next confirmation.
    void retire(const std::shared_ptr<LiveMutationControl>& retiring);
    // Applies an event of `from`'s run; nothing unless it is current.
    // Answers whether the event was a status asking for a stop, which the
    // flow turns into its stopping form.
    bool apply(const std::shared_ptr<LiveMutationControl>& from, const LiveMutationObservationEvent& event);

    // How a stop asked at quit stands: a failed stop, then any uncertainty
    // about what the run did.
    QuitStopHealth quitHealth() const;
    // Asks the run that holds the control to stop, forgetting an earlier
    // failed stop; false when no run holds one.
    bool requestStop();
};

}  // namespace mvcore
