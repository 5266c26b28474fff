// The program's start-up: once and in a fixed order it builds every live
// service, the store, the shell view model and the quit coordinator, and it
// builds the one main window with its root view and menus. It keeps the
// store and the shell view model for the life of the process.
//
// The services come through `MorvaneServices`, one function per step, so
// that tests see the order and the arguments with fakes; `desktop` gives
// the application's own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/foundation/FileActions.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preferences/BackgroundScans.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "MVCore/store/LiveScanState.h"
#include "MVFeatures/root/LiveRootView.h"

class QMainWindow;
class QSettings;

namespace mvcore {
class AccessibilityAnnouncer;
class LiveAppStore;
class LiveShellViewModel;
class UsageDataConsentModel;
class VolumeCapacityProvider;
}  // namespace mvcore

namespace mvengine {
class EngineProtocol;
}

namespace mvfeatures {
class LiveMorvaneCommands;
}

namespace morvane {

class AppLifecycleHost;

// Emits `becameActive` whenever the application becomes the active one; the
// Full Disk Access model probes again then, and the reminder model reads the
// notification permission again.
class ApplicationActivation final : public QObject {
    Q_OBJECT

public:
    explicit ApplicationActivation(QObject* parent = nullptr);
    // The signal's signature as SIGNAL() writes it.
    static const char* signal();

signals:
    void becameActive();
};

// One function per step of the start-up, called in this order.
struct MorvaneServices {
    std::function<std::shared_ptr<mvcore::FileActionsBackend>()> fileActionsBackend;
    // The account's home folder, from the account database.
    std::function<QString()> home;
    std::function<std::shared_ptr<const mvengine::EngineProtocol>()> engine;
    // Taken from the engine made just before.
    std::function<std::shared_ptr<mvcore::LivePreferencesRepository>()> preferencesRepository;
    std::function<std::shared_ptr<mvcore::UsageDataConsentModel>()> consent;
    std::function<std::shared_ptr<mvcore::FullDiskAccessMemory>()> accessMemory;
    // `center` emits `activation` when the application becomes active.
    std::function<std::shared_ptr<mvcore::LiveAccessModel>(std::shared_ptr<mvcore::FullDiskAccessMemory> memory,
                                                           QObject* center, const char* activation,
                                                           double pollInterval)>
        accessModel;
    std::function<std::shared_ptr<mvcore::AccessibilityAnnouncer>()> announcer;
    std::function<std::shared_ptr<mvcore::VolumeCapacityProvider>(const QString& root)> volumeProvider;
    std::function<std::shared_ptr<mvcore::ScanReminderCenter>()> reminderCenter;
    std::function<std::shared_ptr<mvcore::SystemSettingsOpener>()> systemSettings;
    // What makes a background scan wait for the user; none: the core's
    // default, which always waits.
    std::function<std::shared_ptr<mvcore::BackgroundScanActivityProviding>()> backgroundActivity;
    // The store's clock, callable from any thread; the current time when
    // empty.
    mvcore::LiveScanState::Clock clock;
    // A new timer scheduler on each call: one for the store, one for the
    // quit coordinator.
    std::function<std::shared_ptr<mvcore::MVScheduler>()> scheduler;
    std::function<std::unique_ptr<mvcore::AppLifecycleCoordinator>(
        std::shared_ptr<mvcore::QuitWorkSource> source, std::shared_ptr<mvcore::QuitConfirming> confirmer,
        std::shared_ptr<mvcore::QuitNoticePresenting> notices, std::shared_ptr<mvcore::TerminationReplying> replier,
        std::shared_ptr<mvcore::MVScheduler> scheduler, mvcore::QuitPolicy policy)>
        coordinator;

    // The desktop's services; the settings file `defaults` keeps what the
    // services remember.
    static MorvaneServices desktop(std::shared_ptr<QSettings> defaults);
};

class MorvaneApp {
public:
    // The Full Disk Access model probes again every 2 seconds while access
    // is missing; the coordinator gives a stop 5 seconds, polling every 0.1.
    static constexpr double accessPollInterval = 2;
    static constexpr mvcore::QuitPolicy quitPolicy{5, 0.1};

    // Runs the start-up. The host outlives the application.
    MorvaneApp(MorvaneServices services, AppLifecycleHost& host);
    ~MorvaneApp();
    MorvaneApp(const MorvaneApp&) = delete;
    MorvaneApp& operator=(const MorvaneApp&) = delete;

    mvcore::LiveAppStore& store() const { return *store_; }
    mvcore::LiveShellViewModel& shell() const { return *shell_; }
    const QString& home() const { return home_; }

    // The main window "mv-main-window" titled "Morvane", 1440 × 960 until
    // its saved frame is restored, showing the root view over the store,
    // with the menus. Built on the first call; closing it asks to quit.
    QMainWindow& window(mvfeatures::LiveRootView::WindowConfigurer windowConfigurer,
                        mvfeatures::LiveRootView::AppearanceReconciler appearanceReconciler);
    mvfeatures::LiveMorvaneCommands* commands() const { return commands_; }

private:
    AppLifecycleHost& host_;
    QString home_;
    std::unique_ptr<ApplicationActivation> activation_;
    std::shared_ptr<mvcore::LiveAppStore> store_;
    std::unique_ptr<mvcore::LiveShellViewModel> shell_;
    // Destroyed first: the root leaves the screen while the store and the
    // view model still exist.
    std::unique_ptr<QMainWindow> window_;
    mvfeatures::LiveMorvaneCommands* commands_ = nullptr;  // the window's child
};

}  // namespace morvane
