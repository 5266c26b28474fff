// What the store brings back at launch, before any scan of this run: the
// operation journal (opening it reconciles an operation a crash left
// unfinished), the saved settings and the last completed scan.
#include <exception>
#include <functional>
#include <utility>

#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

namespace {

// A call that threw (the engine faulted, or the call was dropped at exit)
// answers as a refusal.
template <class T>
QCoro::Task<mvengine::EngineResult<T>> answerOf(EngineCallKind kind,
                                                std::function<mvengine::EngineResult<T>()> call) {
    try {
        mvengine::EngineResult<T> answer = co_await runOffMainThread(kind, std::move(call));
        co_return answer;
    } catch (const std::exception&) {
        co_return std::unexpected(mvengine::EngineError::Unsupported);
    }
}

}  // namespace

QCoro::Task<> LiveAppStore::checkJournal() {
    return checkJournalBody(QPointer<LiveAppStore>(this));
}

QCoro::Task<> LiveAppStore::checkJournalBody(QPointer<LiveAppStore> self) {
    // The flag is set before the first wait, so a second caller returns at
    // once instead of opening the journal again.
    if (!self || self->journalChecked_) co_return;
    self->journalChecked_ = true;
    const std::shared_ptr<JournalOpening> journal = self->journal_;
    // Reconciling may read a good deal: it goes on the lane of long waits,
    // never ahead of the polls of a scan.
    std::function<mvengine::EngineResult<mvengine::JournalOpenReport>()> open = [journal] {
        return journal->openJournal();
    };
    const mvengine::EngineResult<mvengine::JournalOpenReport> report =
        co_await answerOf(EngineCallKind::mutation, std::move(open));
    if (!self) co_return;
    if (!report) {
        // For the rest of the run: the cleanup gates read it, nothing retries.
        self->journalUnavailable_.set(true);
        co_return;
    }
    self->interrupted_.set(InterruptedOperationsNotice::make(*report));
}

void LiveAppStore::dismissInterrupted() {
    interrupted_.set(std::nullopt);
}

QCoro::Task<> LiveAppStore::restorePreferences() {
    return restorePreferencesBody(QPointer<LiveAppStore>(this));
}

QCoro::Task<> LiveAppStore::restorePreferencesBody(QPointer<LiveAppStore> self) {
    if (!self || self->isScanning() || self->preparing()) co_return;
    const QPointer<LivePreferencesController> controller = self->preferences_.get();
    if (!controller) co_return;
    co_await controller->reload();
    if (!self) co_return;
    // A failed reload is the controller's to show; the scope follows
    // whatever it holds now.
    self->refreshPreferencesSelection();
}

QCoro::Task<> LiveAppStore::restoreLastScan() {
    return restoreLastScanBody(QPointer<LiveAppStore>(this));
}

QCoro::Task<> LiveAppStore::restoreLastScanBody(QPointer<LiveAppStore> self) {
    if (!self || self->isScanning() || self->preparing()) co_return;
    if (self->state_->sessionID()) co_return;
    const std::shared_ptr<LastScanStoring> store = self->lastScanStore_;
    if (!store->recordsLastScan()) co_return;
    const std::optional<std::uint64_t> generation = self->restored_->beginLoad();
    if (!generation) co_return;

    std::function<mvengine::EngineResult<std::optional<mvengine::LastScanRecord>>()> load = [store] {
        return store->lastScanLoad();
    };
    mvengine::EngineResult<std::optional<mvengine::LastScanRecord>> loaded =
        co_await answerOf(EngineCallKind::instant, std::move(load));
    if (!self) co_return;
    // A record that cannot be read is shown as no record.
    std::optional<mvengine::LastScanRecord> record;
    if (loaded) record = std::move(*loaded);
    std::optional<mvengine::LastScanLargeOld> largeOld;
    if (record) largeOld = record->largeOld;

    // A scan published meanwhile has superseded the load, which then shows
    // nothing.
    self->restored_->finishLoad(*generation, std::move(record));
    // The saved search would overwrite a search of this run's own, or one
    // the user started while the record loaded.
    if (!self->state_->sessionID() && !self->oldFiles_->isRefreshing()) self->oldFiles_->restore(std::move(largeOld));
}

}  // namespace mvcore
