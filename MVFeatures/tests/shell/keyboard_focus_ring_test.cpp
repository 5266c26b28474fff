// The rule of the keyboard's focus (support/keyboard_rule.h) on every live
// surface the user reaches by keyboard: each screen of the shell, fresh and
// after a scan, the scan's own screens, the sheets, the notices and the
// onboarding pages, in the default, dark and increased-contrast looks, at
// the window's usual and its smallest size. On each, Tab goes round every
// stop and Shift-Tab back, and the keys that work the surface (Space,
// Return, Escape) do what a user does there; after every key the focused
// control is shown, enabled, in sight and drawn with its ring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/view_models/LiveOnboardingFlow.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVFeatures/sections/LiveAnalysisScreen.h"
#include "MVFeatures/sections/LiveExclusionNotice.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "MVFeatures/shell/ShellStoreCalls.h"
#include "consent/ConsentFakes.h"
#include "overview/treemap_support.h"
#include "root/RootFixture.h"
#include "sheets/cleanup_sheets_support.h"
#include "sheets/uninstall_sheets_support.h"
#include "store/ReviewsTestSupport.h"
#include "support/appearances.h"
#include "support/keyboard_rule.h"
#include "view_models/ShellTestSupport.h"

namespace mvfeatures {
namespace {

using mvcore::Route;
using testing::Appearance;
using testing::KeyboardWalk;

// Takes several turns because one reaction can queue the next. Deferred deletions are sent by
// hand, since processEvents() does not deliver them; a widget waiting for its deletion would still
// be found by name.
void settle() {
    for (int turn = 0; turn < 6; ++turn) {
        mvcore::testing::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A live shell over the core's test store, working through the store's own
// calls, in a window of the given size.
struct RuleShell {
    // The order of these members matters: the shell model is built from the store, and the view
    // works on both.
    mvcore::testing::ShellStore store;
    mvcore::LiveShellViewModel shell{store.store()};
    std::unique_ptr<LiveShellView> view;

    // The models and calls are set up before the view is built, and theme and size before it is
    // shown. The last settle() lets the first renders finish before a test touches the shell.
    explicit RuleShell(QSize size) {
        shell.setShellReachable(true);
        mvcore::LiveAppStore& app = store.store();
        app.setPickerRootReachable(true, app.pickerOwner().get());
        ShellStoreCalls calls = ShellStoreCalls::of(app);
        // The clear-history surface has to be able to open its question, so clearing is always
        // allowed here, and confirming it would do nothing.
        calls.canClearHistory = [] { return true; };
        calls.clearHistory = [] {};
        view = std::make_unique<LiveShellView>(app, shell, nullptr, calls);
        mvdesign::setTheme(view.get(), mvdesign::MVTheme::light);
        view->resize(size);
        view->show();
        // Qt gives keyboard focus only within the active window, so without this Tab would have no
        // focused control to move from.
        QApplication::setActiveWindow(view.get());
        settle();
    }
    // The view goes first, and its deferred deletions and queued events run while the shell model
    // and the store still exist.
    ~RuleShell() {
        view.reset();
        settle();
    }

    // Settles between start and completion, so that the running scan is rendered before it ends.
    // Routes are taken after this, since a finished scan brings up a summary of its own.
    void scanned() {
        store.scanRuns();
        settle();
        store.scanCompletes(4096);
        settle();
    }
    void go(Route route) {
        shell.go(route);
        settle();
    }
};

// A surface of the shell: how a test reaches it, and the keys a user works
// it with once Tab has gone round it.
struct ShellSurface {
    const char* name;
    // Has to leave the surface showing, because the walk starts as soon as this returns.
    std::function<void(RuleShell&)> reach;
    // Left empty where going round is the whole test; the caller checks for that.
    std::function<void(RuleShell&, KeyboardWalk&)> keys;
};

// Whether the control `identifier` shows in the shell now: what a surface
// is checked on has to be there.
::testing::AssertionResult shows(const RuleShell& shell, const char* identifier) {
    // Looks at every widget of that name, since a hidden one may come before the one on screen.
    // One visible match is enough.
    for (const QWidget* each : shell.view->findChildren<QWidget*>(QString::fromLatin1(identifier)))
        if (each->isVisible()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << identifier << " does not show";
}

// A permanent deletion of one item of Morvane's.
mvcore::LiveTrashModel::Flows::Confirm trashConfirmation() {
    mvengine::EmptyTrashPlan plan;
    plan.planId = "trash-1";
    plan.itemCount = 1;
    plan.totalBytes = 80'000;
    return mvcore::LiveTrashModel::Flows::Confirm{plan};
}

// A level with two folders drawn and the smaller items grouped, on the map
// of the scanned session.
void mapWithAGroup(RuleShell& shell) {
    mvengine::Treemap level = testing::levelOf({60'000'000, 30'000'000}, "s1");
    // What the group stands for: 200 entries of 4,000,000 bytes together, beside folders of 60 and
    // 30 million.
    level.remainder = mvengine::TreemapRemainder{.entries = 200, .allocatedBytes = 4'000'000};
    // The phase names the same session, "s1", as the level it carries.
    shell.store.store().treemap().setPhase(
        mvcore::TreemapPhases::Ready{QStringLiteral("s1"), std::nullopt, std::move(level)});
    settle();
}

// Tab to `identifier`, then `key` on it.
void pressOn(KeyboardWalk& walk, const char* identifier, int key = Qt::Key_Space) {
    // The key is sent only when the control was reached; otherwise it would work whichever control
    // happened to have the focus.
    if (walk.tabTo(QString::fromLatin1(identifier)) != nullptr) walk.press(key);
}

// Built once, on the first call, so it is ready whenever the test parameters are made from its
// size. Tests refer to a surface by its index here, so inserting one renumbers those after it. The
// list holds 10 routes twice, 8 further surfaces and 4 sheets, 32 in all.
const std::vector<ShellSurface>& shellSurfaces() {
    static const std::vector<ShellSurface> surfaces = [] {
        std::vector<ShellSurface> all;
        const struct {
            Route route;
            const char* name;
            const char* scanned;
        } routes[] = {
            {Route::overview, "overview", "overview scanned"}, {Route::cleanup, "cleanup", "cleanup scanned"},
            {Route::large, "large", "large scanned"},          {Route::dups, "dups", "dups scanned"},
            {Route::apps, "apps", "apps scanned"},             {Route::dev, "dev", "dev scanned"},
            {Route::analysis, "analysis", "analysis scanned"}, {Route::history, "history", "history scanned"},
            {Route::oldFiles, "oldFiles", "oldFiles scanned"}, {Route::settings, "settings", "settings scanned"},
        };
        for (const auto& each : routes) {
            // Copied so that the lambdas capture the value; the table is gone by the time they
            // run.
            const Route route = each.route;
            all.push_back({each.name, [route](RuleShell& shell) { shell.go(route); }, {}});
            all.push_back({each.scanned, [route](RuleShell& shell) {
                               shell.scanned();
                               shell.go(route);
                           },
                           {}});
        }
        // No completion follows, so the walk goes round the screen of a scan still running.
        all.push_back({"scanning", [](RuleShell& shell) { shell.store.scanRuns(); }, {}});
        all.push_back({"summary", [](RuleShell& shell) { shell.scanned(); }, {}});
        all.push_back({"apps leftovers", [](RuleShell& shell) { shell.go(Route::apps); },
                       [](RuleShell&, KeyboardWalk& walk) {
                           pressOn(walk, "apps.tab.leftovers");
                           pressOn(walk, "apps.tab.apps");
                       }});
        all.push_back({"old files filters", [](RuleShell& shell) { shell.go(Route::oldFiles); },
                       [](RuleShell& shell, KeyboardWalk& walk) {
                           pressOn(walk, "live.oldfiles.filters.toggle");
                           // Without this check, a panel that failed to open would let the round
                           // below pass on the old controls alone.
                           EXPECT_TRUE(shows(shell, "live.oldfiles.filters"));
                           // The first round ran with the filters closed, so the stops they add
                           // need a round of their own.
                           walk.goRound();
                           pressOn(walk, "live.oldfiles.age.90");
                           pressOn(walk, "live.oldfiles.apply");
                       }});
        all.push_back({"map and its group sheet",
                       [](RuleShell& shell) {
                           shell.scanned();
                           shell.go(Route::analysis);
                           mapWithAGroup(shell);
                       },
                       [](RuleShell& shell, KeyboardWalk& walk) {
                           // The remainder set by mapWithAGroup() is what this control opens as a
                           // list. Escape then closes that sheet before Tab looks for a tile on
                           // the map.
                           pressOn(walk, "live.treemap.other");
                           EXPECT_TRUE(shows(shell, "live.treemap.group"));
                           walk.goRound();
                           walk.press(Qt::Key_Escape);
                           pressOn(walk, "live.treemap.tile:/data/top/t0", Qt::Key_Return);
                       }});
        all.push_back({"exclusion notice",
                       [](RuleShell& shell) {
                           shell.scanned();
                           shell.go(Route::analysis);
                           auto* screen = shell.view->findChild<LiveAnalysisScreen*>();
                           // Rendered directly with a made-up exclusion, so nothing has to be
                           // excluded to bring the notice up.
                           screen->exclusionNotice()->render(mvcore::LiveExclusionToast{
                               .count = 1,
                               .name = QStringLiteral("t0"),
                               .from = QStringLiteral("Disk Analysis"),
                               .addedPaths = {QStringLiteral("/data/top/t0")}});
                           settle();
                           EXPECT_TRUE(shows(shell, "live.exclusion"));
                       },
                       {}});
        all.push_back({"background-scan question",
                       [](RuleShell& shell) {
                           shell.scanned();
                           mvcore::BackgroundScanCoordinator& scans = shell.store.store().backgroundScans();
                           // No background scan runs: its begin and its end are only reported to
                           // the coordinator, in that order, after a first scan is in. The check
                           // below confirms that this raises the question.
                           scans.scanBegan(false);
                           scans.scanFinished(true, std::nullopt);
                           settle();
                           EXPECT_TRUE(shows(shell, "background.prompt"));
                       },
                       [](RuleShell&, KeyboardWalk& walk) { pressOn(walk, "background.prompt.decline"); }});
        all.push_back({"clear-history question", [](RuleShell& shell) { shell.go(Route::history); },
                       [](RuleShell& shell, KeyboardWalk& walk) {
                           pressOn(walk, "live.history.clear");
                           EXPECT_TRUE(shows(shell, "live.history.layer"));
                           walk.goRound();
                           // Escape leaves the question without an answer, after a round through
                           // its own controls.
                           walk.press(Qt::Key_Escape);
                       }});
        // Opened from the overview's first control, which has the focus
        // then, as a review button has it when it opens its sheet.
        const auto sheet = [&all](const char* name, const char* cancel,
                                  std::function<void(mvcore::LiveAppStore&)> open) {
            // The list is captured by reference, as it is only used while being built. The stored
            // lambdas outlive this call, so they copy what they need.
            all.push_back({name,
                           [open, cancel](RuleShell& shell) {
                               // Sent to the view before the sheet exists, so that the focus is on
                               // a control outside it when it opens.
                               QTest::keyClick(shell.view.get(), Qt::Key_Tab);
                               settle();
                               open(shell.store.store());
                               settle();
                               EXPECT_TRUE(shows(shell, cancel));
                           },
                           [](RuleShell&, KeyboardWalk& walk) { walk.press(Qt::Key_Escape); }});
        };
        sheet("cleanup sheet", "live.cleanup.cancel", [](mvcore::LiveAppStore& app) {
            app.cleanup().setFlow(mvcore::LiveCleanupModel::Flows::Confirm{
                testing::planOf({testing::candidate("a", "caches.user", "/home/u1/.cache/a", 40'000)})});
        });
        // A result has nothing left to cancel, so the control that has to show is its done button;
        // Escape is pressed here as on the other sheets.
        sheet("cleanup result", "live.cleanup.done", [](mvcore::LiveAppStore& app) {
            app.cleanup().setFlow(mvcore::LiveCleanupModel::Flows::Result{
                testing::outcomeOf(mvengine::ResultKind::Success, {mvengine::ItemOutcomeTrashed{}})});
        });
        sheet("Empty Trash sheet", "live.trash.cancel", [](mvcore::LiveAppStore& app) { app.trash().setFlow(trashConfirmation()); });
        sheet("uninstall sheet", "live.uninstall.cancel", [](mvcore::LiveAppStore& app) {
            app.uninstall().setFlow(mvcore::LiveUninstallModel::Flows::Confirm{testing::editorPlan({})});
        });
        return all;
    }();
    return surfaces;
}

// The same sizes as the preferred and minimum ones in the placement tests. Test names tell them
// apart by width alone, so two entries of equal width would give duplicate names.
const std::array sizes = {QSize(1440, 960), QSize(1100, 760)};

QString lookName(Appearance look, QSize size) {
    return testing::appearanceName(look) + QStringLiteral(" at %1 × %2").arg(size.width()).arg(size.height());
}

// The parameters are indexes, first into shellSurfaces() and then into sizes.
class KeyboardFocusRingOnShellSurfaces : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(KeyboardFocusRingOnShellSurfaces, HoldsAfterEveryKey) {
    const ShellSurface& surface = shellSurfaces()[std::get<0>(GetParam())];
    const QSize size = sizes[std::get<1>(GetParam())];
    for (const Appearance look : testing::allAppearances) {
        const QString name = QString::fromLatin1(surface.name) + QStringLiteral(", ") + lookName(look, size);
        SCOPED_TRACE(name.toStdString());
        // A new shell for each look, so that what the keys opened or changed in one does not carry
        // over to the next.
        RuleShell shell(size);
        // Set before the surface is reached, so that sheets and notices open with the look already
        // in place.
        testing::applyAppearance(*shell.view, look);
        surface.reach(shell);
        KeyboardWalk walk(*shell.view, name, settle);
        walk.goRound();
        // Calling an empty std::function throws, hence the check.
        if (surface.keys) surface.keys(shell, walk);
    }
}

// GoogleTest takes only letters, digits and underscores in a name and requires each to be unique,
// so other characters become underscores and the index comes first. Surface 22, "apps leftovers",
// at 1440 wide becomes "22_apps_leftovers_1440".
std::string shellSurfaceName(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
    std::string name = shellSurfaces()[std::get<0>(info.param)].name;
    for (char& each : name)
        if (!std::isalnum(static_cast<unsigned char>(each))) each = '_';
    const QSize size = sizes[std::get<1>(info.param)];
    return std::to_string(std::get<0>(info.param)) + "_" + name + "_" + std::to_string(size.width());
}

// Pairs every surface with every size, 32 × 2 = 64 tests. A surface added to the list is taken in
// without a change here.
INSTANTIATE_TEST_SUITE_P(All, KeyboardFocusRingOnShellSurfaces,
                         ::testing::Combine(::testing::Range<std::size_t>(0, shellSurfaces().size()),
                                            ::testing::Range<std::size_t>(0, sizes.size())),
                         shellSurfaceName);

// The first run, from the welcome page to the shell, in the root view: on
// each page Tab round, then Space on the page's button, which leads on.
class KeyboardFocusRingOnOnboarding : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KeyboardFocusRingOnOnboarding, HoldsAfterEveryKeyOnEveryPage) {
    const QSize size = sizes[GetParam()];
    for (const Appearance look : testing::allAppearances) {
        const QString name = QStringLiteral("first run, ") + lookName(look, size);
        SCOPED_TRACE(name.toStdString());
        // A new consent model over a new store for each look, so that an answer given in one first
        // run is not there in the next.
        auto consent = std::make_shared<mvcore::UsageDataConsentModel>(
            std::make_shared<mvcore::testing::ScriptedStore>(),
            std::make_shared<mvcore::UsageDataGate>(std::make_shared<mvcore::testing::RecordingSink>()), nullptr,
            nullptr, nullptr, [] { return mvcore::testing::at(); });
        testing::RootFixture fixture(consent);
        // Space on a link would otherwise ask for a browser; the address is dropped instead.
        fixture.root->setURLOpener([](const QUrl&) {});
        fixture.window->resize(size);
        testing::applyAppearance(*fixture.window, look);
        fixture.show();
        settle();
        KeyboardWalk walk(*fixture.window, name, settle);
        // In the order of the pages: Space on each button brings up the page that holds the next
        // one, so a page that does not lead on also stops those after it.
        for (const char* next : {"welcome.getStarted", "setup.next", "access.continue", "analytics.notNow"}) {
            SCOPED_TRACE(next);
            walk.goRound();
            pressOn(walk, next);
        }
        // Confirms that the four buttons led all the way through, so that the last round below is
        // made in the shell and not on a page left over.
        EXPECT_EQ(fixture.root->content(), LiveRootView::Content::shell);
        walk.goRound();
    }
}

INSTANTIATE_TEST_SUITE_P(All, KeyboardFocusRingOnOnboarding, ::testing::Range<std::size_t>(0, sizes.size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // The width alone is the name, giving "1440" and "1100".
                             return std::to_string(sizes[info.param].width());
                         });

}  // namespace
}  // namespace mvfeatures
