// The Empty Trash and uninstall flows, as the store builds them and reads
// them in its gates (the cleanup flow and the history have their own
// files). Each holds its flow and whether it still holds a started
// operation; the flows themselves join them behind these same classes with
// their own work. Until then no flow leaves `none`. Main thread only.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/operations/LiveCleanupModel.h"
#include "MVCore/operations/LiveHistoryModel.h"
#include "MVCore/operations/OperationCapabilities.h"
#include "MVCore/operations/UninstallRecovery.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

// Shared by the flows: the modal flow of one destructive operation, with
// whether a started operation is still observed, stopped or released.
template <class FlowType>
class FlowModel : public PhasedModel<FlowType> {
public:
    using Flow = FlowType;

    explicit FlowModel(Flow initial) : PhasedModel<FlowType>(std::move(initial)) {}

    const Flow& flow() const { return this->phase(); }
    void setFlow(Flow flow) { this->setPhase(std::move(flow)); }
    // A started operation is still held.
    bool holdsMutationControl() const { return mutationControlHeld_; }
    void setMutationControlHeld(bool held) { mutationControlHeld_ = held; }

    // --- what the quit coordinator reads ---
    // Until their runs join these flows, whether the engine has taken the
    // started operation (its receipt) and how a stop went are set by hand.
    bool holdsReceipt() const { return receiptHeld_; }
    void setReceiptHeld(bool held) { receiptHeld_ = held; }
    QuitStopHealth quitHealth() const { return quitHealth_; }
    void setQuitHealth(QuitStopHealth health) { quitHealth_ = health; }
    // A quit asked the held operation to stop.
    bool quitStopRequested() const { return quitStopRequested_; }

protected:
    // A new stop request makes an earlier failed one no longer the news.
    void requestQuitStop() {
        if (quitHealth_ == QuitStopHealth::stopFailed) quitHealth_ = QuitStopHealth::ok;
        quitStopRequested_ = true;
    }

private:
    bool mutationControlHeld_ = false;
    bool receiptHeld_ = false;
    QuitStopHealth quitHealth_ = QuitStopHealth::ok;
    bool quitStopRequested_ = false;
};

// A finished Empty Trash: the plan the user confirmed and what the engine did
// with each of its items.
struct LiveTrashOutcome {
    mvengine::EmptyTrashPlan plan{};
    mvengine::EmptyTrashResult result{};
    bool operator==(const LiveTrashOutcome&) const = default;
};

struct TrashFlows {
    // Why an Empty Trash ended without a result.
    enum class Failure : std::uint8_t { notStarted, changed, interrupted };

    struct Confirm {
        mvengine::EmptyTrashPlan plan{};
        bool operator==(const Confirm&) const = default;
    };
    // The plan holds none of Morvane's items.
    struct NothingToDelete {
        mvengine::EmptyTrashPlan plan{};
        bool operator==(const NothingToDelete&) const = default;
    };
    struct Running {
        mvengine::EmptyTrashPlan plan{};
        bool stopping = false;
        bool operator==(const Running&) const = default;
    };
    struct Result {
        LiveTrashOutcome outcome{};
        bool operator==(const Result&) const = default;
    };
    struct Failed {
        Failure failure{};
        bool operator==(const Failed&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    using Flow = std::variant<Confirm, NothingToDelete, Running, Result, Failed, None, Preparing>;
};

class LiveTrashModel final : public FlowModel<TrashFlows::Flow> {
public:
    using Flows = TrashFlows;
    using Failure = Flows::Failure;
    LiveTrashModel() : FlowModel(Flows::None{}) {}
    bool isBusy() const { return !std::holds_alternative<Flows::None>(flow()) || holdsMutationControl(); }

    // A run counts as preparing until the engine has taken it.
    std::optional<QuitWorkPhase> quitPhase() const {
        if (std::holds_alternative<Flows::Running>(flow()))
            return holdsReceipt() ? QuitWorkPhase::active : QuitWorkPhase::preparing;
        if (std::holds_alternative<Flows::Preparing>(flow())) return QuitWorkPhase::preparing;
        if (holdsMutationControl()) return QuitWorkPhase::active;
        return std::nullopt;
    }
    // A held operation is asked to stop; a preparation is given up.
    void latchQuitStop() {
        if (holdsMutationControl()) {
            requestQuitStop();
            return;
        }
        if (std::holds_alternative<Flows::Preparing>(flow())) setFlow(Flows::None{});
    }
};

struct UninstallFlows {
    struct Planning {
        bool operator==(const Planning&) const = default;
    };
    struct Blocked {
        bool operator==(const Blocked&) const = default;
    };
    struct Confirm {
        bool operator==(const Confirm&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    struct Result {
        bool operator==(const Result&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    using Flow = std::variant<Planning, Blocked, Confirm, Running, Result, Failed, None>;
};

class LiveUninstallModel final : public FlowModel<UninstallFlows::Flow> {
public:
    using Flows = UninstallFlows;
    LiveUninstallModel() : FlowModel(Flows::None{}) {}

    bool isBusy() const { return !std::holds_alternative<Flows::None>(flow()) || holdsMutationControl(); }
    const std::optional<UninstallTarget>& target() const { return target_; }

    // Planning starts nothing on disk, so it is no work a quit would cut
    // off; a run counts as preparing until the engine has taken it.
    std::optional<QuitWorkPhase> quitPhase() const {
        if (std::holds_alternative<Flows::Running>(flow()))
            return holdsReceipt() ? QuitWorkPhase::active : QuitWorkPhase::preparing;
        if (holdsMutationControl()) return QuitWorkPhase::active;
        return std::nullopt;
    }
    // A held operation is asked to stop; a plan being made is given up.
    void latchQuitStop() {
        if (holdsMutationControl()) {
            requestQuitStop();
            return;
        }
        if (std::holds_alternative<Flows::Planning>(flow())) setFlow(Flows::None{});
    }

    void start(const QString& appID, const QString& name, const std::optional<QString>& path,
               std::shared_ptr<AppUninstalling> uninstaller,
               std::shared_ptr<RunningAppsSnapshotting> running);
    void cancel();

private:
    std::optional<UninstallTarget> target_;
};

}  // namespace mvcore
