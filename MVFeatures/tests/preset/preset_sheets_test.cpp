// The preset operation sheets over a real preset store: the host's cards,
// scrim and dialog names, each sheet's texts, focus, keys and buttons, the
// whole flow from the confirmation through the progress to the result and
// the emptied Trash, and every Tab stop's ring. Each sheet is grabbed in the
// three appearances, regular and compact.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "MVFeatures/preset/ConfirmSheet.h"
#include "MVFeatures/preset/PermanentSheet.h"
#include "MVFeatures/preset/ProgressSheet.h"
#include "MVFeatures/preset/ResultSheet.h"
#include "MVFeatures/preset/SheetHost.h"
#include "preset_screens_support.h"
#include "support/first_paint.h"
#include "support/focus_rings.h"
#include "support/input.h"

namespace mvfeatures::preset {
namespace {

using namespace mvfeatures::testing;
using mvcore::Route;
using mvcore::preset::AppState;
using mvcore::preset::ScreenPreset;
using mvcore::preset::Sheet;
using mvdesign::MVButton;
using mvdesign::testing::click;
using mvdesign::testing::pressKey;
using mvdesign::testing::pressSpace;

namespace preset_sheets_test {

// A preset store in `preset` and the sheet host filling a window of the
// preset area.
struct Sheets {
    // Declared first so that it is destroyed last: members go in reverse order, so the window, and
    // the sheet host inside it, are gone before the AppStore that the sheet host was given by
    // reference.
    PresetStore store;
    PresetHost host;
    // Not owned here. The window is its Qt parent and deletes it, so the pointer holds for as long
    // as `host` does.
    SheetHost* sheets = nullptr;

    // The store is already in `preset` when the sheet host is made, so a preset with a sheet has
    // its card by the time this returns. The constructor does not settle: focus moves into the
    // sheet a turn later, and a test may want to look before that. Tests that need the settled
    // state call settle() first.
    explicit Sheets(ScreenPreset preset, bool compact = false) : store(preset), host(compact) {
        host.window->show();
        QApplication::setActiveWindow(host.window.get());
        // Starts with nothing focused, so that focus found on a control later was put there by the
        // sheet and not left from the window's activation.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        // The host renders as it is made: in the window already.
        sheets = new SheetHost(store.store(), host.window.get());
        host.layout->addWidget(sheets);
    }

    // Gives null when there is no sheet or when the sheet is of another class, so one call both
    // fetches the sheet and tells which one is up. Tests also compare the pointer with one fetched
    // earlier to show that the sheet was changed in place and not rebuilt.
    template <class S>
    S* sheet() const {
        return qobject_cast<S*>(sheets->sheet());
    }
    // The name is read from the container, the card that has the dialog role, and not from the
    // sheet inside it.
    QString dialogName() const {
        return QAccessible::queryAccessibleInterface(sheets->container())->text(QAccessible::Name);
    }
    const AppState& state() const { return store.state(); }
    void settle() const { PresetHost::settle(); }
    // Exactly one step of the manual clock: advance() runs int(0.26 / 0.26 + 0.5) = int(1.5) = 1
    // time. In the progress sheet one such step takes the count from 0 to 1 item done.
    void tick() {
        store.advance(0.26, 0.26);
        settle();
    }
};

// Null when nothing has the focus, so check it before use.
QWidget* focused() {
    return QApplication::focusWidget();
}

// What a stop says: a button's title, else its class.
std::string nameOf(const QWidget* stop) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(stop)) return button->text().toStdString();
    return stop->metaObject()->className();
}

// The Tab stops from the focused control round to it again: each one a
// control of the sheet, with the keyboard's ring.
std::vector<QWidget*> tabStops(const Sheets& fixture) {
    // Focus is not cleared first, so the walk begins where the sheet has put it. Call this only
    // once focus is in the sheet, after a settle or an explicit setFocus.
    return walkTabChain(
        *fixture.host.window, [&fixture] { fixture.settle(); },
        [](QWidget* stop) {
            // Checked during the walk, while the stop still has the focus. In the finished list
            // only the last one reached could pass.
            EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(stop)) << nameOf(stop) << " shows no ring";
        });
}

// Checks both directions: each stop lies inside the sheet, and each of `controls` is among the
// stops. Neither the order nor further stops within the sheet are checked, so `controls` lists
// what must be reachable, not all that is.
void expectTabReaches(Sheets& fixture, const std::vector<QAbstractButton*>& controls) {
    const std::vector<QWidget*> stops = tabStops(fixture);
    for (QWidget* stop : stops) {
        SCOPED_TRACE(nameOf(stop));
        EXPECT_TRUE(fixture.sheets->sheet()->isAncestorOf(stop)) << "focus stays in the sheet";
    }
    for (QAbstractButton* control : controls) {
        EXPECT_NE(std::find(stops.begin(), stops.end(), control), stops.end())
            << nameOf(control) << " is never reached";
    }
}

// Grabs the window under the three appearances, regular or compact.
void grab(Sheets& fixture, const char* name, bool compact) {
    // `compact` only picks the file name and does not resize anything, so it must be the value the
    // fixture was made with. For "confirm" the names are preset-sheet-confirm and
    // preset-sheet-confirm-compact.
    fixture.host.grabAll(QStringLiteral("preset-sheet-%1%2")
                             .arg(QLatin1String(name), compact ? QStringLiteral("-compact") : QString()));
}

QString accessibleValue(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Value);
}

}  // namespace preset_sheets_test

namespace s = preset_sheets_test;

TEST(PresetSheetHost, WithoutASheetItIsHiddenAndEachCaseHasItsWidth) {
    s::Sheets fixture(ScreenPreset::cleanup);
    fixture.settle();
    EXPECT_FALSE(fixture.sheets->isVisible()) << "no sheet: nothing drawn, every click passes";
    EXPECT_EQ(fixture.sheets->caseNumber(), 0);

    struct Case {
        ScreenPreset preset;
        int number;
        int width;
    };
    // One fixture goes through all four cases, so this also covers one card being replaced by the
    // next. The container is asked for again in each check instead of being kept across the
    // change.
    for (const Case& each :
         {Case{ScreenPreset::confirm, 1, 540}, Case{ScreenPreset::progress, 2, 460},
          Case{ScreenPreset::resultSuccess, 3, 540}, Case{ScreenPreset::permanent, 4, 540}}) {
        fixture.store.store().apply(each.preset);
        fixture.settle();
        EXPECT_EQ(fixture.sheets->caseNumber(), each.number);
        EXPECT_EQ(fixture.sheets->container()->width(), each.width);
        EXPECT_EQ(fixture.sheets->container()->y(), SheetLayer::topMargin);
        EXPECT_LE(fixture.sheets->container()->height(), 820);
    }
}

// A card opens at the height it keeps: measured on its first frame, it is
// as tall as once the loop has run freely and every part has measured
// again, whatever wraps inside it.
TEST(PresetSheetHost, EachCardIsAsTallOnItsFirstFrameAsAfterwards) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        // Each std::pair deduces its second type as const char*, whatever the length of the
        // literal. That gives all the elements one type, which the braced list needs.
        for (const auto& [preset, name] :
             {std::pair{ScreenPreset::confirm, "confirm"}, std::pair{ScreenPreset::confirmStale, "stale"},
              std::pair{ScreenPreset::confirmExpanded, "expanded"}, std::pair{ScreenPreset::progress, "progress"},
              std::pair{ScreenPreset::resultSuccess, "result"}, std::pair{ScreenPreset::permanent, "permanent"}}) {
            SCOPED_TRACE(name);
            // Starts on a screen without a sheet, so no card has been drawn yet. Were the fixture
            // made in `preset` itself, the card would exist before the recorder below and its
            // first frame could be missed.
            s::Sheets fixture(ScreenPreset::cleanup, compact);
            fixture.settle();
            // Must be made before apply() and the settle after it, because the card is first
            // painted within them.
            const FirstPaintHeights first;
            fixture.store.store().apply(preset);
            fixture.settle();
            QWidget* card = fixture.sheets->container();
            ASSERT_NE(card, nullptr);
            ASSERT_TRUE(first.of(card).has_value()) << "the card was drawn";
            // The left side is the height recorded at the first paint, the right side the height
            // after more turns of the loop. A part that measures itself late, such as a text that
            // wraps only once its width is known, would make the two differ.
            EXPECT_EQ(*first.of(card), settledHeight(card, [&fixture] { fixture.settle(); }));
        }
    }
}

// The element under `root` (itself included) of `role` read as `name`, or
// null: how a test, like assistive technology, finds a control that carries
// no identifier.
QAccessibleInterface* elementNamed(QAccessibleInterface* root, QAccessible::Role role, const QString& name) {
    // Also covers the recursion, which passes on whatever child() returns without looking at it.
    if (root == nullptr) return nullptr;
    // An element is compared before its children, and children in index order, so with several
    // matches the outermost, earliest one is returned. The name must match in full: "Done" does
    // not find a longer title that contains it.
    if (root->role() == role && root->text(QAccessible::Name) == name) return root;
    for (int index = 0; index < root->childCount(); ++index) {
        if (QAccessibleInterface* found = elementNamed(root->child(index), role, name)) return found;
    }
    return nullptr;
}

// The sheets and their host name none of their parts: the controls are
// found by what they are and what they say.
TEST(PresetSheetHost, NoSheetNamesAPartAndItsButtonsAreFoundByRoleAndName) {
    struct Case {
        ScreenPreset preset;
        QString button;
    };
    for (const Case& each : {Case{ScreenPreset::confirmStale, QStringLiteral("Scan Again")},
                             Case{ScreenPreset::confirmExpanded, QStringLiteral("Move to Trash")},
                             Case{ScreenPreset::progress, QStringLiteral("Stop")},
                             Case{ScreenPreset::resultPartial, QStringLiteral("Done")},
                             Case{ScreenPreset::resultStopped, QStringLiteral("Done")},
                             Case{ScreenPreset::resultSuccess, QStringLiteral("Open Trash")},
                             Case{ScreenPreset::permanent, QStringLiteral("Delete Permanently")}}) {
        SCOPED_TRACE(each.button.toStdString());
        s::Sheets fixture(each.preset);
        fixture.settle();
        ASSERT_NE(fixture.sheets->sheet(), nullptr);
        EXPECT_EQ(fixture.sheets->objectName(), QString());
        QStringList named;
        for (const QWidget* part : fixture.sheets->container()->findChildren<QWidget*>()) {
            // Qt's own widgets carry names of their own ("qt_scrollarea_viewport").
            if (!part->objectName().isEmpty() && !part->objectName().startsWith(QStringLiteral("qt_")))
                named.append(part->objectName());
        }
        EXPECT_TRUE(named.isEmpty()) << named.join(u' ').toStdString();

        QAccessibleInterface* button =
            elementNamed(QAccessible::queryAccessibleInterface(fixture.sheets->container()),
                         QAccessible::Button, each.button);
        ASSERT_NE(button, nullptr);
        // The search began at the container, which is wider than the sheet, so this makes sure
        // that the button found belongs to the sheet itself. An element without a widget behind it
        // casts to null and fails here too.
        EXPECT_TRUE(fixture.sheets->sheet()->isAncestorOf(qobject_cast<QWidget*>(button->object())));
    }
}

TEST(PresetConfirmSheet, TheCardIsADialogCancelTakesFocusAndSpaceOnItCloses) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        // No settle here, unlike in the other tests: the first focus check below needs the state
        // before the event loop has turned. The sheet can be fetched at once because the host
        // rendered it while being made.
        s::Sheets fixture(ScreenPreset::confirm, compact);
        auto* confirm = fixture.sheet<ConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        EXPECT_NE(s::focused(), confirm->cancelButton()) << "focus moves one turn later";
        QCoreApplication::processEvents();
        EXPECT_EQ(s::focused(), confirm->cancelButton());

        EXPECT_EQ(fixture.sheets->container()->width(), 540);
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(fixture.sheets->container());
        EXPECT_EQ(dialog->role(), QAccessible::Dialog);
        EXPECT_EQ(fixture.dialogName(), confirm->model().title);
        EXPECT_TRUE(fixture.dialogName().startsWith(QStringLiteral("Move ")))
            << fixture.dialogName().toStdString();
        EXPECT_FALSE(confirm->staleAlert()->isVisible());
        EXPECT_FALSE(confirm->scanAgainButton()->isVisible());
        // Either no list at all or a hidden one counts as collapsed, so the sheet is free to make
        // the list only when it is first expanded.
        EXPECT_EQ(confirm->itemList() == nullptr || !confirm->itemList()->isVisible(), true) << "collapsed";
        EXPECT_EQ(confirm->toggleButton()->text(),
                  QStringLiteral("Show all %1 items").arg(confirm->model().count));
        EXPECT_EQ(s::accessibleValue(confirm->toggleButton()), QStringLiteral("Collapsed"));
        s::grab(fixture, "confirm", compact);

        // Return confirms nothing, wherever focus is.
        for (QAbstractButton* control : {static_cast<QAbstractButton*>(confirm->cancelButton()),
                                         static_cast<QAbstractButton*>(confirm->moveButton())}) {
            // Focus is really moved to each button before the key is sent, since a handler may act
            // on the focused control. With focus on the move button, a Return that pressed it
            // would start the operation and the sheet would no longer be `confirm`.
            control->setFocus(Qt::TabFocusReason);
            pressKey(control, Qt::Key_Return);
            fixture.settle();
            EXPECT_EQ(fixture.state().sheet, Sheet::confirm);
        }
        confirm->cancelButton()->setFocus(Qt::TabFocusReason);
        s::expectTabReaches(fixture,
                            {confirm->cancelButton(), confirm->moveButton(), confirm->toggleButton()});

        // A click on the scrim changes nothing.
        click(fixture.sheets->scrim(), QPointF(8, 8));
        // `click` in this file is the one from mvdesign::testing: the using-declaration hides the
        // helper of the same name in mvfeatures::testing, which settles by itself. That is why a
        // settle follows each click before the state is read.
        fixture.settle();
        // Proves that the click landed on the scrim. Without it, the unchanged state checked next
        // could just as well mean that the click had missed.
        EXPECT_EQ(fixture.sheets->scrim()->swallowedClicks(), 1);
        EXPECT_EQ(fixture.state().sheet, Sheet::confirm);
        EXPECT_EQ(fixture.sheet<ConfirmSheet>(), confirm);

        confirm->cancelButton()->setFocus(Qt::TabFocusReason);
        pressSpace(confirm->cancelButton());
        fixture.settle();
        EXPECT_EQ(fixture.state().sheet, std::nullopt);
        EXPECT_FALSE(fixture.sheets->isVisible());
    }
}

TEST(PresetConfirmSheet, TheExpandedListIsCappedScrollsAndTogglesThroughTheStore) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        s::Sheets fixture(ScreenPreset::confirmExpanded, compact);
        fixture.settle();
        auto* confirm = fixture.sheet<ConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->toggleButton()->text(), QStringLiteral("Hide items"));
        EXPECT_EQ(s::accessibleValue(confirm->toggleButton()), QStringLiteral("Expanded"));
        SheetCappedList* list = confirm->itemList();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        // The cap, and the border's pixel on each side.
        EXPECT_LE(list->height(), (compact ? 160 : 240) + 2);
        EXPECT_TRUE(list->overflows()) << "the demo operation has more items than fit";
        const QWidget* toggle = confirm->toggleButton();
        // Both positions are mapped to the sheet before they are compared, because y() alone is
        // relative to each widget's own parent and the two need not share one.
        EXPECT_GT(list->mapTo(confirm, QPoint(0, 0)).y(), toggle->mapTo(confirm, QPoint(0, 0)).y());
        s::grab(fixture, "confirm-expanded", compact);

        click(confirm->toggleButton());
        fixture.settle();
        EXPECT_FALSE(fixture.state().expand);
        EXPECT_EQ(fixture.sheet<ConfirmSheet>(), confirm) << "the same sheet, changed in place";
        EXPECT_EQ(confirm->toggleButton()->text(),
                  QStringLiteral("Show all %1 items").arg(fixture.state().operation->list.size()));
        EXPECT_EQ(s::accessibleValue(confirm->toggleButton()), QStringLiteral("Collapsed"));
        // Collapsing hides the list but keeps it, so itemList() is still non-null here, while a
        // sheet that opens collapsed may have none.
        EXPECT_FALSE(confirm->itemList()->isVisible());
    }
}

TEST(PresetConfirmSheet, StaleResultsOfferScanAgainAndMoveToTrashIgnoresClicksAndSpace) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        s::Sheets fixture(ScreenPreset::confirmStale, compact);
        fixture.settle();
        auto* confirm = fixture.sheet<ConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        ASSERT_TRUE(confirm->staleAlert()->isVisible());
        EXPECT_EQ(
            accessibleTexts(confirm->staleAlert()),
            QStringList{QStringLiteral("Results are 7 days old. Files may have changed. Scan again, then "
                                       "review your selection.")});
        MVButton* again = confirm->scanAgainButton();
        ASSERT_TRUE(again->isVisible());
        EXPECT_EQ(again->text(), QStringLiteral("Scan Again"));
        // x() counts from the button's parent, so this comparison means something only while both
        // buttons sit in the same parent.
        EXPECT_LT(again->x(), confirm->cancelButton()->x()) << "at the leading edge";
        EXPECT_LT(again->x(), confirm->width() / 4);
        s::grab(fixture, "confirm-stale", compact);

        MVButton* move = confirm->moveButton();
        EXPECT_FALSE(move->isEnabled());
        // The events are sent although the button is disabled. Had either got through, the
        // progress sheet would have replaced this one, as it does in the progress test, and the
        // check on the state's sheet would fail.
        click(move);
        pressSpace(move);
        fixture.settle();
        EXPECT_EQ(fixture.state().sheet, Sheet::confirm);
        // The move button is left out on purpose: Qt's Tab order skips disabled widgets.
        s::expectTabReaches(fixture, {again, confirm->cancelButton(), confirm->toggleButton()});

        click(again);
        fixture.settle();
        EXPECT_EQ(fixture.state().sheet, std::nullopt);
        EXPECT_EQ(fixture.state().route, Route::scanning);
    }
}

TEST(PresetProgressSheet, FromMoveToTrashThroughAStopToTheResult) {
    s::Sheets fixture(ScreenPreset::confirm);
    fixture.settle();
    auto* confirm = fixture.sheet<ConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    const auto total = std::int64_t(fixture.state().operation->list.size());
    // The test needs one item done by the first tick and others still open when Stop is clicked.
    // With two items the second tick could finish the work by itself, and the end would not show
    // that the stop took effect.
    ASSERT_GT(total, 2);
    click(confirm->moveButton());
    fixture.settle();

    auto* progress = fixture.sheet<ProgressSheet>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(fixture.sheets->container()->width(), 460);
    EXPECT_EQ(s::focused(), progress->stopButton());
    EXPECT_EQ(progress->countLine()->paragraph(), QStringLiteral("0 of %1 items done").arg(total));
    EXPECT_EQ(fixture.dialogName(), QStringLiteral("Moving items to the Trash"));
    // Compared without dereferencing, so a bar that has no value fails here instead of passing as
    // zero.
    EXPECT_EQ(progress->bar()->value(), 0.0);
    s::expectTabReaches(fixture, {progress->stopButton()});
    s::grab(fixture, "progress", false);

    fixture.tick();
    EXPECT_EQ(fixture.sheet<ProgressSheet>(), progress);
    EXPECT_EQ(progress->countLine()->paragraph(), QStringLiteral("1 of %1 items done").arg(total));
    EXPECT_DOUBLE_EQ(*progress->bar()->value(), 1.0 / double(total));

    click(progress->stopButton());
    fixture.settle();
    // The click only asks for the stop: the button is relabelled and disabled and the operation is
    // marked as stopping, but the progress sheet stays up until the next tick of the clock brings
    // the result.
    EXPECT_EQ(progress->stopButton()->text(), QStringLiteral("Stopping…"));
    EXPECT_FALSE(progress->stopButton()->isEnabled());
    EXPECT_TRUE(fixture.state().operation->stopping);
    s::grab(fixture, "progress-stopping", false);

    fixture.tick();
    auto* result = fixture.sheet<ResultSheet>();
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(result->model().has_value());
    EXPECT_EQ(result->model()->title, QStringLiteral("Stopped"));
    EXPECT_EQ(s::focused(), result->doneButton());
    s::grab(fixture, "result-stopped", false);

    pressKey(result->doneButton(), Qt::Key_Return);
    fixture.settle();
    EXPECT_EQ(fixture.state().sheet, std::nullopt);
    EXPECT_FALSE(fixture.sheets->isVisible());
}

TEST(PresetProgressSheet, TheCompactWindowKeepsTheSameCard) {
    s::Sheets fixture(ScreenPreset::progress, true);
    fixture.settle();
    auto* progress = fixture.sheet<ProgressSheet>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(fixture.sheets->container()->width(), 460);
    EXPECT_FALSE(progress->model().current.isEmpty());
    s::grab(fixture, "progress", true);
}

TEST(PresetResultSheet, OpenTrashKeepsTheSheetAndEmptyTrashAsksForGood) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        s::Sheets fixture(ScreenPreset::resultSuccess, compact);
        fixture.settle();
        auto* result = fixture.sheet<ResultSheet>();
        ASSERT_NE(result, nullptr);
        ASSERT_TRUE(result->model().has_value());
        EXPECT_EQ(s::focused(), result->doneButton());
        ASSERT_NE(result->emptyTrashButton(), nullptr);
        ASSERT_NE(result->openTrashButton(), nullptr);
        EXPECT_LT(result->emptyTrashButton()->x(), result->openTrashButton()->x());
        EXPECT_LT(result->openTrashButton()->x(), result->doneButton()->x());
        EXPECT_EQ(fixture.dialogName(), result->model()->title);
        s::expectTabReaches(fixture,
                            {result->emptyTrashButton(), result->openTrashButton(), result->doneButton()});
        s::grab(fixture, "result-success", compact);

        click(result->openTrashButton());
        fixture.settle();
        // PresetStore keeps the services it handed to the AppStore, so this is the mock that
        // receives the button's call. The store is new in each round of the loop, which is why
        // exactly one call is expected both times.
        const auto* files =
            dynamic_cast<const mvcore::MockFileActions*>(fixture.store.services.fileActions.get());
        ASSERT_NE(files, nullptr);
        ASSERT_EQ(files->calls().size(), 1U);
        EXPECT_TRUE(std::holds_alternative<mvcore::FileActionOpenTrash>(files->calls().front()));
        EXPECT_EQ(fixture.state().sheet, Sheet::result);
        EXPECT_EQ(fixture.sheet<ResultSheet>(), result);

        // Read before the click, so that the title of the next sheet is compared with the count
        // the user saw the Trash hold.
        const std::int64_t inTrash = fixture.state().trash().count;
        click(result->emptyTrashButton());
        fixture.settle();
        auto* permanent = fixture.sheet<PermanentSheet>();
        ASSERT_NE(permanent, nullptr);
        EXPECT_EQ(fixture.dialogName(),
                  QStringLiteral("Permanently delete %1 items in the Trash?").arg(inTrash));
        EXPECT_TRUE(accessibleTexts(permanent).contains(
            QStringLiteral("This can’t be undone. Morvane can’t restore permanently deleted items.")));
        EXPECT_EQ(s::focused(), permanent->cancelButton());

        pressKey(permanent->cancelButton(), Qt::Key_Return);
        fixture.settle();
        EXPECT_EQ(fixture.state().sheet, std::nullopt) << "every sheet closes; no result comes back";
        EXPECT_FALSE(fixture.state().trashEmptied);
    }
}

TEST(PresetPermanentSheet, OnlyAClickOnDeletePermanentlyEmptiesTheTrash) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        s::Sheets fixture(ScreenPreset::permanent, compact);
        fixture.settle();
        auto* permanent = fixture.sheet<PermanentSheet>();
        ASSERT_NE(permanent, nullptr);
        EXPECT_EQ(s::focused(), permanent->cancelButton());
        EXPECT_LT(permanent->cancelButton()->x(), permanent->deleteButton()->x());
        s::expectTabReaches(fixture, {permanent->cancelButton(), permanent->deleteButton()});
        s::grab(fixture, "permanent", compact);

        // Return with focus on Delete Permanently still only cancels.
        permanent->deleteButton()->setFocus(Qt::TabFocusReason);
        pressKey(permanent->deleteButton(), Qt::Key_Return);
        fixture.settle();
        EXPECT_EQ(fixture.state().sheet, std::nullopt);
        EXPECT_FALSE(fixture.state().trashEmptied);

        fixture.store.store().apply(ScreenPreset::permanent);
        fixture.settle();
        // Fetched again because the sheet was closed in between: the earlier pointer need not be
        // the sheet now shown and must not be used after the close.
        permanent = fixture.sheet<PermanentSheet>();
        ASSERT_NE(permanent, nullptr);
        click(permanent->deleteButton());
        fixture.settle();
        EXPECT_TRUE(fixture.state().trashEmptied);
        auto* result = fixture.sheet<ResultSheet>();
        ASSERT_NE(result, nullptr);
        ASSERT_TRUE(result->model().has_value());
        EXPECT_EQ(result->model()->title, QStringLiteral("Trash emptied"));
        EXPECT_TRUE(result->model()->freed.startsWith(QStringLiteral("≈ ")));
        // Null, not merely hidden: once the Trash is emptied the result has only its Done button,
        // whereas the `resultSuccess` preset has all three.
        EXPECT_EQ(result->emptyTrashButton(), nullptr);
        EXPECT_EQ(result->openTrashButton(), nullptr);
        EXPECT_EQ(s::focused(), result->doneButton());
        const QStringList texts = accessibleTexts(result);
        EXPECT_FALSE(texts.contains(QStringLiteral("Empty Trash…")));
        s::grab(fixture, "result-emptied", compact);
    }
}

TEST(PresetResultSheet, WithoutAResultItDrawsNothingAndMovesNoFocus) {
    s::Sheets fixture(ScreenPreset::resultPartial);
    fixture.settle();
    auto* partial = fixture.sheet<ResultSheet>();
    ASSERT_NE(partial, nullptr);
    ASSERT_NE(partial->issueList(), nullptr) << "the partial result lists what was left in place";
    EXPECT_LE(partial->issueList()->height(), 190 + 2);
    s::grab(fixture, "result-partial", false);

    // A copy: changes to it reach the sheets only through setState(), so each call below is one
    // transition the host sees.
    AppState state = fixture.state();
    state.result.reset();
    // Passes through another sheet first, so that the result sheet with its old content is
    // replaced. Going back to `result` then opens a result sheet that has had no result from the
    // start.
    state.sheet = Sheet::permanent;
    fixture.store.store().setState(state);
    fixture.settle();
    state.sheet = Sheet::result;
    // The permanent sheet took the focus when it opened. It is cleared so that `before` is read
    // from a neutral state, and any focus the empty sheet took for itself would show as a
    // difference.
    if (QWidget* now = s::focused()) now->clearFocus();
    QWidget* before = s::focused();
    fixture.store.store().setState(state);
    fixture.settle();
    auto* empty = fixture.sheet<ResultSheet>();
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->model().has_value());
    EXPECT_EQ(fixture.dialogName(), QString());
    EXPECT_EQ(empty->doneButton(), nullptr);
    EXPECT_TRUE(accessibleTexts(empty).isEmpty());
    EXPECT_EQ(s::focused(), before);
    EXPECT_EQ(empty->sizeHint().height(), 0);
}

}  // namespace
}  // namespace mvfeatures::preset
