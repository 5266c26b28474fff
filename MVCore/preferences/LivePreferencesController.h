// The user's settings while the application runs: the last preferences
// document read from or written to the engine's store, the phase of the work
// with the store, the onboarding gate that decides whether the window shows
// loading, the first-run flow or the shell, and whether a scan runs.
//
// Every edit sends the whole document with the revision it was based on, so
// a change made elsewhere is never overwritten. The controller takes one
// request at a time: an edit, a reload or a location check that arrives while
// another is in flight is dropped, not queued. The one exception is the time
// of the last completed scan, which waits in a queue (the later time
// winning) until the controller is ready again.
//
// The scope of the next scan lives in the same document: remembered roots and
// exclusions (identity candidates, never access grants: they are checked
// again before use, a check never removes one), the scan mode and the four
// scan areas. A chosen location the engine will not keep (a name that is not
// UTF-8, a folder removed or made unreachable while the picker was open, a
// path whose links loop or that is too long, a pipe or a socket, and for a
// scan folder a file or a folder this account cannot open and list) refuses
// that one choice: nothing is saved, the controller stays ready with its
// snapshot, and `locationRefusal` says why until the next choice, write,
// reload or failure. The folder picker reaches the document either through the
// admitted path (capture, commit, publish), which commits only when nothing
// changed while the panel was open, or through `chooseScanFolders` and
// `chooseExclusions`, which apply the choice as the document stands when the
// panel closes.
//
// Main thread only. Observed properties announce only real changes, each
// with its own signal and then `changed()`; `pickerEpoch` advances on every
// assignment of the phase or the snapshot, equal or not, so that any step in
// between makes an open picker's capture stale. Each check and the phase
// change it guards happen in one main-thread step, with no wait between.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/preferences/PreferencesFailure.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "MVCore/preferences/PreferencesValues.h"
#include "MVEngine/Engine.h"
#include "MVEngine/Lifecycle.h"
#include "MVEngine/Preferences.h"

namespace mvcore {

// What an open folder picker may commit against: the opened store, the
// lifecycle domain given to the capture, the store's picker-selection
// generation for it and the document revision at capture.
struct OriginalPickerPreferences {
    mvengine::LocalPreferencesStore storage;
    mvengine::LifecycleDomain domain;
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;

    // The engine's one transaction for a picker selection, off the main
    // thread: the chosen folders become the roots in "custom_folders" mode,
    // only while domain, generation and revision still hold.
    QCoro::Task<std::expected<mvengine::PreferencesSnapshot, mvengine::PersistenceError>> commit(
        QStringList paths) const;

    bool operator==(const OriginalPickerPreferences&) const = default;
};

class LivePreferencesController final : public QObject {
    Q_OBJECT

public:
    struct PickerCapture {
        std::uint64_t epoch = 0;
        std::uint64_t revision = 0;
        OriginalPickerPreferences binding;
        bool operator==(const PickerCapture&) const = default;
    };

    struct PickerCommitReceipt {
        mvengine::PreferencesSnapshot saved;
        std::uint64_t savingEpoch = 0;  // the epoch right after the commit began saving
        std::uint64_t originalRevision = 0;
        bool operator==(const PickerCommitReceipt&) const = default;
    };

    // Reads nothing; loading starts with `reload()`.
    explicit LivePreferencesController(std::shared_ptr<LivePreferencesRepository> repository,
                                       QObject* parent = nullptr);
    ~LivePreferencesController() override;

    const PreferencesPhase& phase() const { return phase_.get(); }
    const std::optional<mvengine::PreferencesSnapshot>& snapshot() const { return snapshot_.get(); }
    LiveOnboardingGate onboardingGate() const { return onboardingGate_.get(); }
    const std::vector<LiveLocationCheck>& scopeChecks() const { return scopeChecks_.get(); }
    const std::optional<QString>& scopeMessage() const { return scopeMessage_.get(); }
    // Why the last choice of scan folders or exclusions was refused.
    std::optional<QString> locationRefusal() const {
        return locationRefusal_.get() ? std::optional(locationRefusal_.get()->reason) : std::nullopt;
    }
    // What the refused choice was to become, so that a screen shows the
    // reason beside the opener it concerns.
    std::optional<ChosenLocation> locationRefusalChosen() const {
        return locationRefusal_.get() ? std::optional(locationRefusal_.get()->chosen) : std::nullopt;
    }
    // Whether the engine's answer to remembering a chosen location refuses
    // that choice alone (a name the settings cannot keep, a location gone,
    // unreadable or unresolvable, neither a folder nor a file, a scan folder
    // that is not a folder) rather than failing the settings.
    static bool refusesChoiceAlone(mvengine::PersistenceError error);
    bool scanActive() const { return scanActive_.get(); }
    std::uint64_t pickerEpoch() const { return pickerEpoch_; }
    // The last-scan time waiting to be written.
    std::optional<std::uint64_t> queuedLastScanSecs() const { return queuedLastScanSecs_; }
    // A background-schedule write is in flight.
    bool isWritingSchedule() const { return scheduleWrite_.has_value(); }

    // Loading, saving or validating.
    bool isBusy() const;
    // Ready, with a snapshot, and no scan running.
    bool canEdit() const;
    // Ready with a snapshot; a running scan does not matter.
    bool canChangeBackgroundScanSchedule() const;
    std::optional<SetupAnswers> setupAnswers() const;

    // --- loading and failures ---

    // Loads the document again, checks the saved locations and writes a
    // queued last-scan time. Ignored while busy or while a scan runs.
    QCoro::Task<> reload();
    void setScanActive(bool active);
    // A saved-scope scan start was refused for good. The failure names the
    // saved location the start was found stopped by, if it was.
    void rejectScan(const PreferencesError& error);
    // Passes everything to the repository unchanged and publishes nothing.
    // When the engine refuses the start for a saved location, without saying
    // which, the saved locations of the snapshot the start read are checked
    // again in order, as the check of saved locations checks them, and the
    // first that needs the user is kept as `scanStartFault` until the next
    // scan begins.
    QCoro::Task<PreferencesResult<void>> beginScan(mvengine::Engine engine, std::uint64_t expectedRevision,
                                                   QString sessionID, std::function<void()> afterBegun);
    const std::optional<LiveLocationCheck>& scanStartFault() const { return scanStartFault_; }

    // --- edits; each is dropped unless editing is possible ---

    QCoro::Task<> setTheme(ThemePreference theme);
    QCoro::Task<> setGoal(SetupGoal goal, bool selected);
    QCoro::Task<> setCleanupLevel(CleanupLevel level);
    QCoro::Task<> setReminder(ReminderFrequency reminder);
    // 3, 7, 14 or 30; any other value fails the controller with `invalid`.
    QCoro::Task<> setStaleDays(int days);
    QCoro::Task<> setConfirmExpanded(bool expanded);
    QCoro::Task<> setSkippedSetup(bool skipped);
    QCoro::Task<> completeOnboarding(bool skipped);
    QCoro::Task<> saveSetup(SetupAnswers answers, bool completingOnboarding);
    QCoro::Task<> rerunOnboarding();
    QCoro::Task<> recordLastScan(std::uint64_t secs);

    // Writes while a scan runs too. `enabled` absent keeps the stored
    // choice. Ends when the write and any queued last-scan write after it
    // have ended.
    QCoro::Task<> setBackgroundScanSchedule(std::optional<bool> enabled, BackgroundScanInterval interval);
    // The completion time of a delivered scan. Written at once when the
    // controller can edit; otherwise, and after a refusal of the moment
    // (conflict, unavailable store), kept queued (the later time wins) and
    // written when the controller is ready again after a write, a reload or
    // a check that withheld the scope. The task ends when the write it
    // stands for has ended; dropping it cancels nothing.
    QCoro::Task<> enqueueLastScan(std::uint64_t secs);
    // Another part of the application saved only its own section of the
    // document (the Old Files filters) on revision `from`, which left the
    // document at `to`: a snapshot read at `from`, with no write of the
    // controller's under way, still says what the preferences are, and
    // takes `to` so that the next save is not refused for it. Anything
    // else is left to the next conflict and reload.
    void followSectionWrite(std::uint64_t from, std::uint64_t to);

    // --- scope and saved locations ---

    // Each answers the snapshot its own save wrote, and nothing when it
    // saved nothing (dropped by the guard, refused or failed): a write that
    // starts right after it, such as a queued last-scan time, does not make
    // a saved choice look unsaved.
    //
    // The chosen folders become the only roots, in custom-folders mode.
    QCoro::Task<std::optional<mvengine::PreferencesSnapshot>> rememberRoots(QStringList paths);
    // The chosen folders or files join the exclusions; one already there
    // moves to the end with its fresh identity.
    QCoro::Task<std::optional<mvengine::PreferencesSnapshot>> addExclusions(QStringList paths);
    QCoro::Task<std::optional<mvengine::PreferencesSnapshot>> removeExclusions(QStringList paths);
    QCoro::Task<std::optional<mvengine::PreferencesSnapshot>> removeExclusion(QString path);
    QCoro::Task<> removeRoot(QString path);
    QCoro::Task<> useStartupDisk();
    QCoro::Task<> setScope(ScopeKey key, bool isOn);
    bool isScopeOn(ScopeKey key) const;
    static bool isScopeOn(ScopeKey key, const mvengine::Preferences& preferences);
    // The roots whose scan area is switched on, in stored order.
    static std::vector<mvengine::RememberedLocation> enabledRoots(const mvengine::Preferences& preferences);
    // Checks every saved location, publishes the verdicts and answers the
    // saved scope when it may be used.
    QCoro::Task<std::optional<LiveScopeCandidate>> scopeCandidate();

    // --- folder picker admission ---

    QCoro::Task<std::expected<PickerCapture, mvengine::PersistenceError>> captureOriginalPicker(
        mvengine::LifecycleDomain domain);
    bool acceptsOriginalPicker(const PickerCapture& capture) const;
    QCoro::Task<std::expected<PickerCommitReceipt, mvengine::PersistenceError>> commitOriginalPicker(
        PickerCapture capture, QStringList paths);
    std::expected<void, mvengine::PersistenceError> publishOriginalPicker(const PickerCommitReceipt& receipt);
    void rejectOriginalPicker(const PickerCommitReceipt& receipt);
    QCoro::Task<FolderPickerOutcome> chooseScanFolders(std::shared_ptr<FolderPicking> picker);
    QCoro::Task<FolderPickerOutcome> chooseExclusions(std::shared_ptr<FolderPicking> picker);

signals:
    void phaseChanged();
    void snapshotChanged();
    void onboardingGateChanged();
    void scopeChecksChanged();
    void scopeMessageChanged();
    void locationRefusalChanged();
    void scanActiveChanged();
    // Once after every step that changed observed properties, after their
    // own signals.
    void changed();

private:
    // A write run as a task of its own, holding the controller weakly: it
    // runs to its end whether or not anyone waits, and `ended()` completes
    // once it has.
    struct WriteTask {
        CancellableTask task;
        std::shared_ptr<SerialQueue> ends;
        QCoro::Task<> ended() const;
    };

    std::function<void()> fieldSignal(void (LivePreferencesController::*fieldChanged)());
    void setPhase(PreferencesPhase phase);
    void setSnapshot(std::optional<mvengine::PreferencesSnapshot> snapshot);
    void refreshGate();
    // Drops the snapshot and the scope's results; the failure names
    // `atFault` when given.
    void fail(const PreferencesError& error, std::optional<LiveLocationCheck> atFault = std::nullopt);
    // A chosen location the engine will not keep, for `cause`: back to ready
    // with the snapshot as it was, the reason published and logged.
    void refuseLocations(const QStringList& paths, mvengine::PersistenceError cause, ChosenLocation chosen);
    void succeedWrite(const mvengine::PreferencesSnapshot& saved);
    bool isFailed() const;
    bool generationHolds(const OriginalPickerPreferences& binding) const;

    // The edit of one or more fields of a copy of the snapshot's
    // preferences, then the common save; dropped unless editing is possible.
    QCoro::Task<> edit(const std::function<void(mvengine::Preferences&)>& change);
    // The same, answering the snapshot the save wrote.
    QCoro::Task<std::optional<mvengine::PreferencesSnapshot>> savingEdit(
        const std::function<void(mvengine::Preferences&)>& change);
    static QCoro::Task<> nothing();
    static QCoro::Task<std::optional<mvengine::PreferencesSnapshot>> nothingSaved();
    static QCoro::Task<> ended(QCoro::Task<std::optional<mvengine::PreferencesSnapshot>> save);
    QCoro::Task<std::optional<mvengine::PreferencesSnapshot>> commonSave(std::uint64_t expectedRevision,
                                                                         mvengine::Preferences preferences);
    QCoro::Task<std::optional<mvengine::PreferencesSnapshot>> selectLocations(QStringList paths, bool roots);
    QCoro::Task<std::optional<LiveScopeCandidate>> checkSavedLocations();
    // The engine's verdict on each root, as a scan folder, then on each
    // exclusion, in order, one at a time; with `untilFault` up to the first
    // that needs the user. Ends early, with what it has, once `self` is gone.
    static QCoro::Task<std::vector<LiveLocationCheck>> checkLocations(
        QPointer<LivePreferencesController> self, std::shared_ptr<LivePreferencesRepository> repository,
        std::vector<mvengine::RememberedLocation> roots, std::vector<mvengine::RememberedLocation> exclusions,
        bool untilFault);
    // The first saved location of `read` that a scan's start would find at
    // fault, checked as that start checks them.
    static QCoro::Task<std::optional<LiveLocationCheck>> firstLocationAtFault(
        QPointer<LivePreferencesController> self, std::shared_ptr<LivePreferencesRepository> repository,
        mvengine::Preferences read);
    QCoro::Task<> flushQueuedLastScan();
    void queueLastScan(std::uint64_t secs);
    // Starts writing the queued last-scan time when the controller has just
    // returned to ready.
    void writeQueuedLastScanIfReady();
    // Starts `body` (called with its stop token, its first turn of the
    // write's queue, then `arguments`) as the write of `slot`; the answer
    // completes when the write has ended.
    template <class Body, class... Arguments>
    QCoro::Task<> startWrite(std::optional<WriteTask>& slot, Body body, Arguments... arguments);

    static QCoro::Task<> scheduleWriteBody(std::stop_token, SerialQueue::Awaiter writing,
                                           QPointer<LivePreferencesController> controller,
                                           std::shared_ptr<LivePreferencesRepository> repository,
                                           std::uint64_t expectedRevision, mvengine::Preferences preferences);
    static QCoro::Task<> lastScanWriteBody(std::stop_token, SerialQueue::Awaiter writing,
                                           QPointer<LivePreferencesController> controller,
                                           std::shared_ptr<LivePreferencesRepository> repository,
                                           std::uint64_t expectedRevision, mvengine::Preferences preferences,
                                           std::uint64_t secs);
    static QCoro::Task<> queuedWriteBody(std::stop_token, SerialQueue::Awaiter writing,
                                         QPointer<LivePreferencesController> controller);

    const std::shared_ptr<LivePreferencesRepository> repository_;
    ObservationBatch observation_;
    ObservedProperty<PreferencesPhase> phase_;
    ObservedProperty<std::optional<mvengine::PreferencesSnapshot>> snapshot_;
    ObservedProperty<LiveOnboardingGate> onboardingGate_;
    ObservedProperty<std::vector<LiveLocationCheck>> scopeChecks_;
    ObservedProperty<std::optional<QString>> scopeMessage_;
    struct LocationRefusal {
        QString reason;
        ChosenLocation chosen = ChosenLocation::scanFolder;
        bool operator==(const LocationRefusal&) const = default;
    };
    ObservedProperty<std::optional<LocationRefusal>> locationRefusal_;
    ObservedProperty<bool> scanActive_;
    std::optional<LiveLocationCheck> scanStartFault_;
    std::uint64_t pickerEpoch_ = 0;
    std::optional<WriteTask> scheduleWrite_;
    std::optional<QUuid> scheduleWriteID_;
    std::optional<std::uint64_t> queuedLastScanSecs_;
    // The last-scan write of `enqueueLastScan` or of a return to ready.
    std::optional<WriteTask> lastScanWrite_;
};

}  // namespace mvcore
