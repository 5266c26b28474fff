// The apps section: the installed applications with their sizes, the
// leftovers of removed applications, the user's selection among those
// leftovers, and which installed applications run, including the following
// of a request to quit one. The store builds one model and keeps it for the
// life of the process; it loads it when the apps screen is first shown, on
// a manual scan and after an uninstall, and reads its phase.
//
// A load runs as one task on the main thread: it lists the inventory, then
// searches the leftovers, each as a staged engine work (`stage`) run off the
// main thread, and publishes both together. A new load cancels the previous
// one and makes no engine call until the previous load's task has ended; a
// failure to retire engine work is kept by the load, reported by the drains
// and makes every later load fail without calling the engine.
//
// Quitting sends the ordinary termination request and then polls every
// 0.5 s until the application is gone, marking it timed out after 10 s.
// Identifiers of rows the model does not hold change nothing. Main thread
// only.
#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/RawValues.h"
#include "MVCore/sections/AppsWork.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/RunningApplications.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVCore/sections/SectionExclusions.h"

namespace mvcore {

struct AppsPhases {
    // Both listings of the latest completed load.
    struct Loaded {
        mvengine::InstalledAppsResult inventory{};
        mvengine::LeftoversResult leftovers{};
        bool operator==(const Loaded&) const = default;
    };
    struct Ready {
        Loaded loaded{};
        bool operator==(const Ready&) const = default;
    };
    // Nothing is loaded, or the latest load was cancelled.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    // No error detail is kept.
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    using Phase = std::variant<Ready, Idle, Loading, Failed>;
};

// Where a request to quit an application stands while it is followed.
enum class QuitStatus : std::uint8_t {
    waiting,   // the request was sent and the application still runs
    timedOut,  // it still ran 10 seconds after the request
};

template <>
struct RawValueTable<QuitStatus> {
    static constexpr RawValueCase<QuitStatus> cases[] = {
        {QuitStatus::waiting, "waiting"},
        {QuitStatus::timedOut, "timedOut"},
    };
};

class LiveAppsModel final : public PhasedModel<AppsPhases::Phase> {
public:
    using Phases = AppsPhases;
    using Loaded = AppsPhases::Loaded;
    // Keyed by installed-application row identifier (never by bundle
    // identifier).
    using Running = QHash<QString, bool>;
    using QuitStatuses = QHash<QString, QuitStatus>;
    // Row identifier to bundle identifier.
    using BundleIDs = QHash<QString, QString>;
    // Leftover row identifiers.
    using LeftoverIDs = QSet<QString>;
    // Ends with success or the load's physical failure; never throws.
    using Drain = SharedTask<AppsResult<void>>;

    // What a stage obtains its work with.
    template <class Result>
    using WorkFactory = std::function<AppsResult<std::shared_ptr<AppsWork<Result>>>()>;
    // A work issued before the stage, or the error of issuing it.
    template <class Result>
    using InitialWork = std::optional<AppsResult<std::shared_ptr<AppsWork<Result>>>>;

    static constexpr double quitPollInterval = 0.5;
    static constexpr double quitTimeout = 10;
    // The rows a leftovers search returns at most.
    static constexpr std::uint32_t leftoversMaxResults = 1000;

    // Waits and quit jobs go through `scheduler`; no process source means
    // the workspace's.
    LiveAppsModel(std::shared_ptr<MVScheduler> scheduler,
                  std::shared_ptr<RunningProcessSource> processSource);
    // Cancels the load in flight without waiting; scheduled quit jobs stay
    // and find no model.
    ~LiveAppsModel() override;

    bool isLoading() const { return is<Phases::Loading>(); }
    const Running& running() const { return running_.get(); }
    const QuitStatuses& quitStatus() const { return quitStatus_.get(); }
    const LeftoverIDs& selectedLeftovers() const { return selectedLeftovers_.get(); }
    // Every application of the latest ready inventory.
    const BundleIDs& bundleIDs() const { return bundleIDs_.get(); }
    const std::shared_ptr<RunningProcessSource>& processSource() const { return processSource_; }

    // Both listings of a ready phase; none otherwise.
    const Loaded* loaded() const;

    // Shadows the plain setter: a ready phase is kept as loaded and shown
    // without the applications and leftovers the saved exclusions reach;
    // the selection loses the hidden leftovers.
    void setPhase(Phase phase);
    const ExclusionFilter& exclusions() const { return exclusions_; }
    // The ready listings shown leave out a leftover the filter reaches.
    bool hidesExcluded() const { return hidesExcluded_; }
    // Shows what was loaded through `filter`.
    void setExclusions(ExclusionFilter filter);
    // The number of leftovers found, when the phase is ready and the search
    // was complete; none otherwise.
    std::optional<std::uint64_t> leftoverBadge() const;

    // Cancels the previous load and starts a new one: the running snapshot
    // is taken now, the inventory and then the leftovers are listed off the
    // main thread. Returns at once in `loading`.
    void load(std::shared_ptr<InstalledAppsFinding> finder, std::shared_ptr<RunningAppsSnapshotting> running,
              std::vector<mvengine::RemovedAppRecord> removed, const QString& cleanupLevel);
    // Makes every outcome still to come stale and asks the load's engine
    // work to stop, without waiting; `loading` becomes `idle`.
    void cancel();
    // Cancels and empties every field; `idle`.
    void reset();
    // Resets, then waits until the latest load's task has ended; answers
    // its physical outcome.
    QCoro::Task<AppsResult<void>> resetAndWait();
    // Waits for the latest load's task as it is now; ends with the load's
    // kept retirement failure, else the task's result. Changes nothing.
    Drain physicalDrain() const;

    // Reads again whether each application of `bundleIDs` runs; a pending
    // quit of one that is gone is settled.
    void refreshRunning();
    // A provider over the current `bundleIDs` and `source`, or the model's
    // own source when none is given.
    LiveRunningAppsProvider runningProvider(std::shared_ptr<RunningProcessSource> source = nullptr) const;
    // Selects or deselects a leftover row of a ready phase.
    void toggleLeftover(const QString& id);
    // Asks the application of a row to quit and follows it until it is gone;
    // a second request while one is followed is not sent.
    void quit(const QString& id);

    // One engine call of a load: obtains the work (`initial`, else from
    // `factory`, retrying a lifecycle `Busy` every 25 ms, 40 attempts in
    // all), installs it as the owner's stage, runs it off the main thread
    // (retrying an engine `Busy` likewise), and retires it on every path.
    // `Cancelled` when the owner or `token` is cancelled; a failure to
    // retire is kept in the owner and answered instead of the outcome.
    // Touches no model. Main thread.
    template <class Result>
    static QCoro::Task<AppsResult<Result>> stage(std::stop_token token, std::shared_ptr<AppsOwnerState> owner,
                                                 InitialWork<Result> initial, WorkFactory<Result> factory,
                                                 std::shared_ptr<MVScheduler> scheduler);

private:
    using JobTask = SharedTask<AppsResult<void>>;

    // The task of a load and the stop source only the model uses to cancel
    // it.
    struct Job {
        JobTask task;
        std::stop_source stop;
    };

    // What one load's task is given.
    struct LoadRun {
        std::shared_ptr<InstalledAppsFinding> finder;
        std::shared_ptr<AppsIssuePromise> input;
        // The previous load's task, still to be waited for.
        JobTask previous;
        std::shared_ptr<AppsOwnerState> owner;
        GenerationCounter::Generation generation = 0;
        std::shared_ptr<MVScheduler> scheduler;
    };

    // The model while it is neither gone nor being destroyed.
    static LiveAppsModel* alive(const QPointer<LiveAppsModel>& model);

    static QCoro::Task<AppsResult<void>> loadTask(std::stop_token token, QPointer<LiveAppsModel> model,
                                                  LoadRun run);
    // The load ends with its owner's kept failure, else with success.
    static AppsResult<void> loadEnd(const AppsOwnerState& owner);
    template <class Result>
    static QCoro::Task<AppsResult<Result>> runTask(std::stop_token token,
                                                   std::shared_ptr<AppsOwnerState> owner,
                                                   std::shared_ptr<AppsWork<Result>> work,
                                                   std::shared_ptr<MVScheduler> scheduler);
    static QCoro::Task<AppsResult<void>> drainTask(JobTask job, std::shared_ptr<AppsOwnerState> owner);
    static QCoro::Task<AppsResult<void>> awaitDrain(Drain drain);

    // The one place where a load's outcome becomes a phase.
    void finished(GenerationCounter::Generation generation, AppsResult<Loaded> outcome);
    void settleQuit(const QString& id);
    void cancelQuitJobs(const QString& id);
    void pollQuit(const QString& id, const QString& bundleId);
    void quitTimedOut(const QString& id, const QString& bundleId);
    bool runs(const QString& bundleId) const;

    std::shared_ptr<MVScheduler> scheduler_;
    std::shared_ptr<RunningProcessSource> processSource_;
    ObservedProperty<Running> running_;
    ObservedProperty<QuitStatuses> quitStatus_;
    ObservedProperty<LeftoverIDs> selectedLeftovers_;
    // Both listings of the ready phase as loaded, before the filter.
    std::optional<Loaded> found_;
    ExclusionFilter exclusions_;
    bool hidesExcluded_ = false;
    ObservedProperty<BundleIDs> bundleIDs_;
    // Per row identifier, the jobs of a pending quit: the poll, then the
    // timeout. Holds an entry exactly while `quitStatus_` does.
    QHash<QString, std::vector<std::shared_ptr<MVCancellable>>> quitJobs_;
    // The latest load's task; replaced by the next load, never cleared.
    Job job_;
    std::shared_ptr<AppsOwnerState> owner_;
    GenerationCounter generation_;
    bool tearingDown_ = false;
};

}  // namespace mvcore
