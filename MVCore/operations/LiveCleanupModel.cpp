/*
 * Takes a cleanup from the listed candidates through selection, plan, confirmation and run to a
 * result. Engine calls are made in the coroutines at the top, which hold the model through a
 * QPointer and hand their answers back to its methods. Time passes in between, so those methods
 * first compare the session, the flow, the plan id or the run's control with the present state and
 * drop an answer that no longer fits. The listing and the flow are separate states: activeSession_
 * belongs to the flow, listingPhase_ to the listing. A confirmed plan must either be started or be
 * given back to the engine.
 */
#include "MVCore/operations/LiveCleanupModel.h"

#include <algorithm>
#include <utility>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/operations/FlowCalls.h"

namespace mvcore {

namespace {

using mvengine::EngineError;
using mvengine::EngineResult;

// An engine call's answer, or the run's error: the engine's error as it
// came, anything thrown as `OtherRunError`.
template <class T>
using RunAnswer = std::expected<T, CleanupRunError>;

template <class T>
QCoro::Task<RunAnswer<T>> callForCleanup(std::function<EngineResult<T>()> call) {
    return callForRun<T, CleanupRunError>(std::move(call), OtherRunError{});
}

// Asks for the candidates, retrying while the engine is busy. The closure owns the runner and
// copies of the strings, so the call does not depend on the model, which may be gone by the time
// the answer arrives.
QCoro::Task<> listCandidates(std::stop_token token, QPointer<LiveCleanupModel> model,
                             std::shared_ptr<CleanupRunning> runner, QString session, QString level,
                             std::shared_ptr<MVScheduler> scheduler) {
    std::function<EngineResult<mvengine::CleanupCandidates>()> call = [runner, id = session.toStdString(),
                                                                       level = level.toStdString()] {
        return runner->cleanupCandidates(id, level);
    };
    const auto outcome = co_await withBusyRetry(std::move(call), token, scheduler);
    if (!outcome || !model) co_return;
    // A call that threw leaves no result to pass on, so this error fills the parameter; listed()
    // treats it and the faulted flag alike.
    const EngineResult<mvengine::CleanupCandidates> failed = std::unexpected(EngineError::Unsupported);
    model->listed(session, outcome->result ? *outcome->result : failed, outcome->faulted);
}

// Runs the planning call made by plan(). The chosen candidates travel along so that planned() can
// sort them by what the engine accepted, and a call that threw arrives there as an empty outcome.
QCoro::Task<> prepare(std::stop_token token, QPointer<LiveCleanupModel> model,
                      std::function<EngineResult<mvengine::CleanupPlan>()> call, QString session,
                      std::vector<mvengine::CleanupCandidate> chosen,
                      std::shared_ptr<MVScheduler> scheduler) {
    const auto outcome = co_await withBusyRetry(std::move(call), token, scheduler);
    if (!outcome || !model) co_return;
    model->planned(session, chosen, outcome->result);
}

// One attempt whose answer is dropped. The review is already closed when this runs, so there is no
// state left to show a failure in.
QCoro::Task<> giveBackIgnoringErrors(std::shared_ptr<CleanupRunning> runner, std::string planId) {
    std::function<EngineResult<void>()> call = [runner, planId] { return runner->releaseCleanup(planId); };
    co_await callForCleanup(std::move(call));
}

// Looks again at a plan under confirmation and reports only changes. A failed check or an
// unchanged plan leaves the confirmation as it stands.
QCoro::Task<> recheckPlan(QPointer<LiveCleanupModel> model, std::shared_ptr<CleanupRunning> runner,
                          QString session, std::string planId) {
    std::function<EngineResult<mvengine::CleanupRevalidation>()> call = [runner, planId] {
        return runner->revalidateCleanup(planId);
    };
    const auto answer = co_await callForCleanup(std::move(call));
    if (!answer || answer->changed.empty() || !model) co_return;
    std::set<std::string> changed;
    for (const mvengine::RejectedItem& item : answer->changed) changed.insert(item.itemId);
    model->rechecked(session, planId, changed);
}

// The run's error can also hold kinds that are not engine errors; those match nothing here.
bool isEngineError(const CleanupRunError& error, EngineError which) {
    const auto* engine = std::get_if<EngineError>(&error);
    return engine != nullptr && *engine == which;
}

// Gives a confirmed plan back to the engine, then ends the run as stopped
// before its admission.
QCoro::Task<> giveBackPlan(QPointer<LiveCleanupModel> model, LiveCleanupModel::Run run) {
    std::function<EngineResult<void>()> release = [runner = run.runner, planId = run.plan.plan.id] {
        return runner->releaseCleanup(planId);
    };
    // The callback carries the run's control, so a release that fails late marks the model only
    // while that run is still its current one.
    std::function<void()> failed = [model, control = run.control] {
        if (model) model->releaseFailed(control);
    };
    // The release goes ahead even when the model is gone; only the report that follows needs it.
    co_await insistOnRelease(std::move(release), std::move(failed), run.timing);
    if (model) model->gaveBack(run);
}

// Common end for a run whose confirmation, running-apps call or start failed. It first finds out
// which items changed, if that was the cause, and then either shows the failure or gives the plan
// back.
QCoro::Task<> failBeforeStart(QPointer<LiveCleanupModel> model, LiveCleanupModel::Run run,
                              CleanupRunError error) {
    std::set<std::string> changed;
    if (isEngineError(error, EngineError::PlanChanged)) {
        std::function<EngineResult<mvengine::CleanupRevalidation>()> call =
            [runner = run.runner, planId = run.plan.plan.id] { return runner->revalidateCleanup(planId); };
        const auto answer = co_await callForCleanup(std::move(call));
        if (answer) {
            for (const mvengine::RejectedItem& item : answer->changed) changed.insert(item.itemId);
        }
        // When the second look fails or names no item, the whole plan counts as changed: for a
        // plan of three items all three ids are marked, so the user never returns to a
        // confirmation without a marked item.
        if (changed.empty()) changed.insert(run.plan.plan.itemIds.begin(), run.plan.plan.itemIds.end());
    }
    bool giveBack = false;
    // Checked only after the wait above, since the model may have gone or a stop may have come
    // meanwhile.
    if (model && model->isCurrent(run.control)) {
        // A stop wanted before admission was claimed wins over the error: the plan is given back
        // and the run ends as stopped. Otherwise the error itself is shown.
        if (run.control->stopWanted() && !run.control->admissionClaimed()) {
            giveBack = true;
        } else {
            model->failedBeforeStart(run, error, changed);
        }
    } else {
        // With no model to tell, the plan is given back only if admission was not claimed. Once it
        // was, the start call had already been sent.
        giveBack = !run.control->admissionClaimed();
    }
    if (giveBack) co_await giveBackPlan(model, std::move(run));
}

// The steps of a run, in the order they must happen: confirm the plan, tell the engine the running
// apps, claim admission, start, then follow the operation to its end. A failure at one of the
// first steps or at the start leaves through failBeforeStart(), a stop through giveBackPlan().
QCoro::Task<> runCleanup(QPointer<LiveCleanupModel> model, LiveCleanupModel::Run run) {
    const std::string planId = run.plan.plan.id;
    const std::shared_ptr<CleanupRunning> runner = run.runner;

    std::function<EngineResult<mvengine::CleanupConfirmation>()> confirmCall = [runner, planId] {
        return runner->confirmCleanup(planId);
    };
    const auto confirmation = co_await callForCleanup(std::move(confirmCall));
    if (!confirmation) {
        co_await failBeforeStart(model, std::move(run), confirmation.error());
        co_return;
    }
    // No value skips the call, while an empty list is still sent: it says that no app is running.
    // The call comes before the start so that the engine knows the apps when it begins.
    if (run.runningBundleIds) {
        std::function<EngineResult<void>()> runningCall = [runner, bundleIds = *run.runningBundleIds] {
            return runner->setRunningApps(bundleIds);
        };
        const auto told = co_await callForCleanup(std::move(runningCall));
        if (!told) {
            // The engine's own error is replaced here, so executed() reports a run that did not
            // start whatever the cause of the refusal.
            co_await failBeforeStart(model, std::move(run), RunningAppsRefused{});
            co_return;
        }
    }
    // The last point at which a stop can prevent the start. Claiming before the call is sent lets
    // failBeforeStart() tell a plan that never reached the start from one that did.
    if (!run.control->claimAdmission()) {
        co_await giveBackPlan(model, std::move(run));
        co_return;
    }
    std::function<EngineResult<mvengine::MutationReceipt>()> startCall =
        [runner, planId, token = confirmation->token] { return runner->startCleanup(planId, token); };
    const auto started = co_await callForCleanup(std::move(startCall));
    if (!started) {
        co_await failBeforeStart(model, std::move(run), started.error());
        co_return;
    }
    const mvengine::MutationReceipt receipt = *started;
    // A receipt of another kind or operation does not end the run here; it is followed all the
    // same, with this flag false.
    const bool ours =
        receipt.kind == mvengine::MutationKind::Cleanup && receipt.operationId == run.plan.plan.operationId;

    // Decides whether a final result belongs to this run: kind, operation, plan and session must
    // all agree. It captures copies because the run is moved away in the call below.
    LiveMutationAccepts accepts =
        [receipt, planId, operationId = run.plan.plan.operationId,
         session = run.session.toStdString()](const mvengine::MutationFinalResult& result) {
            const auto* cleanup = std::get_if<mvengine::MutationFinalResultCleanup>(&result);
            return cleanup != nullptr && receipt.kind == mvengine::MutationKind::Cleanup &&
                   receipt.operationId == operationId && cleanup->result.operationId == receipt.operationId &&
                   cleanup->result.planId == planId && cleanup->result.sessionId == session;
        };
    co_await followLiveMutation(model, std::move(run), receipt, ours, runner, std::move(accepts));
}

}  // namespace

// The listing, the selection and the run's state share one observation_, so a scope opened on it
// spans changes to all three. Without a given timing the model makes its own timer scheduler.
LiveCleanupModel::LiveCleanupModel(std::optional<LiveMutationTiming> timing)
    : PhasedModel(Flows::None{}),
      timing_(timing ? std::move(*timing) : LiveMutationTiming::steady(std::make_shared<TimerScheduler>())),
      listingPhase_(Flows::Idle{}, observation_, [this] { emit phaseChanged(); }),
      selection_({}, observation_),
      mutation_(observation_) {}

// The session of the listing, not of the flow. reviewSelected() can plan for a session that is not
// listed here, and that one is kept in activeSession_.
std::optional<QString> LiveCleanupModel::session() const {
    return std::visit(
        Overloaded{
            [](const Flows::Listing& listing) -> std::optional<QString> { return listing.session; },
            [](const Flows::Ready& ready) -> std::optional<QString> { return ready.session; },
            [](const Flows::ListingFailed& failed) -> std::optional<QString> { return failed.session; },
            [](const Flows::Idle&) -> std::optional<QString> { return std::nullopt; }},
        listingPhase());
}

// What is offered after exclusions; listed_ holds the list before them. Outside the ready phase
// there are no candidates.
std::vector<mvengine::CleanupCandidate> LiveCleanupModel::candidates() const {
    const auto* ready = std::get_if<Flows::Ready>(&listingPhase());
    return ready ? ready->candidates.items : std::vector<mvengine::CleanupCandidate>{};
}

std::uint32_t LiveCleanupModel::notOffered() const {
    const auto* ready = std::get_if<Flows::Ready>(&listingPhase());
    return ready ? ready->candidates.notOffered : 0;
}

// The one place where the listing changes, which keeps three things in step: the full list in
// listed_, the filtered list in the phase and the selection. If A, B and C arrive and an exclusion
// reaches B, listed_ keeps all three, the phase shows A and C, and B leaves the selection.
void LiveCleanupModel::setListingPhase(Flows::Phase phase) {
    listed_.reset();
    std::set<std::string> hidden;
    if (auto* ready = std::get_if<Flows::Ready>(&phase)) {
        // Copied before the filter takes the list, so that a later change of exclusions can start
        // again from everything the engine listed.
        listed_ = ready->candidates;
        Filtered<mvengine::CleanupCandidates> shown = withoutExcluded(std::move(ready->candidates), exclusions_);
        ready->candidates = std::move(shown.result);
        hidden = std::move(shown.hidden);
    }
    hidesExcluded_ = !hidden.empty();
    const ObservationBatch::Scope operation = observation_.scope();
    listingPhase_.set(std::move(phase));
    // The selection is set only when a hidden item was in it.
    if (std::none_of(hidden.begin(), hidden.end(), [&](const std::string& id) { return selection().contains(id); }))
        return;
    Selection next = selection();
    for (const std::string& id : hidden) next.erase(id);
    selection_.set(std::move(next));
}

// Filters the full list anew, so items return when their exclusion is lifted, though not to the
// selection they were dropped from.
void LiveCleanupModel::setExclusions(ExclusionFilter filter) {
    if (filter == exclusions_) return;
    exclusions_ = std::move(filter);
    const auto* ready = std::get_if<Flows::Ready>(&listingPhase());
    // The new phase copies listed_ before the call begins; setListingPhase() clears that member as
    // its first step.
    if (ready != nullptr && listed_) setListingPhase(Flows::Ready{ready->session, *listed_});
}

// Shows a session as being listed without asking the engine; list() makes the call.
void LiveCleanupModel::queue(const QString& session) {
    setListingPhase(Flows::Listing{session});
}

void LiveCleanupModel::list(const QString& session, const QString& cleanupLevel,
                            std::shared_ptr<CleanupRunning> runner) {
    // The earlier listing is stopped first, so its answer is not delivered into the new one, even
    // for the same session.
    job_.cancel();
    {
        const ObservationBatch::Scope operation = observation_.scope();
        setListingPhase(Flows::Listing{session});
        selection_.set({});
    }
    job_ = CancellableTask::start(listCandidates, QPointer<LiveCleanupModel>(this), std::move(runner),
                                  session, cleanupLevel, timing_.scheduler);
}

void LiveCleanupModel::listed(const QString& session,
                              const EngineResult<mvengine::CleanupCandidates>& outcome, bool faulted) {
    const auto* listing = std::get_if<Flows::Listing>(&listingPhase());
    // An answer counts only while its own session is still being listed; after reset() or a
    // listing of another session it is dropped.
    if (listing == nullptr || listing->session != session) return;
    const ObservationBatch::Scope operation = observation_.scope();
    if (faulted || !outcome) {
        setListingPhase(Flows::ListingFailed{session});
        return;
    }
    // The phase is set first because candidates() below reads it. The preselection is thus drawn
    // from the filtered list, and an excluded item is not selected even if the engine suggests it.
    setListingPhase(Flows::Ready{session, *outcome});
    Selection preselected;
    for (const mvengine::CleanupCandidate& candidate : candidates())
        if (candidate.preselected) preselected.insert(candidate.itemId);
    selection_.set(std::move(preselected));
}

void LiveCleanupModel::toggle(const std::string& itemId) {
    // The selection is frozen while a flow is open or a run is held, so that toggling cannot make
    // it differ from what is being reviewed or cleaned.
    if (!std::holds_alternative<Flows::None>(flow()) || holdsMutationControl()) return;
    const auto items = candidates();
    const bool known =
        std::any_of(items.begin(), items.end(),
                    [&](const mvengine::CleanupCandidate& candidate) { return candidate.itemId == itemId; });
    if (!known) return;
    Selection next = selection();
    // erase() returns 0 when the id was not selected, and only then is it inserted.
    if (!next.erase(itemId)) next.insert(itemId);
    selection_.set(std::move(next));
}

// Selects or clears many items under the same freeze as toggle(). Ids that are not offered,
// excluded ones included, are skipped, and the selection is set once at the end.
void LiveCleanupModel::setSelected(const std::vector<std::string>& itemIds, bool selected) {
    if (!std::holds_alternative<Flows::None>(flow()) || holdsMutationControl()) return;
    Selection known;
    for (const mvengine::CleanupCandidate& candidate : candidates()) known.insert(candidate.itemId);
    Selection next = selection();
    for (const std::string& id : itemIds) {
        if (!known.contains(id)) continue;
        if (selected) {
            next.insert(id);
        } else {
            next.erase(id);
        }
    }
    selection_.set(std::move(next));
}

// Plans the selected candidates of the listed session, in list order. Nothing happens while
// another flow or run is open, without a session or with an empty selection.
void LiveCleanupModel::review(std::shared_ptr<CleanupRunning> runner) {
    const std::optional<QString> current = session();
    if (!std::holds_alternative<Flows::None>(flow()) || holdsMutationControl() || !current ||
        selection().empty())
        return;
    std::vector<mvengine::CleanupCandidate> chosen;
    for (const mvengine::CleanupCandidate& candidate : candidates()) {
        if (selection().contains(candidate.itemId)) chosen.push_back(candidate);
    }
    // Built in two steps, because the ids to send are not final yet: plan() takes out the excluded
    // ones and passes the rest in to get the actual engine call.
    PrepareChosen call = [runner = std::move(runner), id = current->toStdString()](
                             const std::vector<std::string>& itemIds) -> Prepare {
        return [runner, id, itemIds] { return runner->prepareCleanup(id, itemIds); };
    };
    plan(chosen, *current, std::move(call));
}

// Plans items picked outside the listing: the caller supplies the candidates and the session, so
// neither the listing nor the selection is consulted. The source and the keeper ids go to the
// engine with the plan.
void LiveCleanupModel::reviewSelected(const std::vector<mvengine::CleanupCandidate>& chosen,
                                      const QString& session, mvengine::SelectionSource source,
                                      const std::vector<std::string>& keeperIds,
                                      std::shared_ptr<CleanupRunning> runner) {
    if (!std::holds_alternative<Flows::None>(flow()) || holdsMutationControl() || chosen.empty()) return;
    PrepareChosen call = [runner = std::move(runner), id = session.toStdString(), source,
                          keeperIds](const std::vector<std::string>& itemIds) -> Prepare {
        return [runner, id, itemIds, source, keeperIds] {
            return runner->prepareSelectedCleanup(id, itemIds, source, keeperIds);
        };
    };
    plan(chosen, session, std::move(call));
}

void LiveCleanupModel::plan(const std::vector<mvengine::CleanupCandidate>& chosen, const QString& session,
                            PrepareChosen prepareChosen) {
    if (chosen.empty()) return;
    // The last guard of the core: whatever offered them, chosen items that
    // an exclusion reaches are refused here, whatever the engine would say.
    std::vector<std::string> paths;
    paths.reserve(chosen.size());
    for (const mvengine::CleanupCandidate& candidate : chosen) paths.push_back(candidate.displayPath);
    // One flag for each chosen item, matched by position; the paths must therefore keep the order
    // of the candidates.
    const std::vector<bool> excluded = exclusions_.reached(paths);
    std::vector<std::string> itemIds;
    for (std::size_t index = 0; index < chosen.size(); ++index) {
        if (!excluded[index]) itemIds.push_back(chosen[index].itemId);
    }
    if (itemIds.empty()) {
        setFlow(Flows::Failed{Failure::nothingCleanable});
        return;
    }
    setFlow(Flows::Preparing{});
    // Set before the preparation starts, since planned() accepts an answer only for this session.
    activeSession_ = session;
    // The engine gets only the ids left after the exclusions, but the full choice goes along. With
    // A, B and C chosen and B excluded, it is asked for A and C, and planned() later lists B as
    // refused.
    preparation_ = CancellableTask::start(prepare, QPointer<LiveCleanupModel>(this), prepareChosen(itemIds), session,
                                          chosen, timing_.scheduler);
}

void LiveCleanupModel::planned(const QString& session, const std::vector<mvengine::CleanupCandidate>& chosen,
                               const std::optional<EngineResult<mvengine::CleanupPlan>>& outcome) {
    // The flow may have been closed or may serve another session by now; such an answer is
    // dropped.
    if (activeSession_ != session || !std::holds_alternative<Flows::Preparing>(flow())) return;
    if (!outcome || !outcome->has_value()) {
        // The general failure covers a call that threw, an engine still busy after the last
        // attempt and other errors; two causes get a message of their own.
        Failure failure = Failure::notStarted;
        if (outcome && outcome->error() == EngineError::ResourceLimit) failure = Failure::preparationLimit;
        if (outcome && outcome->error() == EngineError::ExclusionsUnreadable) failure = Failure::exclusionsUnreadable;
        setFlow(Flows::Failed{failure});
        return;
    }
    const mvengine::CleanupPlan& engined = **outcome;
    const std::set<std::string> planned(engined.itemIds.begin(), engined.itemIds.end());
    LiveCleanupPlan reviewed{.plan = engined};
    // Sorts the choice by the ids in the engine's plan: A, B and C chosen with a plan for A and C
    // gives items A and C and refused B. If nothing was accepted there is nothing to confirm.
    for (const mvengine::CleanupCandidate& candidate : chosen)
        (planned.contains(candidate.itemId) ? reviewed.items : reviewed.refused).push_back(candidate);
    if (reviewed.items.empty()) {
        setFlow(Flows::Failed{Failure::nothingCleanable});
        return;
    }
    setFlow(Flows::Confirm{std::move(reviewed)});
}

void LiveCleanupModel::cancelReview(std::shared_ptr<CleanupRunning> runner) {
    const auto* confirming = std::get_if<Flows::Confirm>(&flow());
    if (confirming == nullptr) return;
    // Copied before closeFlow(), which replaces the phase that the pointer looks into.
    const std::string planId = confirming->plan.plan.id;
    closeFlow();
    giveBackIgnoringErrors(std::move(runner), planId);
}

// Checks an open confirmation again. A plan already marked as changed is not asked about a second
// time.
void LiveCleanupModel::recheck(std::shared_ptr<CleanupRunning> runner) {
    const auto* confirming = std::get_if<Flows::Confirm>(&flow());
    if (confirming == nullptr || confirming->plan.hasChanged() || !activeSession_) return;
    recheckPlan(QPointer<LiveCleanupModel>(this), std::move(runner), *activeSession_,
                confirming->plan.plan.id);
}

void LiveCleanupModel::rechecked(const QString& session, const std::string& planId,
                                 const std::set<std::string>& changedIds) {
    const auto* confirming = std::get_if<Flows::Confirm>(&flow());
    // By now the user may have confirmed, cancelled or opened another plan. The plan id tells two
    // plans of one session apart.
    if (activeSession_ != session || confirming == nullptr || confirming->plan.plan.id != planId) return;
    LiveCleanupPlan changed = confirming->plan;
    changed.changedIds = changedIds;
    setFlow(Flows::Confirm{std::move(changed)});
}

// Clears the listing at once but leaves a held run to finish: it only latches the teardown, and
// the flow closes when the run reports its end. Without a run, the preparation and the flow go
// right away.
void LiveCleanupModel::reset() {
    job_ = CancellableTask();
    const ObservationBatch::Scope operation = observation_.scope();
    setListingPhase(Flows::Idle{});
    selection_.set({});
    if (const std::shared_ptr<LiveMutationControl>& control = mutation_.control.get()) {
        control->latchTeardownStop();
        return;
    }
    preparation_ = CancellableTask();
    closeFlow();
}

void LiveCleanupModel::closeFlow() {
    setFlow(Flows::None{});
    // Answers still on their way compare their session with this one, so clearing it makes them
    // fall away.
    activeSession_.reset();
}

void LiveCleanupModel::confirm(std::shared_ptr<CleanupRunning> runner,
                               std::optional<std::vector<std::string>> runningBundleIds,
                               std::function<void()> onFinished,
                               std::function<void(const mvengine::CleanupResult&)> onResult) {
    const auto* confirming = std::get_if<Flows::Confirm>(&flow());
    if (confirming == nullptr || confirming->plan.hasChanged() || !activeSession_) return;
    // The run takes its own copy of the plan, the session and the timing, because it has to be
    // able to finish after the flow has closed or the model has gone.
    Run run{.runner = std::move(runner),
            .plan = confirming->plan,
            .runningBundleIds = std::move(runningBundleIds),
            .control = std::make_shared<LiveMutationControl>(),
            .session = *activeSession_,
            .onFinished = std::move(onFinished),
            .onResult = std::move(onResult),
            .timing = timing_};
    {
        // The running phase and the control are in place before the task starts, as the run's
        // reports are checked against both.
        const ObservationBatch::Scope operation = observation_.scope();
        setFlow(Flows::Running{run.plan, false});
        mutation_.begin(run.control);
    }
    // A run is never cancelled: it always reaches the engine's answer and
    // gives its plan or operation back.
    run_ = SharedTask<>::start(runCleanup, QPointer<LiveCleanupModel>(this), std::move(run));
}

// Keeps the receipt of the current run; from then on quitPhase() reports a running cleanup as
// active instead of preparing.
void LiveCleanupModel::recordReceipt(const std::shared_ptr<LiveMutationControl>& control,
                                     const mvengine::MutationReceipt& receipt) {
    if (isCurrent(control)) mutation_.receipt.set(receipt);
}

// Applies one event of the followed operation. When that shows a stop request, the running phase
// turns to stopping, once.
void LiveCleanupModel::observed(const LiveMutationObservationEvent& event,
                                const std::shared_ptr<LiveMutationControl>& control) {
    const ObservationBatch::Scope operation = observation_.scope();
    const bool stopRequested = mutation_.apply(control, event);
    const auto* running = std::get_if<Flows::Running>(&flow());
    if (stopRequested && running != nullptr && !running->stopping)
        setFlow(Flows::Running{running->plan, true});
}

// Shows the engine's answer for a started operation, either a rejection or a final result. Unlike
// the endings before the start, it leaves mutation_.control set; retired() handles that.
void LiveCleanupModel::applyAnswer(const Run& run, const mvengine::MutationPoll& poll) {
    if (!isCurrent(run.control)) return;
    // After a reset there is no screen to return to, so the flow closes without showing the
    // answer, and the run's callbacks are not called.
    if (run.control->teardownLatched()) {
        closeFlow();
        return;
    }
    if (const auto* rejected = std::get_if<mvengine::MutationPollRejected>(&poll)) {
        switch (rejected->reason) {
            case mvengine::MutationStartFailure::StaleScan:
                setFlow(Flows::Failed{Failure::staleScan});
                return;
            case mvengine::MutationStartFailure::ExclusionsUnreadable:
                setFlow(Flows::Failed{Failure::exclusionsUnreadable});
                return;
            // A changed plan goes back to its confirmation with all its items marked as changed,
            // instead of ending as a failure.
            case mvengine::MutationStartFailure::PlanChanged: {
                const std::set<std::string> all(run.plan.plan.itemIds.begin(), run.plan.plan.itemIds.end());
                const LiveCleanupPlan* current = nullptr;
                if (const auto* confirming = std::get_if<Flows::Confirm>(&flow()))
                    current = &confirming->plan;
                if (const auto* running = std::get_if<Flows::Running>(&flow())) current = &running->plan;
                // Only the same plan in the same session may be reopened; anything else on screen
                // stays as it is.
                if (activeSession_ != run.session || current == nullptr ||
                    current->plan.id != run.plan.plan.id)
                    return;
                LiveCleanupPlan changed = *current;
                changed.changedIds = all;
                setFlow(Flows::Confirm{std::move(changed)});
                return;
            }
            default: setFlow(Flows::Failed{Failure::notStarted}); return;
        }
    }
    if (const auto* final = std::get_if<mvengine::MutationPollFinal>(&poll)) {
        const auto* cleanup = std::get_if<mvengine::MutationFinalResultCleanup>(&final->result);
        if (cleanup == nullptr) return;
        executed(run.session, run.plan, cleanup->result);
        // The store's callbacks follow in the same step, also when the
        // session or the flow no longer matched.
        if (run.onResult) run.onResult(cleanup->result);
        if (run.onFinished) run.onFinished();
    }
}

// Turns the end of a run into a result or a failure for the user. It acts only while this
// session's flow is still running, so an answer that comes late cannot replace another state.
void LiveCleanupModel::executed(const QString& session, const LiveCleanupPlan& plan,
                                const std::variant<mvengine::CleanupResult, CleanupRunError>& outcome) {
    if (activeSession_ != session || !std::holds_alternative<Flows::Running>(flow())) return;
    if (const auto* result = std::get_if<mvengine::CleanupResult>(&outcome)) {
        setFlow(Flows::Result{LiveCleanupOutcome{*result, mvengine::cleanupResultKind(*result), plan.items}});
        return;
    }
    const CleanupRunError& error = std::get<CleanupRunError>(outcome);
    // The cautious wording is the default: an error that does not show that nothing began, such as
    // OtherRunError, reads as an interruption. RunningAppsRefused comes before the start and so
    // reads as not started.
    Failure failure = Failure::interrupted;
    if (isEngineError(error, EngineError::StaleScan)) {
        failure = Failure::staleScan;
    } else if (isEngineError(error, EngineError::ExclusionsUnreadable)) {
        failure = Failure::exclusionsUnreadable;
    } else if (std::holds_alternative<LiveMutationAdmissionStopped>(error) ||
               std::holds_alternative<RunningAppsRefused>(error) ||
               isEngineError(error, EngineError::Unsupported) ||
               isEngineError(error, EngineError::InvalidPlan) ||
               isEngineError(error, EngineError::NotConfirmed) ||
               isEngineError(error, EngineError::JournalUnavailable)) {
        failure = Failure::notStarted;
    }
    setFlow(Flows::Failed{failure});
}

// Returns a run to its confirmation with the given items marked, provided the same plan is still
// shown, and lets go of the run in every case but a stale one.
void LiveCleanupModel::rejectedChanged(const std::shared_ptr<LiveMutationControl>& control,
                                       const QString& session, const LiveCleanupPlan& plan,
                                       const std::set<std::string>& ids) {
    if (!isCurrent(control)) return;
    const ObservationBatch::Scope operation = observation_.scope();
    if (control->teardownLatched()) {
        closeFlow();
    } else {
        const LiveCleanupPlan* current = nullptr;
        if (const auto* confirming = std::get_if<Flows::Confirm>(&flow())) current = &confirming->plan;
        if (const auto* running = std::get_if<Flows::Running>(&flow())) current = &running->plan;
        if (activeSession_ == session && current != nullptr && current->plan.id == plan.plan.id) {
            LiveCleanupPlan changed = *current;
            changed.changedIds = ids;
            setFlow(Flows::Confirm{std::move(changed)});
        }
    }
    mutation_.control.set(nullptr);
}

// Ends a run that failed before the engine took it. A changed plan can be confirmed anew and goes
// its own way; other errors become a failure on screen.
void LiveCleanupModel::failedBeforeStart(const Run& run, const CleanupRunError& error,
                                         const std::set<std::string>& changedIds) {
    if (!isCurrent(run.control)) return;
    if (isEngineError(error, EngineError::PlanChanged)) {
        rejectedChanged(run.control, run.session, run.plan, changedIds);
        return;
    }
    const ObservationBatch::Scope operation = observation_.scope();
    if (run.control->teardownLatched()) {
        closeFlow();
    } else {
        executed(run.session, run.plan, error);
    }
    // Clearing the control ends the hold, so selecting and planning are possible again once the
    // flow is closed.
    mutation_.control.set(nullptr);
}

// Ends a run whose plan went back after a stop. It is passed on as an error, which executed()
// shows as not started.
void LiveCleanupModel::gaveBack(const Run& run) {
    if (!isCurrent(run.control)) return;
    const ObservationBatch::Scope operation = observation_.scope();
    if (run.control->teardownLatched()) {
        closeFlow();
    } else {
        executed(run.session, run.plan, CleanupRunError(LiveMutationAdmissionStopped{}));
    }
    mutation_.control.set(nullptr);
}

// Notes that the engine has not taken the plan back. The run stays held, as the control is not
// cleared here.
void LiveCleanupModel::releaseFailed(const std::shared_ptr<LiveMutationControl>& control) {
    if (isCurrent(control)) mutation_.releaseFailed.set(true);
}

void LiveCleanupModel::retired(const std::shared_ptr<LiveMutationControl>& control) {
    const ObservationBatch::Scope operation = observation_.scope();
    mutation_.retire(control);
}

// Only passes the request to the run's control. The phase turns to stopping when observed()
// receives the event for it, so the screen does not get ahead of the run.
void LiveCleanupModel::stop() {
    const auto* running = std::get_if<Flows::Running>(&flow());
    if (running == nullptr || running->stopping || !holdsMutationControl()) return;
    mutation_.control.get()->requestStop();
}

// Closes a finished flow and returns the ids of the items that are no longer in place, having
// taken them out of the listing and the selection. From a confirmation or a failure it returns
// none, and in other states it does nothing.
std::set<std::string> LiveCleanupModel::finish() {
    if (std::holds_alternative<Flows::Confirm>(flow()) || std::holds_alternative<Flows::Failed>(flow())) {
        closeFlow();
        return {};
    }
    const auto* result = std::get_if<Flows::Result>(&flow());
    if (result == nullptr) return {};
    std::set<std::string> moved;
    for (const mvengine::ItemResult& item : result->outcome.result.items) {
        // These three outcomes take an item off the list; items with another outcome stay offered
        // for a further try.
        const bool gone = std::holds_alternative<mvengine::ItemOutcomeTrashed>(item.outcome) ||
                          std::holds_alternative<mvengine::ItemOutcomeChangedDuringClean>(item.outcome) ||
                          std::holds_alternative<mvengine::ItemOutcomeGone>(item.outcome);
        if (gone) moved.insert(item.itemId);
    }
    const ObservationBatch::Scope operation = observation_.scope();
    if (const auto* ready = std::get_if<Flows::Ready>(&listingPhase()); ready != nullptr && listed_) {
        // Starts from the full list, not the shown one: otherwise items hidden by an exclusion
        // would be lost for good and could not return when it is lifted.
        Flows::Ready kept{ready->session, *listed_};
        std::erase_if(kept.candidates.items, [&](const mvengine::CleanupCandidate& candidate) {
            return moved.contains(candidate.itemId);
        });
        setListingPhase(std::move(kept));
    }
    Selection next = selection();
    for (const std::string& id : moved) next.erase(id);
    selection_.set(std::move(next));
    closeFlow();
    return moved;
}

// Tells a quit how far the work has come. A run without a receipt still counts as preparing; a
// control held after the flow has left the running phase still counts as active.
std::optional<QuitWorkPhase> LiveCleanupModel::quitPhase() const {
    if (std::holds_alternative<Flows::Running>(flow()))
        return mutation_.receipt.get() ? QuitWorkPhase::active : QuitWorkPhase::preparing;
    if (std::holds_alternative<Flows::Preparing>(flow())) return QuitWorkPhase::preparing;
    if (holdsMutationControl()) return QuitWorkPhase::active;
    return std::nullopt;
}

// True in just the cases where quitPhase() has no phase to give.
bool LiveCleanupModel::quitQuiescent() const {
    return !holdsMutationControl() && !std::holds_alternative<Flows::Running>(flow()) &&
           !std::holds_alternative<Flows::Preparing>(flow());
}

QuitStopHealth LiveCleanupModel::quitHealth() const {
    return mutation_.quitHealth();
}

// A held run takes the stop itself and is left to end on its own. Failing that, a preparation is
// simply dropped, as nothing has been confirmed yet; an open confirmation stays.
void LiveCleanupModel::latchQuitStop() {
    if (mutation_.requestStop()) return;
    if (std::holds_alternative<Flows::Preparing>(flow())) {
        preparation_ = CancellableTask();
        closeFlow();
    }
}

}  // namespace mvcore
