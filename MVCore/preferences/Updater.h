// The updater's model: the update settings and where they are kept, the
// state and wording of an update check, and the rule that holds an
// installation back while work runs that quitting would interrupt.
//
// There is no transport: nothing checks a feed or downloads anything (the
// system's package manager updates the application), and the only service
// is `MockUpdaterService`, whose check answers a given outcome. Nothing in
// the application builds these yet. Main thread only, except the in-memory
// store, which any thread may use.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"

namespace mvcore {

class ConsentBacking;

struct UpdaterPreferences {
    bool automaticallyChecks = false;
    bool automaticallyDownloadsAndInstalls = false;

    // Both flags on.
    bool installsAutomatically() const { return automaticallyChecks && automaticallyDownloadsAndInstalls; }
    // Both flags off.
    static UpdaterPreferences defaultPreferences() { return {}; }

    bool operator==(const UpdaterPreferences&) const = default;
};

struct UpdateOffer {
    QString version;
    bool operator==(const UpdateOffer&) const = default;
};

enum class UpdateCheckFailure : std::uint8_t { verification, feedUnavailable, unsupportedSystem };

struct UpdateCheckOutcomes {
    struct UpToDate {
        QString currentVersion;
        bool operator==(const UpToDate&) const = default;
    };
    struct UpdateAvailable {
        UpdateOffer offer;
        bool operator==(const UpdateAvailable&) const = default;
    };
    struct Failed {
        UpdateCheckFailure failure = UpdateCheckFailure::feedUnavailable;
        bool operator==(const Failed&) const = default;
    };
    struct Offline {
        bool operator==(const Offline&) const = default;
    };
};
using UpdateCheckOutcome = std::variant<UpdateCheckOutcomes::UpToDate, UpdateCheckOutcomes::UpdateAvailable,
                                        UpdateCheckOutcomes::Failed, UpdateCheckOutcomes::Offline>;

struct UpdateCheckStates {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct Finished {
        UpdateCheckOutcome outcome;
        bool operator==(const Finished&) const = default;
    };
};
using UpdateCheckState =
    std::variant<UpdateCheckStates::Idle, UpdateCheckStates::Checking, UpdateCheckStates::Finished>;

// What the user is told of a check's outcome.
struct UpdateCheckFeedback {
    QString title;
    QString body;

    explicit UpdateCheckFeedback(const UpdateCheckOutcome& outcome);
};

// Why an installation waits: work that quitting would interrupt, or a quit
// already under way.
struct UpdatePostponeReasons {
    struct Work {
        QuitWorkKind kind = QuitWorkKind::scan;
        bool operator==(const Work&) const = default;
    };
    struct QuitInProgress {
        bool operator==(const QuitInProgress&) const = default;
    };
};
using UpdatePostponeReason = std::variant<UpdatePostponeReasons::Work, UpdatePostponeReasons::QuitInProgress>;

// The sentence that says why the update waits.
QString explanation(const UpdatePostponeReason& reason);

struct UpdateInstallDecisions {
    struct Postpone {
        UpdatePostponeReason reason;
        bool operator==(const Postpone&) const = default;
    };
    struct InstallNow {
        bool operator==(const InstallNow&) const = default;
    };
};
using UpdateInstallDecision =
    std::variant<UpdateInstallDecisions::Postpone, UpdateInstallDecisions::InstallNow>;

class UpdaterPreferencesStore {
public:
    virtual ~UpdaterPreferencesStore() = default;
    virtual UpdaterPreferences load() = 0;
    // Whether the value was stored.
    virtual bool save(const UpdaterPreferences& preferences) = 0;
};

class InMemoryUpdaterPreferencesStore final : public UpdaterPreferencesStore {
public:
    explicit InMemoryUpdaterPreferencesStore(UpdaterPreferences initial = {}) : value_(initial) {}

    UpdaterPreferences load() override;
    bool save(const UpdaterPreferences& preferences) override;

private:
    std::mutex lock_;
    UpdaterPreferences value_;
};

// Each flag under its own key as a JSON Boolean in a byte value. Anything
// else under a key, or nothing, reads as false.
class UserDefaultsUpdaterPreferencesStore final : public UpdaterPreferencesStore {
public:
    static QString automaticChecksKey();   // "com.tessaryn.morvane.updater.automaticChecks"
    static QString automaticInstallKey();  // "com.tessaryn.morvane.updater.automaticInstall"

    // Over the user's settings file.
    explicit UserDefaultsUpdaterPreferencesStore(const QString& settingsFileName);
    explicit UserDefaultsUpdaterPreferencesStore(std::shared_ptr<ConsentBacking> backing);

    UpdaterPreferences load() override;
    // Writes both flags, each tried twice; true only when both were stored.
    bool save(const UpdaterPreferences& preferences) override;

private:
    bool flag(const QString& key) const;
    bool write(bool value, const QString& key);

    std::shared_ptr<ConsentBacking> backing_;
};

class UpdaterService {
public:
    virtual ~UpdaterService() = default;
    virtual UpdaterPreferences preferences() const = 0;
    // Whether the change was stored; the preferences change only then.
    virtual bool setAutomaticallyChecks(bool value) = 0;
    virtual bool setAutomaticallyDownloadsAndInstalls(bool value) = 0;
    virtual UpdateCheckState checkState() const = 0;
    // Callers that overlap share one check and its outcome.
    virtual QCoro::Task<UpdateCheckOutcome> checkForUpdates() = 0;
};

class MockUpdaterService final : public QObject, public UpdaterService {
    Q_OBJECT

public:
    using Outcome = std::function<QCoro::Task<UpdateCheckOutcome>()>;

    // No outcome: up to date at "0.0.0".
    explicit MockUpdaterService(std::shared_ptr<UpdaterPreferencesStore> store, Outcome outcome = nullptr);

    UpdaterPreferences preferences() const override { return preferences_; }
    bool setAutomaticallyChecks(bool value) override;
    bool setAutomaticallyDownloadsAndInstalls(bool value) override;
    UpdateCheckState checkState() const override { return checkState_; }
    QCoro::Task<UpdateCheckOutcome> checkForUpdates() override;

    std::int64_t checkRequestCount() const { return checkRequestCount_; }

private:
    bool saveAndTake(const UpdaterPreferences& next);

    std::shared_ptr<UpdaterPreferencesStore> store_;
    Outcome outcome_;
    UpdaterPreferences preferences_;
    UpdateCheckState checkState_ = UpdateCheckStates::Idle{};
    std::int64_t checkRequestCount_ = 0;
    // The check that runs now; invalid when none does.
    SharedTask<UpdateCheckOutcome> running_;
};

namespace UpdateDeferralRule {
UpdateInstallDecision decide(const QuitWork& work, const AppLifecycleCoordinator::State& lifecycle);
}

// Runs an installation at once when nothing would be interrupted, or keeps
// it and looks again every second until that holds.
class UpdateInstallGate final : public QObject {
    Q_OBJECT

public:
    static constexpr double pollInterval = 1.0;
    using Lifecycle = std::function<AppLifecycleCoordinator::State()>;

    UpdateInstallGate(std::shared_ptr<QuitWorkSource> source, Lifecycle lifecycle,
                      std::shared_ptr<MVScheduler> scheduler);
    ~UpdateInstallGate() override;

    bool isWaiting() const { return static_cast<bool>(pending_); }
    // Runs `action` now, or keeps it (in place of any kept one) until the
    // work ends and no quit is under way.
    UpdateInstallDecision request(std::function<void()> action);
    // Drops the kept action and stops looking.
    void cancel();

private:
    void tick();

    std::shared_ptr<QuitWorkSource> source_;
    Lifecycle lifecycle_;
    std::shared_ptr<MVScheduler> scheduler_;
    std::function<void()> pending_;
    std::shared_ptr<MVCancellable> poll_;
};

}  // namespace mvcore
