// The treemap cell, drawn offscreen at 120 × 80 over the map's ground: its
// fills, dimming, rings and label lines, and how pointer, keys, focus and
// assistive technology reach its three callbacks.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <memory>
#include <optional>
#include <vector>

#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "kit_support.h"
#include "kit_test_support.h"
#include "support/appearances.h"
#include "support/window.h"

namespace mvfeatures::treemap_cell_tests {
namespace {

using mvcore::ChartColor;
using mvcore::TreemapLabelPolicy;
using mvcore::TreemapRectModel;
using mvdesign::testing::near;
using testing::Appearance;
using Kind = TreemapCell::Line::Kind;

const QColor ground(247, 247, 248);
const QColor white(255, 255, 255);
const QColor textColor(29, 29, 31);
const QColor accent(10, 102, 216);

TreemapRectModel tile(const char* key, ChartColor color = ChartColor::c3) {
    TreemapRectModel c;
    c.key = QString::fromUtf8(key);
    c.name = QStringLiteral("Projects");
    c.size = QStringLiteral("12.4 GB");
    c.color = color;
    c.showsLabel = true;
    c.accessibilityLabel = QStringLiteral("Projects, 12.4 GB");
    c.tip = QStringLiteral("Projects — 12.4 GB");
    return c;
}

TreemapLabelPolicy bothLines() {
    return TreemapLabelPolicy(120, 80);
}

// A parent that counts the keys that reach it.
class KeyCountingMap : public ChromeBox {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++keys;
        event->accept();
    }
};

// The map's ground with cells placed on it as the map places them: a frame
// of the tile's size at an offset.
struct Map {
    std::unique_ptr<KeyCountingMap> window = std::make_unique<KeyCountingMap>();
    TreemapFocusBinding focus;
    int selects = 0;
    int opens = 0;
    std::vector<bool> hovers;

    Map() {
        window->setFill(mvdesign::MVColorToken::surface2);
        window->resize(280, 120);
    }
    TreemapCell* place(const TreemapRectModel& c, std::optional<TreemapLabelPolicy> policy,
                       QPoint offset = {20, 20}) {
        auto* cell = new TreemapCell(
            c, policy, &focus, [this](bool inside) { hovers.push_back(inside); }, [this] { ++selects; },
            [this] { ++opens; }, window.get());
        cell->setGeometry(QRect(offset, QSize(120, 80)));
        cell->show();
        testing::showActive(window.get());
        return cell;
    }
    QImage grab(const QString& name) { return mvdesign::testing::grab(*window, name); }
};

QColor at(const QImage& image, const TreemapCell* cell, QPoint point) {
    return image.pixelColor(cell->geometry().topLeft() + point);
}

// The lowest row of the cell holding label ink (near white, away from the
// border and rings); -1 without any.
int lowestLabelRow(const QImage& image, const TreemapCell* cell) {
    int lowest = -1;
    for (int y = 5; y < 75; ++y) {
        for (int x = 5; x < 115; ++x) {
            if (at(image, cell, {x, y}).lightness() > 235) lowest = y;
        }
    }
    return lowest;
}

TEST(TreemapCell, FillsFollowTheChartColourAndALockedTileIsHatched) {
    Map map;
    TreemapCell* plain = map.place(tile("plain", ChartColor::c3), bothLines(), {10, 20});
    TreemapRectModel locked = tile("locked", ChartColor::c3);
    locked.isLocked = true;
    locked.showsLabel = false;
    TreemapCell* hatched = map.place(locked, bothLines(), {150, 20});
    const auto grabs = testing::grabAppearances(*map.window, QStringLiteral("kit-treemap-cell-fills"));
    for (const auto& grab : grabs) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        const bool dark = grab.appearance == Appearance::dark;
        EXPECT_TRUE(
            near(at(grab.image, plain, {100, 70}), dark ? QColor(149, 126, 234) : QColor(122, 98, 214), 1));
        // The locked tile shows only the hatch's two greys, never its own
        // colour.
        const QColor stripe = dark ? QColor(142, 145, 155) : QColor(139, 142, 152);
        const QColor base = dark ? QColor(113, 115, 124) : QColor(109, 112, 120);
        int stripes = 0;
        int bases = 0;
        for (int y = 4; y < 76; ++y) {
            for (int x = 4; x < 116; ++x) {
                const QColor pixel = at(grab.image, hatched, {x, y});
                stripes += near(pixel, stripe, 1) ? 1 : 0;
                bases += near(pixel, base, 1) ? 1 : 0;
                ASSERT_LT(std::abs(pixel.red() - pixel.blue()), 20) << x << "," << y;
            }
        }
        EXPECT_GT(stripes, 1000);
        EXPECT_GT(bases, 1000);
    }
    // The chart colours are not adapted to increased contrast.
    EXPECT_EQ(grabs[2].image, grabs[0].image);
}

TEST(TreemapCell, ADimmedTileIsDrawnAtReducedOpacityAsAWhole) {
    Map map;
    TreemapRectModel c = tile("dim", ChartColor::c1);
    c.isSelected = true;
    TreemapCell* shown = map.place(c, bothLines(), {10, 20});
    c.isDimmed = true;
    TreemapCell* dimmed = map.place(c, bothLines(), {150, 20});
    const QImage image = map.grab(QStringLiteral("kit-treemap-cell-dimmed"));
    // The fill: c1 at 0.78 over the ground.
    EXPECT_TRUE(near(at(image, dimmed, {100, 70}), QColor(102, 150, 229), 1))
        << at(image, dimmed, {100, 70}).name().toStdString();
    // Every pixel, label and rings included, is the undimmed one at 0.78.
    int worst = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x) {
            QColor over = at(image, shown, {x, y});
            over.setAlphaF(TreemapCell::dimmedOpacity);
            const QColor expected = testing::composite(over, ground);
            const QColor actual = at(image, dimmed, {x, y});
            worst = std::max({worst, std::abs(actual.red() - expected.red()),
                              std::abs(actual.green() - expected.green()),
                              std::abs(actual.blue() - expected.blue())});
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(TreemapCell, SelectionFocusAndBorderRings) {
    Map map;
    TreemapRectModel selected = tile("selected", ChartColor::c2);
    selected.isSelected = true;
    selected.showsLabel = false;
    TreemapRectModel focused = tile("focused", ChartColor::c2);
    focused.showsLabel = false;
    TreemapCell* selectedCell = map.place(selected, bothLines(), {10, 20});
    TreemapCell* focusedCell = map.place(focused, bothLines(), {150, 20});
    const QColor c2(46, 158, 154);

    // Focus on the selected tile: the selection ring, no accent.
    map.focus.setValue(QStringLiteral("selected"));
    EXPECT_FALSE(selectedCell->showsFocusRing());
    QImage image = map.grab(QStringLiteral("kit-treemap-cell-selected-focused"));
    for (const QPoint edge : {QPoint(60, 0), QPoint(60, 1), QPoint(0, 40), QPoint(1, 40), QPoint(119, 40),
                              QPoint(60, 79), QPoint(60, 78)}) {
        EXPECT_TRUE(near(at(image, selectedCell, edge), textColor)) << edge.x() << "," << edge.y();
    }
    for (const QPoint inner :
         {QPoint(60, 2), QPoint(60, 3), QPoint(2, 40), QPoint(3, 40), QPoint(117, 40), QPoint(60, 76)}) {
        EXPECT_TRUE(near(at(image, selectedCell, inner), white)) << inner.x() << "," << inner.y();
    }
    EXPECT_TRUE(near(at(image, selectedCell, {60, 4}), c2));
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x)
            ASSERT_FALSE(near(at(image, selectedCell, {x, y}), accent, 20)) << x << "," << y;
    }
    // The plain tile beside it: a 1-pixel surface border, then its fill.
    EXPECT_TRUE(near(at(image, focusedCell, {60, 0}), white));
    EXPECT_TRUE(near(at(image, focusedCell, {0, 40}), white));
    EXPECT_TRUE(near(at(image, focusedCell, {60, 1}), c2));
    EXPECT_TRUE(near(at(image, focusedCell, {119, 40}), white));
    EXPECT_TRUE(near(at(image, focusedCell, {118, 40}), c2));

    // Focus on the unselected tile: a 2-pixel accent ring inside it.
    map.focus.setValue(QStringLiteral("focused"));
    EXPECT_TRUE(focusedCell->showsFocusRing());
    image = map.grab(QStringLiteral("kit-treemap-cell-focused"));
    for (const QPoint edge :
         {QPoint(60, 0), QPoint(60, 1), QPoint(0, 40), QPoint(1, 40), QPoint(118, 40), QPoint(60, 79)}) {
        EXPECT_TRUE(near(at(image, focusedCell, edge), accent)) << edge.x() << "," << edge.y();
    }
    EXPECT_TRUE(near(at(image, focusedCell, {60, 2}), c2));
    testing::grabAppearances(*map.window, QStringLiteral("kit-treemap-cell-rings"));
}

TEST(TreemapCell, LabelLinesFollowThePolicyTheLockAndTheSize) {
    TreemapRectModel unlocked = tile("a");
    TreemapRectModel locked = tile("b");
    locked.isLocked = true;
    locked.size = QStringLiteral("Size unknown");
    TreemapRectModel noSize = tile("c");
    noSize.size.clear();
    TreemapRectModel hidden = tile("d");
    hidden.showsLabel = false;
    TreemapRectModel lockOnly = tile("e");
    lockOnly.showsLabel = false;
    lockOnly.showsLock = true;
    TreemapRectModel lockedWithLock = locked;
    lockedWithLock.showsLock = true;
    const TreemapLabelPolicy neither(40, 30);
    const TreemapLabelPolicy sizeOnly(120, 40);
    using Lines = std::vector<TreemapCell::Line>;
    const QString notReadable = QStringLiteral("Not readable");
    struct Case {
        const char* what;
        TreemapRectModel c;
        std::optional<TreemapLabelPolicy> policy;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"both lines, locked",
         locked,
         bothLines(),
         {{Kind::name, "Projects"}, {Kind::size, "Size unknown"}, {Kind::status, notReadable}}},
        {"both lines, unlocked", unlocked, bothLines(), {{Kind::name, "Projects"}, {Kind::size, "12.4 GB"}}},
        {"both lines, empty size", noSize, bothLines(), {{Kind::name, "Projects"}}},
        {"size only, locked", locked, sizeOnly, {{Kind::name, "Projects"}, {Kind::size, "Size unknown"}}},
        {"neither line, locked", locked, neither, {{Kind::name, "Projects"}}},
        {"no label", hidden, bothLines(), {}},
        {"a lock is the policy's business", lockOnly, bothLines(), {}},
        {"no policy", unlocked, std::nullopt, {{Kind::name, "Projects"}, {Kind::size, "12.4 GB"}}},
        {"no policy, empty size", noSize, std::nullopt, {{Kind::name, "Projects"}}},
        {"no policy, lock only", lockOnly, std::nullopt, {{Kind::lock, notReadable}}},
        {"no policy, locked with lock",
         lockedWithLock,
         std::nullopt,
         {{Kind::name, "Projects"}, {Kind::size, "Size unknown"}, {Kind::lock, notReadable}}},
        {"no policy, no label", hidden, std::nullopt, {}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(TreemapCell::labelLines(test.c, test.policy), test.lines) << test.what;

    // Drawn: three lines reach further down than the name alone.
    Map map;
    TreemapCell* three = map.place(locked, bothLines(), {10, 20});
    TreemapCell* one = map.place(locked, neither, {150, 20});
    const QImage image = map.grab(QStringLiteral("kit-treemap-cell-labels"));
    const int threeBottom = lowestLabelRow(image, three);
    const int oneBottom = lowestLabelRow(image, one);
    EXPECT_GT(oneBottom, 8);
    EXPECT_LT(oneBottom, 22);
    EXPECT_GT(threeBottom, 34);
    EXPECT_LT(threeBottom, 50);

    // Without a policy the lock row shows its icon beside the words.
    Map preset;
    TreemapCell* withLock = preset.place(lockedWithLock, std::nullopt, {10, 20});
    TreemapCell* nameOnly = preset.place(unlocked, std::nullopt, {150, 20});
    const QImage presetImage = preset.grab(QStringLiteral("kit-treemap-cell-preset-labels"));
    EXPECT_GT(lowestLabelRow(presetImage, withLock), 40);
    EXPECT_LT(lowestLabelRow(presetImage, nameOnly), 40);
    testing::grabAppearances(*preset.window, QStringLiteral("kit-treemap-cell-preset"));
}

TEST(TreemapCell, ALongNameShrinksThenIsCut) {
    Map map;
    TreemapRectModel c = tile("long");
    c.name = QStringLiteral("A folder with a very long name indeed");
    TreemapCell* cell = map.place(c, bothLines(), {10, 20});
    TreemapRectModel short_ = tile("short");
    short_.name = QStringLiteral("Projects and more");
    TreemapCell* fits = map.place(short_, bothLines(), {150, 20});
    const QImage image = map.grab(QStringLiteral("kit-treemap-cell-long-name"));
    // The name's ink stays inside the padding of 4 on either side.
    for (const TreemapCell* shown : {cell, fits}) {
        for (int y = 4; y < 20; ++y) {
            for (const int x : {2, 117})
                EXPECT_LT(at(image, shown, {x, y}).lightness(), 200) << x << "," << y;
        }
    }
}

// A drawn label is kept for the repaints that follow; it must never stand
// for other lines.
TEST(TreemapCell, AKeptLabelIsDrawnOnlyForTheSameLines) {
    Map map;
    const auto paint = [&map](const TreemapRectModel& c) {
        QImage image(QSize(120, 80), QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        QPainter painter(&image);
        TreemapCell::paint(painter, QRectF(0, 0, 120, 80), c, bothLines(), false, map.window.get());
        return image;
    };
    const TreemapRectModel first = tile("a");
    TreemapRectModel renamed = tile("a");
    renamed.name = QStringLiteral("Archive");
    TreemapRectModel resized = tile("a");
    resized.size = QStringLiteral("9.1 GB");
    const QImage once = paint(first);
    EXPECT_EQ(paint(first), once);
    EXPECT_NE(paint(renamed), once);
    EXPECT_NE(paint(resized), once);
    EXPECT_EQ(paint(first), once);
}

TEST(TreemapCell, PointerKeysAndHoverReachTheCallbacks) {
    Map map;
    TreemapCell* cell = map.place(tile("a"), bothLines());
    EXPECT_EQ(cell->toolTip(), QStringLiteral("Projects — 12.4 GB"));

    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, {60, 40});
    EXPECT_EQ(map.selects, 1);
    EXPECT_EQ(map.opens, 0);
    // A press that leaves the cell before its release selects nothing.
    QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, {60, 40});
    QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, {200, 40});
    EXPECT_EQ(map.selects, 1);

    // A double click: its first click selects, the pair opens once.
    map.selects = 0;
    QTest::mouseDClick(cell, Qt::LeftButton, Qt::NoModifier, {60, 40});
    EXPECT_EQ(map.opens, 1);
    EXPECT_LE(map.selects, 1);

    // The whole rectangle is the hit area, edges and label included.
    map.selects = 0;
    for (const QPoint point : {QPoint(0, 0), QPoint(119, 79), QPoint(8, 8)}) {
        QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, point);
    }
    EXPECT_EQ(map.selects, 3);

    // Space selects and Return opens; the map sees neither.
    map.selects = map.opens = 0;
    EXPECT_TRUE(testing::sendKey(cell, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    EXPECT_TRUE(testing::sendKey(cell, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    EXPECT_EQ(map.selects, 1);
    EXPECT_EQ(map.opens, 1);
    EXPECT_EQ(map.window->keys, 0);
    // Other keys travel on to the map.
    testing::sendKey(cell, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(map.window->keys, 1);

    mvdesign::testing::ColorWindow::hover(cell, true);
    mvdesign::testing::ColorWindow::hover(cell, false);
    EXPECT_EQ(map.hovers, (std::vector<bool>{true, false}));
}

TEST(TreemapCell, FocusFollowsTheMapsBindingBothWays) {
    Map map;
    TreemapCell* first = map.place(tile("first"), bothLines(), {10, 20});
    TreemapCell* second = map.place(tile("second"), bothLines(), {150, 20});
    ASSERT_TRUE(first->focusPolicy() & Qt::TabFocus);

    // Tab focus writes the cell's key.
    first->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(map.focus.value(), QStringLiteral("first"));
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_EQ(map.focus.value(), QStringLiteral("second"));

    // Writing a key focuses its cell.
    map.focus.setValue(QStringLiteral("first"));
    EXPECT_TRUE(first->hasFocus());

    // A new rendering that gives a cell the held key takes the focus along.
    TreemapRectModel renamed = tile("third");
    map.focus.setValue(QStringLiteral("third"));
    second->render(renamed, bothLines());
    EXPECT_TRUE(second->hasFocus());

    // Focus leaving every cell clears the key.
    first->clearFocus();
    second->clearFocus();
    EXPECT_EQ(map.focus.value(), std::nullopt);

    // Two tiles of one key: the one focused keeps the focus, and the key.
    second->render(tile("first"), bothLines());
    first->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(map.focus.value(), QStringLiteral("first"));
    second->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_EQ(map.focus.value(), QStringLiteral("first"));
}

// A tile of no area (a group of empty files) can show no focus ring: it is
// no Tab stop, the binding does not focus it, and one that held the focus
// when it shrank hands it to the next tile. Given area again, it is a stop
// again.
TEST(TreemapCell, ATileOfNoAreaIsNoTabStop) {
    Map map;
    TreemapCell* first = map.place(tile("first"), bothLines(), {10, 20});
    TreemapCell* empty = map.place(tile("empty"), bothLines(), {150, 20});
    TreemapCell* last = map.place(tile("last"), bothLines(), {150, 20});
    last->setGeometry(QRect(QPoint(150, 20), QSize(60, 40)));

    empty->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(empty->hasFocus());
    empty->setGeometry(QRect(QPoint(150, 20), QSize(0, 80)));
    EXPECT_FALSE(empty->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(empty->hasFocus());
    EXPECT_TRUE(last->hasFocus());
    EXPECT_EQ(map.focus.value(), QStringLiteral("last"));

    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(last->hasFocus());
    map.focus.setValue(QStringLiteral("empty"));
    EXPECT_FALSE(empty->hasFocus());

    empty->setGeometry(QRect(QPoint(150, 20), QSize(40, 80)));
    EXPECT_TRUE(empty->focusPolicy() & Qt::TabFocus);
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(empty->hasFocus());
}

TEST(TreemapCell, AssistiveTechnologyReadsOneButtonWithTwoActions) {
    Map map;
    TreemapRectModel c = tile("a");
    TreemapCell* cell = map.place(c, bothLines());
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(cell);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Projects, 12.4 GB"));
    EXPECT_FALSE(element->state().selected);
    EXPECT_EQ(element->childCount(), 0);

    c.isSelected = true;
    cell->render(c, bothLines());
    EXPECT_TRUE(element->state().selected);

    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Open")}));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(map.selects, 1);
    EXPECT_EQ(map.opens, 0);
    actions->doAction(QStringLiteral("Open"));
    EXPECT_EQ(map.opens, 1);
}

}  // namespace
}  // namespace mvfeatures::treemap_cell_tests
