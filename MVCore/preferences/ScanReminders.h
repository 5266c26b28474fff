// Scan reminders: when the repeating reminder fires and what it says, the
// centre it is delivered through, the trigger that fires it inside the
// running application, and the reminder model the store keeps. Main thread
// only.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/WallClockTimer.h"
#include "MVCore/preferences/PreferencesValues.h"

namespace mvcore {

enum class ReminderAuthorization : std::uint8_t { notDetermined, granted, denied, unavailable };

// The calendar fields a reminder matches; a field left unset matches any
// value, and the time zone is the user's current one.
struct ReminderDateComponents {
    std::optional<int> weekday{};  // 1 is Sunday
    std::optional<int> day{};      // of the month
    std::optional<int> hour{};
    std::optional<int> minute{};

    bool operator==(const ReminderDateComponents&) const = default;
};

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

    // Weekly: weekday, hour and minute; monthly: day, hour and minute.
    ReminderDateComponents dateComponents() const;
    // The first local time in `zone` matching the components, strictly
    // after `after`.
    Date nextFire(Date after, const QTimeZone& zone) const;
};

// The reminder's fixed texts; they never name a file or a path.
namespace ScanReminderContent {
inline const QString identifier = QStringLiteral("com.tessaryn.morvane.scan-reminder");
inline const QString title = QStringLiteral("Time for a scan");
inline const QString body =
    QStringLiteral("Files may have changed since your last scan. Open Morvane to scan again.");
}  // namespace ScanReminderContent

// Fires a reminder at each next time its schedule matches, while the
// application runs. It waits on a `WallClockTimer`, so it reads the wall
// clock and the time zone again at least every minute: a suspend, or a
// change of the clock or of the zone, neither skips a reminder nor shows it
// twice nor holds it back more than a step. One missed while the machine
// slept fires once on waking, and none fires twice on one local day.
class ReminderTrigger {
public:
    using Clock = std::function<Date()>;
    using Zone = std::function<QTimeZone()>;
    using Action = std::function<void()>;

    // Without a clock or a zone, the system's.
    explicit ReminderTrigger(std::shared_ptr<MVScheduler> scheduler, Clock now = nullptr,
                             Zone zone = nullptr);
    ~ReminderTrigger();
    ReminderTrigger(const ReminderTrigger&) = delete;
    ReminderTrigger& operator=(const ReminderTrigger&) = delete;

    // Fires `fire` at each next match after now; replaces an earlier arm.
    void arm(ReminderSchedule schedule, Action fire);
    void stop();
    bool isArmed() const { return schedule_.has_value(); }
    const std::optional<ReminderSchedule>& schedule() const { return schedule_; }
    // When the next fire is due, as read at the last step.
    const std::optional<Date>& nextFireAt() const { return due_; }

private:
    void waitForNext();
    Date dueAt(Date now);
    void fireAt(Date now);

    Clock now_;
    Zone zone_;
    WallClockTimer timer_;
    std::optional<ReminderSchedule> schedule_;
    Action fire_;
    // Fires are sought strictly after this time.
    Date anchor_{};
    // The local day of the last fire: no other fire that day.
    std::optional<QDate> firedOn_;
    std::optional<Date> due_;
    // The zone the last step read, which names the day of a fire.
    QTimeZone zoneAtStep_;
    // What the last search for the next match started from: a step that
    // finds the same needs no new search (most steps change nothing).
    struct Search {
        Date anchor;
        std::optional<QDate> firedOn;
        QTimeZone zone;
        bool operator==(const Search&) const = default;
    };
    std::optional<Search> lastSearch_;
    std::uint64_t generation_ = 0;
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
    // `center` emits `activationName` (as SIGNAL() writes it) when the
    // application becomes active; the permission is then read again. `zone` (the system's by default)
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
    // The system's notification settings; nothing on this desktop opens it.
    static QUrl notificationSettingsURL();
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
