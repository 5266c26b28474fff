/*
 * Runs the preset interface as a state machine: a call from a screen or a callback from a service
 * edits `state_` under a `Change` guard, and listeners hear about it when the outermost guard
 * ends. Long-running work sits in `Job` slots or in `quitJobs_`. A slot is stopped first, its new
 * generation is read, and the service is started with a callback carrying that number. Private
 * helpers such as `goTo`, `beginScan` and `flashToast` open no guard themselves and count on their
 * caller's. Operations that touch a mirrored setting end with `syncSettings`, which reads the
 * state as it stands by then.
 */
#include "MVCore/preset/AppStore.h"

#include <algorithm>
#include <utility>

#include "MVCore/foundation/Overloaded.h"

namespace mvcore::preset {
namespace {

// The fallback mocks are built over the same demo data as the state, so both describe the same
// applications and files.
MVServices servicesOrMocks(std::optional<MVServices> services, const DemoData& data) {
    if (services) return std::move(*services);
    return MVServices::mock(nullptr, std::make_shared<SeededRandom>(AppStore::defaultSeed), data);
}

// The access page counts as first run even when `reviewAccess` opens it later, so shortcuts are
// off there too.
bool isFirstRun(Route route) {
    return route == Route::welcome || route == Route::setup || route == Route::access;
}

}  // namespace

// A scope guard that counts nesting, so operations can call each other and still notify once. When
// `panelExclude` calls `exclude`, the depth goes 1, 2, 1, 0 and only the last step emits. Early
// returns notify as well, because the destructor does the work. The store must outlive the guard.
class AppStore::Change {
public:
    explicit Change(AppStore* store) : store_(store) { ++store_->changeDepth_; }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    ~Change() {
        // The depth is already 0 when the signal goes out, so a slot that calls another operation
        // starts a round of its own with its own signal.
        if (--store_->changeDepth_ == 0) store_->emitChanged();
    }

private:
    AppStore* store_;
};

void AppStore::Job::stop() {
    // The generation moves on before `cancel()` runs, so a callback fired from inside the
    // cancellation is already stale.
    ++generation;
    // The slot is emptied first and the local pointer keeps the handle alive for the call, so code
    // reached through `cancel()` sees no pending job.
    if (const std::shared_ptr<MVCancellable> cancelled = std::exchange(handle, nullptr)) cancelled->cancel();
}

const std::vector<Route>& AppStore::shortcutRoutes() {
    static const std::vector<Route> routes{Route::overview, Route::cleanup, Route::large,
                                           Route::dups,     Route::apps,    Route::dev,
                                           Route::analysis, Route::history, Route::oldFiles};
    return routes;
}

// `data` must not be null, since it is dereferenced even when services are passed in. The preset
// is applied without a guard and `preset_` is set directly, so construction emits neither signal.
AppStore::AppStore(std::optional<MVServices> services, std::shared_ptr<const DemoData> data,
                   std::optional<ScreenPreset> preset, QObject* parent)
    : QObject(parent), state_(data), services_(servicesOrMocks(std::move(services), *data)) {
    if (preset) state_.apply(*preset);
    preset_ = preset;
    syncSettings();
}

AppStore::~AppStore() {
    // The `QPointer` copies held by callbacks clear only in the `QObject` destructor, which runs
    // after this body. Until then the raised generations are what turn late callbacks of the four
    // slots away.
    stopAllJobs();
}

// Only the state is swapped: running jobs, `preset_` and the settings mirror stay as they are.
void AppStore::setState(AppState state) {
    Change change(this);
    state_ = std::move(state);
}

// Setting the same preset again emits nothing. In `apply` the new state is in place before this
// signal, while the settings mirror and `changed()` follow it.
void AppStore::setPreset(std::optional<ScreenPreset> preset) {
    if (preset_ == preset) return;
    preset_ = preset;
    emit presetChanged();
}

bool AppStore::shortcutsEnabled() const {
    return !isFirstRun(state_.route) && !state_.sheet;
}

// Looks the application up without adding an entry. A quit in progress counts 2, its poll and its
// timeout.
std::size_t AppStore::quitJobCount(const QString& appID) const {
    const auto found = quitJobs_.find(appID);
    return found == quitJobs_.end() ? 0 : found->second.size();
}

// Writes the whole snapshot each time, so it has to run after the state fields are updated. An
// operation that changes one of these fields must call it, or the mirror keeps the old value.
void AppStore::syncSettings() {
    services_.settings->setSnapshot(SettingsSnapshot{
        .theme = state_.themePreference,
        .answers = SetupAnswers{.goals = state_.goals, .level = state_.level, .remind = state_.remind},
        .skippedSetup = state_.skippedSetup,
        .staleDays = state_.staleDays,
        .exclusions = state_.excluded,
    });
}

void AppStore::stopAllJobs() {
    for (Job* job : {&scanJob_, &operationJob_, &accessJob_, &toastJob_}) job->stop();
    // The map is moved out before anything is cancelled, so a cancellation that reaches back into
    // `quitJobs_` cannot disturb this loop.
    auto quitJobs = std::exchange(quitJobs_, {});
    for (auto& [appID, jobs] : quitJobs) {
        for (const std::shared_ptr<MVCancellable>& job : jobs) job->cancel();
    }
}

void AppStore::apply(ScreenPreset preset) {
    Change change(this);
    // Jobs stop before the state is replaced, so a tick or grant meant for the old state cannot
    // write into the new one.
    stopAllJobs();
    services_.runningApps->resetToInitialState();
    // The fresh state shares the demo data and takes over only the theme. It is completed before
    // it replaces `state_`. The table sorts and the count of cancelled scans are not reset.
    AppState fresh(state_.data);
    fresh.themePreference = state_.themePreference;
    fresh.apply(preset);
    state_ = std::move(fresh);
    setPreset(preset);
    syncSettings();
}

void AppStore::setTheme(ThemePreference theme) {
    Change change(this);
    state_.themePreference = theme;
    syncSettings();
}

ScreenTheme AppStore::resolvedTheme(bool systemIsDark) const {
    switch (state_.themePreference) {
        case ThemePreference::light: return ScreenTheme::light;
        case ThemePreference::dark: return ScreenTheme::dark;
        case ThemePreference::system: break;
    }
    return systemIsDark ? ScreenTheme::dark : ScreenTheme::light;
}

void AppStore::setStaleDays(std::int64_t days) {
    Change change(this);
    state_.staleDays = days;
    syncSettings();
}

// Navigation.

void AppStore::goTo(Route route) {
    // The redirect applies to the overview only; other routes can be visited while a scan runs.
    // Leaving for any route drops the special display of the previous section.
    state_.route = route == Route::overview && state_.scan == ScanStatus::running ? Route::scanning : route;
    state_.viewState.reset();
    // Applications may have started or ended since the last visit, so their status is read again
    // before the page is announced.
    if (route == Route::apps) refreshRunningApps();
}

void AppStore::go(Route route) {
    Change change(this);
    goTo(route);
}

void AppStore::perform(ViewAction action) {
    Change change(this);
    switch (action) {
        case ViewAction::showScanProgress: goTo(Route::scanning); return;
        case ViewAction::scan: beginScan(); return;
        case ViewAction::manageExclusions:
        case ViewAction::openSettings: goTo(Route::settings); return;
        case ViewAction::reviewAccess:
            state_.route = Route::access;  // the section's special display stays
            return;
        case ViewAction::goSummary: goTo(Route::summary); return;
    }
}

// First run.

void AppStore::getStarted() {
    Change change(this);
    state_.route = Route::setup;
}

void AppStore::toggleGoal(SetupGoal goal) {
    Change change(this);
    // `erase` returns how many elements it removed, so a 0 means the goal was absent and has to be
    // added.
    if (!state_.goals.erase(goal)) state_.goals.insert(goal);
    syncSettings();
}

void AppStore::setLevel(CleanupLevel level) {
    Change change(this);
    state_.level = level;
    syncSettings();
}

void AppStore::setRemind(ReminderFrequency remind) {
    Change change(this);
    state_.remind = remind;
    services_.reminders->schedule(remind);
    syncSettings();
}

// In a rerun the new answers are accepted: the copy kept for going back is dropped and setup no
// longer counts as skipped. In the first run the next page is access.
void AppStore::setupNext() {
    Change change(this);
    if (state_.rerun) {
        state_.route = Route::settings;
        state_.rerun = false;
        state_.skippedSetup = false;
        state_.setupPrevious.reset();
    } else {
        state_.route = Route::access;
    }
    syncSettings();
}

// Ends a rerun by putting back the answers saved by `runSetup`. Each edit in the rerun was already
// written to the settings mirror, so the mirror must be written again here. Callers hold the
// guard.
void AppStore::restoreSetupPrevious() {
    state_.route = Route::settings;
    state_.rerun = false;
    if (state_.setupPrevious) {
        state_.goals = state_.setupPrevious->goals;
        state_.level = state_.setupPrevious->level;
        state_.remind = state_.setupPrevious->remind;
    }
    syncSettings();
}

void AppStore::setupBack() {
    Change change(this);
    if (state_.rerun) {
        restoreSetupPrevious();
    } else {
        state_.route = Route::welcome;
    }
}

// During a rerun skipping means cancelling, so the earlier answers return. In the first run the
// answers become no goals, balanced level and monthly reminder, and the flow goes on to access.
void AppStore::skipSetup() {
    Change change(this);
    if (state_.rerun) {
        restoreSetupPrevious();
        return;
    }
    state_.goals.clear();
    state_.level = CleanupLevel::balanced;
    state_.remind = ReminderFrequency::monthly;
    state_.route = Route::access;
    syncSettings();
}

void AppStore::runSetup() {
    Change change(this);
    // Saved before the pages can edit anything, since each edit goes straight into the live fields
    // and `setupBack` or `skipSetup` may need the old answers.
    state_.setupPrevious =
        SetupAnswers{.goals = state_.goals, .level = state_.level, .remind = state_.remind};
    state_.route = Route::setup;
    state_.rerun = true;
    state_.toast.reset();
}

void AppStore::skipAll() {
    Change change(this);
    state_.goals.clear();
    state_.level = CleanupLevel::balanced;
    state_.remind = ReminderFrequency::monthly;
    state_.skippedSetup = true;
    state_.access = AccessLevel::limited;
    state_.chosen = true;
    state_.fda = false;
    state_.route = Route::overview;
    syncSettings();
}

void AppStore::chooseFolders() {
    Change change(this);
    state_.chosen = true;
}

// The coroutine is a static function with a `QPointer`, because the store may be destroyed while
// the picker is open. The picker is held by the coroutine frame until the task ends.
QCoro::Task<> AppStore::chooseFolders(std::shared_ptr<FolderPicking> picker) {
    return chooseFoldersBody(QPointer<AppStore>(this), std::move(picker));
}

QCoro::Task<> AppStore::chooseFoldersBody(QPointer<AppStore> self, std::shared_ptr<FolderPicking> picker) {
    if (!self) co_return;
    if (!picker) {
        self->chooseFolders();
        co_return;
    }
    const FolderPickerRequest request(FolderPickerPurpose::scanFolders, {});
    const FolderPickerOutcome outcome = co_await picker->pick(request);
    // Checked again because the wait may have outlasted the store.
    if (!self) co_return;
    if (std::holds_alternative<FolderPickerChosen>(outcome)) self->chooseFolders();
}

void AppStore::openSystemSettings() {
    Change change(this);
    state_.fdaWaiting = true;
    // A second request replaces the first. The generation is read after the stop, so the new
    // callback matches and the old one does not.
    accessJob_.stop();
    const std::uint64_t generation = accessJob_.generation;
    accessJob_.handle =
        services_.access->openFullDiskAccessSettings([self = QPointer<AppStore>(this), generation] {
            if (!self || self->accessJob_.generation != generation) return;
            Change change(self.data());
            self->state_.fdaWaiting = false;
            self->state_.fda = true;
        });
}

void AppStore::continueFull() {
    Change change(this);
    // The level follows the recorded grant, not the button pressed: without `fda` this gives
    // limited access. `continueLimited` decides the same way but leaves `chosen` alone.
    state_.access = state_.fda ? AccessLevel::full : AccessLevel::limited;
    state_.chosen = true;
    state_.route = Route::overview;
}

void AppStore::continueLimited() {
    Change change(this);
    state_.access = state_.fda ? AccessLevel::full : AccessLevel::limited;
    state_.route = Route::overview;
}

void AppStore::reviewAccess() {
    Change change(this);
    state_.route = Route::access;
}

// Exclusions and the notice.

void AppStore::flashToast() {
    // Stops the previous countdown so a newer notice gets its full time. If a second notice comes
    // 5.0 after the first, it goes at 12.0 instead of 7.0. The stop also comes before the screen
    // reader return, which would otherwise leave the old countdown to remove the new notice.
    toastJob_.stop();
    if (state_.toast) {
        services_.announcer->announce(state_.toast->announcement());
        // A screen reader user may need longer than any timer allows.
        if (services_.announcer->isScreenReaderActive()) return;
    }
    const std::uint64_t generation = toastJob_.generation;
    toastJob_.handle =
        services_.scheduler->scheduleAfter(toastDuration, [self = QPointer<AppStore>(this), generation] {
            if (!self || self->toastJob_.generation != generation) return;
            Change change(self.data());
            self->state_.toast.reset();
            self->toastJob_.handle = nullptr;
        });
}

void AppStore::exclude(const std::vector<QString>& paths, const QString& from,
                       const std::optional<QString>& label) {
    Change change(this);
    state_.applyExclude(paths, from, label);
    // Comes after the state change, because the announcement is taken from the toast that change
    // left behind.
    flashToast();
    syncSettings();
}

void AppStore::unexclude(const QString& path) {
    Change change(this);
    // When the state reports no change, nothing is announced and the mirror is not written, but
    // the guard still emits `changed()`.
    if (!state_.unexclude(path)) return;
    flashToast();
    syncSettings();
}

void AppStore::undoExclude() {
    Change change(this);
    state_.undoExclude();
    syncSettings();
}

// The countdown is not stopped here; `flashToast` stops it before timing a newer notice.
void AppStore::closeToast() {
    Change change(this);
    state_.toast.reset();
}

void AppStore::toastSettings() {
    Change change(this);
    state_.toast.reset();
    goTo(Route::settings);
}

// The drawn open panel.

void AppStore::openPanel() {
    Change change(this);
    state_.panel = OpenPanelState{.location = {QStringLiteral("Movies")}, .selection = {}};
    state_.toast.reset();
}

void AppStore::closePanel() {
    Change change(this);
    state_.panel.reset();
}

void AppStore::setPanel(const OpenPanelState& panel) {
    Change change(this);
    state_.panel = panel;
}

void AppStore::panelExclude(const std::vector<QString>& paths) {
    Change change(this);
    state_.panel.reset();
    // Confirming with an empty selection just closes the panel, with no notice.
    if (!paths.empty()) exclude(paths, QStringLiteral("Settings"));
}

// The scan reminder.

void AppStore::openReminder() {
    Change change(this);
    state_.notification = false;
    state_.route = Route::overview;
    state_.reminderBanner = true;
    state_.viewState.reset();
}

void AppStore::notificationLater() {
    Change change(this);
    state_.notification = false;
}

void AppStore::notificationScan() {
    Change change(this);
    state_.notification = false;
    beginScan();
}

void AppStore::dismissReminder() {
    Change change(this);
    state_.reminderBanner = false;
}

// The simulated scan.

void AppStore::beginScan() {
    // Invalidates events of an earlier scan before the counters are cleared, so they cannot add to
    // the new totals. The state is marked running before the service starts, as `onScanEvent`
    // drops events in any other status.
    scanJob_.stop();
    state_.route = Route::scanning;
    state_.scan = ScanStatus::running;
    state_.stage = 0;
    state_.files = 0;
    state_.tick = 0;
    state_.stale = false;
    state_.viewState.reset();
    state_.reminderBanner = false;
    state_.toast.reset();
    const std::uint64_t generation = scanJob_.generation;
    scanJob_.handle = services_.scan->startScan(
        state_.access, [self = QPointer<AppStore>(this), generation](const ScanEvent& event) {
            if (self) self->onScanEvent(generation, event);
        });
}

void AppStore::startScan() {
    Change change(this);
    beginScan();
}

void AppStore::onScanEvent(std::uint64_t generation, const ScanEvent& event) {
    // A late event of a scan that was cancelled, restarted or replaced by a
    // preset.
    if (scanJob_.generation != generation || state_.scan != ScanStatus::running) return;
    Change change(this);
    std::visit(Overloaded{
                   [&](const ScanProgressEvent& progress) {
                       state_.tick = progress.tick;
                       state_.stage = progress.stage;
                       // Progress carries increments while the finish carries a total: events
                       // adding 300 and 200 show 500, and then `finished.files` replaces that sum.
                       // It is assigned after `completeScan`, so the service's figure is the one
                       // that stays.
                       state_.files += progress.filesAdded;
                   },
                   [&](const ScanFinishedEvent& finished) {
                       state_.tick = finished.tick;
                       state_.completeScan();
                       state_.files = finished.files;
                       scanJob_.handle = nullptr;  // the service has stopped its timer
                   },
               },
               event);
}

void AppStore::cancelScan() {
    Change change(this);
    scanJob_.stop();
    ++cancelledScans_;
    // The counter is raised first and `apply` does not reset it, so the ids run "sc1", "sc2" and
    // so on without repeating during the store's life.
    state_.cancelScanState(QStringLiteral("sc") + QString::number(cancelledScans_));
}

// Selection.

void AppStore::toggle(const QString& path) {
    Change change(this);
    state_.toggle(path);
}

void AppStore::setPaths(const std::vector<QString>& paths, bool selected) {
    Change change(this);
    state_.setPaths(paths, selected);
}

void AppStore::setKeep(const QString& group, const QString& path) {
    Change change(this);
    state_.setKeep(group, path);
}

// Review, operation and Trash.

void AppStore::openReview(const std::optional<std::vector<QString>>& scope, const QString& title,
                          const std::optional<QString>& appID) {
    Change change(this);
    state_.operation = state_.buildOperation(scope, title, appID);
    state_.sheet = Sheet::confirm;
    state_.expand = false;
}

void AppStore::setExpand(bool expand) {
    Change change(this);
    state_.expand = expand;
}

void AppStore::setOutcome(CleanupOutcome outcome) {
    Change change(this);
    state_.outcome = outcome;
}

void AppStore::confirmStart() {
    Change change(this);
    state_.sheet = Sheet::progress;
    if (state_.operation) {
        state_.operation->index = 0;
        state_.operation->stopping = false;
    }
    // Stops a clock left from an earlier start. The new one runs even without an operation; its
    // first tick then finds nothing to do and ends it.
    operationJob_.stop();
    const std::uint64_t generation = operationJob_.generation;
    operationJob_.handle = services_.cleanup->runOperation([self = QPointer<AppStore>(this), generation] {
        if (self) self->operationTick(generation);
    });
}

// Advances one item per tick and finishes on the tick after the last item became current. With 3
// items the index goes 0, 1, 2, and the third tick sets it to 3 and finishes. An empty list
// finishes on the first tick.
void AppStore::operationTick(std::uint64_t generation) {
    // A tick of an operation clock that was stopped or replaced.
    if (operationJob_.generation != generation) return;
    // Runs inside the clock's own callback, so the handle has to accept `cancel()` at that moment.
    auto endJob = [this] { operationJob_.stop(); };
    // A tick that outlived its sheet, such as one after a preset was applied.
    if (!state_.operation || state_.sheet != Sheet::progress) {
        endJob();
        return;
    }
    Change change(this);
    Operation& operation = *state_.operation;
    const auto length = static_cast<std::int64_t>(operation.list.size());
    if (!operation.stopping && operation.index + 1 < length) {
        ++operation.index;
        return;
    }
    endJob();
    const ItemFailureLookup failure = [cleanup = services_.cleanup](const QString& path) {
        return cleanup->failure(path);
    };
    if (!operation.stopping) {
        operation.index = length;
        state_.finishOperation(std::nullopt, failure);
    } else {
        // The current item counts as processed when a stop takes effect. Stopped at index 1 of 3,
        // the operation finishes with 2 items. The `std::min` matters for an empty list, where 0 +
        // 1 would exceed the length of 0.
        const std::int64_t processed = operation.index + 1;
        operation.index = processed;
        state_.finishOperation(std::min(processed, length), failure);
    }
}

// Only raises a flag. The next tick sees it and finishes with the items processed so far.
void AppStore::stopOperation() {
    Change change(this);
    if (state_.operation) state_.operation->stopping = true;
}

void AppStore::closeSheet() {
    Change change(this);
    // The clock ends with its sheet, so closing the progress sheet halts the operation without
    // calling `finishOperation`.
    operationJob_.stop();
    state_.sheet.reset();
}

void AppStore::emptyTrashAsk() {
    Change change(this);
    state_.sheet = Sheet::permanent;
}

void AppStore::emptyTrashConfirm() {
    Change change(this);
    services_.cleanup->emptyTrash();
    state_.emptyTrash();
}

// Passes a copy of the shared service pointer rather than the store, so the task can finish after
// the store is gone.
QCoro::Task<> AppStore::openTrash() {
    return openTrashBody(services_.fileActions);
}

QCoro::Task<> AppStore::openTrashBody(std::shared_ptr<FileActionsService> fileActions) {
    const FileActionOutcome outcome = co_await fileActions->openTrash();
    (void)outcome;  // nothing to tell the user either way
}

// Applications.

void AppStore::setAppsTab(AppsTab tab) {
    Change change(this);
    state_.appsTab = tab;
}

void AppStore::selectApp(const std::optional<QString>& appID) {
    Change change(this);
    state_.appSelection = appID;
    refreshRunningApps();
}

// Answers from the last refreshed state, not from the service. An unknown application counts as
// not running.
bool AppStore::isRunning(const QString& appID) const {
    const auto found = state_.running.find(appID);
    return found != state_.running.end() && found->second;
}

// Reads every application in the demo data and settles quits whose application has gone. This
// matters after a timeout: the poll is cancelled by then, so a later refresh is what notices the
// exit.
void AppStore::refreshRunningApps() {
    for (const InstalledApp& app : data().apps) {
        const bool running = services_.runningApps->isRunning(app.id);
        state_.running[app.id] = running;
        if (!running && state_.quitStatus.contains(app.id)) settleQuit(app.id);
    }
}

void AppStore::refreshRunning() {
    Change change(this);
    refreshRunningApps();
}

void AppStore::cancelQuitJobs(const QString& appID) {
    const auto found = quitJobs_.find(appID);
    if (found == quitJobs_.end()) return;
    // The jobs are taken out and the entry erased before cancelling, so a call back into the store
    // finds no entry for this application.
    const std::vector<std::shared_ptr<MVCancellable>> jobs = std::move(found->second);
    quitJobs_.erase(found);
    for (const std::shared_ptr<MVCancellable>& job : jobs) job->cancel();
}

// The common end of a successful quit, reached from the first check, the poll, the timeout or a
// refresh. It cancels whichever of the two timers is still pending.
void AppStore::settleQuit(const QString& appID) {
    cancelQuitJobs(appID);
    state_.quitStatus.erase(appID);
    state_.running[appID] = false;
}

void AppStore::quitApp(const QString& appID) {
    Change change(this);
    // A repeated request drops the earlier poll and timeout, so the waiting time starts afresh.
    cancelQuitJobs(appID);
    services_.runningApps->quit(appID);
    // An application that ends at once is settled here, with no waiting status and no timers.
    if (!services_.runningApps->isRunning(appID)) {
        settleQuit(appID);
        return;
    }
    state_.quitStatus[appID] = QuitStatus::waiting;
    const QPointer<AppStore> self(this);
    auto poll = services_.scheduler->scheduleEvery(quitPollInterval, [self, appID] {
        // Returns before the guard opens, so polls that find the application still running emit
        // nothing.
        if (!self || self->services_.runningApps->isRunning(appID)) return;
        Change change(self.data());
        self->settleQuit(appID);
    });
    auto timeout = services_.scheduler->scheduleAfter(quitTimeout, [self, appID] {
        if (!self) return;
        Change change(self.data());
        // Asks once more, since the application may have ended after the last poll. If it still
        // runs, the timers go but the status stays as timed out for the screen to show.
        if (self->services_.runningApps->isRunning(appID)) {
            self->cancelQuitJobs(appID);
            self->state_.quitStatus[appID] = QuitStatus::timedOut;
        } else {
            self->settleQuit(appID);
        }
    });
    quitJobs_[appID] = {std::move(poll), std::move(timeout)};
}

}  // namespace mvcore::preset
