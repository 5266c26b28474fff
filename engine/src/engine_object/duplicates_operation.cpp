// The engine's duplicate search of a finished session: one search per
// session at a time (a claims run of the session is the same kind of run),
// the finder off the session's lock, and the copies it returned offered for
// selected cleanup plans in place of the session's previous offer.
#include <optional>
#include <utility>

#include "cleanup/cleanup_offered.h"
#include "common/engine_failure.h"
#include "engine_object/last_scan_hooks.h"
#include "engine_object/lib.h"
#include "engine_object/sessions.h"
#include "search/duplicates_bridge.h"

namespace mvengine {

namespace {

using failure::fail;

// Makes `files` the session's duplicates generation. The previous one goes
// whatever ids it shares with the new one: a copy's id stays the same for as
// long as its file and content do, so a search over an unchanged tree
// offers the same ids again.
EngineResult<void> offer(cleanup::OfferedSelections& offered,
                         std::vector<std::pair<std::string, cleanup::SelectedFile>> files) {
    auto commit = cleanup::PreparedOfferedCommit::prepare(SelectionSource::Duplicates, std::move(files),
                                                          derived_scope::ScopeBudget::create());
    if (!commit) return fail(commit.error());
    std::optional<cleanup::OfferedGeneration> previous;  // dropped after the lock
    auto [tried, guard] = offered.mutex.try_lock();
    if (tried != PoisonableMutex::TryResult::Acquired) return fail(EngineError::Busy);
    previous = std::exchange(offered.duplicates, std::nullopt);
    if (auto checked = commit->preflight(offered); !checked) {
        offered.duplicates = std::move(previous);
        return checked;
    }
    commit->publish(offered);
    return {};
}

EngineResult<DuplicatesResult> find_duplicates(Engine::Impl& engine, const std::string& sessionId,
                                               const DuplicatesQuery& query) {
    auto found = engine.session(sessionId);
    if (!found) return fail(found.error());
    Session& session = **found;
    scanner::Scope scope;
    {
        auto [tried, guard] = session.scannerMutex.try_lock();
        if (tried != PoisonableMutex::TryResult::Acquired) return fail(EngineError::Busy);
        if (auto ready = session.scanner.ready_tree(session.cancelled); !ready) return fail(ready.error());
        scope = session.scanner.scope();
    }
    auto home = engine.account_home();
    if (!home) return fail(home.error());

    EngineResult<duplicates_bridge::Outcome> outcome = fail(EngineError::Cancelled);
    {
        auto admission = derived_admission::OwnedDeriveAdmission::map(engine.duplicate_runs, sessionId);
        if (!admission) return fail(admission.error());
        const duplicates::NoCloneIds cloneIds;
        duplicates::NoObserver quiet;
        duplicates::Observer& observer = engine.duplicates_observer ? *engine.duplicates_observer : quiet;
        outcome = duplicates_bridge::run(scope.roots, scope.exclusions, *home, query.minBytes, query.maxGroups,
                                         *admission->cancel_flag(), cloneIds, observer);
    }
    if (!outcome) return fail(outcome.error());
    if (auto offered = offer(session.offered, std::move(outcome->offered)); !offered) return fail(offered.error());
    last_scan_hooks::remember_last_scan(engine, sessionId, last_scan::DuplicatesUpdate{.result = outcome->result});
    return std::move(outcome->result);
}

}  // namespace

EngineResult<DuplicatesResult> Engine::findDuplicates(const std::string& sessionId,
                                                      const DuplicatesQuery& query) const {
    return at_boundary([&] { return find_duplicates(*impl_, sessionId, query); });
}

}  // namespace mvengine
