// The Empty Trash and uninstall flows and the operation history, as the
// store builds them and reads them in its gates (the cleanup flow has its
// own file). Each holds its flow (or phase) and whether it still holds a
// started operation; the flows themselves join them behind these same
// classes with their own work. Until then no flow leaves `none` and a
// refresh ends at once as after a failing engine call. Main thread only.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/operations/LiveCleanupModel.h"
#include "MVCore/operations/OperationCapabilities.h"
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

private:
    bool mutationControlHeld_ = false;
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
};

// The application an uninstall is about.
struct UninstallTarget {
    QString appID{};
    QString name{};
    std::optional<QString> path{};
    bool operator==(const UninstallTarget&) const = default;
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

    void start(const QString& appID, const QString& name, const std::optional<QString>& path,
               std::shared_ptr<AppUninstalling> uninstaller,
               std::shared_ptr<RunningAppsSnapshotting> running);
    void cancel();

private:
    std::optional<UninstallTarget> target_;
};

struct HistoryPhases {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Loaded {
        std::vector<mvengine::HistoryOperation> operations{};
        bool operator==(const Loaded&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    using Phase = std::variant<Idle, Loading, Loaded, Failed>;
};

class LiveHistoryModel final : public PhasedModel<HistoryPhases::Phase> {
public:
    using Phases = HistoryPhases;

    explicit LiveHistoryModel(std::shared_ptr<HistoryProviding> provider);

    const std::shared_ptr<HistoryProviding>& provider() const { return provider_; }
    // The history is being cleared.
    bool isClearing() const { return isClearing_.get(); }
    void setClearing(bool clearing) { isClearing_.set(clearing); }
    bool canClear() const { return false; }

    // Makes a refresh in flight drop its answer.
    void suspendRefresh() {}
    QCoro::Task<> refresh();

private:
    std::shared_ptr<HistoryProviding> provider_;
    ObservedProperty<bool> isClearing_;
};

}  // namespace mvcore
