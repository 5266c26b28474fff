/*
 * Runs the Empty Trash flow: fetches a plan, echoes it back once the user confirms, starts the
 * deletion and follows it to its final result. The coroutines make the engine calls and hold the
 * model only through a `QPointer`, so a run goes on when the model is gone; between calls they
 * hand what they learned to the model's steps, which change the flow. Model and run share one
 * `LiveMutationControl`, and a step whose control is no longer current changes nothing in the
 * model. `startFailed` or `retired` drops that control, and until then `ask` refuses a new plan.
 */
#include "MVCore/operations/LiveTrashModel.h"

#include <QPointer>

#include <utility>

#include "MVCore/operations/FlowCalls.h"

namespace mvcore {

namespace {

using mvengine::EmptyTrashPlan;
using mvengine::EngineError;
using mvengine::EngineResult;

// Folds both ways a call can fail into one error type: the engine's own error keeps its value, and
// a call that threw becomes `TrashRunThrew`, which `executed` shows as interrupted.
template <class T>
QCoro::Task<std::expected<T, TrashRunError>> callForTrash(std::function<EngineResult<T>()> call) {
    return callForRun<T, TrashRunError>(std::move(call), TrashRunThrew{});
}

bool isEngineError(const TrashRunError& error, EngineError which) {
    const auto* engine = std::get_if<EngineError>(&error);
    return engine != nullptr && *engine == which;
}

// Cancelling the planning task leaves no outcome at all, so the model hears nothing; a call that
// threw gives an outcome with an empty result, which `planned` turns into a failure.
QCoro::Task<> planTrash(std::stop_token token, QPointer<LiveTrashModel> model,
                        std::shared_ptr<TrashEmptying> runner, std::shared_ptr<MVScheduler> scheduler) {
    std::function<EngineResult<EmptyTrashPlan>()> call = [runner] { return runner->planEmptyTrash(); };
    const auto outcome = co_await withBusyRetry(std::move(call), token, scheduler);
    if (!outcome || !model) co_return;
    model->planned(outcome->result, runner);
}

// Gives a plan back once; an error is of no consequence to the flow.
QCoro::Task<> giveBackOnce(std::shared_ptr<TrashEmptying> runner, std::string planId) {
    // Runner and id are captured by value because callers drop the returned task: a QCoro task
    // starts at once and runs on without its handle.
    std::function<EngineResult<void>()> call = [runner, planId] { return runner->releaseEmptyTrash(planId); };
    co_await callForTrash(std::move(call));
}

// Gives a confirmed plan back with insistence, then ends the run as stopped
// before its start.
QCoro::Task<> giveBackConfirmed(QPointer<LiveTrashModel> model, LiveTrashModel::Run run) {
    std::function<EngineResult<void>()> release = [runner = run.runner, planId = run.plan.planId] {
        return runner->releaseEmptyTrash(planId);
    };
    std::function<void()> failed = [model, control = run.control] {
        if (model) model->releaseFailed(control);
    };
    co_await insistOnRelease(std::move(release), std::move(failed), run.timing);
    // Comes after the give-back because it drops the control. Until then `ask` refuses,
    // `quitQuiescent` answers false, and a failed attempt can still be marked on this run.
    if (model) model->startFailed(run, TrashRunError(LiveMutationAdmissionStopped{}));
}

QCoro::Task<> failBeforeStart(QPointer<LiveTrashModel> model, LiveTrashModel::Run run, TrashRunError error) {
    // Without a model the same rule holds as for a run that is no longer current: the plan goes
    // back unless admission was claimed, since an attempted start may have spent it.
    const bool giveBack = model ? model->disposeStartFailure(run, error) : !run.control->admissionClaimed();
    if (giveBack) co_await giveBackConfirmed(model, std::move(run));
}

QCoro::Task<> runTrash(QPointer<LiveTrashModel> model, LiveTrashModel::Run run) {
    // Id and runner are copied out first because `run` is moved into the last call, which takes
    // `runner` as well, and arguments have no fixed order of evaluation.
    const std::string planId = run.plan.planId;
    const std::shared_ptr<TrashEmptying> runner = run.runner;

    // The acknowledgement is exactly what the confirmation sheet showed.
    std::function<EngineResult<mvengine::EmptyTrashConfirmation>()> confirmCall =
        [runner, ack = mvengine::EmptyTrashAck{
                     .planId = planId, .itemCount = run.plan.itemCount, .totalBytes = run.plan.totalBytes}] {
            return runner->confirmEmptyTrash(ack);
        };
    const auto confirmation = co_await callForTrash(std::move(confirmCall));
    if (!confirmation) {
        co_await failBeforeStart(model, std::move(run), confirmation.error());
        co_return;
    }
    // The point of no return. A stop that came earlier makes the claim fail, and the plan goes
    // back with nothing started; a stop that comes later cannot hold back the start, and the
    // observation loop sends it to the engine as a request.
    if (!run.control->claimAdmission()) {
        co_await giveBackConfirmed(model, std::move(run));
        co_return;
    }
    std::function<EngineResult<mvengine::MutationReceipt>()> startCall =
        [runner, planId, token = confirmation->token] { return runner->startEmptyTrash(planId, token); };
    const auto started = co_await callForTrash(std::move(startCall));
    if (!started) {
        co_await failBeforeStart(model, std::move(run), started.error());
        co_return;
    }
    // An Empty Trash has no operation identifier of its own: the engine uses
    // the plan's.
    const mvengine::MutationReceipt receipt = *started;
    // A receipt of another kind or id is parked and that wait never resumes, so `retired` is not
    // reached: the control stays held and `ask` refuses from then on.
    const bool ours = receipt.kind == mvengine::MutationKind::EmptyTrash && receipt.operationId == planId;

    // The final result must name the plan as its operation and as its plan. For plan `p1`, a
    // result with operation `p1` and plan `p1` is accepted; one with operation `p1` and plan `p2`
    // is not, and the polling goes on.
    LiveMutationAccepts accepts = [receipt, planId](const mvengine::MutationFinalResult& result) {
        const auto* emptied = std::get_if<mvengine::MutationFinalResultEmptyTrash>(&result);
        return emptied != nullptr && receipt.kind == mvengine::MutationKind::EmptyTrash &&
               receipt.operationId == planId && emptied->result.operationId == receipt.operationId &&
               emptied->result.planId == planId;
    };
    co_await followLiveMutation(model, std::move(run), receipt, ours, runner, std::move(accepts));
}

}  // namespace

// `observation_` comes from the base class, which is built before the members, so `mutation_` can
// take it here.
LiveTrashModel::LiveTrashModel(std::optional<LiveMutationTiming> timing)
    : PhasedModel(Flows::None{}),
      timing_(timing ? std::move(*timing) : LiveMutationTiming::steady(std::make_shared<TimerScheduler>())),
      mutation_(observation_) {}

void LiveTrashModel::ask(std::shared_ptr<TrashEmptying> runner) {
    // The flow can be back at `None` while the control is still held: the user may close a result
    // during its release, which can take 40 attempts 100 milliseconds apart, 3.9 seconds of waits.
    if (!std::holds_alternative<Flows::None>(flow()) || holdsMutationControl()) return;
    setFlow(Flows::Preparing{});
    // Any earlier planning task has ended or was cancelled by now.
    job_ = CancellableTask::start(planTrash, QPointer<LiveTrashModel>(this), std::move(runner),
                                  timing_.scheduler);
}

// An empty optional means the call threw, an expected without a value that the engine refused.
// Both end as `notStarted`, since planning deletes nothing.
void LiveTrashModel::planned(const std::optional<EngineResult<EmptyTrashPlan>>& outcome,
                             const std::shared_ptr<TrashEmptying>& runner) {
    const bool preparing = std::holds_alternative<Flows::Preparing>(flow());
    const bool hasPlan = outcome && outcome->has_value();
    if (!preparing) {
        // The flow was left after the engine had answered.
        if (hasPlan) giveBackOnce(runner, (*outcome)->planId);
        return;
    }
    if (!hasPlan) {
        setFlow(Flows::Failed{Failure::notStarted});
        return;
    }
    const EmptyTrashPlan& plan = **outcome;
    // With no items there is nothing to confirm, so the plan goes back at once; the flow keeps its
    // own copy to show until `finish`.
    if (plan.itemCount == 0) {
        setFlow(Flows::NothingToDelete{plan});
        giveBackOnce(runner, plan.planId);
        return;
    }
    setFlow(Flows::Confirm{plan});
}

void LiveTrashModel::cancelReview(std::shared_ptr<TrashEmptying> runner) {
    const auto* confirming = std::get_if<Flows::Confirm>(&flow());
    if (confirming == nullptr) return;
    // Copied before `setFlow`, which replaces the variant that `confirming` points into.
    const std::string planId = confirming->plan.planId;
    setFlow(Flows::None{});
    giveBackOnce(std::move(runner), planId);
}

void LiveTrashModel::confirm(std::shared_ptr<TrashEmptying> runner, std::function<void()> onFinished,
                             std::function<void(const mvengine::EmptyTrashResult&)> onResult) {
    const auto* confirming = std::get_if<Flows::Confirm>(&flow());
    if (confirming == nullptr) return;
    // The run takes its own copy of the plan, because the change to `Running` below destroys the
    // one `confirming` points to.
    Run run{.runner = std::move(runner),
            .plan = confirming->plan,
            .control = std::make_shared<LiveMutationControl>(),
            .onFinished = std::move(onFinished),
            .onResult = std::move(onResult),
            .timing = timing_};
    {
        // Flow and mutation fields change in one batch. The control must be in place before the
        // run starts, or the run's steps would find it not current and be ignored.
        const ObservationBatch::Scope operation = observation_.scope();
        setFlow(Flows::Running{run.plan, false});
        mutation_.begin(run.control);
    }
    // A run is never cancelled: it always reaches the engine's answer and
    // gives its plan or operation back.
    run_ = SharedTask<>::start(runTrash, QPointer<LiveTrashModel>(this), std::move(run));
}

void LiveTrashModel::recordReceipt(const std::shared_ptr<LiveMutationControl>& control,
                                   const mvengine::MutationReceipt& receipt) {
    // From here on `quitPhase` answers active instead of preparing.
    if (isCurrent(control)) mutation_.receipt.set(receipt);
}

void LiveTrashModel::observed(const LiveMutationObservationEvent& event,
                              const std::shared_ptr<LiveMutationControl>& control) {
    const ObservationBatch::Scope operation = observation_.scope();
    const bool stopRequested = mutation_.apply(control, event);
    // The stopping mark follows the engine's status, not the call to `stop`. It is set once and
    // kept until the flow leaves `Running`.
    const auto* running = std::get_if<Flows::Running>(&flow());
    if (stopRequested && running != nullptr && !running->stopping)
        setFlow(Flows::Running{running->plan, true});
}

void LiveTrashModel::applyAnswer(const Run& run, const mvengine::MutationPoll& poll) {
    if (!isCurrent(run.control)) return;
    // A latched teardown outranks the engine's answer: the flow closes and neither callback runs,
    // even when the deletion finished. The control stays held, as the release and `retired` are
    // still to come.
    if (run.control->teardownLatched()) {
        setFlow(Flows::None{});
        return;
    }
    if (const auto* rejected = std::get_if<mvengine::MutationPollRejected>(&poll)) {
        const bool changed = rejected->reason == mvengine::MutationStartFailure::PlanChanged;
        setFlow(Flows::Failed{changed ? Failure::changed : Failure::notStarted});
        return;
    }
    if (const auto* final = std::get_if<mvengine::MutationPollFinal>(&poll)) {
        const auto* emptied = std::get_if<mvengine::MutationFinalResultEmptyTrash>(&final->result);
        if (emptied == nullptr) return;
        executed(run.plan, emptied->result);
        // The store's callbacks follow in the same step, also when the flow
        // had already left `running`.
        if (run.onResult) run.onResult(emptied->result);
        if (run.onFinished) run.onFinished();
    }
}

bool LiveTrashModel::disposeStartFailure(const Run& run, const TrashRunError& error) {
    if (!isCurrent(run.control)) return !run.control->admissionClaimed();
    // The flow stays at `Running` here: `giveBackConfirmed` records the failure itself, once the
    // plan is back.
    if (run.control->stopWanted() && !run.control->admissionClaimed()) return true;
    startFailed(run, error);
    return false;
}

void LiveTrashModel::startFailed(const Run& run, const TrashRunError& error) {
    if (!isCurrent(run.control)) return;
    const ObservationBatch::Scope operation = observation_.scope();
    if (run.control->teardownLatched()) {
        setFlow(Flows::None{});
    } else {
        executed(run.plan, error);
    }
    // Dropping the control is enough, since no receipt or status was recorded before the start
    // succeeded. `releaseFailed` keeps its value, so a give-back that had trouble stays visible
    // until the next confirmation.
    mutation_.control.set(nullptr);
}

void LiveTrashModel::executed(const EmptyTrashPlan& plan,
                              const std::variant<mvengine::EmptyTrashResult, TrashRunError>& outcome) {
    if (!std::holds_alternative<Flows::Running>(flow())) return;
    if (const auto* result = std::get_if<mvengine::EmptyTrashResult>(&outcome)) {
        setFlow(Flows::Result{LiveTrashOutcome{plan, *result}});
        return;
    }
    const TrashRunError& error = std::get<TrashRunError>(outcome);
    // The default for a thrown call and for errors not listed below, which leave open how far the
    // engine got. So `JournalUnavailable` gives `notStarted`, while `TrashRunThrew` gives
    // `interrupted`.
    Failure failure = Failure::interrupted;
    if (isEngineError(error, EngineError::PlanChanged)) {
        failure = Failure::changed;
    } else if (std::holds_alternative<LiveMutationAdmissionStopped>(error) ||
               isEngineError(error, EngineError::Unsupported) ||
               isEngineError(error, EngineError::InvalidPlan) ||
               isEngineError(error, EngineError::NotConfirmed) ||
               isEngineError(error, EngineError::JournalUnavailable)) {
        failure = Failure::notStarted;
    }
    setFlow(Flows::Failed{failure});
}

void LiveTrashModel::releaseFailed(const std::shared_ptr<LiveMutationControl>& control) {
    if (isCurrent(control)) mutation_.releaseFailed.set(true);
}

void LiveTrashModel::retired(const std::shared_ptr<LiveMutationControl>& control) {
    const ObservationBatch::Scope operation = observation_.scope();
    mutation_.retire(control);
}

void LiveTrashModel::stop() {
    const auto* running = std::get_if<Flows::Running>(&flow());
    // `stopping` turns true only when a status reports the stop, so a second call before that arms
    // another request. This is how a failed stop can be tried again.
    if (running == nullptr || running->stopping || !holdsMutationControl()) return;
    mutation_.control.get()->requestStop();
}

void LiveTrashModel::finish() {
    const Flows::Flow& current = flow();
    // A plan awaiting confirmation is left out because closing it must also give the plan back,
    // which `cancelReview` does.
    if (std::holds_alternative<Flows::NothingToDelete>(current) ||
        std::holds_alternative<Flows::Result>(current) || std::holds_alternative<Flows::Failed>(current)) {
        setFlow(Flows::None{});
    }
}

void LiveTrashModel::reset() {
    // A held control means the run still owes the engine its plan or operation, so the flow is not
    // closed here; `applyAnswer` or `startFailed` does it when they see the latch.
    if (const std::shared_ptr<LiveMutationControl>& control = mutation_.control.get()) {
        control->latchTeardownStop();
        return;
    }
    job_ = CancellableTask();
    setFlow(Flows::None{});
}

std::optional<QuitWorkPhase> LiveTrashModel::quitPhase() const {
    if (std::holds_alternative<Flows::Running>(flow()))
        return mutation_.receipt.get() ? QuitWorkPhase::active : QuitWorkPhase::preparing;
    if (std::holds_alternative<Flows::Preparing>(flow())) return QuitWorkPhase::preparing;
    // Reached when the flow has left `Running` but the operation is not yet released, for example
    // with a result already on screen.
    if (holdsMutationControl()) return QuitWorkPhase::active;
    return std::nullopt;
}

bool LiveTrashModel::quitQuiescent() const {
    // A result or a plan awaiting confirmation does not hold up the quit; a release still under
    // way does.
    return !holdsMutationControl() && !std::holds_alternative<Flows::Running>(flow()) &&
           !std::holds_alternative<Flows::Preparing>(flow());
}

QuitStopHealth LiveTrashModel::quitHealth() const {
    return mutation_.quitHealth();
}

void LiveTrashModel::latchQuitStop() {
    // Unlike `reset` this latches no teardown, so a run that ends before the process does still
    // shows its result. Only planning, which holds no control, is dropped on the spot.
    if (mutation_.requestStop()) return;
    if (std::holds_alternative<Flows::Preparing>(flow())) {
        job_ = CancellableTask();
        setFlow(Flows::None{});
    }
}

}  // namespace mvcore
