/*
 * Takes scan sessions from the authorized folder to their release. Authorizing a folder stores a
 * grant under a random id; a begin call resolves such ids, builds a scanner and enters the session
 * in the engine's table under the scan's admission. Each poll then advances the walk once, and the
 * poll that finds it finished reports the terminal. Polling, cancelling and finish_unavailable
 * compete for terminalClaimed, so one of them ends the session, while pollsInFlight and
 * releaseClaimed keep a release apart from polls and other releases. The table and each scanner
 * have locks of their own, and the table's is not held while a walk advances.
 */
#include "engine_object/sessions.h"

#include <algorithm>

#include "common/uuid.h"
#include "engine_object/last_scan_hooks.h"
#include "platform/opens.h"
#include "platform/storage_calls.h"

namespace mvengine {

Session::Session(scanner::Scanner walk, LifecycleReservation scanReservation, lifecycle::WorkerLease lease,
                 std::shared_ptr<scanner::ScanClock> sessionClock)
    : scanner(std::move(walk)),
      reservation(std::move(scanReservation)),
      clock(std::move(sessionClock)),
      workerLease_(std::move(lease)) {}

// Settles the scan of a cancelled session that goes away before its release was finished, for
// example by eviction; release_cancelled_session settles it itself and then sets releaseFinished.
// The body runs before the members are destroyed, so the scan is marked before its lease is
// dropped.
Session::~Session() {
    if (cancelled.load(std::memory_order_acquire) && !releaseFinished.load(std::memory_order_acquire)) {
        lifecycle::no_completed_scan(reservation);
    }
}

// The first caller gets the lease and later ones get nothing, so the end of a scan may be reached
// twice without harm. The lease is dropped by the caller, after leaseMutex_ is free again.
std::optional<lifecycle::WorkerLease> Session::take_lease() {
    std::lock_guard lock(leaseMutex_);
    return std::exchange(workerLease_, std::nullopt);
}

namespace sessions {

namespace {

std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

std::unexpected<EngineError> refusal(LifecycleError error) {
    return std::unexpected(engineErrorFor(error));
}

bool acquired(PoisonableMutex::TryResult result) {
    return result == PoisonableMutex::TryResult::Acquired;
}

RootHandle handle_of(const scan_scope::RootGrant& grant) {
    return RootHandle{.id = grant.id, .displayPath = grant.path};
}

const lifecycle::DomainPtr& domain_of(const Engine::Impl& engine) {
    return engine.lifecycle.impl();
}

EngineResult<std::vector<RootHandle>> prepare_explicit_session(Engine::Impl& engine,
                                                               const ScanRequest& request,
                                                               const LifecycleReservation& reservation,
                                                               lifecycle::WorkerLease lease) {
    if (!valid_session_id(request.sessionId) || request.rootIds.empty() ||
        request.rootIds.size() > maxRootsPerRequest || request.exclusions.size() > maxExclusionsPerRequest) {
        return fail(EngineError::InvalidSession);
    }
    // All exclusions are checked for an absolute path before the grants are looked up, so a
    // relative path is reported as InvalidRoot even if a root id is unknown too.
    for (const std::string& exclusion : request.exclusions) {
        if (!exclusion.starts_with('/')) return fail(EngineError::InvalidRoot);
    }

    // Holds copies, so the table can be unlocked before the grants are validated, and a later
    // authorize_root that replaces an entry does not change the roots of this session.
    std::vector<scan_scope::RootGrant> grants;
    {
        RootGrantTable& table = *engine.root_grants;
        auto guard = table.mutex.lock();
        if (table.mutex.failed()) return fail(EngineError::RootUnavailable);
        for (const std::string& rootId : request.rootIds) {
            // The table is keyed by canonical path while requests carry ids, hence the search
            // through the values; maxGrantedRoots bounds its length.
            auto found = std::find_if(table.grants.begin(), table.grants.end(),
                                      [&](const auto& entry) { return entry.second.id == rootId; });
            if (found == table.grants.end()) return fail(EngineError::UnknownRoot);
            grants.push_back(found->second);
        }
    }
    // A grant may be much older than the request, so each one must prove itself again before a
    // scanner is built on it.
    for (const scan_scope::RootGrant& granted : grants) {
        if (!granted.validate()) return fail(EngineError::RootUnavailable);
    }

    std::vector<scan_scope::Exclusion> exclusions;
    exclusions.reserve(request.exclusions.size());
    for (const std::string& path : request.exclusions) {
        auto exclusion = scan_scope::Exclusion::create(path);
        if (!exclusion) return fail(exclusion.error());
        exclusions.push_back(std::move(*exclusion));
    }
    return install_owned_session_mode(engine, request.sessionId, std::move(grants), std::move(exclusions),
                                      reservation, std::move(lease), false);
}

// Clears a flag when the scope ends, whatever the path out.
struct FlagRelease {
    // Null means there is nothing to clear.
    std::atomic<bool>* flag = nullptr;
    ~FlagRelease() {
        if (flag) flag->store(false, std::memory_order_release);
    }
};

// Takes one poll off the count on every way out of poll_scan. The pointer stays null until the
// count has been raised, so a poll refused earlier lowers nothing.
struct PollCount {
    std::atomic<std::uint32_t>* count = nullptr;
    ~PollCount() {
        if (count) count->fetch_sub(1, std::memory_order_acq_rel);
    }
};

}  // namespace

// The length is counted in bytes, not characters, and an id of exactly maxSessionIdBytes is
// accepted.
bool valid_session_id(const std::string& sessionId) noexcept {
    return !sessionId.empty() && sessionId.size() <= maxSessionIdBytes;
}

scan_scope::RootGrant grant(std::string path, const platform::ObjectIdentity& identity) {
    return scan_scope::RootGrant{.id = uuid::random_text(), .path = std::move(path), .identity = identity};
}

EngineResult<lifecycle::OwnedEntry> start_private_scan(Engine::Impl& engine) {
    auto entered =
        lifecycle::enter_engine_owned(domain_of(engine), lifecycle::RootRequest{LifecycleOperationKind::Scan},
                                    LifecycleOperationKind::Scan, std::nullopt);
    if (!entered) return refusal(entered.error());
    return std::move(*entered);
}

// Builds the whole session first and enters it in the table as the last step, inside
// with_admission, so a scan that was stopped in the meantime is not installed. The lease belongs
// to the session from its construction on; if the install is refused, both go when this call
// returns.
EngineResult<std::vector<RootHandle>> install_owned_session_mode(
    Engine::Impl& engine, const std::string& sessionId, std::vector<scan_scope::RootGrant> grants,
    std::vector<scan_scope::Exclusion> exclusions, const LifecycleReservation& reservation,
    lifecycle::WorkerLease lease, bool startupDisk) {
    std::vector<RootHandle> handles;
    handles.reserve(grants.size());
    // The handles must be made before the grants are moved into the scanner below.
    for (const auto& granted : grants) handles.push_back(handle_of(granted));

    std::optional<std::string> home;
    // A home that cannot be found is no error; the scanner is then given an empty optional.
    if (auto found = engine.account_home()) home = std::move(*found);

    scanner::Scanner walk(sessionId, std::move(grants), std::move(exclusions), engine.scan_clock);
    walk.with_home(home);
    walk.set_startup_disk(startupDisk);
    auto session =
        std::make_shared<Session>(std::move(walk), reservation, std::move(lease), engine.scan_clock);

    // Released only after every lock below is: destroying a session drops
    // its lease, which takes the lifecycle registry.
    std::shared_ptr<Session> evicted;
    std::optional<std::uint64_t> ticket;
    auto installed = lifecycle::with_admission(*domain_of(engine), reservation, [&]() -> EngineResult<void> {
        SessionTable& table = *engine.sessions;
        // Only tried, because this callback runs inside with_admission, and waiting for the table
        // would hold up that call as well.
        auto [result, guard] = table.mutex.try_lock();
        if (!acquired(result)) return fail(EngineError::Busy);
        if (table.sessions.contains(sessionId)) return fail(EngineError::InvalidSession);
        // A session counts as unfinished until its terminal is claimed. If the limit were 4, a
        // fifth session would be refused while four are still walking, but admitted once one of
        // them is cancelled or completes.
        const auto unfinished = std::count_if(
            table.sessions.begin(), table.sessions.end(),
            [](const auto& entry) { return !entry.second->terminalClaimed.load(std::memory_order_acquire); });
        if (static_cast<std::size_t>(unfinished) >= maxUnfinishedSessions)
            return fail(EngineError::ResourceLimit);
        // A full table makes room by dropping one ended session. A use count of 1 means that only
        // the table still holds it, so no call is working on it. Nothing after the eviction
        // refuses the install, so a session is not dropped in vain.
        if (table.sessions.size() >= maxSessions) {
            auto victim = std::find_if(table.sessions.begin(), table.sessions.end(), [](const auto& entry) {
                return entry.second->terminalClaimed.load(std::memory_order_acquire) &&
                       entry.second.use_count() == 1;
            });
            if (victim == table.sessions.end()) return fail(EngineError::ResourceLimit);
            evicted = std::move(victim->second);
            table.sessions.erase(victim);
        }
        table.sessions.emplace(sessionId, session);
        if (engine.last_scan->recording) {
            // fetch_add answers the old value, so with the counter at 4 this session gets ticket
            // 5. Drawing it under the table's lock makes the tickets follow the order of
            // installation.
            ticket = engine.last_scan->ticketCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
        }
        return {};
    });
    // There are two layers of failure: the outer one is the lifecycle's refusal, where the
    // callback's answer does not exist, and the inner one is the callback's own.
    if (!installed) return refusal(installed.error());
    if (!*installed) return fail(installed->error());
    // Called with neither the table's lock nor the admission held any more.
    if (ticket) last_scan_hooks::admit_session(engine, *session, *ticket);
    return handles;
}

EngineResult<RootHandle> authorize_root(Engine::Impl& engine, const std::string& path) {
    auto lease = lifecycle::scoped(domain_of(engine), LifecycleOperationKind::ScopePreparation);
    if (!lease) return refusal(lease.error());
    if (!path.starts_with('/')) return fail(EngineError::InvalidRoot);

    // The canonical path is the table's key, so two spellings of one folder, such as one through a
    // symbolic link, share a grant.
    auto canonical = platform::canonical_path(path);
    if (!canonical) return fail(EngineError::RootUnavailable);
    platform::ObjectIdentity identity;
    {
        auto directory = platform::open_directory(*canonical);
        if (!directory) return fail(EngineError::RootUnavailable);
        // Read from the opened directory, so the identity belongs to the object that was opened,
        // even if the path is replaced afterwards.
        auto status = platform::metadata(directory->get());
        if (!status || !status->is_directory()) return fail(EngineError::RootUnavailable);
        identity = status->identity();
    }

    RootGrantTable& table = *engine.root_grants;
    auto guard = table.mutex.lock();
    if (table.mutex.failed()) return fail(EngineError::RootUnavailable);
    auto existing = table.grants.find(*canonical);
    // Authorizing the same folder again answers the id already given out, so ids the host holds
    // stay usable and no further place is taken.
    if (existing != table.grants.end() && existing->second.identity == identity)
        return handle_of(existing->second);
    // The limit applies to new paths only. In a full table a known path whose folder was replaced
    // still succeeds, because its entry is overwritten.
    if (existing == table.grants.end() && table.grants.size() >= maxGrantedRoots) {
        return fail(EngineError::ResourceLimit);
    }
    // A folder replaced at the same path gets a new id; the old one is gone.
    scan_scope::RootGrant fresh = grant(*canonical, identity);
    RootHandle handle = handle_of(fresh);
    table.grants.insert_or_assign(*canonical, std::move(fresh));
    return handle;
}

EngineResult<std::vector<RootHandle>> begin_session(Engine::Impl& engine, const ScanRequest& request) {
    auto scan = start_private_scan(engine);
    if (!scan) return fail(scan.error());
    return prepare_explicit_session(engine, request, scan->reservation, std::move(scan->lease));
}

EngineResult<std::vector<RootHandle>> begin_session_tracked(Engine::Impl& engine, const ScanRequest& request,
                                                            const LifecycleReservation& context) {
    const auto& domain = domain_of(engine);
    auto lease = lifecycle::enter(domain, context, LifecycleOperationKind::Scan);
    // This error is read before any settling, since after Busy the reservation must stay usable.
    if (!lease) {
        // A busy registry leaves the reservation as it was, so the host may
        // try again; any other refusal settles it as never entered.
        if (lease.error() != LifecycleError::Busy) lifecycle::rejected_scan_entry(*domain, context);
        return refusal(lease.error());
    }
    auto roots = prepare_explicit_session(engine, request, context, std::move(*lease));
    // The scan was entered by now, so its failure is settled as a scan without a result and not as
    // a refused entry. The lease was moved into the call above and is already gone.
    if (!roots) lifecycle::no_completed_scan(context);
    return roots;
}

// Passes four gates in a fixed order: the table's lock, the child operation, the engine's walker
// flag and the scanner's lock. The first is left before the others are tried, so a long step does
// not block the table. The holders above the scanner undo their gates on each return.
EngineResult<ScanBatch> poll_scan(Engine::Impl& engine, const std::string& sessionId) {
    std::shared_ptr<Session> session;
    // Declared after the session and therefore destroyed before it: the count lies inside the
    // session and must be lowered while that still exists.
    PollCount inFlight;
    {
        SessionTable& table = *engine.sessions;
        auto [result, guard] = table.mutex.try_lock();
        if (!acquired(result)) return fail(EngineError::Busy);
        auto found = table.sessions.find(sessionId);
        if (found == table.sessions.end()) return fail(EngineError::InvalidSession);
        // This also turns away cancelled sessions, because cancelling claims the terminal before
        // it sets its flag.
        if (found->second->terminalClaimed.load(std::memory_order_acquire) ||
            found->second->releaseClaimed.load(std::memory_order_acquire)) {
            return fail(EngineError::InvalidSession);
        }
        session = found->second;
        // Counted under the table's lock, so a release that sees 0 there
        // knows no poll can still reach the scanner.
        session->pollsInFlight.fetch_add(1, std::memory_order_acq_rel);
        inFlight.count = &session->pollsInFlight;
    }

    // Each poll is a short child operation of the session's scan: a stopped,
    // stale or draining session refuses it.
    auto child = lifecycle::enter_engine_owned(
        domain_of(engine),
        lifecycle::ChildRequest{
            .parent = session->reservation, .kind = LifecycleOperationKind::Scan, .hostChild = false},
        LifecycleOperationKind::Scan, std::nullopt);
    if (!child) return refusal(child.error());

    bool idle = false;
    // The flag belongs to the engine and not to the session, so polls of two different sessions
    // exclude each other too; the later one gets Busy and may poll again.
    if (!engine.walker_busy->compare_exchange_strong(idle, true, std::memory_order_acq_rel)) {
        return fail(EngineError::Busy);
    }
    // Made only after the exchange succeeded. A poll that lost it must not clear the flag of the
    // one that is walking.
    FlagRelease walker{engine.walker_busy.get()};

    std::optional<lifecycle::WorkerLease> endedScan;  // released after the scanner lock
    auto scannerLock = session->scannerMutex.lock();
    if (session->scannerMutex.failed()) return fail(EngineError::InvalidSession);
    scanner::Scanner& walk = session->scanner;
    // The walk is given the session's own flag, so a cancel that arrives during the step is
    // visible to it.
    walk.advance(session->cancelled);
    // Whoever cancelled has already claimed the terminal, so this poll closes the scanner and
    // drops its progress instead of publishing a batch.
    if (session->cancelled.load(std::memory_order_acquire)) {
        walk.finish();
        return fail(EngineError::InvalidSession);
    }

    ScanBatch batch{.progress = walk.progress(), .snapshot = std::nullopt, .terminal = std::nullopt};
    const std::chrono::nanoseconds now = session->clock->monotonic();
    // Progress goes out with every batch, a snapshot only the first time, after the interval, or
    // at the end. If the interval were 500 ms and the last snapshot came at 1000 ms, a poll at
    // 1400 ms would carry none and one at 1500 ms would. The finished case also guarantees that
    // batch.snapshot is set when it is dereferenced below.
    if (walk.finished() || !session->lastPublished || now - *session->lastPublished >= snapshotInterval) {
        session->lastPublished = now;
        batch.snapshot = walk.snapshot();
    }
    if (walk.finished()) {
        bool unclaimed = false;
        // A cancel or finish_unavailable can still claim the terminal while the walk finishes. The
        // loser answers InvalidSession, so the host sees one terminal per session.
        if (!session->terminalClaimed.compare_exchange_strong(unclaimed, true, std::memory_order_acq_rel)) {
            return fail(EngineError::InvalidSession);
        }
        const ScanSnapshot& snapshot = *batch.snapshot;
        // Both conditions are needed: a scan of an empty folder has 0 files but completes as long
        // as its accounting is known. A failed scan reports the kind of its first issue, or
        // Unavailable when it has none.
        const bool failed = snapshot.fileCount == 0 && snapshot.accounting == Accounting::Unknown;
        if (failed) {
            lifecycle::no_completed_scan(session->reservation);
            const IssueKind kind =
                snapshot.issues.empty() ? IssueKind::Unavailable : snapshot.issues.front().kind;
            batch.terminal = ScanTerminalFailed{.sessionId = sessionId, .kind = kind};
        } else {
            lifecycle::completed_scan(session->reservation);
            batch.terminal = ScanTerminalCompleted{.snapshot = snapshot};
        }
        endedScan = session->take_lease();
    }
    scannerLock.unlock();
    return batch;
}

EngineResult<ScanSnapshot> session_snapshot(Engine::Impl& engine, const std::string& sessionId) {
    auto session = engine.session(sessionId);
    if (!session) return fail(session.error());
    auto [result, guard] = (*session)->scannerMutex.try_lock();
    // A poll in the middle of a step holds the scanner, and the caller gets Busy instead of
    // waiting for it.
    if (!acquired(result)) return fail(EngineError::Busy);
    return (*session)->scanner.snapshot();
}

EngineResult<ScanTerminal> cancel_session(Engine::Impl& engine, const std::string& sessionId) {
    auto session = engine.session(sessionId);
    if (!session) return fail(session.error());
    // One step: whoever claims the terminal here cancels. The session is held
    // by this call, so nothing can take it away between the claim and the
    // cancel (a second lookup that failed would leave it claimed for ever).
    bool unclaimed = false;
    if (!(*session)->terminalClaimed.compare_exchange_strong(unclaimed, true, std::memory_order_acq_rel)) {
        return fail(EngineError::InvalidSession);
    }
    // The session stays in the table after this. The flag set next is what
    // release_cancelled_session asks for, and what makes a running poll give up.
    lifecycle::stop_private(*domain_of(engine), (*session)->reservation);
    (*session)->cancelled.store(true, std::memory_order_release);
    return ScanTerminalCancelled{.sessionId = sessionId};
}

// Works in three stages that can be repeated after Busy: claim the release under the table's lock,
// finish the scanner and settle the scan without it, then take the session out of the table.
// releaseFinished records the second stage, so a call that failed only at the last lock is
// repeated without settling the scan twice.
EngineResult<void> release_cancelled_session(Engine::Impl& engine, const std::string& sessionId) {
    SessionTable& table = *engine.sessions;
    std::shared_ptr<Session> session;
    {
        auto [result, guard] = table.mutex.try_lock();
        if (!acquired(result)) return fail(EngineError::Busy);
        auto found = table.sessions.find(sessionId);
        if (found == table.sessions.end()) return fail(EngineError::InvalidSession);
        session = found->second;
        if (!session->cancelled.load(std::memory_order_acquire)) return fail(EngineError::InvalidSession);
        if (session->pollsInFlight.load(std::memory_order_acquire) != 0) return fail(EngineError::Busy);
        if (!session->releaseFinished.load(std::memory_order_acquire)) {
            bool unclaimed = false;
            // One caller at a time does the settling. A second one gets Busy until the first has
            // finished or given the claim back.
            if (!session->releaseClaimed.compare_exchange_strong(unclaimed, true,
                                                                 std::memory_order_acq_rel)) {
                return fail(EngineError::Busy);
            }
        }
    }

    if (!session->releaseFinished.load(std::memory_order_acquire)) {
        {
            auto [result, scannerLock] = session->scannerMutex.try_lock();
            if (!acquired(result)) {
                // Without giving the claim back, every later release would stop at the exchange
                // above and the session could never be removed.
                session->releaseClaimed.store(false, std::memory_order_release);
                return fail(EngineError::Busy);
            }
            session->scanner.finish();
        }
        lifecycle::no_completed_scan(session->reservation);
        { auto exited = session->take_lease(); }
        // Set last, because the destructor and repeated calls take it as proof that the scan is
        // settled and the lease gone.
        session->releaseFinished.store(true, std::memory_order_release);
    }

    std::shared_ptr<Session> removed;  // destroyed after the table's lock
    auto [result, guard] = table.mutex.try_lock();
    if (!acquired(result)) return fail(EngineError::Busy);
    auto found = table.sessions.find(sessionId);
    // The table was unlocked in between, so another release may have removed this session, and a
    // new one may already use the same id. Comparing the pointers keeps that new session from
    // being erased.
    if (found == table.sessions.end() || found->second != session) return fail(EngineError::InvalidSession);
    removed = std::move(found->second);
    table.sessions.erase(found);
    guard.unlock();
    return {};
}

// Ends a session as failed without walking it further. It does not set cancelled, so
// release_cancelled_session refuses the session afterwards; its place can be taken by eviction
// when the table is full.
EngineResult<ScanTerminal> finish_unavailable(Engine::Impl& engine, const std::string& sessionId) {
    auto session = engine.session(sessionId);
    if (!session) return fail(session.error());
    bool unclaimed = false;
    if (!(*session)->terminalClaimed.compare_exchange_strong(unclaimed, true, std::memory_order_acq_rel)) {
        return fail(EngineError::InvalidSession);
    }
    // The session is terminal: its scan operation exits like one whose walk
    // ended without completing.
    lifecycle::no_completed_scan((*session)->reservation);
    { auto exited = (*session)->take_lease(); }
    return ScanTerminalFailed{.sessionId = sessionId, .kind = IssueKind::Unsupported};
}

}  // namespace sessions
}  // namespace mvengine

namespace mvengine {

// This and the member functions below add no logic of their own: each runs its counterpart in
// sessions inside at_boundary and returns that answer.
EngineResult<RootHandle> Engine::authorizeRoot(const std::string& path) const {
    return at_boundary([&] { return sessions::authorize_root(*impl_, path); });
}

EngineResult<std::vector<RootHandle>> Engine::beginSession(const ScanRequest& request) const {
    return at_boundary([&] { return sessions::begin_session(*impl_, request); });
}

EngineResult<std::vector<RootHandle>> Engine::beginSessionTracked(const ScanRequest& request,
                                                                  const LifecycleReservation& context) const {
    return at_boundary([&] { return sessions::begin_session_tracked(*impl_, request, context); });
}

EngineResult<ScanBatch> Engine::pollScan(const std::string& sessionId) const {
    return at_boundary([&] { return sessions::poll_scan(*impl_, sessionId); });
}

EngineResult<ScanSnapshot> Engine::sessionSnapshot(const std::string& sessionId) const {
    return at_boundary([&] { return sessions::session_snapshot(*impl_, sessionId); });
}

EngineResult<ScanTerminal> Engine::cancelSession(const std::string& sessionId) const {
    return at_boundary([&] { return sessions::cancel_session(*impl_, sessionId); });
}

EngineResult<void> Engine::releaseCancelledSession(const std::string& sessionId) const {
    return at_boundary([&] { return sessions::release_cancelled_session(*impl_, sessionId); });
}

EngineResult<ScanTerminal> Engine::finishUnavailable(const std::string& sessionId) const {
    return at_boundary([&] { return sessions::finish_unavailable(*impl_, sessionId); });
}

}  // namespace mvengine
