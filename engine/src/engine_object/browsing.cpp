/*
 * Answers browse requests by looking up the session, trying its `scannerMutex` once and reading
 * the scan's data while the lock is held. Pages, top entries, treemaps and the content breakdown
 * go through `with_completed_tree`, which also demands a ready tree; the refinement uses
 * `with_locked_session` alone. The `Engine` methods at the end wrap these functions in
 * `at_boundary`. The content breakdown is the one operation here that also leaves something
 * behind, in the engine's memory of the last scan.
 */
#include "engine_object/browsing.h"

#include "engine_object/last_scan_hooks.h"
#include "engine_object/sessions.h"

namespace mvengine::browsing {

namespace {

// Runs `use` on a session under its lock, taken without waiting.
template <class Use>
auto with_locked_session(Engine::Impl& engine, const std::string& sessionId, Use&& use)
    -> decltype(use(std::declval<const Session&>())) {
    // The session pointer is declared before the guard, so on return the lock is released first
    // and the session can't be destroyed while its own mutex is held.
    auto session = engine.session(sessionId);
    if (!session) return std::unexpected(session.error());
    auto [result, guard] = (*session)->scannerMutex.try_lock();
    if (result != PoisonableMutex::TryResult::Acquired) return std::unexpected(EngineError::Busy);
    // `use` runs under the lock. It must not take the same lock again, and what it returns must
    // not point into the session, which may change as soon as the lock is gone.
    return use(**session);
}

// Runs `read` on the finished tree of a completed session under the
// session's lock, taken without waiting.
template <class Read>
auto with_completed_tree(Engine::Impl& engine, const std::string& sessionId, Read&& read)
    -> decltype(read(std::declval<const scanner::Scanner&>(),
                     std::declval<const aggregate::TreeBuilder&>())) {
    using Result = decltype(read(std::declval<const scanner::Scanner&>(),
                                 std::declval<const aggregate::TreeBuilder&>()));
    // The return type is spelled out because the lambda returns both an `unexpected` and the
    // result of `read`, from which no single type could be deduced.
    return with_locked_session(engine, sessionId, [&](const Session& session) -> Result {
        auto tree = session.scanner.ready_tree(session.cancelled);
        if (!tree) return std::unexpected(tree.error());
        return read(session.scanner, tree->get());
    });
}

}  // namespace

EngineResult<DirectoryPage> directory_page(Engine::Impl& engine, const std::string& sessionId,
                                           const std::optional<std::string>& directoryId, ChildSort sort,
                                           const PageRequest& page) {
    return with_completed_tree(engine, sessionId,
                             [&](const scanner::Scanner&, const aggregate::TreeBuilder& tree) {
                                 return tree.directory_page(sessionId, directoryId, sort, page);
                             });
}

EngineResult<TopPage> top_entries(Engine::Impl& engine, const std::string& sessionId, TopKind kind,
                                  const PageRequest& page) {
    return with_completed_tree(engine, sessionId,
                             [&](const scanner::Scanner&, const aggregate::TreeBuilder& tree) {
                                 return tree.top_entries(sessionId, kind, page);
                             });
}

EngineResult<Treemap> treemap(Engine::Impl& engine, const std::string& sessionId,
                              const std::optional<std::string>& directoryId, std::uint32_t maxTiles) {
    return with_completed_tree(engine, sessionId,
                             [&](const scanner::Scanner&, const aggregate::TreeBuilder& tree) {
                                 return tree.treemap(sessionId, directoryId, maxTiles);
                             });
}

EngineResult<ContentBreakdown> content_breakdown(Engine::Impl& engine, const std::string& sessionId) {
    auto breakdown = with_completed_tree(
        engine, sessionId,
        [&](const scanner::Scanner& walk, const aggregate::TreeBuilder&) -> EngineResult<ContentBreakdown> {
            // The view and the snapshot reference belong to the scanner, so the breakdown has to
            // be computed inside this lambda, before the lock is released.
            const scanner::ContentView view = walk.content_view();
            const ScanSnapshot& snapshot = walk.snapshot();
            return content_class::breakdown(sessionId, view.totals, snapshot.accounting, snapshot.coverage,
                                            view.volume);
        });
    // By now `with_completed_tree` has returned and the session is unlocked, so the hook doesn't
    // run under `scannerMutex`. A failed breakdown, such as one that met a busy session, is not
    // remembered.
    if (breakdown) last_scan_hooks::remember_last_scan(engine, sessionId, last_scan::ContentUpdate{*breakdown});
    return breakdown;
}

EngineResult<ReclaimRefinement> refine_reclaimable(Engine::Impl& engine, const std::string& sessionId,
                                                   const std::vector<std::string>& itemIds) {
    return with_locked_session(engine, sessionId, [&](const Session& session) {
        // No ready tree is asked for on this path; the scanner gets the item ids and the session's
        // cancel flag and decides by itself.
        return session.scanner.refine(itemIds, session.cancelled);
    });
}

}  // namespace mvengine::browsing

namespace mvengine {

EngineResult<DirectoryPage> Engine::directoryPage(const std::string& sessionId,
                                                  const std::optional<std::string>& directoryId,
                                                  ChildSort sort, const PageRequest& page) const {
    return at_boundary([&] { return browsing::directory_page(*impl_, sessionId, directoryId, sort, page); });
}

EngineResult<TopPage> Engine::topEntries(const std::string& sessionId, TopKind kind,
                                         const PageRequest& page) const {
    return at_boundary([&] { return browsing::top_entries(*impl_, sessionId, kind, page); });
}

EngineResult<Treemap> Engine::treemap(const std::string& sessionId,
                                      const std::optional<std::string>& directoryId,
                                      std::uint32_t maxTiles) const {
    return at_boundary([&] { return browsing::treemap(*impl_, sessionId, directoryId, maxTiles); });
}

// Const on the `Engine` object, yet it can update the remembered last scan, because constness
// doesn't extend to what `impl_` points to.
EngineResult<ContentBreakdown> Engine::contentBreakdown(const std::string& sessionId) const {
    return at_boundary([&] { return browsing::content_breakdown(*impl_, sessionId); });
}

EngineResult<ReclaimRefinement> Engine::refineReclaimable(const std::string& sessionId,
                                                          const std::vector<std::string>& itemIds) const {
    return at_boundary([&] { return browsing::refine_reclaimable(*impl_, sessionId, itemIds); });
}

}  // namespace mvengine
