/*
 * Carries requests from the sections and the store to one shared engine. Plain calls pass their
 * arguments on unchanged and hand back the engine's answer as it is, so errors reach the caller
 * untranslated. The three `make...Work` methods do more: they have the engine issue a handle
 * first, then pack the calls on that handle into a work object that a scheduler can run. The
 * work's bodies share ownership of the engine, so they stay valid after this object is gone.
 * Plans, operations and sessions are named by string identifiers, and nothing about them is stored
 * or checked here.
 */
#include "MVCore/store/EngineCapabilities.h"

#include <utility>

#include "MVCore/sections/AppsWork.h"
#include "MVCore/sections/ClaimsWork.h"

namespace mvcore {

mvengine::EngineResult<mvengine::LargeOldResult> EngineCapabilities::findLargeOld(
    const std::string& sessionId, const mvengine::LargeOldQuery& query) const {
    return engine_->findLargeOld(sessionId, query);
}

mvengine::EngineResult<mvengine::DeveloperFilesResult> EngineCapabilities::findDeveloperFiles(
    const std::string& sessionId) const {
    return engine_->findDeveloperFiles(sessionId);
}

// Takes no session, unlike `cancelDuplicates`, so the caller cannot say whose scan is meant.
// Nothing is returned either; the outcome has to be read from the search itself.
void EngineCapabilities::cancelDeveloperScan() const {
    engine_->cancelDeveloperScan();
}

mvengine::EngineResult<mvengine::DuplicatesResult> EngineCapabilities::findDuplicates(
    const std::string& sessionId, const mvengine::DuplicatesQuery& query) const {
    return engine_->findDuplicates(sessionId, query);
}

void EngineCapabilities::cancelDuplicates(const std::string& sessionId) const {
    engine_->cancelDuplicates(sessionId);
}

// Runs in the calling thread and yields no handle. A search that must be stopped by its own handle
// goes through `makeClaimsWork`.
mvengine::EngineResult<mvengine::ClaimsResult> EngineCapabilities::findClaims(
    const std::string& sessionId, const mvengine::ClaimsQuery& query) const {
    return engine_->findClaims(sessionId, query);
}

mvengine::EngineResult<std::shared_ptr<ClaimsWork>> EngineCapabilities::makeClaimsWork(
    const std::string& sessionId, const mvengine::ClaimsQuery& query,
    std::shared_ptr<MVScheduler> scheduler) const {
    // Issued before the work exists, because the run and stop bodies must name the same operation.
    // A refusal is returned at once, and then no work is built.
    mvengine::EngineResult<mvengine::ClaimsOperationHandle> issued =
        engine_->beginClaimsOperation(sessionId, query);
    if (!issued) return std::unexpected(issued.error());
    // Each body holds the engine and the handle until the work is retired.
    ClaimsWork::RunBody run = [engine = engine_, handle = *issued] {
        // The query is not captured: the engine received it when the operation was begun, and the
        // handle alone stands for it here.
        return engine->findClaimsPreissued(handle);
    };
    // The captures are copies of the engine pointer and the handle, not `this`. Capturing `this`
    // would tie a work still running to the lifetime of this object.
    ClaimsWork::StopBody stop = [engine = engine_, handle = *issued] {
        return engine->stopClaimsOperation(handle);
    };
    return std::make_shared<ClaimsWork>(std::move(run), std::move(stop), std::move(scheduler));
}

mvengine::EngineResult<mvengine::ContentBreakdown> EngineCapabilities::findContentBreakdown(
    const std::string& sessionId) const {
    return engine_->contentBreakdown(sessionId);
}

mvengine::EngineResult<mvengine::InstalledAppsResult> EngineCapabilities::listInstalledApps() const {
    return engine_->listInstalledApps();
}

mvengine::EngineResult<mvengine::LeftoversResult> EngineCapabilities::findLeftovers(
    const mvengine::LeftoversQuery& query) const {
    return engine_->findLeftovers(query);
}

// Names no particular observation. Stopping one issued observation is the task of the stop body
// built in `appObservationWork`.
void EngineCapabilities::cancelAppsScan() const {
    engine_->cancelAppsScan();
}

namespace {

// A work over one issued app observation: every body holds the engine and
// the handle until the work goes.
template <class Result>
std::shared_ptr<AppsWork<Result>> appObservationWork(std::shared_ptr<const mvengine::EngineProtocol> engine,
                                                     const mvengine::AppObservationHandle& handle,
                                                     typename AppsWork<Result>::RunBody run,
                                                     std::shared_ptr<MVScheduler> scheduler) {
    // Both parameters are captured by copy, although `handle` arrives as a reference: it refers to
    // a local of the calling method, which is gone once the work has been returned.
    AppsWorkBase::StopBody stop = [engine, handle] { return appsResult(engine->stopAppObservation(handle)); };
    // Stop, abandon and release are separate engine calls on the same handle. They are only bound
    // here; when each one runs is up to the work.
    AppsWorkBase::AbandonBody abandon = [engine, handle] {
        return appsResult(engine->abandonAppObservation(handle));
    };
    AppsWorkBase::ReleaseBody release = [engine, handle] {
        return appsResult(engine->releaseAppObservation(handle));
    };
    // Only the run body differs between kinds of observation, so the caller supplies it and the
    // other three are shared.
    return std::make_shared<AppsWork<Result>>(std::move(run), std::move(stop), std::move(abandon),
                                              std::move(release), std::move(scheduler));
}

}  // namespace

AppsResult<std::shared_ptr<AppsWork<mvengine::InstalledAppsResult>>> EngineCapabilities::makeInventoryWork(
    std::shared_ptr<MVScheduler> scheduler) const {
    auto issued = engine_->beginAppObservation(mvengine::AppObservationKind::InstalledApps);
    // The engine's error is wrapped because this method answers with an `AppsResult`. No handle
    // was issued on this path, so there is nothing to release.
    if (!issued) return std::unexpected(AppsError(issued.error()));
    InventoryWork::RunBody run = [engine = engine_, handle = *issued] {
        return appsResult(engine->listInstalledAppsOwned(handle));
    };
    // The result type has to be spelled out: it appears in the parameters only inside
    // `AppsWork<Result>::RunBody`, from which the compiler cannot deduce it.
    return appObservationWork<mvengine::InstalledAppsResult>(engine_, *issued, std::move(run),
                                                             std::move(scheduler));
}

AppsResult<std::shared_ptr<AppsWork<mvengine::LeftoversResult>>> EngineCapabilities::makeLeftoversWork(
    const mvengine::LeftoversQuery& query, std::shared_ptr<MVScheduler> scheduler) const {
    auto issued = engine_->beginAppObservation(mvengine::AppObservationKind::Leftovers);
    if (!issued) return std::unexpected(AppsError(issued.error()));
    // Beginning the observation told the engine only its kind, so the query travels with the run
    // body. It is copied, since the caller's reference may not outlive this call.
    LeftoversWork::RunBody run = [engine = engine_, handle = *issued, query] {
        return appsResult(engine->findLeftoversOwned(query, handle));
    };
    return appObservationWork<mvengine::LeftoversResult>(engine_, *issued, std::move(run),
                                                         std::move(scheduler));
}

void EngineCapabilities::cancelLargeOld() const {
    engine_->cancelLargeOld();
}

mvengine::LargeOldProgress EngineCapabilities::largeOldProgress() const {
    return engine_->largeOldProgress();
}

mvengine::EngineResult<mvengine::Treemap> EngineCapabilities::treemap(
    const std::string& sessionId, const std::optional<std::string>& directoryId,
    std::uint32_t maxTiles) const {
    return engine_->treemap(sessionId, directoryId, maxTiles);
}

mvengine::EngineResult<mvengine::DirectoryPage> EngineCapabilities::directoryPage(
    const std::string& sessionId, const std::optional<std::string>& directoryId, mvengine::ChildSort sort,
    const mvengine::PageRequest& page) const {
    return engine_->directoryPage(sessionId, directoryId, sort, page);
}

mvengine::EngineResult<mvengine::MutationPoll> EngineCapabilities::pollMutation(
    const std::string& operationId) const {
    return engine_->pollMutation(operationId);
}

mvengine::EngineResult<mvengine::MutationPoll> EngineCapabilities::retryMutationFinalization(
    const std::string& operationId) const {
    return engine_->retryMutationFinalization(operationId);
}

mvengine::EngineResult<mvengine::MutationStatus> EngineCapabilities::requestMutationStop(
    const std::string& operationId) const {
    return engine_->requestMutationStop(operationId);
}

mvengine::EngineResult<void> EngineCapabilities::releaseMutationResult(const std::string& operationId) const {
    return engine_->releaseMutationResult(operationId);
}

mvengine::EngineResult<mvengine::CleanupCandidates> EngineCapabilities::cleanupCandidates(
    const std::string& sessionId, const std::string& cleanupLevel) const {
    return engine_->cleanupCandidates(sessionId, cleanupLevel);
}

mvengine::EngineResult<mvengine::CleanupPlan> EngineCapabilities::prepareCleanup(
    const std::string& sessionId, const std::vector<std::string>& itemIds) const {
    return engine_->prepareCleanup(sessionId, itemIds);
}

// `selectionIds` and `keeperIds` have the same type, so swapping them would still compile; keep
// the order when changing this call.
mvengine::EngineResult<mvengine::CleanupPlan> EngineCapabilities::prepareSelectedCleanup(
    const std::string& sessionId, const std::vector<std::string>& selectionIds,
    mvengine::SelectionSource source, const std::vector<std::string>& keeperIds) const {
    return engine_->prepareSelectedCleanup(sessionId, selectionIds, source, keeperIds);
}

mvengine::EngineResult<mvengine::CleanupRevalidation> EngineCapabilities::revalidateCleanup(
    const std::string& planId) const {
    return engine_->revalidateCleanup(planId);
}

mvengine::EngineResult<mvengine::CleanupConfirmation> EngineCapabilities::confirmCleanup(
    const std::string& planId) const {
    return engine_->confirmCleanup(planId);
}

// Plan identifier and token are both plain strings, so the compiler cannot catch a swapped pair.
// The same holds for `startEmptyTrash` and `startUninstall`.
mvengine::EngineResult<mvengine::MutationReceipt> EngineCapabilities::startCleanup(
    const std::string& planId, const std::string& confirmationToken) const {
    return engine_->startCleanup(planId, confirmationToken);
}

mvengine::EngineResult<void> EngineCapabilities::cancelCleanup(const std::string& planId) const {
    return engine_->cancelCleanup(planId);
}

mvengine::EngineResult<void> EngineCapabilities::releaseCleanup(const std::string& planId) const {
    return engine_->releaseCleanup(planId);
}

mvengine::EngineResult<void> EngineCapabilities::setRunningApps(
    const std::vector<std::string>& bundleIds) const {
    return engine_->setRunningApps(bundleIds);
}

mvengine::EngineResult<mvengine::EmptyTrashPlan> EngineCapabilities::planEmptyTrash() const {
    return engine_->planEmptyTrash();
}

mvengine::EngineResult<mvengine::EmptyTrashConfirmation> EngineCapabilities::confirmEmptyTrash(
    const mvengine::EmptyTrashAck& ack) const {
    return engine_->confirmEmptyTrash(ack);
}

mvengine::EngineResult<mvengine::MutationReceipt> EngineCapabilities::startEmptyTrash(
    const std::string& planId, const std::string& token) const {
    return engine_->startEmptyTrash(planId, token);
}

mvengine::EngineResult<void> EngineCapabilities::cancelEmptyTrash(const std::string& planId) const {
    return engine_->cancelEmptyTrash(planId);
}

mvengine::EngineResult<void> EngineCapabilities::releaseEmptyTrash(const std::string& planId) const {
    return engine_->releaseEmptyTrash(planId);
}

// `running` can be absent or an empty list, and the two stay distinct on the way to the engine. Do
// not fold one into the other.
mvengine::EngineResult<mvengine::UninstallPlanResult> EngineCapabilities::planUninstall(
    const std::string& appId, const std::optional<std::vector<mvengine::RunningAppInput>>& running) const {
    return engine_->planUninstall(appId, running);
}

mvengine::EngineResult<mvengine::UninstallConfirmation> EngineCapabilities::confirmUninstall(
    const mvengine::UninstallAck& ack) const {
    return engine_->confirmUninstall(ack);
}

// The running applications are handed over again rather than taken from the planning call, so the
// caller can pass a newer list.
mvengine::EngineResult<mvengine::MutationReceipt> EngineCapabilities::startUninstall(
    const std::string& planId, const std::string& token,
    const std::optional<std::vector<mvengine::RunningAppInput>>& running) const {
    return engine_->startUninstall(planId, token, running);
}

mvengine::EngineResult<void> EngineCapabilities::cancelUninstall(const std::string& planId) const {
    return engine_->cancelUninstall(planId);
}

mvengine::EngineResult<void> EngineCapabilities::releaseUninstall(const std::string& planId) const {
    return engine_->releaseUninstall(planId);
}

mvengine::EngineResult<mvengine::JournalOpenReport> EngineCapabilities::openJournal() const {
    return engine_->openJournal();
}

bool EngineCapabilities::recordsLastScan() const {
    return engine_->recordsLastScan();
}

// Two levels to check: an error means the load failed, while a success may still hold an empty
// optional. Testing the outer result alone does not prove that a record exists.
mvengine::EngineResult<std::optional<mvengine::LastScanRecord>> EngineCapabilities::lastScanLoad() const {
    return engine_->lastScanLoad();
}

mvengine::EngineResult<std::vector<mvengine::HistoryOperation>> EngineCapabilities::history() const {
    return engine_->history();
}

std::uint32_t EngineCapabilities::historyRetentionLimit() const {
    return engine_->historyRetentionLimit();
}

mvengine::EngineResult<std::uint32_t> EngineCapabilities::clearHistory() const {
    return engine_->clearHistory();
}

}  // namespace mvcore
