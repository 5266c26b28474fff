// The engine instance behind the `Engine` handle: a bundle of shared
// references to the engine's tables and domains plus its cleanup
// configuration. It holds no walking, planning or storage logic of its own.
// Every table has its own lock, so the instance itself needs none; nothing is
// reassigned after construction. Copies of the handle (and the clones that
// worker threads hold) share the one instance, so they see and change the
// same tables.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "MVEngine/Engine.h"
#include "apps/apps_bridge.h"
#include "apps/leftovers.h"
#include "cleanup/cleanup_config.h"
#include "common/poisonable_mutex.h"
#include "lifecycle/derived_admission.h"
#include "storage/last_scan.h"
// The large-and-old search and the claims computations.
#include "search/large_old.h"

namespace mvengine {

struct MutationDomain;

namespace mutation_runs {
struct MutationRunner;
}

namespace scanner {
class ScanClock;
}

namespace cleanup {
class JournalSlot;
struct Plans;
}

namespace trash_bridge {
struct TrashPlans;
}

namespace parallel {
class Observer;
}

// --- Uninstall: the plan registry (declared with the uninstall operations).
namespace uninstall_bridge {
struct UninstallPlans;
}
// --- end uninstall

// The parameters the cleanup machinery runs with.
using CleanupConfig = cleanup::CleanupConfig;

// Runs one operation at the boundary: a fault inside the engine leaves the
// call as `EngineInternalError`, never as an arbitrary exception, and the
// engine stays usable.
template <class Body>
auto at_boundary(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const EngineInternalError&) {
        throw;
    } catch (const std::exception& fault) {
        throw EngineInternalError(fault.what());
    } catch (...) {
        throw EngineInternalError("unknown engine fault");
    }
}

// Authorized roots by canonical path; defined with the scan sessions.
struct RootGrantTable;

// One scan session; defined with the scan sessions.
struct Session;

// Scan sessions by identifier.
struct SessionTable {
    PoisonableMutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Session>> sessions;  // guarded by mutex
};

// Identifies an engine family (an engine and its clones). Handles the engine
// issues record it, so engines that share a lifecycle domain (and with it
// the mutation state) never act on each other's handles. Only its identity
// matters.
struct EngineToken {};

struct Engine::Impl {
    std::optional<CleanupConfig> cleanup;
    // The operation journal, opened on first use and kept for the engine's
    // life; shared by the engine's clones.
    std::shared_ptr<cleanup::JournalSlot> journal;
    // The stored cleanup plans and the host's running-applications snapshot.
    std::shared_ptr<cleanup::Plans> cleanup_plans;
    // The Empty Trash plans; shared by the engine's clones.
    std::shared_ptr<trash_bridge::TrashPlans> trash_plans;
    std::shared_ptr<RootGrantTable> root_grants;
    std::shared_ptr<SessionTable> sessions;
    // At most one physical walker per engine.
    std::shared_ptr<std::atomic<bool>> walker_busy;
    // One-run-per-key registries of the derived searches.
    std::shared_ptr<derived_admission::RunMap> duplicate_runs;
    std::shared_ptr<derived_admission::RunMap> claims_runs;
    std::shared_ptr<derived_admission::RunSlot> apps_run;
    std::shared_ptr<derived_admission::RunSlot> developer_run;
    // Always the mutation state of `lifecycle`: every engine and store built
    // on one domain runs at most one destructive operation between them.
    std::shared_ptr<MutationDomain> mutation;
    std::shared_ptr<const EngineToken> engine_token;
    // The executor and worker spawner of this engine's mutations.
    std::shared_ptr<mutation_runs::MutationRunner> mutation_runner;
    LifecycleDomain lifecycle;
    std::shared_ptr<LastScanState> last_scan;
    // The clock of every scan walk and of the snapshot timing; tests replace
    // it before they begin a session.
    std::shared_ptr<scanner::ScanClock> scan_clock;
    // What watches the duplicate searches' reads and folders; none in the
    // engines the application builds, a test's own to act mid-search.
    std::shared_ptr<parallel::Observer> duplicates_observer;
    // Handed the scope budget of each claims run as it starts; none in the
    // engines the application builds. The benchmarks read its peaks, tests
    // what it holds once the run is over.
    std::function<void(const derived_scope::BudgetRef&)> claims_budget_observer;
    // The metadata helper program the large-and-old search and the
    // application dates start: beside the running executable, never taken
    // from the environment; tests point it at the program they built.
    std::string metadata_helper;
    // The application folders of the Apps section's listings; none in the
    // engines the application builds (the standard folders of the home),
    // fixture folders in tests.
    std::optional<std::vector<leftovers::AppRoot>> app_roots;
    // The last-use dates of the listed applications, from the metadata
    // program; unset, every date is absent.
    apps_bridge::AppDatesLookup app_dates_lookup;

    // --- Uninstall: the stored uninstall plans, shared by the engine's
    // clones and by its uninstall executor.
    std::shared_ptr<uninstall_bridge::UninstallPlans> uninstall_plans;
    // --- end uninstall

    // --- The large-and-old search and the claims computations -------------
    // The progress and stop flag every standalone large-and-old search of
    // the engine shares with `largeOldProgress` and `cancelLargeOld`.
    std::shared_ptr<large_old::SearchProgress> large_old_progress = std::make_shared<large_old::SearchProgress>();
    // The one standalone large-and-old search the engine runs at a time:
    // two would share the progress record above.
    std::shared_ptr<derived_admission::RunSlot> standalone_large_run =
        std::make_shared<derived_admission::RunSlot>();
    // The monotonic clock of those operations' deadlines, read by whatever
    // judges them (the walk's checks, the metadata helper's admissions and
    // time-outs, the publication); steady_clock when empty, a test's own to
    // pass a deadline, or hold it off, without waiting.
    large_old::OperationClock operation_clock;
    // Called as a claims computation or a standalone large-and-old search,
    // its result ready, is about to judge its deadline for the publication;
    // none in the engines the application builds, a test's own to pass that
    // deadline at that moment and at no other.
    std::function<void()> before_publication;
    // --- end of the large-and-old and claims block ------------------------

    Impl(LifecycleDomain domain, bool recordsLastScan);

    // The session registered under `sessionId` (exact bytes), whatever its
    // state; `InvalidSession` when there is none or the table's lock was
    // left failed by a holder.
    EngineResult<std::shared_ptr<Session>> session(const std::string& sessionId) const;

    // The cleanup configuration's home override when set, else the account
    // database's home of the process's user (never the environment);
    // `Unsupported` when that lookup fails.
    EngineResult<std::string> account_home() const;
};

}  // namespace mvengine
