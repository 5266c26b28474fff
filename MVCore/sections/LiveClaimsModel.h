// The claims of a completed scan: the engine gives every item to exactly one
// section, the first in the claim order that offers it, so that the section
// totals add up to the overview total and no file counts twice. The store
// starts a run after each completed scan once the large files, duplicates
// and applications have settled, and resets the model when the results go;
// the overview reads the claimed totals of a ready phase, and the sections
// ask `owner` whether an item they offer belongs to another section.
//
// A run is issued on the main thread (the engine's issue call is quick) and
// then runs on a worker of its own, off the main thread; a reset abandons it
// at once and asks the engine to stop it, and the next run is issued only
// once the abandoned one has ended and its stop has completed. A stop that
// failed is kept for the model's life: every later drain reports it.
// Main thread only.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QCoro/QCoroTask>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/ClaimsWork.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVEngine/Applications.h"
#include "MVEngine/Claims.h"

namespace mvcore {

// The query the claims section sends: every section takes part, the large
// files and duplicates with their sections' own queries, the leftovers as the
// apps section loads them (no removed records, level "safe"), with `running`
// absent when the running applications are not known.
mvengine::ClaimsQuery claimsSectionQuery(std::optional<std::vector<mvengine::RunningAppInput>> running);

// The name under which a section is shown when an item is said to belong to
// it ("Cleanup", "Duplicates", …).
QString displayName(mvengine::Section section);

class LiveClaimsModel final : public PhasedModel<SectionPhases<mvengine::ClaimsResult>::Phase> {
public:
    using Phases = SectionPhases<mvengine::ClaimsResult>;
    // Ends with success or the first failure it met; never throws.
    using Drain = SharedTask<mvengine::EngineResult<void>>;

    // Pauses and polls go through `scheduler`.
    explicit LiveClaimsModel(std::shared_ptr<MVScheduler> scheduler);
    // Abandons the run in flight as a reset does, without waiting.
    ~LiveClaimsModel() override;

    bool isFinding() const { return is<Phases::Finding>(); }
    // The session of any phase but idle.
    std::optional<QString> session() const;

    // Resets, then runs the claims of `session` once `siblingsSettled`
    // (asked on the main thread, every 50 ms until it answers true) allows;
    // returns at once. The outcome arrives as `ready` or `failed`.
    void find(const QString& session, std::shared_ptr<ClaimFinding> finder, mvengine::ClaimsQuery query,
              std::function<bool()> siblingsSettled);
    // Abandons the run in flight and returns to idle at once, without
    // waiting: the engine is asked to stop it, and its outcome is dropped.
    void reset();
    // Resets, then waits until everything the model had in flight has
    // physically ended; answers the drain's failure.
    QCoro::Task<mvengine::EngineResult<void>> resetAndWait();
    // Waits for the worker, the find task and the stop of the work as they
    // are now; ends with the kept stop failure, else the find task's, else
    // the stop's. Changes nothing.
    Drain physicalDrain() const;

    // The section that owns `path` (a display path, compared byte for byte)
    // offered by `offeredBy`, when the claims of `session` are ready and
    // name another owner; none otherwise, and the item counts for the
    // section that offered it.
    std::optional<mvengine::Section> owner(std::string_view path, mvengine::Section offeredBy,
                                           const std::optional<QString>& session) const;
    // What `owner` answers for every path at once, for callers that ask
    // about many: each path of `offeredBy` that another section owns. The
    // keys borrow the current phase's paths and last until it changes.
    using Owners = std::unordered_map<std::string_view, mvengine::Section>;
    Owners owners(mvengine::Section offeredBy, const std::optional<QString>& session) const;

private:
    using WorkerTask = SharedTask<mvengine::EngineResult<mvengine::ClaimsResult>>;
    using JobTask = SharedTask<mvengine::EngineResult<void>>;

    // A task and the stop source only its owner uses to cancel it.
    template <class Task>
    struct Cancellable {
        Task task;
        std::stop_source stop;

        void cancel() {
            if (task.isValid()) stop.request_stop();
        }
    };

    // What one find task is given.
    struct FindRun {
        QString session;
        std::shared_ptr<ClaimFinding> finder;
        mvengine::ClaimsQuery query;
        std::function<bool()> siblingsSettled;
        GenerationCounter::Generation generation = 0;
        // The run the reset of this find abandoned, still to be waited for.
        std::shared_ptr<ClaimsWork> abandonedWork;
        WorkerTask abandonedWorker;
        std::shared_ptr<MVScheduler> scheduler;
    };

    // The model while it is neither gone nor being destroyed.
    static LiveClaimsModel* alive(const QPointer<LiveClaimsModel>& model);

    // Waits for the abandoned run, the siblings, then issues the run and
    // waits for its worker; holds the model weakly.
    static QCoro::Task<mvengine::EngineResult<void>> findTask(std::stop_token token,
                                                              QPointer<LiveClaimsModel> model, FindRun run);
    // The run of one work off the main thread; cancelling the find task
    // does not cancel it. Sets `returned` at its end.
    static QCoro::Task<mvengine::EngineResult<mvengine::ClaimsResult>> workerTask(
        std::stop_token token, std::shared_ptr<ClaimsWork> work, std::shared_ptr<MVScheduler> scheduler);
    static Cancellable<WorkerTask> startWorker(std::shared_ptr<ClaimsWork> work,
                                               std::shared_ptr<MVScheduler> scheduler);
    static QCoro::Task<mvengine::EngineResult<void>> drainTask(WorkerTask worker, JobTask job,
                                                               std::shared_ptr<ClaimsWork> work,
                                                               std::optional<mvengine::EngineError> kept);
    static QCoro::Task<mvengine::EngineResult<void>> awaitDrain(Drain drain);

    // The one place where a run's outcome becomes a phase.
    void finished(GenerationCounter::Generation generation, const QString& session,
                  mvengine::EngineResult<mvengine::ClaimsResult> outcome);
    void keepRetirementFailure(mvengine::EngineError error);
    // Cancels the find task, asks the work to stop and cancels the worker.
    void abandonInFlight();

    std::shared_ptr<MVScheduler> scheduler_;
    GenerationCounter generation_;
    Cancellable<JobTask> job_;
    std::shared_ptr<ClaimsWork> work_;
    Cancellable<WorkerTask> worker_;
    // The first stop failure a find task met; nothing clears it.
    std::optional<mvengine::EngineError> retirementFailure_;
    bool tearingDown_ = false;
};

}  // namespace mvcore
