// The live history screen over the store's history (a scripted engine
// answers it), and the clear-history question in the live shell.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/sheets/ClearHistorySheet.h"
#include "MVFeatures/sheets/HistoryPresentation.h"
#include "MVFeatures/sheets/LiveHistoryScreen.h"
#include "sheets/history_support.h"
#include "shell/ShellFixture.h"
#include "support/appearances.h"
#include "view_models/ShellTestSupport.h"

namespace mvfeatures {
namespace {

using namespace testing;
using mvcore::HistoryPhase;
using Failure = mvcore::LiveHistoryModel::Failure;

// Repeats because a changed model can lead to a new render, and a render to old widgets waiting
// for deletion. The deferred deletes are sent by hand, as processEvents alone does not run them
// here.
void settle() {
    for (int turn = 0; turn < 6; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A finished cleanup with a single moved item. Its InTrash is what the screen later words as "In
// the Trash" and what makes the panel offer Open Trash.
mvengine::HistoryOperation cleanupOperation(const std::string& id) {
    mvengine::HistoryOperation operation;
    operation.operationId = id;
    operation.kind = mvengine::OperationKind::Cleanup;
    operation.startedSecs = 1'770'000'000;
    operation.endedSecs = 1'770'000'010;
    operation.status = mvengine::HistoryOperationStatus::Completed;
    mvengine::HistoryItem item;
    item.itemId = "i1";
    item.name = "Caches";
    item.allocatedBytes = 4096;
    item.result = mvengine::HistoryItemResultMoved{};
    item.whereNow = mvengine::WhereNow::InTrash;
    operation.items.push_back(item);
    return operation;
}

// An uninstall whose application was in use: its line offers Try again.
mvengine::HistoryOperation blockedUninstall(const std::string& id) {
    mvengine::HistoryOperation operation;
    operation.operationId = id;
    operation.kind = mvengine::OperationKind::Uninstall;
    operation.startedSecs = 1'770'000'100;
    operation.endedSecs = 1'770'000'110;
    operation.status = mvengine::HistoryOperationStatus::CompletedWithIssues;
    mvengine::HistoryItem item;
    item.itemId = "bundle";
    item.name = "Editor.app";
    // In use and not moved: this pair makes the entry carry a recovery for which the screen needs
    // the installed applications.
    item.result = mvengine::HistoryItemResultInUse{};
    item.whereNow = mvengine::WhereNow::NotMoved;
    operation.items.push_back(item);
    return operation;
}

// The real store and history model over a scripted engine, with a log of what the screen asks for.
// The store comes first so that it outlives the window and the screen in it.
struct ScreenRig {
    mvcore::testing::ShellStore store;
    std::vector<mvengine::HistoryOperation> history;
    // Read at each request, so a test can switch it between two loads and the next refresh sees
    // the change.
    bool historyFails = false;
    std::vector<QString> log;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    LiveHistoryScreen* screen = nullptr;

    explicit ScreenRig(std::vector<mvengine::HistoryOperation> operations = {})
        : history(std::move(operations)) {
        store.engine->onHistory =
            [this]() -> mvengine::EngineResult<std::vector<mvengine::HistoryOperation>> {
            if (historyFails) return std::unexpected(mvengine::EngineError::Unsupported);
            return history;
        };
        // Clearing is always refused, which lets a test bring the model into its failed-clear
        // state.
        store.engine->onClearHistory = []() -> mvengine::EngineResult<std::uint32_t> {
            return std::unexpected(mvengine::EngineError::Unsupported);
        };
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        window->resize(980, 640);
    }

    // Refreshing is logged and still reaches the store, so the model really loads. loadApps and
    // openTrash are only logged, so asking for the applications does not change their phase in
    // these tests.
    LiveHistoryScreenCalls calls() {
        LiveHistoryScreenCalls calls = LiveHistoryScreenCalls::of(store.store());
        // The original function is copied before it is replaced; a wrapper that read the member
        // when called would end up calling itself.
        const auto refresh = calls.refreshHistory;
        calls.refreshHistory = [this, refresh] {
            log.push_back(QStringLiteral("refreshHistory"));
            refresh();
        };
        calls.loadApps = [this] { log.push_back(QStringLiteral("loadApps")); };
        calls.openTrash = [this] { log.push_back(QStringLiteral("openTrash")); };
        return calls;
    }

    // Builds the screen, and its first refresh happens in here. Whatever that first load should
    // meet, such as a failing engine or a phase of the applications, has to be set before this
    // call.
    void show() {
        screen = new LiveHistoryScreen(
            store.store(), [this] { log.push_back(QStringLiteral("requestClear")); }, calls(), window.get());
        screen->setGeometry(window->rect());
        window->show();
        settle();
    }

    int count(const QString& entry) const { return int(std::count(log.begin(), log.end(), entry)); }
};

// The application is active as the screen shows (every screen test starts
// so): showing refreshes once. Becoming active refreshes again, also right
// after the screen was shown, as when the program's first window makes the
// application active: each is a refresh of its own, and the history model
// keeps the answer of the latest.
TEST(LiveHistoryScreen, RefreshesWhenShownWhenABusySheetChangesAndOnActivation) {
    ScreenRig rig({cleanupOperation("op-1")});
    // A precondition: the count of one below holds for an application that is already active when
    // the screen appears.
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    rig.show();
    EXPECT_EQ(rig.count(QStringLiteral("refreshHistory")), 1);
    EXPECT_EQ(rig.screen->presentation()->region(), HistoryPresentation::Region::list);
    EXPECT_EQ(rig.store.store().history().entries().size(), 1U);
    EXPECT_EQ(rig.store.store().history().entries()[0].where, QStringLiteral("In the Trash"));

    // Both edges count, the sheet becoming busy and the sheet becoming free, so one busy spell
    // adds two refreshes.
    rig.store.sheetBusy(true);
    settle();
    EXPECT_EQ(rig.count(QStringLiteral("refreshHistory")), 2);
    rig.store.sheetBusy(false);
    settle();
    EXPECT_EQ(rig.count(QStringLiteral("refreshHistory")), 3);

    // The signal is emitted by hand, as offscreen no user switches applications. Going inactive
    // must add nothing; coming back adds one refresh.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(rig.count(QStringLiteral("refreshHistory")), 3);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(rig.count(QStringLiteral("refreshHistory")), 4);
    // Nothing needs the installed applications.
    EXPECT_EQ(rig.count(QStringLiteral("loadApps")), 0);

    // Open Trash reaches the file actions.
    rig.screen->presentation()
        ->panel()
        ->findChild<QAbstractButton*>(QStringLiteral("live.history.detail.opentrash"))
        ->click();
    // No row was clicked, so this button belongs to the first entry, which the panel displays by
    // default.
    EXPECT_EQ(rig.count(QStringLiteral("openTrash")), 1);
}

// First the rule on its own, then the screen that applies it. Opening the privacy settings does
// not need the list of applications, but Show in Finder does, and both the failed and the skipped
// lines are looked at.
TEST(LiveHistoryScreen, LoadsTheAppsOnceWhenARecoveryNeedsThem) {
    const std::vector<HistoryEntry> plain = {cleanup(QStringLiteral("c"), QStringLiteral("Today"))};
    EXPECT_FALSE(LiveHistoryScreen::needsInventory({}));
    EXPECT_FALSE(LiveHistoryScreen::needsInventory(plain));
    std::vector<HistoryEntry> privacyOnly = plain;
    privacyOnly[0].errors = {
        line(QStringLiteral("x"), std::nullopt, {RecoveryAction{RecoveryAction::OpenPrivacySettings{}}})};
    EXPECT_FALSE(LiveHistoryScreen::needsInventory(privacyOnly));
    std::vector<HistoryEntry> finder = plain;
    finder[0].skipped = {
        line(QStringLiteral("x"), std::nullopt, {RecoveryAction{RecoveryAction::ShowInFinder{}}})};
    EXPECT_TRUE(LiveHistoryScreen::needsInventory(finder));

    {
        ScreenRig rig({blockedUninstall("u-1"), cleanupOperation("op-1")});
        rig.show();
        ASSERT_TRUE(LiveHistoryScreen::needsInventory(rig.store.store().history().entries()));
        EXPECT_EQ(rig.count(QStringLiteral("loadApps")), 1);
        // Later renders do not ask again.
        rig.store.sheetBusy(true);
        settle();
        rig.store.sheetBusy(false);
        settle();
        // The phase never moves on here because loadApps is only logged, so the single request is
        // due to the screen remembering that it asked and not to a changed phase.
        EXPECT_EQ(rig.count(QStringLiteral("loadApps")), 1);
    }
    const mvcore::AppsPhases::Phase others[] = {mvcore::AppsPhases::Loading{}, mvcore::AppsPhases::Ready{},
                                                mvcore::AppsPhases::Failed{}};
    for (const mvcore::AppsPhases::Phase& phase : others) {
        ScreenRig rig({blockedUninstall("u-1")});
        // Set before the screen is shown. With loading, ready or failed already in place the
        // screen must not ask, even though the entry needs the applications.
        rig.store.store().apps().setPhase(phase);
        rig.show();
        EXPECT_EQ(rig.count(QStringLiteral("loadApps")), 0) << phase.index();
    }
}

TEST(LiveHistoryScreen, TryAgainReopensTheQuestionAfterAFailedClearElseRefreshes) {
    ScreenRig rig({cleanupOperation("op-1")});
    // Has to be set before show, which does the first load.
    rig.historyFails = true;
    rig.show();
    EXPECT_EQ(rig.store.store().history().failure(), Failure::load);
    auto* banner = rig.window->findChild<mvdesign::MVBanner*>(QStringLiteral("live.history.failure"));
    ASSERT_NE(banner, nullptr);
    rig.historyFails = false;
    banner->buttons()[0]->click();
    settle();
    // One refresh from showing the screen and one from the banner.
    EXPECT_EQ(rig.count(QStringLiteral("refreshHistory")), 2);
    EXPECT_EQ(rig.store.store().history().failure(), std::nullopt);
    EXPECT_EQ(rig.window->findChild<mvdesign::MVBanner*>(QStringLiteral("live.history.failure")), nullptr);

    // A failed clear: Try Again asks again instead of reloading.
    static_cast<void>(rig.store.store().history().clear(mvcore::Date{}));
    settle();
    ASSERT_EQ(rig.store.store().history().failure(), Failure::clear);
    rig.window->findChild<mvdesign::MVBanner*>(QStringLiteral("live.history.failure"))->buttons()[0]->click();
    // Try Again now leads back to the question, and the refresh count stays at 2. No settle is
    // needed before this check, as the click calls through directly.
    EXPECT_EQ(rig.count(QStringLiteral("requestClear")), 1);
    EXPECT_EQ(rig.count(QStringLiteral("refreshHistory")), 2);

    // Not while a sheet flow is busy.
    rig.store.sheetBusy(true);
    settle();
    EXPECT_FALSE(rig.screen->state().retryEnabled());
    // Called directly, past the disabled banner, so retry itself has to refuse while a sheet is
    // busy.
    rig.screen->retry();
    EXPECT_EQ(rig.count(QStringLiteral("requestClear")), 1);
    EXPECT_FALSE(
        rig.window->findChild<mvdesign::MVBanner*>(QStringLiteral("live.history.failure"))->isEnabled());

    // The rule without a screen: retry is allowed by default, and a running load or a running
    // clear is each enough on its own to forbid it.
    LiveHistoryScreenState state;
    EXPECT_TRUE(state.retryEnabled());
    state.phase = HistoryPhase::loading;
    EXPECT_FALSE(state.retryEnabled());
    state.phase = HistoryPhase::loaded;
    state.isClearing = true;
    EXPECT_FALSE(state.retryEnabled());
}

// --- the clear-history question in the shell ---

struct QuestionRig : ShellFixture {
    QuestionRig() : ShellFixture(1100, 760) {
        shell.go(mvcore::Route::history);
        settle();
    }

    // Null while no question is open. Ask again after each open, since a pointer from an earlier
    // question must not be used once that one is closed.
    ClearHistorySheet* sheet() const {
        return qobject_cast<ClearHistorySheet*>(view->historySheetLayer().sheet());
    }
    void open() {
        view->requestHistoryClear();
        settle();
    }
};

// Cancel is the answer that needs no care: it has the focus at the start, and both Return and
// Space on it close the question without clearing anything.
TEST(ClearHistorySheet, TheQuestionItsFocusAndItsKeys) {
    QuestionRig rig;
    rig.open();
    ClearHistorySheet* sheet = rig.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("live.history.confirmation"));
    EXPECT_EQ(sheet->label(), QStringLiteral("Clear cleanup history?"));
    // The container takes its accessible name from the sheet's label, so a screen reader announces
    // the question itself.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rig.view->historySheetLayer().container())->text(QAccessible::Name),
              QStringLiteral("Clear cleanup history?"));
    EXPECT_EQ(rig.view->historySheetLayer().container()->width(), 540);
    QStringList texts;
    for (const mvdesign::MVText* text : sheet->findChildren<mvdesign::MVText*>()) texts.append(text->text());
    for (const char* expected : {"Clear cleanup history?",
                                 "This removes finished cleanup entries from History. Interrupted cleanup "
                                 "entries will be kept. Your files "
                                 "and the Trash are not affected.",
                                 "This can’t be undone."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_TRUE(sheet->cancelButton()->hasFocus());
    EXPECT_EQ(sheet->cancelButton()->objectName(), QStringLiteral("live.history.cancel"));
    grabAppearances(*rig.view, QStringLiteral("history_clear_sheet"));

    // Return cancels.
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(rig.view->confirmsHistoryClear());
    EXPECT_EQ(rig.recorded.count(QStringLiteral("clearHistory")), 0);

    // Space on the focused Cancel cancels.
    rig.open();
    // Checked again because the key below is only meaningful if a reopened question also starts on
    // Cancel.
    ASSERT_TRUE(rig.sheet()->cancelButton()->hasFocus());
    QTest::keyClick(rig.sheet()->cancelButton(), Qt::Key_Space);
    settle();
    EXPECT_FALSE(rig.view->confirmsHistoryClear());

    // A click on the dimmed ground leaves it open.
    rig.open();
    SheetScrim* scrim = rig.view->historySheetLayer().scrim();
    QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_TRUE(rig.view->confirmsHistoryClear());
    // Shows that the click really arrived at the scrim and was held back there; an open question
    // alone would also result from a click that missed.
    EXPECT_GE(scrim->swallowedClicks(), 1);
}

TEST(ClearHistorySheet, ClearHistoryAnswersOnlyWhileClearingIsAllowed) {
    QuestionRig rig;
    rig.open();
    mvdesign::MVButton* confirm = rig.sheet()->confirmButton();
    EXPECT_EQ(confirm->objectName(), QStringLiteral("live.history.confirm"));
    EXPECT_TRUE(confirm->isEnabled());
    // The confirm button must not be the default one, or Return could clear the history.
    EXPECT_NE(rig.sheet()->defaultButton(), confirm);

    // Clearing becomes forbidden while the question is already open. The question stays, but its
    // button is disabled, and neither Space nor click may get through.
    rig.store.sheetBusy(true);
    settle();
    ASSERT_NE(rig.sheet(), nullptr);
    EXPECT_FALSE(confirm->isEnabled());
    confirm->setFocus();
    QTest::keyClick(confirm, Qt::Key_Space);
    confirm->click();
    settle();
    EXPECT_TRUE(rig.view->confirmsHistoryClear());
    EXPECT_EQ(rig.recorded.count(QStringLiteral("clearHistory")), 0);

    rig.store.sheetBusy(false);
    settle();
    // The same button as before is enabled again, so the open question is updated in place.
    EXPECT_TRUE(confirm->isEnabled());
    // Return never confirms.
    confirm->setFocus();
    QTest::keyClick(confirm, Qt::Key_Return);
    settle();
    EXPECT_EQ(rig.recorded.count(QStringLiteral("clearHistory")), 0);
    // Makes sure there is a question for the click below, whether or not Return closed the last
    // one.
    rig.open();
    rig.sheet()->confirmButton()->click();
    settle();
    EXPECT_FALSE(rig.view->confirmsHistoryClear());
    // A case number of 0 goes with an empty layer: confirming closes the question as well as
    // clearing once.
    EXPECT_EQ(rig.view->historySheetLayer().caseNumber(), 0);
    EXPECT_EQ(rig.recorded.count(QStringLiteral("clearHistory")), 1);
}

TEST(ClearHistorySheet, EscapeCancelsOnlyPlainAndInItsWindow) {
    QuestionRig rig;
    rig.open();
    ClearHistorySheet* sheet = rig.sheet();
    ASSERT_NE(sheet, nullptr);
    // Escape is watched by a handler of the sheet and not by the focused button alone, which is
    // why the cases below vary the modifier, the window and the focus.
    EXPECT_TRUE(sheet->escapeHandler()->isMonitoring());
    // Each modifier is tried alone, and the question has to survive all four before plain Escape
    // is tried.
    for (const Qt::KeyboardModifier modifier :
         {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        QTest::keyClick(sheet->cancelButton(), Qt::Key_Escape, modifier);
        settle();
        EXPECT_TRUE(rig.view->confirmsHistoryClear()) << modifier;
    }

    QWidget other;
    other.resize(200, 100);
    other.show();
    // A key pressed in another window arrives while that window is active.
    QApplication::setActiveWindow(&other);
    QTest::keyClick(&other, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(rig.view->confirmsHistoryClear());
    other.hide();
    QApplication::setActiveWindow(rig.view.get());

    // Nothing focused: the window's Escape still cancels, once.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QTest::keyClick(rig.view.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(rig.view->confirmsHistoryClear());
    // Back at 0, the shell no longer counts a modal sheet as open.
    EXPECT_EQ(rig.shell.modalDepth(), 0);
    EXPECT_EQ(rig.view->historySheetLayer().caseNumber(), 0);
}

TEST(HistoryRoute, TheShellShowsTheScreenAndItsToolbar) {
    QuestionRig rig;
    EXPECT_NE(rig.find<LiveHistoryScreen>(QStringLiteral("LiveHistoryScreen")), nullptr);
    auto* toolbar = rig.find<HistoryToolbar>(QStringLiteral("HistoryToolbar"));
    ASSERT_NE(toolbar, nullptr);
    // The history of this fixture has no entries, and the toolbar leaves the count out in that
    // case.
    EXPECT_EQ(toolbar->findChild<mvdesign::MVText*>(QStringLiteral("live.history.count")), nullptr);
    EXPECT_TRUE(rig.shows(QStringLiteral("live.history.clear")));

    // The toolbar is rendered again when clearing stops being allowed.
    rig.recorded.clearable = false;
    rig.store.sheetBusy(true);
    settle();
    rig.store.sheetBusy(false);
    settle();
    EXPECT_FALSE(rig.find<QAbstractButton>(QStringLiteral("live.history.clear"))->isEnabled());
}

}  // namespace
}  // namespace mvfeatures
