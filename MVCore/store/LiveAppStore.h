// The one application-wide store of the live core. It owns the engine
// handle, the live scan state and the restored last scan, every section
// model, the three destructive-operation flows, the history, preferences,
// reminder, background-scan, Full Disk Access, consent and volume models, and
// the scan scope. The application entry builds exactly one at start-up and
// keeps it for the life of the process; the shell and every screen read its
// observed state and call its operations, and none of them reaches the
// engine directly.
//
// The scope of the next scan is derived from the saved preferences: the
// whole startup disk, or the remembered root folders whose scan area is
// switched on. Every event that changes the scope, the picker window's
// reachability or the preferences advances `pickerScopeEpoch`, so a folder
// picker opened against one state of the scope commits only when nothing
// relevant changed while it was open.
//
// Main thread only. Observed properties announce only real changes: the
// store emits `changed()` once after every operation that changed one of
// them, and again whenever a model it owns announces a change, since its
// gates read those models.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "MVCore/consent/AnalyticsEvents.h"
#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/foundation/AccessibilityAnnouncer.h"
#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/FileActions.h"
#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "MVCore/old_files_treemap/LiveTreemapModel.h"
#include "MVCore/old_files_treemap/OldFilesModel.h"
#include "MVCore/operations/JournalNotice.h"
#include "MVCore/operations/LiveCleanupModel.h"
#include "MVCore/operations/LiveHistoryModel.h"
#include "MVCore/operations/LiveTrashModel.h"
#include "MVCore/operations/LiveUninstallModel.h"
#include "MVCore/operations/OperationCapabilities.h"
#include "MVCore/preferences/BackgroundScans.h"
#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "MVCore/preferences/ScanReminders.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVCore/sections/SectionExclusions.h"
#include "MVCore/sections/SectionModels.h"
#include "MVCore/store/EngineCapabilities.h"
#include "MVCore/store/LiveExclusionToast.h"
#include "MVCore/store/LiveScanState.h"
#include "MVCore/store/OldFilesContext.h"
#include "MVCore/store/RestoredScanPresentation.h"
#include "MVCore/store/RestoredScanState.h"
#include "MVCore/store/ScanScopeFeedback.h"
#include "MVCore/view_models/LiveVolumeModel.h"
#include "MVEngine/EngineProtocol.h"
#include "MVEngine/RememberedLocations.h"

namespace mvcore {

// Everything but the engine may be left out, in this order; a capability
// left out is the engine itself.
struct LiveAppStoreOptions {
    std::shared_ptr<LivePreferencesRepository> preferencesRepository{};
    std::shared_ptr<LiveAccessModel> access{};
    std::shared_ptr<UsageDataConsentModel> consent{};
    std::shared_ptr<MVScheduler> scheduler{};
    std::shared_ptr<FileActionsService> fileActions{};
    std::shared_ptr<AccessibilityAnnouncer> announcer{};
    std::shared_ptr<VolumeCapacityProvider> volumeProvider{};
    std::shared_ptr<JournalOpening> journal{};
    std::shared_ptr<HistoryProviding> historyProvider{};
    std::shared_ptr<LargeFileFinding> largeFinder{};
    std::shared_ptr<OldFilesSettingsStoring> oldFilesStore{};
    std::shared_ptr<DuplicateFinding> duplicateFinder{};
    std::shared_ptr<ClaimFinding> claimFinder{};
    std::shared_ptr<ContentBreakdownFinding> contentFinder{};
    std::shared_ptr<TreemapQuerying> treemapQuery{};
    std::shared_ptr<LastScanStoring> lastScanStore{};
    std::shared_ptr<CleanupRunning> cleanupRunner{};
    std::shared_ptr<TrashEmptying> trashRunner{};
    std::shared_ptr<InstalledAppsFinding> appsFinder{};
    std::shared_ptr<AppUninstalling> uninstaller{};
    std::shared_ptr<DeveloperFileFinding> developerFinder{};
    std::shared_ptr<RunningAppsSnapshotting> runningSnapshot{};
    std::shared_ptr<RunningProcessSource> processSource{};
    std::shared_ptr<ScanReminderCenter> reminderCenter{};
    // Emits `activationSignal` (as SIGNAL() writes it) when the application
    // becomes active; the reminder permission is read again then. None:
    // only the model's callers read it again.
    QObject* activationSource{};
    const char* activationSignal{};
    std::shared_ptr<BackgroundScanActivityProviding> backgroundActivity{};
    std::shared_ptr<SystemSettingsOpener> systemSettings{};
    // Callable from any thread; the current time when absent.
    LiveScanState::Clock clock{};
    // The account's home folder; the account database's when absent.
    std::optional<QString> home{};
};

class LiveAppStore final : public QObject, public QuitWorkSource {
    Q_OBJECT

public:
    // Who started the current scan.
    enum class ScanOrigin : std::uint8_t { manual, background };

    // A background scan whose session is being prepared but whose scope has
    // not been published to the screens yet.
    struct PendingBackgroundScan {
        QString session{};
        QStringList paths{};
        bool startupDisk = false;
        bool operator==(const PendingBackgroundScan&) const = default;
    };

    // The identity of the folder picker the window presents; compared by
    // address only.
    class PickerOwner {};

    // The ticket of one folder-picker session; every field is fixed when it
    // is issued.
    struct OriginalPickerAdmission {
        QUuid token{};
        std::uint64_t epoch = 0;
        QStringList originalPaths{};
        std::optional<QString> originalSession{};
        bool originalStartupDisk = true;
        std::shared_ptr<const PickerOwner> owner{};
        QPointer<LivePreferencesController> preferences{};
        LivePreferencesController::PickerCapture captured;
    };

    using Options = LiveAppStoreOptions;

    LiveAppStore(std::shared_ptr<const mvengine::EngineProtocol> engine, Options options = {},
                 QObject* parent = nullptr);
    ~LiveAppStore() override;

    // --- what the screens read ---

    TableSortSession& tableSorts() { return tableSorts_; }
    // The section view models read the sort choices from a const store.
    const TableSortSession& tableSorts() const { return tableSorts_; }
    const std::shared_ptr<const mvengine::EngineProtocol>& engine() const { return engine_; }
    LiveScanState& state() const { return *state_; }
    LivePreferencesController* preferences() const { return preferences_.get(); }
    LiveAccessModel& access() const { return *access_; }
    UsageDataConsentModel& consent() const { return *consent_; }
    FileActionsService& fileActions() const { return *fileActions_; }
    LiveVolumeModel& volume() const { return *volume_; }
    LiveLargeModel& large() const { return *large_; }
    OldFilesModel& oldFiles() const { return *oldFiles_; }
    LiveDeveloperModel& developer() const { return *developer_; }
    LiveTreemapModel& treemap() const { return *treemap_; }
    LiveDuplicatesModel& duplicates() const { return *duplicates_; }
    LiveClaimsModel& claims() const { return *claims_; }
    LiveContentModel& content() const { return *content_; }
    LiveCleanupModel& cleanup() const { return *cleanup_; }
    LiveTrashModel& trash() const { return *trash_; }
    LiveAppsModel& apps() const { return *apps_; }
    LiveUninstallModel& uninstall() const { return *uninstall_; }
    LiveHistoryModel& history() const { return *history_; }
    RestoredScanState& restored() const { return *restored_; }
    LiveReminderModel& reminders() const { return *reminders_; }
    BackgroundScanCoordinator& backgroundScans() const { return *backgroundScans_; }
    const std::shared_ptr<const PickerOwner>& pickerOwner() const { return pickerOwner_; }
    // The account's home folder, for "~" and the usage breakdown.
    const QString& home() const { return home_; }
    // The current time by the store's clock, so the screens' ages follow
    // the clock the tests set.
    Date now() const { return clock_(); }

    const std::optional<mvengine::PreferencesSnapshot>& observedPreferences() const {
        return observedPreferences_.get();
    }
    bool preferencesEditable() const { return preferencesEditable_.get(); }
    bool preferencesNeedReview() const { return preferencesNeedReview_.get(); }
    bool oldFilesWaiting() const { return oldFilesWaiting_.get(); }
    bool isStartupDisk() const { return isStartupDisk_.get(); }
    std::optional<bool> scannedStartupDisk() const { return scannedStartupDisk_.get(); }
    const QStringList& scannedPaths() const { return scannedPaths_.get(); }
    bool isChoosingFolders() const { return isChoosingFolders_.get(); }
    bool pickerRootReachable() const { return pickerRootReachable_.get(); }
    std::uint64_t pickerScopeEpoch() const { return pickerScopeEpoch_.get(); }
    const std::optional<QUuid>& activePickerToken() const { return activePickerToken_.get(); }
    const QStringList& selectedPaths() const { return selectedPaths_.get(); }
    const std::optional<QString>& errorMessage() const { return errorMessage_.get(); }
    const std::optional<ScanScopeFeedback>& requestedScanBlock() const { return requestedScanBlock_.get(); }
    bool scopePreparing() const { return scopePreparing_.get(); }
    // The session whose engine session is still being begun.
    const std::optional<QString>& pendingPreparation() const { return pendingPreparation_.get(); }
    const std::optional<QUuid>& pickerPreparationToken() const { return pickerPreparationToken_.get(); }
    bool refining() const { return refining_.get(); }
    const std::optional<LiveExclusionToast>& exclusionToast() const { return exclusionToast_.get(); }
    const std::optional<InterruptedOperationsNotice>& interrupted() const { return interrupted_.get(); }
    bool journalUnavailable() const { return journalUnavailable_.get(); }
    ScanOrigin scanOrigin() const { return scanOrigin_.get(); }
    const std::optional<PendingBackgroundScan>& pendingBackgroundScan() const {
        return pendingBackgroundScan_.get();
    }
    const std::optional<QString>& sectionsSession() const { return sectionsSession_.get(); }
    const std::optional<std::string>& rememberedMode() const { return rememberedMode_.get(); }
    const std::optional<std::vector<mvengine::RememberedLocation>>& rememberedRoots() const {
        return rememberedRoots_.get();
    }
    const std::optional<std::vector<mvengine::RememberedLocation>>& rememberedExclusions() const {
        return rememberedExclusions_.get();
    }
    const std::optional<std::vector<mvengine::RememberedLocation>>& rememberedEnabledRoots() const {
        return rememberedEnabledRoots_.get();
    }
    const std::optional<QString>& retryNotice() const { return retryNotice_.get(); }

    // --- gates and derived values ---

    // A session is current and has not ended.
    bool isScanning() const;
    // The scope of a scan, or a picker's commit, is being prepared.
    bool preparing() const;
    // A cleanup, Empty Trash or uninstall flow is open or still holds its
    // operation.
    bool isSheetBusy() const;
    bool canClean() const;
    bool canChooseFolders() const;
    bool canStartScan() const;
    // Why a scan cannot start; always present when `canStartScan` is false.
    std::optional<ScanScopeFeedback> scanBlock() const;
    // What the scope block shows.
    std::optional<ScanScopeFeedback> scopeFeedback() const;
    // "Startup disk" or "Selected folders", for the scope being chosen and
    // for the results shown.
    QString scopeTitle() const;
    QString resultScopeTitle() const;
    QStringList resultScopePaths() const;
    bool ordinaryAccessRecoveryRelevant() const;
    BackgroundScanAdmission backgroundScanAdmission() const;

    // --- scan scope and folder picker ---

    QCoro::Task<> chooseFolders(std::shared_ptr<FolderPicking> picker);
    QCoro::Task<std::expected<OriginalPickerAdmission, mvengine::PersistenceError>> beginOriginalPicker();
    bool acceptsOriginalPicker(const OriginalPickerAdmission& admission) const;
    QCoro::Task<std::expected<void, mvengine::PersistenceError>> commitOriginalPicker(
        OriginalPickerAdmission admission, QStringList paths);
    void finishOriginalPicker(const OriginalPickerAdmission& admission);
    // The picker's host: true with its owner while it is shown, false when it
    // goes away.
    void setPickerRootReachable(bool reachable, const PickerOwner* owner);
    // Derives the scope from the controller's current snapshot.
    void refreshPreferencesSelection();
    // The whole startup disk becomes the scope; `selectAll` is the same.
    QCoro::Task<> useStartupDisk();
    QCoro::Task<> selectAll();
    // The folders become the scope: a running scan is stopped and its
    // results are discarded.
    void selectFolders(QStringList paths);

    // --- scans ---

    // The most attempts made to begin a session from the saved selection.
    static constexpr int startAttempts = 4;

    // A scan the user starts. With settings, exclusions must be saved there:
    // passed ones are used only by a store without settings.
    ScanStartOutcome startScan(QStringList exclusions);
    // Stops the running scan, its preparation or a folder selection.
    void cancel();
    // Replaces the ended scan's reclaimable estimate by the engine's
    // exclusive-size pass.
    void refineReclaimable();

    // --- start-up restore, quit work and exclusions ---

    // Opens the operation journal once per run; every later call returns at
    // once, also while the first still waits.
    QCoro::Task<> checkJournal();
    void dismissInterrupted();
    // Reloads the settings and derives the scope from them.
    QCoro::Task<> restorePreferences();
    // Loads the last completed scan while this run has none of its own.
    QCoro::Task<> restoreLastScan();

    // The quit coordinator's questions, for the destructive flows and the
    // scan together.
    QuitWork currentQuitWork() override;
    void setQuitPending(bool pending) override;
    void latchQuitStop() override;
    bool isQuitQuiescent() const override;
    QuitStopHealth quitStopHealth() const override;

    // The items of the current snapshot that the saved exclusions cover,
    // worked out again on every read.
    QSet<QString> excludedItemIDs() const;
    std::vector<mvengine::ScanItem> visibleItems() const;
    bool allItemsExcluded() const;
    // A section whose items the claims counted leaves out something a saved
    // exclusion covers: the claims' total counts what is no longer offered.
    bool sectionsHideExcluded() const;
    // `from` names the screen the user excluded from.
    QCoro::Task<> excludeItems(QStringList ids, QString from);
    QCoro::Task<> excludeFolder(QString path, QString from);
    void closeExclusionToast();
    QCoro::Task<> undoExclusion();

    // --- restored presentation, result age and the Old Files search ---

    // The restored last scan as the screens show it; absent once this run
    // has a scan session. Dates in the system's time zone and locale.
    std::optional<RestoredScanPresentation> restoredPresentation() const;
    std::optional<RestoredScanPresentation> restoredPresentation(const QTimeZone& zone,
                                                                 const QLocale& locale) const;
    // The age verdict of the live results against the store's clock.
    mvengine::ScanStaleness staleness() const;
    bool resultsOutOfDate() const;
    // Confirmation sheets open with their item list expanded.
    bool confirmExpanded() const;
    // The saved stale-days threshold; 7 before any preferences are seen.
    std::uint32_t staleDays() const;
    // "Scan Disk" or "Scan Selected Folders".
    QString scanActionLabel() const;
    OldFilesContext oldFilesContext() const;
    // Loads the saved Old Files settings once per store.
    QCoro::Task<> loadOldFilesIfNeeded();
    // Searches the completed scan, waiting first while its sections are
    // being started; returns at once.
    void searchOldFiles();
    void cancelOldFilesSearch();
    // Drops the queued or running search and every result of the model;
    // called whenever what a search would apply to changes.
    void resetOldFilesSearch();

    // --- treemap navigation ---

    // Loads a directory of the current session (none: its top) into the
    // treemap model, `maxTiles` tiles (0: the model's default); nothing
    // without a session, nor before its scan has completed.
    void loadTreemap(std::optional<QString> directoryId, std::uint32_t maxTiles);
    // Opens a directory tile below the one shown and loads it; false, and no
    // load, for a file or the directory already shown.
    bool openTreemapDirectory(const mvengine::TreeEntry& entry);
    // One level up, then a load; false at the top.
    bool treemapUp();
    // Back to breadcrumb `position` (0: the top), then a load; false for a
    // position outside the trail.
    bool treemapGoTo(std::int64_t position);
    // Loads the directory shown again.
    void reloadTreemap();
    // Those of `paths` that the saved exclusions cover. Worked out on the
    // main thread: the check compares paths and reads no file.
    QSet<QString> excludedTreemapPaths(const QStringList& paths) const;

    // --- what the shell asks of the sheet flows, the apps and the history ---

    // Escape on a sheet: the Empty Trash flow when it is open, otherwise the
    // cleanup flow; true when the key was used. A result is never closed by
    // Escape.
    bool escapeCleanup();
    bool escapeTrash();
    // Escape on the uninstall flow; false only when it is idle.
    bool escapeUninstall();
    // Loads the installed applications and their leftovers, cleanup level
    // "safe".
    void loadApps();
    // Clears the finished operations from the history, unless a sheet flow
    // is busy or nothing can be cleared; the restored last scan and the Old
    // Files results go with it.
    QCoro::Task<> clearHistory();

    // --- reviews and confirmations of the destructive flows ---
    //
    // A selection becomes a plan the user confirms, and the cleanup and
    // Empty Trash flows are stopped and closed from here. An operation whose
    // precondition does not hold ends silently and changes nothing: the
    // screens read the gates to disable their controls. Every operation
    // returns at once; the work runs in the flow models' own tasks.

    // Permanent deletion is allowed, the journal is available, the history
    // is not being cleared, and no scan runs or waits to start.
    bool canEmptyTrash() const;
    // No sheet flow is busy, and the history holds something a clear removes.
    bool canClearHistory() const;

    // Plans the cleanup candidates the user selected.
    void reviewCleanup();
    void recheckCleanup();
    // Closes the plan awaiting confirmation and gives it back.
    void cancelCleanupReview();
    // Runs the plan awaiting confirmation, telling the engine which
    // applications run; a running scan does not hold it back.
    void confirmCleanup();
    void stopCleanup();
    // Closes the cleanup flow; the items it moved leave the large files and
    // duplicates results.
    void finishCleanup();
    // Plans the selected large files among `visible`, the item identifiers
    // the screen shows under its filters, leaving out the files another
    // section owns.
    void reviewLarge(const std::set<std::string>& visible);
    // The duplicate copies another section owns, by copy identifier.
    LiveDuplicatesModel::CopyIDs ownedDuplicateCopyIDs() const;
    // Selects every copy but the keepers and the owned copies.
    void selectExtraDuplicateCopies();
    // Plans the next batch of the selected duplicate copies not yet
    // reviewed, keeping each group's keeper.
    void reviewDuplicates();
    // Plans Empty Trash, closing a finished cleanup's result first.
    void askEmptyTrash();
    void cancelEmptyTrashReview();
    void confirmEmptyTrash();
    void stopEmptyTrash();
    // Closes an Empty Trash that found nothing, ended or failed.
    void finishEmptyTrash();
    // Loads the history as of the store's clock; while a sheet is busy it
    // only makes a refresh in flight drop its answer.
    QCoro::Task<> refreshHistory();

    // --- uninstall and its recovery actions ---

    // Why an uninstall cannot start now; none when it can.
    std::optional<QString> uninstallUnavailableNote() const;
    // Plans the uninstall of an installed application, unless cleanup is
    // unavailable or a sheet flow is busy.
    void startUninstall(const QString& appID, const QString& name, const std::optional<QString>& path);
    // The uninstall flow's own "Try again": plans the last target again once
    // no other destructive operation is busy, else says to wait.
    void retryUninstall();
    // Plans again the installed application a history entry names by its
    // bundle's file name; nothing when the apps list does not hold exactly
    // one such application.
    void retryUninstall(const QString& historyBundleFileName);
    // Confirms the plan shown; when the uninstall has ended, the startup
    // volume is read again and the apps list reloaded.
    void confirmUninstall();
    void cancelUninstall();
    void toggleUninstallItem(const QString& itemId);
    // Closes a finished flow and the retry notice.
    void finishUninstall();
    // Shows the application in the file manager; a target without a path
    // shows nothing. A leading "~" is the store's home.
    QCoro::Task<> revealUninstallTarget(UninstallTarget target);
    // Opens a privacy pane of the system settings; the answer is not used.
    void openPrivacySettings(PrivacyPane pane);
    // The loaded application whose bundle has this file name; none before
    // the apps list is ready, or when no or several applications match.
    std::optional<UninstallTarget> historyUninstallTarget(const QString& bundleFileName) const;
    // An action of the uninstall sheet.
    void performRecovery(const RecoveryAction& action);
    // An action of a history entry, for the application it names.
    void performHistoryRecovery(const RecoveryAction& action, const QString& bundleFileName);
    // The actions a history entry can offer now: the privacy panes always,
    // the others only for an application the apps list holds; in the given
    // order.
    std::vector<RecoveryAction> availableHistoryActions(const std::vector<RecoveryAction>& actions,
                                                        const QString& bundleFileName) const;

signals:
    void changed();

private:
    struct Steps;

    // Why a session could not begin or be polled: the saved selection's or
    // the preferences store's error, or the engine's.
    using ScanFailure = std::variant<PreferencesError, mvengine::EngineError>;

    // What a scan task keeps from its admission.
    struct ScanTaskInputs {
        QPointer<LivePreferencesController> preferences;
        std::optional<std::uint64_t> revision;
        std::shared_ptr<const mvengine::EngineProtocol> engine;
        std::shared_ptr<MVScheduler> scheduler;
        QString session;
        bool startupDisk = false;
        QStringList exclusions;
        QStringList paths;
    };

    ScanStartOutcome startScan(QStringList exclusions, ScanOrigin origin);
    void beginPublishedScan(const QString& session, ScanOrigin origin, const QStringList& paths,
                            bool startupDisk);
    void resetSectionModels();
    // May the scan whose engine session has begun go on?
    bool started(const QString& session);
    void preparationReturned(const QString& session, const std::optional<QString>& backgroundFailure);
    void deliver(const mvengine::ScanBatch& batch, const QString& session);
    void failed(const QString& session, const ScanFailure& failure);
    // Ends the Full Disk Access capture of the session and tells the
    // coordinator the scan was unsuccessful; after a terminal state that
    // came from elsewhere than a polled batch.
    void finishEndedScan(const QString& session);
    void record(const AnalyticsEvent& event);

    // --- reviews and confirmations ---
    // Neither the Empty Trash flow nor its operation is open.
    bool trashIdle() const;
    // The tests every review passes: a completed scan of a session whose
    // results are not out of date, cleaning allowed, no scan, trash idle.
    bool passesReviewGuard() const;
    // The review guard without the running scan and the trash.
    bool passesConfirmGuard() const;
    // The cleanup flow is closed and holds no operation.
    bool cleanupIdle() const;
    // Refreshes the volume capacity while the store lives.
    std::function<void()> refreshVolumeWhileAlive();
    static bool isTransientStart(const ScanFailure& failure);
    // What a scan start refused with `failure` says.
    QString refusedStartText(const ScanFailure& failure) const;

    static QCoro::Task<> scanTaskBody(std::stop_token token, QPointer<LiveAppStore> self, ScanTaskInputs inputs);
    // Begins the session; `afterBegun` runs on the thread of the call that
    // began it, right after it succeeded, before the answer is handed back.
    static QCoro::Task<std::expected<void, ScanFailure>> beginSession(std::stop_token token,
                                                                      const ScanTaskInputs& inputs,
                                                                      std::function<void()> afterBegun);
    static QCoro::Task<std::expected<void, ScanFailure>> beginSavedScan(
        std::stop_token token, QPointer<LivePreferencesController> preferences,
        std::shared_ptr<const mvengine::EngineProtocol> engine, std::shared_ptr<MVScheduler> scheduler,
        std::uint64_t revision, QString session, std::function<void()> afterBegun);
    // Cancels and releases the session, ignoring every answer.
    static QCoro::Task<> abandonSession(std::shared_ptr<const mvengine::EngineProtocol> engine, QString session);
    static QCoro::Task<> selectFoldersBody(std::stop_token token, QPointer<LiveAppStore> self,
                                           QPointer<LivePreferencesController> preferences, QStringList paths);
    static QCoro::Task<> useStartupDiskBody(QPointer<LiveAppStore> self,
                                            QPointer<LivePreferencesController> preferences);

    // --- sections after a completed scan ---
    void startSections(const mvengine::ScanSnapshot& snapshot);
    void listCleanup(const mvengine::ScanSnapshot& snapshot);
    void findClaims(const mvengine::ScanSnapshot& snapshot);
    void refinementFailed(const QString& session);
    bool holdsSession(const QString& session) const;
    static QCoro::Task<> sectionsTaskBody(std::stop_token token, QPointer<LiveAppStore> self,
                                          mvengine::ScanSnapshot snapshot);
    static QCoro::Task<> loadBreakdown(QPointer<LiveAppStore> self, std::shared_ptr<const mvengine::EngineProtocol> engine,
                                       std::shared_ptr<MVScheduler> scheduler, mvengine::ScanSnapshot snapshot,
                                       QString home);
    static QCoro::Task<> refineBody(QPointer<LiveAppStore> self, std::shared_ptr<const mvengine::EngineProtocol> engine,
                                    QString session, std::vector<std::string> items);

    // The models whose changes are the store's: its gates read them.
    std::vector<const QObject*> relayedModels() const;
    bool canEditScope() const;
    bool hasBackgroundSectionWork() const;
    // The store's own work on the completed scan `session` runs: its
    // sections, a search of old files or a refinement, any of which holds
    // the scan inside the engine for a while.
    bool sectionWorkHolds(const QString& session) const;
    // With a session, the scope of the published scan when known.
    bool shownScopeIsStartupDisk() const;
    // The preferences pipeline: one delivery of the controller's four values.
    void deliverPreferences();
    void invalidateScope();
    void discardScanResults();
    bool admissionStillHolds(const OriginalPickerAdmission& admission) const;
    void dropPickerToken(const QUuid& token);
    // The start the coordinator asks for; false while no scan can be
    // started from here.
    bool startBackgroundScan();

    static QCoro::Task<> chooseFoldersBody(QPointer<LiveAppStore> self,
                                           std::shared_ptr<FolderPicking> picker);

    // --- start-up restore, quit work and exclusions ---
    static QCoro::Task<> checkJournalBody(QPointer<LiveAppStore> self);
    static QCoro::Task<> restorePreferencesBody(QPointer<LiveAppStore> self);
    static QCoro::Task<> restoreLastScanBody(QPointer<LiveAppStore> self);
    // The running scan's stop was latched by a quit.
    bool scanQuitStopLatched() const;
    static QCoro::Task<> excludePathsBody(QPointer<LiveAppStore> self, QStringList paths, QString from);
    static QCoro::Task<> undoExclusionBody(QPointer<LiveAppStore> self);
    void showExclusionToast(LiveExclusionToast toast);
    void cancelToastDismissal();
    // Takes on the saved exclusions of a snapshot the controller published.
    void adoptPreferences(const mvengine::PreferencesSnapshot& snapshot);
    // The exclusions saved in the controller's snapshot; none without one.
    ExclusionFilter savedExclusions() const;
    // Every section shows its results through the saved exclusions.
    void filterSections();

    // --- the Old Files search ---

    // Wakes a queued search asleep between its looks when the store goes, so
    // that the search ends with the store.
    struct OldFilesQueueStop {
        std::stop_source source;
        OldFilesQueueStop() = default;
        OldFilesQueueStop(const OldFilesQueueStop&) = delete;
        OldFilesQueueStop& operator=(const OldFilesQueueStop&) = delete;
        ~OldFilesQueueStop();
    };
    static QCoro::Task<> queuedOldFilesSearch(QPointer<LiveAppStore> self, std::shared_ptr<MVScheduler> scheduler,
                                              std::stop_token token, std::int64_t run, QString session);

    ObservationBatch observation_;
    TableSortSession tableSorts_;
    std::shared_ptr<const mvengine::EngineProtocol> engine_;
    std::shared_ptr<EngineCapabilities> engineCapabilities_;
    std::unique_ptr<LiveScanState> state_;
    std::shared_ptr<LivePreferencesRepository> preferencesRepository_;
    std::unique_ptr<LivePreferencesController> preferences_;
    ObservedProperty<std::optional<mvengine::PreferencesSnapshot>> observedPreferences_;
    ObservedProperty<bool> preferencesEditable_;
    ObservedProperty<bool> preferencesNeedReview_;
    std::shared_ptr<LiveAccessModel> access_;
    std::shared_ptr<UsageDataConsentModel> consent_;
    std::shared_ptr<FileActionsService> fileActions_;
    std::shared_ptr<SystemSettingsOpener> systemSettings_;
    std::unique_ptr<LiveVolumeModel> volume_;
    std::unique_ptr<LiveLargeModel> large_;
    std::unique_ptr<OldFilesModel> oldFiles_;
    ObservedProperty<bool> oldFilesWaiting_;
    std::int64_t oldFilesRun_ = 0;
    bool oldFilesLoaded_ = false;
    std::shared_ptr<LargeFileFinding> largeFinder_;
    std::unique_ptr<LiveDeveloperModel> developer_;
    std::shared_ptr<DeveloperFileFinding> developerFinder_;
    std::unique_ptr<LiveTreemapModel> treemap_;
    std::shared_ptr<TreemapQuerying> treemapQuery_;
    std::unique_ptr<LiveDuplicatesModel> duplicates_;
    std::shared_ptr<DuplicateFinding> duplicateFinder_;
    std::unique_ptr<LiveClaimsModel> claims_;
    std::shared_ptr<ClaimFinding> claimFinder_;
    std::unique_ptr<LiveContentModel> content_;
    std::shared_ptr<ContentBreakdownFinding> contentFinder_;
    std::unique_ptr<LiveCleanupModel> cleanup_;
    std::shared_ptr<CleanupRunning> cleanupRunner_;
    std::unique_ptr<LiveTrashModel> trash_;
    std::shared_ptr<TrashEmptying> trashRunner_;
    std::unique_ptr<LiveAppsModel> apps_;
    std::unique_ptr<LiveUninstallModel> uninstall_;
    std::shared_ptr<AppUninstalling> uninstaller_;
    std::shared_ptr<InstalledAppsFinding> appsFinder_;
    std::shared_ptr<RunningAppsSnapshotting> runningSnapshot_;
    ObservedProperty<bool> isStartupDisk_;
    ObservedProperty<std::optional<bool>> scannedStartupDisk_;
    ObservedProperty<QStringList> scannedPaths_;
    ObservedProperty<bool> isChoosingFolders_;
    std::shared_ptr<const PickerOwner> pickerOwner_;
    ObservedProperty<bool> pickerRootReachable_;
    ObservedProperty<std::uint64_t> pickerScopeEpoch_;
    ObservedProperty<std::optional<QUuid>> activePickerToken_;
    ObservedProperty<QStringList> selectedPaths_;
    ObservedProperty<std::optional<QString>> errorMessage_;
    ObservedProperty<std::optional<ScanScopeFeedback>> requestedScanBlock_;
    ObservedProperty<bool> scopePreparing_;
    ObservedProperty<std::optional<QUuid>> pickerPreparationToken_;
    ObservedProperty<bool> refining_;
    ObservedProperty<std::optional<LiveExclusionToast>> exclusionToast_;
    ObservedProperty<std::optional<InterruptedOperationsNotice>> interrupted_;
    ObservedProperty<bool> journalUnavailable_;
    std::unique_ptr<LiveHistoryModel> history_;
    std::unique_ptr<RestoredScanState> restored_;
    LiveScanState::Clock clock_;
    std::shared_ptr<LastScanStoring> lastScanStore_;
    std::unique_ptr<LiveReminderModel> reminders_;
    std::unique_ptr<BackgroundScanCoordinator> backgroundScans_;
    ObservedProperty<ScanOrigin> scanOrigin_;
    std::shared_ptr<BackgroundScanActivityProviding> backgroundActivity_;
    ObservedProperty<std::optional<PendingBackgroundScan>> pendingBackgroundScan_;
    ObservedProperty<std::optional<QString>> sectionsSession_;
    bool journalChecked_ = false;
    std::shared_ptr<JournalOpening> journal_;
    ObservedProperty<std::optional<QString>> pendingPreparation_;
    CancellableTask sectionsTask_;
    ObservedProperty<std::optional<std::string>> rememberedMode_;
    ObservedProperty<std::optional<std::vector<mvengine::RememberedLocation>>> rememberedRoots_;
    ObservedProperty<std::optional<std::vector<mvengine::RememberedLocation>>> rememberedExclusions_;
    ObservedProperty<std::optional<std::vector<mvengine::RememberedLocation>>> rememberedEnabledRoots_;
    CancellableTask worker_;
    std::shared_ptr<MVCancellable> toastJob_;
    std::shared_ptr<MVScheduler> scheduler_;
    std::shared_ptr<AccessibilityAnnouncer> announcer_;
    ObservedProperty<std::optional<QString>> retryNotice_;
    std::optional<QString> quitScanLatchedSession_;
    // Set first thing in the destructor: a task woken by its handle's drop
    // must not touch the store any more.
    bool tearingDown_ = false;
    QString home_;
    std::shared_ptr<HistoryProviding> historyProvider_;
    // Last, so that it goes first: a queued Old Files search wakes while
    // every other member is still there.
    OldFilesQueueStop oldFilesQueueStop_;
};

}  // namespace mvcore
