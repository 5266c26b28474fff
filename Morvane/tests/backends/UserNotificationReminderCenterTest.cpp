// Scan reminders as desktop notifications, on a message bus of the test's
// own with a notification service of the test's own. Time passes only on a
// manual scheduler, with a wall clock that follows it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/view_models/LiveOnboardingFlow.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "Morvane/backends/UserNotificationReminderCenter.h"
#include "FakeNotificationServer.h"
#include "PrivateBus.h"
#include "QtPrinting.h"
#include "view_models/ShellTestSupport.h"

namespace morvane {

namespace {

using testing::FakeNotificationServer;
using testing::PrivateBus;

const QString grantedWeekly =
    QStringLiteral("Morvane sends a weekly reminder notification. It never contains file names or paths.");
const QString notAvailable =
    QStringLiteral("Notifications are not available in this build. The preference is remembered.");
const QString notScheduled =
    QStringLiteral("The reminder could not be scheduled. Change the preference to try again.");

constexpr double hour = 3600;
constexpr double day = 24 * hour;

mvcore::Date at(QDate date, QTime time) {
    return mvcore::Date(
        std::chrono::milliseconds(QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch()));
}

QString text(mvcore::Date date) {
    return QDateTime::fromMSecsSinceEpoch(
               std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count())
        .toUTC()
        .toString(Qt::ISODate);
}

// Turns the event loop until `done`, for what comes over the bus.
bool eventually(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

template <class T>
T finish(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

inline void finish(QCoro::Task<>&& task) {
    QCoro::waitFor(std::move(task));
}

// The wall clock follows the manual scheduler from `start`.
struct Clock {
    explicit Clock(mvcore::Date start) : start(start) {}
    mvcore::Date now() const {
        return start + std::chrono::milliseconds(std::llround(scheduler->now() * 1000));
    }
    mvcore::ReminderTrigger::Clock function() const {
        return [this] { return now(); };
    }

    mvcore::Date start;
    std::shared_ptr<mvcore::ManualScheduler> scheduler = std::make_shared<mvcore::ManualScheduler>();
};

// The centre on `bus` and the reminder model over it, in universal time.
// `defaults` is the account's settings; without it only the centre itself
// remembers that a reminder was turned on.
struct Reminders {
    Reminders(QDBusConnection bus, mvcore::Date start, std::shared_ptr<QSettings> defaults = nullptr)
        : clock(start),
          center(std::make_shared<UserNotificationReminderCenter>(std::move(bus), std::move(defaults),
                                                                  clock.scheduler, clock.function(),
                                                                  [] { return QTimeZone::utc(); })),
          model(center, clock.function(), nullptr, nullptr, nullptr) {
        model.setTimeZone(QTimeZone::utc());
    }

    // Every message the server sent before now has been handled: its
    // signals come before the answer to a question asked after them.
    void drain() { static_cast<void>(finish(center->authorization())); }

    Clock clock;
    std::shared_ptr<UserNotificationReminderCenter> center;
    mvcore::LiveReminderModel model;
};

// The account's settings file, in a folder of the test's own.
struct AccountSettings {
    AccountSettings()
        : settings(std::make_shared<QSettings>(folder.filePath(QStringLiteral("Morvane.ini")),
                                               QSettings::IniFormat)) {}
    // A second look at the same file, as the next run has.
    std::shared_ptr<QSettings> again() const {
        settings->sync();
        return std::make_shared<QSettings>(settings->fileName(), QSettings::IniFormat);
    }

    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings;
};

// A private bus with the server on it.
struct ServedBus {
    ServedBus() : service(bus.connect(QStringLiteral("notifications"))) {}
    bool serving() { return bus.isRunning() && server.serveOn(service); }

    PrivateBus bus;
    QDBusConnection service;
    FakeNotificationServer server;
};

TEST(UserNotificationReminderCenter, EachFireIsOneNotificationThatReplacesTheLastAndOpensMorvane) {
    ServedBus served;
    ASSERT_TRUE(served.serving()) << "dbus-daemon could not be started";
    FakeNotificationServer& server = served.server;
    Reminders reminders(served.bus.connect(QStringLiteral("morvane")), at(QDate(2026, 12, 16), QTime(9, 0)));
    QSignalSpy shown(reminders.center.get(), &UserNotificationReminderCenter::shown);

    finish(reminders.model.apply(mvcore::ReminderFrequency::weekly));
    EXPECT_EQ(reminders.model.authorization(), mvcore::ReminderAuthorization::granted);
    EXPECT_EQ(reminders.model.status(mvcore::ReminderFrequency::weekly).text, grantedWeekly);
    EXPECT_TRUE(server.shown.isEmpty());

    reminders.clock.scheduler->advance(hour);
    ASSERT_TRUE(eventually([&] { return shown.size() == 1; }));
    ASSERT_EQ(server.shown.size(), 1);
    const FakeNotificationServer::Shown first = server.shown[0];
    EXPECT_EQ(first.application, QStringLiteral("Morvane"));
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.icon, QString());
    EXPECT_EQ(first.summary, QStringLiteral("Time for a scan"));
    EXPECT_EQ(first.body,
              QStringLiteral("Files may have changed since your last scan. Open Morvane to scan again."));
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QString()}));
    // No sound hint: the server plays its default sound.
    EXPECT_TRUE(first.hints.isEmpty());
    EXPECT_EQ(first.expiry, -1);

    reminders.clock.scheduler->advance(7 * day);
    ASSERT_TRUE(eventually([&] { return shown.size() == 2; }));
    ASSERT_EQ(server.shown.size(), 2);
    EXPECT_EQ(server.shown[1].replaces, first.id);
    EXPECT_EQ(reminders.center->shownId(), std::optional<uint>(first.id));

    // Another notification's click, and another action on ours, run nothing.
    emit server.ActionInvoked(first.id + 1, QStringLiteral("default"));
    emit server.ActionInvoked(first.id, QStringLiteral("snooze"));
    reminders.drain();
    EXPECT_EQ(reminders.model.openRequests(), 0);
    emit server.ActionInvoked(first.id, QStringLiteral("default"));
    emit server.ActionInvoked(first.id, QStringLiteral("default"));
    ASSERT_TRUE(eventually([&] { return reminders.model.openRequests() == 2; }));
    EXPECT_TRUE(reminders.model.bannerVisible());

    finish(reminders.model.apply(mvcore::ReminderFrequency::never));
    ASSERT_TRUE(eventually([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed[0], first.id);
    EXPECT_EQ(reminders.model.status(mvcore::ReminderFrequency::never).text, QStringLiteral("No reminders."));
    EXPECT_FALSE(reminders.center->trigger().isArmed());
    reminders.clock.scheduler->advance(21 * day);
    reminders.drain();
    EXPECT_EQ(server.shown.size(), 2);
}

// The desktop asks nobody before a notification shows, so the permission
// stays undecided until a reminder is turned on: a stored reminder read at
// start-up arms nothing on an account that never turned one on, even with
// a service that answers. Turning one on is remembered for the next run.
TEST(UserNotificationReminderCenter, UntilAReminderIsTurnedOnAStoredOneArmsNothing) {
    ServedBus served;
    ASSERT_TRUE(served.serving()) << "dbus-daemon could not be started";
    FakeNotificationServer& server = served.server;
    AccountSettings account;
    {
        Reminders fresh(served.bus.connect(QStringLiteral("first-run")), at(QDate(2026, 12, 16), QTime(9, 0)),
                        account.settings);
        finish(fresh.model.sync(mvcore::ReminderFrequency::monthly));
        EXPECT_EQ(fresh.model.authorization(), mvcore::ReminderAuthorization::notDetermined);
        const mvcore::ReminderStatus status = fresh.model.status(mvcore::ReminderFrequency::monthly);
        EXPECT_EQ(status.text, QStringLiteral("macOS asks for permission the first time a reminder is turned on."));
        EXPECT_FALSE(status.isDenied);
        EXPECT_FALSE(fresh.center->trigger().isArmed());
        // Becoming active reads the permission again; still nobody asked.
        finish(fresh.model.refresh());
        EXPECT_EQ(fresh.model.authorization(), mvcore::ReminderAuthorization::notDetermined);
        fresh.clock.scheduler->advance(40 * day);
        EXPECT_FALSE(fresh.center->trigger().isArmed());
        EXPECT_EQ(server.capabilityQuestions, 0) << "the service is not even asked";
        EXPECT_FALSE(account.again()->contains(UserNotificationReminderCenter::askedKey()));
    }
    {
        Reminders chosen(served.bus.connect(QStringLiteral("chosen")), at(QDate(2026, 12, 16), QTime(9, 0)),
                         account.settings);
        finish(chosen.model.apply(mvcore::ReminderFrequency::weekly));
        EXPECT_EQ(chosen.model.authorization(), mvcore::ReminderAuthorization::granted);
        EXPECT_EQ(chosen.model.status(mvcore::ReminderFrequency::weekly).text, grantedWeekly);
        EXPECT_TRUE(chosen.center->trigger().isArmed());
    }
    EXPECT_TRUE(account.again()->value(UserNotificationReminderCenter::askedKey()).toBool());

    Reminders next(served.bus.connect(QStringLiteral("next-run")), at(QDate(2026, 12, 23), QTime(9, 0)),
                   account.again());
    QSignalSpy shown(next.center.get(), &UserNotificationReminderCenter::shown);
    finish(next.model.sync(mvcore::ReminderFrequency::weekly));
    EXPECT_EQ(next.model.authorization(), mvcore::ReminderAuthorization::granted);
    ASSERT_TRUE(next.center->trigger().isArmed());
    next.clock.scheduler->advance(hour);
    ASSERT_TRUE(eventually([&] { return shown.size() == 1; }));
    EXPECT_EQ(server.shown.size(), 1);
}

TEST(UserNotificationReminderCenter, AClosedNotificationIsForgotten) {
    ServedBus served;
    ASSERT_TRUE(served.serving()) << "dbus-daemon could not be started";
    FakeNotificationServer& server = served.server;
    Reminders reminders(served.bus.connect(QStringLiteral("morvane")), at(QDate(2026, 12, 16), QTime(9, 0)));
    QSignalSpy shown(reminders.center.get(), &UserNotificationReminderCenter::shown);
    finish(reminders.model.apply(mvcore::ReminderFrequency::weekly));
    reminders.clock.scheduler->advance(hour);
    ASSERT_TRUE(eventually([&] { return shown.size() == 1; }));
    const uint id = server.shown[0].id;

    // Dismissed by the user: a click that reaches us afterwards runs
    // nothing, and the next reminder is a new notification.
    emit server.NotificationClosed(id, 2);
    emit server.ActionInvoked(id, QStringLiteral("default"));
    reminders.drain();
    EXPECT_EQ(reminders.center->shownId(), std::nullopt);
    EXPECT_EQ(reminders.model.openRequests(), 0);
    reminders.clock.scheduler->advance(7 * day);
    ASSERT_TRUE(eventually([&] { return shown.size() == 2; }));
    EXPECT_EQ(server.shown[1].replaces, 0u);
}

TEST(UserNotificationReminderCenter, WithoutABusOrAnAnswerWithinFiveSecondsNotificationsAreUnavailable) {
    Reminders noBus(QDBusConnection(QStringLiteral("never-connected")), at(QDate(2026, 12, 16), QTime(9, 0)));
    finish(noBus.model.apply(mvcore::ReminderFrequency::weekly));
    EXPECT_EQ(noBus.model.authorization(), mvcore::ReminderAuthorization::unavailable);
    EXPECT_EQ(noBus.model.status(mvcore::ReminderFrequency::weekly).text, notAvailable);
    EXPECT_FALSE(noBus.center->trigger().isArmed());
    EXPECT_TRUE(finish(noBus.center->schedule({})));  // does nothing
    EXPECT_FALSE(noBus.center->trigger().isArmed());

    ServedBus served;
    ASSERT_TRUE(served.serving()) << "dbus-daemon could not be started";
    served.server.silent = true;
    Reminders silent(served.bus.connect(QStringLiteral("morvane")), at(QDate(2026, 12, 16), QTime(9, 0)));
    QCoro::Task<> applying = silent.model.apply(mvcore::ReminderFrequency::weekly);
    silent.clock.scheduler->advance(4.9);
    EXPECT_FALSE(applying.isReady());
    silent.clock.scheduler->advance(0.1);
    EXPECT_TRUE(applying.isReady());
    finish(std::move(applying));
    EXPECT_EQ(silent.model.authorization(), mvcore::ReminderAuthorization::unavailable);
    EXPECT_EQ(silent.model.status(mvcore::ReminderFrequency::weekly).text, notAvailable);
    EXPECT_FALSE(silent.center->trigger().isArmed());
    silent.clock.scheduler->advance(7 * day);
    EXPECT_TRUE(served.server.shown.isEmpty());
}

TEST(UserNotificationReminderCenter, AServiceThatStopsAnsweringFailsTheScheduleUntilARefresh) {
    ServedBus served;
    ASSERT_TRUE(served.serving()) << "dbus-daemon could not be started";
    Reminders reminders(served.bus.connect(QStringLiteral("morvane")), at(QDate(2026, 12, 16), QTime(9, 0)));
    finish(reminders.model.apply(mvcore::ReminderFrequency::weekly));
    ASSERT_EQ(reminders.model.status(mvcore::ReminderFrequency::weekly).text, grantedWeekly);

    // Silent: the time allowed runs out.
    served.server.silent = true;
    QCoro::Task<> rescheduling = reminders.model.reschedule();
    reminders.clock.scheduler->advance(5);
    finish(std::move(rescheduling));
    EXPECT_TRUE(reminders.model.scheduleFailed());
    EXPECT_EQ(reminders.model.status(mvcore::ReminderFrequency::weekly).text, notScheduled);

    // Gone from the bus: the bus says so at once.
    served.server.silent = false;
    ASSERT_TRUE(served.service.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    finish(reminders.model.reschedule());
    EXPECT_EQ(reminders.model.status(mvcore::ReminderFrequency::weekly).text, notScheduled);

    ASSERT_TRUE(served.service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    finish(reminders.model.refresh());
    EXPECT_FALSE(reminders.model.scheduleFailed());
    EXPECT_EQ(reminders.model.status(mvcore::ReminderFrequency::weekly).text, grantedWeekly);
}

// The live shell over a store whose reminders are desktop notifications:
// a completed scan moves the weekly reminder to its own weekday, and the
// notification's default action brings the overview with its banner.
TEST(UserNotificationReminderCenter, ACompletedScanMovesTheReminderAndItsClickShowsTheOverview) {
    ServedBus served;
    ASSERT_TRUE(served.serving()) << "dbus-daemon could not be started";
    FakeNotificationServer& server = served.server;
    Clock clock(at(QDate(2026, 12, 16), QTime(9, 0)));  // a Wednesday
    // The account turned the weekly reminder on in an earlier run.
    AccountSettings account;
    account.settings->setValue(UserNotificationReminderCenter::askedKey(), true);
    auto center = std::make_shared<UserNotificationReminderCenter>(
        served.bus.connect(QStringLiteral("morvane")), account.settings, clock.scheduler, clock.function(),
        [] { return QTimeZone::utc(); });
    QSignalSpy shown(center.get(), &UserNotificationReminderCenter::shown);
    mvcore::testing::ShellStore store(true, center, clock.function());
    mvcore::LiveReminderModel& model = store.store().reminders();
    model.setTimeZone(QTimeZone::utc());
    finish(model.sync(mvcore::ReminderFrequency::weekly));
    ASSERT_EQ(model.authorization(), mvcore::ReminderAuthorization::granted);

    mvcore::LiveShellViewModel shell(store.store());
    mvfeatures::LiveShellView view(store.store(), shell, nullptr, std::nullopt);
    view.resize(1200, 800);
    view.show();
    mvcore::testing::settle();
    shell.go(mvcore::Route::dev);
    mvcore::testing::settle();

    // Thursday at 15:00 a scan completes.
    clock.scheduler->advance(30 * hour);
    ASSERT_EQ(text(clock.now()), "2026-12-17T15:00:00Z");
    store.scanRuns(QStringLiteral("s1"));
    store.scanCompletes();
    ASSERT_TRUE(eventually([&] {
        const std::optional<mvcore::ReminderSchedule>& schedule = center->trigger().schedule();
        return schedule && schedule->weekday == 5;
    }));
    EXPECT_EQ(text(*center->trigger().nextFireAt()), "2026-12-24T10:00:00Z");

    // Nothing on Wednesday any more; Thursday at ten, the reminder.
    const qsizetype before = server.shown.size();
    clock.scheduler->advance(7 * day - 5 * hour);
    ASSERT_EQ(text(clock.now()), "2026-12-24T10:00:00Z");
    ASSERT_TRUE(eventually([&] { return server.shown.size() == before + 1; }));
    ASSERT_TRUE(eventually([&] { return center->shownId().has_value() && shown.size() == before + 1; }));

    emit server.ActionInvoked(*center->shownId(), QStringLiteral("default"));
    ASSERT_TRUE(eventually([&] { return shell.route() == mvcore::Route::overview; }));
    mvcore::testing::settle();
    auto* overview = view.findChild<QWidget*>(QStringLiteral("live.overview"));
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(overview->isVisible());
    auto* banner = overview->findChild<QWidget*>(QStringLiteral("live.overview.reminder"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
}

// The first run's setup page over the desktop centre: Continue with goal dev
// and a weekly reminder stores the answers, applies the reminder once
// (granted, armed for the next Wednesday at ten) and shows the access page.
TEST(UserNotificationReminderCenter, TheFirstRunsWeeklyReminderIsAppliedOnceThroughTheDesktopCentre) {
    ServedBus served;
    ASSERT_TRUE(served.serving()) << "dbus-daemon could not be started";
    Reminders reminders(served.bus.connect(QStringLiteral("morvane")), at(QDate(2026, 12, 16), QTime(9, 0)));
    mvcore::testing::StoreWithSettings store{false};
    mvcore::UsageDataConsentModel consent{
        std::make_shared<mvcore::InMemoryUsageDataConsentStore>(),
        std::make_shared<mvcore::UsageDataGate>(std::make_shared<mvcore::DiscardingUsageEventSink>()),
        nullptr,
        nullptr,
        nullptr,
        [] { return std::chrono::system_clock::now(); }};
    int applied = 0;
    mvcore::LiveOnboardingFlow flow{store.controller(),
                                    store.app->access(),
                                    std::make_shared<mvcore::testing::ScriptedPicker>(),
                                    consent,
                                    [&](mvcore::ReminderFrequency frequency) {
                                        ++applied;
                                        return reminders.model.apply(frequency);
                                    },
                                    store.app->home()};
    mvcore::testing::finish(store.controller().reload());
    flow.getStarted();
    flow.toggleGoal(mvcore::SetupGoal::dev);
    flow.chooseReminder(mvcore::ReminderFrequency::weekly);
    finish(flow.continueFromSetup());

    const mvengine::Preferences saved = store.folders.stored().preferences;
    EXPECT_EQ(saved.setupGoals, std::vector<std::string>{"dev"});
    EXPECT_EQ(saved.cleanupLevel, "balanced");
    EXPECT_EQ(saved.reminder, "weekly");
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(reminders.model.authorization(), mvcore::ReminderAuthorization::granted);
    EXPECT_EQ(reminders.model.status(mvcore::ReminderFrequency::weekly).text, grantedWeekly);
    ASSERT_TRUE(reminders.center->trigger().isArmed());
    EXPECT_EQ(text(*reminders.center->trigger().nextFireAt()), "2026-12-16T10:00:00Z");
    EXPECT_EQ(flow.step(), mvcore::LiveOnboardingFlow::Step::access);
}

}  // namespace
}  // namespace morvane

