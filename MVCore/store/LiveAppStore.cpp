/*
 * Assembles the application's store from an engine and a set of optional replacements, then
 * decides when scans, folder choices and cleaning may run. Construction follows fixed steps,
 * because later models are handed objects that earlier steps made. Saved preferences flow from
 * their controller into observed fields, which the gates read to allow an action or explain a
 * refusal. A change of the saved scope discards the shown results and raises an epoch, which makes
 * folder choices already in progress stale. Choosing folders is a coroutine that begins an
 * admission, waits for the picker, commits the choice and finishes, checking after each wait that
 * the store still exists and, before saving or publishing, that the admission still holds.
 */
#include "MVCore/store/LiveAppStore.h"

#include <chrono>
#include <utility>

#include "MVCore/foundation/Overloaded.h"
#include "MVEngine/Engine.h"

namespace mvcore {

namespace {

// The scan mode that scans the remembered folders; any other means the
// startup disk.
constexpr const char* customFoldersMode = "custom_folders";

// Old Files progress is polled four times a second.
constexpr double oldFilesProgressInterval = 0.25;
// The default access model polls a missing grant every two seconds.
constexpr double accessPollInterval = 2.0;

// Built on the first call and kept for the rest of the program, so both titles can be returned by
// reference.
const QString& startupDiskTitle() {
    static const QString title = QStringLiteral("Startup disk");
    return title;
}
const QString& selectedFoldersTitle() {
    static const QString title = QStringLiteral("Selected folders");
    return title;
}

// Shown by refreshPreferencesSelection when folder mode has saved roots but none of them is
// enabled. With no saved roots at all this text is not used.
QString everyFolderSwitchedOffMessage() {
    return QStringLiteral(
        "Every saved scan folder is in a scan area that is turned off. Turn an area on in Settings, or "
        "choose another "
        "folder.");
}

// Waiting is the answer while something is under way that can end without the user changing
// settings, such as a running scan. Blocked is for states like unfinished setup or a scope that
// cannot be scanned.
BackgroundScanAdmission waiting(const QString& text) {
    return {BackgroundScanAdmission::Waiting{text}};
}
BackgroundScanAdmission blocked(const QString& text) {
    return {BackgroundScanAdmission::Blocked{text}};
}

// Returns the given capability, or the engine adapter seen as a T when the pointer is null. The
// fallback uses the aliasing constructor: it points at the adapter's T base but shares the
// adapter's owner count, so every fallback refers to one adapter and keeps it alive. T must be a
// base of EngineCapabilities, or the call does not compile.
template <class T>
std::shared_ptr<T> orEngine(std::shared_ptr<T> given, const std::shared_ptr<EngineCapabilities>& engine) {
    if (given) return given;
    return std::shared_ptr<T>(engine, engine.get());
}

// A failed lookup becomes a null QString and the error is dropped, so a reader of home_ has to
// cope with an empty path.
QString defaultHome() {
    const mvengine::EngineResult<std::string> home = mvengine::accountHome();
    return home ? QString::fromStdString(*home) : QString();
}

// Keeps the order of the locations. A nullopt and an empty list both give an empty result, so a
// caller that must tell them apart has to compare the optionals, as refreshPreferencesSelection
// does.
QStringList pathsOf(const std::optional<std::vector<mvengine::RememberedLocation>>& locations) {
    QStringList paths;
    if (!locations) return paths;
    for (const mvengine::RememberedLocation& location : *locations)
        paths << QString::fromStdString(location.path);
    return paths;
}

bool isReady(const PreferencesPhase& phase) {
    return std::holds_alternative<PreferencesReady>(phase);
}

// The scheduler's own monotonic clock spaces the retries.
LiveMutationTiming mutationTiming(const std::shared_ptr<MVScheduler>& scheduler) {
    // The clock closure holds the scheduler weakly, so the closure alone does not keep it alive.
    // Once the scheduler is gone, the closure reads 0.0.
    const std::weak_ptr<MVScheduler> weak = scheduler;
    return {scheduler, [weak] {
                const std::shared_ptr<MVScheduler> clock = weak.lock();
                return clock ? clock->now() : 0.0;
            }};
}

}  // namespace

// The construction steps, in their order.
struct LiveAppStore::Steps {
    // 1. The engine, the scheduler every model waits on, the settings
    // opener and the store's picker identity.
    static void storeEngine(LiveAppStore& store, std::shared_ptr<const mvengine::EngineProtocol> engine,
                            LiveAppStore::Options& options) {
        // The engine and scheduler are stored before anything else is built, since the adapter
        // below is made from store.engine_ and later steps read store.scheduler_.
        store.engine_ = std::move(engine);
        store.scheduler_ =
            options.scheduler ? std::move(options.scheduler) : std::make_shared<TimerScheduler>();
        store.engineCapabilities_ = std::make_shared<EngineCapabilities>(store.engine_);
        store.systemSettings_ = options.systemSettings ? std::move(options.systemSettings)
                                                       : std::make_shared<UnavailableSystemSettingsOpener>();
        // Only the address of this object matters. setPickerRootReachable compares pointers with
        // it, and an admission shares its ownership, so the address cannot be reused while an
        // admission is alive.
        store.pickerOwner_ = std::make_shared<const PickerOwner>();
    }

    // 2. The large-files finder, then the Old Files settings: kept with the
    // other preferences when those are the engine's, in memory otherwise.
    static std::shared_ptr<OldFilesSettingsStoring> resolveLargeFinderAndOldFilesStore(
        LiveAppStore& store, LiveAppStore::Options& options);

    // 3. The Old Files search, with a new result cache of its own.
    static void buildOldFiles(LiveAppStore& store, std::shared_ptr<OldFilesSettingsStoring> settings) {
        // Needs largeFinder_ from the step before. The search control comes straight from the
        // engine adapter, also when the options supplied a different finder.
        store.oldFiles_ = std::make_unique<OldFilesModel>(
            std::move(settings), std::make_shared<MockOldFilesResultCache>(), store.largeFinder_,
            std::shared_ptr<OldFilesSearchControlling>(store.engineCapabilities_,
                                                       store.engineCapabilities_.get()),
            oldFilesProgressInterval, store.clock_, store.scheduler_);
    }

    // 4. The other capabilities, in this order.
    static void resolveCapabilities(LiveAppStore& store, LiveAppStore::Options& options) {
        // Each replacement stands alone: an application that supplies only a cleanup runner still
        // gets the engine for the rest. The options are moved from, so a later step must read the
        // store's field and not the option.
        const auto& engine = store.engineCapabilities_;
        store.duplicateFinder_ = orEngine(std::move(options.duplicateFinder), engine);
        store.claimFinder_ = orEngine(std::move(options.claimFinder), engine);
        store.contentFinder_ = orEngine(std::move(options.contentFinder), engine);
        store.treemapQuery_ = orEngine(std::move(options.treemapQuery), engine);
        store.lastScanStore_ = orEngine(std::move(options.lastScanStore), engine);
        store.cleanupRunner_ = orEngine(std::move(options.cleanupRunner), engine);
        store.trashRunner_ = orEngine(std::move(options.trashRunner), engine);
        store.appsFinder_ = orEngine(std::move(options.appsFinder), engine);
        store.uninstaller_ = orEngine(std::move(options.uninstaller), engine);
        store.developerFinder_ = orEngine(std::move(options.developerFinder), engine);
        // The running apps are the exception in this step: their fallback reads the workspace and
        // not the engine.
        store.runningSnapshot_ = options.runningSnapshot ? std::move(options.runningSnapshot)
                                                         : std::make_shared<WorkspaceRunningSnapshot>();
        store.journal_ = orEngine(std::move(options.journal), engine);
    }

    // 5. The reminders are made on the store's clock, open settings through
    // the workspace, whatever opener the store was given, and read the
    // permission again whenever the application becomes active.
    static void buildReminders(LiveAppStore& store, LiveAppStore::Options& options) {
        store.reminders_ = std::make_unique<LiveReminderModel>(
            options.reminderCenter ? std::move(options.reminderCenter)
                                   : std::make_shared<UnavailableReminderCenter>(),
            store.clock_, std::make_shared<WorkspaceSystemSettingsOpener>(), options.activationSource,
            options.activationSignal);
    }

    // 6.
    static void buildHistory(LiveAppStore& store, LiveAppStore::Options& options) {
        // The provider is kept in the store and also handed to the model, so both use the same
        // object.
        store.historyProvider_ = orEngine(std::move(options.historyProvider), store.engineCapabilities_);
        store.history_ = std::make_unique<LiveHistoryModel>(store.historyProvider_, HistoryDateFormatter::system());
    }

    // 7.
    static void buildApps(LiveAppStore& store, LiveAppStore::Options& options) {
        store.fileActions_ =
            options.fileActions ? std::move(options.fileActions) : std::make_shared<UnavailableFileActions>();
        // The process source is passed on as given, null included. No substitute is chosen here.
        store.apps_ = std::make_unique<LiveAppsModel>(store.scheduler_, std::move(options.processSource));
        // The destructive flows poll and retry on the store's clock too.
        const LiveMutationTiming timing = mutationTiming(store.scheduler_);
        // The three destructive models get the same timing, so their polls and retries are spaced
        // by one scheduler.
        store.cleanup_ = std::make_unique<LiveCleanupModel>(timing);
        store.trash_ = std::make_unique<LiveTrashModel>(timing);
        store.uninstall_ = std::make_unique<LiveUninstallModel>(timing);
        // The section models wait on the store's clock.
        store.large_ = std::make_unique<LiveLargeModel>(store.scheduler_);
        store.developer_ = std::make_unique<LiveDeveloperModel>(store.scheduler_);
        store.content_ = std::make_unique<LiveContentModel>(store.scheduler_);
        store.treemap_ = std::make_unique<LiveTreemapModel>(store.scheduler_);
        store.duplicates_ = std::make_unique<LiveDuplicatesModel>(store.scheduler_);
        store.claims_ = std::make_unique<LiveClaimsModel>(store.scheduler_);
    }

    // 8. The default access model has no activation source: the application
    // entry builds the one that follows its windows.
    static void buildServicesAndVolume(LiveAppStore& store, LiveAppStore::Options& options) {
        store.announcer_ =
            options.announcer ? std::move(options.announcer) : std::make_shared<SilentAnnouncer>();
        // An access model from the options is used as it is. Only the one built here gets the two
        // second poll and the store's scheduler.
        store.access_ = options.access
                            ? std::move(options.access)
                            : std::make_shared<LiveAccessModel>(nullptr, nullptr, nullptr, nullptr,
                                                                accessPollInterval, store.scheduler_);
        store.consent_ = options.consent ? std::move(options.consent) : defaultConsent();
        store.volume_ = std::make_unique<LiveVolumeModel>(
            options.volumeProvider ? std::move(options.volumeProvider)
                                   : std::make_shared<UnavailableVolumeCapacity>());
    }

    // A closed gate with no policy that discards every event, over a store
    // that holds no record.
    static std::shared_ptr<UsageDataConsentModel> defaultConsent() {
        return std::make_shared<UsageDataConsentModel>(
            std::make_shared<InMemoryUsageDataConsentStore>(),
            std::make_shared<UsageDataGate>(std::make_shared<DiscardingUsageEventSink>()), nullptr, nullptr,
            nullptr, [] { return std::chrono::system_clock::now(); });
    }

    // 9.
    static void buildScanState(LiveAppStore& store) {
        // The engine's capabilities are read here and reach the gates through the state: canClean
        // asks state_->capabilities() and not the engine.
        store.state_ = std::make_unique<LiveScanState>(store.engine_->capabilities(), store.clock_);
    }

    // 10.
    static void buildPreferences(LiveAppStore& store) {
        // Without a repository there is no controller and preferences_ stays null, so its users
        // must test it. The observed fields then keep their first values, editable, no review
        // needed and startup disk, which lets canStartScan pass, while choosing folders and
        // background scans are refused.
        if (store.preferencesRepository_) {
            store.preferences_ = std::make_unique<LivePreferencesController>(store.preferencesRepository_);
        }
    }

    // 11.
    static void buildBackgroundScans(LiveAppStore& store, LiveAppStore::Options& options) {
        store.backgroundActivity_ = options.backgroundActivity
                                        ? std::move(options.backgroundActivity)
                                        : std::make_shared<ApplicationBackgroundScanActivity>();
        // The coordinator receives a raw pointer to the controller, null when there is no
        // repository. The controller must therefore be built first and stay in place while the
        // coordinator uses it.
        store.backgroundScans_ = std::make_unique<BackgroundScanCoordinator>(store.preferences_.get(),
                                                                             store.scheduler_, store.clock_);
    }

    // 12. Both closures hold the store weakly: a coordinator that outlives
    // it gets a refusal.
    static void answerBackgroundScans(LiveAppStore& store) {
        const QPointer<LiveAppStore> weak(&store);
        store.backgroundScans_->admission = [weak] {
            if (!weak) return blocked(QStringLiteral("Scanning is unavailable."));
            // The selection is brought up to date first, so the answer concerns the scope saved
            // now. If that scope differs from the remembered one, merely asking for admission
            // discards the shown results. During a scan or a preparation the refresh does nothing,
            // and the admission is not ready either.
            weak->refreshPreferencesSelection();
            return weak->backgroundScanAdmission();
        };
        store.backgroundScans_->start = [weak] {
            if (!weak) return false;
            weak->refreshPreferencesSelection();
            // Admission is tested again because time may pass between the coordinator's question
            // and its start, and a manual scan or an open sheet may have come in between.
            if (!std::holds_alternative<BackgroundScanAdmission::Ready>(
                    weak->backgroundScanAdmission().value)) {
                return false;
            }
            return weak->startBackgroundScan();
        };
    }

    // 13. Any change of the four values delivers the latest four together;
    // the connections end with the store.
    static void observePreferences(LiveAppStore& store) {
        LivePreferencesController* controller = store.preferences_.get();
        // With no controller nothing is connected or delivered, and the fields keep the values the
        // constructor gave them.
        if (controller == nullptr) return;
        const auto deliver = [&store] { store.deliverPreferences(); };
        connect(controller, &LivePreferencesController::phaseChanged, &store, deliver);
        connect(controller, &LivePreferencesController::snapshotChanged, &store, deliver);
        connect(controller, &LivePreferencesController::scanActiveChanged, &store, deliver);
        connect(controller, &LivePreferencesController::scopeChecksChanged, &store, deliver);
        // The signals report only later changes, so what the controller already holds has to be
        // delivered once by hand.
        store.deliverPreferences();
    }

    static void relayModels(LiveAppStore& store) {
        for (const QObject* model : store.relayedModels()) {
            // The list holds plain QObject pointers, whose type has no changed member, so the
            // string form of connect is used. It is matched by name at run time: a model added to
            // the list without a changed() signal still compiles but is not relayed.
            connect(model, SIGNAL(changed()), &store, SIGNAL(changed()));
        }
    }
};

std::shared_ptr<OldFilesSettingsStoring> LiveAppStore::Steps::resolveLargeFinderAndOldFilesStore(
    LiveAppStore& store, LiveAppStore::Options& options) {
    // Resolved for the whole store and not just for Old Files, and needed here because the next
    // step hands it to the Old Files model.
    store.largeFinder_ = orEngine(std::move(options.largeFinder), store.engineCapabilities_);
    // A store from the options wins, then the engine's preferences document, then memory. A
    // missing repository makes the cast below give null and so ends in memory.
    if (options.oldFilesStore) return std::move(options.oldFilesStore);
    if (const auto engineBacked =
            std::dynamic_pointer_cast<EnginePreferencesRepository>(store.preferencesRepository_)) {
        // One document, one revision: a save of the filters is also a write
        // the preferences controller's snapshot must follow, or its next
        // save (a scan's start, an exclusion) is refused as a conflict.
        const QPointer<LiveAppStore> weak(&store);
        return std::make_shared<RepositoryBackedOldFilesSettingsStore>(
            engineBacked->provider(), [weak](std::uint64_t from, std::uint64_t to) {
                // preferences_ is built only in step 10, so the closure looks it up at each call
                // instead of capturing it now. A filter save that moves the document from revision
                // 7 to 8 calls followSectionWrite(7, 8).
                if (weak && weak->preferences_) weak->preferences_->followSectionWrite(from, to);
            });
    }
    return std::make_shared<MockOldFilesSettingsStore>();
}

// The observed fields are each given observation_, so it has to be initialised before them. C++
// initialises members in the order the class declares them, not the order written here, so moving
// a declaration can break this. The repository is copied out of the options and the clock is
// settled here because the steps in the body read both from the store.
LiveAppStore::LiveAppStore(std::shared_ptr<const mvengine::EngineProtocol> engine, Options options,
                           QObject* parent)
    : QObject(parent),
      observation_([this] { emit changed(); }),
      preferencesRepository_(options.preferencesRepository),
      observedPreferences_(std::nullopt, observation_),
      preferencesEditable_(true, observation_),
      preferencesNeedReview_(false, observation_),
      oldFilesWaiting_(false, observation_),
      isStartupDisk_(true, observation_),
      scannedStartupDisk_(std::nullopt, observation_),
      scannedPaths_({}, observation_),
      isChoosingFolders_(false, observation_),
      pickerRootReachable_(false, observation_),
      pickerScopeEpoch_(0, observation_),
      activePickerToken_(std::nullopt, observation_),
      selectedPaths_({}, observation_),
      errorMessage_(std::nullopt, observation_),
      requestedScanBlock_(std::nullopt, observation_),
      scopePreparing_(false, observation_),
      pickerPreparationToken_(std::nullopt, observation_),
      refining_(false, observation_),
      exclusionToast_(std::nullopt, observation_),
      interrupted_(std::nullopt, observation_),
      journalUnavailable_(false, observation_),
      restored_(std::make_unique<RestoredScanState>()),
      clock_(options.clock ? std::move(options.clock)
                           : LiveScanState::Clock([] { return std::chrono::system_clock::now(); })),
      scanOrigin_(ScanOrigin::manual, observation_),
      pendingBackgroundScan_(std::nullopt, observation_),
      sectionsSession_(std::nullopt, observation_),
      pendingPreparation_(std::nullopt, observation_),
      rememberedMode_(std::nullopt, observation_),
      rememberedRoots_(std::nullopt, observation_),
      rememberedExclusions_(std::nullopt, observation_),
      rememberedEnabledRoots_(std::nullopt, observation_),
      retryNotice_(std::nullopt, observation_),
      home_(options.home ? *options.home : defaultHome()) {
    // The order carries dependencies: Old Files needs the finder, the coordinator needs the
    // preferences controller, and the closures need the coordinator. The relay comes last because
    // it connects to models that must already exist.
    Steps::storeEngine(*this, std::move(engine), options);
    std::shared_ptr<OldFilesSettingsStoring> oldFilesSettings =
        Steps::resolveLargeFinderAndOldFilesStore(*this, options);
    Steps::buildOldFiles(*this, std::move(oldFilesSettings));
    Steps::resolveCapabilities(*this, options);
    Steps::buildReminders(*this, options);
    Steps::buildHistory(*this, options);
    Steps::buildApps(*this, options);
    Steps::buildServicesAndVolume(*this, options);
    Steps::buildScanState(*this);
    Steps::buildPreferences(*this);
    Steps::buildBackgroundScans(*this, options);
    Steps::answerBackgroundScans(*this);
    Steps::observePreferences(*this);
    Steps::relayModels(*this);
}

// The models die before the store's QObject part: nothing they announce on
// the way may reach the store's slots.
LiveAppStore::~LiveAppStore() {
    tearingDown_ = true;
    // Drops both the relays and the preference deliveries, since disconnect(this) removes each
    // connection from the model to the store. The access model is shared and may live on after the
    // store.
    for (const QObject* model : relayedModels()) model->disconnect(this);
}

// The same list serves connecting and disconnecting, so a model added here gets both. Reminders,
// consent and the background coordinator are not in it, so their changes do not reach changed() by
// this route. The pointers are borrowed from the store's own members.
std::vector<const QObject*> LiveAppStore::relayedModels() const {
    std::vector<const QObject*> models = {
        state_.get(),   large_.get(),    oldFiles_.get(), developer_.get(), treemap_.get(), duplicates_.get(),
        claims_.get(),  content_.get(),  cleanup_.get(),  trash_.get(),     apps_.get(),    uninstall_.get(),
        history_.get(), restored_.get(), volume_.get(),   access_.get()};
    if (preferences_) models.push_back(preferences_.get());
    return models;
}

// --- preferences pipeline ---

void LiveAppStore::deliverPreferences() {
    const LivePreferencesController* controller = preferences_.get();
    if (controller == nullptr) return;
    // Held to the end of the function, so the three values and the filtering belong to one
    // observed operation.
    const ObservationBatch::Scope operation = observation_.scope();
    observedPreferences_.set(controller->snapshot());
    // Ready alone is not enough. With a loaded snapshot and an active scan the result is false,
    // which closes canEditScope and canStartScan.
    preferencesEditable_.set(isReady(controller->phase()) && controller->snapshot().has_value() &&
                             !controller->scanActive());
    bool needsReview = false;
    // One changed location is enough: two unchanged checks and one other give true. With no checks
    // at all the answer is false.
    for (const LiveLocationCheck& check : controller->scopeChecks()) {
        if (check.validity != mvengine::LocationValidity::UnchangedCandidate) needsReview = true;
    }
    preferencesNeedReview_.set(needsReview);
    // From the moment an exclusion is saved, by whichever screen.
    filterSections();
}

// --- gates ---

bool LiveAppStore::isScanning() const {
    // A finished scan keeps its session id and gains a terminal, so its results are still shown
    // though it no longer counts as scanning.
    return state_->sessionID().has_value() && !state_->terminal().has_value();
}

bool LiveAppStore::preparing() const {
    // Two separate preparations count: that of a scan scope, and the saving of a folder choice,
    // which holds its token from the start of commitOriginalPicker.
    return scopePreparing() || pickerPreparationToken().has_value();
}

bool LiveAppStore::isSheetBusy() const {
    return cleanup_->isBusy() || trash_->isBusy() || uninstall_->isBusy();
}

bool LiveAppStore::canClean() const {
    // A running scan is not among these conditions. A waiting background scan is, as is a history
    // that is being cleared.
    return state_->capabilities().trash && !journalUnavailable() && !history_->isClearing() &&
           !pendingBackgroundScan().has_value();
}

bool LiveAppStore::canEditScope() const {
    // Says nothing about a running scan. Callers that must exclude one, such as canChooseFolders,
    // add that test themselves.
    return !isChoosingFolders() && !pendingPreparation_.get().has_value() && !preparing() && !isSheetBusy() &&
           preferencesEditable();
}

bool LiveAppStore::canChooseFolders() const {
    // Only the engine's own store can bind a picker's choice to the revision
    // it was opened against.
    return canEditScope() && !isScanning() && pickerRootReachable() && preferences_ &&
           preferences_->canEdit() &&
           std::dynamic_pointer_cast<EnginePreferencesRepository>(preferencesRepository_) != nullptr;
}

bool LiveAppStore::canStartScan() const {
    // The selected paths count only in folder mode: startup disk with no paths passes, folder mode
    // with no paths does not.
    return !isScanning() && !isChoosingFolders() && !pendingPreparation_.get().has_value() &&
           (isStartupDisk() || !selectedPaths().isEmpty()) && !preparing() && !isSheetBusy() &&
           preferencesEditable() && !preferencesNeedReview();
}

// The first match wins, so a busy sheet is reported before an empty folder list when both apply.
// The final answer needs no test of its own: once the others are ruled out, the one condition of
// canStartScan left to fail is preferencesEditable. A condition added there needs a line here.
std::optional<ScanScopeFeedback> LiveAppStore::scanBlock() const {
    using Kind = ScanScopeFeedback::Kind;
    if (canStartScan()) return std::nullopt;
    if (isScanning()) return ScanScopeFeedback::of(Kind::scanning);
    if (preparing() || pendingPreparation_.get().has_value()) return ScanScopeFeedback::of(Kind::preparing);
    if (isChoosingFolders()) return ScanScopeFeedback::of(Kind::choosingFolders);
    if (isSheetBusy()) return ScanScopeFeedback::of(Kind::sheetBusy);
    if (preferencesNeedReview()) return ScanScopeFeedback::of(Kind::needsReview);
    if (!isStartupDisk() && selectedPaths().isEmpty()) return ScanScopeFeedback::of(Kind::noScope);
    return ScanScopeFeedback::of(Kind::settingsUnavailable);
}

// A preparation is shown unasked, while other blocks appear only after a scan was requested. The
// current block replaces the one recorded then: a request refused for having no folders shows the
// scanning text if a scan is running now. When nothing blocks any more, only a failed admission is
// still shown.
std::optional<ScanScopeFeedback> LiveAppStore::scopeFeedback() const {
    const std::optional<ScanScopeFeedback> block = scanBlock();
    if (block && block->isPreparing()) return block;
    const std::optional<ScanScopeFeedback>& requested = requestedScanBlock();
    if (!requested) return std::nullopt;
    if (block) return block;
    if (requested->kind == ScanScopeFeedback::Kind::admissionFailed) return requested;
    return std::nullopt;
}

bool LiveAppStore::hasBackgroundSectionWork() const {
    // The cleanup model is asked only about listing, since its destructive work already counts in
    // isSheetBusy.
    return content_->isFinding() || large_->isFinding() || developer_->isFinding() ||
           duplicates_->isFinding() || claims_->isFinding() || apps_->isLoading() || treemap_->isLoading() ||
           cleanup_->isListing();
}

bool LiveAppStore::shownScopeIsStartupDisk() const {
    // While a session is shown, the scope recorded for that scan decides, so results are not
    // relabelled by a new selection. The current selection fills in when no scope was recorded.
    if (state_->sessionID()) return scannedStartupDisk().value_or(isStartupDisk());
    return isStartupDisk();
}

QString LiveAppStore::scopeTitle() const {
    return isStartupDisk() ? startupDiskTitle() : selectedFoldersTitle();
}

// Names the scope of what is on screen, whereas scopeTitle names what the next scan would cover.
QString LiveAppStore::resultScopeTitle() const {
    return shownScopeIsStartupDisk() ? startupDiskTitle() : selectedFoldersTitle();
}

QStringList LiveAppStore::resultScopePaths() const {
    // With a session the recorded paths are returned even when they are empty, without falling
    // back to the selection.
    return state_->sessionID() ? scannedPaths() : selectedPaths();
}

bool LiveAppStore::ordinaryAccessRecoveryRelevant() const {
    // For a scan of chosen folders this holds only once at least one protected item was skipped.
    return shownScopeIsStartupDisk() || access_->skippedProtectedCount() > 0;
}

// The tests run from lasting obstacles to passing ones, and the first match gives the reason.
// Setup comes first, so nobody is told to wait for something that waiting will not bring.
BackgroundScanAdmission LiveAppStore::backgroundScanAdmission() const {
    if (!preferences_ || preferences_->onboardingGate() != LiveOnboardingGate::shell) {
        return blocked(QStringLiteral("Finish setup before background scans can run."));
    }
    if (const std::optional<QString> reason = backgroundActivity_->waitingReason()) return waiting(*reason);
    if (isScanning() || preparing() || pendingPreparation_.get().has_value() || isChoosingFolders() ||
        isSheetBusy() || history_->isClearing()) {
        return waiting(QStringLiteral("Waiting for the current operation to finish."));
    }
    // A scan can be over while its sections are still being worked out. Starting another now would
    // discard results that are still being made.
    if (sectionsSession().has_value() || refining() || hasBackgroundSectionWork()) {
        return waiting(QStringLiteral("Waiting for scan results to finish processing."));
    }
    if (canStartScan()) return {BackgroundScanAdmission::Ready{}};
    // The busy reasons were answered with a wait above, so what can be left is a scope that needs
    // review, an empty folder list or settings that cannot be edited.
    if (const std::optional<ScanScopeFeedback> block = scanBlock()) return blocked(block->message);
    return blocked(QStringLiteral("Review Settings before background scans can run."));
}

// --- scan scope ---

void LiveAppStore::invalidateScope() {
    // An admission stores the epoch it began with. One taken at epoch 4 fails admissionStillHolds
    // once this makes it 5, even if the same folders are selected again. isChoosingFolders_ is
    // left set, because the picker itself may still be open and its own flow clears the flag.
    pickerScopeEpoch_.set(pickerScopeEpoch() + 1);
    activePickerToken_.set(std::nullopt);
}

void LiveAppStore::refreshPreferencesSelection() {
    // The scope must not move under a running scan or a preparation, so the call does nothing then
    // and the saved change is picked up by a later call. commitOriginalPicker clears its token
    // before calling for this reason.
    if (isScanning() || preparing() || !preferences_) return;
    const ObservationBatch::Scope operation = observation_.scope();
    const std::optional<mvengine::PreferencesSnapshot>& snapshot = preferences_->snapshot();

    // These stay nullopt when there is no snapshot, which differs from a snapshot with empty
    // lists.
    std::optional<std::string> mode;
    std::optional<std::vector<mvengine::RememberedLocation>> roots;
    std::optional<std::vector<mvengine::RememberedLocation>> exclusions;
    std::optional<std::vector<mvengine::RememberedLocation>> enabledRoots;
    const bool folders = snapshot && snapshot->preferences.scanMode == customFoldersMode;
    if (snapshot) {
        mode = snapshot->preferences.scanMode;
        roots = snapshot->preferences.roots;
        exclusions = snapshot->preferences.exclusions;
        // Startup disk mode gives an empty list and not nullopt, so roots saved for folder mode
        // are kept in roots but select nothing.
        enabledRoots = folders ? LivePreferencesController::enabledRoots(snapshot->preferences)
                               : std::vector<mvengine::RememberedLocation>{};
    }

    // A difference in any one of the four counts, so a new exclusion alone discards the results.
    // The remembered values start as nullopt, so the first snapshot to arrive counts as a change
    // too.
    if (mode != rememberedMode() || roots != rememberedRoots() || exclusions != rememberedExclusions() ||
        enabledRoots != rememberedEnabledRoots()) {
        invalidateScope();
        requestedScanBlock_.set(std::nullopt);
        discardScanResults();
    }

    rememberedMode_.set(mode);
    isStartupDisk_.set(!folders);
    rememberedRoots_.set(roots);
    rememberedExclusions_.set(exclusions);
    rememberedEnabledRoots_.set(enabledRoots);
    selectedPaths_.set(pathsOf(enabledRoots));

    // A failed load or save takes precedence over the hint about switched off folders. In the next
    // branch folders is true only when a snapshot exists, which makes its use there valid. With
    // two saved roots and none enabled, that branch applies.
    if (const auto* failed = std::get_if<PreferencesFailed>(&preferences_->phase())) {
        errorMessage_.set(message(*failed));
    } else if (folders && !snapshot->preferences.roots.empty() && selectedPaths().isEmpty()) {
        errorMessage_.set(everyFolderSwitchedOffMessage());
    } else {
        // Also clears a refusal left by an earlier folder choice.
        errorMessage_.set(std::nullopt);
    }
}

void LiveAppStore::discardScanResults() {
    const ObservationBatch::Scope operation = observation_.scope();
    // Only a restored scan that is on show is marked. In its other phases the restored state is
    // left as it is.
    if (const auto* shown = std::get_if<RestoredScanState::Restored>(&restored_->phase())) {
        (void)shown;
        restored_->markScopeChanged();
    }
    // Cancelled before the resets, so the old section work has been told to stop by the time its
    // models are emptied. Trash, uninstall, apps and history are not reset here, as they are not
    // part of the scan's results.
    sectionsTask_.cancel();
    state_->reset();
    large_->reset();
    resetOldFilesSearch();
    developer_->reset();
    treemap_->reset();
    duplicates_->reset();
    claims_->reset();
    content_->reset();
    cleanup_->reset();
    access_->observe(nullptr);
}

void LiveAppStore::setPickerRootReachable(bool reachable, const PickerOwner* owner) {
    // Only the owner object this store made can report a reachable root. A null or foreign owner
    // counts as unreachable, whatever the flag says.
    const bool value = reachable && owner != nullptr && owner == pickerOwner_.get();
    // Leaving early on an unchanged value matters: going on would raise the epoch and refuse an
    // open picker for no reason.
    if (value == pickerRootReachable()) return;
    const ObservationBatch::Scope operation = observation_.scope();
    pickerRootReachable_.set(value);
    invalidateScope();
}

void LiveAppStore::dropPickerToken(const QUuid& token) {
    // Compares first, so a picker that ends late cannot clear the token of one begun after it.
    if (activePickerToken() == token) activePickerToken_.set(std::nullopt);
}

void LiveAppStore::finishOriginalPicker(const OriginalPickerAdmission& admission) {
    const ObservationBatch::Scope operation = observation_.scope();
    dropPickerToken(admission.token);
    // Cleared whether or not the token still matched, because an invalidated scope drops the token
    // but leaves this flag set.
    isChoosingFolders_.set(false);
}

// Compares the store with what it was when the picker opened. Busy states are left out on purpose,
// since the commit repeats this test while its own token makes preparing() true. The controller is
// compared by address, and a destroyed one reads as null and fails.
bool LiveAppStore::admissionStillHolds(const OriginalPickerAdmission& admission) const {
    return activePickerToken() == admission.token && pickerScopeEpoch() == admission.epoch &&
           selectedPaths() == admission.originalPaths && state_->sessionID() == admission.originalSession &&
           isStartupDisk() == admission.originalStartupDisk && pickerRootReachable() &&
           pickerOwner_ == admission.owner && preferences_ &&
           preferences_.get() == admission.preferences.data();
}

bool LiveAppStore::acceptsOriginalPicker(const OriginalPickerAdmission& admission) const {
    // Adds the idle conditions to the comparison. While a commit is under way preparing() is true,
    // so a second commit with the same admission is refused.
    return admissionStillHolds(admission) && !isScanning() && !preparing() && !isSheetBusy() &&
           !pendingPreparation_.get().has_value() && preferences_->acceptsOriginalPicker(admission.captured);
}

QCoro::Task<std::expected<LiveAppStore::OriginalPickerAdmission, mvengine::PersistenceError>>
LiveAppStore::beginOriginalPicker() {
    using mvengine::PersistenceError;
    // canChooseFolders is false while a picker is open, so two admissions cannot be in progress
    // together.
    if (!canChooseFolders() || !preferences_) co_return std::unexpected(PersistenceError::Unavailable);
    const QPointer<LiveAppStore> self(this);
    const QUuid token = QUuid::createUuid();
    {
        // Both are set before the first wait, so other actions find the gates closed while the
        // capture runs. The braces end the operation before the coroutine suspends.
        const ObservationBatch::Scope operation = observation_.scope();
        isChoosingFolders_.set(true);
        activePickerToken_.set(token);
    }
    // Taken before the wait, so that a change made during the capture shows up as a difference
    // afterwards.
    const std::uint64_t epoch = pickerScopeEpoch();
    const QStringList originalPaths = selectedPaths();
    const std::optional<QString> originalSession = state_->sessionID();
    const bool originalStartupDisk = isStartupDisk();
    const QPointer<LivePreferencesController> controller = preferences_.get();

    auto capture = co_await controller->captureOriginalPicker(engine_->lifecycleDomain());
    // The store can be destroyed during the wait. Nothing is undone then, as the fields to undo
    // went with it.
    if (!self) co_return std::unexpected(PersistenceError::Conflict);
    if (capture) {
        OriginalPickerAdmission admission{
            .token = token,
            .epoch = epoch,
            .originalPaths = originalPaths,
            .originalSession = originalSession,
            .originalStartupDisk = originalStartupDisk,
            .owner = pickerOwner_,
            .preferences = controller,
            .captured = std::move(*capture),
        };
        // Success leaves isChoosingFolders_ set, so the caller has to end with
        // finishOriginalPicker.
        if (acceptsOriginalPicker(admission)) co_return admission;
    }
    {
        const ObservationBatch::Scope operation = observation_.scope();
        dropPickerToken(token);
        isChoosingFolders_.set(false);
    }
    // A capture that worked but no longer matches the store gives Conflict, and a capture that
    // failed passes on its own error.
    co_return std::unexpected(capture ? PersistenceError::Conflict : capture.error());
}

// Both arguments are taken by value because they must outlive the waits inside the coroutine. A
// successful commit raises the epoch, so an admission cannot be used a second time.
QCoro::Task<std::expected<void, mvengine::PersistenceError>> LiveAppStore::commitOriginalPicker(
    OriginalPickerAdmission admission, QStringList paths) {
    using mvengine::PersistenceError;
    if (!acceptsOriginalPicker(admission)) co_return std::unexpected(PersistenceError::Conflict);
    const QPointer<LiveAppStore> self(this);
    const QPointer<LivePreferencesController> controller = admission.preferences;
    // From here preparing() is true, which keeps scans and scope edits out until the token is
    // cleared.
    pickerPreparationToken_.set(admission.token);
    // Whatever happens, the commit stops counting as a preparation.
    const auto leave = [&] {
        // Clears only its own token and tolerates a destroyed store, so calling it on any path out
        // is harmless, even after the token is gone.
        if (self && self->pickerPreparationToken() == admission.token) {
            self->pickerPreparationToken_.set(std::nullopt);
        }
    };

    auto receipt = co_await controller->commitOriginalPicker(admission.captured, paths);
    if (!self) co_return std::unexpected(PersistenceError::Conflict);
    // The store may survive while its controller does not, so the two are checked separately.
    if (!controller) {
        leave();
        co_return std::unexpected(PersistenceError::Conflict);
    }
    if (!receipt) {
        leave();
        // A chosen folder the settings cannot keep, one gone or become a
        // file since it was chosen, or one that cannot be read or resolved,
        // refuses this choice alone: the selection and the shown results
        // stay, and the screens' error line says why.
        const std::optional<QString>& refusal = controller->locationRefusal();
        if (LivePreferencesController::refusesChoiceAlone(receipt.error()) && refusal) errorMessage_.set(*refusal);
        co_return std::unexpected(receipt.error());
    }
    // Tests scopePreparing and not preparing, which would be true through this commit's own token.
    // The revision must have risen by exactly one: captured at 12, the save must be 13, and 14
    // would mean another write came in between.
    const bool holds = admissionStillHolds(admission) && !isScanning() && !scopePreparing() &&
                       pickerPreparationToken() == admission.token && !isSheetBusy() &&
                       !pendingPreparation_.get().has_value() &&
                       receipt->saved.revision == admission.captured.revision + 1;
    if (!holds) {
        // The save has already happened by now, so the receipt goes back to the controller as
        // rejected instead of being published to the screens.
        controller->rejectOriginalPicker(*receipt);
        leave();
        co_return std::unexpected(PersistenceError::Conflict);
    }

    const ObservationBatch::Scope operation = observation_.scope();
    // Must come before the refresh below, which returns at once while preparing() is true and
    // would leave the old selection in place.
    pickerPreparationToken_.set(std::nullopt);
    if (const auto published = controller->publishOriginalPicker(*receipt); !published) {
        leave();
        co_return std::unexpected(published.error());
    }
    // Copies of the values before the refresh. Comparing them afterwards tells whether the refresh
    // already discarded the results or that still has to be done.
    const auto mode = rememberedMode();
    const auto roots = rememberedRoots();
    const auto exclusions = rememberedExclusions();
    const auto enabledRoots = rememberedEnabledRoots();
    refreshPreferencesSelection();
    // Every successful commit invalidates the scope and discards the shown
    // results exactly once, also when the same folders were chosen again.
    if (mode == rememberedMode() && roots == rememberedRoots() && exclusions == rememberedExclusions() &&
        enabledRoots == rememberedEnabledRoots()) {
        invalidateScope();
        requestedScanBlock_.set(std::nullopt);
        discardScanResults();
    }
    leave();
    co_return {};
}

QCoro::Task<> LiveAppStore::chooseFolders(std::shared_ptr<FolderPicking> picker) {
    // The body is given a guarded pointer and works through it instead of this, so it can notice
    // that the store has gone.
    return chooseFoldersBody(QPointer<LiveAppStore>(this), std::move(picker));
}

QCoro::Task<> LiveAppStore::chooseFoldersBody(QPointer<LiveAppStore> self,
                                              std::shared_ptr<FolderPicking> picker) {
    if (!self) co_return;
    auto begun = co_await self->beginOriginalPicker();
    // A refused beginning has already undone its own flags, so there is nothing to finish here.
    if (!begun || !self) co_return;
    const OriginalPickerAdmission admission = *begun;
    const FolderPickerRequest request(FolderPickerPurpose::scanFolders, {});
    const FolderPickerOutcome outcome = co_await picker->pick(request);
    // The picker may stay open for a long time, so the store is checked again before the answer is
    // used. A cancelled picker skips the commit and goes straight to the finish.
    if (!self) co_return;
    if (const auto* chosen = std::get_if<FolderPickerChosen>(&outcome)) {
        const QStringList accepted = FolderPickerPolicy::accepted(chosen->paths, {});
        // If the policy accepts none of the paths, nothing is saved and the old selection stays.
        // The admission is tested again because settings or results may have changed while the
        // picker was open.
        if (!accepted.isEmpty() && self->acceptsOriginalPicker(admission)) {
            auto committed = co_await self->commitOriginalPicker(admission, accepted);
            (void)committed;  // a refused commit changes nothing the user must be told
        }
    }
    // Reached after a commit, a refusal and a cancel alike. Without it isChoosingFolders_ would
    // stay true and keep canEditScope and canStartScan false.
    if (self) self->finishOriginalPicker(admission);
}

}  // namespace mvcore
