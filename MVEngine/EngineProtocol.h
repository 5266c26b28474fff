// The operation set of the engine object, as one abstract interface.
//
// The engine object is its only implementation; the application core
// declares narrower capability interfaces of its own and adapts the engine to
// them by plain forwarding. Operations are declared in the interface's fixed
// order. Every call is synchronous and runs on the caller's thread; long work
// is polled, observed or run in a blocking call issued off the main thread,
// stopped by a separate call, and whatever the engine issues is kept until the
// caller releases it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "MVEngine/Applications.h"
#include "MVEngine/Capabilities.h"
#include "MVEngine/Claims.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/EngineError.h"
#include "MVEngine/JournalHistory.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/LastScan.h"
#include "MVEngine/Lifecycle.h"
#include "MVEngine/Mutations.h"
#include "MVEngine/Preferences.h"
#include "MVEngine/ScanSessions.h"
#include "MVEngine/Trash.h"
#include "MVEngine/TreeBrowsing.h"
#include "MVEngine/Uninstall.h"

namespace mvengine {

class EngineProtocol {
public:
    virtual ~EngineProtocol() = default;

    // Retires both records of an observation that never entered (recording Cancelled unless an
    // error is recorded); false when it had entered and nothing changed.
    virtual std::expected<bool, LifecycleError> abandonAppObservation(
        const AppObservationHandle& handle) const = 0;

    // Reads an observation's state: its operation, kind, pending work, known-applications write
    // outcome and recorded error.
    virtual std::expected<AppObservationStatus, LifecycleError> appObservationStatus(
        const AppObservationHandle& handle) const = 0;

    // Turns a folder path the user chose into a root handle (the same id while the same directory
    // sits at the same canonical path).
    virtual EngineResult<RootHandle> authorizeRoot(const std::string& path) const = 0;

    // Issues an observation of the given kind in memory, before the caller dispatches the listing;
    // reads no file.
    virtual std::expected<AppObservationHandle, LifecycleError> beginAppObservation(
        AppObservationKind kind) const = 0;

    // Checks the completed session, captures its roots, exclusions and root identities, takes the
    // run registrations and issues the claims computation in the lifecycle domain, without reading
    // a file.
    virtual EngineResult<ClaimsOperationHandle> beginClaimsOperation(const std::string& sessionId,
                                                                     const ClaimsQuery& query) const = 0;

    // Establishes an explicit scan session over authorized roots and validates them, walking
    // nothing; answers the roots in request order.
    virtual EngineResult<std::vector<RootHandle>> beginSession(const ScanRequest& request) const = 0;

    // As beginSession, under a scan reservation the caller took in the engine's lifecycle domain.
    virtual EngineResult<std::vector<RootHandle>> beginSessionTracked(
        const ScanRequest& request, const LifecycleReservation& context) const = 0;

    // Sets the stop flag of the running installed-apps listing or leftovers search, if any; it then
    // fails with Cancelled.
    virtual void cancelAppsScan() const = 0;

    // Asks a confirmed or running cleanup plan to stop; the item in progress finishes and later
    // items are reported cancelled (idempotent).
    virtual EngineResult<void> cancelCleanup(const std::string& planId) const = 0;

    // Sets the stop flag of the running developer-files listing; does nothing when none runs.
    virtual void cancelDeveloperScan() const = 0;

    // Sets the stop flag of the duplicate search or claims computation registered for this session;
    // does nothing when none is registered.
    virtual void cancelDuplicates(const std::string& sessionId) const = 0;

    // Stops a running Empty Trash at the next item, or marks a stored plan stopped before it
    // starts.
    virtual EngineResult<void> cancelEmptyTrash(const std::string& planId) const = 0;

    // Asks the running large-and-old search to stop; it then returns what it found with scan state
    // cancelled.
    virtual void cancelLargeOld() const = 0;

    // Cancels a session that has no terminal state yet and answers the cancelled terminal; the walk
    // stops at its next check.
    virtual EngineResult<ScanTerminal> cancelSession(const std::string& sessionId) const = 0;

    // Sets the uninstall plan's stop flag: a running uninstall stops at the next item.
    virtual EngineResult<void> cancelUninstall(const std::string& planId) const = 0;

    // What this engine may do.
    virtual Capabilities capabilities() const = 0;

    // Lists what the registered cleaning rules claim in a completed session; the level decides only
    // which rows start preselected.
    virtual EngineResult<CleanupCandidates> cleanupCandidates(const std::string& sessionId,
                                                              const std::string& cleanupLevel) const = 0;

    // Removes every finished operation from the journal (interrupted ones stay) and returns how
    // many, saturated to 32 bits; also drops the last-scan record when this engine records it.
    virtual EngineResult<std::uint32_t> clearHistory() const = 0;

    // Records the user's confirmation of a plan and issues its single-use token, refusing while a
    // planned item has changed.
    virtual EngineResult<CleanupConfirmation> confirmCleanup(const std::string& planId) const = 0;

    // Checks the echo of the permanent-deletion sheet against the stored plan and issues a single-
    // use token.
    virtual EngineResult<EmptyTrashConfirmation> confirmEmptyTrash(const EmptyTrashAck& ack) const = 0;

    // Checks the echo of the uninstall sheet and the selected related ids against the stored plan
    // and issues a single-use token.
    virtual EngineResult<UninstallConfirmation> confirmUninstall(const UninstallAck& ack) const = 0;

    // Answers the category breakdown of a completed scan with a sample of its volume, without
    // walking the disk.
    virtual EngineResult<ContentBreakdown> contentBreakdown(const std::string& sessionId) const = 0;

    // Answers one page of a directory's children (the roots when directoryId is absent) in the
    // given order.
    virtual EngineResult<DirectoryPage> directoryPage(const std::string& sessionId,
                                                      const std::optional<std::string>& directoryId,
                                                      ChildSort sort, const PageRequest& page) const = 0;

    // Starts the confirmed plan, blocks until the run settles, releases the run and returns its
    // per-item result.
    virtual EngineResult<CleanupResult> executeCleanup(const std::string& planId,
                                                       const std::string& confirmationToken) const = 0;

    // Starts the confirmed Empty Trash, waits for its final result and releases it; blocks for the
    // whole run.
    virtual EngineResult<EmptyTrashResult> executeEmptyTrash(const std::string& planId,
                                                             const std::string& token) const = 0;

    // Starts the confirmed uninstall and waits for its final result; blocks for the whole run.
    virtual EngineResult<UninstallResult> executeUninstall(
        const std::string& planId, const std::string& token,
        const std::optional<std::vector<RunningAppInput>>& running) const = 0;

    // Issues and at once runs a claims computation for the completed session (blocking).
    virtual EngineResult<ClaimsResult> findClaims(const std::string& sessionId,
                                                  const ClaimsQuery& query) const = 0;

    // Issues and runs a claims computation as a child of the caller's queued large-search
    // reservation (blocking).
    virtual EngineResult<ClaimsResult> findClaimsOwned(const std::string& sessionId, const ClaimsQuery& query,
                                                       const LifecycleReservation& context) const = 0;

    // Runs, once, the claims computation captured by the handle and returns the resolved ownership
    // (blocking).
    virtual EngineResult<ClaimsResult> findClaimsPreissued(const ClaimsOperationHandle& handle) const = 0;

    // Lists what the developer cleaning rules claim inside the completed session's roots and
    // exclusions (blocking).
    virtual EngineResult<DeveloperFilesResult> findDeveloperFiles(const std::string& sessionId) const = 0;

    // Hashes the completed session's files and returns the duplicate groups with a suggested keeper
    // each (blocking).
    virtual EngineResult<DuplicatesResult> findDuplicates(const std::string& sessionId,
                                                          const DuplicatesQuery& query) const = 0;

    // Searches the completed session's roots for large and old files matching the query (blocking).
    virtual EngineResult<LargeOldResult> findLargeOld(const std::string& sessionId,
                                                      const LargeOldQuery& query) const = 0;

    // As findLargeOld, with the search issued as a child of the caller's reservation (blocking).
    virtual EngineResult<LargeOldResult> findLargeOldOwned(const std::string& sessionId,
                                                           const LargeOldQuery& query,
                                                           const LifecycleReservation& context) const = 0;

    // One-shot leftovers search: begins a leftovers observation, runs the owned search under it and
    // retires it.
    virtual EngineResult<LeftoversResult> findLeftovers(const LeftoversQuery& query) const = 0;

    // Runs the leftovers search under an observation of kind leftovers that the caller began.
    virtual EngineResult<LeftoversResult> findLeftoversOwned(const LeftoversQuery& query,
                                                             const AppObservationHandle& handle) const = 0;

    // Compatibility terminal for an operation that cannot run: ends the session as failed with
    // unsupported.
    virtual EngineResult<ScanTerminal> finishUnavailable(const std::string& sessionId) const = 0;

    // Answers the History rows: every journalled operation, newest first, with each item's result
    // and where it is now.
    virtual EngineResult<std::vector<HistoryOperation>> history() const = 0;

    // The fixed number of completed operations History keeps (historyRetentionLimitValue, 100).
    virtual std::uint32_t historyRetentionLimit() const = 0;

    // Reads the single progress cell of the running (or last) large-and-old search; never blocks.
    virtual LargeOldProgress largeOldProgress() const = 0;

    // Drops the stored last-scan record and retires every earlier writer; succeeds without touching
    // anything when not recording.
    virtual EngineResult<void> lastScanClear() const = 0;

    // Last-scan recording on: the last completed scan's results for display, absent when there is
    // no valid current record.
    virtual EngineResult<std::optional<LastScanRecord>> lastScanLoad() const = 0;

    // The domain this engine admits its operations in (shared, not a copy).
    virtual LifecycleDomain lifecycleDomain() const = 0;

    // One-shot installed-application listing: begins an installedApps observation, runs the owned
    // listing under it and retires it.
    virtual EngineResult<InstalledAppsResult> listInstalledApps() const = 0;

    // Runs the installed-application listing under an observation of kind installedApps that the
    // caller began.
    virtual EngineResult<InstalledAppsResult> listInstalledAppsOwned(
        const AppObservationHandle& handle) const = 0;

    // Tells what the Trash holds: the engine's own items apart from the user's, as counts and bytes
    // only.
    virtual EngineResult<TrashSummary> listTrash() const = 0;

    // Opens the journal and reconciles, by reading only, the operations a crash left unfinished;
    // later calls return the first report again.
    virtual EngineResult<JournalOpenReport> openJournal() const = 0;

    // Plans an Empty Trash over the engine's own Trash items and stores the plan; nothing is
    // deleted.
    virtual EngineResult<EmptyTrashPlan> planEmptyTrash() const = 0;

    // Plans the uninstall of the installed application with this row id against the host's running-
    // apps snapshot; a failed gate is a blocked answer.
    virtual EngineResult<UninstallPlanResult> planUninstall(
        const std::string& appId, const std::optional<std::vector<RunningAppInput>>& running) const = 0;

    // Advances a session by one bounded step on the caller's thread and reports progress, snapshot
    // and terminal state.
    virtual EngineResult<ScanBatch> pollScan(const std::string& sessionId) const = 0;

    // Builds and stores a plan from candidate directory ids of a completed session; refused items
    // come back with their reason.
    virtual EngineResult<CleanupPlan> prepareCleanup(const std::string& sessionId,
                                                     const std::vector<std::string>& itemIds) const = 0;

    // Builds a files-only plan from the path-free selection ids a section was given, with one kept
    // copy per duplicates group.
    virtual EngineResult<CleanupPlan> prepareSelectedCleanup(
        const std::string& sessionId, const std::vector<std::string>& selectionIds, SelectionSource source,
        const std::vector<std::string>& keeperIds) const = 0;

    // Whether this engine records the last completed scan; fixed at construction.
    virtual bool recordsLastScan() const = 0;

    // Measures the exclusive size of the given snapshot items (at most 512) as a lower bound of
    // what removing them frees.
    virtual EngineResult<ReclaimRefinement> refineReclaimable(
        const std::string& sessionId, const std::vector<std::string>& itemIds) const = 0;

    // Frees an observation's lifecycle records once all its work has settled (StillActive until
    // then).
    virtual std::expected<void, LifecycleError> releaseAppObservation(
        const AppObservationHandle& handle) const = 0;

    // Frees a cancelled session, closing its walk and settling its lifecycle reservation; called
    // off the main thread.
    virtual EngineResult<void> releaseCancelledSession(const std::string& sessionId) const = 0;

    // Drops a planned or confirmed plan that will not be executed (an id that is not stored
    // succeeds).
    virtual EngineResult<void> releaseCleanup(const std::string& planId) const = 0;

    // Drops an Empty Trash plan that will not be executed; releasing an unknown plan succeeds.
    virtual EngineResult<void> releaseEmptyTrash(const std::string& planId) const = 0;

    // Drops an uninstall plan that will not be executed; releasing an unknown or dropped plan
    // succeeds.
    virtual EngineResult<void> releaseUninstall(const std::string& planId) const = 0;

    // Re-checks every planned item against what the scan saw and reports the changed or missing
    // ones; changes nothing.
    virtual EngineResult<CleanupRevalidation> revalidateCleanup(const std::string& planId) const = 0;

    // Answers a copy of the session's last retained snapshot (empty before the first poll).
    virtual EngineResult<ScanSnapshot> sessionSnapshot(const std::string& sessionId) const = 0;

    // Replaces the stored snapshot of running bundle identifiers that the cleanup executor checks
    // items against.
    virtual EngineResult<void> setRunningApps(const std::vector<std::string>& bundleIds) const = 0;

    // Whether `domain` is the very domain this engine admits its operations in.
    virtual bool sharesLifecycle(const LifecycleDomain& domain) const = 0;

    // Spends the confirmation token and starts the move on the mutation worker, returning the run's
    // receipt at once.
    virtual EngineResult<MutationReceipt> startCleanup(const std::string& planId,
                                                       const std::string& confirmationToken) const = 0;

    // As startCleanup, admitted under the caller's lifecycle reservation of kind mutationExecution.
    virtual EngineResult<MutationReceipt> startCleanupOwned(const LifecycleReservation& context,
                                                            const std::string& planId,
                                                            const std::string& confirmationToken) const = 0;

    // Spends the token and starts the confirmed Empty Trash on the mutation worker.
    virtual EngineResult<MutationReceipt> startEmptyTrash(const std::string& planId,
                                                          const std::string& token) const = 0;

    // As startEmptyTrash, under the caller's lifecycle reservation of kind mutationExecution.
    virtual EngineResult<MutationReceipt> startEmptyTrashOwned(const LifecycleReservation& context,
                                                               const std::string& planId,
                                                               const std::string& token) const = 0;

    // Spends the token and starts the confirmed uninstall on the mutation worker, rechecking every
    // gate with the fresh snapshot.
    virtual EngineResult<MutationReceipt> startUninstall(
        const std::string& planId, const std::string& token,
        const std::optional<std::vector<RunningAppInput>>& running) const = 0;

    // As startUninstall, as a child of a reservation the caller holds.
    virtual EngineResult<MutationReceipt> startUninstallOwned(
        const LifecycleReservation& context, const std::string& planId, const std::string& token,
        const std::optional<std::vector<RunningAppInput>>& running) const = 0;

    // Asks the lifecycle domain to stop the observation's operation; a running listing stops at its
    // next check.
    virtual std::expected<void, LifecycleError> stopAppObservation(
        const AppObservationHandle& handle) const = 0;

    // Asks the lifecycle domain to stop the computation captured by this handle; returns at once.
    virtual EngineResult<void> stopClaimsOperation(const ClaimsOperationHandle& handle) const = 0;

    // Answers one page of the scan's largest files or directories, largest first.
    virtual EngineResult<TopPage> topEntries(const std::string& sessionId, TopKind kind,
                                             const PageRequest& page) const = 0;

    // Answers the largest children of a directory as treemap tiles (maxTiles 0 means 64, at most
    // 256) with the exact remainder and unreadable children.
    virtual EngineResult<Treemap> treemap(const std::string& sessionId,
                                          const std::optional<std::string>& directoryId,
                                          std::uint32_t maxTiles) const = 0;

    // Whether the mutation domain is quiet: the run holding the slot, its workers and pending
    // durability.
    virtual MutationReadiness mutationReadiness() const = 0;

    // The current answer of a run this engine started: its status while unsettled, its rejection or
    // its final result.
    virtual EngineResult<MutationPoll> pollMutation(const std::string& operationId) const = 0;

    // Hands a settled (final or rejected) run back once its worker has ended; the id is unknown
    // afterwards.
    virtual EngineResult<void> releaseMutationResult(const std::string& operationId) const = 0;

    // Marks the run stopped so that items not yet begun are cancelled, and returns its status
    // (idempotent).
    virtual EngineResult<MutationStatus> requestMutationStop(const std::string& operationId) const = 0;

    // Makes one attempt to commit a run's pending journal record durably and answers as a poll
    // would afterwards.
    virtual EngineResult<MutationPoll> retryMutationFinalization(const std::string& operationId) const = 0;

    // Begins a session from the roots and exclusions saved in the preferences store at the revision
    // the caller last loaded.
    virtual std::expected<std::vector<RootHandle>, SavedScanError> beginSavedSession(
        const LocalPreferencesStore& storage, std::uint64_t expectedRevision,
        const std::string& sessionId) const = 0;

    // As beginSavedSession, under a scan reservation the caller took in the engine's lifecycle
    // domain.
    virtual std::expected<std::vector<RootHandle>, SavedScanError> beginSavedSessionTracked(
        const LocalPreferencesStore& storage, std::uint64_t expectedRevision, const std::string& sessionId,
        const LifecycleReservation& context) const = 0;

    // Begins a session over the startup disk's discovered roots, leaving out the given absolute
    // paths.
    virtual EngineResult<std::vector<RootHandle>> beginStartupSession(
        const std::string& sessionId, const std::vector<std::string>& exclusions) const = 0;
};

}  // namespace mvengine
