// The engine's executor of cleanup runs: the mutation machinery hands it
// every cleanup start and its worker, and it turns them into the plan
// table's admission and run. Another kind of plan is `Unsupported` here
// (Empty Trash runs have an executor of their own).
//
// It also answers for the engine's journal, which every kind of run shares:
// whether a run left a commit pending, and one more attempt at it.
#pragma once

#include <memory>

#include "cleanup/cleanup.h"
#include "engine_object/lib.h"
#include "lifecycle/mutation_executor.h"

namespace mvengine::plan_runs {

// The executor of `engine`, which it reaches weakly: the engine owns it, and
// a run that outlives every handle of the engine answers `Unsupported`.
std::shared_ptr<mutation_lifecycle::MutationExecutor> plan_executor(const std::shared_ptr<Engine::Impl>& engine);

// The engine's scan sessions as the plan table sees them.
class EngineSessions final : public cleanup::SessionAccess {
public:
    explicit EngineSessions(const Engine::Impl& engine) : engine_(engine) {}
    EngineResult<bool> cancelled(const std::string& sessionId) const override;
    EngineResult<std::optional<std::int64_t>> completed_at(const std::string& sessionId) const override;

private:
    const Engine::Impl& engine_;
};

}  // namespace mvengine::plan_runs
