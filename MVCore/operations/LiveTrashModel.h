// The Empty Trash flow, the one permanent deletion: a plan of the items
// Morvane itself moved to the Trash (what the user put there stays), its
// confirmation by echoing what the sheet showed, the deletion followed to its
// end, and its result or the reason it failed until the user closes it.
// Main thread only; the engine calls run off it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/foundation/Async.h"
#include "MVCore/operations/LiveMutation.h"
#include "MVCore/operations/OperationCapabilities.h"
#include "MVCore/sections/PhasedModel.h"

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

// Anything that went wrong in a run's engine call: the engine's error, a stop
// that came before the start could go, or something thrown (the engine's
// internal fault, a call dropped at exit).
struct TrashRunThrew {
    bool operator==(const TrashRunThrew&) const = default;
};
using TrashRunError = std::variant<mvengine::EngineError, LiveMutationAdmissionStopped, TrashRunThrew>;

class LiveTrashModel final : public PhasedModel<TrashFlows::Flow> {
public:
    using Flows = TrashFlows;
    using Failure = Flows::Failure;

    // Waits and retries run on `timing`; by default Qt timers and the
    // steady clock.
    explicit LiveTrashModel(std::optional<LiveMutationTiming> timing = std::nullopt);

    const Flows::Flow& flow() const { return phase(); }
    // Tests and the preset screens set a flow directly.
    void setFlow(Flows::Flow flow) { setPhase(std::move(flow)); }

    const LiveMutationFields& mutation() const { return mutation_; }
    bool holdsMutationControl() const { return mutation_.control.get() != nullptr; }
    // A closed result, nothing-to-delete or failure still counts until
    // `finish`.
    bool isBusy() const { return !std::holds_alternative<Flows::None>(flow()) || holdsMutationControl(); }

    // Asks the engine for a plan of the items Morvane moved to the Trash;
    // only from `none` without a held operation.
    void ask(std::shared_ptr<TrashEmptying> runner);
    // Leaves the confirmation and gives the plan back.
    void cancelReview(std::shared_ptr<TrashEmptying> runner);
    // Confirms the plan shown (its id, item count and bytes, as shown) and
    // runs it. `onResult`, then `onFinished`, run on the main thread when the
    // run ends with its own final result.
    void confirm(std::shared_ptr<TrashEmptying> runner, std::function<void()> onFinished,
                 std::function<void(const mvengine::EmptyTrashResult&)> onResult);
    // Asks the running deletion to stop; the observation sends the request.
    void stop();
    // Closes a nothing-to-delete, result or failure.
    void finish();
    // Abandons the flow: a run in flight is only stopped and closes its flow
    // when it has ended; a plan awaiting confirmation stays with the engine.
    void reset();

    std::optional<QuitWorkPhase> quitPhase() const;
    bool quitQuiescent() const;
    QuitStopHealth quitHealth() const;
    void latchQuitStop();

    // The steps of planning and of a run, on the main thread.
    struct Run;
    void planned(const std::optional<mvengine::EngineResult<mvengine::EmptyTrashPlan>>& outcome,
                 const std::shared_ptr<TrashEmptying>& runner);
    void observed(const LiveMutationObservationEvent& event,
                  const std::shared_ptr<LiveMutationControl>& control);
    void recordReceipt(const std::shared_ptr<LiveMutationControl>& control,
                       const mvengine::MutationReceipt& receipt);
    void applyAnswer(const Run& run, const mvengine::MutationPoll& poll);
    // A failure before the deletion began; answers whether the plan must
    // still be given back.
    bool disposeStartFailure(const Run& run, const TrashRunError& error);
    void startFailed(const Run& run, const TrashRunError& error);
    void releaseFailed(const std::shared_ptr<LiveMutationControl>& control);
    void retired(const std::shared_ptr<LiveMutationControl>& control);
    bool isCurrent(const std::shared_ptr<LiveMutationControl>& control) const {
        return mutation_.isCurrent(control);
    }

private:
    void executed(const mvengine::EmptyTrashPlan& plan,
                  const std::variant<mvengine::EmptyTrashResult, TrashRunError>& outcome);

    LiveMutationTiming timing_;
    LiveMutationFields mutation_;
    CancellableTask job_;
    SharedTask<> run_;
};

// What one confirmation sets going, carried by its run.
struct LiveTrashModel::Run {
    std::shared_ptr<TrashEmptying> runner;
    mvengine::EmptyTrashPlan plan;
    std::shared_ptr<LiveMutationControl> control;
    std::function<void()> onFinished;
    std::function<void(const mvengine::EmptyTrashResult&)> onResult;
    LiveMutationTiming timing;
};

}  // namespace mvcore
