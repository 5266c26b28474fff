/*
 * Builds the application's long-lived objects from a set of service functions and puts them behind
 * one window. The constructor calls the functions in a fixed order, gathers what they return into
 * the store, sets the shell view model over that store and hands the quit coordinator to the host.
 * The window waits for its first request, and its root view and menus work on the same store and
 * view model. Teardown runs the other way: window, coordinator, view model, then this class's hold
 * on the store.
 */
#include "Morvane/app/MorvaneApp.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>

#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVFeatures/root/LiveMorvaneCommands.h"
#include "MVFeatures/shell/WindowPlacement.h"
#include "Morvane/app/AppLifecycleHost.h"
#include "Morvane/backends/AppIconLoader.h"
#include "Morvane/backends/FolderPickerDialog.h"

namespace morvane {

namespace {

// A coroutine of its own, so that what it needs lives in its frame rather
// than in a lambda's captures.
QCoro::Task<> syncReminder(QPointer<mvcore::LiveAppStore> store, mvcore::ReminderFrequency frequency) {
    // A store destroyed before the task begins leaves the pointer null, and the task ends without
    // arming anything.
    if (store) co_await store->reminders().sync(frequency);
}

}  // namespace

ApplicationActivation::ApplicationActivation(QObject* parent) : QObject(parent) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a GUI application there is no state to follow: the object can still be connected to,
    // but nothing here makes it emit.
    if (!application) return;
    connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) emit becameActive();
    });
}

// The text form is matched at run time, so renaming the signal without changing this still
// compiles and the connection then fails.
const char* ApplicationActivation::signal() { return SIGNAL(becameActive()); }

MorvaneApp::MorvaneApp(MorvaneServices services, AppLifecycleHost& host)
    : host_(host), activation_(std::make_unique<ApplicationActivation>()) {
    // The file actions: the desktop's backend, the engine deciding what a
    // request means below the account's home.
    std::shared_ptr<mvcore::FileActionsBackend> backend = services.fileActionsBackend();
    home_ = services.home();
    auto fileActions = std::make_shared<mvcore::LiveFileActions>(
        std::move(backend), std::make_shared<mvcore::EngineFileActionResolver>(home_));

    // The engine must come before the repository: the desktop's repository function dereferences
    // the slot that its engine function fills, which is empty until then.
    std::shared_ptr<const mvengine::EngineProtocol> engine = services.engine();
    std::shared_ptr<mvcore::LivePreferencesRepository> repository = services.preferencesRepository();
    std::shared_ptr<mvcore::UsageDataConsentModel> consent = services.consent();
    std::shared_ptr<mvcore::FullDiskAccessMemory> memory = services.accessMemory();
    // The model gets a plain pointer to the activation object, which is declared before the store
    // and so destroyed after it.
    std::shared_ptr<mvcore::LiveAccessModel> access =
        services.accessModel(std::move(memory), activation_.get(), ApplicationActivation::signal(),
                             accessPollInterval);
    std::shared_ptr<mvcore::AccessibilityAnnouncer> announcer = services.announcer();
    // The startup disk, whatever the user scans.
    std::shared_ptr<mvcore::VolumeCapacityProvider> volume = services.volumeProvider(QStringLiteral("/"));
    std::shared_ptr<mvcore::ScanReminderCenter> reminders = services.reminderCenter();
    std::shared_ptr<mvcore::SystemSettingsOpener> systemSettings = services.systemSettings();

    mvcore::LiveAppStore::Options options;
    options.preferencesRepository = std::move(repository);
    options.access = std::move(access);
    options.consent = std::move(consent);
    options.scheduler = services.scheduler();
    options.fileActions = std::move(fileActions);
    options.announcer = std::move(announcer);
    options.volumeProvider = std::move(volume);
    options.reminderCenter = std::move(reminders);
    options.activationSource = activation_.get();
    options.activationSignal = ApplicationActivation::signal();
    options.systemSettings = std::move(systemSettings);
    // Calling an empty std::function throws, so a missing one is skipped and the option keeps its
    // default.
    if (services.backgroundActivity) options.backgroundActivity = services.backgroundActivity();
    options.home = home_;
    options.clock = services.clock;
    store_ = std::make_shared<mvcore::LiveAppStore>(std::move(engine), std::move(options));

    // Holds a reference into the store, so the member order matters: the view model is declared
    // later and goes first.
    shell_ = std::make_unique<mvcore::LiveShellViewModel>(*store_);

    // The coordinator has a scheduler of its own, and the host's one adapter
    // plays all three parts.
    std::shared_ptr<mvcore::MVScheduler> quitScheduler = services.scheduler();
    const std::shared_ptr<DesktopQuitAdapter>& adapter = host_.adapter();
    host_.setCoordinator(
        services.coordinator(store_, adapter, adapter, adapter, std::move(quitScheduler), quitPolicy));
}

MorvaneApp::~MorvaneApp() {
    // Explicit, because the members would otherwise go only after this body, with the window still
    // up while the coordinator is taken away.
    window_.reset();
    // The coordinator holds the store; both go with the application.
    host_.setCoordinator(nullptr);
}

QMainWindow& MorvaneApp::window(mvfeatures::LiveRootView::WindowConfigurer windowConfigurer,
                                mvfeatures::LiveRootView::AppearanceReconciler appearanceReconciler) {
    // Later calls return the same window and ignore both arguments.
    if (window_) return *window_;
    window_ = std::make_unique<QMainWindow>();
    window_->setWindowTitle(QStringLiteral("Morvane"));
    window_->resize(int(mvfeatures::WindowPlacement::preferredWidth), int(mvfeatures::WindowPlacement::preferredHeight));
    auto* root = new mvfeatures::LiveRootView(*store_, *shell_, std::make_shared<NativeFolderPicker>(home_),
                                              store_->pickerOwner(), std::move(windowConfigurer),
                                              std::move(appearanceReconciler));
    // The reminder saved with the preferences is armed again once they are
    // restored.
    const QPointer<mvcore::LiveAppStore> store(store_.get());
    // The guarded pointer does not keep the store alive, so a late call from the root finds null
    // instead of a dangling address.
    root->setReminderSync(
        [store](mvcore::ReminderFrequency frequency) { return syncReminder(store, frequency); });
    // Application lists draw the desktop's icons of the bundles.
    root->setAppIconProvider(&sharedAppIconProvider());
    window_->setCentralWidget(root);
    AppLifecycleHost* host = &host_;
    // The callback captures the host, which outlives the application, and not this object.
    commands_ = new mvfeatures::LiveMorvaneCommands(
        *shell_, [host] { host->requestQuit(); }, *window_->menuBar(), window_.get());
    host_.watchWindow(window_.get());
    return *window_;
}

}  // namespace morvane
