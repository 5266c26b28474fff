// Keyboard focus going back to the control that opened a sheet, in a live
// shell, for every kind of sheet it hosts and every way a sheet closes:
// Escape, its Cancel button and its end (Done, or the question's confirm).
// The invoker is focused by Tab and opens its sheet with Space, as a
// keyboard user does; what has focus afterwards is asked of the
// application, not of the shell's bookkeeping.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SheetFocusHost.h"
#include "MVFeatures/sections/LiveAppsScreen.h"
#include "MVFeatures/sections/LiveAppsScreenTables.h"
#include "MVFeatures/sections/LiveCleanupScreen.h"
#include "MVFeatures/sections/LiveCleanupScreenTable.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "MVFeatures/shell/ShellStoreCalls.h"
#include "kit/kit_test_support.h"
#include "sections/apps_screen_support.h"
#include "sheets/cleanup_sheets_support.h"
#include "sheets/uninstall_sheets_support.h"
#include "store/ReviewsTestSupport.h"
#include "view_models/ShellTestSupport.h"

namespace mvfeatures {
namespace {

using mvcore::LiveCleanupModel;
using mvcore::LiveTrashModel;
using mvcore::LiveUninstallModel;
using mvcore::Route;

// A shell over a store of the core's test support, with a selection bar of
// a section screen standing on the overview.
struct FocusFixture {
    mvcore::testing::ShellStore store;
    mvcore::LiveShellViewModel shell{store.store()};
    std::unique_ptr<LiveShellView> view;
    SelectionBottomBar* bar = nullptr;
    std::function<void()> openSheet;
    int historyClears = 0;

    FocusFixture() {
        shell.setShellReachable(true);
        mvcore::LiveAppStore& app = store.store();
        // The store's own calls: its Escape chain, its cancels and finishes
        // close the flows as they do in the program, one engine call at a
        // time; only the history's clearing is the test's.
        ShellStoreCalls calls = ShellStoreCalls::of(app);
        calls.canClearHistory = [] { return true; };
        calls.clearHistory = [this] { ++historyClears; };
        view = std::make_unique<LiveShellView>(app, shell, nullptr, calls);
        mvdesign::setTheme(view.get(), mvdesign::MVTheme::light);
        view->resize(1440, 960);
        view->show();
        QApplication::setActiveWindow(view.get());
        settle();
        // The bottom bar of a section screen, as the cleanup, large files
        // and duplicates screens place it; its review opens the case's sheet.
        QWidget* overview = view->findChild<QWidget*>(QStringLiteral("live.overview"));
        bar = new SelectionBottomBar(QStringLiteral("3 selected here"), QStringLiteral("All sections: 3 items"),
                                     false, false, QStringLiteral("Review 3 Items…"), [] {},
                                     [this] {
                                         if (openSheet) openSheet();
                                     },
                                     overview);
        bar->setGeometry(0, 0, 800, SelectionBottomBar::barHeight);
        bar->show();
        settle();
    }

    static void settle() {
        for (int turn = 0; turn < 6; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        for (W* widget : view->findChildren<W*>(identifier))
            if (widget->isVisible()) return widget;
        return nullptr;
    }
    // Tab put focus on the invoker; Space opens its sheet.
    void openWithSpace(QAbstractButton* invoker) {
        invoker->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), invoker);
        testing::sendKey(invoker, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        settle();
    }
    void escape() {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr ? focused : view.get(), Qt::Key_Escape);
        settle();
    }
    void click(const QString& identifier) {
        auto* button = shown<QAbstractButton>(identifier);
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        button->click();
        settle();
    }
};

enum class Closing { escape, cancel, end };

const char* closingName(Closing closing) {
    switch (closing) {
        case Closing::escape: return "Escape";
        case Closing::cancel: return "Cancel";
        case Closing::end: return "its end";
    }
    return "";
}

// A permanent deletion of one item of Morvane's.
LiveTrashModel::Flows::Confirm trashConfirmation() {
    mvengine::EmptyTrashPlan plan;
    plan.planId = "trash-1";
    plan.itemCount = 1;
    plan.totalBytes = 80'000;
    return LiveTrashModel::Flows::Confirm{plan};
}

// One kind of sheet: what opens it, the identifier it shows by, its Cancel
// button and what ends it.
struct SheetKind {
    const char* name;
    std::function<void(mvcore::LiveAppStore&)> open;
    const char* shownBy;
    const char* cancel;
    std::function<void(FocusFixture&)> end;
};

TEST(SheetFocusReturn, EverySheetGivesFocusBackToTheReviewButtonThatOpenedIt) {
    const SheetKind kinds[] = {
        {"cleanup",
         [](mvcore::LiveAppStore& app) {
             app.cleanup().setFlow(LiveCleanupModel::Flows::Confirm{
                 testing::planOf({testing::candidate("a", "caches.user", "/home/u1/.cache/a", 40'000)})});
         },
         "live.cleanup.cancel", "live.cleanup.cancel",
         [](FocusFixture& fixture) {
             fixture.store.store().cleanup().setFlow(LiveCleanupModel::Flows::Result{
                 testing::outcomeOf(mvengine::ResultKind::Success, {mvengine::ItemOutcomeTrashed{}})});
             fixture.settle();
             fixture.click(QStringLiteral("live.cleanup.done"));
         }},
        {"Empty Trash",
         [](mvcore::LiveAppStore& app) { app.trash().setFlow(trashConfirmation()); },
         "live.trash.cancel", "live.trash.cancel",
         [](FocusFixture& fixture) {
             fixture.store.store().trash().setFlow(LiveTrashModel::Flows::Result{});
             fixture.settle();
             fixture.click(QStringLiteral("live.trash.done"));
         }},
        {"uninstall",
         [](mvcore::LiveAppStore& app) {
             app.uninstall().setFlow(LiveUninstallModel::Flows::Confirm{testing::editorPlan({})});
         },
         "live.uninstall.cancel", "live.uninstall.cancel",
         [](FocusFixture& fixture) {
             fixture.store.store().uninstall().setFlow(
                 LiveUninstallModel::Flows::Result{testing::editorOutcome({testing::trashed("bundle")})});
             fixture.settle();
             fixture.click(QStringLiteral("live.uninstall.done"));
         }},
    };
    for (const SheetKind& kind : kinds) {
        for (const Closing closing : {Closing::escape, Closing::cancel, Closing::end}) {
            SCOPED_TRACE(std::string(kind.name) + " closed by " + closingName(closing));
            FocusFixture fixture;
            QAbstractButton* review = fixture.bar->reviewButton();
            fixture.openSheet = [&] { kind.open(fixture.store.store()); };
            fixture.openWithSpace(review);
            if (HasFatalFailure()) return;
            ASSERT_NE(fixture.shown(QString::fromLatin1(kind.shownBy)), nullptr);
            EXPECT_FALSE(review->isEnabledTo(fixture.view.get()));  // under the sheet
            switch (closing) {
                case Closing::escape: fixture.escape(); break;
                case Closing::cancel: fixture.click(QString::fromLatin1(kind.cancel)); break;
                case Closing::end: kind.end(fixture); break;
            }
            ASSERT_FALSE(fixture.store.store().isSheetBusy());
            EXPECT_EQ(QApplication::focusWidget(), review);
            // And the keyboard goes on from there: Space opens the sheet again.
            testing::sendKey(review, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            fixture.settle();
            EXPECT_TRUE(fixture.store.store().isSheetBusy());
        }
    }
}

TEST(SheetFocusReturn, TheClearHistoryQuestionGivesFocusBackToItsButton) {
    for (const Closing closing : {Closing::escape, Closing::cancel, Closing::end}) {
        SCOPED_TRACE(closingName(closing));
        FocusFixture fixture;
        fixture.shell.go(Route::history);
        fixture.settle();
        auto* clear = fixture.shown<QAbstractButton>(QStringLiteral("live.history.clear"));
        ASSERT_NE(clear, nullptr);
        ASSERT_TRUE(clear->isEnabled());
        fixture.openWithSpace(clear);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fixture.view->confirmsHistoryClear());
        switch (closing) {
            case Closing::escape: fixture.escape(); break;
            case Closing::cancel: fixture.click(QStringLiteral("live.history.cancel")); break;
            case Closing::end: fixture.click(QStringLiteral("live.history.confirm")); break;
        }
        ASSERT_FALSE(fixture.view->confirmsHistoryClear());
        EXPECT_EQ(fixture.historyClears, closing == Closing::end ? 1 : 0);
        EXPECT_EQ(QApplication::focusWidget(), clear);
    }
}

// The cleanup screen's own review button over a store whose engine plans
// and releases the review as the engine does: Escape and Cancel close the
// confirmation the way the program closes it.
TEST(SheetFocusReturn, TheCleanupScreensReviewButtonGetsFocusBackFromItsConfirmation) {
    for (const Closing closing : {Closing::escape, Closing::cancel}) {
        SCOPED_TRACE(closingName(closing));
        mvcore::testing::reviews::ReviewsRig rig;
        mvcore::LiveAppStore& app = *rig.app;
        app.state().begin(QStringLiteral("s2"));
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = "s2";
        snapshot.coverage = mvengine::Coverage::Complete;
        app.state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
        mvengine::CleanupCandidates candidates;
        candidates.sessionId = "s2";
        candidates.items = {testing::candidate("a", "caches.user", "/home/someone/.cache/pip", 200'000)};
        app.cleanup().setListingPhase(LiveCleanupModel::Flows::Ready{QStringLiteral("s2"), candidates});
        app.cleanup().setSelected({"a"}, true);
        mvcore::LiveShellViewModel shell(app);
        shell.setShellReachable(true);
        shell.go(Route::cleanup);
        LiveShellView view(app, shell, nullptr);
        mvdesign::setTheme(&view, mvdesign::MVTheme::light);
        view.resize(1440, 960);
        view.show();
        QApplication::setActiveWindow(&view);
        FocusFixture::settle();
        auto* bar = view.findChild<SelectionBottomBar*>(QStringLiteral("live.cleanup.bottombar"));
        ASSERT_NE(bar, nullptr);
        QAbstractButton* review = bar->reviewButton();
        ASSERT_TRUE(review->isEnabled());
        review->setFocus(Qt::TabFocusReason);
        FocusFixture::settle();
        ASSERT_EQ(QApplication::focusWidget(), review);
        testing::sendKey(review, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        FocusFixture::settle();
        auto* cancel = view.findChild<QAbstractButton*>(QStringLiteral("live.cleanup.cancel"));
        ASSERT_NE(cancel, nullptr);
        ASSERT_TRUE(cancel->isVisible());
        if (closing == Closing::escape) {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused != nullptr ? focused : &view, Qt::Key_Escape);
        } else {
            cancel->click();
        }
        FocusFixture::settle();
        ASSERT_FALSE(app.isSheetBusy());
        EXPECT_EQ(QApplication::focusWidget(), bar->reviewButton());
    }
}

// A screen change while the sheet is open: focus is not forced back onto a
// control of the screen that left, and nothing else lights up.
TEST(SheetFocusReturn, AfterAScreenChangeNothingIsFocused) {
    FocusFixture fixture;
    QAbstractButton* review = fixture.bar->reviewButton();
    fixture.openSheet = [&] { fixture.store.store().trash().setFlow(trashConfirmation()); };
    fixture.openWithSpace(review);
    if (HasFatalFailure()) return;
    fixture.shell.go(Route::history);
    fixture.click(QStringLiteral("live.trash.cancel"));
    EXPECT_NE(QApplication::focusWidget(), review);
    EXPECT_EQ(fixture.view->focus().invokerFocus(), std::nullopt);
}

// The closings a keyboard user meets where the control that opened the
// sheet cannot take focus back, or never was an invoker of the kit's.

// A shell on the cleanup screen over the engine of the core's review
// tests: two caches listed, the first ticked for the review.
struct CleanupScreenShell {
    mvcore::testing::reviews::ReviewsRig rig;
    mvcore::LiveShellViewModel shell{*rig.app};
    std::unique_ptr<LiveShellView> view;

    CleanupScreenShell() {
        mvcore::LiveAppStore& app = *rig.app;
        mvengine::CleanupCandidates candidates;
        candidates.sessionId = "s1";
        candidates.items = {
            testing::candidate("cache-1", "caches.user", "/home/someone/.cache/pip", 200'000),
            testing::candidate("cache-2", "caches.user", "/home/someone/.cache/npm", 100'000)};
        app.cleanup().setListingPhase(LiveCleanupModel::Flows::Ready{QStringLiteral("s1"), candidates});
        app.cleanup().setSelected({"cache-1"}, true);
        shell.setShellReachable(true);
        shell.go(Route::cleanup);
        view = std::make_unique<LiveShellView>(app, shell, nullptr);
        mvdesign::setTheme(view.get(), mvdesign::MVTheme::light);
        view->resize(1440, 960);
        view->show();
        QApplication::setActiveWindow(view.get());
        FocusFixture::settle();
    }
    ~CleanupScreenShell() {
        view.reset();
        FocusFixture::settle();
    }

    LiveCleanupScreen* screen() const { return view->findChild<LiveCleanupScreen*>(); }
    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        for (W* widget : view->findChildren<W*>(identifier))
            if (widget->isVisible()) return widget;
        return nullptr;
    }
    // Space on a control the keyboard reached.
    static void space(QWidget* control) {
        control->setFocus(Qt::TabFocusReason);
        testing::sendKey(control, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        FocusFixture::settle();
    }
    // Review, Move to Trash: the engine moves the ticked cache, and the
    // result shows with Done focused.
    void moveToTrash() {
        QAbstractButton* review = screen()->bottomBar()->reviewButton();
        ASSERT_TRUE(review->isEnabled());
        space(review);
        auto* move = shown<QAbstractButton>(QStringLiteral("live.cleanup.confirm"));
        ASSERT_NE(move, nullptr);
        space(move);
        rig.cleanupFinal = rig.cleanupMoved({"cache-1"});
        rig.cycle();
        FocusFixture::settle();
        auto* done = shown<QAbstractButton>(QStringLiteral("live.cleanup.done"));
        ASSERT_NE(done, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), done);
    }
    // Focus is on the list of the cleanup screen, and shows its ring.
    void expectFocusOnTheList() const {
        ASSERT_FALSE(rig.app->isSheetBusy());
        QWidget* list = screen()->table()->view();
        EXPECT_EQ(QApplication::focusWidget(), list);
        EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(list));
        // The review button has nothing left to review.
        EXPECT_FALSE(screen()->bottomBar()->reviewButton()->isEnabled());
    }
};

TEST(SheetFocusReturn, AfterAFinishedCleanupFocusGoesToTheListTheReviewCameFrom) {
    CleanupScreenShell fixture;
    fixture.moveToTrash();
    if (HasFatalFailure()) return;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Done
    FocusFixture::settle();
    fixture.expectFocusOnTheList();
}

TEST(SheetFocusReturn, EscapeOnEmptyTrashOpenedFromTheCleanupResultGivesFocusToTheList) {
    CleanupScreenShell fixture;
    fixture.moveToTrash();
    if (HasFatalFailure()) return;
    auto* emptyTrash = fixture.shown<QAbstractButton>(QStringLiteral("live.cleanup.emptytrash"));
    ASSERT_NE(emptyTrash, nullptr);
    CleanupScreenShell::space(emptyTrash);
    ASSERT_NE(fixture.shown(QStringLiteral("live.trash.cancel")), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    FocusFixture::settle();
    fixture.expectFocusOnTheList();
}

// The apps screen's "Uninstall Editor…" opens a sheet without being marked
// as an invoker: the sheet takes focus, and Escape gives it back.
TEST(SheetFocusReturn, TheUninstallSheetTakesFocusAndEscapeGivesItBackToTheUninstallButton) {
    testing::AppsStore store;
    store.engine->onPlanUninstall = [](const std::string&,
                                       const std::optional<std::vector<mvengine::RunningAppInput>>&)
        -> mvengine::EngineResult<mvengine::UninstallPlanResult> {
        return mvengine::UninstallPlanResultBlocked{mvengine::UninstallBlock::InventoryIncomplete};
    };
    store.engine->onReleaseUninstall = [](const std::string&) -> mvengine::EngineResult<void> { return {}; };
    mvcore::LiveShellViewModel shell(store.store());
    shell.setShellReachable(true);
    shell.go(Route::apps);
    LiveShellView view(store.store(), shell, nullptr);
    mvdesign::setTheme(&view, mvdesign::MVTheme::light);
    view.resize(1440, 960);
    view.show();
    QApplication::setActiveWindow(&view);
    store.load();
    FocusFixture::settle();
    auto* screen = view.findChild<LiveAppsScreen*>(QStringLiteral("live.apps"));
    ASSERT_NE(screen, nullptr);
    for (AppsListRow* row : screen->appsTable()->rows())
        if (row->navID() == QStringLiteral("editor")) row->performAction();
    FocusFixture::settle();
    auto* uninstall = view.findChild<QAbstractButton*>(QStringLiteral("live.apps.uninstall"));
    ASSERT_NE(uninstall, nullptr);
    ASSERT_EQ(uninstall->text(), QStringLiteral("Uninstall Editor\u2026"));
    ASSERT_TRUE(uninstall->isEnabled());

    CleanupScreenShell::space(uninstall);
    auto* host = view.findChild<LiveUninstallSheetHost*>(QStringLiteral("LiveUninstallSheetHost"));
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->sheet(), nullptr);
    ASSERT_TRUE(store.store().isSheetBusy());
    QWidget* inside = QApplication::focusWidget();
    ASSERT_NE(inside, nullptr) << "the sheet took no focus";
    EXPECT_TRUE(host->sheet()->isAncestorOf(inside));
    EXPECT_EQ(inside, host->sheet()->defaultButton());

    QTest::keyClick(inside, Qt::Key_Escape);
    FocusFixture::settle();
    ASSERT_FALSE(store.store().isSheetBusy());
    // The screen builds its detail anew as the uninstall ends.
    uninstall = nullptr;
    for (auto* button : view.findChildren<QAbstractButton*>(QStringLiteral("live.apps.uninstall")))
        if (button->isVisible()) uninstall = button;
    ASSERT_NE(uninstall, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), uninstall);
    EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(uninstall));
}

}  // namespace
}  // namespace mvfeatures
