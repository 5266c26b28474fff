// The cleanup sheets on the shell's sheet layer, in a regular (1440 × 960)
// and a compact (1100 × 760) window: what each case shows, where, which
// store call each control makes, and which keys do nothing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QTest>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "MVFeatures/kit/SheetFocusHost.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/shell/ModalBackground.h"
#include "sheets/cleanup_sheets_support.h"
#include "support/appearances.h"
#include "support/drawn_whole.h"
#include "support/first_paint.h"
#include "support/input.h"
#include "support/reading_order.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::LiveCleanupModel;
using mvdesign::MVButton;

// The height cap is written out for each window, as it is not a fixed distance from the window's
// height: 960 − 820 is 140, while 760 − 640 is 120.
struct WindowSize {
    int width;
    int height;
    const char* name;
    int maxSheetHeight;
};
constexpr WindowSize regular{1440, 960, "regular", 820};
constexpr WindowSize compact{1100, 760, "compact", 640};

// The window's name keeps the two sizes' pictures apart: "preparing" in the compact window gives
// "cleanup_sheet_preparing_compact".
QString grabName(const char* sheet, const WindowSize& size) {
    return QStringLiteral("cleanup_sheet_%1_%2").arg(QLatin1String(sheet), QLatin1String(size.name));
}

// The texts of the design-system text views inside a widget.
QStringList textsIn(const QWidget* widget) {
    QStringList texts;
    for (const mvdesign::MVText* text : widget->findChildren<mvdesign::MVText*>()) {
        // Visibility is asked relative to the widget, so a text hidden inside it is left out,
        // while a hidden ancestor of the widget itself makes no difference.
        if (text->isVisibleTo(widget)) texts << text->paragraph();
    }
    return texts;
}

QWidget* focused() {
    return QApplication::focusWidget();
}

TEST(CleanupSheetLayer, NoneDrawsNothingAndAClickReachesTheScreen) {
    SheetsFixture fixture;
    // The case numbers these tests rely on are 0 for no sheet, 1 for preparing, 2 for the
    // confirmation and 3 for a running cleanup.
    EXPECT_EQ(fixture.host().caseNumber(), 0);
    EXPECT_FALSE(fixture.host().isVisible());
    EXPECT_FALSE(fixture.view->overlayLayer().isVisible());
    const QPoint centre = fixture.view->rect().center();
    // childAt passes over hidden widgets, so it finds what a click in the middle of the window
    // would reach. With the layer hidden that has to be something in the column behind it.
    QWidget* hit = fixture.view->childAt(centre);
    ASSERT_NE(hit, nullptr);
    EXPECT_FALSE(fixture.view->overlayLayer().isAncestorOf(hit));
    EXPECT_TRUE(fixture.view->columnBackground().isAncestorOf(hit));
}

// Covers the layer as much as the sheet: its place, what a screen reader is told, and that clicks
// beside the sheet stop at the scrim without changing the flow.
TEST(CleanupSheetLayer, ThePreparingSheetSitsOnAScrimThatSwallowsClicks) {
    for (const WindowSize& size : {regular, compact}) {
        SCOPED_TRACE(size.name);
        SheetsFixture fixture(size.width, size.height);
        fixture.flow(Flows::Preparing{});
        ASSERT_EQ(fixture.host().caseNumber(), 1);
        EXPECT_TRUE(fixture.view->overlayLayer().isVisible());
        auto* preparing = fixture.find(QStringLiteral("live.cleanup.preparing"));
        ASSERT_NE(preparing, nullptr);
        EXPECT_TRUE(preparing->isVisible());
        // The whole list is compared, so an extra text, a missing one or another order fails too.
        EXPECT_EQ(
            textsIn(preparing),
            (QStringList{QStringLiteral("Checking the selected items"),
                         QStringLiteral("Morvane is checking that each item is unchanged since the scan. "
                                        "Nothing is moved yet.")}));
        EXPECT_EQ(fixture.sheetFrame().width(), 540);
        EXPECT_EQ(fixture.sheetFrame().top(), 52);
        // Centred without dividing: twice the left margin plus the width is the host's width. In a
        // host 1440 wide the sheet stands at 450, and 900 + 540 = 1440.
        EXPECT_EQ(fixture.sheetFrame().x() * 2 + fixture.sheetFrame().width(), fixture.host().width());
        EXPECT_EQ(fixture.host().rect(), fixture.view->overlayLayer().rect());

        // The dialog is one element named by the sheet; the scrim is not read.
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(fixture.host().container());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->role(), QAccessible::Dialog);
        EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Checking the selected items"));
        EXPECT_TRUE(dialog->state().modal);
        QAccessibleInterface* scrim = QAccessible::queryAccessibleInterface(fixture.host().scrim());
        // Marked invisible and without children, so a screen reader finds nothing to stop at
        // behind the dialog.
        EXPECT_TRUE(scrim->state().invisible);
        EXPECT_EQ(scrim->childCount(), 0);

        // Two opposite corners, 8 pixels in from the edges, both well outside the centred sheet.
        mvdesign::testing::click(fixture.host().scrim(), QPointF(8, 8));
        mvdesign::testing::click(fixture.host().scrim(),
                                 QPointF(fixture.host().width() - 8, fixture.host().height() - 8));
        fixture.settle();
        // The count shows that the scrim itself took both clicks; an unchanged flow alone would
        // also fit clicks that went nowhere.
        EXPECT_EQ(fixture.host().scrim()->swallowedClicks(), 2);
        EXPECT_TRUE(std::holds_alternative<Flows::Preparing>(fixture.store.store().cleanup().flow()));
        EXPECT_TRUE(fixture.log.empty());
        grabAppearances(*fixture.view, grabName("preparing", size));
    }
}

// Piles up everything that makes the confirmation tall: all twelve groups, both notes and the
// opened list. The cap must then be met by scrolling and not by squeezing rows or pushing the
// footer out.
TEST(CleanupSheetLayer, AManyItemConfirmationIsCappedToTheWindowsSheetHeight) {
    for (const WindowSize& size : {regular, compact}) {
        SCOPED_TRACE(size.name);
        SheetsFixture fixture(size.width, size.height);
        mvcore::LiveCleanupPlan plan = planOfCategories(60, fixture.home());
        // One refused candidate brings up the refused note, and the changed ids below bring up the
        // out-of-date note.
        plan.refused = {candidate("r", "caches.user", "/tmp/r", 10)};
        plan.changedIds = {"i0", "i1"};
        fixture.flow(Flows::Confirm{plan});
        auto* confirm = fixture.sheet<LiveConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        // Sixty items make twelve groups of five, one for each rule in the support table.
        EXPECT_EQ(confirm->model().groups.size(), 12u);
        confirm->setExpanded(true);
        fixture.settle();
        EXPECT_LE(fixture.sheetFrame().height(), size.maxSheetHeight);
        // The lower bound keeps a sheet that collapsed to almost nothing from passing the cap
        // check above.
        EXPECT_GT(fixture.sheetFrame().height(), 400);
        EXPECT_EQ(fixture.sheetFrame().top(), 52);
        ASSERT_NE(confirm->itemList(), nullptr);
        EXPECT_TRUE(confirm->itemList()->overflows());
        // The body scrolls inside the capped sheet; its rows and the footer
        // keep their heights.
        const QList<QWidget*> groupRows =
            confirm->summary()->findChildren<QWidget*>(QStringLiteral("live.cleanup.group"));
        EXPECT_EQ(groupRows.size(), 12);
        // A layout short of room could shrink the rows; their full height shows that the body
        // scrolls instead.
        for (const QWidget* row : groupRows) EXPECT_EQ(row->height(), 32);
        // The lower edge of the button, taken into the card's coordinates, has to end at least 16
        // pixels above the card's own lower edge. A footer pushed past the cap would fail here.
        EXPECT_LE(confirm->moveButton()
                      ->mapTo(fixture.host().container(), QPoint(0, confirm->moveButton()->height()))
                      .y(),
                  fixture.sheetFrame().height() - 16);
        // The list scrolls inside a body that scrolls as well, so it must keep a usable height of
        // its own.
        EXPECT_GE(confirm->itemList()->height(), LiveConfirmSheet::listMinimumHeight);
        // Both notes, the out-of-date one first.
        auto* outOfDate = fixture.find(QStringLiteral("live.cleanup.outofdate"));
        auto* refused = fixture.find(QStringLiteral("live.cleanup.refused"));
        ASSERT_NE(outOfDate, nullptr);
        ASSERT_NE(refused, nullptr);
        // y() counts from the parent widget, so these two comparisons hold only while the notes
        // and the summary share one parent.
        EXPECT_LT(outOfDate->y(), refused->y());
        EXPECT_LT(refused->y(), confirm->summary()->y());
        grabAppearances(*fixture.view, grabName("confirm_expanded_notes", size));
    }
}

// The confirmation opens at the height it keeps, with or without its
// out-of-date note: on its first frame it is as tall as once the loop has
// run freely and every part has measured again.
TEST(CleanupSheetLayer, TheConfirmationIsAsTallOnItsFirstFrameAsAfterwards) {
    for (const WindowSize& size : {regular, compact}) {
        SCOPED_TRACE(size.name);
        for (const bool outOfDate : {false, true}) {
            SCOPED_TRACE(outOfDate ? "out of date" : "up to date");
            SheetsFixture fixture(size.width, size.height);
            mvcore::LiveCleanupPlan plan = planOfCategories(3, fixture.home());
            // The changed ids are what brings up the note; the check below makes sure that each
            // round really tests the variant it names.
            if (outOfDate) plan.changedIds = {"i0"};
            // Has to exist before the flow is set, because the sheet's first frame is drawn while
            // the flow settles.
            const FirstPaintHeights first;
            fixture.flow(Flows::Confirm{plan});
            ASSERT_NE(fixture.sheet<LiveConfirmSheet>(), nullptr);
            EXPECT_EQ(fixture.find(QStringLiteral("live.cleanup.outofdate")) != nullptr, outOfDate);
            QWidget* card = fixture.host().container();
            // There is no height if the card was never drawn, and the comparison below
            // dereferences the value, so the test has to stop here in that case.
            ASSERT_TRUE(first.of(card).has_value()) << "the card was drawn";
            // The first frame's height is compared with the one reached after further settling, so
            // a sheet that opens and then jumps to another size fails.
            EXPECT_EQ(*first.of(card), settledHeight(card, [&fixture] { fixture.settle(); }));
        }
    }
}

// Walks through the opening turn by turn. It sets the flow on the store itself, since the
// fixture's flow() would run past the moment between rendering and focus.
TEST(CleanupConfirmSheet, CancelGetsFocusAfterOneTurnAndTheRecheckRunsOnce) {
    SheetsFixture fixture;
    const mvcore::LiveCleanupPlan plan = planOfCategories(3, fixture.home());
    fixture.store.store().cleanup().setFlow(Flows::Confirm{plan});
    // The host renders on the next turn, and focus moves the turn after.
    QCoreApplication::processEvents();
    auto* confirm = fixture.sheet<LiveConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    // Checked while the sheet is up but before focus has moved; this is the half of the test that
    // depends on running a single turn.
    EXPECT_NE(focused(), confirm->cancelButton());
    fixture.settle();
    EXPECT_EQ(focused(), confirm->cancelButton());
    // Counted after all the turns, so a recheck repeated by a later render would show up as 2.
    EXPECT_EQ(fixture.count(QStringLiteral("recheckCleanup")), 1);
    EXPECT_EQ(confirm->cancelButton()->objectName(), QStringLiteral("live.cleanup.cancel"));
    EXPECT_EQ(fixture.sheetFrame().width(), 540);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(fixture.host().container())->text(QAccessible::Name),
              QStringLiteral("Move 3 items to the Trash?"));
    EXPECT_EQ(fixture.view->focus().invokerFocus(), std::nullopt);
    grabAppearances(*fixture.view, grabName("confirm", regular));
}

// Moving files must not hang on a reflex key press, so Return and Enter are tried on Cancel, on
// the move button and on the disclosure alike: six presses, and none may call the store or open
// the list.
TEST(CleanupConfirmSheet, ReturnAndEnterConfirmNothingWhereverFocusIs) {
    SheetsFixture fixture;
    fixture.flow(Flows::Confirm{planOfCategories(3, fixture.home())});
    auto* confirm = fixture.sheet<LiveConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    // Opening the sheet has already logged its recheck; cleared, so that whatever stands in the
    // log at the end came from the keys.
    fixture.log.clear();
    QWidget* controls[] = {confirm->cancelButton(), confirm->moveButton(), confirm->disclosureButton()};
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focused(), control);
        // Qt reports the main Return key and the keypad's Enter as different keys, so handling one
        // does not cover the other.
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            QTest::keyClick(control, Qt::Key(key));
            fixture.settle();
        }
    }
    EXPECT_TRUE(fixture.log.empty())
        << QStringList(fixture.log.begin(), fixture.log.end()).join(u' ').toStdString();
    // The same pointer as before, so the sheet was neither closed nor rebuilt by a key.
    EXPECT_EQ(fixture.sheet<LiveConfirmSheet>(), confirm);
    EXPECT_FALSE(confirm->isExpanded());
    EXPECT_TRUE(std::holds_alternative<Flows::Confirm>(fixture.store.store().cleanup().flow()));
}

// The recorded confirmCleanup only writes to the log and leaves the flow at Confirm. That is why
// one sheet can be confirmed twice here, first by mouse and then by Space, with the count going
// from 1 to 2.
TEST(CleanupConfirmSheet, OnlyAClickOrSpaceOnMoveToTrashConfirms) {
    SheetsFixture fixture;
    fixture.flow(Flows::Confirm{planOfCategories(3, fixture.home())});
    auto* confirm = fixture.sheet<LiveConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    MVButton* move = confirm->moveButton();
    EXPECT_EQ(move->text(), QStringLiteral("Move to Trash"));
    EXPECT_EQ(move->objectName(), QStringLiteral("live.cleanup.confirm"));
    // With no changed ids there is nothing to scan again for, so the button exists but is hidden.
    EXPECT_FALSE(confirm->scanAgainButton()->isVisible());
    QTest::mouseClick(move, Qt::LeftButton);
    EXPECT_EQ(fixture.count(QStringLiteral("confirmCleanup")), 1);
    move->setFocus(Qt::TabFocusReason);
    QTest::keyClick(move, Qt::Key_Space);
    EXPECT_EQ(fixture.count(QStringLiteral("confirmCleanup")), 2);
    // A refused confirmation leaves the flow, and so the sheet, as it is.
    fixture.settle();
    EXPECT_EQ(fixture.sheet<LiveConfirmSheet>(), confirm);

    // Escape is the shell's: it cancels the review.
    QTest::keyClick(move, Qt::Key_Escape);
    fixture.settle();
    // This goes through the store's own chain and not through the recorded calls, so the flow
    // itself is checked and not the log.
    EXPECT_TRUE(std::holds_alternative<Flows::None>(fixture.store.store().cleanup().flow()));
    EXPECT_EQ(fixture.host().caseNumber(), 0);
    EXPECT_FALSE(fixture.view->overlayLayer().isVisible());
}

// Guards the short time in which two sheets exist: the new one is shown while the old one still
// waits for its deletion and can still receive a click.
TEST(CleanupConfirmSheet, AReplacedSheetsButtonsDoNothing) {
    SheetsFixture fixture;
    const mvcore::LiveCleanupPlan plan = planOfCategories(3, fixture.home());
    fixture.flow(Flows::Confirm{plan});
    // A QPointer becomes null when its object is deleted, so the test can tell a retired sheet
    // from one that is gone.
    const QPointer<LiveConfirmSheet> confirm(fixture.sheet<LiveConfirmSheet>());
    ASSERT_NE(confirm, nullptr);
    fixture.log.clear();
    // The run starts; a click already on its way reaches the old sheet
    // after the host replaced it, before the sheet is gone.
    fixture.store.store().cleanup().setFlow(Flows::Running{plan, false});
    // One plain turn lets the host swap the sheets but does not deliver the old sheet's deferred
    // deletion. Settling here would delete it before its buttons could be tried.
    QCoreApplication::processEvents();
    ASSERT_EQ(fixture.host().caseNumber(), 3);
    ASSERT_FALSE(confirm.isNull());
    EXPECT_TRUE(confirm->isRetired());
    // click() sets off the button from code, with no need for the pointer to reach it, so even the
    // hidden Scan Again button is tried.
    confirm->moveButton()->click();
    confirm->cancelButton()->click();
    confirm->scanAgainButton()->click();
    EXPECT_TRUE(fixture.log.empty());
    // Settling also sends the deferred deletions, after which the old sheet has to be gone.
    fixture.settle();
    EXPECT_TRUE(confirm.isNull());
}

TEST(CleanupConfirmSheet, ChangedItemsDisableTheMoveAndOfferScanAgain) {
    SheetsFixture fixture;
    mvcore::LiveCleanupPlan plan = planOfCategories(2, fixture.home());
    // One changed item out of two is enough to block the whole move.
    plan.changedIds = {"i1"};
    fixture.flow(Flows::Confirm{plan});
    auto* confirm = fixture.sheet<LiveConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    MVButton* move = confirm->moveButton();
    MVButton* again = confirm->scanAgainButton();
    EXPECT_FALSE(move->isEnabled());
    ASSERT_TRUE(again->isVisible());
    EXPECT_EQ(again->objectName(), QStringLiteral("live.cleanup.scanagain"));
    // The footer reads Cancel, Scan Again, Move to Trash from left to right; the extra button goes
    // between the two and does not displace either.
    EXPECT_LT(confirm->cancelButton()->x(), again->x());
    EXPECT_LT(again->x(), move->x());
    QTest::mouseClick(move, Qt::LeftButton);
    move->setFocus(Qt::TabFocusReason);
    QTest::keyClick(move, Qt::Key_Space);
    // Both ways that confirm on an enabled button, the click and Space, have to do nothing here.
    EXPECT_EQ(fixture.count(QStringLiteral("confirmCleanup")), 0);
    fixture.log.clear();
    QTest::mouseClick(again, Qt::LeftButton);
    // The order matters: the review is cancelled before the new scan starts. Comparing the whole
    // log also shows that the click did nothing else.
    EXPECT_EQ(fixture.log,
              (std::vector<QString>{QStringLiteral("cancelCleanupReview"), QStringLiteral("startScan")}));
}

// The two wordings differ on purpose: the total says "1 item", while the button keeps its plural
// and says "Show all 1 items".
TEST(CleanupConfirmSheet, OneItemReadsSingularInTheTotalAndPluralOnTheButton) {
    SheetsFixture fixture;
    fixture.flow(Flows::Confirm{
        planOf({candidate("a", "caches.user", fixture.home().toStdString() + "/.cache/pip", 2'000'000)})});
    auto* confirm = fixture.sheet<LiveConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    auto* total = fixture.find(QStringLiteral("live.cleanup.total"));
    ASSERT_NE(total, nullptr);
    const QStringList texts = textsIn(total);
    EXPECT_TRUE(texts.contains(QStringLiteral("Total (estimate)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1 item")));
    EXPECT_EQ(confirm->disclosureButton()->text(), QStringLiteral("Show all 1 items"));
    // One group: no thin separator between groups.
    EXPECT_EQ(confirm->summary()->findChildren<QWidget*>(QStringLiteral("live.cleanup.group")).size(), 1);
    // The label, the expanded flag and the accessible value are all read straight after the click;
    // only the list is looked at after settling.
    QTest::mouseClick(confirm->disclosureButton(), Qt::LeftButton);
    EXPECT_TRUE(confirm->isExpanded());
    EXPECT_EQ(confirm->disclosureButton()->text(), QStringLiteral("Hide items"));
    QAccessibleInterface* disclosure = QAccessible::queryAccessibleInterface(confirm->disclosureButton());
    ASSERT_NE(disclosure, nullptr);
    EXPECT_EQ(disclosure->text(QAccessible::Value), QStringLiteral("Expanded"));
    fixture.settle();
    ASSERT_NE(confirm->itemList(), nullptr);
    EXPECT_TRUE(confirm->itemList()->isVisible());
    // A single row fits, so the list takes its natural height and has nothing to scroll.
    EXPECT_FALSE(confirm->itemList()->overflows());
    grabAppearances(*fixture.view, grabName("confirm_one_item", regular));
}

// The show/hide button: its state is its value for a screen reader, and its
// ring shows for focus the keyboard gave it, never after a click.
TEST(CleanupConfirmSheet, TheShowHideButtonReadsItsStateAsItsValueAndRingsForTheKeyboardOnly) {
    for (const WindowSize& size : {regular, compact}) {
        SCOPED_TRACE(size.name);
        SheetsFixture fixture(size.width, size.height);
        fixture.flow(Flows::Confirm{planOfCategories(3, fixture.home())});
        auto* confirm = fixture.sheet<LiveConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        QAbstractButton* toggle = confirm->disclosureButton();
        // Fetched once and asked again after each change, so the readings below show the element
        // following the button's state.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(toggle);
        ASSERT_NE(element, nullptr);
        struct Reading {
            QString name;
            QString value;
            bool expanded;
        };
        // Each reading also makes sure that the description is empty and the role stays a button,
        // so the state is spoken once, as the value.
        const auto reading = [&] {
            EXPECT_TRUE(element->text(QAccessible::Description).isEmpty());
            EXPECT_EQ(element->role(), QAccessible::Button);
            return Reading{element->text(QAccessible::Name), element->text(QAccessible::Value),
                           bool(element->state().expanded)};
        };
        Reading now = reading();
        EXPECT_EQ(now.name, QStringLiteral("Show all 3 items"));
        EXPECT_EQ(now.value, QStringLiteral("Collapsed"));
        EXPECT_FALSE(now.expanded);
        EXPECT_TRUE(element->state().collapsed);

        // The band around the button, where its ring would be drawn.
        const auto band = [&] {
            // Settled first, so the picture shows the final state and not a repaint still waiting.
            fixture.settle();
            const QImage image = fixture.view->grab().toImage();
            // Four pixels on each side of the button, hence 8 more in width and in height.
            const QRect around(toggle->mapTo(fixture.view.get(), QPoint(-4, -4)),
                               toggle->size() + QSize(8, 8));
            // The grabbed image is in device pixels while the widget's rectangle is in logical
            // ones: at a ratio of 2, a corner at (10, 20) lies at (20, 40) in the image.
            return image.copy(
                QRect(around.topLeft() * image.devicePixelRatio(), around.size() * image.devicePixelRatio()));
        };
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(confirm->isExpanded());
        // The click does give the button focus, so the missing ring below comes from how focus
        // arrived and not from its absence.
        EXPECT_EQ(focused(), toggle);
        now = reading();
        EXPECT_EQ(now.name, QStringLiteral("Hide items"));
        EXPECT_EQ(now.value, QStringLiteral("Expanded"));
        EXPECT_TRUE(now.expanded);
        const QImage clicked = band();
        // Taking focus away gives the picture without a ring that both the click and the keyboard
        // are compared with.
        toggle->clearFocus();
        const QImage unfocused = band();
        EXPECT_EQ(clicked, unfocused) << "a click shows no ring";

        // Tab from Cancel comes round to the button, which now shows its ring.
        confirm->cancelButton()->setFocus(Qt::OtherFocusReason);
        // The limit of 12 steps ends the loop if Tab never gets to the button; the assertion after
        // it then reports the failure.
        for (int step = 0; step < 12 && focused() != toggle; ++step) mvdesign::testing::pressTab(focused());
        ASSERT_EQ(focused(), toggle);
        EXPECT_NE(band(), unfocused) << "the keyboard's focus shows the ring";
        grabAppearances(*fixture.view, grabName("confirm_toggle_focus", size));
    }
}

// The recheck's answer arrives as a new Confirm flow while the user may be reading the list. The
// host has to update the sheet in place, because a rebuilt one would close the list and move
// focus.
TEST(CleanupConfirmSheet, ARecheckThatReplacesThePlanKeepsTheListAndFocus) {
    SheetsFixture fixture;
    mvcore::LiveCleanupPlan plan = planOfCategories(4, fixture.home());
    fixture.flow(Flows::Confirm{plan});
    auto* confirm = fixture.sheet<LiveConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->disclosureButton(), Qt::LeftButton);
    // The click above left focus on the disclosure, so it is put on Cancel by hand to give the
    // test a known place to find it again.
    confirm->cancelButton()->setFocus(Qt::TabFocusReason);
    const QRect before = fixture.sheetFrame();
    // The items stay the same and only the changed ids differ, which is what turns the sheet to
    // its out-of-date form.
    plan.changedIds = {"i2"};
    fixture.flow(Flows::Confirm{plan});
    // Pointer equality is the real check here; a new sheet with the same content would not be
    // enough.
    EXPECT_EQ(fixture.sheet<LiveConfirmSheet>(), confirm) << "the same sheet";
    EXPECT_TRUE(confirm->isExpanded());
    EXPECT_EQ(focused(), confirm->cancelButton());
    EXPECT_NE(fixture.find(QStringLiteral("live.cleanup.outofdate")), nullptr);
    EXPECT_FALSE(confirm->moveButton()->isEnabled());
    EXPECT_TRUE(confirm->scanAgainButton()->isVisible());
    EXPECT_GT(fixture.sheetFrame().height(), before.height()) << "the note takes room";
    // Still one: the new plan must not ask for another recheck, or each answer could set off the
    // next.
    EXPECT_EQ(fixture.count(QStringLiteral("recheckCleanup")), 1);
}

// Follows one run from the first press on Stop to the stopping state. The test plays the store's
// part, because the recorded stopCleanup only logs the call and does not change the flow.
TEST(CleanupProgressSheet, StopAsksOnceAndStoppingKeepsTheSheet) {
    for (const WindowSize& size : {regular, compact}) {
        SCOPED_TRACE(size.name);
        SheetsFixture fixture(size.width, size.height);
        const mvcore::LiveCleanupPlan plan = planOfCategories(5, fixture.home());
        // The flag says whether a stop has been asked for; it is false here and becomes true
        // further down.
        fixture.flow(Flows::Running{plan, false});
        auto* progress = fixture.sheet<LiveProgressSheet>();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(fixture.sheetFrame().width(), 460);
        const QStringList texts = textsIn(progress);
        EXPECT_TRUE(texts.contains(QStringLiteral("Moving items to the Trash")));
        EXPECT_TRUE(
            texts.contains(QStringLiteral("Stopping finishes the current item and leaves the rest in place. "
                                          "Items already moved stay in the Trash.")));
        auto* bar = progress->findChild<mvdesign::MVProgressBar*>();
        ASSERT_NE(bar, nullptr);
        // No value means that the bar claims no share of the work as done.
        EXPECT_EQ(bar->value(), std::nullopt);
        EXPECT_EQ(bar->label(), QStringLiteral("Moving items to the Trash"));
        MVButton* stop = progress->stopButton();
        EXPECT_EQ(focused(), stop);
        EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
        grabAppearances(*fixture.view, grabName("progress", size));

        QTest::mouseClick(stop, Qt::LeftButton);
        EXPECT_EQ(fixture.count(QStringLiteral("stopCleanup")), 1);
        // Set by hand, as the store would after a stop request; the sheet takes its label and the
        // disabled button from this flag.
        fixture.flow(Flows::Running{plan, true});
        EXPECT_EQ(fixture.sheet<LiveProgressSheet>(), progress) << "no new sheet, no entrance";
        EXPECT_EQ(stop->text(), QStringLiteral("Stopping…"));
        EXPECT_FALSE(stop->isEnabled());
        ASSERT_NE(focused(), nullptr);
        // Disabling the focused button makes it give focus up. Focus has to stay within the sheet,
        // so that a key press such as the Escape below still starts there.
        EXPECT_TRUE(focused() == progress || progress->isAncestorOf(focused()));
        QTest::mouseClick(stop, Qt::LeftButton);
        // The count stays at 1 because the disabled button takes no second click.
        EXPECT_EQ(fixture.count(QStringLiteral("stopCleanup")), 1);

        // Escape does nothing while it runs.
        QTest::keyClick(focused(), Qt::Key_Escape);
        fixture.settle();
        EXPECT_EQ(fixture.sheet<LiveProgressSheet>(), progress);
        // Checked on the store as well as on the sheet, since Escape goes through the store's
        // chain and could end the run there.
        EXPECT_TRUE(std::holds_alternative<Flows::Running>(fixture.store.store().cleanup().flow()));
        grabAppearances(*fixture.view, grabName("progress_stopping", size));
    }
}

// The button needs both conditions. The cases take them apart: both met, items moved but the Trash
// not to be emptied, and the Trash ready but nothing moved.
TEST(CleanupResultSheet, EmptyTrashShowsOnlyWhenSomethingMovedAndTheTrashCanBeEmptied) {
    using namespace mvengine;
    struct Case {
        std::vector<ItemOutcome> outcomes;
        bool canEmptyTrash;
        bool shown;
    };
    const Case cases[] = {
        {{ItemOutcomeTrashed{}, ItemOutcomeTrashed{}}, true, true},
        {{ItemOutcomeTrashed{}, ItemOutcomeTrashed{}}, false, false},
        {{ItemOutcomeInUse{}}, true, false},
    };
    for (const Case& each : cases) {
        SheetsFixture fixture;
        // Set before the flow, so the answer is already in place when the result sheet is built
        // and asks for it.
        fixture.canEmptyTrash = each.canEmptyTrash;
        // The kind is Success in each case, so the difference in the button can come only from the
        // item outcomes and the flag.
        fixture.flow(Flows::Result{outcomeOf(ResultKind::Success, each.outcomes)});
        auto* result = fixture.sheet<LiveResultSheet>();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->emptyTrashButton()->isVisible(), each.shown);
        EXPECT_EQ(result->emptyTrashButton()->text(), QStringLiteral("Empty Trash…"));
        if (each.shown) {
            QTest::mouseClick(result->emptyTrashButton(), Qt::LeftButton);
            // The whole log is compared, so asking to empty the Trash must not finish the flow as
            // well.
            EXPECT_EQ(fixture.log, std::vector<QString>{QStringLiteral("askEmptyTrash")});
        }
    }
}

// Done is the only way out tried here that works: Escape leaves the sheet alone, then Return runs
// the whole finish sequence.
TEST(CleanupResultSheet, ReturnRunsDoneAndTheMovedItemsLeaveBothSections) {
    using namespace mvengine;
    SheetsFixture fixture;
    fixture.flow(Flows::Result{
        outcomeOf(ResultKind::Partial, {ItemOutcomeTrashed{}, ItemOutcomeInUse{}, ItemOutcomeTrashed{}})});
    auto* result = fixture.sheet<LiveResultSheet>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(fixture.sheetFrame().width(), 540);
    EXPECT_EQ(focused(), result->doneButton());
    EXPECT_EQ(result->doneButton()->objectName(), QStringLiteral("live.cleanup.done"));

    // Escape leaves the result where it is.
    QTest::keyClick(result->doneButton(), Qt::Key_Escape);
    fixture.settle();
    EXPECT_EQ(fixture.sheet<LiveResultSheet>(), result);
    // The log is empty because a result sheet asks for no recheck when it opens, so it needs no
    // clearing first.
    EXPECT_TRUE(fixture.log.empty());

    QTest::keyClick(result->doneButton(), Qt::Key_Return);
    // finish has to come first, as it returns the ids of the moved items that both removals are
    // given.
    EXPECT_EQ(fixture.log, (std::vector<QString>{QStringLiteral("finish"), QStringLiteral("removeMovedLarge"),
                                                 QStringLiteral("removeMovedDuplicates")}));
    // Outcomes 0 and 2 are trashed and 1 is in use, so c0 and c2 have left the disk's sections and
    // c1 stays listed.
    const std::set<std::string> moved{"c0", "c2"};
    EXPECT_EQ(fixture.removedLarge, std::vector<std::set<std::string>>{moved});
    EXPECT_EQ(fixture.removedDuplicates, std::vector<std::set<std::string>>{moved});
    fixture.settle();
    // The recorded finish closes the store's flow for real, so the sheet goes away as well.
    EXPECT_EQ(fixture.host().caseNumber(), 0);
}

// Builds more issues than the list can show at once and checks that it scrolls within its cap,
// with the stopped note below it.
TEST(CleanupResultSheet, IssuesPastTheirCapScrollAndAStoppedNoteComesLast) {
    using namespace mvengine;
    for (const WindowSize& size : {regular, compact}) {
        SCOPED_TRACE(size.name);
        SheetsFixture fixture(size.width, size.height);
        // Two trashed, four in use, four protected and two cancelled: twelve results, enough to
        // overflow the list in both windows.
        std::vector<ItemOutcome> outcomes{ItemOutcomeTrashed{}, ItemOutcomeTrashed{}};
        for (int index = 0; index < 4; ++index) outcomes.push_back(ItemOutcomeInUse{});
        for (int index = 0; index < 4; ++index) outcomes.push_back(ItemOutcomeProtected{});
        outcomes.push_back(ItemOutcomeCancelled{});
        outcomes.push_back(ItemOutcomeCancelled{});
        fixture.flow(Flows::Result{outcomeOf(ResultKind::Stopped, outcomes)});
        auto* result = fixture.sheet<LiveResultSheet>();
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->issueList(), nullptr);
        EXPECT_TRUE(result->issueList()->overflows());
        // The check allows two pixels over the cap.
        EXPECT_LE(result->issueList()->height(), LiveResultSheet::issuesMaxHeight + 2);
        auto* stopped = fixture.find(QStringLiteral("live.cleanup.stopped"));
        ASSERT_NE(stopped, nullptr);
        // Both tops are mapped to the sheet, because y() alone would compare positions inside
        // different parents.
        EXPECT_GT(stopped->mapTo(result, QPoint()).y(), result->issueList()->mapTo(result, QPoint()).y());
        // An error draws `error` in `danger`, a skip `skip_next` in `text2`.
        bool sawError = false;
        // Without these flags the loop would also pass with no icons at all or with only one of
        // the two kinds.
        bool sawSkip = false;
        // Each icon has to be one of two fixed pairs of shape and colour; a shape other than these
        // two fails in the else branch.
        for (const auto* icon :
             result->findChildren<mvdesign::MVIconView*>(QStringLiteral("live.cleanup.issue.icon"))) {
            if (icon->icon() == mvdesign::MVIcon::error) {
                sawError = true;
                EXPECT_EQ(icon->color(), mvdesign::MVColorToken::danger);
            } else {
                sawSkip = true;
                EXPECT_EQ(icon->icon(), mvdesign::MVIcon::skip_next);
                EXPECT_EQ(icon->color(), mvdesign::MVColorToken::text2);
            }
        }
        EXPECT_TRUE(sawError);
        EXPECT_TRUE(sawSkip);
        grabAppearances(*fixture.view, grabName("result_stopped_issues", size));
    }
}

// A skipped item whose name has no place to break between words: its row
// is as tall as the name's lines, the name breaking inside itself, and the
// reason stays below it.
TEST(CleanupResultSheet, ASkippedItemWithALongNameShowsTheNameWholeAboveItsReason) {
    using namespace mvengine;
    for (const WindowSize& size : {regular, compact}) {
        SCOPED_TRACE(size.name);
        SheetsFixture fixture(size.width, size.height);
        Flows::Result result{outcomeOf(
            ResultKind::Partial, {ItemOutcomeTrashed{}, ItemOutcomeSkipped{SkipReason::UserExcluded}})};
        // outcomeOf gives short paths, so the skipped item at index 1 gets the long name put in
        // afterwards. Its id is untouched and still matches its result.
        result.outcome.items[1].displayPath = "/home/u1/Scans/B/" + unbrokenName.toStdString();
        result.outcome.items[1].allocatedBytes = 1'200'000;
        fixture.flow(result);
        auto* sheet = fixture.sheet<LiveResultSheet>();
        ASSERT_NE(sheet, nullptr);
        QWidget* row = fixture.find(QStringLiteral("live.cleanup.issue"));
        ASSERT_NE(row, nullptr);
        mvdesign::MVText* name = nullptr;
        mvdesign::MVText* reason = nullptr;
        // The texts are found by content: text() gives the bare name, while paragraph(), checked
        // below, also holds the "Skipped: " lead-in.
        for (mvdesign::MVText* text : row->findChildren<mvdesign::MVText*>()) {
            if (text->text() == unbrokenName) name = text;
            if (text->text() == QLatin1String("Excluded by you")) reason = text;
        }
        ASSERT_NE(name, nullptr);
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(name->paragraph(), QStringLiteral("Skipped: ") + unbrokenName);
        EXPECT_TRUE(nameAboveReason(*name, *reason, *fixture.view));
        // The row has to be at least as tall as its two texts together; a row measured for a
        // single line of the name would come out too short.
        EXPECT_GE(row->height(), name->height() + reason->height());
        // Both frames are taken in the view's coordinates, so the reason can be tested for lying
        // wholly inside its row.
        EXPECT_TRUE(frameIn(*row, *fixture.view).contains(frameIn(*reason, *fixture.view)));
        grabAppearances(*fixture.view, grabName("result_long_name", size));
    }
}

TEST(CleanupResultSheet, ASuccessWithoutIssuesShowsNoList) {
    using namespace mvengine;
    for (const WindowSize& size : {regular, compact}) {
        SheetsFixture fixture(size.width, size.height);
        fixture.flow(
            Flows::Result{outcomeOf(ResultKind::Success, {ItemOutcomeTrashed{}, ItemOutcomeTrashed{}})});
        auto* result = fixture.sheet<LiveResultSheet>();
        ASSERT_NE(result, nullptr);
        // Null, and not an empty list: with nothing to report the sheet has no list at all.
        EXPECT_EQ(result->issueList(), nullptr);
        EXPECT_EQ(fixture.find(QStringLiteral("live.cleanup.stopped")), nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(fixture.host().container())->text(QAccessible::Name),
                  QStringLiteral("Cleanup complete"));
        grabAppearances(*fixture.view, grabName("result", size));
    }
}

// Each failure is shown in a fresh shell and closed with Escape, which a failure allows although a
// result does not.
TEST(CleanupFailureSheet, EachFailureShowsItsWordsAndEscapeClosesItAsDoneDoes) {
    using Failure = LiveCleanupModel::Failure;
    // notStarted and preparationLimit share a title, so only the text beneath tells these two
    // apart; the count at the end depends on that.
    const struct {
        Failure failure;
        const char* name;
        const char* title;
    } cases[] = {
        {Failure::nothingCleanable, "nothing", "Nothing could be cleaned"},
        {Failure::notStarted, "not_started", "Cleanup did not start"},
        {Failure::preparationLimit, "limit", "Cleanup did not start"},
        {Failure::staleScan, "stale", "The scan is out of date"},
        {Failure::interrupted, "interrupted", "Cleanup was interrupted"},
        {Failure::exclusionsUnreadable, "exclusions", "Your exclusions could not be read"},
    };
    QStringList texts;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        SheetsFixture fixture;
        fixture.flow(Flows::Failed{each.failure});
        auto* failure = fixture.sheet<LiveFailureSheet>();
        ASSERT_NE(failure, nullptr);
        // The title is held against the table above, but the text only against what the sheet
        // shows, so rewording it does not break this test.
        const CleanupFailureText words = cleanupFailureText(each.failure);
        EXPECT_EQ(words.title, QString::fromUtf8(each.title));
        const QStringList shown = textsIn(failure);
        EXPECT_TRUE(shown.contains(words.title));
        EXPECT_TRUE(shown.contains(words.text));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(fixture.host().container())->text(QAccessible::Name),
                  words.title);
        texts << words.text;
        EXPECT_EQ(failure->objectName(), QStringLiteral("live.cleanup.failed"));
        EXPECT_EQ(failure->doneButton()->objectName(), QStringLiteral("live.cleanup.failed.done"));
        EXPECT_EQ(focused(), failure->doneButton());
        // The failure's own name is added, so the pictures do not overwrite each other:
        // "cleanup_sheet_failure_regular_stale".
        grabAppearances(*fixture.view,
                        grabName("failure", regular) + QLatin1Char('_') + QLatin1String(each.name));

        QTest::keyClick(failure->doneButton(), Qt::Key_Escape);
        fixture.settle();
        EXPECT_TRUE(std::holds_alternative<Flows::None>(fixture.store.store().cleanup().flow()));
        EXPECT_EQ(fixture.host().caseNumber(), 0);
    }
    // Six failures were gathered; if two shared a text, fewer than six would be left once the
    // duplicates are gone.
    texts.removeDuplicates();
    EXPECT_EQ(texts.size(), 6) << "every failure has its own text";
}

// Uses the keypad's Enter, while the result sheet's test uses Return, so the default button is
// tried with both keys.
TEST(CleanupFailureSheet, ReturnRunsTheFinishSequence) {
    SheetsFixture fixture(compact.width, compact.height);
    fixture.flow(Flows::Failed{LiveCleanupModel::Failure::interrupted});
    auto* failure = fixture.sheet<LiveFailureSheet>();
    ASSERT_NE(failure, nullptr);
    grabAppearances(*fixture.view, grabName("failure", compact));
    QTest::keyClick(failure->doneButton(), Qt::Key_Enter);
    // The sequence is the same as for a result, although nothing was moved.
    EXPECT_EQ(fixture.log, (std::vector<QString>{QStringLiteral("finish"), QStringLiteral("removeMovedLarge"),
                                                 QStringLiteral("removeMovedDuplicates")}));
    // One entry that is an empty set: the removal is still called once, with no ids, and not
    // skipped.
    EXPECT_EQ(fixture.removedLarge, std::vector<std::set<std::string>>{{}});
}

// Goes from case to case in one shell. Unlike a change within a case, each step has to build a new
// sheet and retire the last one.
TEST(CleanupSheetLayer, ANewCaseBuildsANewSheet) {
    SheetsFixture fixture;
    const mvcore::LiveCleanupPlan plan = planOfCategories(2, fixture.home());
    fixture.flow(Flows::Preparing{});
    const QPointer<OperationSheet> preparing(fixture.host().sheet());
    fixture.flow(Flows::Confirm{plan});
    EXPECT_EQ(fixture.host().caseNumber(), 2);
    // Either state will do: the old sheet may be deleted already or still be waiting, as long as
    // it can no longer act.
    EXPECT_TRUE(preparing.isNull() || preparing->isRetired());
    const QPointer<LiveConfirmSheet> confirm(fixture.sheet<LiveConfirmSheet>());
    fixture.flow(Flows::Running{plan, false});
    EXPECT_EQ(fixture.host().caseNumber(), 3);
    EXPECT_TRUE(confirm.isNull());
    EXPECT_EQ(fixture.sheetFrame().width(), 460);
    fixture.flow(Flows::None{});
    EXPECT_FALSE(fixture.host().isVisible());
    // Opening and closing sheets has to balance; a depth left above 0 would mean that the shell
    // still counts a modal after the last one closed.
    EXPECT_EQ(fixture.shell.modalDepth(), 0);
}

// Tab within each sheet, from nothing focused, goes the way the sheet is
// read, its list's disclosure and its buttons at the foot included.
TEST(CleanupSheetLayer, EachSheetIsTabbedInTheOrderItIsRead) {
    using namespace mvengine;
    // The flows are built before any fixture exists, so the plans take a fixed home folder and not
    // the store's.
    const struct {
        const char* name;
        Flows::Flow flow;
    } sheets[] = {
        {"confirm", Flows::Confirm{planOfCategories(3, QStringLiteral("/home/u1"))}},
        {"running", Flows::Running{planOfCategories(3, QStringLiteral("/home/u1")), false}},
        {"result", Flows::Result{outcomeOf(ResultKind::Partial, {ItemOutcomeTrashed{}, ItemOutcomeInUse{},
                                                                 ItemOutcomeTrashed{}})}},
    };
    for (const auto& each : sheets) {
        SCOPED_TRACE(each.name);
        SheetsFixture fixture;
        fixture.flow(each.flow);
        ASSERT_NE(fixture.host().sheet(), nullptr);
        // The sheets put focus on a button when they open, which would make the walk begin in the
        // middle, so it is cleared first.
        if (QWidget* focus = focused()) focus->clearFocus();
        const std::vector<QWidget*> stops =
            checkTabFollowsReadingOrder(*fixture.view, {fixture.view.get()}, QString::fromLatin1(each.name),
                                        [] { SheetsFixture::settle(); });
        // The walk covers the whole view, so this also shows that Tab stays in the card and never
        // reaches the screen behind it.
        for (QWidget* stop : stops) EXPECT_TRUE(fixture.host().container()->isAncestorOf(stop));
    }
}

}  // namespace
}  // namespace mvfeatures
