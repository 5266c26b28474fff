// The engine's uninstall operations over the uninstall plan registry.
#include "engine_object/uninstall_operations.h"

#include "apps/uninstall_bridge.h"
#include "engine_object/mutation_runs.h"
#include "engine_object/saved_scan.h"
#include "lifecycle/derived_admission.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine {

namespace uninstall_operations {

namespace {

// Converts to whichever EngineResult the calling function returns, which lets one helper serve
// operations with different value types.
std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

// The home, the application folders (the configured ones, else the home's
// standard ones) and the saved exclusions, as they are now.
EngineResult<uninstall_bridge::Surroundings> surroundings(const Engine::Impl& engine) {
    auto home = engine.account_home();
    // Without a home neither the standard application folders nor the exclusions can be found, and
    // the answer is the same as for a missing capability.
    if (!home) return fail(EngineError::Unsupported);
    // Nothing is planned or moved on exclusions that cannot be read.
    auto exclusions = saved_scan::excluded_paths(*home);
    if (!exclusions) return fail(EngineError::ExclusionsUnreadable);
    // A configured list wins even when it is empty. The standard folders have to be worked out
    // here, before the return statement moves *home away.
    std::vector<leftovers::AppRoot> roots = engine.app_roots ? *engine.app_roots : leftovers::AppRoot::standard(*home);
    return uninstall_bridge::Surroundings{
        .home = std::move(*home), .roots = std::move(roots), .exclusions = std::move(*exclusions)};
}

// The running applications travel as the caller gave them: nullopt stays distinct from an empty
// list.
mutation_lifecycle::MutationRequest uninstall_request(const std::string& planId, const std::string& token,
                                                      const std::optional<std::vector<RunningAppInput>>& running) {
    return mutation_lifecycle::MutationRequest{
        .kind = MutationKind::Uninstall, .planId = planId, .token = token, .running = running};
}

// Runs `body` while no mutation runs and no start admits.
template <class Body>
auto while_idle(const Engine::Impl& engine, Body&& body) -> decltype(body()) {
    // The permit is a local and lives until body has returned. Dropping it right after the check
    // would let a start be admitted between the check and the change to the plan registry.
    auto permit = mutation_lifecycle::mutation_idle(engine.mutation);
    if (!permit) return fail(permit.error());
    return body();
}

EngineResult<UninstallPlanResult> plan_uninstall(const Engine::Impl& engine, const std::string& appId,
                                                 const std::optional<std::vector<RunningAppInput>>& running) {
    // One applications call at a time: no listing runs while a plan is built.
    // Planning is short and does not look at the slot's stop flag.
    auto admitted = derived_admission::OwnedDeriveAdmission::slot(engine.apps_run);
    if (!admitted) return fail(admitted.error());
    // The surroundings go in as a callable, not as values, so they are read when the bridge asks
    // for them. The lambda borrows engine and is valid only during this call.
    return uninstall_bridge::plan(*engine.uninstall_plans, [&] { return surroundings(engine); }, appId, running);
}

}  // namespace

std::shared_ptr<mutation_lifecycle::MutationExecutor> uninstall_executor(const std::shared_ptr<Engine::Impl>& engine) {
    // The engine owns the executor and the executor owns this closure; a strong pointer in it
    // would close a cycle and the engine would never be destroyed.
    const std::weak_ptr<Engine::Impl> weak = engine;
    auto environment = [weak]() -> EngineResult<uninstall_bridge::RunEnvironment> {
        const std::shared_ptr<Engine::Impl> held = weak.lock();
        if (!held || !held->cleanup) return fail(EngineError::Unsupported);
        return uninstall_bridge::RunEnvironment{
            .config = *held->cleanup,
            .surroundings = [weak]() -> EngineResult<uninstall_bridge::Surroundings> {
                // Locked anew, because the engine may have gone since the run environment was
                // built. The closure captures weak and not held, as a strong capture would keep
                // the engine alive for as long as the environment exists. While the surroundings
                // are read, again keeps the engine in place.
                const std::shared_ptr<Engine::Impl> again = weak.lock();
                if (!again) return fail(EngineError::Unsupported);
                return surroundings(*again);
            }};
    };
    return std::make_shared<uninstall_bridge::UninstallExecutor>(engine->uninstall_plans, engine->journal,
                                                                 std::move(environment));
}

}  // namespace uninstall_operations

EngineResult<UninstallPlanResult> Engine::planUninstall(
    const std::string& appId, const std::optional<std::vector<RunningAppInput>>& running) const {
    // Planning takes the apps slot but not the mutation idle permit.
    return at_boundary([&] { return uninstall_operations::plan_uninstall(*impl_, appId, running); });
}

EngineResult<UninstallConfirmation> Engine::confirmUninstall(const UninstallAck& ack) const {
    return at_boundary([&] {
        return uninstall_operations::while_idle(
            *impl_, [&] { return uninstall_bridge::confirm(*impl_->uninstall_plans, ack); });
    });
}

EngineResult<MutationReceipt> Engine::startUninstall(
    const std::string& planId, const std::string& token,
    const std::optional<std::vector<RunningAppInput>>& running) const {
    return at_boundary([&] {
        // No reservation is passed, in contrast to startUninstallOwned, which hands over the
        // caller's; otherwise both build the same request.
        return mutation_runs::start_mutation_closed(
            *impl_, uninstall_operations::uninstall_request(planId, token, running), std::nullopt);
    });
}

EngineResult<MutationReceipt> Engine::startUninstallOwned(
    const LifecycleReservation& context, const std::string& planId, const std::string& token,
    const std::optional<std::vector<RunningAppInput>>& running) const {
    return at_boundary([&] {
        return mutation_runs::start_mutation_closed(
            *impl_, uninstall_operations::uninstall_request(planId, token, running), context);
    });
}

EngineResult<UninstallResult> Engine::executeUninstall(
    const std::string& planId, const std::string& token,
    const std::optional<std::vector<RunningAppInput>>& running) const {
    return at_boundary([&]() -> EngineResult<UninstallResult> {
        auto result = mutation_runs::execute_mutation(
            *impl_, uninstall_operations::uninstall_request(planId, token, running));
        if (!result) return uninstall_operations::fail(result.error());
        // The request's kind is Uninstall, so the final result must hold the uninstall
        // alternative; std::get throws on any other.
        return std::get<MutationFinalResultUninstall>(std::move(*result)).result;
    });
}

EngineResult<void> Engine::cancelUninstall(const std::string& planId) const {
    // Runs without while_idle: a stop is needed just when a mutation is running, and the idle
    // permit would refuse it then.
    return at_boundary([&] { return uninstall_bridge::cancel(*impl_->uninstall_plans, planId); });
}

EngineResult<void> Engine::releaseUninstall(const std::string& planId) const {
    return at_boundary([&] {
        return uninstall_operations::while_idle(
            *impl_, [&] { return uninstall_bridge::release(*impl_->uninstall_plans, planId); });
    });
}

}  // namespace mvengine
