// The desktop's services for the start-up.
#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include "MVCore/consent/UsageAnalytics.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVEngine/Engine.h"
#include "Morvane/app/ConsentedAppDiagnostics.h"
#include "Morvane/app/DesktopActivity.h"
#include "Morvane/app/MorvaneApp.h"
#include "Morvane/app/ProbeClock.h"
#include "Morvane/backends/DesktopFileActionsBackend.h"
#include "Morvane/backends/PreviewWindow.h"
#include "Morvane/backends/SystemAnnouncer.h"
#include "Morvane/backends/URLVolumeCapacityProvider.h"
#include "Morvane/backends/UserNotificationReminderCenter.h"

namespace morvane {

MorvaneServices MorvaneServices::desktop(std::shared_ptr<QSettings> defaults) {
    // The engine and its preferences repository come from one factory; the
    // repository is taken after the engine.
    auto engine = std::make_shared<std::optional<mvcore::LiveEngine>>();
    MorvaneServices services;
    services.fileActionsBackend = [] { return std::make_shared<DesktopFileActionsBackend>(); };
    services.home = [] {
        const mvengine::EngineResult<std::string> home = mvengine::accountHome();
        // An account without a home in the database keeps the environment's.
        return home ? QString::fromStdString(*home) : QDir::homePath();
    };
    services.engine = [engine]() -> std::shared_ptr<const mvengine::EngineProtocol> {
        engine->emplace(mvcore::LiveEngine::production());
        return std::shared_ptr<const mvengine::EngineProtocol>(engine, &(*engine)->engine);
    };
    services.preferencesRepository = [engine]() -> std::shared_ptr<mvcore::LivePreferencesRepository> {
        return std::make_shared<mvcore::EnginePreferencesRepository>((*engine)->preferencesRepository());
    };
    services.consent = []() -> std::shared_ptr<mvcore::UsageDataConsentModel> {
        // Only the consent model goes on; it keeps the whole usage-data
        // graph alive, crash diagnostics included.
        const QString defaultsFile = mvcore::UsageAnalytics::standardDefaultsFile();
        std::shared_ptr<mvcore::UsageAnalytics> analytics = mvcore::UsageAnalytics::production(
            defaultsFile, ConsentedAppDiagnostics::production(defaultsFile));
        mvcore::UsageDataConsentModel* consent = &analytics->consent();
        return std::shared_ptr<mvcore::UsageDataConsentModel>(std::move(analytics), consent);
    };
    services.accessMemory = [defaults]() -> std::shared_ptr<mvcore::FullDiskAccessMemory> {
        return std::make_shared<mvcore::UserDefaultsFullDiskAccessMemory>(defaults);
    };
    services.accessModel = [](std::shared_ptr<mvcore::FullDiskAccessMemory> memory, QObject* center,
                              const char* activation, double pollInterval) {
        // No provider: the model probes through the engine.
        return std::make_shared<mvcore::LiveAccessModel>(nullptr, center, activation, std::move(memory),
                                                         pollInterval);
    };
    services.announcer = []() -> std::shared_ptr<mvcore::AccessibilityAnnouncer> {
        return std::make_shared<SystemAnnouncer>();
    };
    services.volumeProvider = [](const QString& root) -> std::shared_ptr<mvcore::VolumeCapacityProvider> {
        return std::make_shared<URLVolumeCapacityProvider>(root);
    };
    // Scan reminders are the session's desktop notifications, fired on Qt
    // timers of the centre's own; whether this account ever turned one on
    // is kept in the user's settings. Under a test's probe they follow its
    // clock, as the store does.
    const std::optional<ProbeClock> probeClock = ProbeClock::find(QCoreApplication::instance());
    if (probeClock) services.clock = probeClock->storeClock;
    services.reminderCenter = [defaults, probeClock]() -> std::shared_ptr<mvcore::ScanReminderCenter> {
        if (probeClock) {
            return std::make_shared<UserNotificationReminderCenter>(QDBusConnection::sessionBus(), defaults,
                                                                    probeClock->scheduler, probeClock->now);
        }
        return std::make_shared<UserNotificationReminderCenter>(QDBusConnection::sessionBus(), defaults,
                                                                std::make_shared<mvcore::TimerScheduler>());
    };
    services.systemSettings = []() -> std::shared_ptr<mvcore::SystemSettingsOpener> {
        return std::make_shared<mvcore::WorkspaceSystemSettingsOpener>();
    };
    services.backgroundActivity = []() -> std::shared_ptr<mvcore::BackgroundScanActivityProviding> {
        return std::make_shared<mvcore::ApplicationBackgroundScanActivity>(&desktopActivityFacts);
    };
    services.scheduler = []() -> std::shared_ptr<mvcore::MVScheduler> {
        return std::make_shared<mvcore::TimerScheduler>();
    };
    services.coordinator = [](std::shared_ptr<mvcore::QuitWorkSource> source,
                              std::shared_ptr<mvcore::QuitConfirming> confirmer,
                              std::shared_ptr<mvcore::QuitNoticePresenting> notices,
                              std::shared_ptr<mvcore::TerminationReplying> replier,
                              std::shared_ptr<mvcore::MVScheduler> scheduler, mvcore::QuitPolicy policy) {
        return std::make_unique<mvcore::AppLifecycleCoordinator>(std::move(source), std::move(confirmer),
                                                                 std::move(notices), std::move(replier),
                                                                 std::move(scheduler), policy);
    };
    return services;
}

}  // namespace morvane
