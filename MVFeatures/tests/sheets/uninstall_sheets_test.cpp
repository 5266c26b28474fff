// The uninstall sheets on the shell's sheet layer: the four notices, the
// confirmation and the result, what each shows, which store call each
// control makes, and which keys do nothing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "MVFeatures/kit/SheetParts.h"
#include "sheets/uninstall_sheets_support.h"
#include "support/appearances.h"
#include "support/input.h"

// A named namespace: the unity build puts several test files in one unit.
namespace mvfeatures::uninstall_sheets_test {

using namespace mvfeatures::testing;
using mvdesign::MVButton;
using mvengine::UninstallBlock;
using Flow = UninstallFlow::Flow;

// The texts of the design-system text views shown inside a widget.
QStringList textsIn(const QWidget* widget) {
    // Texts come back in the order findChildren walks the object tree, not by position on screen.
    // Tests that read texts[0] as the title and texts[1] as the summary depend on a sheet creating
    // its children in that order.
    QStringList texts;
    for (const mvdesign::MVText* text : widget->findChildren<mvdesign::MVText*>()) {
        // isVisibleTo asks whether the text would show if the widget itself were shown, so a
        // hidden child is left out even though it exists, and the widget's own window need not be
        // on screen.
        if (text->isVisibleTo(widget)) texts << text->paragraph();
    }
    return texts;
}

// The identifiers of the buttons shown in a widget, in layout order.
QStringList buttonsIn(const QWidget* widget) {
    // findChildren also returns hidden buttons and follows the object tree, so the list is first
    // reduced to what the user sees and then sorted by place.
    QList<MVButton*> buttons = widget->findChildren<MVButton*>();
    buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                 [widget](const MVButton* button) { return !button->isVisibleTo(widget); }),
                  buttons.end());
    std::sort(buttons.begin(), buttons.end(), [widget](const MVButton* a, const MVButton* b) {
        // Buttons can sit in different parents, so both corners are mapped into the one widget
        // before they are compared. The pair puts y before x: a button at x 300, y 40 comes before
        // one at x 0, y 80, and two with the same y run left to right.
        const QPoint pa = a->mapTo(widget, QPoint()), pb = b->mapTo(widget, QPoint());
        return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
    });
    QStringList names;
    for (const MVButton* button : buttons) names << button->objectName();
    return names;
}

// Null when no widget of the application has keyboard focus, so callers that send a key need
// another target ready.
QWidget* focused() {
    return QApplication::focusWidget();
}

// Gives the base name of a screenshot: "planning" becomes uninstall_sheet_planning. Callers may
// append more, so "blocked_" plus "running" stays distinct from the plain "running" of the
// progress notice.
QString grabName(const char* sheet) {
    return QStringLiteral("uninstall_sheet_%1").arg(QLatin1String(sheet));
}

// The key goes to the widget that has focus, as a real one would, or to the view when nothing has
// it. Settling before returning lets a caller check the flow, the log and the host on its next
// line.
void pressEscape(UninstallSheetsFixture& fixture) {
    QTest::keyClick(focused() != nullptr ? focused() : fixture.view.get(), Qt::Key_Escape);
    fixture.settle();
}

// Same route as pressEscape, so a test that cares which widget receives Return has to set the
// focus before calling this.
void pressReturn(UninstallSheetsFixture& fixture) {
    QTest::keyClick(focused() != nullptr ? focused() : fixture.view.get(), Qt::Key_Return);
    fixture.settle();
}

// ------------------------------------------------------------------ host

TEST(UninstallSheetHost, EachCaseHasItsKindAndEverySheetIs540WideOnTheScrim) {
    // One plan and one outcome, both small, are enough here: the test looks at which kind of sheet
    // appears and at its frame, not at its contents.
    const mvcore::LiveUninstallPlan plan = editorPlan({});
    const mvcore::LiveUninstallOutcome outcome = editorOutcome({trashed("bundle")});
    // Each flow is paired with the number the host must report for it. The numbers are written out
    // rather than computed, so reordering the flow's alternatives without care makes this test
    // fail.
    const std::vector<std::pair<Flow, int>> cases = {
        {UninstallFlow::None{}, 0},
        {UninstallFlow::Planning{QStringLiteral("Editor")}, 1},
        {UninstallFlow::Blocked{QStringLiteral("Editor"), UninstallBlock::Running}, 2},
        {UninstallFlow::Confirm{plan}, 3},
        {UninstallFlow::Running{QStringLiteral("Editor")}, 4},
        {UninstallFlow::Result{outcome}, 5},
        {UninstallFlow::Failed{QStringLiteral("Editor"), true}, 6},
    };
    // A single fixture goes through all the cases in turn, so the test also covers one sheet
    // giving way to the next without passing through none in between.
    UninstallSheetsFixture fixture;
    EXPECT_FALSE(fixture.host().isVisible()) << "nothing while the flow is none";
    for (const auto& [flow, kind] : cases) {
        SCOPED_TRACE(kind);
        // The number is checked twice: the static kind() reads it from the flow alone, and
        // caseNumber() below reads what the host shows after the store has taken that flow.
        EXPECT_EQ(LiveUninstallSheetHost::kind(flow), kind);
        fixture.flow(flow);
        EXPECT_EQ(fixture.host().caseNumber(), kind);
        EXPECT_EQ(fixture.view->overlayLayer().isVisible(), kind != 0);
        // With no flow there is no sheet to measure and no dialog to query, so the checks below
        // apply from kind 1 on.
        if (kind == 0) continue;
        EXPECT_EQ(fixture.sheetFrame().width(), 540);
        EXPECT_EQ(fixture.sheetFrame().top(), 52);
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(fixture.host().container());
        // The lines below dereference the interface, so a missing one must end the test here
        // instead of crashing it.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->role(), QAccessible::Dialog);
        // The dialog is announced by the label of the sheet inside it, so changing a sheet's
        // label() also changes what a screen reader says when it opens.
        EXPECT_EQ(dialog->text(QAccessible::Name), fixture.host().sheet()->label());
        // A click outside the sheet closes nothing.
        mvdesign::testing::click(fixture.host().scrim(), QPointF(8, 8));
        fixture.settle();
        // The flow is read from the store, not from the host, to show that the click did not end
        // the flow itself.
        EXPECT_EQ(LiveUninstallSheetHost::kind(fixture.store().uninstall().flow()), kind);
    }
    // The log is never cleared in this test, so an empty one at the end covers the flows and the
    // outside clicks of all seven cases together.
    EXPECT_TRUE(fixture.log.empty());
}

// --------------------------------------------------------------- notices

struct BlockedCase {
    // One reason with everything its notice must show. The name serves the trace and the
    // screenshot file; recovery lists the buttons expected before Close, in layout order, and is
    // empty when Close stands alone.
    UninstallBlock reason;
    const char* name;
    QString text;
    QStringList recovery;  // identifier endings
};

// The rows fall into three groups by recovery: reasons that another attempt may clear offer
// try-again, reasons the user can deal with in Finder offer show-in-finder, and fixed refusals
// such as a system app offer nothing. The table is written by hand, so a new UninstallBlock value
// is not tested until it gets a row here.
std::vector<BlockedCase> blockedCases() {
    const QStringList tryAgain{QStringLiteral("try-again")};
    const QStringList reveal{QStringLiteral("show-in-finder")};
    return {
        {UninstallBlock::Running, "running", QStringLiteral("Editor is open. Quit it first, then try again."),
         tryAgain},
        {UninstallBlock::RunningUnknown, "runningUnknown",
         QStringLiteral("macOS did not say which apps are open, so Morvane cannot be sure Editor is closed. "
                        "Nothing was changed."),
         tryAgain},
        {UninstallBlock::NotInstalled, "notInstalled",
         QStringLiteral(
             "Editor changed since the list was read. Nothing was changed. Refresh the list and try "
             "again."),
         tryAgain},
        {UninstallBlock::InventoryIncomplete, "inventoryIncomplete",
         QStringLiteral(
             "The installed-app list is incomplete, so Morvane cannot safely remove Editor. Refresh "
             "and try again."),
         tryAgain},
        {UninstallBlock::LibraryUnavailable, "libraryUnavailable",
         QStringLiteral(
             "Morvane could not read your Library folders, so it cannot find Editor's data. Nothing "
             "was changed."),
         tryAgain},
        {UninstallBlock::SystemApp,
         "systemApp",
         QStringLiteral("Editor is part of macOS. Morvane never removes system apps."),
         {}},
        {UninstallBlock::AppleApp,
         "appleApp",
         QStringLiteral("Editor is made by Apple. Morvane never removes Apple apps."),
         {}},
        {UninstallBlock::OwnApp, "ownApp", QStringLiteral("Morvane cannot remove itself."), {}},
        {UninstallBlock::Excluded,
         "excluded",
         QStringLiteral("Editor is excluded in Settings, so Morvane leaves it alone."),
         {}},
        {UninstallBlock::Protected,
         "protected",
         QStringLiteral("Editor is in a protected location. Morvane leaves it alone."),
         {}},
        {UninstallBlock::OutsideRoots,
         "outsideRoots",
         QStringLiteral("Editor is outside the standard application folders. Morvane leaves it alone."),
         {}},
        {UninstallBlock::NotRemovable, "notRemovable",
         QStringLiteral("Editor cannot be removed from here: its folder is read-only or the app is locked. "
                        "Nothing was changed."),
         reveal},
        {UninstallBlock::AppStore, "appStore",
         QStringLiteral(
             "Editor came from the App Store and is owned by macOS, so Morvane cannot move it to the "
             "Trash. Nothing was changed. Remove it in Launchpad (press and hold the icon, then click "
             "the X) or drag it to the Trash in Finder."),
         reveal},
        {UninstallBlock::RootOwned, "rootOwned",
         QStringLiteral(
             "Editor is owned by the system administrator, so Morvane cannot move it to the Trash. "
             "Nothing was changed. Remove it in Finder: drag it to the Trash and enter your password "
             "when asked."),
         reveal},
        {UninstallBlock::SizeUnknown, "sizeUnknown",
         QStringLiteral("Morvane could not measure Editor completely, so it will not remove it. Nothing was "
                        "changed."),
         tryAgain},
    };
}

// Runs every row of blockedCases() through one fixture. Each pass ends by pressing Close, which
// returns the flow to none, so the next reason starts from a closed host.
TEST(UninstallNotices, EveryBlockedReasonShowsItsTextItsRecoveryAndCloseFinishes) {
    UninstallSheetsFixture fixture;
    for (const BlockedCase& blocked : blockedCases()) {
        SCOPED_TRACE(blocked.name);
        // The check after Close compares the whole log with a single entry, so what the previous
        // reason logged has to go first.
        fixture.log.clear();
        fixture.flow(UninstallFlow::Blocked{QStringLiteral("Editor"), blocked.reason});
        auto* notice = fixture.sheet<LiveUninstallNoticeSheet>();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->objectName(), QStringLiteral("live.uninstall.blocked"));
        EXPECT_EQ(notice->label(), QStringLiteral("Cannot uninstall Editor"));
        // The list is compared whole, so the notice must show exactly the title and the reason. An
        // extra line, such as a retry note left over from elsewhere, would fail here.
        EXPECT_EQ(textsIn(notice), (QStringList{QStringLiteral("Cannot uninstall Editor"), blocked.text}));
        QStringList expected;
        // The expected identifiers are built from the endings, with Close last. For Running this
        // gives live.uninstall.blocked.try-again, then live.uninstall.blocked.done; for OwnApp it
        // gives the second alone.
        for (const QString& ending : blocked.recovery)
            expected << QStringLiteral("live.uninstall.blocked.") + ending;
        expected << QStringLiteral("live.uninstall.blocked.done");
        EXPECT_EQ(buttonsIn(notice), expected);
        ASSERT_NE(notice->doneButton(), nullptr);
        EXPECT_EQ(notice->doneButton()->text(), QStringLiteral("Close"));
        // findChild also finds hidden children, so this rules out a progress bar that exists in
        // the notice but is merely not shown.
        EXPECT_EQ(notice->findChild<mvdesign::MVProgressBar*>(), nullptr);
        // Two screenshots stand for the table: Running has a recovery button beside Close, OwnApp
        // has Close alone.
        if (blocked.reason == UninstallBlock::Running || blocked.reason == UninstallBlock::OwnApp)
            grabAppearances(*fixture.view, grabName("blocked_") + QLatin1String(blocked.name));

        // Close has to reach the store as one finish call. The flow then goes back to none, and
        // the host follows it down to case 0.
        notice->doneButton()->click();
        fixture.settle();
        EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("finish")});
        EXPECT_EQ(fixture.store().uninstall().flow(), Flow(UninstallFlow::None{}));
        EXPECT_EQ(fixture.host().caseNumber(), 0);
    }
}

// The two keys leave by different routes. Return acts as the Close button and logs finish, while
// Escape ends the flow without that call, so code that relies on finish being called must not
// expect it after Escape.
TEST(UninstallNotices, ReturnClosesABlockedNoticeAndEscapeClosesItToo) {
    UninstallSheetsFixture fixture;
    fixture.flow(UninstallFlow::Blocked{QStringLiteral("Editor"), UninstallBlock::AppleApp});
    ASSERT_NE(fixture.sheet<LiveUninstallNoticeSheet>(), nullptr);
    // Focus is put on the sheet and not on a button, so Return has to find its way to Close
    // through the sheet instead of pressing a button that happens to hold focus.
    fixture.host().sheet()->setFocus();
    pressReturn(fixture);
    EXPECT_EQ(fixture.count(QStringLiteral("finish")), 1);
    EXPECT_EQ(fixture.host().caseNumber(), 0);

    // The Escape half uses a failed notice, which is shown by the same sheet class as a blocked
    // one.
    fixture.flow(UninstallFlow::Failed{QStringLiteral("Editor"), false});
    pressEscape(fixture);
    EXPECT_EQ(fixture.store().uninstall().flow(), Flow(UninstallFlow::None{}));
    // The count is still the 1 from the Return press above. A second finish here would mean that
    // Escape had taken the button's path.
    EXPECT_EQ(fixture.count(QStringLiteral("finish")), 1) << "Escape closes without finishing";
}

// While work is in progress the user can neither cancel nor dismiss the sheet. The test checks
// that there is no button to press and that the two keys which close other notices leave the flow,
// the sheet and the log as they were.
TEST(UninstallNotices, PlanningAndRunningShowABarNoButtonAndIgnoreEscapeAndReturn) {
    struct Case {
        Flow flow;
        const char* name;
        QString id;
        QStringList texts;
    };
    // The first text of each case is the title and is also expected as the accessible name of the
    // dialog, so the two are compared from the same string.
    const std::vector<Case> cases = {
        {UninstallFlow::Planning{QStringLiteral("Editor")},
         "planning",
         QStringLiteral("live.uninstall.planning"),
         {QStringLiteral("Checking Editor"),
          QStringLiteral(
              "Morvane is looking for the app's data and checking it is safe to remove. Nothing is "
              "moved yet.")}},
        {UninstallFlow::Running{QStringLiteral("Editor")},
         "running",
         QStringLiteral("live.uninstall.running"),
         {QStringLiteral("Moving Editor to the Trash"),
          QStringLiteral("Items already moved stay in the Trash. This only takes a moment.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case: nothing the test presses can leave these states, and each
        // case needs a log that starts empty.
        UninstallSheetsFixture fixture;
        fixture.flow(c.flow);
        auto* notice = fixture.sheet<LiveUninstallNoticeSheet>();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->objectName(), c.id);
        EXPECT_EQ(textsIn(notice), c.texts);
        // buttonsIn returns shown buttons, so this says that the user sees none.
        EXPECT_TRUE(buttonsIn(notice).isEmpty());
        auto* bar = notice->findChild<mvdesign::MVProgressBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(fixture.host().container())->text(QAccessible::Name),
                  c.texts.front());
        grabAppearances(*fixture.view, grabName(c.name));

        // There is no button to take the focus, so the helpers send the keys to whatever does have
        // it, or to the view itself if nothing has.
        pressEscape(fixture);
        pressReturn(fixture);
        // The flow is compared as a whole, with the app name it carries. The pointer check below
        // adds that the notice was neither closed nor built anew.
        EXPECT_EQ(fixture.store().uninstall().flow(), c.flow);
        EXPECT_EQ(fixture.sheet<LiveUninstallNoticeSheet>(), notice);
        EXPECT_TRUE(fixture.log.empty());
    }
}

// The second field of Failed decides between two notices. When it is true, items may already have
// moved, so the notice points to the Trash and offers no retry. When it is false, nothing was
// moved and Try again is offered. A third field, left out in the first two flows, selects the
// notice about unreadable exclusions.
TEST(UninstallNotices, AFailureBeforeTheStartOffersTryAgainAndOneAfterItDoesNot) {
    UninstallSheetsFixture fixture;
    fixture.flow(UninstallFlow::Failed{QStringLiteral("Editor"), true});
    auto* interrupted = fixture.sheet<LiveUninstallNoticeSheet>();
    ASSERT_NE(interrupted, nullptr);
    EXPECT_EQ(interrupted->objectName(), QStringLiteral("live.uninstall.failed"));
    EXPECT_EQ(
        textsIn(interrupted),
        (QStringList{QStringLiteral("Uninstall was interrupted"),
                     QStringLiteral("Some items of Editor may already be in the Trash. Check the Trash; "
                                    "Morvane keeps a record of what it moved.")}));
    // Try again is missing on purpose: some items may already be in the Trash, and the text sends
    // the user there to look first.
    EXPECT_EQ(buttonsIn(interrupted), QStringList{QStringLiteral("live.uninstall.failed.done")});
    EXPECT_EQ(interrupted->doneButton()->text(), QStringLiteral("Done"));
    grabAppearances(*fixture.view, grabName("failed_interrupted"));

    // The flow goes from one Failed straight to another, and the sheet must change its title, text
    // and buttons with it. The sheet is looked up again after each change, as the earlier pointer
    // may no longer be the one on show.
    fixture.flow(UninstallFlow::Failed{QStringLiteral("Editor"), false});
    auto* notStarted = fixture.sheet<LiveUninstallNoticeSheet>();
    ASSERT_NE(notStarted, nullptr);
    EXPECT_EQ(textsIn(notStarted),
              (QStringList{
                  QStringLiteral("Uninstall did not start"),
                  QStringLiteral("Morvane could not prepare the uninstall of Editor. Nothing was moved.")}));
    EXPECT_EQ(buttonsIn(notStarted), (QStringList{QStringLiteral("live.uninstall.failed.try-again"),
                                                  QStringLiteral("live.uninstall.failed.done")}));
    grabAppearances(*fixture.view, grabName("failed_not_started"));

    // Setting the third field replaces both the title and the text of the plain "did not start"
    // notice, but the buttons stay the same, since nothing was moved here either.
    fixture.flow(UninstallFlow::Failed{QStringLiteral("Editor"), false, true});
    auto* unreadable = fixture.sheet<LiveUninstallNoticeSheet>();
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(
        textsIn(unreadable),
        (QStringList{QStringLiteral("Your exclusions could not be read"),
                     QStringLiteral("Morvane could not read the exclusions saved in your settings, so it "
                                    "cannot tell what you excluded. Nothing was moved. Open Settings to "
                                    "check them, then try again.")}));
    EXPECT_EQ(buttonsIn(unreadable), (QStringList{QStringLiteral("live.uninstall.failed.try-again"),
                                                  QStringLiteral("live.uninstall.failed.done")}));
    grabAppearances(*fixture.view, grabName("failed_exclusions_unreadable"));
    unreadable->doneButton()->click();
    fixture.settle();
    // One finish for three notices: replacing a notice with another makes no store call, and the
    // single entry comes from the last button press.
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("finish")});
    EXPECT_EQ(fixture.host().caseNumber(), 0);
}

// Follows the retry note through its life. It appears when Try again is refused because another
// flow is busy, stays in the store when Escape closes the notice, shows again when the same notice
// comes back, and is cleared by Close.
TEST(UninstallNotices, TheRetryNoticeShowsOnTheNoticeStaysAfterEscapeAndGoesWithClose) {
    UninstallSheetsFixture fixture;
    fixture.startEditor();
    // Here the store arrives at the blocked flow by itself through startEditor() rather than being
    // handed one. The rest of the test needs this notice and its Try again button, so any other
    // flow ends it here.
    ASSERT_EQ(fixture.store().uninstall().flow(),
              Flow(UninstallFlow::Blocked{QStringLiteral("Editor"), UninstallBlock::Running}));
    const QString note = QStringLiteral("live.uninstall.blocked.retry-note");
    EXPECT_FALSE(fixture.shows(note));

    // Another flow is busy: Try again leaves the notice and says to wait.
    fixture.store().trash().setFlow(mvcore::LiveTrashModel::Flows::Result{});
    // The trash flow was set to a result just above, which makes it count as busy. It is set back
    // to none after the click, so the note seen below has outlived its cause.
    auto* tryAgain = fixture.find<MVButton>(QStringLiteral("live.uninstall.blocked.try-again"));
    ASSERT_NE(tryAgain, nullptr);
    tryAgain->click();
    fixture.settle();
    fixture.store().trash().setFlow(mvcore::LiveTrashModel::Flows::None{});
    fixture.settle();
    // The press is logged as a perform call even though the retry was turned down, so the log
    // shows which control was used and not whether it had an effect.
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("perform:try-again")});
    ASSERT_TRUE(fixture.shows(note));
    EXPECT_EQ(fixture.find<SheetText>(note)->paragraph(),
              QStringLiteral("Try again in a moment: another action is in progress."));
    // The same button object must still be there: the note is added to the notice in place, and a
    // rebuild would replace the control the user has just pressed.
    EXPECT_EQ(fixture.find<MVButton>(QStringLiteral("live.uninstall.blocked.try-again")), tryAgain)
        << "the buttons stay";
    const QWidget* notes = fixture.find(note);
    const QWidget* close = fixture.find(QStringLiteral("live.uninstall.blocked.done"));
    // The note belongs between the recovery buttons and Close. The widgets may have different
    // parents, so their tops are compared in the sheet's coordinates.
    EXPECT_LT(tryAgain->mapTo(fixture.host().sheet(), QPoint()).y(),
              notes->mapTo(fixture.host().sheet(), QPoint()).y());
    EXPECT_LT(notes->mapTo(fixture.host().sheet(), QPoint()).y(),
              close->mapTo(fixture.host().sheet(), QPoint()).y());
    grabAppearances(*fixture.view, grabName("blocked_retry_note"));

    // Escape closes the notice; the store keeps its notice.
    pressEscape(fixture);
    EXPECT_EQ(fixture.host().caseNumber(), 0);
    // The notice is held by the store and not by the sheet, which is why it can show again when
    // startEditor() brings the blocked sheet back below.
    EXPECT_TRUE(fixture.store().retryNotice().has_value());
    fixture.startEditor();
    ASSERT_TRUE(fixture.shows(note));

    fixture.find<MVButton>(QStringLiteral("live.uninstall.blocked.done"))->click();
    fixture.settle();
    // Close differs from Escape here: besides ending the flow it drops the stored notice, so a
    // later blocked sheet opens without the note.
    EXPECT_EQ(fixture.store().retryNotice(), std::nullopt);
    EXPECT_EQ(fixture.host().caseNumber(), 0);

    // Try again when nothing else runs plans again: the planning notice.
    fixture.log.clear();
    fixture.startEditor();
    // The answer for planning is changed after startEditor() has brought up the blocked notice, so
    // it is the retry that meets it.
    fixture.planAnswer = std::unexpected(mvengine::EngineError::Unsupported);
    fixture.find<MVButton>(QStringLiteral("live.uninstall.blocked.try-again"))->click();
    fixture.settle();
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("perform:try-again")});
    // The check is that the retry left the blocked state. It does not fix which flow comes next,
    // as that depends on how far planning with this error has run by now.
    EXPECT_FALSE(std::holds_alternative<UninstallFlow::Blocked>(fixture.store().uninstall().flow()));
}

// ---------------------------------------------------------- confirmation

TEST(UninstallConfirmSheet, ShowsTheBundleAlwaysMovedAndTicksRelatedRowsOnTheSameSheet) {
    UninstallSheetsFixture fixture;
    // Two related rows cover both starting states. r0 has the helper's default confidence and
    // starts ticked; r1 is marked Possible, starts unticked and carries a suffix in its name.
    // Their sizes differ, so the total shows which of them was counted.
    fixture.flow(
        UninstallFlow::Confirm{editorPlan({relatedRow("r0", "~/Library/Caches/com.example.Editor", 2'000'000),
                                           relatedRow("r1", "~/Library/Preferences/Editor Helper", 300'000,
                                                      mvengine::AppsLeftoverConfidence::Possible)})});
    auto* confirm = fixture.sheet<LiveUninstallConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->label(), QStringLiteral("Uninstall Editor"));
    const QStringList texts = textsIn(confirm);
    // The texts are indexed on the next lines, so a list that is too short has to stop the test
    // before it reads past the end.
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("Uninstall Editor?"));
    EXPECT_EQ(texts[1],
              QStringLiteral("The app and the data you tick below are moved to the Trash. You can put "
                             "them back from the Trash."));
    EXPECT_TRUE(texts.contains(QStringLiteral("Editor")));
    EXPECT_TRUE(texts.contains(QStringLiteral("com.example.Editor")));
    // The row shows the last part of the path, here "Editor Helper", with the suffix for a
    // possible match. The next check makes sure that the suffix does not spread to the certain
    // row.
    EXPECT_TRUE(texts.contains(QStringLiteral("Editor Helper (possible match)")));
    EXPECT_FALSE(texts.contains(QStringLiteral("com.example.Editor (possible match)")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("live.uninstall.withheld")));

    // The bundle has no box: it always goes.
    EXPECT_EQ(fixture.find(QStringLiteral("live.uninstall.item.bundle")), nullptr);
    auto* always = fixture.find<mvdesign::MVIconView>(QStringLiteral("live.uninstall.always"));
    ASSERT_NE(always, nullptr);
    EXPECT_EQ(always->icon(), mvdesign::MVIcon::check_circle);
    // The icon is the only sign in the row that the bundle cannot be left out, so its meaning must
    // also be there in words for a screen reader.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(always)->text(QAccessible::Name),
              QStringLiteral("Always moved"));

    auto* box = fixture.find<mvdesign::MVCheckbox>(QStringLiteral("live.uninstall.item.r0"));
    ASSERT_NE(box, nullptr);
    // A certain match starts ticked and a possible one does not, so data that may belong to
    // another app is moved only if the user asks for it.
    EXPECT_EQ(box->state(), mvdesign::MVCheckState::on);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name),
              QStringLiteral("com.example.Editor"));
    EXPECT_EQ(fixture.find<mvdesign::MVCheckbox>(QStringLiteral("live.uninstall.item.r1"))->state(),
              mvdesign::MVCheckState::off);
    // 5.0 MB for the bundle plus 2.0 MB for r0. The 0.3 MB of r1 is not in the total because its
    // box is off; counting it would give 7.3 MB.
    EXPECT_EQ(confirm->totalSize()->paragraph(), QStringLiteral("7.0 MB"));
    fixture.settle();
    // Focus starts on Cancel, so a key pressed by habit as the sheet opens does not land on the
    // button that moves the app.
    EXPECT_EQ(focused(), confirm->cancelButton());

    // Unticking lowers the total at once; the sheet, its box and the focus
    // stay.
    box->setFocus(Qt::TabFocusReason);
    // The box gets the focus explicitly before the click, so the later focus check tests that the
    // update keeps it and does not depend on whether a click moves focus.
    mvdesign::testing::click(box);
    fixture.settle();
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("toggle:r0")});
    // Toggling goes through the store and comes back as a changed plan. The sheet and the box must
    // be the same objects afterwards, since building them anew would lose the focus the user is
    // working with.
    EXPECT_EQ(fixture.sheet<LiveUninstallConfirmSheet>(), confirm);
    EXPECT_EQ(fixture.find<mvdesign::MVCheckbox>(QStringLiteral("live.uninstall.item.r0")), box);
    EXPECT_EQ(box->state(), mvdesign::MVCheckState::off);
    // Without r0 the bundle remains: 7.0 MB less 2.0 MB. Ticking the box again below brings back
    // the first total, so the sum follows the boxes in both directions.
    EXPECT_EQ(confirm->totalSize()->paragraph(), QStringLiteral("5.0 MB"));
    EXPECT_EQ(focused(), box);
    mvdesign::testing::click(box);
    fixture.settle();
    EXPECT_EQ(confirm->totalSize()->paragraph(), QStringLiteral("7.0 MB"));
    EXPECT_EQ(box->state(), mvdesign::MVCheckState::on);
}

TEST(UninstallConfirmSheet, AWithheldPlanSaysItsDataIsKept) {
    UninstallSheetsFixture fixture;
    mvcore::LiveUninstallPlan plan = editorPlan({});
    // The flag alone brings up the line about kept data. The plan has no related rows, so the
    // sheet lists the bundle and nothing else.
    plan.plan.relatedWithheldForOtherInstall = true;
    fixture.flow(UninstallFlow::Confirm{plan});
    ASSERT_TRUE(fixture.shows(QStringLiteral("live.uninstall.withheld")));
    EXPECT_TRUE(textsIn(fixture.host().sheet())
                    .contains(QStringLiteral("Another copy of this app is installed, so its data is kept.")));
    // y() is relative to a widget's own parent. The list sits one level deeper than the text, so
    // its parent's position is the one to compare.
    EXPECT_LT(fixture.find(QStringLiteral("live.uninstall.withheld"))->y(),
              fixture.find(QStringLiteral("live.uninstall.items"))->parentWidget()->y());
    // With its data withheld the total is the bundle's 5.0 MB by itself.
    EXPECT_EQ(fixture.sheet<LiveUninstallConfirmSheet>()->totalSize()->paragraph(), QStringLiteral("5.0 MB"));
}

// Guards the one step that moves files. Neither Return nor Enter may trigger it from either
// button, Space and a click do, and two quick presses count once. Escape and Cancel both return
// the flow to none.
TEST(UninstallConfirmSheet, ReturnDoesNothingEscapeCancelsAndOnlyAClickOrSpaceConfirmsOnce) {
    UninstallSheetsFixture fixture;
    fixture.flow(UninstallFlow::Confirm{editorPlan({relatedRow("r0", "~/Library/Caches/x", 10)})});
    auto* confirm = fixture.sheet<LiveUninstallConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(focused(), confirm->cancelButton());
    EXPECT_EQ(confirm->cancelButton()->objectName(), QStringLiteral("live.uninstall.cancel"));
    MVButton* move = confirm->moveButton();
    EXPECT_EQ(move->objectName(), QStringLiteral("live.uninstall.confirm"));
    EXPECT_EQ(move->text(), QStringLiteral("Move to Trash"));
    // Return could reach the move button without focus through a default button or a shortcut.
    // Both are ruled out here, and the loop below covers Return pressed with the focus on a
    // button.
    EXPECT_EQ(confirm->defaultButton(), nullptr);
    EXPECT_TRUE(move->shortcut().isEmpty());

    // The casts give both buttons one common pointer type for the list. Return and Enter are
    // separate keys in Qt, the second being the one on the keypad, so each is sent.
    for (QWidget* control : {static_cast<QWidget*>(confirm->cancelButton()), static_cast<QWidget*>(move)}) {
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Enter);
        fixture.settle();
    }
    // Empty means more than no confirm: Return on Cancel did not cancel either, so these keys do
    // nothing on both buttons.
    EXPECT_TRUE(fixture.log.empty());

    // There is no settle between Space and the click, so the second press follows before the test
    // has given the sheet a turn to react. The sheet itself has to refuse it.
    QTest::keyClick(move, Qt::Key_Space);
    QTest::mouseClick(move, Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("confirm")})
        << "pressed twice, confirmed once";

    // A fresh confirmation: Escape cancels the review.
    fixture.log.clear();
    // Going through none closes the sheet whose confirmation is already used up, so the next
    // Confirm gets a new one.
    fixture.flow(UninstallFlow::None{});
    fixture.flow(UninstallFlow::Confirm{editorPlan({})});
    pressEscape(fixture);
    EXPECT_EQ(fixture.store().uninstall().flow(), Flow(UninstallFlow::None{}));
    EXPECT_EQ(fixture.host().caseNumber(), 0);

    fixture.flow(UninstallFlow::Confirm{editorPlan({})});
    fixture.sheet<LiveUninstallConfirmSheet>()->cancelButton()->click();
    fixture.settle();
    // The log was last cleared before the Escape above, and it holds just the cancel from this
    // button. Escape ended the flow without logging a cancel of its own.
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("cancel")});
    EXPECT_EQ(fixture.host().caseNumber(), 0);
}

// Runs one long list in two window sizes, each with its own limit for the list and for the whole
// sheet, so the buttons below the list cannot be pushed out of the window.
TEST(UninstallConfirmSheet, ALongListIsCappedInsideTheSheetInCompactAndRegularWindows) {
    struct Size {
        int width;
        int height;
        const char* name;
        int listCap;
        int sheetCap;
    };
    // The smaller window must use the smaller limits: 160 instead of 240 for the list and 640
    // instead of 820 for the sheet.
    for (const Size& size : {Size{1440, 960, "regular", 240, 820}, Size{1100, 760, "compact", 160, 640}}) {
        SCOPED_TRACE(size.name);
        UninstallSheetsFixture fixture(size.width, size.height);
        fixture.flow(UninstallFlow::Confirm{editorPlan(manyRelated(24))});
        auto* confirm = fixture.sheet<LiveUninstallConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        ASSERT_NE(confirm->itemList(), nullptr);
        // This makes the two limits below meaningful: if 24 rows fitted without scrolling, a list
        // with no cap at all could pass them.
        EXPECT_TRUE(confirm->itemList()->overflows());
        // The extra 2 allows the list's widget to be slightly taller than the cap itself.
        EXPECT_LE(confirm->itemList()->height(), size.listCap + 2);
        EXPECT_LE(fixture.sheetFrame().height(), size.sheetCap);
        grabAppearances(*fixture.view, grabName("confirm_long_") + QLatin1String(size.name));
    }
}

// ---------------------------------------------------------------- result

TEST(UninstallResultSheet, TitlesFollowWhatMovedAndTheSummaryItsAllocation) {
    // These three give the table its left and unknown items: an item in use is known to have
    // stayed, while one that timed out may or may not have moved.
    const mvengine::ItemResult bundleTimedOut{"bundle", mvengine::ItemOutcomeTimedOut{}};
    const mvengine::ItemResult r0InUse{"r0", mvengine::ItemOutcomeInUse{}};
    const mvengine::ItemResult r1TimedOut{"r1", mvengine::ItemOutcomeTimedOut{}};
    // summaryStart is just the beginning of the summary, because in some cases more text follows.
    // The title is compared in full.
    struct Case {
        const char* name;
        std::vector<mvengine::ItemResult> items;
        mvengine::AllocationAmount moved;
        QString title;
        QString summaryStart;
    };
    // The bundle's outcome picks the title first: moved, unknown or not removed. The related items
    // then add an ending to the moved title alone. The amount picks the summary: a measured
    // 7'000'000 reads "7.0 MB", an estimate is introduced as one, and with no amount the items are
    // counted instead.
    const std::vector<Case> cases = {
        {"everything moved",
         {trashed("bundle"), trashed("r0")},
         mvengine::AllocationAmountMeasured{7'000'000},
         QStringLiteral("Editor was moved to the Trash"),
         QStringLiteral("7.0 MB moved to the Trash (2 items)")},
        {"estimated",
         {trashed("bundle")},
         mvengine::AllocationAmountEstimated{5'000'000},
         QStringLiteral("Editor was moved to the Trash"),
         QStringLiteral("Estimated 5.0 MB moved to the Trash (1 item)")},
        {"some data left",
         {trashed("bundle"), r0InUse},
         mvengine::AllocationAmountMeasured{5'000'000},
         QStringLiteral("Editor was moved to the Trash; some data was not moved"),
         QStringLiteral("5.0 MB")},
        {"some data unknown",
         {trashed("bundle"), r1TimedOut},
         mvengine::AllocationAmountUnavailable{},
         QStringLiteral("Editor was moved to the Trash; some data outcomes are unknown"),
         QStringLiteral("1 item confirmed as moved to the Trash. 1 item has an unknown movement outcome.")},
        {"bundle unknown",
         {bundleTimedOut},
         mvengine::AllocationAmountUnavailable{},
         QStringLiteral("Editor: removal outcome unknown"),
         QStringLiteral("1 item has an unknown")},
        {"nothing moved",
         {{"bundle", mvengine::ItemOutcomeInUse{}}},
         mvengine::AllocationAmountUnavailable{},
         QStringLiteral("Editor was not removed"),
         QStringLiteral("Nothing was moved.")},
    };
    UninstallSheetsFixture fixture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.flow(UninstallFlow::Result{editorOutcome(c.items, c.moved)});
        auto* result = fixture.sheet<LiveUninstallResultSheet>();
        ASSERT_NE(result, nullptr);
        const QStringList texts = textsIn(result);
        ASSERT_GE(texts.size(), 2);
        EXPECT_EQ(texts[0], c.title);
        EXPECT_TRUE(texts[1].startsWith(c.summaryStart)) << texts[1].toStdString();
        EXPECT_EQ(result->label(), c.title);
        // isSuccess is true in the two cases where every item moved, whether the size was measured
        // or estimated. The names are compared as string_view because == on two char pointers
        // would compare addresses.
        EXPECT_EQ(LiveUninstallResultSheet::isSuccess(editorOutcome(c.items, c.moved)),
                  std::string_view(c.name) == "everything moved" || std::string_view(c.name) == "estimated");
    }
}

// The plain success: nothing is left over, so the sheet has no sections and no button but Done,
// which has the focus from the start.
TEST(UninstallResultSheet, EverythingMovedShowsNoSectionsNoRecoveryAndFocusesDone) {
    UninstallSheetsFixture fixture;
    fixture.flow(UninstallFlow::Result{editorOutcome({trashed("bundle"), trashed("r0"), trashed("r1")})});
    auto* result = fixture.sheet<LiveUninstallResultSheet>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(buttonsIn(result), QStringList{QStringLiteral("live.uninstall.done")});
    EXPECT_FALSE(fixture.shows(QStringLiteral("live.uninstall.result.left")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("live.uninstall.result.unknown")));
    EXPECT_EQ(focused(), result->doneButton());
    grabAppearances(*fixture.view, grabName("result_success"));

    // Escape does nothing; Return runs Done.
    pressEscape(fixture);
    // Unlike the notices and the confirmation, a result does not close on Escape. The user leaves
    // it through Done, which makes sure that finish is called.
    EXPECT_EQ(fixture.sheet<LiveUninstallResultSheet>(), result);
    EXPECT_TRUE(fixture.log.empty());
    pressReturn(fixture);
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("finish")});
    EXPECT_EQ(fixture.host().caseNumber(), 0);
}

// Both items fail in the same way but get different advice. The bundle is pointed to App
// Management or Finder, and the related item to folder access or Full Disk Access, so the text
// depends on which item was refused as well as on how.
TEST(UninstallResultSheet, ARefusedBundleIsLeftInPlaceWithItsPermissionTextAndThreeWaysOut) {
    UninstallSheetsFixture fixture;
    fixture.flow(UninstallFlow::Result{editorOutcome({{"bundle", mvengine::ItemOutcomePermissionDenied{}},
                                                      {"r0", mvengine::ItemOutcomePermissionDenied{}}},
                                                     mvengine::AllocationAmountUnavailable{})});
    auto* result = fixture.sheet<LiveUninstallResultSheet>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(textsIn(result).front(), QStringLiteral("Editor was not removed"));
    auto* left = fixture.find(QStringLiteral("live.uninstall.result.left"));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(left)->text(QAccessible::Name),
              QStringLiteral("Left in place"));
    // Each item gives two texts, its name and then its reason, in the order of the outcome's
    // items.
    EXPECT_EQ(textsIn(left),
              (QStringList{QStringLiteral("Editor"),
                           QStringLiteral("Permission denied - allow Morvane under App Management in "
                                          "Privacy & Security, or remove the app in Finder"),
                           QStringLiteral("com.example.Editor"),
                           QStringLiteral("Permission denied - check folder access or Full Disk "
                                          "Access")}));
    // The heading is drawn in capitals and sits beside the list, in the same parent. The list's
    // accessible name has the same words in normal case, so they are not read out as capitals.
    EXPECT_TRUE(textsIn(left->parentWidget()).contains(QStringLiteral("LEFT IN PLACE")));
    // The actions follow the items: three for the bundle, then Full Disk Access for r0, with Done
    // last. Try again is offered here because the app itself is still in place.
    EXPECT_EQ(buttonsIn(result), (QStringList{QStringLiteral("live.uninstall.result.open-app-management"),
                                              QStringLiteral("live.uninstall.result.show-in-finder"),
                                              QStringLiteral("live.uninstall.result.try-again"),
                                              QStringLiteral("live.uninstall.result.open-full-disk-access"),
                                              QStringLiteral("live.uninstall.done")}));

    // This system opens no privacy pane: the sheet stays.
    fixture.find<MVButton>(QStringLiteral("live.uninstall.result.open-app-management"))->click();
    fixture.settle();
    // The press is logged although no pane opened, and the sheet stays with its other ways out
    // still on offer.
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("perform:open-app-management")});
    EXPECT_EQ(fixture.sheet<LiveUninstallResultSheet>(), result);
}

// With the app already gone from its place, the refused data offers no retry and no App
// Management, which shows that those actions in the test above came from the bundle.
TEST(UninstallResultSheet, ARelatedItemRefusedBesideAMovedBundleOffersOnlyFullDiskAccess) {
    UninstallSheetsFixture fixture;
    fixture.flow(UninstallFlow::Result{editorOutcome({trashed("bundle"),
                                                      {"r0", mvengine::ItemOutcomePermissionDenied{}},
                                                      {"r1", mvengine::ItemOutcomePermissionDenied{}}})});
    auto* result = fixture.sheet<LiveUninstallResultSheet>();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(textsIn(result).front().endsWith(QStringLiteral("; some data was not moved")));
    // r0 and r1 each ask for the same action. It appears once because the actions are merged
    // across items, not shown beside each item.
    EXPECT_EQ(buttonsIn(result), (QStringList{QStringLiteral("live.uninstall.result.open-full-disk-access"),
                                              QStringLiteral("live.uninstall.done")}))
        << "two items offering one action show it once";
}

// Sorts four outcomes into two sections: in use, permission denied and gone count as left in
// place, and a timeout counts as unknown. r9 has no row in the plan, so there is no name to look
// up and the sheet falls back to "Item".
TEST(UninstallResultSheet, BothSectionsWithRecoveryAndAnItemOutsideThePlanReadItem) {
    UninstallSheetsFixture fixture;
    fixture.flow(UninstallFlow::Result{editorOutcome({{"bundle", mvengine::ItemOutcomeInUse{}},
                                                      {"r0", mvengine::ItemOutcomePermissionDenied{}},
                                                      {"r1", mvengine::ItemOutcomeTimedOut{}},
                                                      {"r9", mvengine::ItemOutcomeGone{}}},
                                                     mvengine::AllocationAmountUnavailable{})});
    auto* result = fixture.sheet<LiveUninstallResultSheet>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(textsIn(result).front(), QStringLiteral("Editor was not removed"));
    auto* unknown = fixture.find(QStringLiteral("live.uninstall.result.unknown"));
    auto* left = fixture.find(QStringLiteral("live.uninstall.result.left"));
    ASSERT_NE(unknown, nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_LT(left->mapTo(result, QPoint()).y(), unknown->mapTo(result, QPoint()).y());
    // The name here is r1's row from the plan. The bundle, which is also called Editor, is in the
    // other section because it was in use.
    EXPECT_EQ(textsIn(unknown),
              (QStringList{QStringLiteral("Editor"),
                           QStringLiteral("No answer from the disk - check the Trash before trying "
                                          "again")}));
    EXPECT_TRUE(textsIn(unknown->parentWidget()).contains(QStringLiteral("OUTCOME UNKNOWN")));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(unknown)->text(QAccessible::Name),
              QStringLiteral("Outcome unknown"));
    const QStringList leftTexts = textsIn(left);
    // Three items with two texts each make six: 0 and 1 are the bundle, 2 and 3 are r0, 4 and 5
    // are r9. The exact size is asserted because the checks below use these positions.
    ASSERT_EQ(leftTexts.size(), 6);
    EXPECT_EQ(leftTexts[0], QStringLiteral("Editor"));
    EXPECT_EQ(leftTexts[1], QStringLiteral("In use by an app - close it and try again"));
    EXPECT_EQ(leftTexts[2], QStringLiteral("com.example.Editor"));
    EXPECT_EQ(leftTexts[4], QStringLiteral("Item"));
    // The list has a fixed maximum height, so a long result scrolls inside its section instead of
    // stretching the sheet.
    EXPECT_LE(left->height(), LiveUninstallResultSheet::itemsMaxHeight);
    // The bundle in use accounts for Try again and r0 for Full Disk Access. The timed-out and the
    // missing item add no further button.
    EXPECT_EQ(buttonsIn(result), (QStringList{QStringLiteral("live.uninstall.result.try-again"),
                                              QStringLiteral("live.uninstall.result.open-full-disk-access"),
                                              QStringLiteral("live.uninstall.done")}));
    grabAppearances(*fixture.view, grabName("result_sections"));
}

// The result has its own retry note, with its own identifier but the same text and life as the one
// on the blocked notice.
TEST(UninstallResultSheet, TheRetryNoticeShowsAboveDoneAndDoneClearsIt) {
    UninstallSheetsFixture fixture;
    fixture.startEditor();  // the flow's target
    // A bundle in use is chosen because that outcome offers the Try again button this test has to
    // press.
    fixture.flow(UninstallFlow::Result{
        editorOutcome({{"bundle", mvengine::ItemOutcomeInUse{}}}, mvengine::AllocationAmountUnavailable{})});
    // The other flow is busy just for the time of the click. It is cleared before the checks, so
    // the note must stay up without it.
    fixture.store().trash().setFlow(mvcore::LiveTrashModel::Flows::Result{});
    fixture.find<MVButton>(QStringLiteral("live.uninstall.result.try-again"))->click();
    fixture.settle();
    fixture.store().trash().setFlow(mvcore::LiveTrashModel::Flows::None{});
    fixture.settle();
    const QString note = QStringLiteral("live.uninstall.result.retry-note");
    ASSERT_TRUE(fixture.shows(note));
    EXPECT_EQ(fixture.find<SheetText>(note)->paragraph(),
              QStringLiteral("Try again in a moment: another action is in progress."));
    auto* result = fixture.sheet<LiveUninstallResultSheet>();
    ASSERT_NE(result, nullptr);
    EXPECT_LT(fixture.find(note)->mapTo(result, QPoint()).y(),
              result->doneButton()->mapTo(result, QPoint()).y());
    result->doneButton()->click();
    fixture.settle();
    // Done drops the stored notice as well as ending the flow, so the note does not turn up on the
    // next sheet.
    EXPECT_EQ(fixture.store().retryNotice(), std::nullopt);
    EXPECT_EQ(fixture.host().caseNumber(), 0);
}

// Covers a refusal found when the uninstall ran and not while it was being planned. The user gets
// a result sheet, but with the explanation and the recovery that the blocked notice gives for the
// same reason.
TEST(UninstallResultSheet, ARefusalWhenItRanShowsTheBlockedTextAndItsRecoveryFirst) {
    UninstallSheetsFixture fixture;
    mvcore::LiveUninstallOutcome outcome =
        editorOutcome({{"bundle", mvengine::ItemOutcomeSkipped{mvengine::SkipReason::UninstallBlocked}}},
                      mvengine::AllocationAmountUnavailable{});
    // The item only says that it was skipped because the uninstall was blocked. The reason itself
    // is held on the result, and the text and the Show in Finder button are taken from it.
    outcome.result.blocked = UninstallBlock::NotRemovable;
    fixture.flow(UninstallFlow::Result{outcome});
    auto* result = fixture.sheet<LiveUninstallResultSheet>();
    ASSERT_NE(result, nullptr);
    // The blocked text takes the place of the usual summary in second position, and matches the
    // NotRemovable row of blockedCases() word for word. A change to that text has to be made in
    // both tests.
    EXPECT_EQ(textsIn(result)[1],
              QStringLiteral("Editor cannot be removed from here: its folder is read-only or "
                             "the app is locked. Nothing was changed."));
    // Show in Finder is the recovery that the NotRemovable notice offers, and it comes ahead of
    // Try again. Done closes the row, as on the other results.
    EXPECT_EQ(buttonsIn(result), (QStringList{QStringLiteral("live.uninstall.result.show-in-finder"),
                                              QStringLiteral("live.uninstall.result.try-again"),
                                              QStringLiteral("live.uninstall.done")}));
}

}  // namespace mvfeatures::uninstall_sheets_test
