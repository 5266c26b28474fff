// The engine object's developer-files operation: one listing per engine at a
// time, run off the session's lock over the roots and exclusions the finished
// scan captured, and recorded with the last scan when it succeeds.
#include <chrono>

#include "engine_object/last_scan_hooks.h"
#include "engine_object/lib.h"
#include "engine_object/sessions.h"
#include "rules/dev_bridge.h"

namespace mvengine {

EngineResult<DeveloperFilesResult> Engine::findDeveloperFiles(const std::string& sessionId) const {
    return at_boundary([&]() -> EngineResult<DeveloperFilesResult> {
        Impl& engine = *impl_;
        auto session = engine.session(sessionId);
        if (!session) return std::unexpected(session.error());
        scanner::CleanupScope scope;
        {
            auto [tried, guard] = (*session)->scannerMutex.try_lock();
            if (tried != PoisonableMutex::TryResult::Acquired) return std::unexpected(EngineError::Busy);
            if (auto tree = (*session)->scanner.ready_tree((*session)->cancelled); !tree) {
                return std::unexpected(tree.error());
            }
            scope = (*session)->scanner.cleanup_scope();
        }
        auto home = engine.account_home();
        if (!home) return std::unexpected(home.error());

        auto admission = derived_admission::OwnedDeriveAdmission::slot(engine.developer_run);
        if (!admission) return std::unexpected(admission.error());
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
        const rules::Timestamp now{seconds.count(), std::chrono::nanoseconds(since - seconds).count()};
        auto result = dev_bridge::run(*home, scope.roots, scope.exclusions, admission->cancel_flag(), now);
        if (!result) return std::unexpected(result.error());
        last_scan_hooks::remember_last_scan(engine, sessionId, last_scan::DeveloperFilesUpdate{.result = *result});
        return result;
    });
}

}  // namespace mvengine
