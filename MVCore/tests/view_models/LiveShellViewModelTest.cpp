// The shell view model: the route rules of `go`, the screen-use events, the
// sidebar and title it derives, the Go menu and the modal depth.
#include <gtest/gtest.h>

#include <vector>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "ShellTestSupport.h"

namespace mvcore::testing {
namespace {

// Counts a signal's emissions.
struct Count {
    int value = 0;
    // The connected lambda holds `this`, so a Count must stay where it was built for as long as
    // the shell can emit. Emissions before its construction are not counted, which lets a test
    // start from zero at a chosen point.
    Count(LiveShellViewModel& shell, void (LiveShellViewModel::*signal)()) {
        QObject::connect(&shell, signal, [this] { ++value; });
    }
    int count() const { return value; }
};

QString currentLabel(const LiveShellViewModel& shell) {
    for (const NavItemModel& item : shell.sections()) {
        if (item.isCurrent) return item.label;
    }
    return QStringLiteral("<none>");
}

TEST(LiveShellViewModel, StartsOnTheOverviewWithCommandsOffUntilReachable) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    EXPECT_EQ(shell.route(), Route::overview);
    EXPECT_EQ(shell.title(), QStringLiteral("Overview"));
    EXPECT_EQ(shell.modalDepth(), 0);
    EXPECT_FALSE(shell.commandsEnabled());
    EXPECT_FALSE(shell.settingsCommandEnabled());
    shell.setShellReachable(true);
    EXPECT_TRUE(shell.commandsEnabled());
    EXPECT_TRUE(shell.settingsCommandEnabled());
}

// A refused move leaves no trace: the route stays, no signal is emitted and no event is recorded.
// Once a scan runs, the same call is accepted.
TEST(LiveShellViewModel, SummaryNeedsResultsOrARunningScan) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    Count routes(shell, &LiveShellViewModel::routeChanged);

    shell.go(Route::summary);
    EXPECT_EQ(shell.route(), Route::overview);
    EXPECT_EQ(routes.count(), 0);
    EXPECT_TRUE(fixture.recorded().empty());

    fixture.scanRuns();
    shell.go(Route::summary);
    EXPECT_EQ(shell.route(), Route::summary);
    EXPECT_TRUE(shell.showsScanning());
    EXPECT_EQ(shell.title(), QStringLiteral("Scanning"));
    // The summary has no current row of its own; the sidebar keeps Overview marked while it is
    // shown.
    EXPECT_EQ(currentLabel(shell), QStringLiteral("Overview"));
    EXPECT_EQ(fixture.recorded(), std::vector<QString>{QStringLiteral("screen_used:summary")});

    // The title follows the scan state, not the navigation: it changes from "Scanning" to "Scan
    // Summary" on the same route, without another go().
    fixture.scanCompletes();
    EXPECT_TRUE(shell.canShowSummary());
    EXPECT_FALSE(shell.showsScanning());
    EXPECT_EQ(shell.title(), QStringLiteral("Scan Summary"));
}

// The progress has to arrive before the cancellation, as its counters are what the summary has
// left to show. No snapshot is sent here.
TEST(LiveShellViewModel, ACancelledScanWithCountersStillHasASummary) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    fixture.scanRuns();
    mvengine::ScanProgress progress;
    progress.sessionId = "s1";
    progress.examinedItems = 10;
    fixture.store().state().receive(progress);
    fixture.scanCancelled();
    EXPECT_TRUE(shell.canShowSummary());
    shell.go(Route::summary);
    EXPECT_EQ(shell.route(), Route::summary);
}

// Separates three effects of go(). Moving to the current route emits no signal but is still
// recorded, so two calls give two events. Moving to oldFiles emits the signal but records nothing.
// With the gate closed the move still happens and only the recording stops.
TEST(LiveShellViewModel, ScreenUseIsRecordedOnEveryAcceptedMoveWhileTheGateIsOpen) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    Count routes(shell, &LiveShellViewModel::routeChanged);
    shell.go(Route::overview);
    shell.go(Route::overview);
    EXPECT_EQ(routes.count(), 0);  // the route did not change
    EXPECT_EQ(fixture.recorded(),
              (std::vector<QString>{QStringLiteral("screen_used:overview"), QStringLiteral("screen_used:overview")}));

    shell.go(Route::oldFiles);  // switches, but has no screen to record
    EXPECT_EQ(shell.route(), Route::oldFiles);
    EXPECT_EQ(routes.count(), 1);
    EXPECT_EQ(fixture.recorded().size(), 2U);

    // From here the recorded list must stay at 2 entries, although both calls below are accepted.
    fixture.gate->closeAndDiscard();
    shell.go(Route::overview);
    shell.go(Route::overview);
    EXPECT_EQ(shell.route(), Route::overview);
    EXPECT_EQ(fixture.recorded().size(), 2U);
}

// Each case gets a new store and shell, so the recorded list holds one event at most and a refused
// route can be told by the shell still being on the overview. A null event stands for an empty
// list.
TEST(LiveShellViewModel, RouteRulesAcceptTheSidebarRoutesAndSettingsOnlyWhenAvailable) {
    struct Case {
        Route route;
        bool accepted;
        const char* event;
    };
    const std::vector<Case> cases = {
        {Route::cleanup, true, "screen_used:cleanup"}, {Route::large, true, "screen_used:large"},
        {Route::dups, true, "screen_used:dups"},       {Route::apps, true, "screen_used:apps"},
        {Route::dev, true, "screen_used:dev"},         {Route::analysis, true, "screen_used:analysis"},
        {Route::history, true, "screen_used:history"}, {Route::settings, true, "screen_used:settings"},
        {Route::welcome, false, nullptr},              {Route::setup, false, nullptr},
        {Route::access, false, nullptr},               {Route::scanning, false, nullptr},
    };
    for (const Case& each : cases) {
        // Built with the default argument, which leaves settings available; passing false, as the
        // next test does, is what removes them.
        ShellStore fixture;
        LiveShellViewModel shell(fixture.store());
        shell.go(each.route);
        SCOPED_TRACE(QString(rawValue(each.route)).toStdString());
        EXPECT_EQ(shell.route(), each.accepted ? each.route : Route::overview);
        EXPECT_EQ(fixture.recorded(),
                  each.event ? std::vector<QString>{QString::fromLatin1(each.event)} : std::vector<QString>{});
    }
}

TEST(LiveShellViewModel, SettingsAreRefusedWithoutAControllerOrWhileASheetIsBusy) {
    {
        ShellStore fixture(false);
        LiveShellViewModel shell(fixture.store());
        EXPECT_FALSE(shell.showsSettings());
        shell.go(Route::settings);
        EXPECT_EQ(shell.route(), Route::overview);
    }
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    shell.setShellReachable(true);
    // A busy sheet only disables settings, it does not hide them: showsSettings() stays true while
    // settingsEnabled() turns false. Both ways in, the command and go(), have to respect that, or
    // one of them would open settings behind the sheet.
    fixture.sheetBusy(true);
    EXPECT_TRUE(shell.showsSettings());
    EXPECT_FALSE(shell.settingsEnabled());
    shell.openSettingsCommand();
    shell.go(Route::settings);
    EXPECT_EQ(shell.route(), Route::overview);
    fixture.sheetBusy(false);
    shell.openSettingsCommand();
    EXPECT_EQ(shell.route(), Route::settings);
    EXPECT_TRUE(shell.settingsCurrent());
    EXPECT_EQ(shell.title(), QStringLiteral("Settings"));
    // Settings are not among the sections, so no row is marked; settingsCurrent() carries that
    // mark instead.
    EXPECT_EQ(currentLabel(shell), QStringLiteral("<none>"));
}

// The shell's own rows and the Go menu commands come from one table of nine entries, so their
// order has to agree with the numbers that selectSection() takes.
TEST(LiveShellViewModel, SidebarAndGoMenuFollowTheTable) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    const std::vector<NavItemModel> items = shell.sections();
    ASSERT_EQ(items.size(), 9U);
    EXPECT_EQ(items[2], (NavItemModel{Route::large, QStringLiteral("Large & Old Files"), QStringLiteral("draft"),
                                      QStringLiteral("Large & Old Files"), false, QString()}));
    EXPECT_EQ(items[8].route, Route::oldFiles);
    EXPECT_EQ(items[8].icon, QStringLiteral("schedule"));

    const std::vector<LiveShellViewModel::SectionCommand> commands = shell.sectionCommands();
    ASSERT_EQ(commands.size(), 9U);
    // The number is the index plus one: index 6 is command 7.
    EXPECT_EQ(commands[6], (LiveShellViewModel::SectionCommand{Route::analysis, QStringLiteral("Disk Analysis"), 7}));

    // Filtering the rows must not renumber them. Only two routes are let through, yet their tips
    // keep ⌘6 and ⌘8 from the full table rather than becoming ⌘1 and ⌘2. The badge text comes from
    // the callback, which is given the route.
    const std::vector<NavItemModel> tipped = ShellViewModel::navItems(
        Route::dev, std::set<Route>{Route::dev, Route::history}, true, [](Route) { return QStringLiteral("3"); });
    ASSERT_EQ(tipped.size(), 2U);
    EXPECT_EQ(tipped[0].tip, QStringLiteral("Developer Files (⌘6)"));
    EXPECT_TRUE(tipped[0].isCurrent);
    EXPECT_EQ(tipped[1].tip, QStringLiteral("History (⌘8)"));
    EXPECT_EQ(tipped[1].badge, QStringLiteral("3"));
    EXPECT_EQ(LiveShellViewModel::overviewRoutes().size(), 8U);
    EXPECT_FALSE(LiveShellViewModel::overviewRoutes().contains(Route::apps));
}

// Numbers start at 1 and end at 9, the number of sections, so 0 and 10 are ignored instead of
// being wrapped or clamped.
TEST(LiveShellViewModel, SelectSectionGoesByNumberOnlyWhenCommandsAreOn) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    shell.selectSection(5);
    EXPECT_EQ(shell.route(), Route::overview);  // not reachable yet
    shell.setShellReachable(true);
    shell.selectSection(5);
    EXPECT_EQ(shell.route(), Route::apps);
    shell.selectSection(10);
    shell.selectSection(0);
    EXPECT_EQ(shell.route(), Route::apps);
    // An open modal turns the commands off even though the shell is reachable. Section 1 is not
    // the current one, so staying on apps shows that the call was refused.
    shell.presentModal();
    shell.selectSection(1);
    EXPECT_EQ(shell.route(), Route::apps);
    EXPECT_EQ(shell.title(), QStringLiteral("Applications"));
}

// The depth is a count, not a flag: two layers opened and one dismissed still leave the interface
// busy. Escape closes one layer and returns true only if there was one to close.
TEST(LiveShellViewModel, ModalDepthCountsLayersAndKeepsBackgroundScansWaiting) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    const LiveShellViewModel& scans = shell;
    shell.setShellReachable(true);
    EXPECT_FALSE(shell.handleEscape());

    shell.presentModal();
    shell.presentModal();
    shell.dismissModal();
    EXPECT_EQ(shell.modalDepth(), 1);
    EXPECT_TRUE(scans.interfaceBusy());
    EXPECT_FALSE(shell.commandsEnabled());
    EXPECT_TRUE(shell.handleEscape());
    EXPECT_EQ(shell.modalDepth(), 0);
    EXPECT_FALSE(scans.interfaceBusy());
    // Dismissing with nothing open must leave the depth at 0. A negative count would make the next
    // modal bring it back to 0, and the interface would look idle with a layer open.
    shell.dismissModal();
    EXPECT_EQ(shell.modalDepth(), 0);
    EXPECT_FALSE(shell.handleEscape());

    shell.presentModal();
    // Becoming unreachable clears all layers at once. Without that the count would stay above zero
    // and keep background scans waiting.
    shell.setShellReachable(false);
    EXPECT_EQ(shell.modalDepth(), 0);
    EXPECT_FALSE(scans.interfaceBusy());
    // A layer opened while unreachable is still counted, so the depth is 1 here even though Escape
    // does not close it.
    shell.presentModal();
    EXPECT_FALSE(shell.handleEscape());  // unreachable: Escape is inert
    EXPECT_EQ(shell.modalDepth(), 1);
}

// Three conditions must hold together for the move: the shell is reachable, the route is the
// overview, and the scan completed. The first case meets them all and each other case breaks
// exactly one.
TEST(LiveShellViewModel, OnlyAUserScanThatCompletesOnTheOverviewMovesToTheSummary) {
    struct Case {
        const char* name;
        bool reachable;
        Route route;
        bool complete;
        Route expected;
    };
    const std::vector<Case> cases = {
        {"completed on the overview", true, Route::overview, true, Route::summary},
        {"cancelled on the overview", true, Route::overview, false, Route::overview},
        {"completed elsewhere", true, Route::history, true, Route::history},
        {"completed while unreachable", false, Route::overview, true, Route::overview},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ShellStore fixture;
        LiveShellViewModel shell(fixture.store());
        shell.setShellReachable(each.reachable);
        // Works for the unreachable case too, since go() does not depend on reachability as
        // selectSection() does.
        shell.go(each.route);
        fixture.scanRuns();
        if (each.complete) {
            fixture.scanCompletes();
        } else {
            fixture.scanCancelled();
        }
        // Called after the store has its final scan state, because that state decides between
        // moving to the summary and staying.
        shell.scanEnded();
        EXPECT_EQ(shell.route(), each.expected);
    }
}

// The argument is a running total of clicks, not a number of new ones. Passing 1 a second time is
// therefore no new click and leaves history in place, while 2 is one more than was handled and
// moves again.
TEST(LiveShellViewModel, EachReminderClickGoesToTheOverviewOnce) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    shell.go(Route::settings);
    shell.routeReminderClicks();  // no click yet
    EXPECT_EQ(shell.route(), Route::settings);
    shell.routeReminderClicks(1);
    EXPECT_EQ(shell.route(), Route::overview);
    shell.go(Route::history);
    shell.routeReminderClicks(1);
    EXPECT_EQ(shell.route(), Route::history);
    shell.routeReminderClicks(2);
    EXPECT_EQ(shell.route(), Route::overview);
}

// Without an argument the total is read from the store's reminder model, which onOpen raises. Two
// clicks between reads are handled by a single move, since only a total beyond the last handled
// one matters.
TEST(LiveShellViewModel, ReminderClicksCountedByTheReminderModelGoToTheOverviewOnce) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    shell.go(Route::history);
    shell.routeReminderClicks();
    EXPECT_EQ(shell.route(), Route::history) << "no click yet";
    const std::function<void()> click = fixture.store().reminders().reminderCenter()->onOpen;
    // Calling an empty std::function would throw, so the handler must be set before click() is
    // used.
    ASSERT_TRUE(click);
    click();
    shell.routeReminderClicks();
    EXPECT_EQ(shell.route(), Route::overview);
    shell.go(Route::dev);
    shell.routeReminderClicks();  // read again, no new click
    EXPECT_EQ(shell.route(), Route::dev);
    click();
    click();
    shell.routeReminderClicks();
    EXPECT_EQ(shell.route(), Route::overview);
}

TEST(LiveShellViewModel, AnOpenModalHoldsTheBackgroundScanQuestionBack) {
    ShellStore fixture;
    LiveShellViewModel shell(fixture.store());
    shell.setShellReachable(true);
    BackgroundScanCoordinator& scans = fixture.store().backgroundScans();
    scans.scanBegan(false);
    scans.scanFinished(true, std::nullopt);
    // The question must be showing before the modal opens; otherwise its absence below would prove
    // nothing.
    ASSERT_TRUE(scans.promptVisible());
    // The modal hides the question without answering or dropping it: it is visible again as soon
    // as the last layer is dismissed.
    shell.presentModal();
    EXPECT_TRUE(scans.interfaceBusy());
    EXPECT_FALSE(scans.promptVisible());
    shell.dismissModal();
    EXPECT_TRUE(scans.promptVisible());
    shell.presentModal();
    // The shell clears its open layer here, and the coordinator has to see that too, or it would
    // stay busy with no layer left to dismiss.
    shell.setShellReachable(false);
    EXPECT_FALSE(scans.interfaceBusy());
}

}  // namespace
}  // namespace mvcore::testing
