// The engine's uninstall operations: planning under the engine's apps slot,
// confirmation and release while no destructive operation runs, the start
// and the blocking execute through the mutation machinery, and the stop. The
// plans and their run are uninstall_bridge's; here they meet the engine's
// home, application folders, saved exclusions, journal and mutations.
#pragma once

#include <memory>

#include "engine_object/lib.h"
#include "lifecycle/mutation_executor.h"

namespace mvengine::uninstall_operations {

// The uninstall executor of `engine`, which it reaches weakly: the engine
// owns it, and a run that outlives every handle of the engine answers
// `Unsupported`.
std::shared_ptr<mutation_lifecycle::MutationExecutor> uninstall_executor(const std::shared_ptr<Engine::Impl>& engine);

}  // namespace mvengine::uninstall_operations
