// Settings in the real window: the route shows the loaded settings and
// goes back to the overview, Full Disk Access reads on outside a sandbox
// and Run Setup Again brings the welcome page back, and no reminder comes
// until one is chosen there.
#include "app/MorvaneBinaryTestSupport.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "backends/FakeNotificationServer.h"
#include "backends/PrivateBus.h"
#include "preferences/PreferencesTestSupport.h"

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

// As an ordinary user, with three saved scan folders checked as sound at
// start-up, the first made unreadable (mode 000), the second removed and the
// third replaced by a file: Scan stops the settings, and the stop names the
// folder it was stopped by, on Disk Analysis and in Settings. Reload Settings
// then says on each row what became of its folder, and Scan stays
// unavailable. With the other two forgotten and the first open again
// (mode 755), Reload Settings offers Scan, and the scan runs.
TEST_F(MorvaneBinaryTest, ASavedScanFolderThatCannotBeReadIsNamedOnItsRowAndScanWaitsUntilAccessIsBack) {
    const QString closed = home_ + QStringLiteral("/X2");
    const QString gone = home_ + QStringLiteral("/Gone");
    const QString filed = home_ + QStringLiteral("/Filed");
    for (const QString& folder : {closed, gone, filed}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("/archive.bin"), 64 * 1024);
    }
    saveOnboardedScope(home_, closed);
    if (HasFatalFailure()) return;
    {
        auto storage = preferencesStore();
        ASSERT_TRUE(storage.has_value());
        mvcore::LivePreferencesController preferences(
            std::make_shared<mvcore::EnginePreferencesRepository>(*storage));
        mvcore::testing::finish(preferences.reload());
        ASSERT_TRUE(mvcore::testing::finish(preferences.rememberRoots({closed, gone, filed})).has_value());
    }
    // The rows show the paths as the settings keep them: canonical.
    const QString closedShown = QFileInfo(closed).canonicalFilePath();
    const QString goneShown = QFileInfo(gone).canonicalFilePath();
    const QString filedShown = QFileInfo(filed).canonicalFilePath();
    const QString unreadable = QStringLiteral("This folder can't be read. Restore access to it or forget it.");
    const QString stop = QStringLiteral(
                             "A saved location is unavailable. Restore access, then reload settings. No exclusion "
                             "was removed. Scan folder ") +
                         closedShown + QStringLiteral(": ") + unreadable;
    runAsAnOrdinaryUser();

    launch(QStringLiteral("unreadable_saved_folder"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.enables(QStringLiteral("live.scan")); }))
        << "the folders checked as sound at start-up";
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    ASSERT_TRUE(QDir(filed).removeRecursively());
    writeFile(filed, 16);

    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    std::optional<Listing> stopped = waitFor([&](const Listing& listing) {
        const auto error = listing.widgets.find(QStringLiteral("live.error"));
        return error != listing.widgets.end() && error->second == stop;
    });
    ASSERT_TRUE(stopped) << "the stop names the folder";
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_unreadable_saved_folder_stop.png"), *stopped));

    command(QStringLiteral("click sidebar.settings"));
    std::optional<Listing> attention = waitFor([&](const Listing& listing) {
        const auto error = listing.widgets.find(QStringLiteral("live-settings-error"));
        return error != listing.widgets.end() && error->second == stop &&
               listing.enables(QStringLiteral("live-settings-reload"));
    });
    ASSERT_TRUE(attention) << "Settings need attention, naming the folder";
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_unreadable_saved_folder_attention.png"), *attention));

    // Each row says what became of its folder once the settings are loaded
    // and checked again. The listing that follows the click may still be
    // the one from before the reload: the rows are looked at again, each
    // look a command the program carries out, until they say it.
    const auto reloaded = [&](const std::vector<QString>& statuses) -> std::optional<Listing> {
        if (!clickWhenEnabled(QStringLiteral("live-settings-reload"))) return {};
        // Written by the program's account, into its probe folder.
        const QString file = probe_ + QStringLiteral("/settings-texts.txt");
        for (int look = 0; look < 300; ++look) {
            if (!waitFor([](const Listing& listing) {
                    return listing.shows(QStringLiteral("live-settings-ready")) &&
                           listing.enables(QStringLiteral("live-settings-check-scope"));
                })) {
                return {};
            }
            // The listing written with the texts is as new as they are.
            std::optional<Listing> looked = carriedOut(QStringLiteral("texts mv-main-window ") + file);
            if (!looked) return {};
            const std::vector<ShownText> texts = readTexts(file);
            const bool said = std::all_of(statuses.begin(), statuses.end(), [&](const QString& status) {
                return std::any_of(texts.begin(), texts.end(),
                                   [&](const ShownText& text) { return text.name == status; });
            });
            if (said && looked->shows(QStringLiteral("live-settings-ready"))) return looked;
        }
        ADD_FAILURE() << "the rows never said: "
                      << QStringList(statuses.begin(), statuses.end()).join(QStringLiteral(" / ")).toStdString();
        return {};
    };
    std::optional<Listing> checked = reloaded(
        {unreadable, QStringLiteral("Unavailable. Restore access or review this saved location."),
         QStringLiteral("This location changed. Choose it again before scanning.")});
    ASSERT_TRUE(checked);
    EXPECT_FALSE(checked->shows(QStringLiteral("live-settings-error")));
    EXPECT_EQ(checked->widgets.at(QStringLiteral("live-settings-scope-warning")),
              QStringLiteral("Saved locations need review. No exclusion was removed and scanning must stay blocked."));
    // The keyboard brings the rows into view: Tab to the check below them.
    ASSERT_TRUE(carryOut(QStringLiteral("activate")));
    std::optional<Listing> rows = pressUntil(QStringLiteral("Tab"), [](const Listing& listing) {
        return listing.focus && listing.focus->first == QLatin1String("live-settings-check-scope");
    });
    ASSERT_TRUE(rows);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_unreadable_saved_folder_rows.png"), *rows));

    command(QStringLiteral("click sidebar.analysis"));
    std::optional<Listing> blocked = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.scan")) && !listing.enables(QStringLiteral("live.scan"));
    });
    ASSERT_TRUE(blocked) << "Scan stays unavailable";
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_unreadable_saved_folder_blocked.png"), *blocked));

    // The other two forgotten, the first open again: Scan runs.
    command(QStringLiteral("click sidebar.settings"));
    for (const QString& forgotten : {goneShown, filedShown}) {
        ASSERT_TRUE(pressWhenReady(QStringLiteral("mv-main-window"), QStringLiteral("Forget scan folder ") + forgotten,
                                   [](const Listing& listing) {
                                       return listing.enables(QStringLiteral("live-settings-check-scope"));
                                   }));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0755), 0);
    checked = reloaded({QStringLiteral("Identity checked; access is verified again when scanning.")});
    ASSERT_TRUE(checked);
    EXPECT_FALSE(checked->shows(QStringLiteral("live-settings-scope-warning")));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    std::optional<Listing> scanned = waitFor(
        [](const Listing& listing) {
            return showsCompletedScan(listing) && hasRowNamed(listing, QStringLiteral("archive.bin"));
        },
        180);
    ASSERT_TRUE(scanned) << "the scan runs";
    terminate(scanned->pid);

    takeHomeBack();
    expectOnlyRootSaved(closed);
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
