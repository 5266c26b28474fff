// The engine as every capability the store hands its models: when the
// application gives no finder, runner or store of its own, the models reach
// the engine through this one adapter, which forwards each call to the
// engine operation of the same name and passes answers and errors through
// unchanged.
#pragma once

#include <memory>

#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "MVCore/operations/OperationCapabilities.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVEngine/EngineProtocol.h"

namespace mvcore {

// Joins the store's models to the engine with one object that inherits many narrow interfaces, so
// each model sees only the operations it asks for. The adapter's one field is the shared engine
// pointer, so whatever lasts between calls, such as sessions, plans and running operations, is
// named by the ids the caller passes in. A destructive flow goes through prepare or plan, then
// confirm, then start, and start takes a token besides the plan id. Most operations answer with an
// EngineResult, which carries either a value or an error. The class is final, and its operations
// are const because they act through the pointer and do not change the adapter.
class EngineCapabilities final : public LargeFileFinding,
                                 public DeveloperFileFinding,
                                 public DuplicateFinding,
                                 public ClaimFinding,
                                 public ContentBreakdownFinding,
                                 public InstalledAppsFinding,
                                 public OldFilesSearchControlling,
                                 public TreemapQuerying,
                                 public TreemapDirectoryQuerying,
                                 public CleanupRunning,
                                 public TrashEmptying,
                                 public AppUninstalling,
                                 public JournalOpening,
                                 public LastScanStoring,
                                 public HistoryProviding {
public:
    // The pointer is taken by value and moved into engine_, so the adapter becomes a co-owner of
    // the engine and the engine lives at least as long as the adapter.
    explicit EngineCapabilities(std::shared_ptr<const mvengine::EngineProtocol> engine)
        : engine_(std::move(engine)) {}

    // Returned by reference, so reading it costs no change of the owner count. A caller that needs
    // the engine beyond the adapter's life must copy the pointer.
    const std::shared_ptr<const mvengine::EngineProtocol>& engine() const { return engine_; }

    mvengine::EngineResult<mvengine::LargeOldResult> findLargeOld(
        const std::string& sessionId, const mvengine::LargeOldQuery& query) const override;
    mvengine::EngineResult<mvengine::DeveloperFilesResult> findDeveloperFiles(
        const std::string& sessionId) const override;
    // Names no session, unlike cancelDuplicates, and returns void, so a caller learns nothing here
    // about whether there was a scan to stop.
    void cancelDeveloperScan() const override;
    mvengine::EngineResult<mvengine::DuplicatesResult> findDuplicates(
        const std::string& sessionId, const mvengine::DuplicatesQuery& query) const override;
    void cancelDuplicates(const std::string& sessionId) const override;
    mvengine::EngineResult<mvengine::ClaimsResult> findClaims(
        const std::string& sessionId, const mvengine::ClaimsQuery& query) const override;
    // Issues the computation at once on the calling thread; the work runs
    // exactly that computation and stops exactly it, never a later one.
    mvengine::EngineResult<std::shared_ptr<ClaimsWork>> makeClaimsWork(
        const std::string& sessionId, const mvengine::ClaimsQuery& query,
        std::shared_ptr<MVScheduler> scheduler) const override;
    mvengine::EngineResult<mvengine::ContentBreakdown> findContentBreakdown(
        const std::string& sessionId) const override;
    // Takes no session id, so the list of apps can be asked for before a scan has given one.
    mvengine::EngineResult<mvengine::InstalledAppsResult> listInstalledApps() const override;
    mvengine::EngineResult<mvengine::LeftoversResult> findLeftovers(
        const mvengine::LeftoversQuery& query) const override;
    void cancelAppsScan() const override;
    // Each issues an app observation at once on the calling thread; the
    // work's four steps all use that one observation.
    AppsResult<std::shared_ptr<AppsWork<mvengine::InstalledAppsResult>>> makeInventoryWork(
        std::shared_ptr<MVScheduler> scheduler) const override;
    AppsResult<std::shared_ptr<AppsWork<mvengine::LeftoversResult>>> makeLeftoversWork(
        const mvengine::LeftoversQuery& query, std::shared_ptr<MVScheduler> scheduler) const override;

    void cancelLargeOld() const override;
    // Returned by value without an EngineResult, so a poller gets a plain set of figures and has
    // no error case to handle.
    mvengine::LargeOldProgress largeOldProgress() const override;
    // A directoryId of nullopt is a different request from an empty string, so keep the optional
    // intact on its way to the engine.
    mvengine::EngineResult<mvengine::Treemap> treemap(const std::string& sessionId,
                                                      const std::optional<std::string>& directoryId,
                                                      std::uint32_t maxTiles) const override;
    mvengine::EngineResult<mvengine::DirectoryPage> directoryPage(
        const std::string& sessionId, const std::optional<std::string>& directoryId, mvengine::ChildSort sort,
        const mvengine::PageRequest& page) const override;

    // This call and the three after it are keyed by the operation id alone, not by a plan or
    // session. Where several bases declare the same signature, this one override answers for each
    // of them.
    mvengine::EngineResult<mvengine::MutationPoll> pollMutation(
        const std::string& operationId) const override;
    mvengine::EngineResult<mvengine::MutationPoll> retryMutationFinalization(
        const std::string& operationId) const override;
    mvengine::EngineResult<mvengine::MutationStatus> requestMutationStop(
        const std::string& operationId) const override;
    mvengine::EngineResult<void> releaseMutationResult(const std::string& operationId) const override;

    mvengine::EngineResult<mvengine::CleanupCandidates> cleanupCandidates(
        const std::string& sessionId, const std::string& cleanupLevel) const override;
    mvengine::EngineResult<mvengine::CleanupPlan> prepareCleanup(
        const std::string& sessionId, const std::vector<std::string>& itemIds) const override;
    // Carries more than prepareCleanup does: the source of the selection and a separate list of
    // keeper ids. The two lists have the same type, so swapping them would still compile.
    mvengine::EngineResult<mvengine::CleanupPlan> prepareSelectedCleanup(
        const std::string& sessionId, const std::vector<std::string>& selectionIds,
        mvengine::SelectionSource source, const std::vector<std::string>& keeperIds) const override;
    mvengine::EngineResult<mvengine::CleanupRevalidation> revalidateCleanup(
        const std::string& planId) const override;
    mvengine::EngineResult<mvengine::CleanupConfirmation> confirmCleanup(
        const std::string& planId) const override;
    // Both arguments are strings, so the compiler cannot catch a swap: the plan id comes first and
    // the confirmation token second.
    mvengine::EngineResult<mvengine::MutationReceipt> startCleanup(
        const std::string& planId, const std::string& confirmationToken) const override;
    mvengine::EngineResult<void> cancelCleanup(const std::string& planId) const override;
    mvengine::EngineResult<void> releaseCleanup(const std::string& planId) const override;
    mvengine::EngineResult<void> setRunningApps(const std::vector<std::string>& bundleIds) const override;

    mvengine::EngineResult<mvengine::EmptyTrashPlan> planEmptyTrash() const override;
    // Confirms with an acknowledgement object, where confirmCleanup takes the bare plan id.
    mvengine::EngineResult<mvengine::EmptyTrashConfirmation> confirmEmptyTrash(
        const mvengine::EmptyTrashAck& ack) const override;
    mvengine::EngineResult<mvengine::MutationReceipt> startEmptyTrash(
        const std::string& planId, const std::string& token) const override;
    mvengine::EngineResult<void> cancelEmptyTrash(const std::string& planId) const override;
    mvengine::EngineResult<void> releaseEmptyTrash(const std::string& planId) const override;

    // A nullopt running list means that no list was given, while an empty one is a given list with
    // no entries. Do not turn one into the other.
    mvengine::EngineResult<mvengine::UninstallPlanResult> planUninstall(
        const std::string& appId,
        const std::optional<std::vector<mvengine::RunningAppInput>>& running) const override;
    mvengine::EngineResult<mvengine::UninstallConfirmation> confirmUninstall(
        const mvengine::UninstallAck& ack) const override;
    // Takes the running apps again rather than relying on the list given to planUninstall, so a
    // caller can pass a newer one at the start.
    mvengine::EngineResult<mvengine::MutationReceipt> startUninstall(
        const std::string& planId, const std::string& token,
        const std::optional<std::vector<mvengine::RunningAppInput>>& running) const override;
    mvengine::EngineResult<void> cancelUninstall(const std::string& planId) const override;
    mvengine::EngineResult<void> releaseUninstall(const std::string& planId) const override;

    mvengine::EngineResult<mvengine::JournalOpenReport> openJournal() const override;
    bool recordsLastScan() const override;
    // Has three outcomes: an error, a success holding nullopt, and a success holding a record.
    // Test the result first and then the optional inside it.
    mvengine::EngineResult<std::optional<mvengine::LastScanRecord>> lastScanLoad() const override;
    mvengine::EngineResult<std::vector<mvengine::HistoryOperation>> history() const override;
    std::uint32_t historyRetentionLimit() const override;
    mvengine::EngineResult<std::uint32_t> clearHistory() const override;

private:
    // Points to a const engine, so only const operations of EngineProtocol can be called through
    // it. Sharing ownership of the adapter therefore keeps the engine alive as well.
    std::shared_ptr<const mvengine::EngineProtocol> engine_;
};

}  // namespace mvcore
