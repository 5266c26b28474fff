/*
 * Adapts cleanup plans to the executor interface of the mutation machinery. Each executor call
 * first turns the weak engine reference into a strong one, which keeps the engine alive until the
 * call returns, and then passes the work to the cleanup functions. A run learns about scans
 * through EngineSessions, while both commit calls work on the engine's one journal slot.
 */
#include "engine_object/plan_runs.h"

#include "cleanup/journal_slot.h"
#include "cleanup/journalled_run.h"
#include "engine_object/sessions.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine::plan_runs {

namespace {

std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

class PlanExecutor final : public mutation_lifecycle::MutationExecutor {
public:
    explicit PlanExecutor(std::weak_ptr<Engine::Impl> engine) : engine_(std::move(engine)) {}

    EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(
        const mutation_lifecycle::MutationRequest& request) override {
        const std::shared_ptr<Engine::Impl> engine = engine_.lock();
        if (!engine) return fail(EngineError::Unsupported);
        // The switch has no default, so a compiler that warns about unhandled enumerators points
        // here when a kind is added. The return after it covers values outside the enumerators.
        switch (request.kind) {
        case MutationKind::Cleanup:
            return cleanup::prepare_admission(engine->cleanup_plans, request.planId, request.token);
        case MutationKind::Uninstall:
        case MutationKind::EmptyTrash: return fail(EngineError::Unsupported);
        }
        return fail(EngineError::Unsupported);
    }

    EngineResult<MutationFinalResult> run(const mutation_lifecycle::MutationRequest& request,
                                          mutation_lifecycle::Operation& operation) override {
        const std::shared_ptr<Engine::Impl> engine = engine_.lock();
        if (!engine || !engine->cleanup) return fail(EngineError::Unsupported);
        switch (request.kind) {
        case MutationKind::Cleanup: {
            // shared_from_this needs an operation that a shared_ptr already owns; one built on the
            // stack would throw here.
            auto observer = std::make_shared<cleanup::RunningMutation>(operation.shared_from_this());
            auto result = cleanup::execute(*engine->cleanup_plans, *engine->journal, *engine->cleanup,
                                           EngineSessions(*engine), request.planId, request.token,
                                           std::move(observer));
            if (!result) return fail(result.error());
            return MutationFinalResultCleanup{std::move(*result)};
        }
        case MutationKind::Uninstall:
        case MutationKind::EmptyTrash: return fail(EngineError::Unsupported);
        }
        return fail(EngineError::Unsupported);
    }

    bool commit_pending() override {
        const std::shared_ptr<Engine::Impl> engine = engine_.lock();
        if (!engine) return false;
        // Waits for the slot, while retry_pending_commit only tries it and answers Busy. With the
        // engine gone there is no journal to ask, and the answer is false.
        auto slot = engine->journal->lock();
        return cleanup::commit_pending(slot);
    }

    EngineResult<void> retry_pending_commit(const std::string& operationId) override {
        const std::shared_ptr<Engine::Impl> engine = engine_.lock();
        if (!engine) return fail(EngineError::JournalUnavailable);
        auto slot = engine->journal->try_lock();
        if (!slot) return fail(EngineError::Busy);
        if (!cleanup::retry_pending_commit(*slot, operationId)) return fail(EngineError::JournalUnavailable);
        return {};
    }

private:
    std::weak_ptr<Engine::Impl> engine_;
};

}  // namespace

std::shared_ptr<mutation_lifecycle::MutationExecutor> plan_executor(const std::shared_ptr<Engine::Impl>& engine) {
    return std::make_shared<PlanExecutor>(engine);
}

EngineResult<bool> EngineSessions::cancelled(const std::string& sessionId) const {
    auto session = engine_.session(sessionId);
    if (!session) return fail(session.error());
    // Pairs with the release store in sessions::cancel_session.
    return (*session)->cancelled.load(std::memory_order_acquire);
}

EngineResult<std::optional<std::int64_t>> EngineSessions::completed_at(const std::string& sessionId) const {
    auto session = engine_.session(sessionId);
    if (!session) return fail(session.error());
    // A poll holds this mutex while the walk advances, so waiting could take a whole step; Busy is
    // answered instead. The guard must live until both reads of the scanner are done.
    auto [tried, guard] = (*session)->scannerMutex.try_lock();
    if (tried != PoisonableMutex::TryResult::Acquired) return fail(EngineError::Busy);
    const scanner::Scanner& scan = (*session)->scanner;
    // An empty optional is a successful answer: the session exists, but its scan has not
    // completed.
    if (!scan.completed()) return std::optional<std::int64_t>();
    return scan.completed_at();
}

}  // namespace mvengine::plan_runs
