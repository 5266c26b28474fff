// The store's reviews and confirmations: whether a destructive operation may
// start at all, the large-files and duplicates selections turned into
// cleanup candidates, and the calls that move the cleanup and Empty Trash
// flows. The flows themselves are the models'; the store keeps nothing
// between two calls.
#include <QPointer>

#include <utility>
#include <variant>

#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

namespace {

bool completed(const std::optional<mvengine::ScanTerminal>& terminal) {
    return terminal && std::holds_alternative<mvengine::ScanTerminalCompleted>(*terminal);
}

}  // namespace

// --- gates ---

bool LiveAppStore::trashIdle() const {
    return std::holds_alternative<LiveTrashModel::Flows::None>(trash_->flow()) &&
           !trash_->holdsMutationControl();
}

bool LiveAppStore::cleanupIdle() const {
    return std::holds_alternative<LiveCleanupModel::Flows::None>(cleanup_->flow()) &&
           !cleanup_->holdsMutationControl();
}

// Results that are out of date never reach a plan: the files may have
// changed since the scan, or the clock that dated it cannot be trusted.
bool LiveAppStore::passesConfirmGuard() const {
    return completed(state_->terminal()) && state_->sessionID().has_value() && canClean() &&
           !resultsOutOfDate();
}

bool LiveAppStore::passesReviewGuard() const {
    return passesConfirmGuard() && !isScanning() && trashIdle();
}

bool LiveAppStore::canEmptyTrash() const {
    return state_->capabilities().permanentDelete && !journalUnavailable() && !history_->isClearing() &&
           !isScanning() && !pendingBackgroundScan().has_value();
}

bool LiveAppStore::canClearHistory() const {
    return !isSheetBusy() && history_->canClear();
}

std::function<void()> LiveAppStore::refreshVolumeWhileAlive() {
    return [self = QPointer<LiveAppStore>(this)] {
        if (self && !self->tearingDown_) self->volume_->refresh();
    };
}

// --- the cleanup flow ---

void LiveAppStore::reviewCleanup() {
    if (!passesReviewGuard()) return;
    history_->suspendRefresh();
    cleanup_->review(cleanupRunner_);
}

void LiveAppStore::recheckCleanup() {
    cleanup_->recheck(cleanupRunner_);
}

void LiveAppStore::cancelCleanupReview() {
    cleanup_->cancelReview(cleanupRunner_);
}

// A running scan and a busy Empty Trash are not checked: the cleanup model
// acts only on a plan awaiting confirmation, which no review could have made
// under either.
void LiveAppStore::confirmCleanup() {
    if (!passesConfirmGuard()) return;
    // Without a snapshot the engine is not told of running applications at
    // all, which is not the same as telling it none run.
    std::optional<std::vector<std::string>> runningBundleIDs;
    if (const std::optional<std::vector<mvengine::RunningAppInput>> running = runningSnapshot_->snapshot()) {
        runningBundleIDs.emplace();
        runningBundleIDs->reserve(running->size());
        for (const mvengine::RunningAppInput& app : *running) runningBundleIDs->push_back(app.bundleId);
    }
    const QPointer<LiveAppStore> self(this);
    cleanup_->confirm(cleanupRunner_, std::move(runningBundleIDs), refreshVolumeWhileAlive(),
                      [self](const mvengine::CleanupResult& result) {
                          if (!self || self->tearingDown_) return;
                          if (const std::optional<AnalyticsEvent> event = moveToTrashFinished(result)) {
                              self->record(*event);
                          }
                      });
}

void LiveAppStore::stopCleanup() {
    cleanup_->stop();
}

void LiveAppStore::finishCleanup() {
    const std::set<std::string> moved = cleanup_->finish();
    large_->removeMoved(moved);
    duplicates_->removeMoved(moved);
}

// --- selections of the sections ---

void LiveAppStore::reviewLarge(const std::set<std::string>& visible) {
    if (!passesReviewGuard()) return;
    const std::optional<QString>& session = state_->sessionID();
    if (large_->session() != session) return;

    // Rows another section owns are counted there and never planned here,
    // as long as the claims of this session say so.
    LiveLargeModel::Selection owned;
    if (const auto* ready = std::get_if<LiveLargeModel::Phases::Ready>(&large_->phase())) {
        for (const mvengine::LargeOldRow& row : ready->result.items) {
            if (claims_->owner(row.displayPath, mvengine::Section::LargeOld, session))
                owned.insert(row.selectionId);
        }
    }
    std::vector<mvengine::CleanupCandidate> candidates;
    for (mvengine::CleanupCandidate& candidate : large_->selectedCandidates(owned)) {
        // A selected file the filters hide is not what the user sees, so it
        // is not planned.
        if (visible.contains(candidate.itemId)) candidates.push_back(std::move(candidate));
    }
    if (candidates.empty()) return;

    history_->suspendRefresh();
    if (!cleanupIdle()) return;
    cleanup_->reviewSelected(candidates, *session, mvengine::SelectionSource::LargeOld, {}, cleanupRunner_);
}

LiveDuplicatesModel::CopyIDs LiveAppStore::ownedDuplicateCopyIDs() const {
    LiveDuplicatesModel::CopyIDs owned;
    const std::optional<QString>& session = state_->sessionID();
    if (!session) return owned;
    const auto* ready = std::get_if<LiveDuplicatesModel::Phases::Ready>(&duplicates_->phase());
    if (ready == nullptr || ready->session != *session) return owned;
    const LiveClaimsModel::Owners claimed = claims_->owners(mvengine::Section::Duplicates, session);
    if (claimed.empty()) return owned;
    for (const mvengine::DuplicateSet& group : ready->result.groups) {
        for (const mvengine::DuplicateCopyRow& copy : group.copies) {
            for (const std::string& path : copy.displayPaths) {
                if (claimed.contains(std::string_view(path))) {
                    owned.insert(copy.id);
                    break;
                }
            }
        }
    }
    return owned;
}

void LiveAppStore::selectExtraDuplicateCopies() {
    if (!completed(state_->terminal()) || !state_->sessionID()) return;
    duplicates_->selectExtraCopies(ownedDuplicateCopyIDs());
}

void LiveAppStore::reviewDuplicates() {
    if (!passesReviewGuard() || !cleanupIdle()) return;
    const std::optional<QString>& session = state_->sessionID();
    const auto* ready = std::get_if<LiveDuplicatesModel::Phases::Ready>(&duplicates_->phase());
    if (ready == nullptr || ready->session != *session) return;

    const LiveDuplicatesModel::CopyIDs owned = ownedDuplicateCopyIDs();
    const std::vector<mvengine::CleanupCandidate> candidates = duplicates_->nextReviewCandidates(owned);
    if (candidates.empty()) return;
    // The batch counts as reviewed before any plan exists, so that a plan
    // that fails or is cancelled still moves the review on to the next one.
    duplicates_->markReviewed(candidates, owned);
    history_->suspendRefresh();

    LiveDuplicatesModel::CopyIDs copies;
    for (const mvengine::CleanupCandidate& candidate : candidates) copies.insert(candidate.itemId);
    const std::vector<std::string> keepers = duplicates_->keeperIDs(copies);
    if (!cleanupIdle()) return;
    cleanup_->reviewSelected(candidates, *session, mvengine::SelectionSource::Duplicates, keepers,
                             cleanupRunner_);
}

// --- Empty Trash ---

void LiveAppStore::askEmptyTrash() {
    if (!canEmptyTrash() || !trashIdle()) return;
    // A finished cleanup's result still open is closed as the user would,
    // so that only one destructive flow is open at a time.
    if (std::holds_alternative<LiveCleanupModel::Flows::Result>(cleanup_->flow())) finishCleanup();
    if (!cleanupIdle()) return;
    history_->suspendRefresh();
    trash_->ask(trashRunner_);
}

void LiveAppStore::cancelEmptyTrashReview() {
    trash_->cancelReview(trashRunner_);
}

void LiveAppStore::confirmEmptyTrash() {
    const QPointer<LiveAppStore> self(this);
    trash_->confirm(trashRunner_, refreshVolumeWhileAlive(),
                    [self](const mvengine::EmptyTrashResult& result) {
                        if (!self || self->tearingDown_) return;
                        if (const std::optional<AnalyticsEvent> event = emptyTrashFinished(result))
                            self->record(*event);
                    });
}

void LiveAppStore::stopEmptyTrash() {
    trash_->stop();
}

// A run or a plan awaiting confirmation is never closed from here.
void LiveAppStore::finishEmptyTrash() {
    trash_->finish();
}

// --- the history ---

QCoro::Task<> LiveAppStore::refreshHistory() {
    if (isSheetBusy()) {
        history_->suspendRefresh();
        co_return;
    }
    // The history model drops the answer by itself once it is gone.
    co_await history_->refresh(clock_());
}

}  // namespace mvcore
