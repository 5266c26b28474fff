// The store's side of the Old Files screen: where the scan stands, the
// settings loaded once, and a search of the completed scan that waits while
// that scan's sections are being started.
#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

namespace {

// A search waiting for the sections looks again this often, in seconds.
constexpr double oldFilesQueueInterval = 0.1;
// How long the search itself may wait for a busy engine, in seconds.
constexpr double oldFilesBusyWindow = 30.0;

bool completed(const std::optional<mvengine::ScanTerminal>& terminal) {
    return terminal && std::holds_alternative<mvengine::ScanTerminalCompleted>(*terminal);
}

QCoro::Task<> nothingToLoad() {
    co_return;
}

}  // namespace

LiveAppStore::OldFilesQueueStop::~OldFilesQueueStop() {
    source.request_stop();
    endWaits(source.get_token());
}

QString LiveAppStore::scanActionLabel() const {
    return isStartupDisk() ? QStringLiteral("Scan Disk") : QStringLiteral("Scan Selected Folders");
}

OldFilesContext LiveAppStore::oldFilesContext() const {
    OldFilesContext context{
        .sessionID = state_->sessionID(),
        .scanRunning = isScanning(),
        .scanCompleted = completed(state_->terminal()),
        .staleDays = staleDays(),
        .scanLabel = scanActionLabel(),
        .searchQueued = oldFilesWaiting(),
        .scope = {},
    };
    const std::optional<mvengine::ScanSnapshot>& snapshot = state_->snapshot();
    const std::optional<QString>& session = state_->sessionID();
    if (!context.scanCompleted || !snapshot || !session || snapshot->sessionId != session->toStdString() ||
        snapshot->roots.empty()) {
        return context;
    }
    if (scannedStartupDisk().value_or(false)) {
        context.scope.value = OldFilesScanScope::StartupDisk{};
        return context;
    }
    OldFilesScanScope::Folders folders;
    for (const mvengine::RootHandle& root : snapshot->roots) {
        folders.paths.push_back(QString::fromStdString(root.displayPath));
    }
    context.scope.value = std::move(folders);
    return context;
}

QCoro::Task<> LiveAppStore::loadOldFilesIfNeeded() {
    if (oldFilesLoaded_) return nothingToLoad();
    // Set before the load: a second call while it runs loads nothing, and a
    // failed load is reported by the model itself.
    oldFilesLoaded_ = true;
    return oldFiles_->load();
}

void LiveAppStore::searchOldFiles() {
    const std::optional<QString> session = state_->sessionID();
    if (!session || !completed(state_->terminal()) || oldFilesWaiting() || oldFiles_->isRefreshing()) return;
    const std::int64_t run = ++oldFilesRun_;
    oldFilesWaiting_.set(true);
    // Runs on by itself; the store holds no handle of it.
    (void)queuedOldFilesSearch(QPointer<LiveAppStore>(this), scheduler_, oldFilesQueueStop_.source.get_token(),
                               run, *session);
}

QCoro::Task<> LiveAppStore::queuedOldFilesSearch(QPointer<LiveAppStore> self,
                                                 std::shared_ptr<MVScheduler> scheduler, std::stop_token token,
                                                 std::int64_t run, QString session) {
    // Each look sees a cancel, a reset, a new scan or the end of the
    // sections start.
    const auto stillAsked = [&] { return self->oldFilesRun_ == run && self->state_->sessionID() == session; };
    while (self && self->sectionsSession().has_value() && stillAsked()) {
        const bool slept = co_await delay(scheduler, oldFilesQueueInterval, token);
        (void)slept;  // an early wake is ignored: the conditions decide
        // Woken because the store is going away.
        if (token.stop_requested()) co_return;
    }
    if (!self || !stillAsked()) co_return;  // whoever changed the run cleared the queue
    self->oldFilesWaiting_.set(false);
    QCoro::Task<> search = self->oldFiles_->refresh(session, self->oldFilesContext().scope, oldFilesBusyWindow);
    co_await std::move(search);
}

void LiveAppStore::cancelOldFilesSearch() {
    ++oldFilesRun_;
    oldFilesWaiting_.set(false);
    oldFiles_->cancel();
}

void LiveAppStore::resetOldFilesSearch() {
    ++oldFilesRun_;
    oldFilesWaiting_.set(false);
    oldFiles_->reset();
}

}  // namespace mvcore
