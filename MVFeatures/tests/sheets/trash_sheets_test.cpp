// The Empty Trash sheets on the shell's sheet layer, in a regular
// (1440 × 960) and a compact (1100 × 760) window, over a store whose Empty
// Trash flow each test sets: what each case shows, which store call each
// control makes, which keys do nothing, and that nothing is deleted
// without the confirmation. The sheets' calls are recorded (finishing also
// closes the store's flow); Escape goes through the store's own chain.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/sheets/LiveTrashSheets.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "MVFeatures/shell/ShellStoreCalls.h"
#include "support/appearances.h"
#include "support/input.h"
#include "view_models/ShellTestSupport.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::LiveTrashModel;
using mvdesign::MVButton;
using TrashCases = mvcore::TrashFlows;

// Drives the Empty Trash sheets from outside: a test puts a flow value into the store, lets the
// event loop turn, then reads the sheet the host shows and presses its controls. Plans and
// outcomes are built in memory by two helpers. The sheets' calls land in a log instead of the
// store, except that finishing does both, so a flow that closes with an empty log was closed by
// the store's own Escape handling. Layout tests repeat over both window sizes with a fresh fixture
// per pass, which keeps log, focus and flow apart.
struct WindowSize {
    int width;
    int height;
    const char* name;
};
// The name goes into the failure trace and the picture's file name, so it has to differ between
// sizes or one picture would take the other's name.
constexpr WindowSize regular{1440, 960, "regular"};
constexpr WindowSize compact{1100, 760, "compact"};
// The loops over window sizes read this array; a size added here is picked up by them without
// further change.
constexpr WindowSize sizes[] = {regular, compact};

// A plan of `ours` items of Morvane's (1 MB each, the odd ones folders)
// beside `users` of the user's.
mvengine::EmptyTrashPlan trashPlan(std::uint32_t ours, std::uint32_t users, std::uint32_t unreadable = 0) {
    // For `trashPlan(3, 2)` the result has itemCount 3, items t0, t1 and t2, and totalBytes
    // 3,000,000. The user's 2 items are a bare count with no entries. The total starts at zero
    // because the loop adds it up.
    mvengine::EmptyTrashPlan plan{.planId = "trash-plan-1",
                                  .itemCount = ours,
                                  .totalBytes = 0,
                                  .userCount = users,
                                  .unreadableFolders = unreadable,
                                  .items = {},
                                  .heldItems = {}};
    for (std::uint32_t index = 0; index < ours; ++index) {
        // The last value marks a folder: t1 and t3 are folders, t0 and t2 are files. A test that
        // needs a folder can therefore take `items[1]` of a plan of two or more.
        plan.items.push_back({"t" + std::to_string(index), 1'000'000, index % 2 == 1});
        plan.totalBytes += 1'000'000;
    }
    return plan;
}

// The outcome of `plan` with one result per item, in order.
mvcore::LiveTrashOutcome trashOutcome(const mvengine::EmptyTrashPlan& plan,
                                      const std::vector<mvengine::EmptyTrashOutcome>& outcomes) {
    // The plan is copied in, so the outcome stays whole when the caller changes or drops its own
    // plan.
    mvcore::LiveTrashOutcome outcome{.plan = plan, .result = {}};
    outcome.result.planId = plan.planId;
    outcome.result.operationId = plan.planId;
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        // Results are paired with items by position. `at` throws when there are more outcomes than
        // items; with fewer, the items at the end get no result.
        outcome.result.items.push_back({plan.items.at(index).itemId, outcomes[index]});
        // Deleted items alone add to the freed bytes, at the fixed size `trashPlan` gives them.
        // Two deleted out of ten make 2,000,000, whatever the other eight are.
        if (std::holds_alternative<mvengine::EmptyTrashOutcomeDeleted>(outcomes[index]))
            outcome.result.freedBytes += 1'000'000;
    }
    return outcome;
}

// Member order matters: the shell model is built from the store, and the view from both.
// Destruction runs backwards, so the view goes first, while the log its callbacks write to still
// exists. Those callbacks hold `this`, so a fixture has to stay where it was built.
struct TrashSheetsFixture {
    mvcore::testing::ShellStore store;
    mvcore::LiveShellViewModel shell{store.store()};
    std::vector<QString> log;
    std::unique_ptr<LiveShellView> view;

    explicit TrashSheetsFixture(const WindowSize& size = regular) {
        shell.setShellReachable(true);
        // Starts from the store's real calls and replaces the group for the Trash sheets, so the
        // rest of the shell stays wired to the store.
        ShellStoreCalls calls = ShellStoreCalls::of(store.store());
        // Makes a callback that logs its own name and does nothing else. The store's flow
        // therefore stays as it was after a cancel, confirm or stop, and a test can press the same
        // button again and count the calls. The captured pointer is good because the names are
        // string literals.
        const auto note = [this](const char* name) {
            return [this, name] { log.push_back(QString::fromLatin1(name)); };
        };
        calls.trashSheet = TrashSheetCalls{
            .cancelEmptyTrashReview = note("cancelEmptyTrashReview"),
            .confirmEmptyTrash = note("confirmEmptyTrash"),
            .stopEmptyTrash = note("stopEmptyTrash"),
            .finishEmptyTrash =
                [this] {
                    // Logged and also passed on, so that Done really closes the sheet and tests
                    // can check both the call and the flow going back to None.
                    log.push_back(QStringLiteral("finishEmptyTrash"));
                    store.store().finishEmptyTrash();
                },
        };
        view = std::make_unique<LiveShellView>(store.store(), shell, nullptr, calls);
        mvdesign::setTheme(view.get(), mvdesign::MVTheme::light);
        view->resize(size.width, size.height);
        view->show();
        // Qt reports a focus widget just for the active window; without this the focus checks
        // would see null.
        QApplication::setActiveWindow(view.get());
        settle();
    }

    // Several turns are needed because the host renders on one turn and focus moves on a later
    // one. `processEvents` called outside a running event loop leaves `deleteLater` objects alive,
    // so their deletion is sent by hand; otherwise a lookup could still find parts of a replaced
    // sheet.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Sets the flow directly, with no engine behind it, and waits until the sheet is shown and
    // focused. Sheet pointers taken before the call may be dangling after it if the case changed.
    // Tests that look at the turns in between call `setFlow` themselves.
    void flow(TrashCases::Flow flow) {
        store.store().trash().setFlow(std::move(flow));
        settle();
    }
    // Reads the state in the store rather than the sheet on screen, so a test can tell a changed
    // flow from a sheet that merely looks different.
    const TrashCases::Flow& current() { return store.store().trash().flow(); }

    // The cast is unchecked: it relies on the view's Trash host being this class.
    LiveTrashSheetHost& host() const { return static_cast<LiveTrashSheetHost&>(view->trashSheetHost()); }
    // Gives null both when no sheet is up and when the sheet is of another class, so a null check
    // on it tests which case is shown.
    template <class Sheet>
    Sheet* sheet() const {
        return qobject_cast<Sheet*>(host().sheet());
    }
    // Searches by object name through the descendants of the Trash host, at any depth. Null means
    // the part is absent from this host; it says nothing about the rest of the window.
    template <class W = QWidget>
    W* find(const QString& identifier) const {
        return host().findChild<W*>(identifier);
    }
    QRect sheetFrame() const { return host().container()->geometry(); }
    // The accessible name sits on the container around the sheet, which is what a screen reader
    // announces as the dialog.
    QString dialogName() const {
        return QAccessible::queryAccessibleInterface(host().container())->text(QAccessible::Name);
    }
    // Counts entries equal to the whole name, so calls whose names share a beginning are not mixed
    // up.
    int count(const QString& entry) const { return int(std::count(log.begin(), log.end(), entry)); }
    // Sheet "confirm" at the regular size gives `trash_sheet_confirm_regular`. Both parts are
    // filled in by one `arg` call, so a percent sign in the first cannot be taken for a place
    // marker.
    void grab(const char* sheet, const WindowSize& size) {
        grabAppearances(
            *view, QStringLiteral("trash_sheet_%1_%2").arg(QLatin1String(sheet), QLatin1String(size.name)));
    }
};

// Collects texts below the widget but not the widget itself, so a text part found by name is read
// through its own `paragraph()`. Visibility is judged relative to `widget`: a hidden parent in
// between drops the text, while a hidden window does not. Comparing the whole list also checks the
// order and that nothing extra is shown.
QStringList textsIn(const QWidget* widget) {
    QStringList texts;
    for (const mvdesign::MVText* text : widget->findChildren<mvdesign::MVText*>()) {
        if (text->isVisibleTo(widget)) texts << text->paragraph();
    }
    return texts;
}

QWidget* focused() {
    return QApplication::focusWidget();
}

TEST(TrashSheetLayer, NoneDrawsNothingAndPreparingStandsOnAScrimThatSwallowsClicks) {
    for (const WindowSize& size : sizes) {
        SCOPED_TRACE(size.name);
        TrashSheetsFixture fixture(size);
        // With no flow both the host and the overlay layer have to be hidden, since a visible
        // empty layer could cover the shell.
        EXPECT_EQ(fixture.host().caseNumber(), 0);
        EXPECT_FALSE(fixture.host().isVisible());
        EXPECT_FALSE(fixture.view->overlayLayer().isVisible());

        fixture.flow(TrashCases::Preparing{});
        ASSERT_EQ(fixture.host().caseNumber(), 1);
        auto* preparing = fixture.find(QStringLiteral("live.trash.preparing"));
        ASSERT_NE(preparing, nullptr);
        EXPECT_EQ(
            textsIn(preparing),
            (QStringList{QStringLiteral("Checking the Trash"),
                         QStringLiteral("Morvane is looking for the items it moved to the Trash. Nothing is "
                                        "deleted yet.")}));
        EXPECT_EQ(fixture.sheetFrame().width(), 540);
        EXPECT_EQ(fixture.sheetFrame().top(), 52);
        // Checks centring without halving: in a host 1440 wide, x is 450, as 2 × 450 + 540 = 1440;
        // at 1100 it is 280. An odd remainder could not pass, because x is a whole number.
        EXPECT_EQ(fixture.sheetFrame().x() * 2 + fixture.sheetFrame().width(), fixture.host().width());
        EXPECT_EQ(fixture.dialogName(), QStringLiteral("Checking the Trash"));
        // The shell has separate hosts for cleanup and Trash sheets; a Trash flow must leave the
        // cleanup one on its empty case.
        EXPECT_EQ(fixture.view->cleanupSheetHost().caseNumber(), 0);

        // The point lies near the scrim's top left corner, clear of the sheet, whose top is at 52.
        mvdesign::testing::click(fixture.host().scrim(), QPointF(8, 8));
        fixture.settle();
        EXPECT_EQ(fixture.host().scrim()->swallowedClicks(), 1);
        // Escape is used and changes nothing.
        QTest::keyClick(fixture.view.get(), Qt::Key_Escape);
        fixture.settle();
        // The flow is compared as well as the log, because Escape goes through the store and would
        // leave no log entry if it cancelled.
        EXPECT_TRUE(std::holds_alternative<TrashCases::Preparing>(fixture.current()));
        EXPECT_TRUE(fixture.log.empty());
        fixture.grab("preparing", size);
    }
}

TEST(TrashConfirmSheet, ShowsTheModelsWordsTheWarningAndFocusesCancelOneTurnLater) {
    for (const WindowSize& size : sizes) {
        SCOPED_TRACE(size.name);
        TrashSheetsFixture fixture(size);
        const mvengine::EmptyTrashPlan plan = trashPlan(3, 2);
        // Bypasses `flow()`, whose five turns would hide the moment between the sheet appearing
        // and the focus moving.
        fixture.store.store().trash().setFlow(TrashCases::Confirm{plan});
        // The host renders on the next turn, and focus moves the turn after.
        QCoreApplication::processEvents();
        auto* confirm = fixture.sheet<LiveTrashConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        // Focus has to be elsewhere at this point, so a key press already on its way when the
        // sheet appears does not land on Cancel.
        EXPECT_NE(focused(), confirm->cancelButton());
        fixture.settle();
        EXPECT_EQ(focused(), confirm->cancelButton());
        EXPECT_EQ(fixture.host().caseNumber(), 2);
        EXPECT_EQ(fixture.sheetFrame().width(), 540);

        // The title is checked against literal words first and the screen against the model
        // afterwards, so the test does not merely compare the model with itself. The 3 in the
        // title counts Morvane's items and leaves out the user's 2.
        const mvcore::LiveTrashConfirmModel model(plan);
        EXPECT_EQ(model.title, QStringLiteral("Permanently delete 3 items from the Trash?"));
        EXPECT_EQ(fixture.dialogName(), model.title);
        const QStringList texts = textsIn(confirm);
        EXPECT_TRUE(texts.contains(model.title));
        EXPECT_TRUE(texts.contains(model.text));
        auto* warning = fixture.find<mvdesign::MVText>(QStringLiteral("live.trash.warning"));
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->paragraph(),
                  QStringLiteral("This can’t be undone. Morvane can’t restore permanently deleted items."));
        EXPECT_EQ(warning->font().pixelSize(), 13);
        EXPECT_EQ(warning->font().weight(), QFont::DemiBold);
        // The plan's unreadable count defaults to 0, so the note must be absent altogether, not
        // just empty.
        EXPECT_EQ(fixture.find(QStringLiteral("live.trash.unreadable")), nullptr);

        EXPECT_EQ(confirm->cancelButton()->objectName(), QStringLiteral("live.trash.cancel"));
        EXPECT_EQ(confirm->cancelButton()->text(), QStringLiteral("Cancel"));
        // The styles carry the rule that the way out is the prominent choice: Cancel is primary
        // and deleting is marked destructive.
        EXPECT_EQ(confirm->cancelButton()->buttonStyle().kind, mvdesign::MVButtonKind::primary);
        MVButton* remove = confirm->deleteButton();
        EXPECT_EQ(remove->objectName(), QStringLiteral("live.trash.confirm"));
        EXPECT_EQ(remove->text(), QStringLiteral("Delete Permanently"));
        EXPECT_EQ(remove->buttonStyle().kind, mvdesign::MVButtonKind::destructive);
        // A shortcut would let a key pressed elsewhere in the window start the deletion.
        EXPECT_TRUE(remove->shortcut().isEmpty());
        EXPECT_LT(confirm->cancelButton()->x(), remove->x());
        EXPECT_TRUE(fixture.log.empty());
        fixture.grab("confirm", size);
    }
}

TEST(TrashConfirmSheet, ReturnEnterAndSpaceOnCancelCancelAndReturnOnDeletePermanentlyCancelsToo) {
    TrashSheetsFixture fixture;
    fixture.flow(TrashCases::Confirm{trashPlan(3, 2)});
    auto* confirm = fixture.sheet<LiveTrashConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    MVButton* cancel = confirm->cancelButton();
    ASSERT_EQ(focused(), cancel);
    // The three presses reach the same button because the logged cancel leaves the flow, and so
    // the sheet, in place.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(cancel, key);
    EXPECT_EQ(fixture.count(QStringLiteral("cancelEmptyTrashReview")), 3);

    MVButton* remove = confirm->deleteButton();
    remove->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), remove);
    // Return on the focused delete button still counts as a cancel: the total goes from 3 to 5 and
    // no confirmation is logged. Pressing Return by habit therefore cannot delete.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(remove, key);
    EXPECT_EQ(fixture.count(QStringLiteral("cancelEmptyTrashReview")), 5);
    EXPECT_EQ(fixture.count(QStringLiteral("confirmEmptyTrash")), 0);
    fixture.settle();
    // The same sheet object is still up, since the logged calls changed no state.
    EXPECT_EQ(fixture.sheet<LiveTrashConfirmSheet>(), confirm);
}

TEST(TrashConfirmSheet, OnlyAClickOrSpaceOnDeletePermanentlyConfirmsAndOnlyOnce) {
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "space" : "click");
        TrashSheetsFixture fixture;
        fixture.flow(TrashCases::Confirm{trashPlan(3, 2)});
        auto* confirm = fixture.sheet<LiveTrashConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        // The scrim takes clicks and changes nothing.
        mvdesign::testing::click(fixture.host().scrim(), QPointF(8, 8));
        fixture.settle();
        EXPECT_TRUE(fixture.log.empty());
        MVButton* remove = confirm->deleteButton();
        // Pressed twice with no turn of the event loop in between, as in a double click. The
        // logged call does not move the flow on, so it is the sheet that has to drop the second
        // press.
        for (int press = 0; press < 2; ++press) {
            if (byKey) {
                remove->setFocus(Qt::TabFocusReason);
                QTest::keyClick(remove, Qt::Key_Space);
            } else {
                QTest::mouseClick(remove, Qt::LeftButton);
            }
        }
        // Compares the whole log, which rules out a second confirmation and also a stray cancel
        // beside the first.
        EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("confirmEmptyTrash")});
    }
}

TEST(TrashConfirmSheet, EscapeCancelsTheReviewThroughTheStore) {
    TrashSheetsFixture fixture;
    fixture.flow(TrashCases::Confirm{trashPlan(3, 2)});
    auto* confirm = fixture.sheet<LiveTrashConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    // The key goes to the delete button to show that Escape cancels even with the destructive
    // control as its target.
    QTest::keyClick(confirm->deleteButton(), Qt::Key_Escape);
    fixture.settle();
    // The logged cancel could not have closed the flow, so reaching None shows that the store's
    // own handling did it.
    EXPECT_TRUE(std::holds_alternative<TrashCases::None>(fixture.current()));
    EXPECT_EQ(fixture.host().caseNumber(), 0);
    EXPECT_FALSE(fixture.view->overlayLayer().isVisible());
    EXPECT_EQ(fixture.count(QStringLiteral("confirmEmptyTrash")), 0);
}

TEST(TrashConfirmSheet, AReplacedConfirmationDeletesNothing) {
    TrashSheetsFixture fixture;
    const mvengine::EmptyTrashPlan plan = trashPlan(3, 2);
    fixture.flow(TrashCases::Confirm{plan});
    // A `QPointer` turns null when its object is deleted, which lets the test prove below that the
    // old sheet still exists when its buttons are clicked.
    const QPointer<LiveTrashConfirmSheet> confirm(fixture.sheet<LiveTrashConfirmSheet>());
    ASSERT_NE(confirm, nullptr);
    // One plain turn is enough for the host to show the running case. `settle` would also carry
    // out the pending deletion of the old sheet and leave nothing to click.
    fixture.store.store().trash().setFlow(TrashCases::Running{plan, false});
    QCoreApplication::processEvents();
    ASSERT_EQ(fixture.host().caseNumber(), 4);
    ASSERT_FALSE(confirm.isNull());
    // Both buttons of the replaced sheet must be dead: a late click could otherwise confirm or
    // cancel a plan that is already being carried out.
    confirm->deleteButton()->click();
    confirm->cancelButton()->click();
    EXPECT_TRUE(fixture.log.empty());
}

TEST(TrashNothingSheet, UnreadableFoldersGetTheirNoteOnTheConfirmationAndOnNothingToDelete) {
    for (const WindowSize& size : sizes) {
        SCOPED_TRACE(size.name);
        TrashSheetsFixture fixture(size);
        fixture.flow(TrashCases::Confirm{trashPlan(3, 2, 2)});
        auto* note = fixture.find(QStringLiteral("live.trash.unreadable"));
        ASSERT_NE(note, nullptr);
        // The words come from the model, so this test pins where the note appears and not how it
        // reads.
        const QString unreadable = *mvcore::LiveTrashConfirmModel::unreadable(2);
        EXPECT_TRUE(textsIn(note).contains(unreadable));
        // The note comes before the warning.
        auto* warning = fixture.find(QStringLiteral("live.trash.warning"));
        ASSERT_NE(warning, nullptr);
        // Both positions are mapped to the host, because `y()` alone is relative to each widget's
        // own parent.
        EXPECT_LT(note->mapTo(&fixture.host(), QPoint()).y(), warning->mapTo(&fixture.host(), QPoint()).y());
        fixture.grab("confirm_unreadable", size);

        fixture.flow(TrashCases::NothingToDelete{trashPlan(0, 2, 2)});
        auto* nothing = fixture.sheet<LiveTrashNothingSheet>();
        ASSERT_NE(nothing, nullptr);
        EXPECT_EQ(fixture.host().caseNumber(), 3);
        // Looked up again, since the note found earlier belonged to the confirmation sheet that
        // has been replaced.
        note = fixture.find(QStringLiteral("live.trash.unreadable"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(textsIn(note).contains(unreadable));
        EXPECT_EQ(fixture.dialogName(), QStringLiteral("Nothing to delete"));
        EXPECT_EQ(focused(), nothing->doneButton());
        fixture.grab("nothing_unreadable", size);

        // Same case as before but with an unreadable count of 0: the note has to go when the flow
        // is set again, not stay from the last plan.
        fixture.flow(TrashCases::NothingToDelete{trashPlan(0, 2)});
        EXPECT_EQ(fixture.find(QStringLiteral("live.trash.unreadable")), nullptr);
        fixture.grab("nothing", size);
    }
}

// Items of Morvane's that deleting would not free (another name of the file
// lies outside the Trash) are listed apart with their reason, between the
// header and the buttons, on the confirmation and on nothing-to-delete.
TEST(TrashConfirmSheet, ItemsHeldOutOfThePlanAreListedWithTheirReason) {
    const mvengine::EmptyTrashHeldItem held{.allocatedBytes = 2'000'000,
                                            .isFolder = false,
                                            .reason = mvengine::EmptyTrashHoldReason::OtherNameOutsideTrash};
    const QString reason =
        QStringLiteral("Another name of this file is outside the Trash; deleting it here frees no space");
    for (const WindowSize& size : sizes) {
        SCOPED_TRACE(size.name);
        TrashSheetsFixture fixture(size);
        mvengine::EmptyTrashPlan plan = trashPlan(2, 1);
        // Held items are set apart from the plan's own: itemCount stays 2, and the body text below
        // is the model's for exactly this plan.
        plan.heldItems = {held};
        fixture.flow(TrashCases::Confirm{plan});
        auto* confirm = fixture.sheet<LiveTrashConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        EXPECT_TRUE(textsIn(confirm).contains(mvcore::LiveTrashConfirmModel(plan).text));
        auto* list = fixture.find<SheetCappedList>(QStringLiteral("live.trash.held.issues"));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->isVisible());
        // The accessible name is in ordinary case while the heading on screen is in capitals, so
        // both spellings are checked.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name),
                  QStringLiteral("Stays in the Trash"));
        const QStringList rows = textsIn(list);
        EXPECT_TRUE(rows.contains(reason)) << rows.join(u'|').toStdString();
        // Sizes use decimal units: 2,000,000 bytes read as 2.0 MB.
        EXPECT_TRUE(rows.contains(QStringLiteral("2.0 MB"))) << rows.join(u'|').toStdString();
        EXPECT_TRUE(textsIn(confirm).contains(QStringLiteral("STAYS IN THE TRASH")));
        // The reason wraps; the list is as tall as its rows at its width.
        EXPECT_EQ(list->height(), list->heightForWidth(list->width()));
        EXPECT_FALSE(list->overflows());
        const int listTop = list->mapTo(confirm, QPoint()).y();
        EXPECT_GT(listTop, fixture.find(QStringLiteral("live.trash.warning"))->mapTo(confirm, QPoint()).y());
        // Maps the list's bottom edge, not its top, so an overlap with the buttons fails too.
        EXPECT_LT(list->mapTo(confirm, QPoint(0, list->height())).y(),
                  confirm->deleteButton()->mapTo(confirm, QPoint()).y());
        fixture.grab("confirm_held", size);

        mvengine::EmptyTrashPlan nothingPlan = trashPlan(0, 1);
        nothingPlan.heldItems = {held};
        fixture.flow(TrashCases::NothingToDelete{nothingPlan});
        ASSERT_NE(fixture.sheet<LiveTrashNothingSheet>(), nullptr);
        list = fixture.find<SheetCappedList>(QStringLiteral("live.trash.held.issues"));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(textsIn(list).contains(reason));
        fixture.grab("nothing_held", size);

        // Without held items the list is left out entirely, so no empty heading is shown.
        fixture.flow(TrashCases::NothingToDelete{trashPlan(0, 1)});
        EXPECT_EQ(fixture.find(QStringLiteral("live.trash.held.issues")), nullptr);
    }
}

// A folder that deleting frees less than it takes up (files in it keep
// another name outside the Trash) is listed with its reason and what it
// frees, above the items that stay and apart from them, between the header
// and the buttons.
TEST(TrashConfirmSheet, AFolderThatFreesLessIsListedWithItsReason) {
    const QString reason = QStringLiteral(
        "Part of this folder is also stored under another name outside the Trash; deleting it frees less");
    for (const WindowSize& size : sizes) {
        SCOPED_TRACE(size.name);
        TrashSheetsFixture fixture(size);
        mvengine::EmptyTrashPlan plan = trashPlan(2, 1);
        // Item 1 is a folder, as odd items are. Its 1,000,000 bytes are what deleting frees, and
        // the 300,000 come on top of that, so the row below says 1.0 MB and nothing is subtracted.
        plan.items[1].keptElsewhereBytes = 300'000;
        // A held item is added so that both lists show together and their order can be checked.
        plan.heldItems = {{.allocatedBytes = 2'000'000,
                           .isFolder = false,
                           .reason = mvengine::EmptyTrashHoldReason::OtherNameOutsideTrash}};
        fixture.flow(TrashCases::Confirm{plan});
        auto* confirm = fixture.sheet<LiveTrashConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        auto* list = fixture.find<SheetCappedList>(QStringLiteral("live.trash.kept.issues"));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name),
                  QStringLiteral("Frees less than it takes up"));
        EXPECT_TRUE(textsIn(confirm).contains(QStringLiteral("FREES LESS THAN IT TAKES UP")));
        const QStringList rows = textsIn(list);
        EXPECT_TRUE(rows.contains(reason)) << rows.join(u'|').toStdString();
        EXPECT_TRUE(rows.contains(QStringLiteral("Frees 1.0 MB"))) << rows.join(u'|').toStdString();
        EXPECT_EQ(list->height(), list->heightForWidth(list->width()));
        EXPECT_FALSE(list->overflows());
        const auto top = [&](const QWidget* widget) { return widget->mapTo(confirm, QPoint()).y(); };
        auto* held = fixture.find<SheetCappedList>(QStringLiteral("live.trash.held.issues"));
        ASSERT_NE(held, nullptr);
        EXPECT_GT(top(list), top(fixture.find(QStringLiteral("live.trash.warning"))));
        // The bottom of the first list against the top of the second: they must not overlap, and
        // the kept list comes first.
        EXPECT_LT(list->mapTo(confirm, QPoint(0, list->height())).y(), top(held));
        EXPECT_LT(held->mapTo(confirm, QPoint(0, held->height())).y(), top(confirm->deleteButton()));
        // Nothing is deleted yet: each row says what will happen, never a
        // result's outcome word.
        const auto spoken = [&](const QString& identifier) {
            // A missing row gives an empty string, so the `startsWith` checks fail with a message
            // instead of the test crashing.
            QWidget* row = fixture.find(identifier);
            return row != nullptr ? QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name) : QString();
        };
        const QString keptRow = spoken(QStringLiteral("live.trash.kept.issue"));
        const QString heldRow = spoken(QStringLiteral("live.trash.held.issue"));
        EXPECT_TRUE(keptRow.startsWith(QStringLiteral("Will be deleted:"))) << keptRow.toStdString();
        EXPECT_TRUE(heldRow.startsWith(QStringLiteral("Stays:"))) << heldRow.toStdString();
        // The search is case-sensitive, so "Will be deleted:" passes while the result word
        // "Deleted:" would not.
        for (const QString& row : {keptRow, heldRow}) {
            EXPECT_FALSE(row.contains(QStringLiteral("Deleted:")) || row.contains(QStringLiteral("Left in place")))
                << row.toStdString();
        }
        fixture.grab("confirm_kept", size);

        fixture.flow(TrashCases::Confirm{trashPlan(2, 1)});
        EXPECT_EQ(fixture.find(QStringLiteral("live.trash.kept.issues")), nullptr);
    }
}

TEST(TrashNothingSheet, DoneAndReturnFinishAndEscapeCloses) {
    // The ways are 0 for a click on Done, 1 for Return and 2 for Escape.
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        TrashSheetsFixture fixture;
        fixture.flow(TrashCases::NothingToDelete{trashPlan(0, 2)});
        auto* nothing = fixture.sheet<LiveTrashNothingSheet>();
        ASSERT_NE(nothing, nullptr);
        MVButton* done = nothing->doneButton();
        EXPECT_EQ(done->objectName(), QStringLiteral("live.trash.nothing.done"));
        EXPECT_EQ(done->text(), QStringLiteral("Done"));
        if (way == 0) QTest::mouseClick(done, Qt::LeftButton);
        if (way == 1) QTest::keyClick(done, Qt::Key_Return);
        if (way == 2) QTest::keyClick(done, Qt::Key_Escape);
        fixture.settle();
        // Escape closes through the store and logs nothing, hence 0; the other two make the finish
        // call once. All three end at None.
        EXPECT_EQ(fixture.count(QStringLiteral("finishEmptyTrash")), way == 2 ? 0 : 1);
        EXPECT_TRUE(std::holds_alternative<TrashCases::None>(fixture.current()));
        EXPECT_EQ(fixture.host().caseNumber(), 0);
    }
}

TEST(TrashNothingSheet, APlanWithoutItemsOfMorvanesIsNeverAConfirmationOfNone) {
    TrashSheetsFixture fixture;
    // A confirmation with 0 items of Morvane's is a state the store could hold. The host has to
    // show the nothing-to-delete sheet for it, with no delete button to press.
    fixture.flow(TrashCases::Confirm{trashPlan(0, 4)});
    EXPECT_EQ(fixture.sheet<LiveTrashConfirmSheet>(), nullptr);
    auto* nothing = fixture.sheet<LiveTrashNothingSheet>();
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(fixture.find(QStringLiteral("live.trash.confirm")), nullptr);
    // Closing it gives the plan back, as leaving a confirmation does.
    QTest::mouseClick(nothing->doneButton(), Qt::LeftButton);
    // The button is Done, but the flow underneath is still Confirm, so the call is the cancel and
    // not the finish used for a real nothing-to-delete flow.
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("cancelEmptyTrashReview")});
}

TEST(TrashProgressSheet, StopAsksOnceAndStoppingKeepsTheSheet) {
    for (const WindowSize& size : sizes) {
        SCOPED_TRACE(size.name);
        TrashSheetsFixture fixture(size);
        const mvengine::EmptyTrashPlan plan = trashPlan(3, 2);
        // The flag tells whether a stop has been asked for; it is false until the test sets it
        // further down.
        fixture.flow(TrashCases::Running{plan, false});
        auto* progress = fixture.sheet<LiveTrashProgressSheet>();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(fixture.sheetFrame().width(), 460);
        EXPECT_EQ(fixture.dialogName(), QStringLiteral("Permanently deleting items"));
        EXPECT_EQ(textsIn(progress),
                  (QStringList{
                      QStringLiteral("Permanently deleting items"),
                      QStringLiteral("Stopping finishes the current item and leaves the rest in the Trash. "
                                     "Items already deleted cannot be restored.")}));
        auto* bar = progress->findChild<mvdesign::MVProgressBar*>();
        ASSERT_NE(bar, nullptr);
        // No value means the bar shows activity without a share done, so it promises no
        // percentage.
        EXPECT_EQ(bar->value(), std::nullopt);
        EXPECT_EQ(bar->label(), QStringLiteral("Permanently deleting items from the Trash"));
        MVButton* stop = progress->stopButton();
        EXPECT_EQ(stop->objectName(), QStringLiteral("live.trash.stop"));
        EXPECT_EQ(focused(), stop);
        // Neither Return nor Escape stops it.
        QTest::keyClick(stop, Qt::Key_Return);
        QTest::keyClick(stop, Qt::Key_Escape);
        fixture.settle();
        EXPECT_TRUE(fixture.log.empty());
        EXPECT_EQ(fixture.sheet<LiveTrashProgressSheet>(), progress);
        fixture.grab("progress", size);

        QTest::mouseClick(stop, Qt::LeftButton);
        EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("stopEmptyTrash")});
        // The logged stop does not reach the store, so the test itself moves the flow to stopping.
        fixture.flow(TrashCases::Running{plan, true});
        EXPECT_EQ(fixture.sheet<LiveTrashProgressSheet>(), progress) << "no new sheet, no entrance";
        EXPECT_EQ(stop->text(), QStringLiteral("Stopping…"));
        EXPECT_FALSE(stop->isEnabled());
        // Qt takes focus from a button that is disabled. It has to land on the sheet or inside it,
        // or the keys would go to the shell behind.
        ASSERT_NE(focused(), nullptr);
        EXPECT_TRUE(focused() == progress || progress->isAncestorOf(focused()));
        // Neither a click on the disabled button nor Escape may ask again: the count stays at 1
        // and the flow stays Running.
        QTest::mouseClick(stop, Qt::LeftButton);
        QTest::keyClick(focused(), Qt::Key_Escape);
        fixture.settle();
        EXPECT_EQ(fixture.count(QStringLiteral("stopEmptyTrash")), 1);
        EXPECT_TRUE(std::holds_alternative<TrashCases::Running>(fixture.current()));
        fixture.grab("progress_stopping", size);
    }
}

TEST(TrashResultSheet, AnEmptiedTrashShowsItsFiguresAndOnlyDone) {
    using namespace mvengine;
    for (const WindowSize& size : sizes) {
        SCOPED_TRACE(size.name);
        TrashSheetsFixture fixture(size);
        const EmptyTrashPlan plan = trashPlan(2, 1);
        const mvcore::LiveTrashOutcome outcome =
            trashOutcome(plan, {EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeDeleted{}});
        fixture.flow(TrashCases::Result{outcome});
        auto* result = fixture.sheet<LiveTrashResultSheet>();
        ASSERT_NE(result, nullptr);
        const mvcore::LiveTrashResultModel model(outcome);
        EXPECT_EQ(fixture.dialogName(), QStringLiteral("Trash emptied"));
        EXPECT_EQ(fixture.sheetFrame().width(), 540);
        EXPECT_EQ(result->issueList(), nullptr);
        EXPECT_EQ(fixture.find(QStringLiteral("live.trash.stopped")), nullptr);
        const QStringList texts = textsIn(result);
        // The figures come from a model built from the same outcome, so this checks that they
        // reach the screen; the labels beside them are literal.
        for (const QString& shown :
             {model.title, model.text, QStringLiteral("Permanently deleted"), model.deleted,
              model.deletedCount, QStringLiteral("Space freed"), model.freed, model.freedNote})
            EXPECT_TRUE(texts.contains(shown)) << shown.toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("NOT DELETED")));
        // The cleanup result's figures, not a copy of them.
        auto* stats = fixture.find(QStringLiteral("live.trash.stats"));
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->findChildren<QWidget*>(QStringLiteral("live.trash.stat")).size(), 2);
        const QList<MVButton*> buttons = result->findChildren<MVButton*>();
        ASSERT_EQ(buttons.size(), 1) << "no Empty Trash… after an Empty Trash";
        EXPECT_EQ(buttons.front(), result->doneButton());
        EXPECT_EQ(result->doneButton()->objectName(), QStringLiteral("live.trash.done"));
        EXPECT_EQ(focused(), result->doneButton());
        fixture.grab("result", size);

        // Escape leaves it; Return closes it.
        QTest::keyClick(result->doneButton(), Qt::Key_Escape);
        fixture.settle();
        // Unlike the nothing-to-delete and failure sheets, a result stays on Escape, so its
        // figures cannot vanish by accident. The same object is expected, not a rebuilt sheet.
        EXPECT_EQ(fixture.sheet<LiveTrashResultSheet>(), result);
        EXPECT_TRUE(fixture.log.empty());
        QTest::keyClick(result->doneButton(), Qt::Key_Return);
        fixture.settle();
        EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("finishEmptyTrash")});
        EXPECT_EQ(fixture.host().caseNumber(), 0);
    }
}

TEST(TrashResultSheet, ItemsNotDeletedScrollPastTheirCapAndTheStoppedNoteComesLast) {
    using namespace mvengine;
    for (const WindowSize& size : sizes) {
        SCOPED_TRACE(size.name);
        TrashSheetsFixture fixture(size);
        // Ten outcomes in plan order: 2 deleted, 3 locked, 3 changed since listing, 1 gone and 1
        // cancelled. That is enough issue rows to pass the list's height cap.
        std::vector<EmptyTrashOutcome> outcomes{EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeDeleted{}};
        for (int index = 0; index < 3; ++index) outcomes.push_back(EmptyTrashOutcomeLocked{});
        for (int index = 0; index < 3; ++index) outcomes.push_back(EmptyTrashOutcomeChangedSinceListing{});
        outcomes.push_back(EmptyTrashOutcomeGone{});
        outcomes.push_back(EmptyTrashOutcomeCancelled{});
        // The plan is sized from the outcomes so that `trashOutcome` finds an item for each
        // result.
        const EmptyTrashPlan plan = trashPlan(std::uint32_t(outcomes.size()), 1);
        fixture.flow(TrashCases::Result{trashOutcome(plan, outcomes)});
        auto* result = fixture.sheet<LiveTrashResultSheet>();
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(textsIn(result).contains(QStringLiteral("NOT DELETED")));
        SheetCappedList* issues = result->issueList();
        ASSERT_NE(issues, nullptr);
        EXPECT_TRUE(issues->overflows());
        // The height may exceed the cap by up to 2 pixels; anything beyond that means the list
        // grew instead of scrolling.
        EXPECT_LE(issues->height(), LiveTrashResultSheet::issuesMaxHeight + 2);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(issues)->text(QAccessible::Name),
                  QStringLiteral("Not deleted"));
        auto* stopped = fixture.find(QStringLiteral("live.trash.stopped"));
        ASSERT_NE(stopped, nullptr);
        // The 1 is the single cancelled outcome; a stop leaves such items untouched, so they are
        // told apart from those that were tried.
        EXPECT_EQ(static_cast<mvdesign::MVText*>(stopped)->paragraph(),
                  QStringLiteral("1 item was not processed and is still in the Trash."));
        EXPECT_GT(stopped->mapTo(result, QPoint()).y(), issues->mapTo(result, QPoint()).y());
        // An error draws `error` in `danger`, the rest `skip_next` in `text2`.
        int errors = 0;
        int skips = 0;
        for (const auto* icon :
             result->findChildren<mvdesign::MVIconView*>(QStringLiteral("live.trash.issue.icon"))) {
            if (icon->icon() == mvdesign::MVIcon::error) {
                ++errors;
                EXPECT_EQ(icon->color(), mvdesign::MVColorToken::danger);
            } else {
                ++skips;
                EXPECT_EQ(icon->icon(), mvdesign::MVIcon::skip_next);
                EXPECT_EQ(icon->color(), mvdesign::MVColorToken::text2);
            }
        }
        // Without these two checks the loop would pass with no icons at all. The numbers are left
        // open, so a change in how outcomes are classed does not break the test as long as both
        // kinds occur.
        EXPECT_GT(errors, 0);
        EXPECT_GT(skips, 0);
        EXPECT_EQ(result->findChildren<MVButton*>().size(), 1);
        fixture.grab("result_issues", size);
    }
}

TEST(TrashFailureSheet, EachFailureShowsItsWordsOffersNoRetryAndEscapeClosesIt) {
    using Failure = LiveTrashModel::Failure;
    // The short name goes into the trace and the picture's name; the title and text are the exact
    // words expected on the sheet.
    const struct {
        Failure failure;
        const char* name;
        const char* title;
        const char* text;
    } cases[] = {
        {Failure::notStarted, "not_started", "Empty Trash did not start",
         "Morvane could not start Empty Trash. Nothing was deleted."},
        {Failure::changed, "changed", "The Trash changed",
         "What the sheet showed is no longer what the Trash holds, so Morvane deleted nothing. Open Empty "
         "Trash "
         "again to see the current state."},
        {Failure::interrupted, "interrupted", "Empty Trash was interrupted",
         "Some items may already be deleted. Check the Trash, then try again. Morvane keeps a record of what "
         "it "
         "deleted in History."},
    };
    for (const WindowSize& size : sizes) {
        for (const auto& each : cases) {
            SCOPED_TRACE(std::string(size.name) + " " + each.name);
            // A new fixture for each of the 2 × 3 passes, since Escape at the end closes the flow.
            TrashSheetsFixture fixture(size);
            fixture.flow(TrashCases::Failed{each.failure});
            auto* failure = fixture.sheet<LiveTrashFailureSheet>();
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(fixture.host().caseNumber(), 6);
            // The whole list is compared, so an extra line such as a retry hint would fail.
            EXPECT_EQ(textsIn(failure),
                      (QStringList{QString::fromUtf8(each.title), QString::fromUtf8(each.text)}));
            EXPECT_EQ(fixture.dialogName(), QString::fromUtf8(each.title));
            const QList<MVButton*> buttons = failure->findChildren<MVButton*>();
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons.front()->objectName(), QStringLiteral("live.trash.failed.done"));
            EXPECT_EQ(focused(), failure->doneButton());
            fixture.grab((std::string("failure_") + each.name).c_str(), size);

            QTest::keyClick(failure->doneButton(), Qt::Key_Escape);
            fixture.settle();
            EXPECT_TRUE(std::holds_alternative<TrashCases::None>(fixture.current()));
            EXPECT_EQ(fixture.host().caseNumber(), 0);
            // Escape closed the flow through the store, so no finish call is logged.
            EXPECT_TRUE(fixture.log.empty());
        }
    }
    // Enter takes the other way out, through the finish call. One failure is enough here because
    // the loop above has already covered the three with Escape.
    TrashSheetsFixture fixture;
    fixture.flow(TrashCases::Failed{Failure::changed});
    QTest::keyClick(fixture.sheet<LiveTrashFailureSheet>()->doneButton(), Qt::Key_Enter);
    fixture.settle();
    EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("finishEmptyTrash")});
    EXPECT_EQ(fixture.host().caseNumber(), 0);
}

}  // namespace
}  // namespace mvfeatures
