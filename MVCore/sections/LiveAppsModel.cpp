/*
 * Loads the installed apps and the leftovers of removed ones, and follows which listed apps run
 * and which were asked to quit. load() cancels what came before and starts a coroutine that waits
 * for the previous load to end, runs an inventory stage and then a leftovers stage, and hands both
 * results to finished() to publish. Each stage obtains a piece of engine work, runs it off the
 * main thread and retires it before the next one starts. A cancel acts through three shared
 * things: the generation discards late answers, the owner state reaches the engine work, and the
 * stop token ends waits. Coroutines and timers reach the model only through alive(), because they
 * can outlast it. A quit is followed by a poll and a timeout until settleQuit() closes it.
 */
#include "MVCore/sections/LiveAppsModel.h"

#include <algorithm>
#include <utility>

namespace mvcore {

using mvengine::EngineError;
using mvengine::InstalledAppsResult;
using mvengine::LeftoversResult;

namespace {

// One issue of a stage's work; a factory that threw, or made no work, fails
// as a fault.
template <class Result>
AppsResult<std::shared_ptr<AppsWork<Result>>> issueAppsWork(
    const LiveAppsModel::WorkFactory<Result>& factory) {
    // Starting as a fault covers an empty factory, which never assigns `made`. The check after the
    // try turns a success holding a null pointer into the same fault, so a caller that sees
    // success can dereference the work.
    AppsResult<std::shared_ptr<AppsWork<Result>>> made = std::unexpected(AppsError(appsFault));
    try {
        if (factory) made = factory();
    } catch (...) {
        made = std::unexpected(AppsError(appsFault));
    }
    if (made && !*made) made = std::unexpected(AppsError(appsFault));
    return made;
}

}  // namespace

// A null scheduler or process source is replaced by the live default, so the rest of the model
// uses both without testing them.
LiveAppsModel::LiveAppsModel(std::shared_ptr<MVScheduler> scheduler,
                             std::shared_ptr<RunningProcessSource> processSource)
    : PhasedModel(Phases::Idle{}),
      scheduler_(scheduler ? std::move(scheduler) : std::make_shared<TimerScheduler>()),
      processSource_(processSource ? std::move(processSource) : std::make_shared<WorkspaceProcessSource>()),
      running_({}, observation_),
      quitStatus_({}, observation_),
      selectedLeftovers_({}, observation_),
      bundleIDs_({}, observation_) {}

// The flag is set first because ending the waits below can resume the load while this destructor
// runs. The QPointer is still set at that moment, as QObject clears it only in its own destructor,
// so alive() needs the flag to refuse the model.
LiveAppsModel::~LiveAppsModel() {
    tearingDown_ = true;
    if (owner_) owner_->cancel();
    job_.stop.request_stop();
    // A load asleep between two attempts, handed its input or its call's
    // answer for the next turn of the event loop, goes on now rather than at
    // a turn that may never come: it retires its work and finds the model
    // being destroyed.
    if (job_.task.isValid()) endWaits(job_.stop.get_token());
}

// Null once the object is gone and also while it is being destroyed. Callers ask again after every
// wait, since an earlier answer says nothing about the model after a suspension.
LiveAppsModel* LiveAppsModel::alive(const QPointer<LiveAppsModel>& model) {
    return model && !model->tearingDown_ ? model.data() : nullptr;
}

const LiveAppsModel::Loaded* LiveAppsModel::loaded() const {
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    return ready != nullptr ? &ready->loaded : nullptr;
}

// Each phase change goes through here so that the exclusions hold for whatever is shown. `found_`
// keeps the unfiltered results and the phase gets the filtered ones; for a phase other than Ready,
// `found_` ends up empty.
void LiveAppsModel::setPhase(Phase phase) {
    found_.reset();
    std::set<std::string> hidden;
    if (auto* ready = std::get_if<Phases::Ready>(&phase)) {
        found_ = ready->loaded;
        // Only the result is kept for the inventory. The hidden identifiers are collected for
        // leftovers alone, so `hidesExcluded_` speaks of leftovers and not of apps.
        ready->loaded.inventory = withoutExcluded(std::move(ready->loaded.inventory), exclusions_).result;
        Filtered<mvengine::LeftoversResult> leftovers =
            withoutExcluded(std::move(ready->loaded.leftovers), exclusions_);
        ready->loaded.leftovers = std::move(leftovers.result);
        hidden = std::move(leftovers.hidden);
    }
    hidesExcluded_ = !hidden.empty();
    const ObservationBatch::Scope operation = observation_.scope();
    PhasedModel::setPhase(std::move(phase));
    const bool selected = std::any_of(hidden.begin(), hidden.end(), [&](const std::string& id) {
        return selectedLeftovers().contains(QString::fromStdString(id));
    });
    // Without this exit the selection would be edited even when no hidden row was selected. Rows
    // removed from the selection below are not selected again when an exclusion is lifted later.
    if (!selected) return;
    selectedLeftovers_.edit([&](LeftoverIDs& selection) {
        for (const std::string& id : hidden) selection.remove(QString::fromStdString(id));
    });
}

void LiveAppsModel::setExclusions(ExclusionFilter filter) {
    if (filter == exclusions_) return;
    exclusions_ = std::move(filter);
    // Filters again from the unfiltered results, so loosening the exclusions brings rows back
    // without a new load. `*found_` is copied into the new phase before setPhase() resets
    // `found_`.
    if (found_ && is<Phases::Ready>()) setPhase(Phases::Ready{*found_});
}

// No badge unless the model is ready and the leftovers search ran to completion; a partial search
// gives none rather than a count that is too low.
std::optional<std::uint64_t> LiveAppsModel::leftoverBadge() const {
    const Loaded* current = loaded();
    if (current == nullptr || current->leftovers.status != mvengine::AppsLeftoverStatus::Complete) {
        return std::nullopt;
    }
    return current->leftovers.matched;
}

void LiveAppsModel::load(std::shared_ptr<InstalledAppsFinding> finder,
                         std::shared_ptr<RunningAppsSnapshotting> running,
                         std::vector<mvengine::RemovedAppRecord> removed, const QString& cleanupLevel) {
    cancel();
    // Still running, perhaps: the new load makes no engine call before it
    // has ended.
    const JobTask previous = job_.task;
    auto owner = std::make_shared<AppsOwnerState>();
    owner_ = owner;
    // Read after cancel() has advanced the counter. Taken earlier, it would be the outdated
    // generation and finished() would drop this load's own answer.
    const GenerationCounter::Generation generation = generation_.current();
    setPhase(Phases::Loading{});

    Job job;
    // The task starts before its input exists and waits on this promise, which the last statement
    // of load() resolves.
    auto input = std::make_shared<AppsIssuePromise>(job.stop.get_token());
    job.task = JobTask::start(&LiveAppsModel::loadTask, job.stop.get_token(), QPointer<LiveAppsModel>(this),
                              LoadRun{.finder = finder,
                                      .input = input,
                                      .previous = previous,
                                      .owner = owner,
                                      .generation = generation,
                                      .scheduler = scheduler_});
    // Stored before the snapshot and the first issue, so that a cancel() arriving during either
    // already reaches this load. The replaced job was told to stop by the cancel() above and lives
    // on in `previous`.
    job_ = std::move(job);

    // Taken before the inventory is listed.
    std::optional<std::vector<mvengine::RunningAppInput>> snapshot;
    // Without a snapshotter the query carries no list at all, which is distinct from an empty list
    // of running apps.
    if (running) snapshot = running->snapshot();

    // Only a load with nothing before it issues its inventory here: the
    // engine runs one apps call at a time, and a previous load may still
    // hold it.
    InitialWork<InstalledAppsResult> initial;
    if (!previous.isValid() && !owner->isCancelled()) {
        const std::shared_ptr<MVScheduler> scheduler = scheduler_;
        const WorkFactory<InstalledAppsResult> issue = [finder, scheduler] {
            return finder->makeInventoryWork(scheduler);
        };
        initial = issueAppsWork(issue);
        // `initial` has two layers: the optional says whether an issue was tried, the result
        // inside says whether it succeeded. The work goes to the owner here, and stage() later
        // installs the same work again.
        if (*initial) owner->install(**initial);
    }
    input->resolve(
        AppsIssuedInput{.query = mvengine::LeftoversQuery{.running = std::move(snapshot),
                                                          .removed = std::move(removed),
                                                          .cleanupLevel = cleanupLevel.toStdString(),
                                                          .maxResults = leftoversMaxResults},
                        .initial = std::move(initial)});
}

// The returned result tells whether engine work was retired, not whether the load succeeded. A
// failed listing is reported to the model through finished(), yet the task still ends well if its
// work was retired. The next load relies on this: it refuses to start only when this result is an
// error.
QCoro::Task<AppsResult<void>> LiveAppsModel::loadTask(std::stop_token token, QPointer<LiveAppsModel> model,
                                                      LoadRun run) {
    const AppsIssuedInput input = co_await run.input->wait();

    if (run.previous.isValid()) {
        // Awaited even when this load is already cancelled, so that loads form a chain. With A
        // running, B cancelled and C new, C waits for B, which waits for A, and C issues nothing
        // while A may hold the engine.
        const AppsResult<void> before = co_await run.previous;
        if (!before) {
            // The previous load may have left engine work behind: nothing is
            // issued, now or by any later load.
            run.owner->recordFailure(before.error());
            if (LiveAppsModel* self = alive(model))
                self->finished(run.generation, std::unexpected(before.error()));
            co_return before;
        }
    }
    // A cancelled load may leave here only if no issue was made for it. With `initial` set it must
    // go on into stage(), which retires the work even though it will not be run.
    if (!input.initial && (run.owner->isCancelled() || token.stop_requested())) co_return AppsResult<void>{};

    const std::shared_ptr<InstalledAppsFinding> finder = run.finder;
    const std::shared_ptr<MVScheduler> scheduler = run.scheduler;
    WorkFactory<InstalledAppsResult> inventoryFactory = [finder, scheduler] {
        return finder->makeInventoryWork(scheduler);
    };
    QCoro::Task<AppsResult<InstalledAppsResult>> listing =
        stage<InstalledAppsResult>(token, run.owner, input.initial, std::move(inventoryFactory), scheduler);
    AppsResult<InstalledAppsResult> inventory = co_await std::move(listing);
    if (!inventory) {
        // A cancelled load reports nothing, since cancel() has already settled the phase.
        if (!run.owner->isCancelled() && !token.stop_requested()) {
            if (LiveAppsModel* self = alive(model)) {
                self->finished(run.generation, std::unexpected(inventory.error()));
            }
        }
        co_return loadEnd(*run.owner);
    }
    if (run.owner->isCancelled() || token.stop_requested()) co_return AppsResult<void>{};

    // Captured by value because the factory can be called once per attempt, and each call needs
    // the whole query.
    const mvengine::LeftoversQuery query = input.query;
    WorkFactory<LeftoversResult> leftoversFactory = [finder, scheduler, query] {
        return finder->makeLeftoversWork(query, scheduler);
    };
    QCoro::Task<AppsResult<LeftoversResult>> searching =
        stage<LeftoversResult>(token, run.owner, std::nullopt, std::move(leftoversFactory), scheduler);
    AppsResult<LeftoversResult> leftovers = co_await std::move(searching);
    if (!run.owner->isCancelled() && !token.stop_requested()) {
        if (LiveAppsModel* self = alive(model)) {
            if (leftovers) {
                // The two results are published together. If the leftovers search fails, the
                // inventory already obtained is dropped and the load counts as failed.
                self->finished(run.generation, Loaded{.inventory = std::move(*inventory),
                                                      .leftovers = std::move(*leftovers)});
            } else {
                self->finished(run.generation, std::unexpected(leftovers.error()));
            }
        }
    }
    co_return loadEnd(*run.owner);
}

// The owner records only errors that must stop later loads: a failed retirement, or one inherited
// from the previous load. An ordinary engine error is not among them and yields success here.
AppsResult<void> LiveAppsModel::loadEnd(const AppsOwnerState& owner) {
    if (const std::optional<AppsError> failure = owner.failure()) return std::unexpected(*failure);
    return {};
}

// Runs one piece of engine work from issue to retirement. An absent `initial` means the factory
// gets all attempts, a work in it skips the issuing loop, a lifecycle-busy failure leaves one
// attempt fewer, and another failure ends the stage at once.
template <class Result>
QCoro::Task<AppsResult<Result>> LiveAppsModel::stage(std::stop_token token,
                                                     std::shared_ptr<AppsOwnerState> owner,
                                                     InitialWork<Result> initial, WorkFactory<Result> factory,
                                                     std::shared_ptr<MVScheduler> scheduler) {
    // 1. The work: the one issued before, or one from the factory.
    std::shared_ptr<AppsWork<Result>> work;
    int attempts = appsStepAttempts;
    if (initial) {
        if (!*initial && !isLifecycleBusy(initial->error())) co_return std::unexpected(initial->error());
        if (*initial) {
            work = **initial;
            if (!work) co_return std::unexpected(AppsError(appsFault));
        } else {
            // The issue before counts as the first attempt.
            attempts = appsStepAttempts - 1;
        }
    }
    // If the limit were 3 and the issue before was busy, `attempts` is 2: the first pass issues at
    // once and pauses when busy, and the second returns its busy error without a pause.
    for (int attempt = 1; !work; ++attempt) {
        if (owner->isCancelled() || token.stop_requested())
            co_return std::unexpected(AppsError(EngineError::Cancelled));
        AppsResult<std::shared_ptr<AppsWork<Result>>> made = issueAppsWork(factory);
        if (made) {
            work = std::move(*made);
            break;
        }
        if (!isLifecycleBusy(made.error()) || attempt >= attempts) co_return std::unexpected(made.error());
        const bool slept = co_await delay(scheduler, appsRetryPause, token);
        if (!slept) co_return std::unexpected(AppsError(AppsCancellation{}));
    }

    // 2. Installed: from here on the work is retired on every path.
    owner->install(work);

    // 3-5. Dispatched unless the load was cancelled meanwhile.
    AppsResult<Result> outcome = std::unexpected(AppsError(EngineError::Cancelled));
    // When cancelled by now, the call is skipped and `outcome` stays Cancelled, but control still
    // reaches the retirement below because the work is installed.
    if (!owner->isCancelled() && !token.stop_requested()) {
        work->markDispatched();
        // Cancelled while the call runs: the engine is asked to stop it at
        // once, and the run, which shares the token, makes no further
        // attempt; the stage still waits for the call to answer.
        std::stop_callback onCancel(token, [owner] { owner->cancel(); });
        // `onCancel` lives until the end of this block. Its destructor unregisters the callback,
        // and waits for it if it is running on another thread, so it cannot fire once retirement
        // has begun.
        QCoro::Task<AppsResult<Result>> running = runTask<Result>(token, owner, work, scheduler);
        outcome = co_await std::move(running);
    }

    // 6-9. Retired; a failure to retire replaces the outcome.
    const AppsWorkBase::RetirementTask retiring = work->retire();
    // Waiting here keeps the order between stages: the caller gets no answer, and so issues no
    // further work, before this work is retired.
    const AppsResult<void> retired = co_await retiring;
    // Recorded in the owner as well as returned, because loadEnd(), drainTask() and the next load
    // learn of it from there or from the task's result. Even a successful outcome is given up in
    // that case.
    if (!retired) owner->recordFailure(retired.error());
    owner->clearStage();
    if (!retired) co_return std::unexpected(retired.error());
    co_return outcome;
}

// Repeats the call on the same work while the engine is busy, unlike the loop in stage(), which
// asks the factory for new work. If the last attempt is busy too, the Busy error is returned.
template <class Result>
QCoro::Task<AppsResult<Result>> LiveAppsModel::runTask(std::stop_token token,
                                                       std::shared_ptr<AppsOwnerState> owner,
                                                       std::shared_ptr<AppsWork<Result>> work,
                                                       std::shared_ptr<MVScheduler> scheduler) {
    AppsResult<Result> outcome = std::unexpected(AppsError(EngineError::Busy));
    for (int attempt = 1; attempt <= appsStepAttempts; ++attempt) {
        if (owner->isCancelled() || token.stop_requested())
            co_return std::unexpected(AppsError(EngineError::Cancelled));
        // This frame holds the work until the call has answered.
        const AppsWork<Result>* running = work.get();
        // The raw pointer stays valid because `work` lives in this coroutine's frame, which is
        // suspended until the call is over.
        auto call = [running] { return running->run(); };
        try {
            outcome = co_await runOffMainThread(EngineCallKind::listing, std::move(call), token);
        } catch (const EngineCallDropped&) {
            // A dropped call counts as a cancellation and other exceptions become a fault, so no
            // exception of the call escapes and stage() always gets to retire the work.
            outcome = std::unexpected(AppsError(EngineError::Cancelled));
        } catch (...) {
            outcome = std::unexpected(AppsError(appsFault));
        }
        // The engine runs one apps call at a time: `Busy` is asked again.
        if (outcome || !isEngineBusy(outcome.error()) || attempt == appsStepAttempts) break;
        const bool slept = co_await delay(scheduler, appsRetryPause, token);
        if (!slept) co_return std::unexpected(AppsError(AppsCancellation{}));
    }
    co_return outcome;
}

// The two stages a load runs, for every caller.
template QCoro::Task<AppsResult<InstalledAppsResult>> LiveAppsModel::stage<InstalledAppsResult>(
    std::stop_token, std::shared_ptr<AppsOwnerState>, LiveAppsModel::InitialWork<InstalledAppsResult>,
    LiveAppsModel::WorkFactory<InstalledAppsResult>, std::shared_ptr<MVScheduler>);
template QCoro::Task<AppsResult<LeftoversResult>> LiveAppsModel::stage<LeftoversResult>(
    std::stop_token, std::shared_ptr<AppsOwnerState>, LiveAppsModel::InitialWork<LeftoversResult>,
    LiveAppsModel::WorkFactory<LeftoversResult>, std::shared_ptr<MVScheduler>);

void LiveAppsModel::finished(GenerationCounter::Generation generation, AppsResult<Loaded> outcome) {
    // Accepts an answer only from the load that is still current and still loading. After a
    // cancel(), a reset() or a newer load the generation differs and the late answer is dropped.
    if (!generation_.isCurrent(generation) || !isLoading()) return;
    if (!outcome) {
        // The maps and the selection of an earlier ready load stay.
        setPhase(Phases::Failed{});
        return;
    }
    const ObservationBatch::Scope operation = observation_.scope();
    BundleIDs bundles;
    for (const mvengine::InstalledAppRow& app : outcome->inventory.apps) {
        const QString id = QString::fromStdString(app.id);
        // The first row of an identifier stays.
        if (!bundles.contains(id)) bundles.insert(id, QString::fromStdString(app.bundleId));
    }
    LeftoverIDs selected;
    for (const mvengine::LeftoverRow& row : outcome->leftovers.items) {
        // Both conditions are needed: a row the engine preselects with less than confirmed
        // confidence stays unselected until the user picks it.
        if (row.preselected && row.confidence == mvengine::AppsLeftoverConfidence::Confirmed) {
            selected.insert(QString::fromStdString(row.id));
        }
    }
    // The maps come first because setPhase() takes the results away. The selection must also
    // precede it, as setPhase() removes excluded rows from the selection; set afterwards, hidden
    // rows would stay selected. refreshRunning() comes last, since it reads the new bundle map.
    bundleIDs_.set(std::move(bundles));
    selectedLeftovers_.set(std::move(selected));
    setPhase(Phases::Ready{std::move(*outcome)});
    refreshRunning();
}

// Returns without waiting: the old task runs on until its work is retired, and `job_` is kept so
// that the next load or a drain can wait for it. Only a loading phase falls back to idle; a ready
// or failed one stays.
void LiveAppsModel::cancel() {
    generation_.advance();
    if (owner_) owner_->cancel();
    if (job_.task.isValid()) job_.stop.request_stop();
    if (isLoading()) setPhase(Phases::Idle{});
}

void LiveAppsModel::reset() {
    const ObservationBatch::Scope operation = observation_.scope();
    cancel();
    // Needed besides cancel(), which leaves a ready or failed phase alone.
    setPhase(Phases::Idle{});
    bundleIDs_.set({});
    // The keys are copied because cancelQuitJobs() removes entries from `quitJobs_` during the
    // loop.
    const QList<QString> following = quitJobs_.keys();
    for (const QString& id : following) cancelQuitJobs(id);
    running_.set({});
    quitStatus_.set({});
    selectedLeftovers_.set({});
}

// Covers the job and owner current at the call; a load started later is not waited for.
LiveAppsModel::Drain LiveAppsModel::physicalDrain() const {
    return Drain::start(&LiveAppsModel::drainTask, job_.task, owner_);
}

QCoro::Task<AppsResult<void>> LiveAppsModel::drainTask(JobTask job, std::shared_ptr<AppsOwnerState> owner) {
    AppsResult<void> result;
    if (job.isValid()) result = co_await job;
    if (owner) {
        // The owner's recorded failure takes precedence over the job's own result. With neither a
        // job nor an owner the drain succeeds at once.
        if (const std::optional<AppsError> failure = owner->failure()) co_return std::unexpected(*failure);
    }
    co_return result;
}

// A plain function rather than a coroutine, so the reset is done and the job to wait for is chosen
// by the time the caller receives the task.
QCoro::Task<AppsResult<void>> LiveAppsModel::resetAndWait() {
    reset();
    return awaitDrain(physicalDrain());
}

QCoro::Task<AppsResult<void>> LiveAppsModel::awaitDrain(Drain drain) {
    const AppsResult<void> drained = co_await drain;
    co_return drained;
}

LiveRunningAppsProvider LiveAppsModel::runningProvider(std::shared_ptr<RunningProcessSource> source) const {
    return LiveRunningAppsProvider(bundleIDs_.get(), source ? std::move(source) : processSource_);
}

bool LiveAppsModel::runs(const QString& bundleId) const {
    // Counts instances, so an app with two of them open still runs after one has ended (1 > 0) and
    // stops only at zero.
    return processSource_->runningInstanceCount(bundleId.toStdString()) > 0;
}

void LiveAppsModel::refreshRunning() {
    // A copy: an observer of a change may reset the model meanwhile.
    const BundleIDs bundles = bundleIDs_.get();
    for (auto entry = bundles.cbegin(); entry != bundles.cend(); ++entry) {
        const QString& id = entry.key();
        const bool runsNow = runs(entry.value());
        running_.edit([&](Running& states) { states.insert(id, runsNow); });
        // An app found to have ended while its quit is pending is settled now, without waiting for
        // the next poll.
        if (!runsNow && quitStatus_->contains(id)) settleQuit(id);
    }
}

// Only rows of the ready, filtered results can be toggled, so an unknown identifier or an excluded
// row never enters the selection.
void LiveAppsModel::toggleLeftover(const QString& id) {
    const Loaded* current = loaded();
    if (current == nullptr) return;
    const std::string rowId = id.toStdString();
    const bool listed = std::any_of(current->leftovers.items.begin(), current->leftovers.items.end(),
                                    [&](const mvengine::LeftoverRow& row) { return row.id == rowId; });
    if (!listed) return;
    selectedLeftovers_.edit([&](LeftoverIDs& selected) {
        if (!selected.remove(id)) selected.insert(id);
    });
}

void LiveAppsModel::quit(const QString& id) {
    const auto mapped = bundleIDs_->constFind(id);
    if (mapped == bundleIDs_->cend()) return;
    // The status stays after a timeout too, so a new request is possible only once the earlier
    // quit has settled or the model was reset.
    if (quitStatus_->contains(id)) return;  // a second request is not sent
    // Copied out of the map, because the iterator would not survive a change of the map and the
    // timers below need the value for longer.
    const QString bundleId = mapped.value();
    cancelQuitJobs(id);
    runningProvider().quit(id);
    // An app that has no instance left right after the request, or had none before, is settled
    // here without any timers.
    if (!runs(bundleId)) {
        settleQuit(id);
        return;
    }

    const ObservationBatch::Scope operation = observation_.scope();
    running_.edit([&](Running& states) { states.insert(id, true); });
    quitStatus_.edit([&](QuitStatuses& statuses) { statuses.insert(id, QuitStatus::waiting); });
    const QPointer<LiveAppsModel> model(this);
    // The callbacks keep copies of both identifiers and a guarded pointer, so one that fires after
    // the model is gone does nothing.
    std::shared_ptr<MVCancellable> poll = scheduler_->scheduleEvery(quitPollInterval, [model, id, bundleId] {
        if (LiveAppsModel* self = alive(model)) self->pollQuit(id, bundleId);
    });
    std::shared_ptr<MVCancellable> timeout = scheduler_->scheduleAfter(quitTimeout, [model, id, bundleId] {
        if (LiveAppsModel* self = alive(model)) self->quitTimedOut(id, bundleId);
    });
    quitJobs_.insert(id, {std::move(poll), std::move(timeout)});
}

void LiveAppsModel::pollQuit(const QString& id, const QString& bundleId) {
    if (!runs(bundleId)) settleQuit(id);
}

void LiveAppsModel::quitTimedOut(const QString& id, const QString& bundleId) {
    // Looks once more, since the app may have ended after the last poll; only one that still runs
    // is shown as timed out.
    if (!runs(bundleId)) {
        settleQuit(id);
        return;
    }
    // The poll goes on: a later exit still settles the quit.
    quitStatus_.edit([&](QuitStatuses& statuses) { statuses.insert(id, QuitStatus::timedOut); });
}

// The one way a followed quit ends, reached from quit(), the poll, the timeout and
// refreshRunning(). Callers have just seen no running instance, which is why the state is set to
// false without another look.
void LiveAppsModel::settleQuit(const QString& id) {
    const ObservationBatch::Scope operation = observation_.scope();
    cancelQuitJobs(id);
    quitStatus_.edit([&](QuitStatuses& statuses) { statuses.remove(id); });
    running_.edit([&](Running& states) { states.insert(id, false); });
}

void LiveAppsModel::cancelQuitJobs(const QString& id) {
    // In the order they were scheduled: the poll, then the timeout.
    const std::vector<std::shared_ptr<MVCancellable>> jobs = quitJobs_.take(id);
    for (const std::shared_ptr<MVCancellable>& job : jobs) job->cancel();
}

}  // namespace mvcore
