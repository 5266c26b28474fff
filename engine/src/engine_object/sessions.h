// Scan sessions: authorized roots, the session table, beginning a session,
// polling it one bounded step at a time under the engine's single walker,
// its snapshot, cancellation and release.
//
// A session runs under one lifecycle operation of kind scan (the engine's own
// reservation, or the host's for the tracked forms) and holds that
// operation's worker lease until its terminal is published or it is
// released; every poll is a short child operation of it, so a stopped, stale
// or draining session refuses its polls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MVEngine/ScanSessions.h"
#include "common/poisonable_mutex.h"
#include "engine_object/lib.h"
#include "lifecycle/lifecycle.h"
#include "platform/status.h"
#include "scan/scanner.h"

namespace mvengine {

// Authorized roots by canonical path.
struct RootGrantTable {
    PoisonableMutex mutex;
    std::unordered_map<std::string, scan_scope::RootGrant> grants;  // guarded by mutex
};

struct Session {
    Session(scanner::Scanner walk, LifecycleReservation scanReservation, lifecycle::WorkerLease lease,
            std::shared_ptr<scanner::ScanClock> sessionClock);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // A cancelled session that leaves without its release (evicted, or the
    // engine ended) settles its scan as not completed, as the release would.
    ~Session();

    PoisonableMutex scannerMutex;
    scanner::Scanner scanner;                               // guarded by scannerMutex
    std::optional<std::chrono::nanoseconds> lastPublished;  // guarded by scannerMutex

    // The lifecycle operation the whole session runs under.
    const LifecycleReservation reservation;
    const std::shared_ptr<scanner::ScanClock> clock;

    std::atomic<std::uint32_t> pollsInFlight{0};
    std::atomic<bool> releaseClaimed{false};
    std::atomic<bool> releaseFinished{false};
    // Claimed once, by the poll that publishes the terminal or by a cancel.
    std::atomic<bool> terminalClaimed{false};
    std::atomic<bool> cancelled{false};
    // The last-scan generation the session may write under; set once when
    // its ticket is admitted on a recording engine.
    last_scan::StampCell stamp;

    // Takes the worker lease out, so the scan operation exits when the
    // caller drops it.
    std::optional<lifecycle::WorkerLease> take_lease();

private:
    std::mutex leaseMutex_;
    std::optional<lifecycle::WorkerLease> workerLease_;  // guarded by leaseMutex_
};

namespace sessions {

inline constexpr std::size_t maxSessionIdBytes = 128;
inline constexpr std::size_t maxRootsPerRequest = 32;
inline constexpr std::size_t maxExclusionsPerRequest = 128;
inline constexpr std::size_t maxGrantedRoots = 32;
inline constexpr std::size_t maxSessions = 32;
inline constexpr std::size_t maxUnfinishedSessions = 4;
inline constexpr std::chrono::milliseconds snapshotInterval{100};

// The engine's own admission of a session it starts: a scan reservation,
// entered at once. Its record leaves the registry once the session has
// released the lease.
EngineResult<lifecycle::OwnedEntry> start_private_scan(Engine::Impl& engine);

// Installs a session over checked grants and exclusions under the
// reservation's admission; the reservation and the lease are consumed.
EngineResult<std::vector<RootHandle>> install_owned_session_mode(
    Engine::Impl& engine, const std::string& sessionId, std::vector<scan_scope::RootGrant> grants,
    std::vector<scan_scope::Exclusion> exclusions, const LifecycleReservation& reservation,
    lifecycle::WorkerLease lease, bool startupDisk);

// A grant with a fresh random id for a folder and the identity just read.
scan_scope::RootGrant grant(std::string path, const platform::ObjectIdentity& identity);

bool valid_session_id(const std::string& sessionId) noexcept;

EngineResult<RootHandle> authorize_root(Engine::Impl& engine, const std::string& path);
EngineResult<std::vector<RootHandle>> begin_session(Engine::Impl& engine, const ScanRequest& request);
EngineResult<std::vector<RootHandle>> begin_session_tracked(Engine::Impl& engine, const ScanRequest& request,
                                                            const LifecycleReservation& context);
EngineResult<ScanBatch> poll_scan(Engine::Impl& engine, const std::string& sessionId);
EngineResult<ScanSnapshot> session_snapshot(Engine::Impl& engine, const std::string& sessionId);
EngineResult<ScanTerminal> cancel_session(Engine::Impl& engine, const std::string& sessionId);
EngineResult<void> release_cancelled_session(Engine::Impl& engine, const std::string& sessionId);
// The compatibility terminal of an operation that cannot run: the session
// ends as failed with `Unsupported`.
EngineResult<ScanTerminal> finish_unavailable(Engine::Impl& engine, const std::string& sessionId);

}  // namespace sessions
}  // namespace mvengine
