/*
 * Tracks whether the process has Full Disk Access and turns each probe result into state that a
 * view can observe. A probe answer enters through LiveAccessProvider::refresh(), which caches it
 * and fires a waiting grant callback; LiveAccessModel::refresh() then copies it into its
 * properties, updates the memory, and derives the revoked flag and the polling from them. The
 * order matters: provider first, then status and memory, then the derived values. A scan is
 * bracketed by beginScan(), observe() and finishScan(), all matched on one session identifier.
 */
#include "MVCore/foundation/FullDiskAccess.h"

#include <limits>
#include <utility>

#include "MVCore/foundation/SettingsFile.h"

namespace mvcore {

FullDiskAccessStatus EngineFullDiskAccessProbe::currentStatus() {
    return mvengine::probeFullDiskAccess();
}

// A false answer means openFullDiskAccessSettings() stores no callback, so with this opener a
// grant is noticed only through the model's own refreshes.
bool WorkspaceSystemSettingsOpener::open(const QUrl&) {
    return false;
}

bool UnavailableSystemSettingsOpener::open(const QUrl&) {
    return false;
}

// This default knows two answers only and never yields Unknown. A provider that keeps it has
// missing access read as Denied, which the model treats as a revocation if access was granted
// before.
FullDiskAccessStatus AccessProvider::fullDiskAccessStatus() const {
    return hasFullDiskAccess() ? FullDiskAccessStatus::Granted : FullDiskAccessStatus::Denied;
}

// With this default the model keeps its waiting flag after opening the settings, until the grant
// callback or a refresh with access clears it.
bool AccessProvider::isAwaitingGrant() const {
    return true;
}

void AccessProvider::refresh() {}

// Withdraws the pending callback without keeping the provider's slot alive; once the provider is
// gone, cancel() does nothing. The handles share one slot, so cancel() clears whatever callback is
// in it. That is why the model cancels its old handle before asking for a new one.
class LiveAccessProvider::Cancel final : public MVCancellable {
public:
    explicit Cancel(std::weak_ptr<PendingGrant> pending) : pending_(std::move(pending)) {}
    void cancel() override {
        if (const auto pending = pending_.lock()) pending->reset();
    }

private:
    std::weak_ptr<PendingGrant> pending_;
};

// The probe must not be null, since it is called right here. status_ is declared after probe_ and
// is therefore initialized after it, which this first call depends on.
LiveAccessProvider::LiveAccessProvider(std::shared_ptr<FullDiskAccessProbe> probe,
                                       std::shared_ptr<SystemSettingsOpener> opener)
    : probe_(std::move(probe)),
      opener_(opener ? std::move(opener) : std::make_shared<WorkspaceSystemSettingsOpener>()),
      status_(probe_->currentStatus()) {}

QUrl LiveAccessProvider::settingsURL() {
    return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
}

bool LiveAccessProvider::hasFullDiskAccess() const {
    return status_ == FullDiskAccessStatus::Granted;
}

FullDiskAccessStatus LiveAccessProvider::fullDiskAccessStatus() const {
    return status_;
}

// The callback is stored only if the pane opened, and it replaces one still waiting. It must be
// callable, because refresh() invokes it unchecked. With access already present it runs before
// this method returns, so the caller does not hold the handle yet.
std::shared_ptr<MVCancellable> LiveAccessProvider::openFullDiskAccessSettings(std::function<void()> onGranted) {
    auto cancel = std::make_shared<Cancel>(pendingGrant_);
    if (opener_->open(settingsURL())) {
        *pendingGrant_ = std::move(onGranted);
        // A grant that already exists is reported at once.
        refresh();
    }
    return cancel;
}

bool LiveAccessProvider::isAwaitingGrant() const {
    return pendingGrant_->has_value();
}

void LiveAccessProvider::refresh() {
    status_ = probe_->currentStatus();
    if (status_ == FullDiskAccessStatus::Granted && pendingGrant_->has_value()) {
        // The callback is moved out and the slot emptied before the call. It thus runs once,
        // isAwaitingGrant() is already false inside it, and a cancel or a new request made from it
        // cannot destroy the function being run.
        const std::function<void()> granted = std::move(**pendingGrant_);
        pendingGrant_->reset();
        granted();
    }
}

// Changing this key would lose the stored answer, and a revocation would then look like a first
// run.
QString UserDefaultsFullDiskAccessMemory::key() {
    return QStringLiteral("com.tessaryn.morvane.fullDiskAccessWasGranted");
}

bool UserDefaultsFullDiskAccessMemory::wasGranted() const {
    return defaults_->value(key(), false).toBool();
}

void UserDefaultsFullDiskAccessMemory::setWasGranted(bool granted) {
    // Every refresh with access says so again, a scan's start among them. A
    // set value rewrites the whole settings file, through a temporary file
    // and a lock file beside it, even when it is the stored one; written
    // while a scan walks the home, those files come and go under it and the
    // scan reads as partial. Only a change is written.
    if (wasGranted() == granted) return;
    // Left unsaved when the settings file does not read whole: the settings
    // object would write back only what it could read.
    if (SettingsFile::readsWhole(defaults_->fileName())) defaults_->setValue(key(), granted);
}

// observation_ is declared first because the properties below are constructed with it. The initial
// state comes from what the provider already holds; no new probe is requested here.
LiveAccessModel::LiveAccessModel(std::shared_ptr<AccessProvider> provider, QObject* center,
                                 const char* activationName, std::shared_ptr<FullDiskAccessMemory> memory,
                                 double pollInterval, std::shared_ptr<MVScheduler> scheduler)
    : observation_([this] { emit changed(); }),
      hasFullDiskAccess_(false, observation_),
      status_(FullDiskAccessStatus::Unknown, observation_),
      wasRevoked_(false, observation_),
      waitingForSystemSettings_(false, observation_),
      showsGuide_(false, observation_),
      skippedProtectedCount_(0, observation_),
      scanStartedWithAccess_(std::nullopt, observation_),
      scanFinished_(false, observation_),
      capturedSessionID_(std::nullopt, observation_),
      provider_(provider ? std::move(provider)
                         : std::make_shared<LiveAccessProvider>(std::make_shared<EngineFullDiskAccessProbe>())),
      memory_(memory ? std::move(memory) : std::make_shared<InMemoryFullDiskAccessMemory>(false)),
      scheduler_(scheduler ? std::move(scheduler) : std::make_shared<TimerScheduler>()),
      pollInterval_(pollInterval) {
    const ObservationBatch::Scope operation = observation_.scope();
    hasFullDiskAccess_.set(provider_->hasFullDiskAccess());
    status_.set(provider_->fullDiskAccessStatus());
    // Only a grant is recorded. A denial leaves the stored true in place, since updateRevoked()
    // needs it to recognize that access was lost.
    if (hasFullDiskAccess()) memory_->setWasGranted(true);
    updateRevoked();
    // The connection ends with the model.
    if (center != nullptr && activationName != nullptr) connect(center, activationName, this, SLOT(refresh()));
    updateMonitoring();
}

// Polling is dropped while the members that refresh() uses still exist. A grant callback left in
// the provider is harmless to a destroyed model, as it checks its QPointer first.
LiveAccessModel::~LiveAccessModel() {
    monitor_.reset();
}

bool LiveAccessModel::isLimited() const {
    return skippedProtectedCount() > 0;
}

// A start status of Unknown counts as started without access. For example, a finished scan that
// began as Denied and skipped 3 locations needs a rescan once access is granted; one that began as
// Granted does not, whatever it skipped.
bool LiveAccessModel::needsRescan() const {
    return scanFinished() && capturedSessionID_->has_value() &&
           scanStartedWithAccess() != FullDiskAccessStatus::Granted && skippedProtectedCount() > 0 &&
           hasFullDiskAccess();
}

// An unknown status is no revocation: only a probe that says denied is.
void LiveAccessModel::updateRevoked() {
    wasRevoked_.set(memory_->wasGranted() && status() == FullDiskAccessStatus::Denied);
}

void LiveAccessModel::refresh() {
    const ObservationBatch::Scope operation = observation_.scope();
    // Must precede the reads below, which return the provider's cached answer. It can run the
    // grant callback from openSystemSettings() before it returns; the steps below then set the
    // same values again.
    provider_->refresh();
    hasFullDiskAccess_.set(provider_->hasFullDiskAccess());
    status_.set(provider_->fullDiskAccessStatus());
    if (hasFullDiskAccess()) {
        // Needed besides the callback: where no pane could be opened no callback is pending, yet
        // the guide may be showing.
        waitingForSystemSettings_.set(false);
        showsGuide_.set(false);
        memory_->setWasGranted(true);
    }
    updateRevoked();
    updateMonitoring();
}

// One polling task at most, for as long as access is missing (an unknown
// status included); it ends by itself once a refresh sees the grant.
void LiveAccessModel::updateMonitoring() {
    if (hasFullDiskAccess()) {
        monitor_.reset();
        return;
    }
    // A running task is left alone, so a refresh on activation does not restart the interval.
    if (!monitor_) {
        monitor_ = CancellableTask::start(pollWhileMissing, QPointer<LiveAccessModel>(this), scheduler_, pollInterval_);
    }
}

// Static, with its parameters taken by value, so the suspended coroutine owns what it needs and
// does not rely on a model that may be destroyed during the delay.
QCoro::Task<> LiveAccessModel::pollWhileMissing(std::stop_token token, QPointer<LiveAccessModel> model,
                                                std::shared_ptr<MVScheduler> scheduler, double interval) {
    while (true) {
        const bool slept = co_await delay(scheduler, interval, token);
        if (!slept || token.stop_requested() || model.isNull()) co_return;
        model->refresh();
        // The refresh may have found access and reset the monitor that owns this very task, so the
        // token is checked again before another delay.
        if (token.stop_requested()) co_return;
    }
}

void LiveAccessModel::openSystemSettings() {
    const ObservationBatch::Scope operation = observation_.scope();
    if (job_) job_->cancel();
    // Both flags are set before the provider is called, because the callback may run inside that
    // call and clear them. Set afterwards, they would stay on despite the grant.
    waitingForSystemSettings_.set(true);
    showsGuide_.set(!hasFullDiskAccess());
    // The provider is shared and can outlive the model, hence the guarded pointer instead of a
    // captured this.
    QPointer<LiveAccessModel> self(this);
    job_ = provider_->openFullDiskAccessSettings([self] {
        if (!self) return;
        const ObservationBatch::Scope operation = self->observation_.scope();
        self->waitingForSystemSettings_.set(false);
        self->showsGuide_.set(false);
        self->hasFullDiskAccess_.set(true);
        self->status_.set(FullDiskAccessStatus::Granted);
        self->memory_->setWasGranted(true);
        self->wasRevoked_.set(false);
        self->updateMonitoring();
    });
    // The pane could not be opened, or the grant was reported at once.
    if (!provider_->isAwaitingGrant()) waitingForSystemSettings_.set(false);
}

// Forgetting the grant keeps the next refresh that is still denied from raising the notice again.
// A later grant is remembered anew, so a second revocation can be reported.
void LiveAccessModel::acknowledgeRevoked() {
    const ObservationBatch::Scope operation = observation_.scope();
    memory_->setWasGranted(false);
    wasRevoked_.set(false);
}

// Hides the guide only; polling and a pending grant callback continue.
void LiveAccessModel::dismissGuide() {
    showsGuide_.set(false);
}

void LiveAccessModel::beginScan(const QString& sessionID) {
    const ObservationBatch::Scope operation = observation_.scope();
    // Clears the previous scan's session, count and finished flag. The refresh that follows makes
    // the recorded start status current rather than that of the last poll.
    observe(nullptr);
    refresh();
    capturedSessionID_.set(sessionID);
    scanStartedWithAccess_.set(status());
}

// Snapshots of a session other than the captured one are ignored.
void LiveAccessModel::observe(const mvengine::ScanSnapshot* snapshot) {
    const ObservationBatch::Scope operation = observation_.scope();
    if (snapshot != nullptr && capturedSessionID_->has_value() &&
        QString::fromStdString(snapshot->sessionId) != *capturedSessionID_.get()) {
        return;
    }
    if (snapshot == nullptr) {
        capturedSessionID_.set(std::nullopt);
        scanStartedWithAccess_.set(std::nullopt);
        scanFinished_.set(false);
    }
    // Counted from zero for each snapshot, so repeated snapshots do not add up. Permission issues
    // of 2 and 5 give 7; at one below the maximum, a further 5 gives the maximum.
    std::uint64_t skipped = 0;
    if (snapshot != nullptr) {
        for (const mvengine::ScanIssue& issue : snapshot->issues) {
            if (issue.kind != mvengine::IssueKind::PermissionDenied) continue;
            // Saturates rather than wrapping to a small count.
            skipped = issue.count > std::numeric_limits<std::uint64_t>::max() - skipped
                          ? std::numeric_limits<std::uint64_t>::max()
                          : skipped + issue.count;
        }
    }
    skippedProtectedCount_.set(skipped);
}

// A late finish from an earlier session does not match and leaves the current scan unfinished.
void LiveAccessModel::finishScan(const QString& sessionID) {
    if (capturedSessionID_->has_value() && *capturedSessionID_.get() == sessionID) scanFinished_.set(true);
}

namespace FullDiskAccessGuide {

QString title() {
    return QStringLiteral("Turn on Full Disk Access for Morvane");
}

// The last step's promise rests on polling and on refresh() clearing showsGuide once access is
// seen.
QStringList steps() {
    return {
        QStringLiteral("In the list, find Morvane and turn its switch on. Not listed? Click + below the list, choose "
                       "Morvane in Applications, and confirm with Touch ID or your password."),
        QStringLiteral(
            "If macOS offers Quit & Reopen, click it. If Morvane closes, open it again and start the scan."),
        QStringLiteral("Come back to Morvane. It notices the change by itself and this window closes."),
    };
}

QString note() {
    return QStringLiteral(
        "Nothing is changed or uploaded. This only lets Morvane see folders such as Mail and Safari, so the scan is "
        "complete.");
}

QString closeLabel() {
    return QStringLiteral("Close");
}

}  // namespace FullDiskAccessGuide

}  // namespace mvcore
