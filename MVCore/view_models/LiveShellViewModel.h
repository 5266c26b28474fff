// The navigation state of the main window: which screen the shell shows,
// whether the shell is on screen at all (onboarding is over), how many modal
// layers are open over it, and what the sidebar, the window title and the Go
// menu derive from the store. It keeps only the route and three counters
// and flags; everything else is computed from the store on every read.
//
// The route changes only through `go`, which may refuse. The application
// builds one over the one store and keeps both for the life of the process.
// Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/view_models/LiveVolumeModel.h"

namespace mvcore {

class LiveAppStore;

// One sidebar item, identified by its route.
struct NavItemModel {
    Route route = Route::overview;
    QString label{};
    QString icon{};  // the raw name of a design-system icon
    QString tip{};
    bool isCurrent = false;
    QString badge{};  // empty: no badge

    bool operator==(const NavItemModel&) const = default;
};

// The sidebar table shared by every shell: the sections in display order;
// the position (1 to 9) is also the Go menu's number.
namespace ShellViewModel {

struct NavDef {
    Route route;
    const char* label;
    const char* icon;
};

inline constexpr std::array<NavDef, 9> navDefs = {{
    {Route::overview, "Overview", "donut_small"},
    {Route::cleanup, "Cleanup", "cleaning_services"},
    {Route::large, "Large & Old Files", "draft"},
    {Route::dups, "Duplicates", "file_copy"},
    {Route::apps, "Applications", "apps"},
    {Route::dev, "Developer Files", "terminal"},
    {Route::analysis, "Disk Analysis", "dashboard"},
    {Route::history, "History", "history"},
    {Route::oldFiles, "Old Files", "schedule"},
}};

// The items of the table, keeping only `only`'s routes when given; a tip
// names the shortcut when `shortcuts`. `badge` is called once per kept item.
std::vector<NavItemModel> navItems(Route active, const std::optional<std::set<Route>>& only, bool shortcuts,
                                   const std::function<QString(Route)>& badge);

}  // namespace ShellViewModel

class LiveShellViewModel final : public QObject {
    Q_OBJECT

public:
    // One numbered Go-menu command.
    struct SectionCommand {
        Route route = Route::overview;
        QString title{};
        int number = 0;

        bool operator==(const SectionCommand&) const = default;
    };

    static constexpr Route home = Route::overview;
    // The nine sidebar routes.
    static const std::set<Route>& liveRoutes();
    // The sidebar routes but `apps`: the overview's section rows.
    static const std::set<Route>& overviewRoutes();
    // Shown in the toolbar of the analysis screen.
    static QString analysisNote();

    // The store outlives the view model.
    explicit LiveShellViewModel(LiveAppStore& store, QObject* parent = nullptr);

    LiveAppStore& store() const { return store_; }
    Route route() const { return route_.get(); }
    bool shellReachable() const { return shellReachable_.get(); }
    int modalDepth() const { return modalDepth_.get(); }

    // --- navigation ---

    // Moves to the route when its rule allows, and records the screen's use.
    void go(Route route);
    // A finished scan left results to summarise.
    bool canShowSummary() const;
    // A user-started scan completed on the overview: to the summary.
    void scanEnded();
    // The reminder was clicked since the last call: to the overview, once
    // per click. The first form reads the reminder model's click count, the
    // second is given it.
    void routeReminderClicks();
    void routeReminderClicks(int openRequests);
    // The Go menu's numbered command.
    void selectSection(int number);
    void openSettingsCommand();

    // --- modal bookkeeping ---

    void presentModal();
    void dismissModal();
    // True when it closed a modal layer.
    bool handleEscape();
    void setShellReachable(bool reachable);

    // --- derived, computed on every read ---

    std::vector<NavItemModel> sections() const;
    std::vector<SectionCommand> sectionCommands() const;
    QString title() const;
    std::optional<VolumeSummary> volumeSummary() const;
    bool showsSettings() const;
    bool settingsCurrent() const { return route() == Route::settings; }
    bool settingsEnabled() const;
    bool commandsEnabled() const { return shellReachable() && modalDepth() == 0; }
    bool settingsCommandEnabled() const { return commandsEnabled() && settingsEnabled(); }
    bool showsScanning() const;

    // The badge of a sidebar item: the cleanup section's from its view
    // model, empty for the sections whose view models are not built yet.
    QString badge(Route route) const;

    // A modal layer is open: background scans wait and their prompt hides.
    // The flag is the background-scan coordinator's.
    bool interfaceBusy() const;

signals:
    void routeChanged();
    void shellReachableChanged();
    void modalDepthChanged();
    // After every change of an observed field, after its own signal.
    void changed();

private:
    // The background scans wait while a modal layer is open.
    void setInterfaceBusy(bool busy);

    LiveAppStore& store_;
    ObservationBatch observation_;
    ObservedProperty<Route> route_;
    ObservedProperty<bool> shellReachable_;
    ObservedProperty<int> modalDepth_;
    ObservedProperty<int> handledReminderRequests_;
};

}  // namespace mvcore
