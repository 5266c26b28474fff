// Background scans and scan reminders as the store builds and answers them:
// the coordinator that schedules scans of the saved scope and asks the store,
// through two replaceable closures, whether one may start and to start it;
// the source that says why the user's activity makes a scan wait; and the
// reminder model with its notification centre. Main thread only.
#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/preferences/PreferencesValues.h"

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

// What the running application tells of the user's activity.
struct ApplicationActivityFacts {
    bool active = false;          // frontmost
    bool hasModalWindow = false;  // a modal dialog is open
    // A window holds a sheet, or an open folder panel is shown.
    bool hasSheetOrOpenPanel = false;

    bool operator==(const ApplicationActivityFacts&) const = default;
};

// Why the user's activity makes a background scan wait, first rule first;
// no facts means no running application.
std::optional<QString> activityWaitingReason(const std::optional<ApplicationActivityFacts>& facts);

// The activity of the running application, read through `facts` on the main
// thread each time. Without a reader (the core's default, and outside a
// running application) a scan waits for the application.
class ApplicationBackgroundScanActivity final : public BackgroundScanActivityProviding {
public:
    using FactsReader = std::function<std::optional<ApplicationActivityFacts>()>;

    explicit ApplicationBackgroundScanActivity(FactsReader facts = nullptr) : facts_(std::move(facts)) {}

    std::optional<QString> waitingReason() const override;

private:
    FactsReader facts_;
};

// --- the schedule's intervals ---

// In the order pickers offer them.
inline constexpr std::array<BackgroundScanInterval, 5> allBackgroundScanIntervals = {
    BackgroundScanInterval::hourly, BackgroundScanInterval::everyTwoHours, BackgroundScanInterval::everyFourHours,
    BackgroundScanInterval::everyEightHours, BackgroundScanInterval::daily};
// "Every hour", "Every 2 hours" ... "Daily".
QString label(BackgroundScanInterval interval);
double seconds(BackgroundScanInterval interval);
// Exactly 1, 2, 4, 8 or 24.
std::optional<BackgroundScanInterval> backgroundScanInterval(std::uint32_t hours);
// A stored number of hours outside the offered ones reads as two hours.
BackgroundScanInterval storedBackgroundScanInterval(std::uint32_t hours);

// Runs scans of the saved scope at the saved interval while the application
// stays open, and says in one line what the schedule is doing. It never
// scans itself: when a scan is due it asks the store (`admission`, `start`)
// and learns from the store when any scan begins and ends. The switch and
// the interval live in the preferences document; the coordinator follows the
// controller's phase and snapshot and changes them only by saving there. It
// also decides when the one-time question whether to scan in the background
// may be shown.
class BackgroundScanCoordinator final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<Date()>;
    using Admission = std::function<BackgroundScanAdmission()>;
    // True when a scan started.
    using Start = std::function<bool()>;

    static constexpr double retrySeconds = 60;

    // Without replacement the closures answer that nothing can start.
    BackgroundScanCoordinator(LivePreferencesController* preferences, std::shared_ptr<MVScheduler> scheduler,
                              Clock now, QObject* parent = nullptr);
    ~BackgroundScanCoordinator() override;

    Admission admission;
    Start start;

    // --- observed ---
    BackgroundScanInterval interval() const { return interval_.get(); }
    bool isEnabled() const { return isEnabled_.get(); }
    // The scan in progress was started by the schedule.
    bool isRunning() const { return isRunning_.get(); }
    bool canChangeSchedule() const { return canChangeSchedule_.get(); }
    const std::optional<QString>& saveErrorText() const { return saveErrorText_.get(); }
    const std::optional<Date>& nextScanAt() const { return nextScanAt_.get(); }
    // "not_asked", "enabled" or "disabled".
    const QString& choice() const { return choice_.get(); }
    // A scan completed successfully since start-up.
    bool newCompletion() const { return newCompletion_.get(); }
    bool scanInProgress() const { return scanInProgress_.get(); }
    bool preferencesReady() const { return preferencesReady_.get(); }
    bool configurationLoaded() const { return configurationLoaded_.get(); }
    bool isQuitPending() const { return quitPending_.get(); }
    // A sheet or dialog of the main window is open; written by the shell.
    bool interfaceBusy() const { return interfaceBusy_.get(); }
    void setInterfaceBusy(bool busy) { interfaceBusy_.set(busy); }
    const std::optional<QString>& waitingText() const { return waitingText_.get(); }
    const std::optional<QString>& lastFailure() const { return lastFailure_.get(); }
    // A timer is pending.
    bool isArmed() const { return job_ != nullptr; }

    // --- derived ---
    bool canPublishBackgroundAdmission() const;
    // The first-run question may be shown now.
    bool promptVisible() const;
    // One line for the status bar; times in the system's zone and locale.
    QString statusText() const;
    QString statusText(const QTimeZone& zone, const QLocale& locale) const;

    // --- what the store reports ---
    void setQuitPending(bool pending);
    void scanBegan(bool background);
    void scanFinished(bool successful, const std::optional<QString>& failure);

    // --- the user's edits, saved through the controller; ignored while the
    // schedule cannot change ---
    // The answer to the first-run question.
    QCoro::Task<> respond(bool enable, BackgroundScanInterval interval);
    QCoro::Task<> setEnabled(bool enabled);
    QCoro::Task<> setInterval(BackgroundScanInterval interval);

signals:
    // After every change of an observed property.
    void changed();
    void intervalChanged();
    void promptVisibleChanged();

private:
    void reconcile();
    void rearm();
    void fire();
    void schedule(double seconds);
    void cancelTimer();
    QCoro::Task<> save(std::optional<bool> enabled, BackgroundScanInterval interval);

    QPointer<LivePreferencesController> preferences_;
    std::shared_ptr<MVScheduler> scheduler_;
    Clock now_;
    ObservationBatch observation_;
    ObservedProperty<BackgroundScanInterval> interval_;
    ObservedProperty<bool> isEnabled_;
    ObservedProperty<bool> isRunning_;
    ObservedProperty<bool> canChangeSchedule_;
    ObservedProperty<std::optional<QString>> saveErrorText_;
    ObservedProperty<std::optional<Date>> nextScanAt_;
    ObservedProperty<QString> choice_;
    ObservedProperty<bool> newCompletion_;
    ObservedProperty<bool> scanInProgress_;
    ObservedProperty<bool> preferencesReady_;
    ObservedProperty<bool> configurationLoaded_;
    ObservedProperty<bool> quitPending_;
    ObservedProperty<bool> interfaceBusy_;
    ObservedProperty<std::optional<QString>> waitingText_;
    ObservedProperty<std::optional<QString>> lastFailure_;
    bool lastPromptVisible_ = false;
    std::shared_ptr<MVCancellable> job_;
    std::uint64_t generation_ = 0;
};

// --- scan reminders ---

enum class ReminderAuthorization : std::uint8_t { notDetermined, granted, denied, unavailable };

// When the repeating reminder fires: on the weekday or the day of the month
// it was made (capped at 28, so it fires in every month), at 10:00 local time.
struct ReminderSchedule {
    enum class Kind : std::uint8_t { weekly, monthly };
    static constexpr int defaultHour = 10;

    Kind kind = Kind::weekly;
    int weekday = 1;  // weekly: 1 is Sunday
    int day = 1;      // monthly: 1 to 28
    int hour = defaultHour;
    int minute = 0;

    bool operator==(const ReminderSchedule&) const = default;

    // None for `never`; the weekday and day are read in `zone`.
    static std::optional<ReminderSchedule> make(ReminderFrequency frequency, Date now, const QTimeZone& zone);
};

// Where scan reminders are delivered. The centre runs `onOpen` on the main
// thread when the user opens the reminder.
class ScanReminderCenter {
public:
    virtual ~ScanReminderCenter() = default;
    virtual QCoro::Task<ReminderAuthorization> authorization() = 0;
    // Asks the user only while nothing is decided.
    virtual QCoro::Task<ReminderAuthorization> requestAuthorization() = 0;
    // Replaces the pending reminder; false when it could not be scheduled.
    virtual QCoro::Task<bool> schedule(ReminderSchedule schedule) = 0;
    // Removes the pending and the delivered reminder.
    virtual QCoro::Task<> cancel() = 0;

    std::function<void()> onOpen;
};

// Used when the application gives no centre: reminders cannot be delivered.
class UnavailableReminderCenter final : public ScanReminderCenter {
public:
    QCoro::Task<ReminderAuthorization> authorization() override;
    QCoro::Task<ReminderAuthorization> requestAuthorization() override;
    QCoro::Task<bool> schedule(ReminderSchedule schedule) override;
    QCoro::Task<> cancel() override;
};

// The status line under the reminder setting.
struct ReminderStatus {
    QString text{};
    bool isDenied = false;  // notifications are turned off for the application
    bool operator==(const ReminderStatus&) const = default;
};

// The application's view of the scan reminder: it applies the user's
// frequency to the centre, keeps the permission and whether the last
// scheduling failed, and counts the user's clicks on the reminder. It
// stores no setting: the frequency is handed to it by its callers.
class LiveReminderModel final : public QObject {
    Q_OBJECT

public:
    // `center` emits `activationName` when the application becomes active;
    // the permission is then read again. `zone` (the system's by default)
    // decides the reminder's weekday and day.
    LiveReminderModel(std::shared_ptr<ScanReminderCenter> reminderCenter, std::function<Date()> now,
                      std::shared_ptr<SystemSettingsOpener> opener, QObject* center,
                      const char* activationName, QObject* parent = nullptr);
    ~LiveReminderModel() override;

    const std::shared_ptr<ScanReminderCenter>& reminderCenter() const { return reminderCenter_; }
    void setTimeZone(QTimeZone zone) { zone_ = std::move(zone); }

    // --- observed ---
    ReminderAuthorization authorization() const { return authorization_.get(); }
    bool scheduleFailed() const { return scheduleFailed_.get(); }
    // The overview shows the reminder banner.
    bool bannerVisible() const { return bannerVisible_.get(); }
    // How often the user opened the reminder since start-up; only grows.
    int openRequests() const { return openRequests_.get(); }
    ReminderFrequency frequency() const { return frequency_; }

    // The user chose a frequency: asks for permission when undecided.
    QCoro::Task<> apply(ReminderFrequency frequency);
    // Aligns the centre with the stored frequency without asking.
    QCoro::Task<> sync(ReminderFrequency frequency);
    // Reads the permission again and makes the reminder again.
    QCoro::Task<> refresh();
    // Makes the reminder again from today.
    QCoro::Task<> reschedule();
    void dismissBanner() { bannerVisible_.set(false); }
    // The user opened the reminder.
    void opened();
    bool openNotificationSettings();
    ReminderStatus status(ReminderFrequency frequency) const;

signals:
    void openRequestsChanged();
    void changed();

private slots:
    void applicationActivated();

private:
    std::shared_ptr<ScanReminderCenter> reminderCenter_;
    std::function<Date()> now_;
    std::shared_ptr<SystemSettingsOpener> opener_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    ReminderFrequency frequency_ = ReminderFrequency::never;
    ObservationBatch observation_;
    ObservedProperty<ReminderAuthorization> authorization_;
    ObservedProperty<bool> scheduleFailed_;
    ObservedProperty<bool> bannerVisible_;
    ObservedProperty<int> openRequests_;
};

}  // namespace mvcore
