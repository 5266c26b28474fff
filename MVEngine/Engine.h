// The engine object: a shared handle to one engine instance.
//
// Copying the handle shares the instance; the instance lives until the last
// handle is released, and releasing it frees everything the engine holds in
// memory. The application keeps one engine for the life of the process. No
// constructor reads or writes the file system.
//
// Every operation returns its result or exactly one case of its error type.
// When the engine itself faults while serving a call, the call throws
// `EngineInternalError` instead; the engine stays usable.
#pragma once

#include <memory>
#include <string>

#include "MVEngine/EngineProtocol.h"

namespace mvengine {

// The methods are const because they leave the handle's own pointer alone; the state behind it can
// still change, and every copy sees that change. Each operation overrides one in `EngineProtocol`,
// so a signature has to change in both places or the build fails. Moving from a handle leaves it
// with an empty pointer, so it must not be used afterwards.
class Engine final : public EngineProtocol {
public:
    // Only declared here, so callers do not depend on its layout; `std::shared_ptr` can hold and
    // release an incomplete type because its deleter is fixed when the pointer is first created.
    struct Impl;

    // A new engine with a lifecycle domain of its own, empty registries, the
    // production cleanup configuration and last-scan recording off.
    Engine();

    // As the default engine, recording the last completed scan for display
    // after a relaunch; the engine the application builds.
    static Engine withLastScanRecording();

    // As the default engine, admitting its operations in `domain` and sharing
    // that domain's single mutation; puts an engine and a preferences store
    // under one domain.
    static Engine withLifecycle(const LifecycleDomain& domain);

    // Fixture constructors of development builds: always `Unsupported`, and
    // they touch nothing.
    static EngineResult<Engine> openHistoryTestFixture(const std::string& anchor);
    static EngineResult<Engine> openHistoryTestFixtureWithLifecycle(const std::string& anchor,
                                                                    const LifecycleDomain& domain);
    static EngineResult<Engine> openStartupTestFixture(const std::string& anchor);

    // Returns a reference to the member, not a new owner: copy the pointer if it has to outlive
    // this handle.
    const std::shared_ptr<Impl>& impl() const noexcept { return impl_; }

    // The expected value is itself a bool, so testing the result as a condition only tells success
    // from error. Read the held value as well, since a held false also counts as success.
    std::expected<bool, LifecycleError> abandonAppObservation(
        const AppObservationHandle& handle) const override;
    std::expected<AppObservationStatus, LifecycleError> appObservationStatus(
        const AppObservationHandle& handle) const override;
    EngineResult<RootHandle> authorizeRoot(const std::string& path) const override;
    std::expected<AppObservationHandle, LifecycleError> beginAppObservation(
        AppObservationKind kind) const override;
    // Issues the computation without returning its totals. The handle goes to
    // `findClaimsPreissued` to run it or to `stopClaimsOperation` to stop it; changing the query
    // object after this call has no effect on what runs.
    EngineResult<ClaimsOperationHandle> beginClaimsOperation(const std::string& sessionId,
                                                             const ClaimsQuery& query) const override;
    EngineResult<std::vector<RootHandle>> beginSession(const ScanRequest& request) const override;
    EngineResult<std::vector<RootHandle>> beginSessionTracked(
        const ScanRequest& request, const LifecycleReservation& context) const override;
    // Takes no id and returns nothing, so the caller cannot learn from it whether a scan was
    // running.
    void cancelAppsScan() const override;
    // Keyed by the plan id, whereas `requestMutationStop` takes the operation id. An item the stop
    // came before is reported as `ItemOutcomeCancelled`, and one such item is enough for
    // `cleanupResultKind` to give Stopped, even if all the others were Trashed.
    EngineResult<void> cancelCleanup(const std::string& planId) const override;
    void cancelDeveloperScan() const override;
    void cancelDuplicates(const std::string& sessionId) const override;
    EngineResult<void> cancelEmptyTrash(const std::string& planId) const override;
    void cancelLargeOld() const override;
    EngineResult<ScanTerminal> cancelSession(const std::string& sessionId) const override;
    EngineResult<void> cancelUninstall(const std::string& planId) const override;
    Capabilities capabilities() const override;
    // The first step of a cleanup: the `itemId` of a row is what `prepareCleanup` takes. The level
    // decides which rows come back preselected.
    EngineResult<CleanupCandidates> cleanupCandidates(const std::string& sessionId,
                                                      const std::string& cleanupLevel) const override;
    EngineResult<std::uint32_t> clearHistory() const override;
    // Confirming the same plan again replaces the token, so only the latest one can be passed on
    // to `executeCleanup` or `startCleanup`.
    EngineResult<CleanupConfirmation> confirmCleanup(const std::string& planId) const override;
    EngineResult<EmptyTrashConfirmation> confirmEmptyTrash(const EmptyTrashAck& ack) const override;
    EngineResult<UninstallConfirmation> confirmUninstall(const UninstallAck& ack) const override;
    EngineResult<ContentBreakdown> contentBreakdown(const std::string& sessionId) const override;
    EngineResult<DirectoryPage> directoryPage(const std::string& sessionId,
                                              const std::optional<std::string>& directoryId, ChildSort sort,
                                              const PageRequest& page) const override;
    // Returns the per-item results directly, while `startCleanup` returns a receipt. A successful
    // result can still hold items that did not move, so check each outcome or use
    // `cleanupResultKind`.
    EngineResult<CleanupResult> executeCleanup(const std::string& planId,
                                               const std::string& confirmationToken) const override;
    EngineResult<EmptyTrashResult> executeEmptyTrash(const std::string& planId,
                                                     const std::string& token) const override;
    // An absent `running` and an empty list are different inputs: the first supplies no list, the
    // second a list that names no application.
    EngineResult<UninstallResult> executeUninstall(
        const std::string& planId, const std::string& token,
        const std::optional<std::vector<RunningAppInput>>& running) const override;
    // If large-and-old and duplicates both find a file, large-and-old owns it, being earlier in
    // `Section`, and duplicates gets a `ClaimSkip` instead. With `largeOld` left out of the query,
    // the same file counts for duplicates.
    EngineResult<ClaimsResult> findClaims(const std::string& sessionId,
                                          const ClaimsQuery& query) const override;
    EngineResult<ClaimsResult> findClaimsOwned(const std::string& sessionId, const ClaimsQuery& query,
                                               const LifecycleReservation& context) const override;
    // Takes neither session nor query, since both were fixed when the handle was issued. A handle
    // runs once, so a second computation needs a new `beginClaimsOperation`.
    EngineResult<ClaimsResult> findClaimsPreissued(const ClaimsOperationHandle& handle) const override;
    // Rows are capped but counts are not: with 1200 matches, `items` holds 1000, `matched` is 1200
    // and `omitted` is 200. Adding up the rows would therefore understate the total.
    EngineResult<DeveloperFilesResult> findDeveloperFiles(const std::string& sessionId) const override;
    EngineResult<DuplicatesResult> findDuplicates(const std::string& sessionId,
                                                  const DuplicatesQuery& query) const override;
    EngineResult<LargeOldResult> findLargeOld(const std::string& sessionId,
                                              const LargeOldQuery& query) const override;
    EngineResult<LargeOldResult> findLargeOldOwned(const std::string& sessionId, const LargeOldQuery& query,
                                                   const LifecycleReservation& context) const override;
    EngineResult<LeftoversResult> findLeftovers(const LeftoversQuery& query) const override;
    // The handle comes from `beginAppObservation`, as it does for `listInstalledAppsOwned`.
    EngineResult<LeftoversResult> findLeftoversOwned(const LeftoversQuery& query,
                                                     const AppObservationHandle& handle) const override;
    EngineResult<ScanTerminal> finishUnavailable(const std::string& sessionId) const override;
    EngineResult<std::vector<HistoryOperation>> history() const override;
    std::uint32_t historyRetentionLimit() const override;
    LargeOldProgress largeOldProgress() const override;
    EngineResult<void> lastScanClear() const override;
    // There are two layers to check: the result may be an error, and a successful one may still
    // hold no record.
    EngineResult<std::optional<LastScanRecord>> lastScanLoad() const override;
    // Passing this domain to `withLifecycle` puts another engine under it; `sharesLifecycle` tests
    // a given domain against this engine.
    LifecycleDomain lifecycleDomain() const override;
    EngineResult<InstalledAppsResult> listInstalledApps() const override;
    EngineResult<InstalledAppsResult> listInstalledAppsOwned(
        const AppObservationHandle& handle) const override;
    EngineResult<TrashSummary> listTrash() const override;
    // Cleanup depends on the journal: nothing moves without a journal record, and the item is
    // skipped as `JournalUnavailable`.
    EngineResult<JournalOpenReport> openJournal() const override;
    EngineResult<EmptyTrashPlan> planEmptyTrash() const override;
    EngineResult<UninstallPlanResult> planUninstall(
        const std::string& appId, const std::optional<std::vector<RunningAppInput>>& running) const override;
    EngineResult<ScanBatch> pollScan(const std::string& sessionId) const override;
    // A rejected id does not spoil the rest. Given three ids of which one is gone, the plan lists
    // two in `itemIds`, one in `rejected` as Gone, and `totalBytes` covers the two. Compare the
    // counts before asking the user to confirm, and keep the request within
    // `cleanupPlanItemLimit`.
    EngineResult<CleanupPlan> prepareCleanup(const std::string& sessionId,
                                             const std::vector<std::string>& itemIds) const override;
    // Takes explicit file selections, not rule candidates, under the same id limit. A
    // `KeeperMissing` rejection concerns the files named in `keeperIds`.
    EngineResult<CleanupPlan> prepareSelectedCleanup(
        const std::string& sessionId, const std::vector<std::string>& selectionIds, SelectionSource source,
        const std::vector<std::string>& keeperIds) const override;
    bool recordsLastScan() const override;
    EngineResult<ReclaimRefinement> refineReclaimable(const std::string& sessionId,
                                                      const std::vector<std::string>& itemIds) const override;
    std::expected<void, LifecycleError> releaseAppObservation(
        const AppObservationHandle& handle) const override;
    EngineResult<void> releaseCancelledSession(const std::string& sessionId) const override;
    EngineResult<void> releaseCleanup(const std::string& planId) const override;
    EngineResult<void> releaseEmptyTrash(const std::string& planId) const override;
    EngineResult<void> releaseUninstall(const std::string& planId) const override;
    // Describes the moment of the call only. An item that passes here can still end as
    // `ItemOutcomeChangedSinceScan`, because identity is checked again before the move.
    EngineResult<CleanupRevalidation> revalidateCleanup(const std::string& planId) const override;
    EngineResult<ScanSnapshot> sessionSnapshot(const std::string& sessionId) const override;
    EngineResult<void> setRunningApps(const std::vector<std::string>& bundleIds) const override;
    bool sharesLifecycle(const LifecycleDomain& domain) const override;
    // Returns a receipt instead of a `CleanupResult`. Follow the run with `pollMutation` under the
    // plan's `operationId`, which is a different UUID from the plan id passed here.
    EngineResult<MutationReceipt> startCleanup(const std::string& planId,
                                               const std::string& confirmationToken) const override;
    // The reservation comes first here and in the other owned start calls, but last in
    // `findClaimsOwned` and `findLargeOldOwned`.
    EngineResult<MutationReceipt> startCleanupOwned(const LifecycleReservation& context,
                                                    const std::string& planId,
                                                    const std::string& confirmationToken) const override;
    EngineResult<MutationReceipt> startEmptyTrash(const std::string& planId,
                                                  const std::string& token) const override;
    EngineResult<MutationReceipt> startEmptyTrashOwned(const LifecycleReservation& context,
                                                       const std::string& planId,
                                                       const std::string& token) const override;
    EngineResult<MutationReceipt> startUninstall(
        const std::string& planId, const std::string& token,
        const std::optional<std::vector<RunningAppInput>>& running) const override;
    EngineResult<MutationReceipt> startUninstallOwned(
        const LifecycleReservation& context, const std::string& planId, const std::string& token,
        const std::optional<std::vector<RunningAppInput>>& running) const override;
    std::expected<void, LifecycleError> stopAppObservation(const AppObservationHandle& handle) const override;
    EngineResult<void> stopClaimsOperation(const ClaimsOperationHandle& handle) const override;
    EngineResult<TopPage> topEntries(const std::string& sessionId, TopKind kind,
                                     const PageRequest& page) const override;
    EngineResult<Treemap> treemap(const std::string& sessionId, const std::optional<std::string>& directoryId,
                                  std::uint32_t maxTiles) const override;
    MutationReadiness mutationReadiness() const override;
    EngineResult<MutationPoll> pollMutation(const std::string& operationId) const override;
    EngineResult<void> releaseMutationResult(const std::string& operationId) const override;
    // Asks for a stop and returns a status, not the results. Items already moved stay moved.
    EngineResult<MutationStatus> requestMutationStop(const std::string& operationId) const override;
    // Gives the same type as `pollMutation`, so a caller can handle both answers with the same
    // code.
    EngineResult<MutationPoll> retryMutationFinalization(const std::string& operationId) const override;
    // Fails with `SavedScanError`, so it needs its own error handling beside `beginSession`. The
    // caller supplies the session id and the store revision it expects.
    std::expected<std::vector<RootHandle>, SavedScanError> beginSavedSession(
        const LocalPreferencesStore& storage, std::uint64_t expectedRevision,
        const std::string& sessionId) const override;
    std::expected<std::vector<RootHandle>, SavedScanError> beginSavedSessionTracked(
        const LocalPreferencesStore& storage, std::uint64_t expectedRevision, const std::string& sessionId,
        const LifecycleReservation& context) const override;
    // The caller passes exclusions but no roots, so the returned handles are what tell it which
    // roots the session has.
    EngineResult<std::vector<RootHandle>> beginStartupSession(
        const std::string& sessionId, const std::vector<std::string>& exclusions) const override;

private:
    // Private, so that outside code cannot wrap an arbitrary `Impl`; explicit, so a pointer never
    // turns into an engine by implicit conversion.
    explicit Engine(std::shared_ptr<Impl> impl);

    // The only data member declared here, shared by all copies of the handle.
    std::shared_ptr<Impl> impl_;
};

// The account's home folder as the account database records it for the
// process's user, with its links resolved as the engine walks it; never
// `$HOME`, which any parent process may set. `Unsupported` when the account
// database has no usable entry.
EngineResult<std::string> accountHome();

}  // namespace mvengine
