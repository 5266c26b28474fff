// The engine's uninstall operations over the uninstall plan (uninstall.h):
// planning by the installed-apps row id and the plan registry that the
// confirmation, the start's admission, the run on the mutation worker, the
// stop and the release continue to use.
//
// The registry holds at most four plans; the oldest idle one makes room for
// a new one. Every call that a host call reaches only tries the registry's
// lock and answers `Busy` when it is held (or its holder failed), so the
// main thread never waits on it; only the rollback of a claimed admission
// and the end of a run wait, because they must not lose a plan's state. A
// plan is planned, confirmed (with its current single-use token), prepared
// (claimed by a start), then executing; it is spent when its run ends,
// whatever the result. The disk is never touched under the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "MVEngine/Uninstall.h"
#include "apps/uninstall.h"
#include "cleanup/cleanup_config.h"
#include "cleanup/journal_slot.h"
#include "cleanup/operation_sink.h"
#include "common/poisonable_mutex.h"
#include "lifecycle/mutation_executor.h"

namespace mvengine::uninstall_bridge {

// The most uninstall plans registered at once.
inline constexpr std::size_t planLimit = 4;

// What planning and a run take from the engine when they need it: the
// account home, the application folders and the saved exclusions.
struct Surroundings {
    std::string home;
    std::vector<leftovers::AppRoot> roots;
    std::vector<std::string> exclusions;
};
// `Unsupported` when the home cannot be had, `ExclusionsUnreadable` when the
// saved exclusions cannot be read.
using SurroundingsSource = std::function<EngineResult<Surroundings>()>;

struct UninstallPlans {
    struct Planned {};
    struct Confirmed {
        std::shared_ptr<const std::string> token;
        std::shared_ptr<const uninstall::AppBundleToken> bundle;
        // The related ids exactly as the host sent them.
        std::shared_ptr<const std::vector<std::string>> selected;
    };
    // Claimed by a start's admission; its worker is about to run it.
    struct Prepared {
        std::shared_ptr<const Confirmed> from;
    };
    // The run took the plan.
    struct Executing {};
    using State = std::variant<Planned, Prepared, Confirmed, Executing>;

    struct Stored {
        State state;
        mutation_lifecycle::StopFlag stop;
        // Present until the run takes it.
        std::shared_ptr<const uninstall::UninstallPlan> plan;
        std::uint64_t sequence = 0;
    };

    PoisonableMutex mutex;
    std::unordered_map<std::string, Stored> plans;  // guarded by mutex
    std::uint64_t sequence = 0;                     // guarded by mutex
};

// The plan of the installed application whose row id is `appId`, stored in
// the registry when ready. A gate that fails is `blocked`, never an error;
// `Busy` when the registry is in use, `ResourceLimit` when no plan can make
// room.
EngineResult<UninstallPlanResult> plan(UninstallPlans& plans, const SurroundingsSource& surroundings,
                                       const std::string& appId,
                                       const std::optional<std::vector<RunningAppInput>>& running);

// The interface record of a ready plan.
UninstallPlanInfo plan_info(const uninstall::UninstallPlan& plan);

// A fresh token when the echo and the selection match the plan: `InvalidPlan`
// for an unknown, prepared, executing or spent plan, `NotConfirmed` for any
// mismatch (the plan, and any earlier token, stay as they were).
EngineResult<UninstallConfirmation> confirm(UninstallPlans& plans, const UninstallAck& ack);

// The admission of a run of the plan confirmed with `token` (`InvalidPlan`,
// `NotConfirmed`); the plan stays confirmed. Its claim marks the plan
// prepared, once, if it is still the very plan and token prepared; its
// rollback puts it back as it was prepared.
EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(const std::shared_ptr<UninstallPlans>& plans,
                                                                      const std::string& planId,
                                                                      const std::string& token);

// Re-checks every gate and runs the plan on the calling thread: the bundle,
// then the selected related items. Once the plan is taken it is spent when
// the run ends, whatever the result.
EngineResult<UninstallResult> execute(UninstallPlans& plans, cleanup::JournalSlot& slot,
                                      const cleanup::CleanupConfig& config, const SurroundingsSource& surroundings,
                                      const std::string& planId, const std::string& token,
                                      const std::optional<std::vector<RunningAppInput>>& running,
                                      std::shared_ptr<journal::RunningOperation> observer);

// Raises the plan's stop flag in any state (`InvalidPlan` when unknown).
EngineResult<void> cancel(UninstallPlans& plans, const std::string& planId);

// Drops a planned or confirmed plan; `Busy` for one a run owns; an unknown
// plan is no error.
EngineResult<void> release(UninstallPlans& plans, const std::string& planId);

// What the executor reads from the engine when a run starts.
struct RunEnvironment {
    cleanup::CleanupConfig config;
    SurroundingsSource surroundings;
};
using RunEnvironmentSource = std::function<EngineResult<RunEnvironment>()>;

// Runs uninstall plans as the engine's mutations.
class UninstallExecutor final : public mutation_lifecycle::MutationExecutor {
public:
    UninstallExecutor(std::shared_ptr<UninstallPlans> plans, std::shared_ptr<cleanup::JournalSlot> journal,
                      RunEnvironmentSource environment)
        : plans_(std::move(plans)), journal_(std::move(journal)), environment_(std::move(environment)) {}

    EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(
        const mutation_lifecycle::MutationRequest& request) override;
    EngineResult<MutationFinalResult> run(const mutation_lifecycle::MutationRequest& request,
                                          mutation_lifecycle::Operation& operation) override;
    bool commit_pending() override;
    EngineResult<void> retry_pending_commit(const std::string& operationId) override;

private:
    std::shared_ptr<UninstallPlans> plans_;
    std::shared_ptr<cleanup::JournalSlot> journal_;
    RunEnvironmentSource environment_;
};

}  // namespace mvengine::uninstall_bridge
