// The cleanup flow: the candidates the cleaning rules offer for a scan
// session, the user's selection among them, the review that turns a
// selection into a plan the user confirms, and the run that moves the
// planned items to the Trash and ends in a result. Main thread only; the
// engine calls run off it.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/operations/LiveMutation.h"
#include "MVCore/operations/OperationCapabilities.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionExclusions.h"

namespace mvcore {

// A reviewed plan: the engine's plan, the chosen candidates it holds and
// those it left out (both in the order chosen), and the planned items found
// changed since the scan.
struct LiveCleanupPlan {
    mvengine::CleanupPlan plan{};
    std::vector<mvengine::CleanupCandidate> items{};
    std::vector<mvengine::CleanupCandidate> refused{};
    std::set<std::string> changedIds{};

    bool hasChanged() const { return !changedIds.empty(); }
    bool operator==(const LiveCleanupPlan&) const = default;
};

struct LiveCleanupOutcome {
    mvengine::CleanupResult result{};
    mvengine::ResultKind kind{};
    std::vector<mvengine::CleanupCandidate> items{};
    bool operator==(const LiveCleanupOutcome&) const = default;
};

// The run's `setRunningApps` failed; the engine's own error is dropped.
struct RunningAppsRefused {
    bool operator==(const RunningAppsRefused&) const = default;
};
// Anything else that went wrong in an engine call: the engine's internal
// fault, or a call dropped at exit.
struct OtherRunError {
    bool operator==(const OtherRunError&) const = default;
};
using CleanupRunError =
    std::variant<mvengine::EngineError, LiveMutationAdmissionStopped, RunningAppsRefused, OtherRunError>;

struct CleanupFlows {
    enum class Failure : std::uint8_t {
        nothingCleanable,
        notStarted,
        preparationLimit,
        staleScan,
        interrupted,
        // The saved exclusions could not be read, so nothing can be moved.
        exclusionsUnreadable
    };

    struct Confirm {
        LiveCleanupPlan plan{};
        bool operator==(const Confirm&) const = default;
    };
    struct Running {
        LiveCleanupPlan plan{};
        bool stopping = false;
        bool operator==(const Running&) const = default;
    };
    struct Result {
        LiveCleanupOutcome outcome{};
        bool operator==(const Result&) const = default;
    };
    struct Failed {
        Failure failure{};
        bool operator==(const Failed&) const = default;
    };
    struct None {  // no review, confirmation, run, result or failure is open
        bool operator==(const None&) const = default;
    };
    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    using Flow = std::variant<Confirm, Running, Result, Failed, None, Preparing>;

    struct Listing {
        QString session{};
        bool operator==(const Listing&) const = default;
    };
    struct Ready {
        QString session{};
        mvengine::CleanupCandidates candidates{};
        bool operator==(const Ready&) const = default;
    };
    struct ListingFailed {
        QString session{};
        bool operator==(const ListingFailed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using Phase = std::variant<Listing, Ready, ListingFailed, Idle>;
};

class LiveCleanupModel final : public PhasedModel<CleanupFlows::Flow> {
public:
    using Flows = CleanupFlows;
    using Failure = Flows::Failure;
    using Selection = std::set<std::string>;

    // Waits and retries run on `timing`; by default Qt timers and the
    // steady clock.
    explicit LiveCleanupModel(std::optional<LiveMutationTiming> timing = std::nullopt);

    const Flows::Flow& flow() const { return phase(); }
    void setFlow(Flows::Flow flow) { setPhase(std::move(flow)); }

    // The listing of the cleanup candidates of a session. A ready listing is
    // kept as listed and shown without the candidates the saved exclusions
    // reach; the selection loses them.
    const Flows::Phase& listingPhase() const { return listingPhase_.get(); }
    void setListingPhase(Flows::Phase phase);
    const ExclusionFilter& exclusions() const { return exclusions_; }
    // The ready listing shown leaves out something the filter reaches.
    bool hidesExcluded() const { return hidesExcluded_; }
    // Shows the listing as listed through `filter`. Reviews from then on
    // refuse every chosen candidate it reaches without asking the engine.
    void setExclusions(ExclusionFilter filter);
    bool isListing() const { return std::holds_alternative<Flows::Listing>(listingPhase()); }
    std::optional<QString> session() const;
    std::vector<mvengine::CleanupCandidate> candidates() const;
    std::uint32_t notOffered() const;
    const Selection& selection() const { return selection_.get(); }

    const LiveMutationFields& mutation() const { return mutation_; }
    bool holdsMutationControl() const { return mutation_.control.get() != nullptr; }
    bool isBusy() const { return !std::holds_alternative<Flows::None>(flow()) || holdsMutationControl(); }

    // Candidates of this session will be listed.
    void queue(const QString& session);
    void list(const QString& session, const QString& cleanupLevel, std::shared_ptr<CleanupRunning> runner);
    void toggle(const std::string& itemId);
    void setSelected(const std::vector<std::string>& itemIds, bool selected);
    // Prepares a plan for the selected candidates.
    void review(std::shared_ptr<CleanupRunning> runner);
    // Prepares a plan for candidates another section chose.
    void reviewSelected(const std::vector<mvengine::CleanupCandidate>& chosen, const QString& session,
                        mvengine::SelectionSource source, const std::vector<std::string>& keeperIds,
                        std::shared_ptr<CleanupRunning> runner);
    // Closes a plan awaiting confirmation and gives it back to the engine.
    void cancelReview(std::shared_ptr<CleanupRunning> runner);
    // Asks which planned items changed since the scan.
    void recheck(std::shared_ptr<CleanupRunning> runner);
    // Forgets the candidates and stops what is in progress; a run in flight
    // is only stopped, and closes its flow when it has ended.
    void reset();

    // Starts the run of the plan awaiting confirmation. `runningBundleIds`
    // absent: the engine is not told of running applications.
    void confirm(std::shared_ptr<CleanupRunning> runner,
                 std::optional<std::vector<std::string>> runningBundleIds, std::function<void()> onFinished,
                 std::function<void(const mvengine::CleanupResult&)> onResult);
    // Asks the running cleanup to stop; the observation sends the request.
    void stop();
    // Closes a result, failure or unconfirmed plan; gives the items moved.
    std::set<std::string> finish();

    std::optional<QuitWorkPhase> quitPhase() const;
    bool quitQuiescent() const;
    QuitStopHealth quitHealth() const;
    void latchQuitStop();

    // The steps of a run, on the main thread.
    struct Run;
    void observed(const LiveMutationObservationEvent& event,
                  const std::shared_ptr<LiveMutationControl>& control);
    void recordReceipt(const std::shared_ptr<LiveMutationControl>& control,
                       const mvengine::MutationReceipt& receipt);
    void applyAnswer(const Run& run, const mvengine::MutationPoll& poll);
    void failedBeforeStart(const Run& run, const CleanupRunError& error,
                           const std::set<std::string>& changedIds);
    void gaveBack(const Run& run);
    void releaseFailed(const std::shared_ptr<LiveMutationControl>& control);
    void retired(const std::shared_ptr<LiveMutationControl>& control);
    bool isCurrent(const std::shared_ptr<LiveMutationControl>& control) const {
        return mutation_.isCurrent(control);
    }
    // Applies the outcome of preparations and listings.
    void listed(const QString& session, const mvengine::EngineResult<mvengine::CleanupCandidates>& outcome,
                bool faulted);
    void planned(const QString& session, const std::vector<mvengine::CleanupCandidate>& chosen,
                 const std::optional<mvengine::EngineResult<mvengine::CleanupPlan>>& outcome);
    void rechecked(const QString& session, const std::string& planId,
                   const std::set<std::string>& changedIds);

private:
    using Prepare = std::function<mvengine::EngineResult<mvengine::CleanupPlan>()>;
    // `prepare` plans the chosen candidates given to it; those the saved
    // exclusions reach are never given, and end among the refused.
    using PrepareChosen = std::function<Prepare(const std::vector<std::string>& itemIds)>;
    void plan(const std::vector<mvengine::CleanupCandidate>& chosen, const QString& session, PrepareChosen prepare);
    void closeFlow();
    void executed(const QString& session, const LiveCleanupPlan& plan,
                  const std::variant<mvengine::CleanupResult, CleanupRunError>& outcome);
    void rejectedChanged(const std::shared_ptr<LiveMutationControl>& control, const QString& session,
                         const LiveCleanupPlan& plan, const std::set<std::string>& ids);

    LiveMutationTiming timing_;
    ObservedProperty<Flows::Phase> listingPhase_;
    ObservedProperty<Selection> selection_;
    LiveMutationFields mutation_;
    CancellableTask job_;
    CancellableTask preparation_;
    SharedTask<> run_;
    std::optional<QString> activeSession_;
    // The candidates of a ready listing as listed, before the filter.
    std::optional<mvengine::CleanupCandidates> listed_;
    ExclusionFilter exclusions_;
    bool hidesExcluded_ = false;
};

// What one confirmation sets going, carried by its run.
struct LiveCleanupModel::Run {
    std::shared_ptr<CleanupRunning> runner;
    LiveCleanupPlan plan;
    std::optional<std::vector<std::string>> runningBundleIds;
    std::shared_ptr<LiveMutationControl> control;
    QString session;
    std::function<void()> onFinished;
    std::function<void(const mvengine::CleanupResult&)> onResult;
    LiveMutationTiming timing;
};

}  // namespace mvcore
