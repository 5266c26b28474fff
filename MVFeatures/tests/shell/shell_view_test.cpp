// The live shell: which screen and toolbar each route shows, the notices,
// and the sheets with their modal depth, Escape chain and focus return.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHash>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "MVCore/foundation/MVFormat.h"
#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/kit/SheetFocusHost.h"
#include "MVFeatures/overview/LiveScanningView.h"
#include "MVFeatures/overview/LiveSummaryView.h"
#include "MVFeatures/overview/SummaryTotalsCard.h"
#include "MVFeatures/sections/LiveAnalysisScreen.h"
#include "MVFeatures/shell/ModalBackground.h"
#include "MVFeatures/sheets/SheetLayer.h"
#include "MVFeatures/shell/ShellNotices.h"
#include "ShellFixture.h"
#include "support/grab.h"
#include "support/input.h"

namespace mvfeatures {
namespace {

using mvcore::Route;
using testing::ShellFixture;

QString toolbarTitle(const ShellFixture& fixture) {
    auto* title = fixture.find<mvdesign::MVText>(QStringLiteral("live.toolbar.title"));
    return title != nullptr && title->isVisibleTo(fixture.view.get()) ? title->text()
                                                                      : QStringLiteral("<none>");
}

TEST(LiveShellRouting, SummaryWithoutResultsShowsTheOverviewUnderItsTitle) {
    ShellFixture fixture;
    // The order matters: the summary is opened while the scan still runs, and the scan then ends
    // with nothing to show.
    fixture.store.scanRuns();
    fixture.shell.go(Route::summary);
    fixture.store.scanCancelled();  // ended without counters or a snapshot
    fixture.settle();
    // The route stays on the summary, so the title follows the route while the body falls back to
    // the overview.
    ASSERT_EQ(fixture.shell.route(), Route::summary);
    EXPECT_FALSE(fixture.shell.canShowSummary());
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.overview")));
    EXPECT_EQ(toolbarTitle(fixture), QStringLiteral("Scan Summary"));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.overview.scan")));
}

// A scan's start renames the overview; its toolbar stays, with its actions.
TEST(LiveShellRouting, AScanStartRenamesTheOverviewInTheSameToolbar) {
    ShellFixture fixture;
    // Kept to compare by pointer: renaming must reuse this widget, and the change of route must
    // put another in its place.
    QWidget* toolbar = fixture.find(QStringLiteral("live.toolbar"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbarTitle(fixture), QStringLiteral("Overview"));
    fixture.store.scanRuns();
    fixture.settle();
    EXPECT_EQ(toolbarTitle(fixture), QStringLiteral("Scanning"));
    EXPECT_EQ(fixture.find(QStringLiteral("live.toolbar")), toolbar);
    fixture.shell.go(Route::history);
    fixture.settle();
    EXPECT_EQ(toolbarTitle(fixture), QStringLiteral("History"));
    EXPECT_NE(fixture.find(QStringLiteral("live.toolbar")), toolbar);
}

TEST(LiveShellRouting, EachRouteShowsItsScreenAndToolbar) {
    struct Case {
        Route route;
        const char* screen;
        const char* title;  // none: no toolbar row
    };
    const std::vector<Case> cases = {
        {Route::overview, "live.overview", "Overview"},
        {Route::cleanup, "live.cleanup", "Cleanup"},
        {Route::large, "live.large", "Large & Old Files"},
        {Route::dups, "live.dups", "Duplicates"},
        {Route::apps, "live.apps", nullptr},
        {Route::dev, "live.dev", "Developer Files"},
        {Route::analysis, "live.analysis.scroll", "Disk Analysis"},
        {Route::history, "LiveHistoryScreen", "History"},
        {Route::oldFiles, "live.oldfiles", "Old Files"},
        {Route::settings, "live.settings.back", "Settings"},
    };
    // One fixture goes through the routes in turn, so a part left over from the route before, such
    // as the note or the clear button, would be caught below.
    ShellFixture fixture;
    for (const Case& each : cases) {
        SCOPED_TRACE(QString(rawValue(each.route)).toStdString());
        fixture.shell.go(each.route);
        fixture.settle();
        EXPECT_TRUE(fixture.shows(QString::fromLatin1(each.screen)));
        EXPECT_EQ(toolbarTitle(fixture),
                  each.title ? QString::fromUtf8(each.title) : QStringLiteral("<none>"));
        // Checked in both directions: the note belongs to analysis, the overview's actions to the
        // overview and the clear button to history, and they must be absent on the other routes.
        EXPECT_EQ(fixture.shows(QStringLiteral("live.toolbar.note")), each.route == Route::analysis);
        EXPECT_EQ(fixture.shows(QStringLiteral("LiveOverviewActions")), each.route == Route::overview);
        EXPECT_EQ(fixture.shows(QStringLiteral("live.history.clear")), each.route == Route::history);
        if (each.route == Route::analysis || each.route == Route::apps || each.route == Route::history) {
            mvdesign::testing::grab(*fixture.view,
                                    QStringLiteral("shell_route_") + QString(rawValue(each.route)));
        }
    }
}

TEST(LiveShellRouting, TheAnalysisNoteAndThePaddedScreen) {
    ShellFixture fixture;
    fixture.shell.go(Route::analysis);
    fixture.settle();
    auto* note = fixture.find<mvdesign::MVText>(QStringLiteral("live.toolbar.note"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(
        note->text(),
        QStringLiteral("Saved settings apply to the next scan. An active scan keeps its original scope."));
    auto* screen = fixture.view->findChild<LiveAnalysisScreen*>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry().topLeft(), QPoint(16, 16));
}

TEST(LiveShellRouting, AppearingAsksForTheApplicationsOnlyWhileTheirModelIsIdle) {
    ShellFixture fixture;
    // The fixture has already shown the view, and that first appearance asked once. Settling again
    // must not ask a second time.
    EXPECT_EQ(fixture.recorded.count(QStringLiteral("loadApps")), 1);
    fixture.settle();
    EXPECT_EQ(fixture.recorded.count(QStringLiteral("loadApps")), 1);

    // Away from idle, a second appearance must not ask again: the count stays at 1 after the hide
    // and show.
    fixture.store.store().apps().setPhase(mvcore::AppsPhases::Loading{});
    fixture.view->hide();
    fixture.view->show();
    fixture.settle();
    EXPECT_EQ(fixture.recorded.count(QStringLiteral("loadApps")), 1);
}

// At a scan's start the scanning screen replaces the overview and, once
// drawn, is not drawn again: neither the requests its showing posts nor the
// overview's deletion repaint it, and the overview leaves the window at once.
TEST(LiveShellRouting, AScanStartDrawsTheScanningScreenOnce) {
    ShellFixture fixture;
    // A QPointer turns null when its widget is deleted, which lets the test tell an overview taken
    // out of the window from one that is gone.
    QPointer<QWidget> overview = fixture.find(QStringLiteral("live.overview"));
    ASSERT_NE(overview, nullptr);
    fixture.store.scanRuns();
    // The shell's render alone, then a paint, before anything the render
    // posted: as the window does when it is due to draw a frame then.
    QCoreApplication::sendPostedEvents(fixture.view.get(), QEvent::MetaCall);
    ASSERT_TRUE(fixture.shows(QStringLiteral("live.scanning")));
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->window(), overview.data()) << "the overview is out of the window";
    // Whole paints only: the sweeping bar's frames repaint a strip of it.
    struct PaintCounts : QObject {
        QHash<const QObject*, int> paints;
        // Installed on the application, this sees events meant for other objects. A paint is
        // counted when its rectangle is the whole widget, and returning false lets the event go on
        // to its receiver.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint &&
                static_cast<QPaintEvent*>(event)->rect() == static_cast<QWidget*>(watched)->rect()) {
                ++paints[watched];
            }
            return false;
        }
    } counts;
    // Installed after the first render, so the count starts with the repaint below. That repaint
    // paints at once and accounts for the one paint allowed; settle() then runs the posted
    // requests and the deletion, which must add none.
    qApp->installEventFilter(&counts);
    fixture.view->repaint();
    fixture.settle();
    qApp->removeEventFilter(&counts);
    EXPECT_TRUE(overview.isNull());
    const auto* page =
        fixture.find<LiveScanningView>(QStringLiteral("live.scanning"))->findChild<QScrollArea*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(counts.paints.value(page->widget()), 1);
}

TEST(LiveShellRouting, AScanShowsTheScanningViewAndItsCompletionTheSummary) {
    ShellFixture fixture;
    fixture.store.scanRuns();
    fixture.settle();
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.scanning")));
    EXPECT_EQ(toolbarTitle(fixture), QStringLiteral("Scanning"));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.overview.cancel")));
    fixture.store.scanCompletes(4096);
    fixture.settle();
    // Nothing here asks for the summary: the end of the scan changes the route by itself.
    EXPECT_EQ(fixture.shell.route(), Route::summary);
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.summary")));
    // The expected text comes from the same formatter, so the test does not depend on how 4096
    // bytes are written.
    EXPECT_EQ(fixture.find<LiveSummaryView>(QStringLiteral("live.summary"))->totals()->value(0)->text(),
              mvcore::MVFormat::size(mvcore::ByteSize{4096}));
    EXPECT_FALSE(fixture.shows(QStringLiteral("live.overview.cancel")));
}

TEST(ShellNotices, TheInterruptedNoticeComesBeforeTheUnavailableJournal) {
    mvcore::InterruptedOperationsNotice notice;
    notice.operationCount = 1;
    int dismissed = 0;
    QWidget parent;
    // Both reasons hold here, a notice and a journal that is unavailable, and the notice wins. The
    // callback counts its calls to show that the button is wired to it.
    QWidget* banner = makeJournalBanner(
        notice, true, [&] { ++dismissed; }, &parent);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->objectName(), QStringLiteral("live.journal.interrupted"));
    auto* control = banner->findChild<mvdesign::MVBanner*>();
    ASSERT_EQ(control->buttons().size(), 1U);
    EXPECT_EQ(control->buttons()[0]->text(), QStringLiteral("Dismiss"));
    control->buttons()[0]->click();
    EXPECT_EQ(dismissed, 1);
    banner->resize(700, banner->heightForWidth(700) + 16);
    mvdesign::testing::grab(*banner, QStringLiteral("shell_journal_interrupted"));

    // Without a notice the same flag gives the other banner, which has no button; without either
    // there is no banner at all.
    QWidget* unavailable = makeJournalBanner(
        std::nullopt, true, [] {}, &parent);
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(unavailable->objectName(), QStringLiteral("live.journal.unavailable"));
    control = unavailable->findChild<mvdesign::MVBanner*>();
    EXPECT_TRUE(control->buttons().empty());
    EXPECT_EQ(control->texts().front()->text(), QStringLiteral("Cleanup history is unavailable."));
    EXPECT_EQ(makeJournalBanner(
                  std::nullopt, false, [] {}, &parent),
              nullptr);
}

TEST(ShellNotices, AccessBannerPriority) {
    using Status = mvcore::FullDiskAccessStatus;
    struct Case {
        bool rescan;
        bool revoked;
        Status status;
        bool ordinary;
        const char* identifier;  // none: no banner
    };
    // The first row has all three reasons and shows the rescan; the third drops the rescan and
    // shows the revoked access. The fourth still shows it although the status is Granted. Access
    // that is merely denied counts only when the last flag is set, as the fifth and sixth rows
    // show.
    const std::vector<Case> cases = {
        {true, true, Status::Denied, true, "live.access.rescan"},
        {true, false, Status::Granted, false, "live.access.rescan"},
        {false, true, Status::Denied, true, "live.access.revoked"},
        {false, true, Status::Granted, false, "live.access.revoked"},
        {false, false, Status::Denied, true, "live.access.limited"},
        {false, false, Status::Denied, false, nullptr},
        {false, false, Status::Granted, true, nullptr},
    };
    for (const Case& each : cases) {
        const auto shown = accessBannerCase(each.rescan, each.revoked, each.status, each.ordinary);
        EXPECT_EQ(shown ? shown->identifier : QString(),
                  each.identifier ? QString::fromLatin1(each.identifier) : QString());
    }
    // An unknown status also gives a banner, but with a title of its own: a check that failed is
    // not the same as access that is off.
    EXPECT_EQ(accessBannerCase(false, false, Status::Unknown, true)->title,
              QStringLiteral("Full Disk Access could not be checked"));
    EXPECT_EQ(accessBannerCase(false, false, Status::Denied, true)->title,
              QStringLiteral("Full Disk Access is off"));
    EXPECT_EQ(accessBannerCase(false, true, Status::Denied, true)->title,
              QStringLiteral("Full Disk Access is off."));
    EXPECT_EQ(accessBannerCase(true, false, Status::Denied, true)->actions, AccessBannerCase::Actions::none);
}

TEST(ShellNotices, TheLimitedBannerIsNeverAskedForOnApplications) {
    ShellFixture fixture;
    const bool relevant = fixture.store.store().ordinaryAccessRecoveryRelevant();
    const bool limited = fixture.store.store().access().status() != mvcore::FullDiskAccessStatus::Granted;
    EXPECT_EQ(fixture.shows(QStringLiteral("live.access.limited")), relevant && limited);
    fixture.shell.go(Route::apps);
    fixture.settle();
    EXPECT_FALSE(fixture.shows(QStringLiteral("live.access.limited")));
}

TEST(LiveShellSheets, ABusyFlowRaisesTheDepthOnceAndMakesTheBackgroundInert) {
    ShellFixture fixture;
    auto* review = new QPushButton(QStringLiteral("Review"), fixture.find(QStringLiteral("live.overview")));
    review->show();
    // The order of these calls is the point: the invoker must be set when the flow becomes busy
    // and cleared after, as it would be once focus moves into the sheet. The shell has to remember
    // it from the first moment to give it back at the end.
    fixture.view->focus().setInvokerFocus(SheetInvoker::review);

    fixture.store.sheetBusy(true);
    fixture.view->focus().setInvokerFocus(std::nullopt);  // focus went into the sheet
    fixture.settle();
    EXPECT_EQ(fixture.shell.modalDepth(), 1);
    EXPECT_TRUE(fixture.shell.interfaceBusy());
    EXPECT_TRUE(fixture.view->isInert());
    EXPECT_FALSE(fixture.view->sidebarBackground().isEnabled());
    EXPECT_FALSE(fixture.view->columnBackground().isEnabled());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&fixture.view->columnBackground())->state().invisible);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&fixture.view->sidebarBackground())->state().invisible);
    ASSERT_TRUE(fixture.shows(QStringLiteral("LiveTrashSheetHost")));
    mvdesign::testing::grab(*fixture.view, QStringLiteral("shell_sheet_busy"));

    // A click on the scrim does nothing.
    auto* scrim = fixture.find<SheetLayer>(QStringLiteral("LiveTrashSheetHost"))->scrim();
    ASSERT_NE(scrim, nullptr);
    mvdesign::testing::click(scrim, QPointF(5, 5));
    fixture.settle();
    // The click is counted as swallowed, which proves that it reached the scrim and stopped there.
    EXPECT_EQ(scrim->swallowedClicks(), 1);
    EXPECT_EQ(fixture.shell.modalDepth(), 1);
    EXPECT_TRUE(fixture.shows(QStringLiteral("LiveTrashSheetHost")));

    // Another change while busy does not raise it again.
    fixture.store.store().cleanup().setFlow(mvcore::LiveCleanupModel::Flows::Confirm{});
    fixture.settle();
    // The depth follows the step from idle to busy, not the number of changes, so a new flow in
    // between leaves it at 1.
    EXPECT_EQ(fixture.shell.modalDepth(), 1);
    fixture.store.store().cleanup().setFlow(mvcore::LiveCleanupModel::Flows::None{});

    fixture.store.sheetBusy(false);
    // Read before settle(), as the depth must fall within the call itself.
    EXPECT_EQ(fixture.shell.modalDepth(), 0);
    EXPECT_EQ(fixture.view->focus().invokerFocus(), std::nullopt);  // not yet: one turn later
    fixture.settle();
    EXPECT_EQ(fixture.view->focus().invokerFocus(), SheetInvoker::review);
    EXPECT_FALSE(fixture.view->isInert());
    EXPECT_TRUE(fixture.view->columnBackground().isEnabled());
    EXPECT_FALSE(fixture.shows(QStringLiteral("LiveTrashSheetHost")));
}

TEST(LiveShellSheets, ARouteChangeWhileASheetIsOpenKeepsFocusWhereItIs) {
    ShellFixture fixture;
    fixture.view->focus().setInvokerFocus(SheetInvoker::review);
    fixture.store.sheetBusy(true);
    fixture.view->focus().setInvokerFocus(std::nullopt);
    // The invoker belongs to the screen that is being left, so when the sheet closes there is
    // nothing to return the focus to.
    fixture.shell.go(Route::history);  // a reminder click, say
    fixture.store.sheetBusy(false);
    fixture.settle();
    EXPECT_EQ(fixture.view->focus().invokerFocus(), std::nullopt);
    EXPECT_EQ(fixture.shell.modalDepth(), 0);
}

TEST(LiveShellSheets, TheClearHistoryQuestion) {
    ShellFixture fixture;
    fixture.shell.go(Route::history);
    fixture.settle();
    // Stands for the focus on the clear button at the time of the click; it is cleared right
    // after, and must still be found again at the end of the question.
    fixture.view->focus().setInvokerFocus(SheetInvoker::clearHistory);
    fixture.find<QAbstractButton>(QStringLiteral("live.history.clear"))->click();
    fixture.view->focus().setInvokerFocus(std::nullopt);
    fixture.view->requestHistoryClear();  // a second request
    fixture.settle();
    EXPECT_TRUE(fixture.view->confirmsHistoryClear());
    EXPECT_EQ(fixture.shell.modalDepth(), 1);
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.history.confirmation")));
    EXPECT_TRUE(fixture.find<QAbstractButton>(QStringLiteral("live.history.confirm"))->isEnabled());
    EXPECT_FALSE(fixture.view->columnBackground().isEnabled());
    mvdesign::testing::grab(*fixture.view, QStringLiteral("shell_clear_history"));

    // Confirming while a flow has become busy does nothing.
    fixture.store.sheetBusy(true);
    fixture.settle();
    EXPECT_FALSE(fixture.find<QAbstractButton>(QStringLiteral("live.history.confirm"))->isEnabled());
    // Called directly, past the disabled button, to show that the view checks for a busy flow
    // itself.
    fixture.view->confirmHistoryClear();
    EXPECT_TRUE(fixture.view->confirmsHistoryClear());
    fixture.store.sheetBusy(false);
    fixture.settle();

    fixture.find<QAbstractButton>(QStringLiteral("live.history.confirm"))->click();
    fixture.settle();
    EXPECT_FALSE(fixture.view->confirmsHistoryClear());
    EXPECT_EQ(fixture.shell.modalDepth(), 0);
    // One call in all: the refused confirmation above did not get through.
    EXPECT_EQ(fixture.recorded.count(QStringLiteral("clearHistory")), 1);
    EXPECT_FALSE(fixture.shows(QStringLiteral("live.history.confirmation")));
    // The focus goes back to the button that asked, although another flow was busy in between.
    EXPECT_EQ(fixture.view->focus().invokerFocus(), SheetInvoker::clearHistory);

    // Nothing clearable: the request is ignored.
    fixture.recorded.clearable = false;
    fixture.view->requestHistoryClear();
    EXPECT_FALSE(fixture.view->confirmsHistoryClear());
}

TEST(LiveShellSheets, EscapeGoesThroughTheQuestionTheFlowsAndTheViewModel) {
    ShellFixture fixture;
    // The question first: Escape closes it and nothing else.
    fixture.view->requestHistoryClear();
    fixture.view->handleEscape();
    EXPECT_FALSE(fixture.view->confirmsHistoryClear());
    EXPECT_EQ(fixture.shell.modalDepth(), 0);
    // Asking for the applications may be in the log from the view's appearance; what matters is
    // that neither escape handler was called.
    EXPECT_TRUE(fixture.recorded.log.empty() ||
                fixture.recorded.log == std::vector<QString>{QStringLiteral("loadApps")});

    // Then the cleanup flow, then the uninstall flow, then the view model.
    fixture.recorded.log.clear();
    // Raises the depth by hand, with no sheet, so the end of the chain has something to close.
    fixture.shell.presentModal();
    // The two flags say whether a flow's handler takes the Escape. A handler that takes it ends
    // the chain, so here the uninstall flow is not asked and the depth stays.
    fixture.recorded.cleanupUsesEscape = true;
    fixture.view->handleEscape();
    EXPECT_EQ(fixture.recorded.log, std::vector<QString>{QStringLiteral("escapeCleanup")});
    EXPECT_EQ(fixture.shell.modalDepth(), 1);

    fixture.recorded.log.clear();
    fixture.recorded.cleanupUsesEscape = false;
    fixture.recorded.uninstallUsesEscape = true;
    fixture.view->handleEscape();
    EXPECT_EQ(fixture.recorded.log,
              (std::vector<QString>{QStringLiteral("escapeCleanup"), QStringLiteral("escapeUninstall")}));
    EXPECT_EQ(fixture.shell.modalDepth(), 1);

    // Now neither takes it, so the view model closes the modal and the depth goes from 1 to 0.
    fixture.recorded.uninstallUsesEscape = false;
    fixture.view->handleEscape();
    EXPECT_EQ(fixture.shell.modalDepth(), 0);
    fixture.view->handleEscape();  // nothing open: nothing happens
    EXPECT_EQ(fixture.shell.modalDepth(), 0);
}

TEST(LiveShellSheets, TheEscapeKeyReachesTheShellFromAnywhereInTheWindow) {
    ShellFixture fixture;
    fixture.view->requestHistoryClear();
    fixture.settle();
    QWidget* cancel = fixture.find(QStringLiteral("live.history.cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->setFocus();
    // The key goes to a button inside the sheet, not to the view, and must find its way to the
    // shell's Escape handling.
    QTest::keyClick(cancel, Qt::Key_Escape);
    EXPECT_FALSE(fixture.view->confirmsHistoryClear());
    EXPECT_EQ(fixture.shell.modalDepth(), 0);
}

TEST(LiveShellSheets, LeavingTheScreenClosesTheQuestion) {
    ShellFixture fixture;
    fixture.view->requestHistoryClear();
    EXPECT_EQ(fixture.shell.modalDepth(), 1);
    // Hiding must give back the depth too, or the shell would go on counting a question nobody can
    // answer.
    fixture.view->hide();
    EXPECT_FALSE(fixture.view->confirmsHistoryClear());
    EXPECT_EQ(fixture.shell.modalDepth(), 0);
    fixture.view->show();
    fixture.settle();
    EXPECT_FALSE(fixture.shows(QStringLiteral("live.history.confirmation")));
}

}  // namespace
}  // namespace mvfeatures
