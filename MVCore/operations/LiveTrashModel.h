// The Empty Trash flow, as the store builds it and reads it in its gates:
// its flow and whether it still holds a started operation. The flow itself
// joins it behind this same class with its own work; until then it never
// leaves `none`. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "MVCore/operations/FlowModel.h"
#include "MVCore/operations/OperationCapabilities.h"

namespace mvcore {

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

}  // namespace mvcore
