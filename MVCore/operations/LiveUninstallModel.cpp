/*
 * Uninstalls an app in two halves: `start` fetches a plan whose related rows the user can switch
 * on and off, and `confirm` echoes that choice to the engine and follows the removal to its end.
 * The coroutines make the engine calls and report to the model through a `QPointer`, so a run
 * outlives its model. `start` stores the engine in `engine_`, and the later steps use it to run
 * the plan or give it back. Each run carries its own control, and its steps change the model only
 * while that control is current; `startFailed` or `retired` drops it.
 */
#include "MVCore/operations/LiveUninstallModel.h"

#include <algorithm>
#include <expected>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "MVCore/operations/FlowCalls.h"

namespace mvcore {

namespace {

using mvengine::EngineError;
using mvengine::EngineResult;

// A call of a run: its answer, or the engine's error; no error when the call
// threw (the engine's internal fault, or a call dropped at exit).
template <class T>
using RunAnswer = std::expected<T, std::optional<EngineError>>;

// A call that threw has no engine error to report, so it fails with an empty optional;
// `startFailed` shows that as a plain failure.
template <class T>
QCoro::Task<RunAnswer<T>> callForUninstall(std::function<EngineResult<T>()> call) {
    return callForRun<T, std::optional<EngineError>>(std::move(call), std::nullopt);
}

// Asks for the plan while the engine answers `Busy`. Nothing once `token` was
// stopped: the answer is then dropped. A call that threw gives no answer.
QCoro::Task<std::optional<std::optional<EngineResult<mvengine::UninstallPlanResult>>>> askForPlan(
    std::function<EngineResult<mvengine::UninstallPlanResult>()> call, std::stop_token token,
    std::shared_ptr<MVScheduler> scheduler) {
    auto outcome = co_await withBusyRetry(std::move(call), std::move(token), std::move(scheduler));
    if (!outcome) co_return std::nullopt;
    // Three layers reach `planned`'s caller: the outer optional is empty when planning was
    // cancelled, the inner one when the call threw, and the `EngineResult` inside holds the plan
    // or the engine's error.
    co_return std::move(outcome->result);
}

QCoro::Task<> planUninstall(std::stop_token token, QPointer<LiveUninstallModel> model,
                            std::shared_ptr<AppUninstalling> engine, std::string appId,
                            std::optional<std::vector<mvengine::RunningAppInput>> running, QString name,
                            std::shared_ptr<MVScheduler> scheduler) {
    std::function<EngineResult<mvengine::UninstallPlanResult>()> call = [engine, appId, running] {
        return engine->planUninstall(appId, running);
    };
    const auto answer = co_await askForPlan(std::move(call), token, std::move(scheduler));
    // Only the outer layer is tested: a call that threw still goes to `planned`, which has to take
    // the flow out of `Planning`.
    if (!answer || !model) co_return;
    model->planned(name, *answer);
}

// A plan that is not confirmed goes back once, whatever the engine answers.
QCoro::Task<> releasePlanOnce(std::shared_ptr<AppUninstalling> engine, std::string planId) {
    std::function<EngineResult<void>()> call = [engine, planId] { return engine->releaseUninstall(planId); };
    co_await callForUninstall(std::move(call));
}

// Gives a plan from which nothing started back to the engine, insisting, but
// only so often: a refusal that lasts must not hold the run's control for
// ever.
QCoro::Task<> givePlanBack(QPointer<LiveUninstallModel> model, LiveUninstallModel::Run run) {
    std::function<EngineResult<void>()> release = [engine = run.engine, planId = run.ack.planId] {
        return engine->releaseUninstall(planId);
    };
    std::function<void()> failed = [model, control = run.control] {
        if (model) model->releaseFailed(control);
    };
    co_await insistOnRelease(std::move(release), std::move(failed), run.timing);
}

// The confirmation or the start failed: a start that was attempted may have
// spent the plan, so it goes back once; otherwise with insistence.
QCoro::Task<> failBeforeStart(QPointer<LiveUninstallModel> model, LiveUninstallModel::Run run,
                              std::optional<EngineError> error) {
    // The claim tells the two failures apart: a refused confirmation comes before it, a refused
    // start after it.
    if (run.control->admissionClaimed()) {
        co_await releasePlanOnce(run.engine, run.ack.planId);
    } else {
        co_await givePlanBack(model, run);
    }
    // Follows the give-back because it drops the control: `releaseFailed` marks a failed attempt
    // only while the control is current, and the quit waits for a run that still shows `Running`.
    if (model) model->startFailed(run.control, run.app, error);
}

QCoro::Task<> runUninstall(QPointer<LiveUninstallModel> model, LiveUninstallModel::Run run) {
    const std::shared_ptr<AppUninstalling> engine = run.engine;
    const std::string planId = run.ack.planId;

    std::function<EngineResult<mvengine::UninstallConfirmation>()> confirmCall = [engine, ack = run.ack] {
        return engine->confirmUninstall(ack);
    };
    const auto confirmation = co_await callForUninstall(std::move(confirmCall));
    if (!confirmation) {
        co_await failBeforeStart(model, std::move(run), confirmation.error());
        co_return;
    }
    // The claim and a stop exclude each other under the control's lock, so exactly one wins. Once
    // claimed, a stop no longer prevents the start and goes to the engine as a request from the
    // observation loop.
    if (!run.control->claimAdmission()) {
        // A reset or a quit came first: nothing starts.
        co_await givePlanBack(model, run);
        // No engine error exists for a stop, so none is passed: the flow ends as a plain failure,
        // or closes if the stop was a teardown.
        if (model) model->startFailed(run.control, run.app, std::nullopt);
        co_return;
    }
    // Sends the running apps as they were when the user confirmed, not the older snapshot the plan
    // was made from.
    std::function<EngineResult<mvengine::MutationReceipt>()> startCall =
        [engine, planId, token = confirmation->token, running = run.running] {
            return engine->startUninstall(planId, token, running);
        };
    const auto started = co_await callForUninstall(std::move(startCall));
    if (!started) {
        co_await failBeforeStart(model, std::move(run), started.error());
        co_return;
    }

    const mvengine::MutationReceipt receipt = *started;
    // The engine uses the plan's id as the operation's id. A receipt that differs is parked for
    // good, so the run is never retired and its control stays held.
    const bool ours = receipt.kind == mvengine::MutationKind::Uninstall && receipt.operationId == planId;

    // Kind and ids must all match: for plan `p1`, a final result with operation `p1` but plan `p2`
    // is refused, and the observation goes on instead of showing another removal's result.
    LiveMutationAccepts accepts = [receipt, planId](const mvengine::MutationFinalResult& result) {
        const auto* uninstall = std::get_if<mvengine::MutationFinalResultUninstall>(&result);
        return uninstall != nullptr && receipt.kind == mvengine::MutationKind::Uninstall &&
               receipt.operationId == planId && uninstall->result.operationId == receipt.operationId &&
               uninstall->result.planId == planId;
    };
    co_await followLiveMutation(model, std::move(run), receipt, ours, engine, std::move(accepts));
}

}  // namespace

LiveUninstallModel::LiveUninstallModel(std::optional<LiveMutationTiming> timing)
    : PhasedModel(Flows::None{}),
      timing_(timing ? std::move(*timing) : LiveMutationTiming::steady(std::make_shared<TimerScheduler>())),
      target_(std::nullopt, observation_),
      mutation_(observation_) {}

// The acknowledgement carries the row count in 32 bits. 4294967295 rows still fit; 4294967296
// would be cast to 0 and echo a plan the user never saw.
bool LiveUninstallModel::relatedCountFits(std::size_t related) {
    return related <= std::numeric_limits<std::uint32_t>::max();
}

void LiveUninstallModel::start(const QString& appID, const QString& name, const std::optional<QString>& path,
                               std::shared_ptr<AppUninstalling> uninstaller,
                               std::shared_ptr<RunningAppsSnapshotting> running) {
    if (!std::holds_alternative<Flows::None>(flow()) || hasMutationInFlight() || !uninstaller) return;
    // Kept for the whole flow, as `cancel` and `confirm` are not given an engine of their own.
    engine_ = uninstaller;
    {
        // Target and flow change in one batch, so `Planning` is announced together with the app it
        // is about.
        const ObservationBatch::Scope operation = observation_.scope();
        target_.set(UninstallTarget{.appID = appID, .name = name, .path = path});
        setFlow(Flows::Planning{name});
    }
    // Stays empty without a source of running apps, which tells the engine that they are unknown
    // rather than that none run.
    std::optional<std::vector<mvengine::RunningAppInput>> snapshot;
    if (running) snapshot = running->snapshot();
    job_ = CancellableTask::start(planUninstall, QPointer<LiveUninstallModel>(this), std::move(uninstaller),
                                  appID.toStdString(), std::move(snapshot), name, timing_.scheduler);
}

void LiveUninstallModel::planned(const QString& name,
                                 const std::optional<EngineResult<mvengine::UninstallPlanResult>>& answer) {
    if (!std::holds_alternative<Flows::Planning>(flow())) return;
    if (!answer || !answer->has_value()) {
        // `error()` may be read only when the expected holds no value. The test above ensures it:
        // an answer that is present here has failed.
        setFlow(Flows::Failed{name, false, answer && answer->error() == EngineError::ExclusionsUnreadable});
        return;
    }
    if (const auto* blocked = std::get_if<mvengine::UninstallPlanResultBlocked>(&**answer)) {
        setFlow(Flows::Blocked{name, blocked->reason});
        return;
    }
    const mvengine::UninstallPlanInfo& plan = std::get<mvengine::UninstallPlanResultReady>(**answer).plan;
    if (!relatedCountFits(plan.related.size())) {
        // Such a plan cannot be echoed, so it is never shown: it goes back.
        setFlow(Flows::Failed{name, false});
        if (engine_) releasePlanOnce(engine_, plan.planId);
        return;
    }
    // The selection starts with the rows the engine preselected and is kept apart from the plan,
    // which stays as the engine gave it.
    LiveUninstallPlan shown{.plan = plan};
    for (const mvengine::UninstallRelatedRow& related : plan.related)
        if (related.preselected) shown.selected.insert(related.itemId);
    setFlow(Flows::Confirm{std::move(shown)});
}

void LiveUninstallModel::toggle(const std::string& itemId) {
    const auto* confirming = std::get_if<Flows::Confirm>(&flow());
    if (confirming == nullptr) return;
    const std::vector<mvengine::UninstallRelatedRow>& related = confirming->plan.plan.related;
    // An unknown id is ignored, so the selection stays a subset of the plan's rows.
    const bool known =
        std::any_of(related.begin(), related.end(),
                    [&](const mvengine::UninstallRelatedRow& row) { return row.itemId == itemId; });
    if (!known) return;
    LiveUninstallPlan changed = confirming->plan;
    // `erase` returns how many ids it removed. With `r1` selected it returns 1 and `r1` is off; on
    // the next call it returns 0 and `r1` is inserted again.
    if (!changed.selected.erase(itemId)) changed.selected.insert(itemId);
    setFlow(Flows::Confirm{std::move(changed)});
}

void LiveUninstallModel::cancel() {
    const Flows::Flow& current = flow();
    // The engine refused or failed in these cases, so the flow just closes. A result is not closed
    // here but by `finish`.
    if (std::holds_alternative<Flows::Blocked>(current) || std::holds_alternative<Flows::Failed>(current)) {
        setFlow(Flows::None{});
        return;
    }
    const auto* confirming = std::get_if<Flows::Confirm>(&current);
    if (confirming == nullptr) return;
    // Copied first, because `setFlow` replaces the flow that `confirming` points into.
    const std::string planId = confirming->plan.plan.planId;
    setFlow(Flows::None{});
    if (engine_) releasePlanOnce(engine_, planId);
}

void LiveUninstallModel::finish() {
    const Flows::Flow& current = flow();
    // `Confirm` is missing on purpose: closing it must give the plan back, which `cancel` does.
    if (std::holds_alternative<Flows::Blocked>(current) || std::holds_alternative<Flows::Result>(current) ||
        std::holds_alternative<Flows::Failed>(current))
        setFlow(Flows::None{});
}

void LiveUninstallModel::confirm(std::shared_ptr<RunningAppsSnapshotting> running,
                                 std::function<void()> onFinished) {
    const auto* confirming = std::get_if<Flows::Confirm>(&flow());
    if (confirming == nullptr || !engine_) return;
    const LiveUninstallPlan& plan = confirming->plan;
    // `planned` already turns such plans away, but a flow can also be set directly, and the cast
    // below relies on this limit.
    if (!relatedCountFits(plan.plan.related.size())) return;
    // `relatedCount` counts the plan's rows, not the chosen ones. With rows `r1`, `r2`, `r3` and
    // `r1` and `r3` selected, the count is 3 and the ids are `r1`, `r3`.
    mvengine::UninstallAck ack{.planId = plan.plan.planId,
                               .bundleBytes = plan.plan.bundleBytes,
                               .relatedCount = static_cast<std::uint32_t>(plan.plan.related.size()),
                               .selectedRelatedIds = {}};
    // Walking the plan's rows gives the ids in plan order and leaves out a selected id that the
    // plan does not hold.
    for (const mvengine::UninstallRelatedRow& related : plan.plan.related)
        if (plan.selected.contains(related.itemId)) ack.selectedRelatedIds.push_back(related.itemId);
    // Everything the run needs is copied now: `plan` refers into the flow and dangles once
    // `Running` is set below. The rows are kept for the result, which is shown long after the plan
    // has left the flow.
    Run run{.engine = engine_,
            .ack = std::move(ack),
            .app = QString::fromStdString(plan.plan.appName),
            .rows = plan.rows(),
            .running = running ? running->snapshot() : std::nullopt,
            .control = std::make_shared<LiveMutationControl>(),
            .onFinished = std::move(onFinished),
            .timing = timing_};
    {
        // The control has to be current before the run starts, or the run's first steps would be
        // ignored.
        const ObservationBatch::Scope operation = observation_.scope();
        setFlow(Flows::Running{run.app});
        mutation_.begin(run.control);
    }
    // A run is never cancelled: it always reaches the engine's answer and
    // gives its plan or operation back.
    run_ = SharedTask<>::start(runUninstall, QPointer<LiveUninstallModel>(this), std::move(run));
}

void LiveUninstallModel::recordReceipt(const std::shared_ptr<LiveMutationControl>& control,
                                       const mvengine::MutationReceipt& receipt) {
    if (isCurrent(control)) mutation_.receipt.set(receipt);
}

void LiveUninstallModel::observed(const LiveMutationObservationEvent& event,
                                  const std::shared_ptr<LiveMutationControl>& control) {
    // The running case has no stopping mark: events change no flow.
    const ObservationBatch::Scope operation = observation_.scope();
    static_cast<void>(mutation_.apply(control, event));
}

void LiveUninstallModel::applyAnswer(const Run& run, const mvengine::MutationPoll& poll) {
    if (!isCurrent(run.control)) return;
    // After a reset nobody waits for the answer: the flow closes without a result and `onFinished`
    // is not called, even if the removal went through.
    if (run.control->teardownLatched()) {
        setFlow(Flows::None{});
        return;
    }
    if (const auto* rejected = std::get_if<mvengine::MutationPollRejected>(&poll)) {
        setFlow(Flows::Failed{run.app, false,
                              rejected->reason == mvengine::MutationStartFailure::ExclusionsUnreadable});
        return;
    }
    const auto* final = std::get_if<mvengine::MutationPollFinal>(&poll);
    if (final == nullptr) return;
    const auto* uninstall = std::get_if<mvengine::MutationFinalResultUninstall>(&final->result);
    if (uninstall == nullptr) return;
    setFlow(Flows::Result{
        LiveUninstallOutcome{.appName = run.app, .result = uninstall->result, .rows = run.rows}});
    // Runs once the result is set but before the operation is released, so the control is still
    // held during this call.
    if (run.onFinished) run.onFinished();
}

void LiveUninstallModel::startFailed(const std::shared_ptr<LiveMutationControl>& control, const QString& app,
                                     const std::optional<EngineError>& error) {
    if (!isCurrent(control)) return;
    const ObservationBatch::Scope operation = observation_.scope();
    if (control->teardownLatched()) {
        setFlow(Flows::None{});
    } else {
        // An empty `error` compares unequal to the enumerator, so a stop or a thrown call is not
        // blamed on unreadable exclusions.
        setFlow(Flows::Failed{app, false, error == EngineError::ExclusionsUnreadable});
    }
    // No receipt was recorded before a successful start, so only the control has to go;
    // `releaseFailed` stays as it is until the next confirmation.
    mutation_.control.set(nullptr);
}

void LiveUninstallModel::releaseFailed(const std::shared_ptr<LiveMutationControl>& control) {
    if (isCurrent(control)) mutation_.releaseFailed.set(true);
}

void LiveUninstallModel::retired(const std::shared_ptr<LiveMutationControl>& control) {
    const ObservationBatch::Scope operation = observation_.scope();
    mutation_.retire(control);
}

void LiveUninstallModel::reset() {
    // While a run holds the control the flow is left alone. The latch makes the run stop as early
    // as it can, and `applyAnswer` or `startFailed` then closes the flow.
    if (const std::shared_ptr<LiveMutationControl>& control = mutation_.control.get()) {
        control->latchTeardownStop();
        return;
    }
    job_ = CancellableTask();
    setFlow(Flows::None{});
}

std::optional<QuitWorkPhase> LiveUninstallModel::quitPhase() const {
    if (std::holds_alternative<Flows::Planning>(flow())) return QuitWorkPhase::preparing;
    // Without a receipt the engine has not yet answered the start, so the run still counts as
    // preparing.
    if (std::holds_alternative<Flows::Running>(flow()))
        return mutation_.receipt.get() ? QuitWorkPhase::active : QuitWorkPhase::preparing;
    // Covers the time after the flow has left `Running`, for example while the result is shown and
    // the release is being tried again.
    if (hasMutationInFlight()) return QuitWorkPhase::active;
    return std::nullopt;
}

bool LiveUninstallModel::quitQuiescent() const {
    return !hasMutationInFlight() && !std::holds_alternative<Flows::Planning>(flow()) &&
           !std::holds_alternative<Flows::Running>(flow());
}

QuitStopHealth LiveUninstallModel::quitHealth() const {
    return mutation_.quitHealth();
}

void LiveUninstallModel::latchQuitStop() {
    // A run is only asked to stop and still shows how it ended, since no teardown is latched.
    // Planning has no control to ask, so its task is dropped and the flow closes at once.
    if (mutation_.requestStop()) return;
    if (std::holds_alternative<Flows::Planning>(flow())) {
        job_ = CancellableTask();
        setFlow(Flows::None{});
    }
}

}  // namespace mvcore
