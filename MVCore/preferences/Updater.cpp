#include "MVCore/preferences/Updater.h"

#include <QByteArray>
#include <QVariant>

#include <utility>

#include "MVCore/consent/ConsentBacking.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;

namespace {

// A JSON document that is a Boolean alone: "true" or "false" between
// optional JSON white space.
std::optional<bool> jsonBoolean(const QByteArray& bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (begin < end && blank(bytes[begin])) ++begin;
    while (end > begin && blank(bytes[end - 1])) --end;
    const QByteArrayView value(bytes.constData() + begin, end - begin);
    if (value == "true") return true;
    if (value == "false") return false;
    return std::nullopt;
}

QCoro::Task<UpdateCheckOutcome> upToDate() {
    co_return UpdateCheckOutcomes::UpToDate{u"0.0.0"_s};
}

// The shared check's body: the outcome function travels in the frame.
QCoro::Task<UpdateCheckOutcome> awaitOutcome(MockUpdaterService::Outcome outcome) {
    co_return co_await outcome();
}

}  // namespace

UpdateCheckFeedback::UpdateCheckFeedback(const UpdateCheckOutcome& outcome) {
    if (const auto* upToDate = std::get_if<UpdateCheckOutcomes::UpToDate>(&outcome)) {
        title = u"Morvane is up to date"_s;
        body = u"You have the latest version ("_s + upToDate->currentVersion + u")."_s;
    } else if (const auto* available = std::get_if<UpdateCheckOutcomes::UpdateAvailable>(&outcome)) {
        title = u"An update is available"_s;
        body = u"Version "_s + available->offer.version +
               u" is available. Nothing is installed until you choose to."_s;
    } else if (const auto* failed = std::get_if<UpdateCheckOutcomes::Failed>(&outcome)) {
        title = u"Could not check for updates"_s;
        switch (failed->failure) {
            case UpdateCheckFailure::verification:
                body =
                    u"The update could not be verified, so it was not installed. Your current version is unchanged."_s;
                break;
            case UpdateCheckFailure::feedUnavailable:
                body = u"The update server did not give a usable answer. Try again later."_s;
                break;
            case UpdateCheckFailure::unsupportedSystem:
                body =
                    u"The newest version needs a newer macOS than this Mac runs. Your current version is unchanged."_s;
                break;
        }
    } else {
        title = u"You appear to be offline"_s;
        body = u"Morvane could not reach the update server. Check your internet connection and try again."_s;
    }
}

QString explanation(const UpdatePostponeReason& reason) {
    const auto* work = std::get_if<UpdatePostponeReasons::Work>(&reason);
    if (work == nullptr) return u"The update waits because Morvane is already quitting."_s;
    switch (work->kind) {
        case QuitWorkKind::scan: return u"The update waits until the scan has finished."_s;
        case QuitWorkKind::trashMove:
            return u"The update waits until Morvane has finished moving items to the Trash."_s;
        case QuitWorkKind::emptyTrash:
            return u"The update waits until Morvane has finished emptying the Trash."_s;
        case QuitWorkKind::uninstall:
            return u"The update waits until Morvane has finished uninstalling an app."_s;
    }
    return {};
}

// --- stores ---

UpdaterPreferences InMemoryUpdaterPreferencesStore::load() {
    const std::lock_guard guard(lock_);
    return value_;
}

bool InMemoryUpdaterPreferencesStore::save(const UpdaterPreferences& preferences) {
    const std::lock_guard guard(lock_);
    value_ = preferences;
    return true;
}

QString UserDefaultsUpdaterPreferencesStore::automaticChecksKey() {
    return u"com.tessaryn.morvane.updater.automaticChecks"_s;
}

QString UserDefaultsUpdaterPreferencesStore::automaticInstallKey() {
    return u"com.tessaryn.morvane.updater.automaticInstall"_s;
}

UserDefaultsUpdaterPreferencesStore::UserDefaultsUpdaterPreferencesStore(const QString& settingsFileName)
    : backing_(std::make_shared<SettingsConsentBacking>(settingsFileName)) {}

UserDefaultsUpdaterPreferencesStore::UserDefaultsUpdaterPreferencesStore(
    std::shared_ptr<ConsentBacking> backing)
    : backing_(std::move(backing)) {}

bool UserDefaultsUpdaterPreferencesStore::flag(const QString& key) const {
    const std::optional<QVariant> stored = backing_->object(key);
    // Only a byte value holds a flag: a text that reads "true" is not one.
    if (!stored || stored->typeId() != QMetaType::QByteArray) return false;
    return jsonBoolean(stored->toByteArray()).value_or(false);
}

bool UserDefaultsUpdaterPreferencesStore::write(bool value, const QString& key) {
    const QByteArray bytes = value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    return backing_->write(bytes, key) || backing_->write(bytes, key);
}

UpdaterPreferences UserDefaultsUpdaterPreferencesStore::load() {
    return {.automaticallyChecks = flag(automaticChecksKey()),
            .automaticallyDownloadsAndInstalls = flag(automaticInstallKey())};
}

bool UserDefaultsUpdaterPreferencesStore::save(const UpdaterPreferences& preferences) {
    // Both are written whatever the first answered.
    const bool checks = write(preferences.automaticallyChecks, automaticChecksKey());
    const bool installs = write(preferences.automaticallyDownloadsAndInstalls, automaticInstallKey());
    return checks && installs;
}

// --- the service ---

MockUpdaterService::MockUpdaterService(std::shared_ptr<UpdaterPreferencesStore> store, Outcome outcome)
    : store_(std::move(store)), outcome_(outcome ? std::move(outcome) : Outcome(&upToDate)) {
    preferences_ = store_->load();
}

bool MockUpdaterService::saveAndTake(const UpdaterPreferences& next) {
    if (!store_->save(next)) return false;
    preferences_ = next;
    return true;
}

bool MockUpdaterService::setAutomaticallyChecks(bool value) {
    UpdaterPreferences next = preferences_;
    next.automaticallyChecks = value;
    return saveAndTake(next);
}

bool MockUpdaterService::setAutomaticallyDownloadsAndInstalls(bool value) {
    UpdaterPreferences next = preferences_;
    next.automaticallyDownloadsAndInstalls = value;
    return saveAndTake(next);
}

QCoro::Task<UpdateCheckOutcome> MockUpdaterService::checkForUpdates() {
    if (running_.isValid() && !running_.isFinished()) {
        const SharedTask<UpdateCheckOutcome> running = running_;
        co_return co_await running;
    }
    ++checkRequestCount_;
    checkState_ = UpdateCheckStates::Checking{};
    const SharedTask<UpdateCheckOutcome> task =
        SharedTask<UpdateCheckOutcome>::start(&awaitOutcome, outcome_);
    running_ = task;
    const QPointer<MockUpdaterService> self(this);
    const UpdateCheckOutcome outcome = co_await task;
    if (self) {
        running_ = {};
        checkState_ = UpdateCheckStates::Finished{outcome};
    }
    co_return outcome;
}

// --- installing ---

UpdateInstallDecision UpdateDeferralRule::decide(const QuitWork& work,
                                                 const AppLifecycleCoordinator::State& lifecycle) {
    if (work.work) return UpdateInstallDecisions::Postpone{UpdatePostponeReasons::Work{work.work->kind}};
    if (std::holds_alternative<AppLifecycleCoordinator::Idle>(lifecycle))
        return UpdateInstallDecisions::InstallNow{};
    return UpdateInstallDecisions::Postpone{UpdatePostponeReasons::QuitInProgress{}};
}

UpdateInstallGate::UpdateInstallGate(std::shared_ptr<QuitWorkSource> source, Lifecycle lifecycle,
                                     std::shared_ptr<MVScheduler> scheduler)
    : source_(std::move(source)), lifecycle_(std::move(lifecycle)), scheduler_(std::move(scheduler)) {}

UpdateInstallGate::~UpdateInstallGate() {
    cancel();
}

UpdateInstallDecision UpdateInstallGate::request(std::function<void()> action) {
    const UpdateInstallDecision decision =
        UpdateDeferralRule::decide(source_->currentQuitWork(), lifecycle_());
    if (std::holds_alternative<UpdateInstallDecisions::InstallNow>(decision)) {
        cancel();
        if (action) action();
        return decision;
    }
    pending_ = std::move(action);
    if (!poll_) {
        const QPointer<UpdateInstallGate> gate(this);
        poll_ = scheduler_->scheduleEvery(pollInterval, [gate] {
            if (gate) gate->tick();
        });
    }
    return decision;
}

void UpdateInstallGate::tick() {
    if (!pending_) {
        cancel();
        return;
    }
    const UpdateInstallDecision decision =
        UpdateDeferralRule::decide(source_->currentQuitWork(), lifecycle_());
    if (!std::holds_alternative<UpdateInstallDecisions::InstallNow>(decision)) return;
    std::function<void()> action = std::move(pending_);
    cancel();
    action();
}

void UpdateInstallGate::cancel() {
    pending_ = nullptr;
    if (poll_) {
        poll_->cancel();
        poll_.reset();
    }
}

}  // namespace mvcore
