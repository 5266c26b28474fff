// The engine object's cleanup operations: listing candidates, preparing,
// re-checking, confirming, starting, running, cancelling and releasing plans,
// and the host's running-applications snapshot. Each checks that the engine
// can clean up at all, takes what it needs of the scan session under the
// session's lock (only tried), and hands the rest to the plan table. The
// calls that change a plan's confirmation (revalidate, confirm, release) run
// while no mutation runs; starting goes through the mutation machinery.
#include <chrono>
#include <unordered_set>

#include "cleanup/cleanup.h"
#include "engine_object/last_scan_hooks.h"
#include "engine_object/lib.h"
#include "engine_object/mutation_runs.h"
#include "engine_object/plan_runs.h"
#include "engine_object/sessions.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine {

namespace cleanup_operations {

namespace {

// Returned as a bare std::unexpected, the error converts to whichever EngineResult the caller
// declares, so one helper serves functions with different value types.
std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

rules::Timestamp now_timestamp() {
    // The clock is read once and both parts come from that reading. A second reading could fall in
    // the next second and pair its nanoseconds with the wrong second.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Rounding down keeps the nanoseconds between 0 and 999,999,999 even before the epoch: -0.25 s
    // becomes -1 s and 750,000,000 ns, where a truncating cast would give 0 s and -250,000,000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    return rules::Timestamp{seconds.count(), std::chrono::nanoseconds(since - seconds).count()};
}

// The ids without repeats, each at its first place.
std::vector<std::string> without_repeats(const std::vector<std::string>& ids) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    kept.reserve(ids.size());
    for (const std::string& id : ids) {
        // The insertion reports true just for the first sighting of an id, so b, a, b gives b, a.
        // The set decides membership while the vector keeps the caller's order.
        if (seen.insert(id).second) kept.push_back(id);
    }
    return kept;
}

// Runs `read` on the completed scan of a session under the session's lock,
// taken without waiting: `Busy` when held, `InvalidSession` when cancelled,
// `NotReady` before the scan completed.
template <class Read>
auto with_completed_scan(Session& session, Read&& read)
    -> decltype(read(std::declval<const scanner::Scanner&>(), std::declval<const aggregate::TreeBuilder&>())) {
    // The guard is a local of this function, so the lock is held through the readiness check and
    // the whole of `read`, and is released on every return path.
    auto [tried, guard] = session.scannerMutex.try_lock();
    if (tried != PoisonableMutex::TryResult::Acquired) return fail(EngineError::Busy);
    auto tree = session.scanner.ready_tree(session.cancelled);
    if (!tree) return fail(tree.error());
    // The callback's result has to own its data. The tree and the scanner are reached by
    // reference, and the lock on them ends with this return.
    return read(session.scanner, tree->get());
}

// The plan-side frame of revalidate, confirm and release: the idle permit,
// then the configuration check.
template <class Body>
auto while_idle(Engine::Impl& engine, Body&& body) -> decltype(body(*engine.cleanup)) {
    // The permit stays in scope until `body` has returned, so the plan call runs entirely under
    // it. It is also asked for before the configuration check, so its error wins when both would
    // fail.
    auto permit = mutation_lifecycle::mutation_idle(engine.mutation);
    if (!permit) return fail(permit.error());
    if (!engine.cleanup) return fail(EngineError::Unsupported);
    return body(*engine.cleanup);
}

// Starting and executing build their request here, so both name the same kind. execute_cleanup
// depends on that kind when it takes the cleanup alternative out of the final result.
mutation_lifecycle::MutationRequest cleanup_request(const std::string& planId, const std::string& token) {
    return mutation_lifecycle::MutationRequest{
        .kind = MutationKind::Cleanup, .planId = planId, .token = token, .running = std::nullopt};
}

}  // namespace

// Works in three stages: the listing is built under the scanner lock, its selections then replace
// the session's file offer under the offer's own mutex, and the result is recorded with the last
// scan. The two locks are never nested here, because the scanner lock ends with
// with_completed_scan.
EngineResult<CleanupCandidates> cleanup_candidates(Engine::Impl& engine, const std::string& sessionId,
                                                   const std::string& level) {
    if (!engine.cleanup) return fail(EngineError::Unsupported);
    auto home = engine.cleanup->account_home();
    // An account without a usable home gives the same error as an engine without a cleanup
    // configuration, so a caller cannot tell the two apart.
    if (!home) return fail(EngineError::Unsupported);
    auto session = engine.session(sessionId);
    if (!session) return fail(session.error());

    auto listing = with_completed_scan(
        **session,
        [&](const scanner::Scanner& scan,
            const aggregate::TreeBuilder& tree) -> EngineResult<cleanup::CandidatesListing> {
            return cleanup::candidates(*home, sessionId, scan.cleanup_scope(), tree, level, now_timestamp());
        });
    // A failed listing leaves before anything is stored, so the earlier offer and the recorded
    // last scan stay as they were.
    if (!listing) return fail(listing.error());
    {
        cleanup::OfferedSelections& offered = (*session)->offered;
        // Unlike the scanner lock, this one is waited for: the listing is already computed, and
        // giving up here would throw that work away.
        auto guard = offered.mutex.lock();
        if (offered.mutex.failed()) return fail(EngineError::InvalidSession);
        // The assignment replaces the earlier file offer instead of adding to it. The session's
        // duplicates offer is a separate member and is not touched.
        offered.files = std::move(listing->offered);
    }
    // Has to come before the return below, which moves out of the same candidates; afterwards the
    // items read here could be empty.
    last_scan_hooks::remember_last_scan(
        engine, sessionId,
        last_scan::CleanupUpdate{.candidates = listing->candidates.items,
                                 .notOfferedCount = listing->candidates.notOffered});
    // The candidates are a member of the listing and not a local of their own, so without the
    // explicit move they would be copied into the result.
    return std::move(listing->candidates);
}

// Resolves the ids to directories under the scanner lock, then builds the plan from the copied
// results once that lock is free. An empty id list is not refused here and reaches
// cleanup::prepare as an empty list.
EngineResult<CleanupPlan> prepare_cleanup(Engine::Impl& engine, const std::string& sessionId,
                                          const std::vector<std::string>& itemIds) {
    if (!engine.cleanup) return fail(EngineError::Unsupported);
    // The limit counts the ids as sent, repeats included: a list one longer than the limit is
    // refused even if it names a single item. This also bounds the work of removing repeats.
    if (itemIds.size() > plan::planItemLimit) return fail(EngineError::ResourceLimit);
    const std::vector<std::string> ids = without_repeats(itemIds);
    auto home = engine.cleanup->account_home();
    if (!home) return fail(EngineError::Unsupported);
    auto session = engine.session(sessionId);
    if (!session) return fail(session.error());

    // Carries everything planning needs out of the locked section by value, so nothing refers to
    // the scanner or its tree after the lock is released.
    struct Resolved {
        std::vector<cleanup::ResolvedId> ids;
        scanner::CleanupScope scope;
    };
    auto resolved = with_completed_scan(
        **session,
        [&](const scanner::Scanner& scan, const aggregate::TreeBuilder& tree) -> EngineResult<Resolved> {
            Resolved out{.ids = {}, .scope = scan.cleanup_scope()};
            out.ids.reserve(ids.size());
            for (const std::string& id : ids) {
                auto directory = tree.resolve_dir(sessionId, id);
                // An id that does not resolve keeps its place with no directory instead of failing
                // the request. Three ids with an unknown second one still give three entries, and
                // cleanup::prepare deals with the gap.
                out.ids.push_back(cleanup::ResolvedId{
                    .id = id, .directory = directory ? std::optional(std::move(*directory)) : std::nullopt});
            }
            return out;
        });
    if (!resolved) return fail(resolved.error());
    return cleanup::prepare(*engine.cleanup_plans, *home, sessionId, resolved->scope, resolved->ids,
                            (*session)->offered);
}

// Plans from selections the session has offered before, so the ids are not looked up in the tree
// as prepare_cleanup does. A completed scan is still required, since its cleanup scope goes into
// the plan.
EngineResult<CleanupPlan> prepare_selected_cleanup(Engine::Impl& engine, const std::string& sessionId,
                                                   const std::vector<std::string>& selectionIds,
                                                   SelectionSource source,
                                                   const std::vector<std::string>& keeperIds) {
    if (!engine.cleanup) return fail(EngineError::Unsupported);
    // Keepers are refused outright for this source, not ignored. An empty keeper list passes, and
    // for other sources the keepers are handed on exactly as given.
    if (source == SelectionSource::LargeOld && !keeperIds.empty()) return fail(EngineError::Unsupported);
    if (selectionIds.size() > plan::planItemLimit) return fail(EngineError::ResourceLimit);
    const std::vector<std::string> ids = without_repeats(selectionIds);
    // Removing repeats never empties a list that had an id, so this refuses precisely the requests
    // that selected nothing.
    if (ids.empty()) return fail(EngineError::InvalidPlan);
    auto home = engine.cleanup->account_home();
    if (!home) return fail(EngineError::Unsupported);
    auto session = engine.session(sessionId);
    if (!session) return fail(session.error());

    auto scope = with_completed_scan(
        **session,
        [&](const scanner::Scanner& scan, const aggregate::TreeBuilder&) -> EngineResult<scanner::CleanupScope> {
            // The scope is copied out so that the scanner lock is already free while the plan is
            // being prepared.
            return scan.cleanup_scope();
        });
    if (!scope) return fail(scope.error());
    return cleanup::prepare_selected(*engine.cleanup_plans, *home, sessionId, *scope, ids, source, keeperIds,
                                     (*session)->offered);
}

EngineResult<CleanupRevalidation> revalidate_cleanup(Engine::Impl& engine, const std::string& planId) {
    return while_idle(engine, [&](const CleanupConfig&) {
        // No session id comes in with the call, so the plan code gets at the engine's sessions
        // through this temporary, which lives until the call returns.
        return cleanup::revalidate(*engine.cleanup_plans, plan_runs::EngineSessions(engine), planId);
    });
}

EngineResult<CleanupConfirmation> confirm_cleanup(Engine::Impl& engine, const std::string& planId) {
    return while_idle(engine, [&](const CleanupConfig& config) {
        // Of the three calls framed by while_idle, this is the one that hands the cleanup
        // configuration on; the other two leave that parameter unnamed.
        return cleanup::confirm(*engine.cleanup_plans, config, plan_runs::EngineSessions(engine), planId);
    });
}

EngineResult<void> release_cleanup(Engine::Impl& engine, const std::string& planId) {
    return while_idle(engine, [&](const CleanupConfig&) { return cleanup::release(*engine.cleanup_plans, planId); });
}

// Goes around while_idle on purpose of its use: a cancel has to get through while a mutation is
// running, which is when the idle permit would not be given.
EngineResult<void> cancel_cleanup(Engine::Impl& engine, const std::string& planId) {
    if (!engine.cleanup) return fail(EngineError::Unsupported);
    return cleanup::cancel(*engine.cleanup_plans, planId);
}

// Takes no idle permit either, so the host's snapshot is not held back by a running mutation.
EngineResult<void> set_running_apps(Engine::Impl& engine, const std::vector<std::string>& bundleIds) {
    if (!engine.cleanup) return fail(EngineError::Unsupported);
    return cleanup::set_running_apps(*engine.cleanup_plans, bundleIds);
}

// Gives back a receipt, not a cleanup result; execute_cleanup is the variant that returns the
// result itself. The reservation is empty for startCleanup and filled for startCleanupOwned.
EngineResult<MutationReceipt> start_cleanup(Engine::Impl& engine, const std::string& planId,
                                            const std::string& token,
                                            const std::optional<LifecycleReservation>& reservation) {
    return mutation_runs::start_mutation_closed(engine, cleanup_request(planId, token), reservation);
}

EngineResult<CleanupResult> execute_cleanup(Engine::Impl& engine, const std::string& planId,
                                            const std::string& token) {
    auto result = mutation_runs::execute_mutation(engine, cleanup_request(planId, token));
    if (!result) return fail(result.error());
    // std::get throws if the variant holds another alternative, so this line relies on
    // cleanup_request having asked for the cleanup kind.
    return std::get<MutationFinalResultCleanup>(std::move(*result)).result;
}

}  // namespace cleanup_operations

// This method and those below are const although they change plans and sessions: constness covers
// the pointer to the implementation, not the object behind it.
EngineResult<CleanupCandidates> Engine::cleanupCandidates(const std::string& sessionId,
                                                          const std::string& cleanupLevel) const {
    return at_boundary([&] { return cleanup_operations::cleanup_candidates(*impl_, sessionId, cleanupLevel); });
}

EngineResult<CleanupPlan> Engine::prepareCleanup(const std::string& sessionId,
                                                 const std::vector<std::string>& itemIds) const {
    return at_boundary([&] { return cleanup_operations::prepare_cleanup(*impl_, sessionId, itemIds); });
}

EngineResult<CleanupPlan> Engine::prepareSelectedCleanup(const std::string& sessionId,
                                                         const std::vector<std::string>& selectionIds,
                                                         SelectionSource source,
                                                         const std::vector<std::string>& keeperIds) const {
    return at_boundary([&] {
        return cleanup_operations::prepare_selected_cleanup(*impl_, sessionId, selectionIds, source, keeperIds);
    });
}

EngineResult<CleanupRevalidation> Engine::revalidateCleanup(const std::string& planId) const {
    return at_boundary([&] { return cleanup_operations::revalidate_cleanup(*impl_, planId); });
}

EngineResult<CleanupConfirmation> Engine::confirmCleanup(const std::string& planId) const {
    return at_boundary([&] { return cleanup_operations::confirm_cleanup(*impl_, planId); });
}

EngineResult<MutationReceipt> Engine::startCleanup(const std::string& planId,
                                                   const std::string& confirmationToken) const {
    return at_boundary(
        [&] { return cleanup_operations::start_cleanup(*impl_, planId, confirmationToken, std::nullopt); });
}

EngineResult<MutationReceipt> Engine::startCleanupOwned(const LifecycleReservation& context,
                                                        const std::string& planId,
                                                        const std::string& confirmationToken) const {
    return at_boundary(
        [&] { return cleanup_operations::start_cleanup(*impl_, planId, confirmationToken, context); });
}

EngineResult<CleanupResult> Engine::executeCleanup(const std::string& planId,
                                                   const std::string& confirmationToken) const {
    return at_boundary([&] { return cleanup_operations::execute_cleanup(*impl_, planId, confirmationToken); });
}

EngineResult<void> Engine::cancelCleanup(const std::string& planId) const {
    return at_boundary([&] { return cleanup_operations::cancel_cleanup(*impl_, planId); });
}

EngineResult<void> Engine::releaseCleanup(const std::string& planId) const {
    return at_boundary([&] { return cleanup_operations::release_cleanup(*impl_, planId); });
}

EngineResult<void> Engine::setRunningApps(const std::vector<std::string>& bundleIds) const {
    return at_boundary([&] { return cleanup_operations::set_running_apps(*impl_, bundleIds); });
}

}  // namespace mvengine
