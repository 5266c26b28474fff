// The engine's Trash operations: the listing and Empty Trash's plan,
// confirm, start, execute, cancel and release. The plan registry and the run
// are trash_bridge's; here they meet the engine's configuration, journal
// slot and mutation machinery. Confirm and release take the mutation idle
// permit first, so that they never interleave with a start.
#include "cleanup/trash_bridge.h"
#include "common/engine_failure.h"
#include "engine_object/lib.h"
#include "engine_object/mutation_runs.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine {

namespace {

using failure::fail;

mutation_lifecycle::MutationRequest empty_trash_request(const std::string& planId, const std::string& token) {
    return mutation_lifecycle::MutationRequest{
        .kind = MutationKind::EmptyTrash, .planId = planId, .token = token, .running = std::nullopt};
}

// Runs `body` while no mutation runs and no start admits, with the
// configuration checked.
template <class Body>
auto while_idle(const Engine::Impl& engine, Body&& body) -> decltype(body()) {
    auto permit = mutation_lifecycle::mutation_idle(engine.mutation);
    if (!permit) return fail(permit.error());
    if (!engine.cleanup) return fail(EngineError::Unsupported);
    return body();
}

}  // namespace

EngineResult<TrashSummary> Engine::listTrash() const {
    return at_boundary([&]() -> EngineResult<TrashSummary> {
        if (!impl_->cleanup) return fail(EngineError::Unsupported);
        return trash_bridge::summary(*impl_->journal, *impl_->cleanup);
    });
}

EngineResult<EmptyTrashPlan> Engine::planEmptyTrash() const {
    return at_boundary([&]() -> EngineResult<EmptyTrashPlan> {
        if (!impl_->cleanup) return fail(EngineError::Unsupported);
        return trash_bridge::plan(*impl_->trash_plans, *impl_->journal, *impl_->cleanup);
    });
}

EngineResult<EmptyTrashConfirmation> Engine::confirmEmptyTrash(const EmptyTrashAck& ack) const {
    return at_boundary(
        [&] { return while_idle(*impl_, [&] { return trash_bridge::confirm(*impl_->trash_plans, ack); }); });
}

EngineResult<MutationReceipt> Engine::startEmptyTrash(const std::string& planId, const std::string& token) const {
    return at_boundary([&] {
        return mutation_runs::start_mutation_closed(*impl_, empty_trash_request(planId, token), std::nullopt);
    });
}

EngineResult<MutationReceipt> Engine::startEmptyTrashOwned(const LifecycleReservation& context,
                                                           const std::string& planId,
                                                           const std::string& token) const {
    return at_boundary([&] {
        return mutation_runs::start_mutation_closed(*impl_, empty_trash_request(planId, token), context);
    });
}

EngineResult<EmptyTrashResult> Engine::executeEmptyTrash(const std::string& planId, const std::string& token) const {
    return at_boundary([&]() -> EngineResult<EmptyTrashResult> {
        auto result = mutation_runs::execute_mutation(*impl_, empty_trash_request(planId, token));
        if (!result) return fail(result.error());
        return std::get<MutationFinalResultEmptyTrash>(std::move(*result)).result;
    });
}

EngineResult<void> Engine::cancelEmptyTrash(const std::string& planId) const {
    return at_boundary([&]() -> EngineResult<void> {
        if (!impl_->cleanup) return fail(EngineError::Unsupported);
        return trash_bridge::cancel(*impl_->trash_plans, planId);
    });
}

EngineResult<void> Engine::releaseEmptyTrash(const std::string& planId) const {
    return at_boundary(
        [&] { return while_idle(*impl_, [&] { return trash_bridge::release(*impl_->trash_plans, planId); }); });
}

}  // namespace mvengine
