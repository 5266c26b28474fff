// The uninstall flow, as the store builds it and reads it in its gates: its
// flow, its target and whether it still holds a started operation. The flow
// itself joins it behind this same class with its own work; until then it
// never leaves `none`. Main thread only.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <variant>

#include "MVCore/operations/FlowModel.h"
#include "MVCore/operations/OperationCapabilities.h"
#include "MVCore/operations/UninstallRecovery.h"
#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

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
