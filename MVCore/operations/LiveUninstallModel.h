// The uninstall flow: one installed application and the related data the
// engine finds for it in the user's Library. The model asks the engine for a
// plan (retrying a busy engine), shows why the application cannot be removed
// or the plan for confirmation (related rows may be deselected), confirms the
// plan, starts the uninstall, follows it to its final result and gives back
// what it holds in the engine. Main thread only; the engine calls run off it.
//
// A plan is given back (`releaseUninstall`) only when no uninstall was
// started from it. The running applications are read on the main thread
// twice: for the plan and again for the start.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/operations/LiveMutation.h"
#include "MVCore/operations/LiveUninstallValues.h"
#include "MVCore/operations/OperationCapabilities.h"
#include "MVCore/operations/UninstallRecovery.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

struct UninstallFlows {
    // The plan is being asked for.
    struct Planning {
        QString app{};
        bool operator==(const Planning&) const = default;
    };
    // The engine refused the uninstall at planning.
    struct Blocked {
        QString app{};
        mvengine::UninstallBlock reason{};
        bool operator==(const Blocked&) const = default;
    };
    struct Confirm {
        LiveUninstallPlan plan{};
        bool operator==(const Confirm&) const = default;
    };
    // Confirmed: being confirmed with the engine, started or followed.
    struct Running {
        QString app{};
        bool operator==(const Running&) const = default;
    };
    struct Result {
        LiveUninstallOutcome outcome{};
        bool operator==(const Result&) const = default;
    };
    // Planning or the start failed, or the engine rejected the start;
    // nothing started, so `started` is always false here.
    // `exclusionsUnreadable` names the one cause the user can act on: the
    // saved exclusions could not be read, so nothing could be planned.
    struct Failed {
        QString app{};
        bool started = false;
        bool exclusionsUnreadable = false;
        bool operator==(const Failed&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    using Flow = std::variant<Planning, Blocked, Confirm, Running, Result, Failed, None>;
};

class LiveUninstallModel final : public PhasedModel<UninstallFlows::Flow> {
public:
    using Flows = UninstallFlows;

    // Waits and retries run on `timing`; by default Qt timers and the
    // steady clock.
    explicit LiveUninstallModel(std::optional<LiveMutationTiming> timing = std::nullopt);

    const Flows::Flow& flow() const { return phase(); }
    // The store closes a finished flow itself before it tries again; tests
    // and the preset screens set a flow directly.
    void setFlow(Flows::Flow flow) { setPhase(std::move(flow)); }

    // The application last given to `start`; kept after the flow ends, for
    // trying again and revealing it.
    const std::optional<UninstallTarget>& target() const { return target_.get(); }
    const LiveMutationFields& mutation() const { return mutation_; }
    bool hasMutationInFlight() const { return mutation_.control.get() != nullptr; }
    bool holdsMutationControl() const { return hasMutationInFlight(); }
    bool isBusy() const { return !std::holds_alternative<Flows::None>(flow()) || hasMutationInFlight(); }

    // Plans the uninstall of the installed row `appID`, from `none` without
    // a held operation only; `name` and `path` are for display and the
    // target. The running applications are read now.
    void start(const QString& appID, const QString& name, const std::optional<QString>& path,
               std::shared_ptr<AppUninstalling> uninstaller,
               std::shared_ptr<RunningAppsSnapshotting> running);
    // Selects or deselects a related row of the plan under confirmation;
    // the bundle and unknown ids change nothing.
    void toggle(const std::string& itemId);
    // Leaves a plan under confirmation (giving it back), or closes a blocked
    // or failed flow.
    void cancel();
    // Confirms the plan shown and runs the uninstall; the running
    // applications are read again now. `onFinished` runs on the main thread
    // once, right after a result is shown.
    void confirm(std::shared_ptr<RunningAppsSnapshotting> running, std::function<void()> onFinished);
    // Closes a result, blocked or failed flow.
    void finish();
    // Abandons whatever runs: a run in flight is only stopped, and closes the
    // flow when it has ended.
    void reset();

    std::optional<QuitWorkPhase> quitPhase() const;
    bool quitQuiescent() const;
    QuitStopHealth quitHealth() const;
    void latchQuitStop();

    // The steps of planning and of a run, on the main thread.
    struct Run;
    void planned(const QString& name,
                 const std::optional<mvengine::EngineResult<mvengine::UninstallPlanResult>>& answer);
    void observed(const LiveMutationObservationEvent& event,
                  const std::shared_ptr<LiveMutationControl>& control);
    void recordReceipt(const std::shared_ptr<LiveMutationControl>& control,
                       const mvengine::MutationReceipt& receipt);
    void applyAnswer(const Run& run, const mvengine::MutationPoll& poll);
    // Ends a run that did not start; `error` absent when its admission was
    // refused.
    void startFailed(const std::shared_ptr<LiveMutationControl>& control, const QString& app,
                     const std::optional<mvengine::EngineError>& error);
    void releaseFailed(const std::shared_ptr<LiveMutationControl>& control);
    void retired(const std::shared_ptr<LiveMutationControl>& control);
    bool isCurrent(const std::shared_ptr<LiveMutationControl>& control) const {
        return mutation_.isCurrent(control);
    }

    // Whether a plan with this many related rows can be echoed: the echo
    // counts them in 32 bits.
    static bool relatedCountFits(std::size_t related);

private:
    LiveMutationTiming timing_;
    ObservedProperty<std::optional<UninstallTarget>> target_;
    LiveMutationFields mutation_;
    // Planning; a run goes on in `run_` whoever holds it.
    CancellableTask job_;
    SharedTask<> run_;
    std::shared_ptr<AppUninstalling> engine_;
};

// What one confirmation sets going, carried by its run.
struct LiveUninstallModel::Run {
    std::shared_ptr<AppUninstalling> engine;
    mvengine::UninstallAck ack;
    QString app;
    std::vector<LiveUninstallRow> rows;
    std::optional<std::vector<mvengine::RunningAppInput>> running;
    std::shared_ptr<LiveMutationControl> control;
    std::function<void()> onFinished;
    LiveMutationTiming timing;
};

}  // namespace mvcore
