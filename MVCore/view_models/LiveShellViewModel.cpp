/*
 * Decides which screen the shell shows and what its sidebar, commands and title offer. Each change
 * of route made here, whether by a command, a finished scan or a reminder click, passes through
 * go(), which checks it and reports the screen to analytics. Route, reachability and modal depth
 * are observed values that emit a signal on change, and the modal depth also drives the busy flag
 * of the store's background scans. The rest is worked out from the store and the section table on
 * each call.
 */
#include "MVCore/view_models/LiveShellViewModel.h"

#include <algorithm>
#include <utility>

#include "MVCore/consent/AnalyticsEvents.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveAppsViewModel.h"
#include "MVCore/view_models/LiveCleanupViewModel.h"
#include "MVCore/view_models/LiveDeveloperViewModel.h"
#include "MVCore/view_models/LiveDuplicatesViewModel.h"
#include "MVCore/view_models/LiveLargeViewModel.h"
#include "MVCore/view_models/LiveScanViewModel.h"

namespace mvcore {


// Without a filter the whole table is returned. The badge argument must hold a function, since
// calling an empty std::function throws.
std::vector<NavItemModel> ShellViewModel::navItems(Route active, const std::optional<std::set<Route>>& only,
                                                   bool shortcuts, const std::function<QString(Route)>& badge) {
    std::vector<NavItemModel> items;
    int position = 0;
    for (const NavDef& def : navDefs) {
        // Counted before the filter, so a section keeps its number when others are hidden: if only
        // the first and third entries are let through, their tips show ⌘1 and ⌘3.
        ++position;
        if (only && !only->contains(def.route)) continue;
        const QString label = QString::fromUtf8(def.label);
        items.push_back(NavItemModel{
            .route = def.route,
            .label = label,
            .icon = QString::fromUtf8(def.icon),
            .tip = shortcuts ? label + QStringLiteral(" (⌘") + QString::number(position) + QStringLiteral(")") : label,
            .isCurrent = def.route == active,
            .badge = badge(def.route),
        });
    }
    return items;
}

// Summary and settings are not in this set, because go() admits them by the state of the store.
const std::set<Route>& LiveShellViewModel::liveRoutes() {
    static const std::set<Route> routes = {Route::overview, Route::cleanup, Route::large,
                                           Route::dups,     Route::apps,    Route::dev,
                                           Route::analysis, Route::history, Route::oldFiles};
    return routes;
}

const std::set<Route>& LiveShellViewModel::overviewRoutes() {
    static const std::set<Route> routes = [] {
        // Starts from a copy of liveRoutes(), so a route added there turns up here too.
        std::set<Route> all = liveRoutes();
        all.erase(Route::apps);
        return all;
    }();
    return routes;
}

QString LiveShellViewModel::analysisNote() {
    return QStringLiteral("Saved settings apply to the next scan. An active scan keeps its original scope.");
}

// The observed values take observation_ as an argument, so it must be declared before them:
// members are initialised in declaration order, not in the order written here.
LiveShellViewModel::LiveShellViewModel(LiveAppStore& store, QObject* parent)
    : QObject(parent),
      store_(store),
      observation_([this] { emit changed(); }),
      route_(home, observation_, [this] { emit routeChanged(); }),
      shellReachable_(false, observation_, [this] { emit shellReachableChanged(); }),
      modalDepth_(0, observation_, [this] { emit modalDepthChanged(); }),
      handledReminderRequests_(0, observation_) {}

void LiveShellViewModel::go(Route route) {
    bool allowed = false;
    switch (route) {
        case Route::summary:
            // The summary route is also open during a scan, before there are results, because
            // showsScanning() covers it then.
            allowed = canShowSummary() || store_.isScanning();
            break;
        case Route::settings:
            allowed = settingsEnabled();
            break;
        default:
            allowed = liveRoutes().contains(route);
            break;
    }
    if (!allowed) return;
    route_.set(route);
    // Recorded on every accepted move, also to the screen already shown.
    if (const std::optional<AnalyticsScreen> screen = analyticsScreen(route)) {
        store_.consent().gate()->submit(usageEvent(ScreenUsedEvent{*screen}));
    }
}

bool LiveShellViewModel::canShowSummary() const { return LiveScanViewModel(store_).hasResults; }

// Reads the phase from the store, so it must be called once the terminal state is in place. Only a
// user still on the overview is moved, and a cancelled or failed scan leaves them there.
void LiveShellViewModel::scanEnded() {
    if (!shellReachable() || route() != Route::overview) return;
    // A background scan never moves the user.
    if (store_.scanOrigin() != LiveAppStore::ScanOrigin::manual) return;
    if (LiveScanViewModel(store_).phase != LiveScanViewModel::Phase::completed) return;
    go(Route::summary);
}

void LiveShellViewModel::routeReminderClicks() { routeReminderClicks(store_.reminders().openRequests()); }

void LiveShellViewModel::routeReminderClicks(int openRequests) {
    if (openRequests == handledReminderRequests_.get()) return;
    // Marked as handled before the move, so a signal from go() that leads back here finds nothing
    // new. If the number jumps from 2 to 4, there is still one move.
    handledReminderRequests_.set(openRequests);
    go(Route::overview);
}

void LiveShellViewModel::selectSection(int number) {
    if (!commandsEnabled()) return;
    const std::vector<SectionCommand> commands = sectionCommands();
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [number](const SectionCommand& each) { return each.number == number; });
    // A number whose section is not live matches no command and does nothing.
    if (command != commands.end()) go(command->route);
}

void LiveShellViewModel::openSettingsCommand() {
    if (settingsCommandEnabled()) go(Route::settings);
}

void LiveShellViewModel::presentModal() {
    // Modals are counted rather than flagged: after two are presented and one is dismissed, the
    // depth is 1 and the interface stays busy.
    modalDepth_.set(modalDepth() + 1);
    setInterfaceBusy(true);
}

void LiveShellViewModel::dismissModal() {
    // Without the lower bound, a surplus dismissal would leave -1, and the next modal would bring
    // the depth only to 0 and count as not open.
    modalDepth_.set(std::max(0, modalDepth() - 1));
    setInterfaceBusy(modalDepth() > 0);
}

// Closes one level per key press and returns false when there was nothing to close, so the caller
// can tell whether the key was used.
bool LiveShellViewModel::handleEscape() {
    if (!shellReachable() || modalDepth() <= 0) return false;
    dismissModal();
    return true;
}

void LiveShellViewModel::setShellReachable(bool reachable) {
    shellReachable_.set(reachable);
    if (reachable) return;
    // All levels are dropped at once, or the busy flag would stay set for modals that went away
    // with the shell.
    modalDepth_.set(0);
    setInterfaceBusy(false);
}

void LiveShellViewModel::setInterfaceBusy(bool busy) { store_.backgroundScans().setInterfaceBusy(busy); }

bool LiveShellViewModel::interfaceBusy() const { return store_.backgroundScans().interfaceBusy(); }

std::vector<NavItemModel> LiveShellViewModel::sections() const {
    // The summary has no sidebar item of its own, so the overview is marked as current in its
    // place.
    const Route active = route() == Route::summary ? Route::overview : route();
    return ShellViewModel::navItems(active, liveRoutes(), false, [this](Route each) { return badge(each); });
}

std::vector<LiveShellViewModel::SectionCommand> LiveShellViewModel::sectionCommands() const {
    std::vector<SectionCommand> commands;
    int number = 0;
    for (const ShellViewModel::NavDef& def : ShellViewModel::navDefs) {
        // Counts the skipped entries too, as navItems() does, so command numbers agree with the
        // numbers in the tips.
        ++number;
        if (!liveRoutes().contains(def.route)) continue;
        commands.push_back({def.route, QString::fromUtf8(def.label), number});
    }
    return commands;
}

QString LiveShellViewModel::title() const {
    if (route() == Route::settings) return QStringLiteral("Settings");
    // Must come before the summary test, since a running scan can be shown on that route as well.
    if (showsScanning()) return QStringLiteral("Scanning");
    if (route() == Route::summary) return QStringLiteral("Scan Summary");
    for (const NavItemModel& item : sections()) {
        if (item.isCurrent) return item.label;
    }
    return {};
}

std::optional<VolumeSummary> LiveShellViewModel::volumeSummary() const { return store_.volume().sidebar(); }

bool LiveShellViewModel::showsSettings() const { return store_.preferences() != nullptr; }

// Stricter than showsSettings(), so the entry can be visible yet disabled while a scan is prepared
// or a sheet is busy.
bool LiveShellViewModel::settingsEnabled() const {
    return store_.preferences() != nullptr && !store_.preparing() && !store_.isSheetBusy();
}

bool LiveShellViewModel::showsScanning() const {
    return store_.isScanning() && (route() == Route::overview || route() == Route::summary);
}

QString LiveShellViewModel::badge(Route route) const {
    // The other sections give their badges as their view models land.
    switch (route) {
        case Route::cleanup: return LiveCleanupViewModel::badge(store_);
        case Route::large: return LiveLargeViewModel::badge(store_);
        case Route::dups: return LiveDuplicatesViewModel::badge(store_);
        case Route::apps: return LiveAppsViewModel::badge(store_.apps());
        case Route::dev: return LiveDeveloperViewModel::badge(store_);
        default: return {};
    }
}

}  // namespace mvcore
