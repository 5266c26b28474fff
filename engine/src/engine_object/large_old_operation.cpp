// The engine's large-and-old operations: issue and run a standalone search on
// the caller's thread, record the answer with the last scan, and the shared
// progress record's reading and stop.
#include "engine_object/large_old_operation.h"

#include <chrono>

#include "engine_object/last_scan_hooks.h"
#include "engine_object/sessions.h"

namespace mvengine::large_old_operation {

namespace {

// A session of the engine's table, found when the search is issued. It is
// gone once the table no longer maps its id to it, or once it was cancelled
// or its release began.
class EngineSessionAccess final : public standalone_large_operation::SessionAccess {
public:
    // Looks nothing up yet: session_ stays null until capture succeeds, and until then gone() is
    // true and offered() is null.
    EngineSessionAccess(std::shared_ptr<Engine::Impl> engine, std::string sessionId)
        : engine_(std::move(engine)), sessionId_(std::move(sessionId)) {}

    // Finds the session by id and takes its derived scope under the scanner lock, which the guard
    // holds until the return. The release check comes after the lock, so a session cancelled or
    // claimed for release in the meantime is answered InvalidSession before its tree is touched.
    EngineResult<derived_scope::DerivedScope> capture() override {
        auto found = engine_->session(sessionId_);
        if (!found) return std::unexpected(found.error());
        Session& session = **found;
        // Tries the lock once instead of waiting, so a scanner in use elsewhere gives Busy at once
        // and the caller's thread does not block on it.
        auto [tried, guard] = session.scannerMutex.try_lock();
        if (tried != PoisonableMutex::TryResult::Acquired) return std::unexpected(EngineError::Busy);
        if (released(session)) return std::unexpected(EngineError::InvalidSession);
        if (auto ready = session.scanner.ready_tree(session.cancelled); !ready) return std::unexpected(ready.error());
        auto scope = session.scanner.derived_scope();
        if (!scope) return std::unexpected(scope.error());
        // Stored last, once nothing can fail any more: a first capture that returns an error
        // leaves session_ null.
        session_ = *found;
        return scope;
    }

    // The final comparison is by pointer, so an id that has come to name another session counts as
    // gone too. A table whose lock has failed also ends here, because the lookup then answers
    // InvalidSession.
    bool gone() const override {
        if (!session_ || released(*session_)) return true;
        auto current = engine_->session(sessionId_);
        return !current || *current != session_;
    }

    // The pointer leads into the session that session_ keeps alive, so it must not outlive this
    // object. The check holds only for the moment of the call.
    cleanup::OfferedSelections* offered() override { return gone() ? nullptr : &session_->offered; }

private:
    static bool released(const Session& session) {
        return session.cancelled.load(std::memory_order_acquire) ||
               session.releaseClaimed.load(std::memory_order_acquire);
    }

    // A strong reference: the engine and its session table live at least as long as this access
    // does.
    std::shared_ptr<Engine::Impl> engine_;
    std::string sessionId_;
    // Owning the session keeps its flags and offered selections readable after the table has
    // dropped it.
    std::shared_ptr<Session> session_;
};

// Rounds down to whole seconds, so 1.9 s after the epoch gives 1. A clock half a second before the
// epoch floors to -1 and gives 0, where a bare cast would wrap to a huge unsigned value.
std::uint64_t now_unix_secs() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Issues the search, runs it to its end on this thread and records only a successful answer; a
// failure to issue or to run returns before the record is touched.
EngineResult<LargeOldResult> find_large_old(const std::shared_ptr<Engine::Impl>& engine, const std::string& sessionId,
                                            const LargeOldQuery& query,
                                            const std::optional<LifecycleReservation>& caller) {
    const auto parts = engine_parts(engine);
    auto handle = standalone_large_operation::StandaloneLargeOperationHandle::issue(
        parts, session_access(engine, sessionId), sessionId, query, caller);
    if (!handle) return std::unexpected(handle.error());
    auto result = standalone_large_operation::run(parts, **handle);
    if (!result) return result;
    // The time is taken after the search has ended. The call locks the session's scanner mutex
    // itself, so nothing here may hold that mutex; it is noexcept and returns nothing, so it
    // cannot change the result below.
    last_scan_hooks::remember_last_scan(
        *engine, sessionId,
        last_scan::LargeOldUpdate{.searchedAtSecs = now_unix_secs(), .result = *result, .query = query});
    return result;
}

}  // namespace

// The home lookup captures the engine weakly, so parts kept for long do not keep the engine alive
// through that callable.
standalone_large_operation::EngineParts engine_parts(const std::shared_ptr<Engine::Impl>& engine) {
    std::weak_ptr<Engine::Impl> weak = engine;
    return standalone_large_operation::EngineParts{
        .identity = engine->engine_token,
        .domain = engine->lifecycle.impl(),
        .progress = engine->large_old_progress,
        .claims_runs = engine->claims_runs,
        .standalone_run = engine->standalone_large_run,
        .helper_program = engine->metadata_helper,
        .account_home = [weak]() -> EngineResult<std::string> {
            // The lock keeps the engine alive for the length of one lookup; once the engine is
            // gone the answer is InvalidSession.
            auto held = weak.lock();
            if (!held) return std::unexpected(EngineError::InvalidSession);
            return held->account_home();
        },
        .clock = engine->operation_clock,
        .before_publication = engine->before_publication,
    };
}

std::shared_ptr<standalone_large_operation::SessionAccess> session_access(const std::shared_ptr<Engine::Impl>& engine,
                                                                         std::string sessionId) {
    return std::make_shared<EngineSessionAccess>(engine, std::move(sessionId));
}

}  // namespace mvengine::large_old_operation

namespace mvengine {

EngineResult<LargeOldResult> Engine::findLargeOld(const std::string& sessionId, const LargeOldQuery& query) const {
    return at_boundary([&] { return large_old_operation::find_large_old(impl_, sessionId, query, std::nullopt); });
}

EngineResult<LargeOldResult> Engine::findLargeOldOwned(const std::string& sessionId, const LargeOldQuery& query,
                                                       const LifecycleReservation& context) const {
    return at_boundary([&] { return large_old_operation::find_large_old(impl_, sessionId, query, context); });
}

// The two relaxed loads are separate, so running and examined may come from different moments.
// They suit a progress display, not a decision that needs both to agree.
LargeOldProgress Engine::largeOldProgress() const {
    const auto& progress = *impl_->large_old_progress;
    return LargeOldProgress{.running = progress.running.load(std::memory_order_relaxed),
                            .examined = progress.examined.load(std::memory_order_relaxed)};
}

// Only raises the shared flag and returns without waiting for a search to stop. It takes no
// session id because the progress record belongs to the whole engine and its clones.
void Engine::cancelLargeOld() const { impl_->large_old_progress->cancelled.store(true, std::memory_order_relaxed); }

}  // namespace mvengine
