// Scan reminders as desktop notifications: the session's notification
// service ("org.freedesktop.Notifications", which the desktop session
// starts) shows each reminder. The reminder fires inside the running
// application, at each next time its schedule matches, through a
// `ReminderTrigger`; nothing is installed on the system, so reminders come
// only while Morvane runs. No desktop asks the user before an application
// shows notifications, so the permission is this account's own: undecided
// until Morvane is first asked for it (a reminder the user turned on),
// remembered in the user's settings from then on, and then granted whenever
// a service answers within five seconds. A reminder frequency read back at
// start-up, which nobody may have chosen, therefore arms nothing on an
// account that never turned one on.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QSettings;

#include <memory>
#include <optional>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preferences/ScanReminders.h"

namespace morvane {

class UserNotificationReminderCenter final : public QObject, public mvcore::ScanReminderCenter {
    Q_OBJECT

public:
    // A service that has not answered by then is taken as absent; a later
    // answer counts as none.
    static constexpr double replyWithin = 5;

    // Whether the permission was asked for on this account, in the user's
    // settings; absent reads as never asked.
    static QString askedKey();  // "com.tessaryn.morvane.notificationsRequested"

    // `defaults` remembers that the permission was asked for (without it,
    // only this process does). Without a scheduler, Qt timers; without a
    // clock or a zone, the system's. A bus that is not connected makes
    // every operation once asked answer `unavailable` or do nothing.
    explicit UserNotificationReminderCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                            std::shared_ptr<QSettings> defaults = nullptr,
                                            std::shared_ptr<mvcore::MVScheduler> scheduler = nullptr,
                                            mvcore::ReminderTrigger::Clock now = nullptr,
                                            mvcore::ReminderTrigger::Zone zone = nullptr,
                                            QObject* parent = nullptr);
    ~UserNotificationReminderCenter() override;

    // `notDetermined` until asked for; then `granted` when the service
    // answers in time, `unavailable` otherwise.
    QCoro::Task<mvcore::ReminderAuthorization> authorization() override;
    // Remembers that it was asked for, then answers as `authorization`.
    QCoro::Task<mvcore::ReminderAuthorization> requestAuthorization() override;
    // False when the service does not answer; otherwise the reminder fires
    // on `schedule` from now on, in place of the earlier one.
    QCoro::Task<bool> schedule(mvcore::ReminderSchedule schedule) override;
    // Stops the reminder and closes the one on screen.
    QCoro::Task<> cancel() override;

    const mvcore::ReminderTrigger& trigger() const { return trigger_; }
    // The service's id of the reminder last shown, until it is closed.
    const std::optional<uint>& shownId() const { return shownId_; }

signals:
    // The service showed a reminder under `id`.
    void shown(uint id);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void show();

    bool wasAsked() const;

    QDBusConnection bus_;
    std::shared_ptr<QSettings> defaults_;
    // Asked in this process, also when the settings file refused the note.
    bool asked_ = false;
    std::shared_ptr<mvcore::MVScheduler> scheduler_;
    mvcore::ReminderTrigger trigger_;
    std::optional<uint> shownId_;
};

}  // namespace morvane
