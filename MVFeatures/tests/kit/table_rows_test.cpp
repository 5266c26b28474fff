// Row and header chrome, grabbed over white: the row's fills by state, its
// cursor ring only while the list has focus, its height, clicks and
// element; the header strip; the plain and the sortable caption with their
// keys, widths, arrows and elements.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>

#include <optional>
#include <vector>

#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/TableRows.h"
#include "kit/kit_test_support.h"
#include "support/grab.h"
#include "support/input.h"
#include "support/window.h"

namespace mvfeatures {
namespace {

using mvdesign::testing::ColorWindow;
using mvdesign::testing::KeyCatcher;
using mvdesign::testing::near;
using testing::sendKey;
using testing::TextCell;

// Checks the table widgets by two routes: pixels sampled from a grabbed image, and values read
// from the widget or its accessible interface. Most row cases go through PlacedRow, which builds
// the window, sets its focus flag, places one row and applies the hover; the header cases place
// their own widgets. Callbacks are lambdas that count into a local variable, so a test can tell
// one run from none or two. Colours are compared through near with a tolerance, and where
// something must be absent the same comparison is expected to fail.
const QColor accent(0x0A, 0x66, 0xD8);
const QColor white(255, 255, 255);

struct RowSetup {
    bool isCurrent = false;
    // Unset means the cursor follows isCurrent; a set value overrides it. The ring cases below
    // show both: a current row without a value has the ring, and one with false loses it.
    std::optional<bool> isCursor{};
    bool hovered = false;
    bool listFocused = false;
};

// One row 300 wide in a white window, the list's focus flag set on the
// window as the keyboard list would set it.
struct PlacedRow {
    // The selects counter may be null, in which case a click counts nothing. When given, it must
    // outlive the row, because the lambda keeps the bare pointer.
    explicit PlacedRow(RowSetup setup, int* selects = nullptr) : window(white, {320, 60}) {
        mvListFocused.set(window.get(), setup.listFocused);
        row = new D2Row(setup.isCurrent, 40, {}, 12, 12, 4, [selects] { if (selects) ++*selects; }, setup.isCursor,
                        QStringLiteral("row-1"),
                        {new TextCell(QStringLiteral("Report.pdf"), {90, 10}), new TextCell(QStringLiteral("2.4 MB"), {50, 10})},
                        window.get());
        // The 300 wide row leaves 10 white pixels on either side of the 320 wide window. At its
        // minimum height of 41 it covers rows 10 to 50 of the 60.
        row->setGeometry(10, 10, 300, row->sizeHint().height());
        if (setup.hovered) ColorWindow::hover(row, true);
    }
    QImage grab(const QString& name) { return mvdesign::testing::grab(*window, name); }
    // Samples the bare fill: right() is 10 + 300 - 1 = 309, so the point is (289, 30), well inside
    // the two-pixel ring. Row geometry is in window coordinates and so indexes the grab directly,
    // as long as one image pixel is one widget pixel.
    QColor fillAt(const QImage& image) const { return image.pixelColor(row->geometry().right() - 20, row->y() + 20); }

    ColorWindow window;
    // Created with the window as its parent, which deletes it; do not delete it here.
    D2Row* row = nullptr;
};

// The first case sets both states at once, which is what proves the precedence. Red alone tells
// the fills apart: 226, 245 and 255 lie much further from each other than the tolerance of 2.
TEST(D2Row, FillsCurrentOverHoverOverTheRestingBackground) {
    const struct {
        const char* name;
        RowSetup setup;
        QColor expected;
    } cases[] = {
        {"kit-row-current-hovered", {.isCurrent = true, .hovered = true}, QColor(226, 237, 250)},
        {"kit-row-hovered", {.hovered = true}, QColor(245, 245, 245)},
        {"kit-row-resting", {}, white},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        PlacedRow placed(each.setup);
        const QImage image = placed.grab(QString::fromLatin1(each.name));
        EXPECT_TRUE(near(placed.fillAt(image), each.expected, 2)) << placed.fillAt(image).name().toStdString();
    }
}

TEST(D2Row, DrawsTheCursorRingInsideItsEdgeOnlyInAFocusedList) {
    const struct {
        const char* name;
        RowSetup setup;
        bool ring;
    } cases[] = {
        {"kit-row-ring-focused", {.isCurrent = true, .listFocused = true}, true},
        {"kit-row-ring-unfocused", {.isCurrent = true, .listFocused = false}, false},
        {"kit-row-ring-cursor-elsewhere", {.isCurrent = true, .isCursor = false, .listFocused = true}, false},
        {"kit-row-ring-cursor-here", {.isCurrent = false, .isCursor = true, .listFocused = true}, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        PlacedRow placed(each.setup);
        // The reported state and the drawn pixels are checked separately, so a row that claims a
        // ring without painting it still fails.
        EXPECT_EQ(placed.row->ringShown(), each.ring);
        const QImage image = placed.grab(QString::fromLatin1(each.name));
        const int left = placed.row->x();
        const int middle = placed.row->y() + placed.row->height() / 2;
        // Columns 0 and 1 must match accent and column 2 must not, which pins the ring at two
        // pixels wide.
        for (const int column : {0, 1}) {
            EXPECT_EQ(near(image.pixelColor(left + column, middle), accent, 2), each.ring) << "column " << column;
        }
        // On a negative check a wider tolerance is stricter: even a pixel roughly like accent
        // fails here. The current row's pale tint does not trip it, its red being 226 against
        // accent's 10.
        EXPECT_FALSE(near(image.pixelColor(left + 2, middle), accent, 40));
        EXPECT_EQ(near(image.pixelColor(left + 100, placed.row->y()), accent, 2), each.ring) << "top edge";
    }
}

TEST(D2Row, KeepsItsMinimumHeightPlusTheSeparatorStrip) {
    PlacedRow placed({});
    EXPECT_EQ(placed.row->sizeHint().height(), 41);  // 10-pixel cells, padding 4: the minimum 40 wins
    QWidget list;
    auto* stack = new QVBoxLayout(&list);
    stack->setContentsMargins(0, 0, 0, 0);
    // Here the content beats the minimum: 30 for the cell, 12 for the padding and 1 for the
    // separator make 43, against 20 + 1.
    auto* tall = new D2Row(false, 20, {}, 0, 0, 6, {}, std::nullopt, QStringLiteral("tall"),
                           {new TextCell(QStringLiteral("Tall"), {40, 30})});
    stack->addWidget(tall);
    // Takes up the spare height of the 200 pixel list, so the row is left at its own height
    // instead of being stretched.
    stack->addStretch(1);
    list.resize(300, 200);
    // The list is not shown, so the layout has to be run by hand before the height is read.
    stack->activate();
    EXPECT_EQ(tall->height(), 30 + 2 * 6 + 1);
}

TEST(D2Row, SelectsOnceOnAClickInItsEmptySpace) {
    // Declared before the row that holds its address, so it is still alive when the row is
    // destroyed.
    int selects = 0;
    PlacedRow placed({}, &selects);
    placed.window.show();
    mvdesign::testing::click(placed.row, QPointF(250, 20));
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(placed.row->property(navIDProperty).toString(), "row-1");
}

TEST(D2Row, ReadsAsSelectedWhileCurrent) {
    for (const bool current : {false, true}) {
        PlacedRow placed({.isCurrent = current});
        // Qt owns the interface it returns, so the test must not delete it.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(placed.row);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->state().selected, current);
        EXPECT_EQ(element->childCount(), 2);  // the cells, not the drawing layer over them
    }
}

TEST(D2TableHeader, IsAStripOf28OnTheSurfaceWithASeparatorBelow) {
    ColorWindow window(white, {320, 50});
    auto* header = new D2TableHeader(20, 16, 12,
                                     {new D2HeaderLabel(QStringLiteral("Name"), false),
                                      new D2HeaderLabel(QStringLiteral("Size"), true)},
                                     window.get());
    header->setGeometry(10, 10, 300, header->sizeHint().height());
    const QImage image = mvdesign::testing::grab(*window, QStringLiteral("kit-table-header"));
    EXPECT_EQ(header->height(), 29);
    // bottom() is the last row inside the header, 10 + 29 - 1 = 38, which is the separator's
    // single row. It is compared with row 12 of the surface in the same column, so no exact colour
    // is fixed here.
    const QColor separator = image.pixelColor(160, header->geometry().bottom());
    EXPECT_FALSE(near(separator, image.pixelColor(160, header->y() + 2), 3));
}

TEST(D2HeaderLabel, IsAHeadingNamedByItsText) {
    D2HeaderLabel label(QStringLiteral("Size"), true);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Heading);
    EXPECT_EQ(element->text(QAccessible::Name), "Size");
}

TEST(D2SortHeader, RunsItsActionOnClickSpaceAndReturnAndLetsOtherKeysPass) {
    ColorWindow window(white);
    // Qt passes a key the header ignores to its parent, so this parent's count shows which keys
    // the header let through.
    auto* parent = new KeyCatcher(window.get());
    int runs = 0;
    auto* header = new D2SortHeader(QStringLiteral("Size"), false, true, false, false, 12, [&runs] { ++runs; }, parent);
    header->setGeometry(10, 10, 120, 20);
    window.show();
    mvdesign::testing::click(header);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(sendKey(header, Qt::Key_Space, {}, QStringLiteral(" ")));
    EXPECT_TRUE(sendKey(header, Qt::Key_Return, {}, QStringLiteral("\r")));
    // One run from the click and one from each key.
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(parent->presses, 0);
    sendKey(header, Qt::Key_Down);
    sendKey(header, Qt::Key_A, {}, QStringLiteral("a"));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(parent->presses, 2);
    EXPECT_EQ(header->focusPolicy(), Qt::StrongFocus);
}

// Focus given by Tab shows the design system's ring around the caption, so
// the user sees which caption Space sorts; a click that focuses it does not.
TEST(D2SortHeader, ShowsTheFocusRingOnlyForFocusFromTheKeyboard) {
    ColorWindow window(white);
    auto* header = new D2SortHeader(QStringLiteral("Size"), true, true, true, false, 12, [] {}, window.get());
    header->setGeometry(60, 60, 120, 16);
    window.show();
    // 1 pixel outside each edge, in the middle of it.
    const auto ringSides = [&](const QImage& image) {
        const QRect bounds = header->geometry();
        const QPoint centre = bounds.center();
        // Skips one pixel beyond each edge. With the header at (60, 60) and 120 by 16, the samples
        // are rows 58 and 77 and columns 58 and 181.
        return std::vector<bool>{near(image.pixelColor(centre.x(), bounds.top() - 2), accent, 3),
                                 near(image.pixelColor(centre.x(), bounds.bottom() + 2), accent, 3),
                                 near(image.pixelColor(bounds.left() - 2, centre.y()), accent, 3),
                                 near(image.pixelColor(bounds.right() + 2, centre.y()), accent, 3)};
    };
    const QImage resting = mvdesign::testing::grab(*window, QStringLiteral("kit-sort-header-resting"));
    EXPECT_EQ(ringSides(resting), std::vector<bool>(4, false));

    header->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(header->hasFocus());
    const QImage focused = mvdesign::testing::grab(*window, QStringLiteral("kit-sort-header-focused"));
    EXPECT_EQ(ringSides(focused), std::vector<bool>(4, true));
    // The caption itself keeps its look: the ring lies outside it.
    EXPECT_TRUE(near(focused.pixelColor(header->geometry().center().x(), header->geometry().top() + 1), white, 3));

    // Focus must be dropped first: a click on a header that already has it would bring no new
    // focus event, and the Tab reason would stand.
    header->clearFocus();
    QTest::mouseClick(header, Qt::LeftButton);
    QCoreApplication::processEvents();
    // Without focus the missing ring would prove nothing, so the test stops here.
    ASSERT_TRUE(header->hasFocus());
    const QImage clicked = mvdesign::testing::grab(*window, QStringLiteral("kit-sort-header-clicked"));
    EXPECT_EQ(ringSides(clicked), std::vector<bool>(4, false));
}

// Both inactive cases expect the same text, so the descending flag must not leak into the value
// while the column is unsorted.
TEST(D2SortHeader, ReadsItsDirectionAsAColumnHeader) {
    const struct {
        bool active;
        bool descending;
        const char* value;
    } cases[] = {{false, true, "Not sorted"}, {false, false, "Not sorted"}, {true, true, "descending"},
                 {true, false, "ascending"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.value);
        int runs = 0;
        D2SortHeader header(QStringLiteral("Name"), each.active, each.descending, false, false, 12, [&runs] { ++runs; });
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&header);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(element->text(QAccessible::Name), "Name");
        EXPECT_EQ(element->text(QAccessible::Value), QString::fromLatin1(each.value));
        ASSERT_NE(element->actionInterface(), nullptr);
        // The press action has to run the same callback that a click does.
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(runs, 1);
    }
}

TEST(D2SortHeader, KeepsItsWidthWithReservedArrowSpaceAndDrawsTheArrowOnlyWhenActive) {
    ColorWindow window(white, {320, 120});
    auto make = [&](bool active, bool descending, bool trailing, bool reserves, int top) {
        auto* header = new D2SortHeader(QStringLiteral("Modified"), active, descending, trailing, reserves, 12, {},
                                        window.get());
        // Headers that reserve room get exactly their hinted width, so the arrow must fit in it;
        // the others get a fixed 140.
        header->setGeometry(10, top, reserves ? header->sizeHint().width() : 140, header->sizeHint().height());
        return header;
    };
    D2SortHeader* inactive = make(false, true, false, true, 10);
    D2SortHeader* active = make(true, true, false, true, 35);
    D2SortHeader* trailing = make(true, false, true, false, 60);
    D2SortHeader* trailingInactive = make(false, false, true, false, 85);
    EXPECT_EQ(inactive->sizeHint(), active->sizeHint());
    EXPECT_EQ(inactive->sizeHint().width(),
              active->sizeHint().width());  // the arrow's room is kept while inactive

    const QImage image = mvdesign::testing::grab(*window, QStringLiteral("kit-sort-headers"));
    auto inkIn = [&](const D2SortHeader* header, const QRectF& frame) {
        // arrowFrame is in the header's own coordinates, so it is moved by the header's position
        // to match the window's image.
        const QRect area = frame.toRect().translated(header->pos());
        return mvdesign::testing::inkPixels(image.copy(area), white, 40);
    };
    // The inactive header still reports a frame for its arrow, but nothing may be drawn in it.
    EXPECT_EQ(inkIn(inactive, inactive->arrowFrame()), 0);
    EXPECT_GT(inkIn(active, active->arrowFrame()), 10);
    // Trailing-aligned without reserved room: the arrow at the leading edge.
    EXPECT_EQ(trailing->arrowFrame().left(), 0);
    EXPECT_GT(inkIn(trailing, trailing->arrowFrame()), 10);
    EXPECT_EQ(inkIn(trailingInactive, trailingInactive->arrowFrame()), 0);
}

}  // namespace
}  // namespace mvfeatures
