// Background scans and scan reminders as the store builds and answers them:
// the coordinator that schedules scans and asks the store, through two
// replaceable closures, whether one may start and to start it; the source
// that says why the user's activity makes a scan wait; and the reminder
// model with its notification centre. The scheduling and the reminders join
// them behind these same classes with their own work; until then the
// coordinator never starts a scan. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/MVScheduler.h"

namespace mvcore {

class LivePreferencesController;

// The store's answer to a scheduled scan.
struct BackgroundScanAdmission {
    struct Waiting {  // not now; the text says why
        QString text{};
        bool operator==(const Waiting&) const = default;
    };
    struct Blocked {  // not until the user acts; the text says what to do
        QString text{};
        bool operator==(const Blocked&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };

    std::variant<Waiting, Blocked, Ready> value = Ready{};

    bool operator==(const BackgroundScanAdmission&) const = default;
};

class BackgroundScanActivityProviding {
public:
    virtual ~BackgroundScanActivityProviding() = default;
    // Why what the user does with the application makes a scan wait now;
    // none when a scan may start.
    virtual std::optional<QString> waitingReason() const = 0;
};

// The core's activity source answers as it does outside a running
// application window: a scan waits. The application entry gives the source
// that watches its windows.
class ApplicationBackgroundScanActivity final : public BackgroundScanActivityProviding {
public:
    std::optional<QString> waitingReason() const override;
};

class BackgroundScanCoordinator final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<Date()>;
    using Admission = std::function<BackgroundScanAdmission()>;
    // True when a scan started.
    using Start = std::function<bool()>;

    // Without replacement the closures answer that nothing can start.
    BackgroundScanCoordinator(LivePreferencesController* preferences, std::shared_ptr<MVScheduler> scheduler,
                              Clock now, QObject* parent = nullptr);

    Admission admission;
    Start start;

    bool isQuitPending() const { return quitPending_; }
    void setQuitPending(bool pending) { quitPending_ = pending; }
    void scanBegan(bool background);
    void scanFinished(bool successful, const std::optional<QString>& failure);

private:
    LivePreferencesController* preferences_;
    std::shared_ptr<MVScheduler> scheduler_;
    Clock now_;
    bool quitPending_ = false;
};

// Where scan reminders are delivered.
class ScanReminderCenter {
public:
    virtual ~ScanReminderCenter() = default;
};

// Used when the application gives no centre: reminders cannot be delivered.
class UnavailableReminderCenter final : public ScanReminderCenter {};

class LiveReminderModel final : public QObject {
    Q_OBJECT

public:
    // `center` emits `activationName` when the application becomes active.
    LiveReminderModel(std::shared_ptr<ScanReminderCenter> reminderCenter, std::function<Date()> now,
                      std::shared_ptr<SystemSettingsOpener> opener, QObject* center,
                      const char* activationName, QObject* parent = nullptr);

    const std::shared_ptr<ScanReminderCenter>& reminderCenter() const { return reminderCenter_; }

private:
    std::shared_ptr<ScanReminderCenter> reminderCenter_;
    std::function<Date()> now_;
    std::shared_ptr<SystemSettingsOpener> opener_;
};

}  // namespace mvcore
