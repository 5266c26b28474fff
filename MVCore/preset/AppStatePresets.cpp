// The steps that turn a fresh preset state into each named situation. Most
// start from one of a few shared bases (access granted, a completed scan, a
// completed scan with limited access, a cleanup ready for review) and then
// set what their screen needs. Order matters where a step reads the state:
// the default selection sees what was set before it, and an exclusion or an
// operation works on the selection the scan made.
#include "MVCore/preset/AppState.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

namespace {

// Both setup cases that show filled answers and the focused overview share this set, so the same
// three goals appear on each of those screens.
const std::set<SetupGoal> focusGoals{SetupGoal::downloads, SetupGoal::dev, SetupGoal::dups};

// Sets the three access fields together so they agree, and leaves scan, selection and route alone.
// Cases that need access without results, such as overviewFirst or cleanupNoscan, call this
// directly instead of scanned.
void accessGranted(AppState& state) {
    state.access = AccessLevel::full;
    state.chosen = true;
    state.fda = true;
}

void scanned(AppState& state) {
    accessGranted(state);
    state.scan = ScanStatus::done;
    state.lastScan = u"Today at 14:05"_s;
    // Stage 6 means complete; the running stages are 0 to 5.
    state.stage = 6;
    state.files = 1284392;
    // Assigns the whole selection, so any path a case wants on top has to be inserted after this
    // call. Inserted before it, the path would be lost.
    state.selection = state.defaultSelection();
}

void scannedLimited(AppState& state) {
    // Has to be set before the default selection is computed, because a protected path does not
    // count as found while access is limited.
    state.access = AccessLevel::limited;
    state.chosen = true;
    state.fda = false;
    state.scan = ScanStatus::done;
    state.lastScan = u"Today at 14:05"_s;
    state.stage = 6;
    // Lower than the 1284392 files of a full scan, by 86788, so the limited screens show a smaller
    // scan.
    state.files = 1197604;
    state.selection = state.defaultSelection();
}

// No scope means the operation takes the selected, found paths of every section, and no app is
// attached. The selection has to be final by now, since paths inserted later are not in the
// returned operation.
Operation cleanupOperation(const AppState& state) {
    return state.buildOperation(std::nullopt, u"Cleanup"_s, std::nullopt);
}

// Builds the operation but opens no sheet; the caller picks confirm, progress or a finished
// result. A case that changes the selection first, like resultPartial, cannot use this, because
// the operation would already be built.
void operationPrepared(AppState& state) {
    scanned(state);
    state.route = Route::cleanup;
    state.operation = cleanupOperation(state);
}

// Call it after scanned or scannedLimited, which would overwrite the old date with "Today at
// 14:05". The stale flag also disables the review button of the bottom bar.
void markStale(AppState& state) {
    state.stale = true;
    state.lastScan = u"18 Sep 2026 at 09:12"_s;
}

std::vector<QString> relatedPaths(const AppState& state, QStringView appID) {
    std::vector<QString> paths;
    // An unknown app gives an empty list instead of an error.
    if (const InstalledApp* app = state.data->app(appID)) {
        for (const RelatedItem& item : app->related) paths.push_back(item.path);
    }
    return paths;
}

// Takes paths out as an operation would have: dealt with and not selected.
void removeAll(AppState& state, const std::vector<QString>& paths) {
    for (const QString& path : paths) {
        // A removed path stops counting as found until the next completed scan; taking it out of
        // the selection as well keeps the two consistent.
        state.removed.insert(path);
        state.selection.remove(path);
    }
}

// A finished cleanup that met the demo failures, the large recording
// selected with it.
void partialCleanup(AppState& state) {
    // Nothing is finished here. The outcome has to be in place before finishOperation, which looks
    // failures up when it is partial, and the insertion has to fall between scanned and building
    // the operation.
    state.outcome = CleanupOutcome::partial;
    state.selection.insert(u"~/Downloads/Zoom_recording_2024-11-03.mp4"_s);
}

}  // namespace

AppState AppState::preset(ScreenPreset preset, std::shared_ptr<const DemoData> data) {
    // The parameter is empty after this move; apply reads the data through the state's own member.
    AppState state(std::move(data));
    state.apply(preset);
    return state;
}

// Each case writes just the fields its screen needs and relies on the rest still holding their
// initial values. On a used state, leftovers such as an open sheet or an old notice would survive.
void AppState::apply(ScreenPreset preset) {
    // The helpers take the state by reference while the cases write members directly; both reach
    // the same object.
    AppState& state = *this;
    using P = ScreenPreset;
    switch (preset) {
        // A fresh state already is the welcome page.
        case P::welcome: break;
        case P::setup: route = Route::setup; break;
        case P::setupFilled:
            route = Route::setup;
            goals = focusGoals;
            level = CleanupLevel::balanced;
            remind = ReminderFrequency::monthly;
            break;
        // Limited access with no scan, so the overview has no totals and nothing is selected by
        // default.
        case P::overviewSkipped:
            access = AccessLevel::limited;
            chosen = true;
            skippedSetup = true;
            route = Route::overview;
            break;
        case P::setupRerun:
            goals = focusGoals;
            scanned(state);
            route = Route::setup;
            rerun = true;
            break;
        case P::accessBefore: route = Route::access; break;
        case P::accessWaiting:
            route = Route::access;
            chosen = true;
            fdaWaiting = true;
            break;
        // Full Disk Access is on, but access itself stays as it was, unlike after accessGranted.
        case P::accessAfter:
            route = Route::access;
            chosen = true;
            fda = true;
            break;
        case P::overviewFirst:
            accessGranted(state);
            route = Route::overview;
            break;
        case P::overviewDone:
            scanned(state);
            route = Route::overview;
            break;
        case P::overviewFocused:
            goals = focusGoals;
            scanned(state);
            route = Route::overview;
            break;
        // A scan in progress at stage 3 of 0 to 5. It builds on accessGranted, not scanned, so
        // there is no last scan date and no default selection yet.
        case P::scanning:
            accessGranted(state);
            route = Route::scanning;
            scan = ScanStatus::running;
            stage = 3;
            files = 612904;
            tick = 44;
            break;
        case P::summary:
            scanned(state);
            route = Route::summary;
            break;
        case P::cleanup:
            scanned(state);
            route = Route::cleanup;
            break;
        case P::cleanupExcluded:
            scanned(state);
            route = Route::cleanup;
            // Runs after the scan so the exclusion acts on a filled selection. The notice it
            // raises stays, whereas settingsExcluded clears it.
            applyExclude({u"~/Library/Caches/com.tinyspeck.slackmacgap"_s}, u"Cleanup"_s);
            break;
        case P::large:
            scanned(state);
            route = Route::large;
            selection.insert(u"~/Downloads/ubuntu-24.04.1-desktop-arm64.iso"_s);
            selection.insert(u"~/Downloads/Xcode_16.2.xip"_s);
            break;
        case P::largeMenu:
            scanned(state);
            route = Route::large;
            viewState = ViewState::menu;
            break;
        case P::dups:
            scanned(state);
            route = Route::dups;
            break;
        case P::apps:
            scanned(state);
            route = Route::apps;
            for (const QString& path : relatedPaths(state, u"blender")) selection.insert(path);
            break;
        case P::appsRunning:
            scanned(state);
            // The initial state already has "slack" running, so selecting it is enough.
            route = Route::apps;
            appSelection = u"slack"_s;
            break;
        case P::appsExcluded:
            scanned(state);
            route = Route::apps;
            applyExclude(relatedPaths(state, u"blender"), u"Applications"_s, u"Blender"_s);
            // Moves the selection off "blender", the initial one, whose related items were just
            // excluded.
            appSelection = u"davinci"_s;
            break;
        case P::leftovers:
            scanned(state);
            route = Route::apps;
            appsTab = AppsTab::leftovers;
            break;
        case P::dev:
            scanned(state);
            route = Route::dev;
            break;
        case P::analysis:
            scanned(state);
            route = Route::analysis;
            break;
        case P::analysisDrill:
            scanned(state);
            route = Route::analysis;
            viewState = ViewState::drill;
            break;
        case P::confirm:
            operationPrepared(state);
            sheet = Sheet::confirm;
            break;
        case P::confirmExpanded:
            operationPrepared(state);
            sheet = Sheet::confirm;
            expand = true;
            break;
        case P::permanent:
            operationPrepared(state);
            finishOperation();
            // Set after finishOperation, which opens the result and would otherwise replace this
            // sheet.
            sheet = Sheet::permanent;
            break;
        case P::progress:
            operationPrepared(state);
            sheet = Sheet::progress;
            // Needs the operation that operationPrepared built. Because finishOperation is not
            // called, nothing is recorded in the history yet.
            operation->index = 14;
            break;
        case P::resultSuccess:
            operationPrepared(state);
            finishOperation();
            break;
        case P::resultPartial:
            scanned(state);
            partialCleanup(state);
            route = Route::cleanup;
            operation = cleanupOperation(state);
            finishOperation();
            break;
        case P::resultStopped:
            operationPrepared(state);
            // Ends the operation after 9 items, as if stopped midway.
            finishOperation(9);
            break;
        case P::history:
            scanned(state);
            partialCleanup(state);
            operation = cleanupOperation(state);
            finishOperation();
            // finishOperation leaves the result open; closing it shows the history with the new
            // entry.
            sheet.reset();
            route = Route::history;
            break;
        case P::settings:
            scanned(state);
            route = Route::settings;
            break;
        case P::settingsOpenpanel:
            scanned(state);
            route = Route::settings;
            panel =
                OpenPanelState{.location = {u"Movies"_s}, .selection = {u"~/Movies/Final Cut Libraries"_s}};
            break;
        case P::reminder:
            scanned(state);
            remind = ReminderFrequency::weekly;
            markStale(state);
            route = Route::overview;
            notification = true;
            break;
        case P::reminderOpened:
            scanned(state);
            remind = ReminderFrequency::weekly;
            markStale(state);
            route = Route::overview;
            reminderBanner = true;
            break;
        case P::settingsExcluded:
            scanned(state);
            applyExclude({u"~/Library/Caches/com.tinyspeck.slackmacgap"_s}, u"Cleanup"_s);
            applyExclude({u"~/Parallels/Windows 11.pvm"_s}, u"Large & Old Files"_s);
            // Drops the notice left by the exclusions so the settings page shows without it.
            toast.reset();
            route = Route::settings;
            break;
        case P::cleanupLoading:
            scanned(state);
            route = Route::cleanup;
            viewState = ViewState::loading;
            break;
        case P::cleanupNoscan:
            accessGranted(state);
            route = Route::cleanup;
            break;
        case P::largeNoresults:
            scanned(state);
            route = Route::large;
            viewState = ViewState::noresults;
            break;
        case P::cleanupEmpty:
            scanned(state);
            route = Route::cleanup;
            // The scan stays done, so the section is empty because its items were dealt with, not
            // for want of a scan.
            removeAll(state, data->cleanupPaths);
            break;
        case P::dupsEmpty:
            scanned(state);
            route = Route::dups;
            // The list is complete before the first removal, which matters because removals change
            // what counts as removable. Each group is left with its kept copy alone.
            removeAll(state, duplicateRemovable());
            break;
        case P::overviewLimited:
            scannedLimited(state);
            route = Route::overview;
            break;
        case P::overviewCancelled:
            accessGranted(state);
            route = Route::overview;
            scan = ScanStatus::cancelled;
            break;
        case P::analysisLimited:
            scannedLimited(state);
            route = Route::analysis;
            viewState = ViewState::drill;
            break;
        case P::cleanupLimited:
            scannedLimited(state);
            route = Route::cleanup;
            break;
        case P::largeCloud:
            scanned(state);
            route = Route::large;
            viewState = ViewState::cloud;
            break;
        case P::overviewStale:
            scanned(state);
            route = Route::overview;
            markStale(state);
            break;
        case P::confirmStale:
            operationPrepared(state);
            // The operation is built first and the sheet opened directly, since the review button
            // is disabled once the scan is stale.
            markStale(state);
            sheet = Sheet::confirm;
            break;
        case P::historyEmpty:
            accessGranted(state);
            history.clear();
            route = Route::history;
            break;
        case P::settingsNoexcl:
            scanned(state);
            // Cleared after the scan, so the default selection was made while the initial
            // exclusions still applied.
            excluded.clear();
            route = Route::settings;
            break;
        case P::cleanupAllexcluded:
            scanned(state);
            route = Route::cleanup;
            // Excluding a folder covers everything below it, so three parent folders stand for all
            // the paths inside them.
            applyExclude(
                {u"~/Library/Caches"_s, u"~/Library/Logs"_s, u"~/Library/Containers/com.apple.mail"_s},
                u"Settings"_s);
            toast.reset();
            break;
        case P::devAllexcluded:
            scanned(state);
            route = Route::dev;
            applyExclude({u"~/Library/Developer"_s, u"~/.gradle"_s, u"~/.npm"_s,
                          u"~/Library/Caches/Homebrew"_s, u"~/Library/Caches/CocoaPods"_s, u"~/Projects"_s},
                         u"Settings"_s);
            toast.reset();
            break;
        case P::settingsSkipped:
            skippedSetup = true;
            scannedLimited(state);
            route = Route::settings;
            break;
        case P::settingsRestored:
            scanned(state);
            route = Route::settings;
            // Moves the folder from excluded to pending by hand. It still does not count as found,
            // because a pending path returns with the next scan.
            std::erase_if(excluded,
                          [](const Exclusion& exclusion) { return exclusion.path == u"~/Documents/Tax"; });
            pending = {u"~/Documents/Tax"_s};
            toast = Toast{.kind = Toast::Kind::restore,
                          .paths = {u"~/Documents/Tax"_s},
                          .name = u"Tax"_s,
                          .copies = 0,
                          .count = 1};
            break;
    }
}

}  // namespace mvcore::preset
