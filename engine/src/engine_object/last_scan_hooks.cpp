/*
 * Ties the answers of section operations to a stored record of the last scan. A session is stamped
 * when it is admitted, and a later section write goes through only if the engine records, the
 * stamp is there and the finished scan can still be read. The hooks called by other operations
 * drop the errors they meet, while the load and clear operations of the interface report theirs.
 */
#include "engine_object/last_scan_hooks.h"

#include "engine_object/sessions.h"
#include "storage/last_scan.h"

namespace mvengine::last_scan_hooks {

namespace {

// The facts of the session's scan when it finished normally and is still
// held; taken under the session's lock.
std::optional<last_scan::ScanFacts> finished_facts(Session& session, FullDiskAccessStatus fullDiskAccess) {
    // Waits for the lock, then refuses a mutex that a failed holder left behind, so no facts come
    // from a scanner that may be half changed.
    auto guard = session.scannerMutex.lock();
    if (session.scannerMutex.failed()) return std::nullopt;
    if (session.releaseClaimed.load(std::memory_order_acquire) ||
        session.cancelled.load(std::memory_order_acquire) || !session.scanner.completed()) {
        return std::nullopt;
    }
    return last_scan::facts_of(session.scanner, fullDiskAccess);
}

}  // namespace

void admit_session(Engine::Impl& engine, Session& session, std::uint64_t ticket) {
    auto home = engine.account_home();
    if (!home) return;
    // Without a stamp, remember_last_scan later stops at its stamp check, so a refused admission
    // needs no other mark.
    if (auto stamp = last_scan::admit(*engine.last_scan, *home, ticket)) session.stamp.set(*stamp);
}

void remember_last_scan(Engine::Impl& engine, const std::string& sessionId,
                        const last_scan::SectionUpdate& update) noexcept {
    // The section operation's answer stands whatever happens to the record.
    try {
        if (!engine.last_scan->recording) return;
        auto session = engine.session(sessionId);
        if (!session) return;
        const std::optional<last_scan::SessionStamp> stamp = (*session)->stamp.get();
        if (!stamp) return;
        const std::optional<last_scan::ScanFacts> facts = finished_facts(**session, stamp->fullDiskAccess);
        if (!facts) return;
        auto home = engine.account_home();
        if (!home) return;
        // The generation is the one given at admission, not one read now. finished_facts has
        // already let go of the session's lock, so the store is written without holding it.
        last_scan::write_section(*engine.last_scan, *home, stamp->generation, *facts, update);
    } catch (...) {
    }
}

void clear_quietly(Engine::Impl& engine) {
    if (!engine.last_scan->recording) return;
    auto home = engine.account_home();
    if (home) (void)last_scan::clear(*engine.last_scan, *home);
}

}  // namespace mvengine::last_scan_hooks

namespace mvengine {

// An engine that does not record answers with an empty optional, which is a success; a home that
// cannot be found is an error.
EngineResult<std::optional<LastScanRecord>> Engine::lastScanLoad() const {
    return at_boundary([&]() -> EngineResult<std::optional<LastScanRecord>> {
        if (!impl_->last_scan->recording) return std::nullopt;
        auto home = impl_->account_home();
        if (!home) return std::unexpected(home.error());
        return last_scan::load(*impl_->last_scan, *home);
    });
}

EngineResult<void> Engine::lastScanClear() const {
    return at_boundary([&]() -> EngineResult<void> {
        if (!impl_->last_scan->recording) return {};
        auto home = impl_->account_home();
        if (!home) return std::unexpected(home.error());
        auto cleared = last_scan::clear(*impl_->last_scan, *home);
        if (!cleared) {
            // Busy is passed on so that a caller can tell it apart and try again; the other store
            // failures become Unsupported.
            return std::unexpected(cleared.error() == last_scan::StoreFailure::Busy
                                       ? EngineError::Busy
                                       : EngineError::Unsupported);
        }
        return {};
    });
}

}  // namespace mvengine
