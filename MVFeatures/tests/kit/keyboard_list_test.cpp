// The keyboard list: keys turned into the screen's callbacks, keys that are
// not the list's travelling on to the parents, type-to-select on an
// injected clock, focus by a click anywhere, the focus flag the rows read,
// and scrolling the cursor row into view.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>

#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

#include <memory>
#include <optional>
#include <vector>

#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/TableRows.h"
#include "kit/kit_test_support.h"
#include "support/grab.h"
#include "support/input.h"
#include "support/window.h"

namespace mvfeatures {
namespace {

using mvcore::ListNavRow;
using mvdesign::testing::ColorWindow;
using mvdesign::testing::KeyCatcher;
using testing::ManualClock;
using testing::sendKey;
using testing::TextCell;

// Both strings are read as UTF-8, so an accented title such as "École" reaches the list intact. A
// row is selectable unless told otherwise.
ListNavRow item(const char* id, const char* title, bool selectable = true) {
    return {QString::fromUtf8(id), QString::fromUtf8(title), ListNavRow::Item{selectable}};
}
// A group has no selectable flag. In the key table below Space still toggles it, while Ctrl+A
// leaves its id out.
ListNavRow group(const char* id, const char* title) {
    return {QString::fromUtf8(id), QString::fromUtf8(title), ListNavRow::Group{}};
}

// Three selectable rows with different initials. Where a case expects "move:a" or "move:c", that
// is the first or the last row.
const std::vector<ListNavRow> abc{item("a", "Alpha"), item("b", "Beta"), item("c", "Gamma")};

// What the screen gets from the callbacks it passed.
struct Capabilities {
    // A flag set to false makes the harness pass an empty function for that callback, and the key
    // that would use it is then expected to travel on to the parent.
    bool toggle = true;
    bool open = true;
    bool selectAll = true;
};

// A list of D2Rows inside a parent that counts the keys the list lets
// through; the screen's part (moving the cursor) is played by the harness.
class ListHarness {
public:
    // Builds the window, the key counter, the rows and last the list. Without a cursor argument no
    // row starts as the cursor row.
    explicit ListHarness(std::vector<ListNavRow> rows, std::optional<QString> cursor = std::nullopt,
                         Capabilities capabilities = {}, int rowHeight = 24)
        : window_(Qt::white, {320, 140}) {
        parent_ = new KeyCatcher(window_.get());
        parent_->setGeometry(0, 0, 320, 140);
        auto* content = new QWidget;
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        for (const ListNavRow& row : rows) {
            const QString id = row.id;
            // An empty cursor equals no id, so every row is then built without the cursor. The id
            // is captured by value because the loop variable is gone by the time a click arrives.
            // Selecting is only logged; it does not move the cursor.
            auto* view = new D2Row(cursor == id, rowHeight, {}, 12, 12, 2, [this, id] { log.push_back("select:" + id); },
                                   std::nullopt, id, {new TextCell(row.title, {120, 16})});
            stack->addWidget(view);
        }
        // The stretch takes the height left under the last row, such as when three rows of 24 sit
        // in a view 120 high.
        stack->addStretch(1);
        // Returning nullptr gives an empty std::function, which stands for a callback the screen
        // did not pass. Capturing the bare pointer `what` is enough, since the callers pass string
        // literals, which outlive the list.
        const auto record = [this](bool present, const char* what) -> std::function<void(const QString&)> {
            if (!present) return nullptr;
            return [this, what](const QString& id) { log.push_back(QString::fromLatin1(what) + u':' + id); };
        };
        // The rows are moved into the list here, so the loop above that reads them has to come
        // first.
        list = new KeyboardListScroll(
            std::move(rows), cursor,
            [this](const QString& id) {
                log.push_back("move:" + id);
                // The list asks for a move and the screen answers by setting the cursor. Without
                // this answer a second key would start again from the old row, and Home would not
                // scroll. `list` is read when the callback runs, so it must have been assigned by
                // then.
                list->setCursorID(id);
            },
            record(capabilities.toggle, "toggle"), record(capabilities.open, "open"),
            capabilities.selectAll ? std::function<void(const std::vector<QString>&)>(
                                         [this](const std::vector<QString>& ids) {
                                             // The ids are joined into one log entry, so a
                                             // comparison checks their order as well as which ones
                                             // are there.
                                             QStringList joined(ids.begin(), ids.end());
                                             log.push_back("selectAll:" + joined.join(u','));
                                         })
                                   : nullptr,
            content, clock.function(), parent_);
        list->setGeometry(10, 10, 300, 120);
    }

    // Whether the key was the list's: taken, and not seen by the parent.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {},
             bool autoRepeat = false) {
        // The parent's counter runs on through the harness's life, so one press is judged by the
        // difference.
        const int before = parent_->presses;
        const bool accepted = sendKey(list, key, modifiers, text, autoRepeat);
        const bool reachedParent = parent_->presses > before;
        // Fails in just one case: the press was neither accepted nor seen by the parent, which
        // compares false with false. Taken by the list gives true and false; seen by the parent
        // gives false and true, whether or not the parent accepted it.
        EXPECT_NE(accepted && !reachedParent, reachedParent) << "a key is either the list's or the parent's";
        // The parent's count decides, because sendKey also reports true when a parent accepts the
        // press.
        return !reachedParent;
    }

    ColorWindow& window() { return window_; }

    // Declared ahead of window_ and so destroyed after it. The function handed to the list points
    // back into this clock, and the callbacks write to the log below in the same way.
    ManualClock clock;
    std::vector<QString> log;
    KeyboardListScroll* list = nullptr;

private:
    ColorWindow window_;
    KeyCatcher* parent_ = nullptr;
};

TEST(KeyboardListScroll, TurnsKeysIntoTheScreensCallbacks) {
    // Two groups and the unselectable x2 lie between the selectable items, so Ctrl+A has to skip
    // three of the seven rows and keep the order of the rest.
    const std::vector<ListNavRow> grouped{group("g1", "Logs"),    item("x1", "Crash.log"), item("x2", "Old.log", false),
                                          group("g2", "Caches"), item("x3", "Browser"),   item("x4", "Mail"),
                                          item("x5", "Photos")};
    // An accented initial and a digit show that type-to-select is not limited to the letters A to
    // Z.
    const std::vector<ListNavRow> titled{item("r1", "Alpha"), item("r2", "École"), item("r3", "7 Days")};
    // Each case sends one key to a fresh list. Without a cursor, Down starts at the first row and
    // Up at the last. At either end the move callback still runs with the same row, so the key
    // counts as the list's and does not leak to the parent.
    const struct {
        const char* name;
        std::vector<ListNavRow> rows;
        std::optional<QString> cursor;
        Capabilities capabilities;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
        std::optional<QString> expected;  // none: the key reaches the parent
    } cases[] = {
        {"down without cursor", abc, std::nullopt, {}, Qt::Key_Down, {}, {}, false, "move:a"},
        {"up without cursor", abc, std::nullopt, {}, Qt::Key_Up, {}, {}, false, "move:c"},
        {"down on the last row stays", abc, "c", {}, Qt::Key_Down, {}, {}, false, "move:c"},
        {"up on the first row stays", abc, "a", {}, Qt::Key_Up, {}, {}, false, "move:a"},
        {"down repeated keeps moving", abc, "a", {}, Qt::Key_Down, {}, {}, true, "move:b"},
        {"home", abc, "b", {}, Qt::Key_Home, {}, {}, false, "move:a"},
        {"end", abc, "a", {}, Qt::Key_End, {}, {}, false, "move:c"},
        {"keypad down moves", abc, "a", {}, Qt::Key_Down, Qt::KeypadModifier, {}, false, "move:b"},
        {"alt down", abc, "a", {}, Qt::Key_Down, Qt::AltModifier, {}, false, std::nullopt},
        {"ctrl down", abc, "a", {}, Qt::Key_Down, Qt::ControlModifier, {}, false, std::nullopt},
        {"down without rows", {}, std::nullopt, {}, Qt::Key_Down, {}, {}, false, std::nullopt},
        {"end without rows", {}, std::nullopt, {}, Qt::Key_End, {}, {}, false, std::nullopt},
        {"space toggles", abc, "b", {}, Qt::Key_Space, {}, " ", false, "toggle:b"},
        {"space repeated", abc, "b", {}, Qt::Key_Space, {}, " ", true, std::nullopt},
        {"space on a group", grouped, "g2", {}, Qt::Key_Space, {}, " ", false, "toggle:g2"},
        {"space on an unselectable item", grouped, "x2", {}, Qt::Key_Space, {}, " ", false, std::nullopt},
        {"space without onToggle", abc, "b", {.toggle = false}, Qt::Key_Space, {}, " ", false, std::nullopt},
        {"space without cursor", abc, std::nullopt, {}, Qt::Key_Space, {}, " ", false, std::nullopt},
        {"return opens", abc, "c", {}, Qt::Key_Return, {}, "\r", false, "open:c"},
        {"return without onOpen", abc, "c", {.open = false}, Qt::Key_Return, {}, "\r", false, std::nullopt},
        {"ctrl+a selects the selectable items", grouped, "x3", {}, Qt::Key_A, Qt::ControlModifier, "\x01", false,
         "selectAll:x1,x3,x4,x5"},
        {"ctrl+shift+a", grouped, "x3", {}, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\x01", false,
         std::nullopt},
        {"ctrl+a without onSelectAll", grouped, "x3", {.selectAll = false}, Qt::Key_A, Qt::ControlModifier, "\x01",
         false, std::nullopt},
        {"shift and an accented capital", titled, "r1", {}, Qt::Key_Eacute, Qt::ShiftModifier, "É", false,
         "move:r2"},
        {"a digit", titled, "r1", {}, Qt::Key_7, {}, "7", false, "move:r3"},
        {"a hyphen", titled, "r1", {}, Qt::Key_Minus, {}, "-", false, std::nullopt},
        {"a letter no title begins with", titled, "r1", {}, Qt::Key_Z, {}, "z", false, std::nullopt},
        {"escape", abc, "a", {}, Qt::Key_Escape, {}, "\x1b", false, std::nullopt},
    };
    // A new harness for each case keeps the cursor, the typed text and the log of one case out of
    // the next.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ListHarness harness(each.rows, each.cursor, each.capabilities);
        const bool handled = harness.key(each.key, each.modifiers, each.text, each.autoRepeat);
        EXPECT_EQ(handled, each.expected.has_value());
        // Comparing the whole log also catches a callback that ran twice, or a second one that ran
        // beside the expected one.
        EXPECT_EQ(harness.log, each.expected ? std::vector{*each.expected} : std::vector<QString>{});
    }
}

TEST(KeyboardListScroll, HoldingSpaceTogglesOnce) {
    ListHarness harness(abc, "b");
    EXPECT_TRUE(harness.key(Qt::Key_Space, {}, " "));
    // The repeats are not swallowed: each one goes on to the parent and leaves the log as it was.
    for (int repeat = 0; repeat < 3; ++repeat) EXPECT_FALSE(harness.key(Qt::Key_Space, {}, " ", true));
    EXPECT_EQ(harness.log, std::vector<QString>{"toggle:b"});
}

TEST(KeyboardListScroll, TypeSelectsAWordTypedQuicklyAndTheNextRowAfterAPause) {
    const std::vector<ListNavRow> rows{item("apple", "Apple"), item("banana", "Banana"), item("bbq", "Bbq"),
                                       item("berry", "Berry")};
    {
        SCOPED_TRACE("twice within a second: \"bb\" from the top");
        ListHarness harness(rows, "berry");
        EXPECT_TRUE(harness.key(Qt::Key_B, {}, "b"));  // the next "b" after Berry, round the end
        harness.clock.advance(1.0);                   // a pause of exactly the timeout continues the word
        EXPECT_TRUE(harness.key(Qt::Key_B, {}, "b"));
        EXPECT_EQ(harness.log, (std::vector<QString>{"move:banana", "move:bbq"}));
        // Both blocks log the same two moves, so the typed text is what tells them apart. Here
        // "bb" is matched as a word and finds Bbq.
        EXPECT_EQ(harness.list->typeSelect().text, "bb");
    }
    {
        SCOPED_TRACE("after 1.5 s: the next \"b\" after the cursor");
        ListHarness harness(rows, "apple");
        EXPECT_TRUE(harness.key(Qt::Key_B, {}, "b"));
        // Longer than the timeout, so the second "b" begins a new word. The cursor stands on
        // Banana by then, and the next title with that initial is Bbq.
        harness.clock.advance(1.5);
        EXPECT_TRUE(harness.key(Qt::Key_B, {}, "b"));
        EXPECT_EQ(harness.log, (std::vector<QString>{"move:banana", "move:bbq"}));
        EXPECT_EQ(harness.list->typeSelect().text, "b");
    }
}

TEST(KeyboardListScroll, AClickBetweenCellsFocusesTheListAndSelectsOnce) {
    ListHarness harness(abc, "a");
    harness.window().show();
    // Were the list focused merely by being shown, the check after the click would prove nothing.
    ASSERT_FALSE(harness.list->hasFocus());
    QWidget* row = harness.list->rowView("b");
    ASSERT_NE(row, nullptr);
    // Places the rows now, since the click position is worked out from the row's width and height.
    harness.list->widget()->layout()->activate();
    mvdesign::testing::click(row, QPointF(row->width() - 20, row->height() / 2.0));  // right of the only cell
    EXPECT_TRUE(harness.list->hasFocus());
    // One entry means the click was not reported twice, and that it did not come through the move
    // callback as well.
    EXPECT_EQ(harness.log, std::vector<QString>{"select:b"});
    EXPECT_TRUE(mvListFocused(row));
}

TEST(KeyboardListScroll, TellsItsRowsAboutFocusAndKeepsCheckboxesOutOfTheFocusChain) {
    ListHarness harness(abc, "a");
    auto* checkbox = new mvdesign::MVCheckbox(mvdesign::MVCheckState::off, QStringLiteral("Alpha"));
    // The checkbox joins the content after the list was built, so the list has to deal with
    // controls that arrive later too.
    harness.list->widget()->layout()->addWidget(checkbox);
    harness.window().show();
    QWidget* row = harness.list->rowView("a");
    EXPECT_FALSE(mvListFocused(row));
    EXPECT_EQ(checkbox->focusPolicy(), Qt::NoFocus);

    harness.list->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(mvListFocused(row));
    // The cast holds because the harness builds its rows as D2Row. Row "a" has the cursor, and the
    // ring is expected on it once the list has focus.
    EXPECT_TRUE(static_cast<D2Row*>(row)->ringShown());
    mvdesign::testing::grab(*harness.window(), QStringLiteral("kit-keyboard-list-focused"));
    harness.list->clearFocus();
    EXPECT_FALSE(mvListFocused(row));
}

TEST(KeyboardListScroll, ScrollsTheCursorRowIntoViewWithoutMargin) {
    std::vector<ListNavRow> rows;
    for (int index = 0; index < 10; ++index) {
        // The temporary byte array lives until the end of this statement, and item() copies the
        // characters into a QString before that.
        rows.push_back(item(QStringLiteral("r%1").arg(index).toUtf8().constData(), "Row"));
    }
    ListHarness harness(rows, std::nullopt, {}, 39);  // 40 high with the separator strip
    harness.window().show();
    QScrollBar* bar = harness.list->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    harness.list->setCursorID("r6");  // rows 240 to 280 in a view 120 high
    // The smallest scroll that shows the whole row: its bottom edge at 280 meets the bottom of the
    // view, giving 160. Ten rows of 40 could scroll as far as 280, so 160 is not merely the end of
    // the range.
    EXPECT_EQ(bar->value(), 280 - 120);
    // Taking the cursor away leaves the view where it is.
    harness.list->setCursorID(std::nullopt);
    EXPECT_EQ(bar->value(), 280 - 120);
    // Row r5 spans 200 to 240 and the view shows 160 to 280.
    harness.list->setCursorID("r5");  // already in view: no scrolling
    EXPECT_EQ(bar->value(), 280 - 120);
    // Home goes the whole way round: the key calls the move callback, the harness sets the cursor
    // to r0, and the list scrolls to the top.
    EXPECT_TRUE(harness.key(Qt::Key_Home));
    EXPECT_EQ(bar->value(), 0);
    mvdesign::testing::grab(*harness.window(), QStringLiteral("kit-keyboard-list-scrolled"));
}

TEST(KeyboardListScroll, IsAListNamedResults) {
    ListHarness harness(abc);
    // The harness sets no accessible name, so the role and the name checked here come from the
    // list itself.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(harness.list);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::List);
    EXPECT_EQ(element->text(QAccessible::Name), "Results");
}

}  // namespace
}  // namespace mvfeatures
