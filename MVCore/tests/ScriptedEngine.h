// The one engine of the core's tests: it answers `Unsupported` (its
// lifecycle's own for lifecycle calls, a refused session for saved-scope
// starts) to everything it is not told, so a test sees exactly the engine
// behaviour it scripts. Told: what it may do, the lifecycle domain it admits
// in, the journal's opening report and the answers of the cleanup, uninstall
// and mutation calls.
#pragma once

#include <functional>

#include "MVEngine/EngineProtocol.h"

namespace mvcore::testing {

namespace scripted {

// The protocol names most records of the engine; kept out of the tests' own
// namespace.
using namespace mvengine;

// Each scriptable call has a public member that holds its answer: a plain value where the call
// reports a state, a std::function where the answer may depend on the arguments or change from one
// call to the next. An override tests its hook first, because calling an empty std::function
// throws std::bad_function_call; an unset hook gives the refusal instead. The overrides are const,
// yet a hook may change what it captured by reference. No lock guards the members, so set them
// before a call can run on another thread, and keep what they capture alive until the last call is
// over.
class ScriptedEngine final : public mvengine::EngineProtocol {
public:
    // Read afresh by each call of capabilities(), so a test that changes it between two calls
    // changes what the engine reports from then on.
    mvengine::Capabilities capabilitiesAnswer{};
    // Both lifecycle queries use this one value: lifecycleDomain() hands it out and
    // sharesLifecycle() compares against it. Setting it moves both answers together.
    mvengine::LifecycleDomain domain{};
    // Starts as an error, so opening the journal fails until the test assigns a report. It is a
    // stored value and not a hook, so repeated openings get the same answer until the test assigns
    // another.
    mvengine::EngineResult<mvengine::JournalOpenReport> journalAnswer =
        std::unexpected(mvengine::EngineError::Unsupported);

    // The cleanup and mutation calls answer through these when set. They
    // run on the engine call's thread while the main thread waits for it.
    std::function<EngineResult<void>(const std::string& planId)> onCancelCleanup;
    // The level arrives as the text the caller passed, unchecked, so one hook can answer several
    // levels by comparing it.
    std::function<EngineResult<CleanupCandidates>(const std::string& sessionId,
                                                  const std::string& cleanupLevel)>
        onCleanupCandidates;
    std::function<EngineResult<CleanupConfirmation>(const std::string& planId)> onConfirmCleanup;
    std::function<EngineResult<CleanupPlan>(const std::string& sessionId,
                                            const std::vector<std::string>& itemIds)>
        onPrepareCleanup;
    // Independent of onPrepareCleanup: setting one hook leaves the other call Unsupported, so a
    // test can tell which of the two ways of preparing a plan the code took. Nothing here checks
    // the keepers against the selection; a hook that cares has to compare the two lists itself.
    std::function<EngineResult<CleanupPlan>(
        const std::string& sessionId, const std::vector<std::string>& selectionIds, SelectionSource source,
        const std::vector<std::string>& keeperIds)>
        onPrepareSelectedCleanup;
    // A hook with no value to return reports success with a default-constructed result, `return
    // {};`. Leaving it unset is not a silent success: the caller gets Unsupported, so a test of
    // the successful path has to set it.
    std::function<EngineResult<void>(const std::string& planId)> onReleaseCleanup;
    std::function<EngineResult<CleanupRevalidation>(const std::string& planId)> onRevalidateCleanup;
    std::function<EngineResult<void>(const std::vector<std::string>& bundleIds)> onSetRunningApps;
    // Answers with a receipt and not with the outcome of the cleanup. Code that goes on to poll
    // the operation also needs onPollMutation, or its first poll gets Unsupported.
    std::function<EngineResult<MutationReceipt>(const std::string& planId, const std::string& token)>
        onStartCleanup;
    // The four hooks from here on serve cleanup, Empty Trash and uninstall alike: each of the
    // three start calls answers with a MutationReceipt, and these calls take nothing but an
    // operation id. A test that runs several operations has to tell them apart by that id.
    std::function<EngineResult<MutationPoll>(const std::string& operationId)> onPollMutation;
    std::function<EngineResult<void>(const std::string& operationId)> onReleaseMutationResult;
    std::function<EngineResult<MutationStatus>(const std::string& operationId)> onRequestMutationStop;
    // Has the same signature as onPollMutation, so one callable can fill both hooks; a test that
    // must know which call was made needs two.
    std::function<EngineResult<MutationPoll>(const std::string& operationId)> onRetryMutationFinalization;
    // The Empty Trash calls.
    std::function<EngineResult<EmptyTrashPlan>()> onPlanEmptyTrash;
    // Gets the caller's whole acknowledgement, where onConfirmCleanup gets just a plan id, so the
    // hook can check what was acknowledged before it answers.
    std::function<EngineResult<EmptyTrashConfirmation>(const EmptyTrashAck& ack)> onConfirmEmptyTrash;
    std::function<EngineResult<MutationReceipt>(const std::string& planId, const std::string& token)>
        onStartEmptyTrash;
    std::function<EngineResult<void>(const std::string& planId)> onReleaseEmptyTrash;
    // The uninstall calls.
    std::function<EngineResult<UninstallPlanResult>(
        const std::string& appId, const std::optional<std::vector<RunningAppInput>>& running)>
        onPlanUninstall;
    std::function<EngineResult<UninstallConfirmation>(const UninstallAck& ack)> onConfirmUninstall;
    // The optional list comes through unchanged. A hook can therefore tell std::nullopt, where the
    // caller gave no list, from an empty vector, where it gave a list without entries.
    std::function<EngineResult<MutationReceipt>(const std::string& planId, const std::string& token,
                                                const std::optional<std::vector<RunningAppInput>>& running)>
        onStartUninstall;
    // Cancelling and releasing a plan are separate hooks, so a test can count or refuse each on
    // its own.
    std::function<EngineResult<void>(const std::string& planId)> onCancelUninstall;
    std::function<EngineResult<void>(const std::string& planId)> onReleaseUninstall;
    // The journal's history.
    std::function<EngineResult<std::vector<HistoryOperation>>()> onHistory;
    // The number is the value of a successful call, so a hook that returns 0 still reports
    // success; a failure has to be returned as std::unexpected.
    std::function<EngineResult<std::uint32_t>()> onClearHistory;
    // historyRetentionLimit() returns a bare number and cannot refuse, so without a script it
    // answers 0 and not an error.
    std::uint32_t retentionLimitAnswer = 0;
    // Scan sessions and their browsing, where a test scripts them; called on
    // the engine-call lanes.
    std::function<EngineResult<RootHandle>(const std::string&)> authorizeRootAnswer;
    // A hook that returns an empty vector reports success without roots, which callers see as
    // something other than the Unsupported of an unset hook.
    std::function<EngineResult<std::vector<RootHandle>>(const ScanRequest&)> beginSessionAnswer;
    std::function<EngineResult<std::vector<RootHandle>>(const std::string&, const std::vector<std::string>&)>
        beginStartupSessionAnswer;
    // Gets nothing but the session id, so a script of several batches must keep its own position,
    // for example a captured counter that picks the first batch on call 1 and the second on call
    // 2.
    std::function<EngineResult<ScanBatch>(const std::string&)> pollScanAnswer;
    std::function<EngineResult<ScanTerminal>(const std::string&)> cancelSessionAnswer;
    std::function<EngineResult<void>(const std::string&)> releaseCancelledSessionAnswer;
    // directoryPage() passes on the session id and the page request and drops the directory id and
    // the sort order. A hook cannot answer by directory, nor check which order was asked for.
    std::function<EngineResult<DirectoryPage>(const std::string&, const PageRequest&)> directoryPageAnswer;
    std::function<EngineResult<ReclaimRefinement>(const std::string&)> refineReclaimableAnswer;
    // The tile limit is passed on but not enforced: if the hook returns 12 tiles for a limit of
    // 10, the caller receives all 12. An absent directory id stays std::nullopt.
    std::function<EngineResult<Treemap>(const std::string&, const std::optional<std::string>&, std::uint32_t)>
        treemapAnswer;

    // The lifecycle calls carry LifecycleError and not EngineError, so the refusal has to be built
    // from that type to match the declared result. The observation calls have no hooks, so code
    // under test sees them refused in every test.
    std::expected<bool, LifecycleError> abandonAppObservation(const AppObservationHandle&) const override {
        return std::unexpected(LifecycleError::Unsupported);
    }
    std::expected<AppObservationStatus, LifecycleError> appObservationStatus(
        const AppObservationHandle&) const override {
        return std::unexpected(LifecycleError::Unsupported);
    }
    // The two arms of the conditional differ in type; it compiles because std::unexpected converts
    // to the EngineResult that the hook returns. The methods written as an `if` followed by a
    // return do the same work, so either form suits a new hook.
    EngineResult<RootHandle> authorizeRoot(const std::string& path) const override {
        return authorizeRootAnswer ? authorizeRootAnswer(path) : std::unexpected(EngineError::Unsupported);
    }
    std::expected<AppObservationHandle, LifecycleError> beginAppObservation(
        AppObservationKind) const override {
        return std::unexpected(LifecycleError::Unsupported);
    }
    // The claims calls have no hooks. As no handle is ever given out here, the calls that take one
    // have nothing to answer for and refuse as well.
    EngineResult<ClaimsOperationHandle> beginClaimsOperation(const std::string&,
                                                             const ClaimsQuery&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<std::vector<RootHandle>> beginSession(const ScanRequest& request) const override {
        return beginSessionAnswer ? beginSessionAnswer(request) : std::unexpected(EngineError::Unsupported);
    }
    // Does not fall back to beginSessionAnswer. Code that starts a scan under a reservation is
    // refused even where the plain start is scripted, so a test cannot mistake one path for the
    // other.
    EngineResult<std::vector<RootHandle>> beginSessionTracked(const ScanRequest&,
                                                              const LifecycleReservation&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    // This and the other cancel calls that return void have no way to report a refusal. They do
    // nothing and leave no trace, so a test cannot learn from the engine that they were called.
    void cancelAppsScan() const override {}
    EngineResult<void> cancelCleanup(const std::string& planId) const override {
        if (onCancelCleanup) return onCancelCleanup(planId);
        return std::unexpected(EngineError::Unsupported);
    }
    void cancelDeveloperScan() const override {}
    void cancelDuplicates(const std::string&) const override {}
    EngineResult<void> cancelEmptyTrash(const std::string&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    void cancelLargeOld() const override {}
    EngineResult<ScanTerminal> cancelSession(const std::string& id) const override {
        return cancelSessionAnswer ? cancelSessionAnswer(id) : std::unexpected(EngineError::Unsupported);
    }
    EngineResult<void> cancelUninstall(const std::string& planId) const override {
        if (onCancelUninstall) return onCancelUninstall(planId);
        return std::unexpected(EngineError::Unsupported);
    }
    Capabilities capabilities() const override { return capabilitiesAnswer; }
    EngineResult<CleanupCandidates> cleanupCandidates(const std::string& sessionId,
                                                      const std::string& cleanupLevel) const override {
        if (onCleanupCandidates) return onCleanupCandidates(sessionId, cleanupLevel);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<std::uint32_t> clearHistory() const override {
        if (onClearHistory) return onClearHistory();
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<CleanupConfirmation> confirmCleanup(const std::string& planId) const override {
        if (onConfirmCleanup) return onConfirmCleanup(planId);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<EmptyTrashConfirmation> confirmEmptyTrash(const EmptyTrashAck& ack) const override {
        if (onConfirmEmptyTrash) return onConfirmEmptyTrash(ack);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<UninstallConfirmation> confirmUninstall(const UninstallAck& ack) const override {
        if (onConfirmUninstall) return onConfirmUninstall(ack);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<ContentBreakdown> contentBreakdown(const std::string&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<DirectoryPage> directoryPage(const std::string& id, const std::optional<std::string>&,
                                              ChildSort, const PageRequest& page) const override {
        return directoryPageAnswer ? directoryPageAnswer(id, page) : std::unexpected(EngineError::Unsupported);
    }
    // The execute calls have no hooks. Code under test can get a cleanup, an emptying or an
    // uninstall accepted through the plain start calls, followed by polling.
    EngineResult<CleanupResult> executeCleanup(const std::string&, const std::string&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<EmptyTrashResult> executeEmptyTrash(const std::string&, const std::string&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<UninstallResult> executeUninstall(
        const std::string&, const std::string&,
        const std::optional<std::vector<RunningAppInput>>&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<ClaimsResult> findClaims(const std::string&, const ClaimsQuery&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<ClaimsResult> findClaimsOwned(const std::string&, const ClaimsQuery&,
                                               const LifecycleReservation&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<ClaimsResult> findClaimsPreissued(const ClaimsOperationHandle&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<DeveloperFilesResult> findDeveloperFiles(const std::string&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<DuplicatesResult> findDuplicates(const std::string&, const DuplicatesQuery&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<LargeOldResult> findLargeOld(const std::string&, const LargeOldQuery&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<LargeOldResult> findLargeOldOwned(const std::string&, const LargeOldQuery&,
                                                   const LifecycleReservation&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<LeftoversResult> findLeftovers(const LeftoversQuery&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<LeftoversResult> findLeftoversOwned(const LeftoversQuery&,
                                                     const AppObservationHandle&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<ScanTerminal> finishUnavailable(const std::string&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<std::vector<HistoryOperation>> history() const override {
        if (onHistory) return onHistory();
        return std::unexpected(EngineError::Unsupported);
    }
    std::uint32_t historyRetentionLimit() const override { return retentionLimitAnswer; }
    // Value-initialized on each call, so a caller that asks repeatedly sees no progress.
    LargeOldProgress largeOldProgress() const override { return {}; }
    EngineResult<void> lastScanClear() const override { return std::unexpected(EngineError::Unsupported); }
    // The result can be an error, a success without a record or a success with one. This is the
    // error, so a caller takes its failure path and not the one for having no saved scan.
    EngineResult<std::optional<LastScanRecord>> lastScanLoad() const override {
        return std::unexpected(EngineError::Unsupported);
    }
    LifecycleDomain lifecycleDomain() const override { return domain; }
    EngineResult<InstalledAppsResult> listInstalledApps() const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<InstalledAppsResult> listInstalledAppsOwned(const AppObservationHandle&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<TrashSummary> listTrash() const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<JournalOpenReport> openJournal() const override { return journalAnswer; }
    EngineResult<EmptyTrashPlan> planEmptyTrash() const override {
        if (onPlanEmptyTrash) return onPlanEmptyTrash();
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<UninstallPlanResult> planUninstall(
        const std::string& appId, const std::optional<std::vector<RunningAppInput>>& running) const override {
        if (onPlanUninstall) return onPlanUninstall(appId, running);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<ScanBatch> pollScan(const std::string& id) const override {
        return pollScanAnswer ? pollScanAnswer(id) : std::unexpected(EngineError::Unsupported);
    }
    EngineResult<CleanupPlan> prepareCleanup(const std::string& sessionId,
                                             const std::vector<std::string>& itemIds) const override {
        if (onPrepareCleanup) return onPrepareCleanup(sessionId, itemIds);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<CleanupPlan> prepareSelectedCleanup(
        const std::string& sessionId, const std::vector<std::string>& selectionIds, SelectionSource source,
        const std::vector<std::string>& keeperIds) const override {
        // The arguments must keep this order. Both id lists have the same type, so exchanging
        // selectionIds and keeperIds would still compile and would hand the hook the keepers as
        // the selection.
        if (onPrepareSelectedCleanup)
            return onPrepareSelectedCleanup(sessionId, selectionIds, source, keeperIds);
        return std::unexpected(EngineError::Unsupported);
    }
    // Agrees with lastScanLoad() and lastScanClear(), which both refuse: a caller that asks here
    // first has no reason to use them.
    bool recordsLastScan() const override { return false; }
    // Passes on the session id alone and drops the list, so a hook can script the answer but
    // cannot check what the caller put in the list.
    EngineResult<ReclaimRefinement> refineReclaimable(const std::string& id,
                                                      const std::vector<std::string>&) const override {
        return refineReclaimableAnswer ? refineReclaimableAnswer(id) : std::unexpected(EngineError::Unsupported);
    }
    std::expected<void, LifecycleError> releaseAppObservation(const AppObservationHandle&) const override {
        return std::unexpected(LifecycleError::Unsupported);
    }
    EngineResult<void> releaseCancelledSession(const std::string& id) const override {
        return releaseCancelledSessionAnswer ? releaseCancelledSessionAnswer(id) : std::unexpected(EngineError::Unsupported);
    }
    EngineResult<void> releaseCleanup(const std::string& planId) const override {
        if (onReleaseCleanup) return onReleaseCleanup(planId);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<void> releaseEmptyTrash(const std::string& planId) const override {
        if (onReleaseEmptyTrash) return onReleaseEmptyTrash(planId);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<void> releaseUninstall(const std::string& planId) const override {
        if (onReleaseUninstall) return onReleaseUninstall(planId);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<CleanupRevalidation> revalidateCleanup(const std::string& planId) const override {
        if (onRevalidateCleanup) return onRevalidateCleanup(planId);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<ScanSnapshot> sessionSnapshot(const std::string&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<void> setRunningApps(const std::vector<std::string>& bundleIds) const override {
        if (onSetRunningApps) return onSetRunningApps(bundleIds);
        return std::unexpected(EngineError::Unsupported);
    }
    bool sharesLifecycle(const LifecycleDomain& other) const override { return other == domain; }
    // The plan id and the token are both strings, so a wrong order would compile unnoticed; the
    // hook receives them in the order of the parameters.
    EngineResult<MutationReceipt> startCleanup(const std::string& planId,
                                               const std::string& token) const override {
        if (onStartCleanup) return onStartCleanup(planId, token);
        return std::unexpected(EngineError::Unsupported);
    }
    // The variants that take a reservation ignore the hooks of the plain start calls. A counter
    // kept in onStartCleanup therefore counts plain starts alone, and code that holds a
    // reservation sees a refusal.
    EngineResult<MutationReceipt> startCleanupOwned(const LifecycleReservation&, const std::string&,
                                                    const std::string&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<MutationReceipt> startEmptyTrash(const std::string& planId, const std::string& token) const override {
        if (onStartEmptyTrash) return onStartEmptyTrash(planId, token);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<MutationReceipt> startEmptyTrashOwned(const LifecycleReservation&, const std::string&,
                                                       const std::string&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<MutationReceipt> startUninstall(
        const std::string& planId, const std::string& token,
        const std::optional<std::vector<RunningAppInput>>& running) const override {
        if (onStartUninstall) return onStartUninstall(planId, token, running);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<MutationReceipt> startUninstallOwned(
        const LifecycleReservation&, const std::string&, const std::string&,
        const std::optional<std::vector<RunningAppInput>>&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    std::expected<void, LifecycleError> stopAppObservation(const AppObservationHandle&) const override {
        return std::unexpected(LifecycleError::Unsupported);
    }
    EngineResult<void> stopClaimsOperation(const ClaimsOperationHandle&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<TopPage> topEntries(const std::string&, TopKind, const PageRequest&) const override {
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<Treemap> treemap(const std::string& sessionId, const std::optional<std::string>& directoryId,
                                  std::uint32_t maxTiles) const override {
        return treemapAnswer ? treemapAnswer(sessionId, directoryId, maxTiles)
                             : std::unexpected(EngineError::Unsupported);
    }
    // No member changes this answer: it is whatever a value-initialized MutationReadiness says,
    // also in tests that script the mutation hooks.
    MutationReadiness mutationReadiness() const override { return {}; }
    EngineResult<MutationPoll> pollMutation(const std::string& operationId) const override {
        if (onPollMutation) return onPollMutation(operationId);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<void> releaseMutationResult(const std::string& operationId) const override {
        if (onReleaseMutationResult) return onReleaseMutationResult(operationId);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<MutationStatus> requestMutationStop(const std::string& operationId) const override {
        if (onRequestMutationStop) return onRequestMutationStop(operationId);
        return std::unexpected(EngineError::Unsupported);
    }
    EngineResult<MutationPoll> retryMutationFinalization(const std::string& operationId) const override {
        if (onRetryMutationFinalization) return onRetryMutationFinalization(operationId);
        return std::unexpected(EngineError::Unsupported);
    }
    // Looks at neither the store nor the other arguments, so the refusal does not depend on the
    // preferences a test prepared.
    std::expected<std::vector<RootHandle>, SavedScanError> beginSavedSession(
        const LocalPreferencesStore&, std::uint64_t, const std::string&) const override {
        return std::unexpected(SavedScanError::SessionRejected);
    }
    std::expected<std::vector<RootHandle>, SavedScanError> beginSavedSessionTracked(
        const LocalPreferencesStore&, std::uint64_t, const std::string&,
        const LifecycleReservation&) const override {
        return std::unexpected(SavedScanError::SessionRejected);
    }
    // The exclusions are passed on, not applied: whether an excluded path is missing from the
    // returned roots is up to the hook.
    EngineResult<std::vector<RootHandle>> beginStartupSession(
        const std::string& id, const std::vector<std::string>& exclusions) const override {
        return beginStartupSessionAnswer ? beginStartupSessionAnswer(id, exclusions)
                                         : std::unexpected(EngineError::Unsupported);
    }
};

}  // namespace scripted

using scripted::ScriptedEngine;

}  // namespace mvcore::testing
