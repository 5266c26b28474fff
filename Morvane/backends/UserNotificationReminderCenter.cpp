/*
 * Shows the scan reminder through the desktop's notification service on D-Bus and reports whether
 * that service can be used. Scheduling first probes the service, then arms a trigger that calls
 * show() when it fires. The id the server returns is kept in shownId_, which ties the later steps
 * together: a new reminder replaces the one on show, cancel() closes it, and the server's
 * broadcasts are matched against it. Probes are coroutines whose wait is a race between the D-Bus
 * reply and a timer on the scheduler. Whether the user was ever asked is remembered in memory and,
 * if there are settings, in them.
 */
#include "Morvane/backends/UserNotificationReminderCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>

#include <coroutine>
#include <utility>

#include "MVCore/foundation/SettingsFile.h"

namespace morvane {

namespace {

const QString notificationService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationInterface = QStringLiteral("org.freedesktop.Notifications");
// Sent along with the notification and compared again when the server reports an invoked action,
// so both sides must use this same key.
const QString defaultAction = QStringLiteral("default");
// The bus's own limit only frees the pending call; the answer is judged on
// the scheduler's clock.
constexpr int busTimeoutMs = 25000;

QDBusMessage notificationCall(const QString& method) {
    return QDBusMessage::createMethodCall(notificationService, notificationPath, notificationInterface,
                                          method);
}

// Awaits a pending call's reply for at most `seconds` on `scheduler`:
// the reply, or none when the call failed or the time ran out first.
class ReplyWithin {
public:
    ReplyWithin(QDBusPendingCall call, std::shared_ptr<mvcore::MVScheduler> scheduler, double seconds)
        : call_(std::move(call)), scheduler_(std::move(scheduler)), seconds_(seconds) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting) {
        // The callbacks hold the shared race and not this awaiter, because the awaiter may be gone
        // once the coroutine resumes, while the losing callback can still be pending.
        const std::shared_ptr<Race> race = race_;
        race->waiting = waiting;
        auto* watcher = new QDBusPendingCallWatcher(call_);
        race->watcher = watcher;
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [race](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             // Whichever of reply and timer comes first settles the race; the
                             // other then does nothing. The flag is set before resuming, since the
                             // coroutine runs on at once inside resume() and a handle must not be
                             // resumed twice for one suspension.
                             if (race->settled) return;
                             race->settled = true;
                             if (race->timer) race->timer->cancel();
                             // A failed call leaves the reply empty, so the waiting coroutine sees
                             // the same result as after a timeout, only sooner.
                             if (!finished->isError()) race->reply = finished->reply();
                             race->waiting.resume();
                         });
        race->timer = scheduler_->scheduleAfter(seconds_, [race] {
            if (race->settled) return;
            race->settled = true;
            // A reply after this counts as none.
            if (race->watcher) race->watcher->deleteLater();
            race->waiting.resume();
        });
    }

    // Moves the reply out of the race, so it can be taken only once.
    std::optional<QDBusMessage> await_resume() { return std::move(race_->reply); }

private:
    struct Race {
        std::coroutine_handle<> waiting;
        bool settled = false;
        QPointer<QDBusPendingCallWatcher> watcher;
        std::shared_ptr<mvcore::MVCancellable> timer;
        std::optional<QDBusMessage> reply;
    };

    QDBusPendingCall call_;
    std::shared_ptr<mvcore::MVScheduler> scheduler_;
    double seconds_;
    std::shared_ptr<Race> race_ = std::make_shared<Race>();
};

// Whether the notification service answers within the time allowed. It is
// asked for its capabilities, which every server answers.
QCoro::Task<bool> serviceAnswers(QDBusConnection bus, std::shared_ptr<mvcore::MVScheduler> scheduler) {
    // The bus and the scheduler are taken by value, so they live in the coroutine's frame and last
    // through the wait even if the center is destroyed meanwhile.
    if (!bus.isConnected()) co_return false;
    const QDBusPendingCall call =
        bus.asyncCall(notificationCall(QStringLiteral("GetCapabilities")), busTimeoutMs);
    ReplyWithin answer(call, std::move(scheduler), UserNotificationReminderCenter::replyWithin);
    const std::optional<QDBusMessage> reply = co_await answer;
    co_return reply.has_value();
}

}  // namespace

QString UserNotificationReminderCenter::askedKey() {
    return QStringLiteral("com.tessaryn.morvane.notificationsRequested");
}

// Without a scheduler a TimerScheduler is made. The trigger gets the same scheduler as the reply
// deadline, so one clock source drives both; it is read from the member because the parameter has
// been moved from.
UserNotificationReminderCenter::UserNotificationReminderCenter(QDBusConnection bus,
                                                               std::shared_ptr<QSettings> defaults,
                                                               std::shared_ptr<mvcore::MVScheduler> scheduler,
                                                               mvcore::ReminderTrigger::Clock now,
                                                               mvcore::ReminderTrigger::Zone zone,
                                                               QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      defaults_(std::move(defaults)),
      scheduler_(scheduler ? std::move(scheduler) : std::make_shared<mvcore::TimerScheduler>()),
      trigger_(scheduler_, std::move(now), std::move(zone)) {
    if (!bus_.isConnected()) return;
    // Every server broadcasts these for all its notifications; only ours
    // are taken.
    bus_.connect(notificationService, notificationPath, notificationInterface,
                 QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    // The slots are looked up by their text at run time, so renaming one or changing its
    // parameters compiles but loses the signal.
    bus_.connect(notificationService, notificationPath, notificationInterface,
                 QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

UserNotificationReminderCenter::~UserNotificationReminderCenter() {
    if (!bus_.isConnected()) return;
    // Service, path, interface, signal and slot must repeat those of the constructor for the
    // connection to be found and removed.
    bus_.disconnect(notificationService, notificationPath, notificationInterface,
                    QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus_.disconnect(notificationService, notificationPath, notificationInterface,
                    QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

bool UserNotificationReminderCenter::wasAsked() const {
    // The flag in memory covers this run when there are no settings; the stored value covers later
    // runs.
    return asked_ || (defaults_ && defaults_->value(askedKey(), false).toBool());
}

QCoro::Task<mvcore::ReminderAuthorization> UserNotificationReminderCenter::authorization() {
    // Answered without touching the bus, so a user who never turned the reminder on causes no call
    // to the service.
    if (!wasAsked()) co_return mvcore::ReminderAuthorization::notDetermined;
    const bool answered = co_await serviceAnswers(bus_, scheduler_);
    co_return answered ? mvcore::ReminderAuthorization::granted : mvcore::ReminderAuthorization::unavailable;
}

// Only a reminder the user turned on asks; the desktop itself asks nothing,
// so being asked is what decides.
QCoro::Task<mvcore::ReminderAuthorization> UserNotificationReminderCenter::requestAuthorization() {
    // Recorded before authorization() is called, which would otherwise report notDetermined. This
    // method is no coroutine itself: the record is made during the call, and the task returned is
    // that of authorization().
    asked_ = true;
    if (defaults_) {
        mvcore::SettingsFile::change(*defaults_, [](QSettings& settings) { settings.setValue(askedKey(), true); });
    }
    return authorization();
}

QCoro::Task<bool> UserNotificationReminderCenter::schedule(mvcore::ReminderSchedule schedule) {
    if (!bus_.isConnected()) co_return true;
    // The center may be destroyed while the service is being asked, so after the wait its members
    // are reached only through this pointer. The schedule is a by-value parameter and outlasts the
    // wait in the coroutine's frame.
    const QPointer<UserNotificationReminderCenter> self(this);
    const bool answered = co_await serviceAnswers(bus_, scheduler_);
    if (!self || !answered) co_return false;
    self->trigger_.arm(schedule, [center = self.data()] { center->show(); });
    co_return true;
}

QCoro::Task<> UserNotificationReminderCenter::cancel() {
    // The trigger is stopped even without a bus; closing needs both a connection and a known id.
    // The close request is sent without waiting for a reply.
    trigger_.stop();
    if (bus_.isConnected() && shownId_) {
        QDBusMessage close = notificationCall(QStringLiteral("CloseNotification"));
        close << *shownId_;
        bus_.send(close);
    }
    // Forgotten at once and not when the server confirms, so the next reminder starts as a new
    // notification and the late closing signal for the old id is ignored.
    shownId_.reset();
    co_return;
}

// Passes the id on show as the one to replace, or 0 for a new notification. If the server answers
// the first call with 7, a second call while that is still open sends 7 and replaces it instead of
// stacking another.
void UserNotificationReminderCenter::show() {
    QDBusMessage notify = notificationCall(QStringLiteral("Notify"));
    // No hints: the server plays its default sound and shows the reminder
    // alike whether Morvane is in front or not. It stays until the user
    // closes it (expiry -1: the server's default).
    notify << QStringLiteral("Morvane") << shownId_.value_or(0u) << QString()
           << mvcore::ScanReminderContent::title << mvcore::ScanReminderContent::body
           << QStringList{defaultAction, QString()} << QVariantMap() << -1;
    // The watcher is a child of the center, so it goes with it, and the callback that captures the
    // center does not run afterwards.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify, busTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // On an error or an empty answer the former id stays as it was and shown is not emitted.
        if (finished->isError()) return;
        const QList<QVariant> arguments = finished->reply().arguments();
        if (arguments.isEmpty()) return;
        const uint id = arguments.first().toUInt();
        // Stored before the signal, so a slot that cancels right away already finds the id to
        // close.
        shownId_ = id;
        emit shown(id);
    });
}

void UserNotificationReminderCenter::actionInvoked(uint id, const QString& action) {
    // With no reminder on show, each action is ignored; with id 7 on show, so is an action for 8,
    // which belongs to another notification, or one with a different key. The callback may be
    // unset.
    if (!shownId_ || id != *shownId_ || action != defaultAction) return;
    if (onOpen) onOpen();
}

void UserNotificationReminderCenter::notificationClosed(uint id, uint) {
    // Once ours is closed, its id must not be sent as the one to replace, so the next show()
    // starts again from 0. The reason for closing makes no difference.
    if (shownId_ && id == *shownId_) shownId_.reset();
}

}  // namespace morvane
