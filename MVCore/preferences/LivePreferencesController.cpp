// The controller's state, loading, failures, edits and the writes of the
// background schedule and the last-scan time.
#include "MVCore/preferences/LivePreferencesController.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/foundation/PathText.h"

namespace mvcore {

using mvengine::PersistenceError;
using mvengine::Preferences;
using mvengine::PreferencesSnapshot;

namespace {

// An error that holds no PersistenceError, such as a SavedScanError, matches neither and gives
// false.
bool isAnyOf(const PreferencesError& error, PersistenceError first, PersistenceError second) {
    const auto* persistence = std::get_if<PersistenceError>(&error);
    return persistence != nullptr && (*persistence == first || *persistence == second);
}

// A refusal of the moment: the time stays queued for a later write rather
// than failing the controller.
bool refusedForNow(const PreferencesError& error) {
    // Conflict and Unavailable are the two refusals that leave the controller running; another
    // error in a last-scan write goes to `fail`.
    return isAnyOf(error, PersistenceError::Conflict, PersistenceError::Unavailable);
}

// Takes its place in the queue and gives it up again on return. The task therefore ends once the
// turns handed out before it are released, which is how `startWrite` and `WriteTask::ended` wait
// for a write.
QCoro::Task<> waitForTurn(SerialQueue::Awaiter turn) {
    const SerialQueue::Turn mine = co_await turn;
}

// The stored form of a goal. The length is passed explicitly because a Latin-1 view need not end
// in a null character.
std::string goalText(SetupGoal goal) {
    const QLatin1StringView raw = rawValue(goal);
    return std::string(raw.data(), static_cast<std::size_t>(raw.size()));
}

}  // namespace

// The properties share `observation_`, whose callback emits `changed`, and each also gets its own
// signal through `fieldSignal`. The gate starts at loading and stays there until a snapshot or a
// failure moves it.
LivePreferencesController::LivePreferencesController(std::shared_ptr<LivePreferencesRepository> repository,
                                                     QObject* parent)
    : QObject(parent),
      repository_(std::move(repository)),
      observation_([this] { emit changed(); }),
      phase_(PreferencesIdle{}, observation_, fieldSignal(&LivePreferencesController::phaseChanged)),
      snapshot_(std::nullopt, observation_, fieldSignal(&LivePreferencesController::snapshotChanged)),
      onboardingGate_(LiveOnboardingGate::loading, observation_,
                      fieldSignal(&LivePreferencesController::onboardingGateChanged)),
      scopeChecks_({}, observation_, fieldSignal(&LivePreferencesController::scopeChecksChanged)),
      scopeMessage_(std::nullopt, observation_, fieldSignal(&LivePreferencesController::scopeMessageChanged)),
      locationRefusal_(std::nullopt, observation_,
                       fieldSignal(&LivePreferencesController::locationRefusalChanged)),
      scanActive_(false, observation_, fieldSignal(&LivePreferencesController::scanActiveChanged)) {}

// The write tasks see the controller through a QPointer and end on their own.
LivePreferencesController::~LivePreferencesController() = default;

// Binds a member signal to this controller. The closure holds a bare `this`, so it must not
// outlive the controller; the constructor hands it only to the controller's own properties.
std::function<void()> LivePreferencesController::fieldSignal(void (LivePreferencesController::*fieldChanged)()) {
    return [this, fieldChanged] { emit(this->*fieldChanged)(); };
}

// Each call queues one more turn behind the writer's, so several callers can wait for the same
// write.
QCoro::Task<> LivePreferencesController::WriteTask::ended() const {
    return waitForTurn(ends->turn());
}

// Starts `body` as a tracked write and returns a task that ends when the body does. The arguments
// are taken by value and moved in, so the coroutine does not depend on the caller's variables
// while it is suspended.
template <class Body, class... Arguments>
QCoro::Task<> LivePreferencesController::startWrite(std::optional<WriteTask>& slot, Body body,
                                                    Arguments... arguments) {
    auto ends = std::make_shared<SerialQueue>();
    // The writer's turn must be drawn before the one for `ended`. In the opposite order the
    // returned task could finish while the write was still running.
    SerialQueue::Awaiter writing = ends->turn();
    QCoro::Task<> ended = waitForTurn(ends->turn());
    // The slot is filled before the body runs: a body whose repository
    // answers at once ends, and clears its slot, inside `start`.
    slot.emplace(WriteTask{CancellableTask(), ends});
    CancellableTask started = CancellableTask::start(body, std::move(writing), std::move(arguments)...);
    // The body may already have ended and emptied the slot, or a following write may have filled
    // it with its own queue. Comparing the queues stores the task only in the entry made above, so
    // a finished write never looks pending and a newer one is not overwritten.
    if (slot && slot->ends == ends) slot->task = std::move(started);
    return ended;
}

// A finished task for the methods that return a task without being coroutines themselves; their
// refusals end at once.
QCoro::Task<> LivePreferencesController::nothing() {
    co_return;
}

QCoro::Task<std::optional<PreferencesSnapshot>> LivePreferencesController::nothingSaved() {
    co_return std::nullopt;
}

// Lets `edit` return a plain task: it ends together with the save and drops the snapshot, which
// the controller has already taken over.
QCoro::Task<> LivePreferencesController::ended(QCoro::Task<std::optional<PreferencesSnapshot>> save) {
    const std::optional<PreferencesSnapshot> unused = co_await std::move(save);
}

// --- state ---

bool LivePreferencesController::isBusy() const {
    return std::holds_alternative<PreferencesLoading>(phase()) || std::holds_alternative<PreferencesSaving>(phase()) ||
           std::holds_alternative<PreferencesValidating>(phase());
}

// A running scan blocks ordinary edits although the phase is ready. The schedule and a queued
// last-scan time go by the looser test below.
bool LivePreferencesController::canEdit() const {
    return std::holds_alternative<PreferencesReady>(phase()) && snapshot().has_value() && !scanActive();
}

// Leaves out `scanActive`, so the schedule can be changed while a scan runs. True also guarantees
// a snapshot, which `writeQueuedLastScanIfReady` relies on when it dereferences it.
bool LivePreferencesController::canChangeBackgroundScanSchedule() const {
    return std::holds_alternative<PreferencesReady>(phase()) && snapshot().has_value();
}

bool LivePreferencesController::isFailed() const {
    return std::holds_alternative<PreferencesFailed>(phase());
}

std::optional<SetupAnswers> LivePreferencesController::setupAnswers() const {
    if (!snapshot()) return std::nullopt;
    // The qualification is needed: inside the class the bare name finds this method and hides the
    // free function.
    return mvcore::setupAnswers(snapshot()->preferences);
}

// Changes of phase go through here so that the gate and the picker count move with them. The count
// rises even when the phase set equals the current one. The scope joins the steps into one batch
// of observation.
void LivePreferencesController::setPhase(PreferencesPhase phase) {
    const ObservationBatch::Scope step = observation_.scope();
    phase_.set(std::move(phase));
    ++pickerEpoch_;
    refreshGate();
}

// Like `setPhase`, it renews the gate and the picker count. It leaves the phase alone, so a caller
// that finishes a write must still return to ready itself.
void LivePreferencesController::setSnapshot(std::optional<PreferencesSnapshot> snapshot) {
    const ObservationBatch::Scope step = observation_.scope();
    snapshot_.set(std::move(snapshot));
    ++pickerEpoch_;
    refreshGate();
}

// Sticky: without a snapshot the gate keeps what it showed (loading until
// the first load ends, the shell through the reload after a failure), but
// a failure opens the shell.
void LivePreferencesController::refreshGate() {
    // The snapshot is looked at first, so a failure opens the shell only once the snapshot is
    // gone. `fail` clears the snapshot before it sets the failed phase for this reason.
    if (snapshot()) {
        onboardingGate_.set(snapshot()->preferences.onboardingCompleted ? LiveOnboardingGate::shell
                                                                        : LiveOnboardingGate::welcome);
    } else if (isFailed()) {
        onboardingGate_.set(LiveOnboardingGate::shell);
    }
}

// Stops the controller: without a snapshot and outside the ready phase, edits and schedule changes
// are refused until a reload succeeds. A queued last-scan time is not cleared here, so that reload
// can still write it.
void LivePreferencesController::fail(const PreferencesError& error, std::optional<LiveLocationCheck> atFault) {
    // The screens say only what the user can do; the cause goes to the log.
    const std::string cause = std::visit(Overloaded{
                                             [](mvengine::PersistenceError persistence) {
                                                 return std::string(mvengine::message(persistence));
                                             },
                                             [](mvengine::SavedScanError savedScan) {
                                                 return std::string(mvengine::message(savedScan));
                                             },
                                             [](OtherPreferencesError) { return std::string("another failure"); },
                                         },
                                         error);
    qWarning("The settings stopped: %s.", cause.c_str());
    const ObservationBatch::Scope step = observation_.scope();
    // At this point the phase is still the earlier one, so the gate keeps its value. The failed
    // phase set at the end then finds no snapshot and opens the shell.
    setSnapshot(std::nullopt);
    scopeChecks_.set({});
    scopeMessage_.set(std::nullopt);
    locationRefusal_.set(std::nullopt);
    setPhase(PreferencesFailed{preferencesFailure(error), std::move(atFault)});
}

// Separates errors that concern just the chosen locations from those that concern the document or
// the store. Conflict and Unavailable, for example, fall to the default and give false, as would a
// value newly added to the enum.
bool LivePreferencesController::refusesChoiceAlone(PersistenceError error) {
    switch (error) {
        case PersistenceError::Invalid:
        case PersistenceError::LocationUnavailable:
        case PersistenceError::LocationUnreadable:
        case PersistenceError::LocationUnresolvable:
        case PersistenceError::LocationNotAFolder:
        case PersistenceError::LocationNotAFolderOrFile: return true;
        default: return false;
    }
}

namespace {

struct Refusal {
    const char* logged;  // the cause, for the log
    QString shown;       // the reason, for the user
};

// Pairs a cause with a line for the log and a text for the user. The two are kept apart because
// the log also names the paths, while the user sees only the reason.
Refusal refusalFor(PersistenceError cause) {
    switch (cause) {
        case PersistenceError::LocationUnavailable:
            return {"a chosen location is no longer there or cannot be read",
                    FolderPickerPolicy::goneMessage()};
        case PersistenceError::LocationUnreadable:
            return {"a chosen scan folder cannot be opened and listed",
                    FolderPickerPolicy::unreadableMessage()};
        case PersistenceError::LocationUnresolvable:
            return {"a chosen path loops through links or is too long",
                    FolderPickerPolicy::unresolvableMessage()};
        case PersistenceError::LocationNotAFolder:
            return {"a chosen scan folder is no longer a folder", FolderPickerPolicy::notAFolderMessage()};
        case PersistenceError::LocationNotAFolderOrFile:
            return {"a chosen location is neither a folder nor a file",
                    FolderPickerPolicy::notAFolderOrFileMessage()};
        // Of the causes that `refusesChoiceAlone` accepts, only Invalid has no case of its own and
        // ends here.
        default: return {"the settings cannot keep its path", FolderPickerPolicy::unkeptNameMessage()};
    }
}

}  // namespace

// The document was not touched, so the snapshot still says what it holds;
// the choice alone is refused, and editing and scanning go on.
void LivePreferencesController::refuseLocations(const QStringList& paths, PersistenceError cause,
                                                ChosenLocation chosen) {
    QStringList shown;
    for (const QString& path : paths) shown.append(PathText::readable(path));
    const Refusal refusal = refusalFor(cause);
    qWarning("A choice of %lld location(s) was refused: %s (%s).", static_cast<long long>(paths.size()),
             refusal.logged, qUtf8Printable(shown.join(QStringLiteral(", "))));
    // Setting the phase to ready ends the step that was under way. The refusal is set in the same
    // batch, so the reason and the return to ready belong together.
    const ObservationBatch::Scope step = observation_.scope();
    locationRefusal_.set(LocationRefusal{.reason = refusal.shown, .chosen = chosen});
    setPhase(PreferencesReady{});
}

// Takes over the snapshot the repository returned, not the one that was sent, because the next
// save must name its revision. Location checks, messages and refusals of the earlier document are
// dropped with it. It does not write a queued last-scan time; callers do that afterwards.
void LivePreferencesController::succeedWrite(const PreferencesSnapshot& saved) {
    const ObservationBatch::Scope step = observation_.scope();
    setSnapshot(saved);
    scopeChecks_.set({});
    scopeMessage_.set(std::nullopt);
    locationRefusal_.set(std::nullopt);
    setPhase(PreferencesReady{});
}

void LivePreferencesController::setScanActive(bool active) {
    const ObservationBatch::Scope step = observation_.scope();
    // Both tests compare with the old value and so must come before the property is set. The count
    // rises only on a real change, and only the step from inactive to active discards the fault
    // left by an earlier start.
    if (active != scanActive()) ++pickerEpoch_;
    if (active && !scanActive()) scanStartFault_.reset();
    scanActive_.set(active);
}

void LivePreferencesController::rejectScan(const PreferencesError& error) {
    const ObservationBatch::Scope step = observation_.scope();
    // Taking the fault out leaves the member empty, so a later rejection cannot show a location
    // from this one. `beginScan` stores it, so it must have ended before this is called.
    std::optional<LiveLocationCheck> fault = std::exchange(scanStartFault_, std::nullopt);
    setScanActive(false);
    fail(error, std::move(fault));
}

namespace {

// The saved-scope start's refusals that one saved location causes.
bool stoppedByALocation(const PreferencesError& error) {
    // The remaining saved-scan errors, and errors of the other kinds, give false, and `beginScan`
    // then returns without looking for a location.
    const auto* saved = std::get_if<mvengine::SavedScanError>(&error);
    return saved != nullptr && (*saved == mvengine::SavedScanError::LocationUnavailable ||
                                *saved == mvengine::SavedScanError::LocationChanged ||
                                *saved == mvengine::SavedScanError::IdentityUnavailable);
}

}  // namespace

// Passes the start to the repository and returns its answer unchanged. When a saved location
// stopped it, the method first finds which one and leaves it in `scanStartFault_` for
// `rejectScan`; it does not fail the controller itself.
QCoro::Task<PreferencesResult<void>> LivePreferencesController::beginScan(mvengine::Engine engine,
                                                                         std::uint64_t expectedRevision,
                                                                         QString sessionID,
                                                                         std::function<void()> afterBegun) {
    // The controller may be destroyed while the start is awaited. The QPointer tells whether it
    // still exists, and the local shared pointer keeps the repository alive until the coroutine
    // ends.
    const QPointer<LivePreferencesController> self(this);
    const std::shared_ptr<LivePreferencesRepository> repository = repository_;
    // The document the start reads, when it is the one the snapshot holds.
    std::optional<Preferences> read;
    // Copied before the await, since the snapshot may change meanwhile and the search must use the
    // document the start was asked for. With a snapshot at revision 7 and an expected revision of
    // 8 nothing is copied, and an error is returned without a location.
    if (snapshot() && snapshot()->revision == expectedRevision) read = snapshot()->preferences;
    PreferencesResult<void> begun =
        co_await repository->beginScan(std::move(engine), expectedRevision, sessionID, std::move(afterBegun));
    if (begun || !read || !stoppedByALocation(begun.error())) co_return begun;
    std::optional<LiveLocationCheck> fault = co_await firstLocationAtFault(self, repository, std::move(*read));
    if (self) scanStartFault_ = std::move(fault);
    co_return begun;
}

// --- loading ---

QCoro::Task<> LivePreferencesController::reload() {
    // Ignored while another step or a scan is under way. It is allowed from idle, ready and
    // failed, and is the way out of a failure.
    if (isBusy() || scanActive()) co_return;
    const QPointer<LivePreferencesController> self(this);
    const std::shared_ptr<LivePreferencesRepository> repository = repository_;
    {
        // The braces close the scope before the co_await, so the batch does not stay open while
        // the load is pending.
        const ObservationBatch::Scope step = observation_.scope();
        locationRefusal_.set(std::nullopt);
        setPhase(PreferencesLoading{});
    }

    PreferencesResult<PreferencesSnapshot> loaded = co_await repository->load();
    // Nothing of the controller may be touched after an await before this test; the same check
    // follows the other awaits.
    if (!self) co_return;
    if (!loaded) {
        fail(loaded.error());
        co_return;
    }
    {
        const ObservationBatch::Scope step = observation_.scope();
        setSnapshot(std::move(*loaded));
        setPhase(PreferencesReady{});
    }

    const std::optional<LiveScopeCandidate> unused = co_await checkSavedLocations();
    if (!self) co_return;
    if (!queuedLastScanSecs_) co_return;
    // The flush expects the saving phase, which also keeps edits out while it writes.
    setPhase(PreferencesSaving{});
    co_await flushQueuedLastScan();
    if (!self) co_return;
    // A failure inside the flush has already set the failed phase, and ready must not cover it. A
    // refusal of the moment is no failure: the phase becomes ready and the time stays queued.
    if (!isFailed()) setPhase(PreferencesReady{});
}

// --- edits ---

QCoro::Task<> LivePreferencesController::edit(const std::function<void(Preferences&)>& change) {
    // Not a coroutine: `savingEdit` calls `change` before it returns, so the reference may point
    // to a temporary lambda of the caller.
    if (!canEdit() || !snapshot()) return nothing();
    return ended(savingEdit(change));
}

QCoro::Task<std::optional<PreferencesSnapshot>> LivePreferencesController::savingEdit(
    const std::function<void(Preferences&)>& change) {
    if (!canEdit() || !snapshot()) return nothingSaved();
    // The change is made to a copy of the whole document. The snapshot keeps the old values until
    // the repository has accepted the save, so a refused edit never shows as saved.
    Preferences preferences = snapshot()->preferences;
    change(preferences);
    return commonSave(snapshot()->revision, std::move(preferences));
}

QCoro::Task<std::optional<PreferencesSnapshot>> LivePreferencesController::commonSave(std::uint64_t expectedRevision,
                                                                                     Preferences preferences) {
    if (!canEdit() || !snapshot()) co_return std::nullopt;
    // A caller that worked from another revision fails here as a conflict, without a call to the
    // repository.
    if (snapshot()->revision != expectedRevision) {
        fail(PersistenceError::Conflict);
        co_return std::nullopt;
    }
    const QPointer<LivePreferencesController> self(this);
    const std::shared_ptr<LivePreferencesRepository> repository = repository_;
    // Leaving ready makes `canEdit` false, so a second edit made during the save is ignored and
    // not queued.
    setPhase(PreferencesSaving{});

    PreferencesResult<PreferencesSnapshot> saved = co_await repository->save(expectedRevision, std::move(preferences));
    if (!self) co_return std::nullopt;
    if (!saved) {
        fail(saved.error());
        co_return std::nullopt;
    }
    succeedWrite(*saved);
    // Comes after `succeedWrite` because it needs the ready phase and the new revision. It may set
    // the phase to saving again at once, so the phase need not be ready when this task ends.
    writeQueuedLastScanIfReady();
    co_return std::move(*saved);
}

QCoro::Task<> LivePreferencesController::setTheme(ThemePreference theme) {
    return edit([theme](Preferences& preferences) { preferences.theme = rawValue(theme).toString().toStdString(); });
}

QCoro::Task<> LivePreferencesController::setGoal(SetupGoal goal, bool selected) {
    return edit([goal, selected](Preferences& preferences) {
        const std::string text = goalText(goal);
        // Removing first avoids a duplicate when the goal is already there, and sorting makes the
        // stored list independent of the order of clicks. With "a" and "c" stored, selecting "a"
        // again gives "c", then "c", "a", then "a", "c"; deselecting it leaves "c".
        std::erase(preferences.setupGoals, text);
        if (selected) preferences.setupGoals.push_back(text);
        std::sort(preferences.setupGoals.begin(), preferences.setupGoals.end());
    });
}

QCoro::Task<> LivePreferencesController::setCleanupLevel(CleanupLevel level) {
    return edit(
        [level](Preferences& preferences) { preferences.cleanupLevel = rawValue(level).toString().toStdString(); });
}

QCoro::Task<> LivePreferencesController::setReminder(ReminderFrequency reminder) {
    return edit(
        [reminder](Preferences& preferences) { preferences.reminder = rawValue(reminder).toString().toStdString(); });
}

QCoro::Task<> LivePreferencesController::setStaleDays(int days) {
    // Tested before the value, so a call made during a save or a scan is ignored whatever number
    // it carries.
    if (!canEdit() || !snapshot()) return nothing();
    // Any other number, such as 10, fails the whole controller and is not rounded to a neighbour.
    // The cast below therefore sees only positive values.
    if (days != 3 && days != 7 && days != 14 && days != 30) {
        fail(PersistenceError::Invalid);
        return nothing();
    }
    return edit([days](Preferences& preferences) { preferences.staleDays = static_cast<std::uint32_t>(days); });
}

QCoro::Task<> LivePreferencesController::setConfirmExpanded(bool expanded) {
    return edit([expanded](Preferences& preferences) { preferences.confirmExpanded = expanded; });
}

QCoro::Task<> LivePreferencesController::setSkippedSetup(bool skipped) {
    return edit([skipped](Preferences& preferences) { preferences.skippedSetup = skipped; });
}

// The gate turns to the shell only when the save succeeds and the new snapshot arrives.
QCoro::Task<> LivePreferencesController::completeOnboarding(bool skipped) {
    return edit([skipped](Preferences& preferences) {
        preferences.skippedSetup = skipped;
        preferences.onboardingCompleted = true;
    });
}

QCoro::Task<> LivePreferencesController::saveSetup(SetupAnswers answers, bool completingOnboarding) {
    return edit([answers, completingOnboarding](Preferences& preferences) {
        // The answers replace the stored goals instead of adding to them. Completion is only ever
        // set here: with `completingOnboarding` false the stored flag stays as it was.
        preferences.setupGoals.clear();
        for (const SetupGoal goal : answers.goals) preferences.setupGoals.push_back(goalText(goal));
        std::sort(preferences.setupGoals.begin(), preferences.setupGoals.end());
        preferences.cleanupLevel = rawValue(answers.level).toString().toStdString();
        preferences.reminder = rawValue(answers.remind).toString().toStdString();
        preferences.skippedSetup = false;
        if (completingOnboarding) preferences.onboardingCompleted = true;
    });
}

// Once saved, the gate goes back to welcome. The earlier goals, level and reminder stay in the
// document.
QCoro::Task<> LivePreferencesController::rerunOnboarding() {
    return edit([](Preferences& preferences) {
        preferences.skippedSetup = false;
        preferences.onboardingCompleted = false;
    });
}

// An ordinary edit: it is dropped when editing is not possible, and a refusal fails the
// controller. `enqueueLastScan` is the variant that keeps the time for later.
QCoro::Task<> LivePreferencesController::recordLastScan(std::uint64_t secs) {
    if (snapshot() && snapshot()->preferences.lastScanSecs == secs) return nothing();
    return edit([secs](Preferences& preferences) { preferences.lastScanSecs = secs; });
}

void LivePreferencesController::followSectionWrite(std::uint64_t from, std::uint64_t to) {
    // Moves the snapshot to a revision written elsewhere, without a reload. With the snapshot at
    // 4, a write from 4 to 5 makes the next save expect 5; with the snapshot at 6 the call does
    // nothing. Only the number changes, so the preferences held here must still match the
    // document.
    if (!std::holds_alternative<PreferencesReady>(phase()) || !snapshot() || snapshot()->revision != from ||
        to <= from)
        return;
    PreferencesSnapshot moved = *snapshot();
    moved.revision = to;
    setSnapshot(std::move(moved));
}

// --- background schedule ---

QCoro::Task<> LivePreferencesController::setBackgroundScanSchedule(std::optional<bool> enabled,
                                                                   BackgroundScanInterval interval) {
    if (!canChangeBackgroundScanSchedule() || !snapshot()) co_return;
    Preferences preferences = snapshot()->preferences;
    // Without a value the stored choice stays, so a change of the interval alone does not count as
    // an answer to the question.
    if (enabled) preferences.backgroundScanChoice = *enabled ? "enabled" : "disabled";
    preferences.backgroundScanIntervalHours = static_cast<std::uint32_t>(interval);
    const std::uint64_t expectedRevision = snapshot()->revision;
    // Identifies the write of this call, because the slot may belong to a later call by the time
    // the await below ends.
    const QUuid id = QUuid::createUuid();
    scheduleWriteID_ = id;
    setPhase(PreferencesSaving{});

    const QPointer<LivePreferencesController> self(this);
    QCoro::Task<> ended = startWrite(scheduleWrite_, scheduleWriteBody, self, repository_, expectedRevision,
                                     std::move(preferences));
    co_await std::move(ended);
    if (!self) co_return;
    // The body normally clears both members itself, and a newer schedule write may have filled
    // them since. The comparison keeps this call from clearing that one.
    if (scheduleWriteID_ == id) {
        scheduleWrite_.reset();
        scheduleWriteID_.reset();
    }
}

// It does not check the phase or the revision again: the schedule was
// accepted in `ready`, and the store refuses a stale revision itself.
QCoro::Task<> LivePreferencesController::scheduleWriteBody(std::stop_token, SerialQueue::Awaiter writing,
                                                           QPointer<LivePreferencesController> controller,
                                                           std::shared_ptr<LivePreferencesRepository> repository,
                                                           std::uint64_t expectedRevision, Preferences preferences) {
    // Held until the body returns, by whichever path. Those waiting on `ended` thus also wait for
    // the flush below, not just for the first save.
    const SerialQueue::Turn turn = co_await writing;
    if (!controller) co_return;
    PreferencesResult<PreferencesSnapshot> saved = co_await repository->save(expectedRevision, std::move(preferences));
    if (!controller) co_return;
    if (!saved) {
        // Cleared before `fail`, so a last-scan time reported in answer to the failure is simply
        // queued and does not wait on this write.
        controller->scheduleWrite_.reset();
        controller->scheduleWriteID_.reset();
        controller->fail(saved.error());
        co_return;
    }
    // The new revision must be in place before the flush, which saves against the snapshot's
    // revision; with the old one it would meet a conflict. The phase stays at saving until both
    // writes are done.
    controller->setSnapshot(*saved);
    co_await controller->flushQueuedLastScan();
    if (!controller) co_return;
    const ObservationBatch::Scope step = controller->observation_.scope();
    // The slot is emptied before the phase becomes ready. Otherwise `enqueueLastScan`, called in
    // answer to ready, would still queue its time behind a write that has finished flushing.
    controller->scheduleWrite_.reset();
    controller->scheduleWriteID_.reset();
    if (!controller->isFailed()) controller->setPhase(PreferencesReady{});
}

// --- last-scan time ---

void LivePreferencesController::queueLastScan(std::uint64_t secs) {
    // Only the latest time is kept: with 100 queued, 90 changes nothing and 120 replaces it.
    if (!queuedLastScanSecs_ || *queuedLastScanSecs_ < secs) queuedLastScanSecs_ = secs;
}

QCoro::Task<> LivePreferencesController::enqueueLastScan(std::uint64_t secs) {
    // The schedule write flushes the queue before it ends, so the time travels with it and the
    // returned task ends when that write does.
    if (scheduleWrite_) {
        queueLastScan(secs);
        return scheduleWrite_->ended();
    }
    if (!canEdit() || !snapshot()) {
        // An edit saving, a reload or a location check under way, a failure,
        // a scan running: the time waits for the next return to ready (or
        // the next reload) instead of being lost.
        queueLastScan(secs);
        return nothing();
    }
    // A time left queued by an earlier refusal is older or newer; the later
    // one is written.
    const std::uint64_t latest = std::max(secs, queuedLastScanSecs_.value_or(0));
    if (snapshot()->preferences.lastScanSecs == latest) {
        queuedLastScanSecs_.reset();
        return nothing();
    }
    Preferences preferences = snapshot()->preferences;
    preferences.lastScanSecs = latest;
    const std::uint64_t expectedRevision = snapshot()->revision;
    setPhase(PreferencesSaving{});
    return startWrite(lastScanWrite_, lastScanWriteBody, QPointer<LivePreferencesController>(this), repository_,
                      expectedRevision, std::move(preferences), latest);
}

QCoro::Task<> LivePreferencesController::lastScanWriteBody(std::stop_token, SerialQueue::Awaiter writing,
                                                           QPointer<LivePreferencesController> controller,
                                                           std::shared_ptr<LivePreferencesRepository> repository,
                                                           std::uint64_t expectedRevision, Preferences preferences,
                                                           std::uint64_t secs) {
    const SerialQueue::Turn turn = co_await writing;
    if (!controller) co_return;
    PreferencesResult<PreferencesSnapshot> saved = co_await repository->save(expectedRevision, std::move(preferences));
    if (!controller) co_return;
    if (!saved) {
        // Only a lasting error stops the controller; the time of a scan is not worth losing the
        // settings screens over a conflict.
        if (!refusedForNow(saved.error())) {
            controller->fail(saved.error());
            co_return;
        }
        // Not retried at once, which would meet the same refusal: the next
        // return to ready or reload writes it.
        controller->queueLastScan(secs);
        // The snapshot was not touched, so ready again describes the document as it was before the
        // attempt.
        controller->setPhase(PreferencesReady{});
        co_return;
    }
    {
        const ObservationBatch::Scope step = controller->observation_.scope();
        // The time just written covers a queued one that is equal or earlier. After writing 120, a
        // queued 100 is dropped, while a 150 that arrived during the save stays for the call
        // below.
        if (controller->queuedLastScanSecs_ && *controller->queuedLastScanSecs_ <= secs) {
            controller->queuedLastScanSecs_.reset();
        }
        controller->succeedWrite(*saved);
    }
    // A later time may have arrived while this one was written.
    controller->writeQueuedLastScanIfReady();
}

void LivePreferencesController::writeQueuedLastScanIfReady() {
    // A pending schedule write will flush the queue itself. The test ignores a running scan, so a
    // queued time can be written during one.
    if (!queuedLastScanSecs_ || scheduleWrite_ || !canChangeBackgroundScanSchedule()) return;
    if (snapshot()->preferences.lastScanSecs == queuedLastScanSecs_) {
        queuedLastScanSecs_.reset();
        return;
    }
    setPhase(PreferencesSaving{});
    // Nobody waits for it; the write runs to its end all the same.
    const QCoro::Task<> ended = startWrite(lastScanWrite_, queuedWriteBody, QPointer<LivePreferencesController>(this));
}

QCoro::Task<> LivePreferencesController::queuedWriteBody(std::stop_token, SerialQueue::Awaiter writing,
                                                         QPointer<LivePreferencesController> controller) {
    const SerialQueue::Turn turn = co_await writing;
    if (!controller) co_return;
    // The body is given no time: the flush reads the queue when it runs and so includes what was
    // queued after the start.
    co_await controller->flushQueuedLastScan();
    if (!controller) co_return;
    if (!controller->isFailed()) controller->setPhase(PreferencesReady{});
}

// The caller has set the phase to saving; the flush leaves it to the
// caller. A conflict or an unavailable store leaves the time queued for a
// later reload.
QCoro::Task<> LivePreferencesController::flushQueuedLastScan() {
    const QPointer<LivePreferencesController> self(this);
    const std::shared_ptr<LivePreferencesRepository> repository = repository_;
    // Loops because a later time may arrive during the save. With 100 being written and 130 queued
    // meanwhile, the first pass leaves 130 in place and the second saves it against the new
    // revision.
    while (queuedLastScanSecs_) {
        const std::uint64_t queued = *queuedLastScanSecs_;
        if (!snapshot()) co_return;
        if (snapshot()->preferences.lastScanSecs == queued) {
            queuedLastScanSecs_.reset();
            co_return;
        }
        Preferences preferences = snapshot()->preferences;
        preferences.lastScanSecs = queued;
        PreferencesResult<PreferencesSnapshot> saved =
            co_await repository->save(snapshot()->revision, std::move(preferences));
        if (!self) co_return;
        if (!saved) {
            // Either way the loop ends with the time still queued; trying again here would repeat
            // the same refusal without a pause.
            if (!refusedForNow(saved.error())) fail(saved.error());
            co_return;
        }
        // Not `succeedWrite`, which would set the phase to ready while the caller is still saving
        // and would clear the location checks.
        setSnapshot(*saved);
        if (queuedLastScanSecs_ == queued) queuedLastScanSecs_.reset();
    }
}

}  // namespace mvcore
