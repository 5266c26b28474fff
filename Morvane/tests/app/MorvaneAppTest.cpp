/*
 * Checks how the application is put together: the order in which its services are built, what the
 * quit coordinator is wired to, the reminder permission, the main window and the desktop's own
 * services. `RecordedStartUp` supplies a table of factories that return fakes and note each call,
 * and `MorvaneApp` consumes that table together with an `AppLifecycleHost`. The tests then compare
 * the recorded calls and pointers with what the application exposes. The factories point back into
 * the recorder, so it is declared before the application and outlives it. The two desktop tests
 * use the real service table with a temporary settings file.
 */
#include "Morvane/app/MorvaneApp.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataConsentStore.h"
#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVFeatures/root/LiveMorvaneCommands.h"
#include "Morvane/app/AppLifecycleHost.h"
#include "Morvane/backends/UserNotificationReminderCenter.h"
#include "consent/ConsentFakes.h"
#include "store/StoreTestSupport.h"

namespace morvane {
namespace {

using mvcore::testing::settle;

// Access is reported as granted from the start; opening the settings does nothing and hands back
// no handle to cancel.
class GrantedAccess final : public mvcore::AccessProvider {
public:
    bool hasFullDiskAccess() const override { return true; }
    std::shared_ptr<mvcore::MVCancellable> openFullDiskAccessSettings(std::function<void()>) override {
        return nullptr;
    }
};

class NoAnnouncer final : public mvcore::AccessibilityAnnouncer {
public:
    bool isScreenReaderActive() const override { return false; }
    void announce(const QString&) override {}
};

// No value stands for a capacity that can't be read, so the result doesn't depend on the disk of
// the machine running the tests.
class NoVolume final : public mvcore::VolumeCapacityProvider {
public:
    std::optional<mvcore::VolumeCapacity> capacity() override { return std::nullopt; }
};

// Each action does nothing, and those with a result report failure, so a test can't open or copy
// anything on the desktop it runs on.
class NoFileActions final : public mvcore::FileActionsBackend {
public:
    void reveal(const QList<QUrl>&) override {}
    QCoro::Task<bool> openFolderInFinder(QUrl) override { co_return false; }
    bool preview(const QUrl&) override { return false; }
    bool copy(const QString&) override { return false; }
};

// Fakes for every step, each noting its name when it is called.
struct RecordedStartUp {
    mvcore::testing::FinishingEngineCalls calls;
    mvcore::testing::TemporaryStore folders;
    std::shared_ptr<mvcore::testing::ScriptedEngine> engine = std::make_shared<mvcore::testing::ScriptedEngine>();
    // Names in the order of the calls; a factory called twice appears twice.
    std::vector<std::string> steps;
    // Only what the `scheduler` factory makes is kept here, in call order. The access model's own
    // manual scheduler is left out, so the count stays that of the factory's calls.
    std::vector<std::shared_ptr<mvcore::MVScheduler>> schedulers;
    double pollInterval = 0;
    QObject* activationCenter = nullptr;
    // The factory reads this when it is called, not when `services` builds the table, so a test
    // that wants another centre must set it before it constructs `MorvaneApp`.
    std::shared_ptr<mvcore::ScanReminderCenter> reminderCenter = std::make_shared<mvcore::UnavailableReminderCenter>();
    QString volumeRoot;
    // Plain pointers, kept only to compare identities. They own nothing and are valid only while
    // the application holds the objects.
    struct Coordinator {
        mvcore::QuitWorkSource* source;
        mvcore::QuitConfirming* confirmer;
        mvcore::QuitNoticePresenting* notices;
        mvcore::TerminationReplying* replier;
        mvcore::MVScheduler* scheduler;
        mvcore::QuitPolicy policy;
        mvcore::AppLifecycleCoordinator* built;
    };
    // Empty until the coordinator factory has run, which lets a test tell "not built" from "built
    // with the wrong parts".
    std::optional<Coordinator> coordinator;

    // The lambdas capture `this`, so the recorder must neither move nor go away while the returned
    // table or an application made from it is in use.
    MorvaneServices services() {
        // The engine and the preferences repository work on the same temporary store; the domain
        // is set here, before a factory can hand the engine out.
        engine->domain = folders.domain();
        MorvaneServices made;
        made.fileActionsBackend = [this] {
            steps.push_back("fileActionsBackend");
            return std::make_shared<NoFileActions>();
        };
        made.home = [this] {
            steps.push_back("home");
            return QStringLiteral("/home/someone");
        };
        made.engine = [this]() -> std::shared_ptr<const mvengine::EngineProtocol> {
            steps.push_back("engine");
            return engine;
        };
        made.preferencesRepository = [this]() -> std::shared_ptr<mvcore::LivePreferencesRepository> {
            steps.push_back("preferencesRepository");
            return folders.repository();
        };
        made.consent = [this] {
            steps.push_back("consent");
            return std::make_shared<mvcore::UsageDataConsentModel>(
                std::make_shared<mvcore::InMemoryUsageDataConsentStore>(),
                std::make_shared<mvcore::UsageDataGate>(std::make_shared<mvcore::testing::RecordingSink>()), nullptr,
                nullptr, nullptr, [] { return std::chrono::system_clock::now(); });
        };
        made.accessMemory = [this]() -> std::shared_ptr<mvcore::FullDiskAccessMemory> {
            steps.push_back("accessMemory");
            // The memory starts with `false`, while `GrantedAccess` answers that access is there.
            return std::make_shared<mvcore::InMemoryFullDiskAccessMemory>(false);
        };
        // The interval and the activation object are noted before they are passed on. The object
        // is the one the application signals on, which lets a test play the user's return to the
        // application.
        made.accessModel = [this](std::shared_ptr<mvcore::FullDiskAccessMemory> memory, QObject* center,
                                  const char* activation, double interval) {
            steps.push_back("accessModel");
            pollInterval = interval;
            activationCenter = center;
            // With a manual scheduler, polling doesn't run on real time, so the interval is
            // checked as a number and not waited for.
            return std::make_shared<mvcore::LiveAccessModel>(std::make_shared<GrantedAccess>(), center, activation,
                                                             std::move(memory), interval,
                                                             std::make_shared<mvcore::ManualScheduler>());
        };
        made.announcer = [this]() -> std::shared_ptr<mvcore::AccessibilityAnnouncer> {
            steps.push_back("announcer");
            return std::make_shared<NoAnnouncer>();
        };
        made.volumeProvider = [this](const QString& root) -> std::shared_ptr<mvcore::VolumeCapacityProvider> {
            steps.push_back("volumeProvider");
            volumeRoot = root;
            return std::make_shared<NoVolume>();
        };
        made.reminderCenter = [this]() -> std::shared_ptr<mvcore::ScanReminderCenter> {
            steps.push_back("reminderCenter");
            return reminderCenter;
        };
        made.systemSettings = [this]() -> std::shared_ptr<mvcore::SystemSettingsOpener> {
            steps.push_back("systemSettings");
            return std::make_shared<mvcore::UnavailableSystemSettingsOpener>();
        };
        made.scheduler = [this]() -> std::shared_ptr<mvcore::MVScheduler> {
            steps.push_back("scheduler");
            // A new scheduler for each call, so that sharing one between the store and the
            // coordinator would show up as equal pointers.
            schedulers.push_back(std::make_shared<mvcore::ManualScheduler>());
            return schedulers.back();
        };
        made.coordinator = [this](std::shared_ptr<mvcore::QuitWorkSource> source,
                                  std::shared_ptr<mvcore::QuitConfirming> confirmer,
                                  std::shared_ptr<mvcore::QuitNoticePresenting> notices,
                                  std::shared_ptr<mvcore::TerminationReplying> replier,
                                  std::shared_ptr<mvcore::MVScheduler> scheduler, mvcore::QuitPolicy policy) {
            steps.push_back("coordinator");
            // The addresses are taken before the shared pointers are moved into the coordinator
            // below; after the move they would read as null. `built` stays null until the object
            // exists.
            coordinator = Coordinator{source.get(), confirmer.get(), notices.get(), replier.get(),
                                      scheduler.get(), policy, nullptr};
            auto built = std::make_unique<mvcore::AppLifecycleCoordinator>(
                std::move(source), std::move(confirmer), std::move(notices), std::move(replier),
                std::move(scheduler), policy);
            // Ownership leaves with the return value, so the recorder keeps only the address.
            coordinator->built = built.get();
            return built;
        };
        return made;
    }
};

// The inner scope ends the application before the host, so the test can see both the wiring while
// it lives and the host letting go of the coordinator afterwards.
TEST(MorvaneAppTest, StartUpBuildsEveryServiceInOrderAndWiresTheCoordinatorToTheStore) {
    RecordedStartUp recorded;
    int quits = 0;
    AppLifecycleHost host([&quits] { ++quits; });
    {
        MorvaneApp app(recorded.services(), host);

        // The whole list is compared, so a missing, repeated or swapped step fails. The access
        // memory has to come before the access model, which takes it as an argument, and the
        // coordinator comes after the second scheduler, which it is given.
        const std::vector<std::string> order = {
            "fileActionsBackend", "home",      "engine",         "preferencesRepository", "consent",
            "accessMemory",       "accessModel", "announcer",    "volumeProvider",        "reminderCenter",
            "systemSettings",     "scheduler", "scheduler",      "coordinator"};
        EXPECT_EQ(recorded.steps, order);
        EXPECT_EQ(recorded.pollInterval, 2);
        EXPECT_NE(recorded.activationCenter, nullptr);
        EXPECT_EQ(recorded.volumeRoot, QStringLiteral("/"));
        EXPECT_EQ(app.home(), QStringLiteral("/home/someone"));
        EXPECT_EQ(app.store().home(), QStringLiteral("/home/someone"));
        EXPECT_NE(app.store().preferences(), nullptr);
        EXPECT_EQ(&app.shell().store(), &app.store());

        ASSERT_TRUE(recorded.coordinator);
        const RecordedStartUp::Coordinator& coordinator = *recorded.coordinator;
        // The recorder holds interface pointers, so the store is converted to the same interface
        // before the addresses are compared.
        EXPECT_EQ(coordinator.source, static_cast<mvcore::QuitWorkSource*>(&app.store()));
        // One adapter fills three roles. An object's interfaces may lie at different addresses
        // within it, so each role is compared through its own cast.
        EXPECT_EQ(coordinator.confirmer, static_cast<mvcore::QuitConfirming*>(host.adapter().get()));
        EXPECT_EQ(coordinator.notices, static_cast<mvcore::QuitNoticePresenting*>(host.adapter().get()));
        EXPECT_EQ(coordinator.replier, static_cast<mvcore::TerminationReplying*>(host.adapter().get()));
        // The store's scheduler is the first, the coordinator's a second one.
        ASSERT_EQ(recorded.schedulers.size(), 2u);
        EXPECT_NE(recorded.schedulers[0], recorded.schedulers[1]);
        EXPECT_EQ(coordinator.scheduler, recorded.schedulers[1].get());
        EXPECT_EQ(coordinator.policy, (mvcore::QuitPolicy{5, 0.1}));
        EXPECT_EQ(host.coordinator(), coordinator.built);

        // With nothing running, a quit request ends the loop at once.
        EXPECT_EQ(host.requestQuit(), mvcore::TerminationAnswer::now);
        EXPECT_EQ(quits, 1);
    }
    // The coordinator goes with the application.
    EXPECT_EQ(host.coordinator(), nullptr);
    // Runs after the application has gone but while the recorder, with its engine and temporary
    // store, still exists for work that finishes late.
    settle();
}

// A centre whose answer the test turns, as the user would in the system's
// settings.
class SwitchedReminderCenter final : public mvcore::ScanReminderCenter {
public:
    // Read anew by each call to `authorization` or `requestAuthorization`, so changing it between
    // two calls plays a change made outside the application.
    mvcore::ReminderAuthorization answer = mvcore::ReminderAuthorization::unavailable;
    std::vector<mvcore::ReminderSchedule> scheduled;

    QCoro::Task<mvcore::ReminderAuthorization> authorization() override { co_return answer; }
    QCoro::Task<mvcore::ReminderAuthorization> requestAuthorization() override { co_return answer; }
    // Accepts a schedule whatever `answer` says, so an empty `scheduled` means that the model did
    // not try, not that the centre refused.
    QCoro::Task<bool> schedule(mvcore::ReminderSchedule schedule) override {
        scheduled.push_back(schedule);
        co_return true;
    }
    QCoro::Task<> cancel() override { co_return; }
};

TEST(MorvaneAppTest, BecomingActiveReadsTheReminderPermissionAgainAndSchedulesTheStoredReminder) {
    RecordedStartUp recorded;
    auto center = std::make_shared<SwitchedReminderCenter>();
    recorded.reminderCenter = center;
    AppLifecycleHost host([] {});
    MorvaneApp app(recorded.services(), host);
    mvcore::LiveReminderModel& reminders = app.store().reminders();
    EXPECT_EQ(reminders.reminderCenter(), center);
    // The stored weekly reminder, armed again at start-up.
    QCoro::waitFor(reminders.sync(mvcore::ReminderFrequency::weekly));
    EXPECT_EQ(reminders.authorization(), mvcore::ReminderAuthorization::unavailable);
    EXPECT_TRUE(center->scheduled.empty());

    center->answer = mvcore::ReminderAuthorization::granted;
    // The recorder keeps the object as a plain `QObject`; the cast gives the type that has the
    // signal and yields null if the application passed something else.
    auto* activation = qobject_cast<ApplicationActivation*>(recorded.activationCenter);
    ASSERT_NE(activation, nullptr);
    // Nothing calls `sync` again. The signal alone has to make the model ask the centre anew and
    // arm the weekly frequency it was given earlier.
    emit activation->becameActive();
    settle();
    EXPECT_EQ(reminders.authorization(), mvcore::ReminderAuthorization::granted);
    // Exactly one schedule: the refused attempt at start-up left none behind, and becoming active
    // does not arm the reminder twice.
    ASSERT_EQ(center->scheduled.size(), 1u);
    EXPECT_EQ(center->scheduled[0].kind, mvcore::ReminderSchedule::Kind::weekly);
}

TEST(MorvaneAppTest, TheDesktopDeliversRemindersAsDesktopNotifications) {
    QTemporaryDir folder;
    auto defaults = std::make_shared<QSettings>(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const MorvaneServices services = MorvaneServices::desktop(defaults);
    // The centre lives only until the end of this statement, which is long enough to check its
    // type; neither its permission nor a schedule is asked for.
    EXPECT_NE(dynamic_cast<UserNotificationReminderCenter*>(services.reminderCenter().get()), nullptr);
    // There is no notification settings pane to open on this desktop.
    EXPECT_FALSE(mvcore::WorkspaceSystemSettingsOpener().open(mvcore::LiveReminderModel::notificationSettingsURL()));
}

TEST(MorvaneAppTest, TheWindowIsTheMainOneWithTheRootAndMenusAndClosingItAsksToQuit) {
    RecordedStartUp recorded;
    int quits = 0;
    AppLifecycleHost host([&quits] { ++quits; });
    MorvaneApp app(recorded.services(), host);
    int configured = 0;
    QMainWindow& window =
        app.window([&configured](QMainWindow&) { ++configured; }, [](const std::optional<QString>&, bool) {});
    // A later call returns the window that already exists, and does so even with both callbacks
    // null.
    EXPECT_EQ(&app.window(nullptr, nullptr), &window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Morvane"));
    EXPECT_EQ(window.size(), QSize(1440, 960));
    ASSERT_NE(qobject_cast<mvfeatures::LiveRootView*>(window.centralWidget()), nullptr);
    ASSERT_NE(app.commands(), nullptr);

    window.show();
    settle();
    EXPECT_EQ(window.objectName(), QStringLiteral("mv-main-window"));
    // One call in total, although `window` was called twice and the window has been shown since.
    EXPECT_EQ(configured, 1);

    // The menu's action and the window's close button take the same path to the host. With no work
    // running each is granted at once, so the counter goes from 0 to 1 here and to 2 after
    // `close`.
    app.commands()->quitAction()->trigger();
    EXPECT_EQ(quits, 1);
    window.close();
    EXPECT_EQ(quits, 2);
    // Closing only asks to quit. The quit function here merely counts, so the program goes on and
    // the window must still be on screen.
    EXPECT_TRUE(window.isVisible());
}

TEST(MorvaneAppTest, TheDesktopGivesANewTimerSchedulerOnEachCall) {
    QTemporaryDir folder;
    auto defaults = std::make_shared<QSettings>(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const MorvaneServices services = MorvaneServices::desktop(defaults);
    const std::shared_ptr<mvcore::MVScheduler> first = services.scheduler();
    const std::shared_ptr<mvcore::MVScheduler> second = services.scheduler();
    EXPECT_NE(dynamic_cast<mvcore::TimerScheduler*>(first.get()), nullptr);
    EXPECT_NE(dynamic_cast<mvcore::TimerScheduler*>(second.get()), nullptr);
    // Both schedulers are still held here, so different addresses prove two objects, not one
    // address used again.
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace morvane
