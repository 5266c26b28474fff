// Settings in the real window: the route shows the loaded settings and
// goes back to the overview, Full Disk Access reads on outside a sandbox
// and Run Setup Again brings the welcome page back, and no reminder comes
// until one is chosen there.
#include "app/MorvaneBinaryTestSupport.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>

#include "backends/FakeNotificationServer.h"
#include "backends/PrivateBus.h"

namespace morvane::binary_test {

TEST_F(MorvaneBinaryTest, TheSettingsRouteShowsTheLoadedSettingsAndGoesBackToTheOverview) {
    launch(QStringLiteral("settings"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.settings"));
    std::optional<Listing> settings = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-ready")) &&
               listing.shows(QStringLiteral("live-settings-theme"));
    });
    ASSERT_TRUE(settings);
    for (const char* identifier : {"background.settings", "live-settings-usage-toggle", "live-settings-version",
                                   "live.settings.back"}) {
        EXPECT_TRUE(settings->shows(QString::fromLatin1(identifier))) << identifier;
    }
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_settings.png"), *settings));
    command(QStringLiteral("click live.settings.back"));
    std::optional<Listing> overview = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.overview")) && !listing.shows(QStringLiteral("live-settings-ready"));
    });
    ASSERT_TRUE(overview);
    terminate(overview->pid);
}

// Outside a sandbox the program reads Full Disk Access as granted; Run Setup
// Again in the settings brings the welcome page back.
TEST_F(MorvaneBinaryTest, SettingsShowFullDiskAccessOnAndRunSetupAgainReturnsToTheWelcomePage) {
    launch(QStringLiteral("runsetupagain"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.settings"));
    std::optional<Listing> settings = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-permission-fda-status")) &&
               listing.shows(QStringLiteral("live-settings-run-setup-again"));
    });
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->widgets.at(QStringLiteral("live-settings-permission-fda-status")), QStringLiteral("On"));
    EXPECT_FALSE(settings->shows(QStringLiteral("live-settings-permission-fda-open")));
    EXPECT_TRUE(settings->shows(QStringLiteral("live-settings-permissions-recheck")));
    command(QStringLiteral("click live-settings-run-setup-again"));
    std::optional<Listing> welcome =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("welcome.getStarted")); });
    ASSERT_TRUE(welcome);
    EXPECT_FALSE(welcome->shows(QStringLiteral("live-settings-run-setup-again")));
    terminate(welcome->pid);
}

// A fresh home whose session bus (a private one) has a stand-in
// notification server, on a clock that starts on Wednesday 16 December 2026
// at 09:00 in universal time and moves only when the test moves it. The
// first run, skipped or walked through without touching the reminder,
// arms no reminder: past 10:00 nothing is shown, and Settings says the
// permission is not asked for yet. Once "Weekly" is chosen in Settings, the
// next 10:00, a week on, brings exactly one notification.
void MorvaneBinaryTest::remindersWaitForAChoice(const QString& name, bool skipSetup) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    testing::FakeNotificationServer server;
    ASSERT_TRUE(server.serveOn(bus.connect(QStringLiteral("notifications"))));
    sessionBus_ = bus.address();
    clockStart_ = QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc());
    launch(name);
    if (HasFatalFailure()) return;

    if (skipSetup) {
        ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    } else {
        // Each page's way on, nothing else touched.
        for (const char* next : {"welcome.getStarted", "setup.next", "access.continue", "analytics.notNow"}) {
            const QString button = QString::fromLatin1(next);
            ASSERT_TRUE(waitFor([&button](const Listing& listing) { return listing.shows(button); })) << next;
            command(QStringLiteral("click ") + button);
        }
    }
    ASSERT_TRUE(waitFor(showsShell));

    // 11:00: a reminder armed at start-up would have fired at ten.
    command(QStringLiteral("advance 7200"));
    command(QStringLiteral("click sidebar.settings"));
    const QString undecided = QStringLiteral("macOS asks for permission the first time a reminder is turned on.");
    std::optional<Listing> settings = waitFor([&undecided](const Listing& listing) {
        const auto status = listing.widgets.find(QStringLiteral("live-settings-reminder-status"));
        return status != listing.widgets.end() && status->second == undecided;
    });
    ASSERT_TRUE(settings);
    command(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) + QLatin1Char('/') + name +
            QStringLiteral("_settings.png"));
    EXPECT_TRUE(server.shown.isEmpty()) << "a reminder nobody chose";
    EXPECT_EQ(server.capabilityQuestions, 0) << "nothing asked for notifications";

    command(QStringLiteral("press mv-main-window Weekly"));
    std::optional<Listing> weekly = waitFor([](const Listing& listing) {
        const auto status = listing.widgets.find(QStringLiteral("live-settings-reminder-status"));
        return status != listing.widgets.end() &&
               status->second == QLatin1String("Morvane sends a weekly reminder notification. It never contains "
                                               "file names or paths.");
    });
    ASSERT_TRUE(weekly);
    EXPECT_TRUE(server.shown.isEmpty());

    // A week on, past Wednesday's 10:00.
    command(QStringLiteral("advance %1").arg(7 * 24 * 3600));
    ASSERT_TRUE(waitFor([&server](const Listing&) { return !server.shown.isEmpty(); }));
    // Anything else shown by then would have come with it.
    const int commands = weekly->done + 2;
    command(QStringLiteral("advance 1"));
    std::optional<Listing> after = waitFor([commands](const Listing& listing) { return listing.done >= commands; });
    ASSERT_TRUE(after);
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("Time for a scan"));
    terminate(after->pid);
}

TEST_F(MorvaneBinaryTest, AfterSkipSetupNoReminderComesUntilOneIsChosenInSettings) {
    remindersWaitForAChoice(QStringLiteral("reminder-skipped"), true);
}

TEST_F(MorvaneBinaryTest, AfterGetStartedWithTheReminderUntouchedNoneComesUntilOneIsChosen) {
    remindersWaitForAChoice(QStringLiteral("reminder-set-up"), false);
}

}  // namespace morvane::binary_test
