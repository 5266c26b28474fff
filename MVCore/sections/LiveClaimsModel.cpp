/*
 * Computes which section owns each item that several sections offer, one session at a time. The
 * find task waits out the abandoned run and the siblings, issues the work, then awaits a worker
 * task that makes the engine calls off the main thread. Its outcome passes through `finished`,
 * which drops it unless generation and session still match; `owner` and `owners` then read the
 * ready phase. `work_` and `worker_` outlive a reset, because the next find and the drains learn
 * from them what may still be in the engine.
 */
#include "MVCore/sections/LiveClaimsModel.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "MVCore/sections/LiveDuplicatesModel.h"
#include "MVCore/sections/LiveLargeModel.h"

namespace mvcore {

using mvengine::ClaimsResult;
using mvengine::EngineError;
using mvengine::EngineResult;

namespace {

// How often the run asks whether the other sections have settled.
constexpr double siblingsPollInterval = 0.05;
// The leftovers the claims count are those the apps section lists.
constexpr const char* leftoversCleanupLevel = "safe";
// Equal to `LiveAppsModel::leftoversMaxResults` and declared apart from it. The two must change
// together, or the claims would count a different set of leftovers than the apps section lists.
constexpr std::uint32_t leftoversMaxResults = 1000;

}  // namespace

mvengine::ClaimsQuery claimsSectionQuery(std::optional<std::vector<mvengine::RunningAppInput>> running) {
    return mvengine::ClaimsQuery{
        .largeOld = largeOldSectionQuery(),
        .duplicates = duplicatesSectionQuery(),
        .caches = true,
        .devFiles = true,
        .leftovers = mvengine::LeftoversQuery{.running = std::move(running),
                                              .removed = {},
                                              .cleanupLevel = leftoversCleanupLevel,
                                              .maxResults = leftoversMaxResults},
    };
}

QString displayName(mvengine::Section section) {
    // There is no default case, so a compiler can point out a section added later without a name.
    // A value outside the enumeration falls through to a null string.
    switch (section) {
        case mvengine::Section::Caches: return QStringLiteral("Cleanup");
        case mvengine::Section::DevFiles: return QStringLiteral("Cleanup (developer files)");
        case mvengine::Section::Leftovers: return QStringLiteral("Apps (leftovers)");
        case mvengine::Section::LargeOld: return QStringLiteral("Large & Old Files");
        case mvengine::Section::Duplicates: return QStringLiteral("Duplicates");
    }
    return {};
}

LiveClaimsModel::LiveClaimsModel(std::shared_ptr<MVScheduler> scheduler)
    : PhasedModel(Phases::Idle{}), scheduler_(std::move(scheduler)) {}

LiveClaimsModel::~LiveClaimsModel() {
    // Set first, because a `QPointer` is cleared only in the `QObject` destructor, after this body
    // has run. Until then the flag is what makes `alive` answer null to a task that resumes during
    // the teardown.
    tearingDown_ = true;
    abandonInFlight();
    // A task asleep, or handed its call's answer for the next turn of the
    // event loop, goes on now rather than at a turn that may never come; it
    // finds the model being destroyed and leaves it be.
    if (job_.task.isValid()) endWaits(job_.stop.get_token());
    if (worker_.task.isValid()) endWaits(worker_.stop.get_token());
}

std::optional<QString> LiveClaimsModel::session() const {
    return phaseSession(phase());
}

LiveClaimsModel* LiveClaimsModel::alive(const QPointer<LiveClaimsModel>& model) {
    return model && !model->tearingDown_ ? model.data() : nullptr;
}

void LiveClaimsModel::abandonInFlight() {
    job_.cancel();
    // The stop is only requested here. Its completion is awaited by the find task, by the next
    // find or by a drain, so this never blocks the caller.
    if (work_) (void)work_->stop();
    worker_.cancel();
}

void LiveClaimsModel::reset() {
    // Advanced before anything is cancelled, so an outcome that arrives while the run is being
    // abandoned is already stale in `finished`.
    generation_.advance();
    abandonInFlight();
    // `job_`, `work_` and `worker_` stay: the next find waits for the
    // abandoned run, and a drain for all three.
    setPhase(Phases::Idle{});
}

void LiveClaimsModel::find(const QString& session, std::shared_ptr<ClaimFinding> finder,
                           mvengine::ClaimsQuery query, std::function<bool()> siblingsSettled) {
    // Comes before the run is put together: `generation_.current()` must be the new generation,
    // while `work_` and `worker_` still name the run that was just abandoned.
    reset();
    FindRun run{.session = session,
                .finder = std::move(finder),
                .query = std::move(query),
                .siblingsSettled = std::move(siblingsSettled),
                .generation = generation_.current(),
                .abandonedWork = work_,
                .abandonedWorker = worker_.task,
                .scheduler = scheduler_};
    // Set before the task starts, since `finished` accepts an outcome only in a finding phase of
    // the same session. An outcome that came earlier would be lost.
    setPhase(Phases::Finding{session});
    Cancellable<JobTask> job;
    job.task = JobTask::start(&LiveClaimsModel::findTask, job.stop.get_token(),
                              QPointer<LiveClaimsModel>(this), std::move(run));
    job_ = std::move(job);
}

QCoro::Task<EngineResult<void>> LiveClaimsModel::findTask(std::stop_token token,
                                                          QPointer<LiveClaimsModel> model, FindRun run) {
    // The abandoned run ends first, and its work is stopped, so that no two
    // runs of this model are ever in the engine at once.
    if (run.abandonedWorker.isValid()) {
        const EngineResult<ClaimsResult> ignored = co_await run.abandonedWorker;
        (void)ignored;
    }
    if (run.abandonedWork) {
        const ClaimsWork::StopTask stopping = run.abandonedWork->stop();
        const EngineResult<void> stopped = co_await stopping;
        run.abandonedWork->retire();
        // The failure travels three ways: kept in the model for later drains, shown as a failed
        // phase if this find is still wanted, and returned as the task's own result.
        if (!stopped) {
            // The abandoned computation may still hold the engine: this run
            // is not issued.
            if (LiveClaimsModel* self = alive(model)) {
                self->keepRetirementFailure(stopped.error());
                if (!token.stop_requested()) {
                    self->finished(run.generation, run.session, std::unexpected(stopped.error()));
                }
            }
            co_return stopped;
        }
    }

    // The token is tested first, so a cancelled find does not ask the siblings again. If they
    // settle 0.12 s after the first question, they are asked at about 0, 0.05, 0.10 and 0.15 s,
    // and the run goes on after the fourth.
    while (!token.stop_requested() && !run.siblingsSettled()) {
        const bool slept = co_await delay(run.scheduler, siblingsPollInterval, token);
        (void)slept;  // the conditions decide, not the pause
    }
    if (token.stop_requested()) co_return EngineResult<void>{};

    const std::string sessionId = run.session.toStdString();
    std::shared_ptr<ClaimsWork> work;
    for (int attempt = 1; attempt <= claimsBusyAttempts; ++attempt) {
        if (token.stop_requested()) break;
        EngineResult<std::shared_ptr<ClaimsWork>> made = std::unexpected(claimsFault);
        try {
            // Made on the main thread, once per attempt. An exception is turned into
            // `claimsFault`, so that it ends as a phase and does not escape through the task to a
            // drain.
            made = run.finder->makeClaimsWork(sessionId, run.query, run.scheduler);
        } catch (...) {
            made = std::unexpected(claimsFault);
        }
        if (made) {
            work = std::move(*made);
            break;
        }
        if (made.error() != EngineError::Busy) {
            if (LiveClaimsModel* self = alive(model)) {
                self->finished(run.generation, run.session, std::unexpected(made.error()));
            }
            // Success, although the phase becomes failed: the task's result tells only whether
            // engine work was stopped properly, and here no work was issued.
            co_return EngineResult<void>{};
        }
        // The last busy answer is followed by its pause too.
        const bool slept = co_await delay(run.scheduler, claimsBusyPause, token);
        (void)slept;
    }
    // Reached without work either because the attempts ran out or because the find was cancelled.
    // Only the first case is published, as `Busy`.
    if (!work) {
        if (!token.stop_requested()) {
            if (LiveClaimsModel* self = alive(model)) {
                self->finished(run.generation, run.session, std::unexpected(EngineError::Busy));
            }
        }
        co_return EngineResult<void>{};
    }
    if (token.stop_requested()) {
        // Issued but never run: stopped, and known never to run.
        const ClaimsWork::StopTask stopping = work->stop();
        const EngineResult<void> stopped = co_await stopping;
        // `workerTask` normally marks the return at its end. No worker was started for this work,
        // so the find task does it before retiring the work.
        work->markReturned();
        work->retire();
        if (!stopped) {
            if (LiveClaimsModel* self = alive(model)) self->keepRetirementFailure(stopped.error());
        }
        co_return stopped;
    }

    const Cancellable<WorkerTask> worker = startWorker(work, run.scheduler);
    // From here on a reset, the next find and the drains can reach the run. The local copies keep
    // the work and the worker alive if the model goes away meanwhile.
    if (LiveClaimsModel* self = alive(model)) {
        self->work_ = work;
        self->worker_ = worker;
    }
    EngineResult<ClaimsResult> outcome = std::unexpected(EngineError::Busy);
    {
        // Abandoned while the worker runs: the engine is asked to stop at
        // that moment, and the worker makes no further attempt.
        std::stop_callback abandoned(token, [work, stop = worker.stop]() mutable {
            (void)work->stop();
            // Copies of a stop source share one stop state, so this request reaches the token the
            // worker holds.
            stop.request_stop();
        });
        // The worker is awaited even after a cancellation, so this task does not end while its
        // engine call is still running. Leaving the block unregisters the callback.
        outcome = co_await worker.task;
    }
    if (token.stop_requested()) {
        const ClaimsWork::StopTask stopping = work->stop();
        const EngineResult<void> stopped = co_await stopping;
        // Looked up only after the wait, during which the model may have been destroyed.
        LiveClaimsModel* self = alive(model);
        if (!stopped && self != nullptr) self->keepRetirementFailure(stopped.error());
        work->retire();
        // A newer find may already have installed its own work while this task waited; comparing
        // the pointers keeps this cleanup from dropping that run.
        if (self != nullptr && self->work_ == work) {
            self->work_.reset();
            self->worker_ = {};
        }
        co_return stopped;
    }
    if (LiveClaimsModel* self = alive(model)) self->finished(run.generation, run.session, std::move(outcome));
    co_return EngineResult<void>{};
}

LiveClaimsModel::Cancellable<LiveClaimsModel::WorkerTask> LiveClaimsModel::startWorker(
    std::shared_ptr<ClaimsWork> work, std::shared_ptr<MVScheduler> scheduler) {
    Cancellable<WorkerTask> worker;
    worker.task = WorkerTask::start(&LiveClaimsModel::workerTask, worker.stop.get_token(), std::move(work),
                                    std::move(scheduler));
    return worker;
}

QCoro::Task<EngineResult<ClaimsResult>> LiveClaimsModel::workerTask(std::stop_token token,
                                                                    std::shared_ptr<ClaimsWork> work,
                                                                    std::shared_ptr<MVScheduler> scheduler) {
    // `Busy` is also what remains when the worker is stopped before its first call. The find task
    // then sees its own token stopped and does not publish it.
    EngineResult<ClaimsResult> result = std::unexpected(EngineError::Busy);
    for (int attempt = 1; attempt <= claimsBusyAttempts; ++attempt) {
        if (token.stop_requested()) break;
        // This frame holds the work until the call has answered.
        const ClaimsWork* running = work.get();
        auto call = [running] { return running->run(); };
        bool busy = false;
        try {
            result = co_await runOffMainThread(EngineCallKind::search, std::move(call), token);
            busy = !result && result.error() == EngineError::Busy;
        } catch (const EngineCallDropped&) {
            // `busy` stays false on both exception paths, so neither is retried.
            result = std::unexpected(EngineError::Cancelled);
        } catch (...) {
            result = std::unexpected(claimsFault);
        }
        if (!busy) break;
        // The last busy answer is followed by its pause too.
        const bool slept = co_await delay(scheduler, claimsBusyPause, token);
        (void)slept;
    }
    work->markReturned();
    co_return result;
}

void LiveClaimsModel::finished(GenerationCounter::Generation generation, const QString& session,
                               EngineResult<ClaimsResult> outcome) {
    // The generation rejects outcomes from before a reset, even when the same session is searched
    // again. The phase check below also rejects a second outcome once the first has been
    // published.
    if (!generation_.isCurrent(generation)) return;
    const auto* finding = std::get_if<Phases::Finding>(&phase());
    if (finding == nullptr || finding->session != session) return;
    if (work_) work_->retire();
    // Cleared before the phase changes, so a find started in answer to the new phase has no ended
    // run to wait for.
    work_.reset();
    worker_ = {};
    if (outcome) {
        setPhase(Phases::Ready{session, std::move(*outcome)});
    } else {
        // The error is dropped here; a failed phase names only the session.
        setPhase(Phases::Failed{session});
    }
}

void LiveClaimsModel::keepRetirementFailure(EngineError error) {
    // The first failure wins; later ones do not replace it.
    if (!retirementFailure_) retirementFailure_ = error;
}

LiveClaimsModel::Drain LiveClaimsModel::physicalDrain() const {
    // The arguments are copies taken now, so a find started later is not waited for. A stop
    // failure the find task meets after this point still arrives through that task's result.
    return Drain::start(&LiveClaimsModel::drainTask, worker_.task, job_.task, work_, retirementFailure_);
}

QCoro::Task<EngineResult<void>> LiveClaimsModel::drainTask(WorkerTask worker, JobTask job,
                                                           std::shared_ptr<ClaimsWork> work,
                                                           std::optional<EngineError> kept) {
    if (worker.isValid()) {
        const EngineResult<ClaimsResult> ignored = co_await worker;
        (void)ignored;
    }
    EngineResult<void> jobResult;
    if (job.isValid()) jobResult = co_await job;
    EngineResult<void> stopResult;
    if (work) {
        // Asked only after both tasks have ended, so a drain without a reset lets a running
        // computation finish instead of cutting it short.
        const ClaimsWork::StopTask stopping = work->stop();
        stopResult = co_await stopping;
        work->retire();
    }
    if (kept) co_return std::unexpected(*kept);
    if (!jobResult) co_return jobResult;
    co_return stopResult;
}

QCoro::Task<EngineResult<void>> LiveClaimsModel::resetAndWait() {
    // This is a plain function, not a coroutine, so the reset has happened by the time it returns.
    // The waiting itself uses no model and can outlast it.
    reset();
    return awaitDrain(physicalDrain());
}

QCoro::Task<EngineResult<void>> LiveClaimsModel::awaitDrain(Drain drain) {
    const EngineResult<void> drained = co_await drain;
    co_return drained;
}

std::optional<mvengine::Section> LiveClaimsModel::owner(std::string_view path, mvengine::Section offeredBy,
                                                        const std::optional<QString>& session) const {
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    if (ready == nullptr || !session || *session != ready->session) return std::nullopt;
    for (const mvengine::ClaimSkip& skip : ready->result.skipped) {
        // Both the path and the offering section must match. With a skip of "a" offered by
        // Duplicates and owned by LargeOld, asking for "a" from Duplicates answers LargeOld, and
        // asking from Caches answers none.
        if (skip.displayPath == path && skip.offeredBy == offeredBy) return skip.owner;
    }
    return std::nullopt;
}

LiveClaimsModel::Owners LiveClaimsModel::owners(mvengine::Section offeredBy,
                                                const std::optional<QString>& session) const {
    Owners found;
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    // An absent session or one other than the ready phase's gives an empty map, which reads as
    // every item belonging to the section that offers it.
    if (ready == nullptr || !session || *session != ready->session) return found;
    for (const mvengine::ClaimSkip& skip : ready->result.skipped) {
        // The first skip of a path answers, as it does for `owner`.
        if (skip.offeredBy == offeredBy) found.emplace(skip.displayPath, skip.owner);
    }
    return found;
}

}  // namespace mvcore
