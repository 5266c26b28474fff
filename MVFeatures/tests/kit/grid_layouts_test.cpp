// The layout arithmetic of the table screens and tiles: column widths, cells
// on tracks with spans and shifts, equal columns that fill the width, and
// the wrapping flow, checked on the pure arrangements and on real widgets.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>

#include <QtWidgets/QWidget>

#include <cmath>
#include <limits>
#include <vector>

#include "MVFeatures/kit/D2Flow.h"
#include "MVFeatures/kit/GridLayouts.h"
#include "support/grab.h"
#include "support/window.h"

namespace mvfeatures {
namespace {

using mvdesign::testing::ColorWindow;

// A block of a fixed ideal size, painted so that the grabs show it.
class Block : public QWidget {
public:
    Block(QSize ideal, QColor color, QWidget* parent = nullptr) : QWidget(parent), ideal_(ideal) {
        // A child widget does not paint its palette's window colour by itself, so without this the
        // colour set below would not appear.
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, color);
        setPalette(palette);
    }
    // The layouts under test take a cell's ideal size from here; no minimum or maximum is set, so
    // a cell may still be stretched to its track.
    QSize sizeHint() const override { return ideal_; }

private:
    QSize ideal_;
};

// A difference in count ends this helper before the loop can index past the shorter list, but the
// calling test goes on with its next case. The tolerance of 0.01 lets the cases write thirds as
// rounded numbers such as 123.333.
void expectWidths(const std::vector<qreal>& actual, const std::vector<qreal>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_NEAR(actual[index], expected[index], 0.01) << "column " << index;
    }
}

TEST(D2Col, SharesWhatTheFixedColumnsLeave) {
    // In the first case three gaps of 10 and the fixed 40 and 60 leave 370 of 500, shared 1 to 2
    // as 123.333 and 246.667. Fixed widths are kept even when they exceed the total or the total
    // is not a number; the fractions then get 0, never a negative or undefined width. Weights that
    // add up to 0 must give 0 too, not a division by zero.
    const struct {
        const char* name;
        std::vector<D2Col> columns;
        qreal total;
        qreal gap;
        std::vector<qreal> widths;
    } cases[] = {
        {"fixed and fractions", {D2Col::fixed(40), D2Col::fr(1), D2Col::fr(2), D2Col::fixed(60)}, 500, 10,
         {40, 123.333, 246.667, 60}},
        {"overfull total", {D2Col::fixed(300), D2Col::fr(1)}, 200, 0, {300, 0}},
        {"weights of nothing", {D2Col::fr(0), D2Col::fr(0)}, 100, 0, {0, 0}},
        {"no columns", {}, 100, 10, {}},
        {"one column has no gap", {D2Col::fr(1)}, 100, 10, {100}},
        {"undefined total", {D2Col::fixed(10), D2Col::fr(1)}, std::numeric_limits<qreal>::quiet_NaN(), 0, {10, 0}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        expectWidths(D2Col::widths(each.columns, each.total, each.gap), each.widths);
    }
}

// A span takes in the gaps it crosses: tracks 100 and 50 with a gap of 8 make 158, and the next
// cell starts at 166. A span of 5 is cut to the three tracks, 236 wide with both gaps. Cells left
// without a track all get width 0 at 244, one gap past the last track. As the tracks are all
// fixed, the 500 offered changes nothing.
TEST(GridTrackLayout, CoversSpansAndCollapsesPastTheLastTrack) {
    const std::vector tracks{GridTrack::fixed(100), GridTrack::fixed(50), GridTrack::fixed(70)};
    const struct {
        const char* name;
        std::vector<int> spans;
        std::vector<HorizontalFrame> frames;
    } cases[] = {
        {"spans 2 and 1", {2, 1}, {{0, 158}, {166, 70}}},
        {"span past the end", {5, 1}, {{0, 236}, {244, 0}}},
        {"span 0 and -3 cover one track", {0, -3, 1}, {{0, 100}, {108, 50}, {166, 70}}},
        {"more cells than tracks", {1, 1, 1, 1, 1}, {{0, 100}, {108, 50}, {166, 70}, {244, 0}, {244, 0}}},
        {"no cells", {}, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(GridTrackLayout::frames(tracks, 8, each.spans, 500), each.frames);
    }
}

TEST(GridTrackLayout, FillsTracksAndPlacesShiftedCellsAtTheirOwnSize) {
    ColorWindow window(Qt::white, {420, 80});
    auto* row = new QWidget(window.get());
    auto* layout = new GridTrackLayout({GridTrack::fixed(100), GridTrack::fr(1), GridTrack::fr(1)}, 10, row);
    auto* first = new Block({30, 20}, QColor(0xE5, 0x48, 0x4D));
    auto* shifted = new Block({40, 16}, QColor(0x0A, 0x66, 0xD8));
    auto* tall = new Block({30, 44}, QColor(0x2E, 0x9E, 0x5B));
    layout->addWidget(first);
    // Spans one track and is shifted by 12 from the left edge of that track.
    layout->addWidget(shifted, 1, 12);
    layout->addWidget(tall);

    EXPECT_EQ(layout->sizeHint(), QSize(600, 44));  // no width offered: 600
    row->setGeometry(10, 10, 400, 50);
    // Lays the cells out now instead of when a posted layout request is handled, so the geometries
    // read below are final.
    layout->activate();
    mvdesign::testing::grab(*window, QStringLiteral("kit-grid-track-row"));

    // Tracks 100, 140, 140 with gaps of 10 over 400.
    EXPECT_EQ(first->geometry(), QRect(0, 0, 100, 50));
    // The second track starts at 110, and the shift of 12 gives 122. The cell keeps its ideal 40
    // by 16 and is centred in the row: (50 - 16) / 2 = 17. The unshifted cells fill their track
    // and the row's full height instead.
    EXPECT_EQ(shifted->geometry(), QRect(122, 17, 40, 16));
    EXPECT_EQ(tall->geometry(), QRect(260, 0, 140, 50));
    // The tallest ideal height counts here, not the 50 the row was given.
    EXPECT_EQ(layout->heightForWidth(400), 44);
}

// Without a tallest cell to go by the height is 0, while the width used when none is offered stays
// 600.
TEST(GridTrackLayout, WithoutCellsIsNoHeight) {
    QWidget host;
    auto* layout = new GridTrackLayout({GridTrack::fr(1)}, 4, &host);
    EXPECT_EQ(layout->heightForWidth(300), 0);
    EXPECT_EQ(layout->sizeHint(), QSize(600, 0));
}

// Two columns need 190 + 16 + 190 = 396, so 396 just holds them and 395 falls back to one. Three
// would need 602, so 600 stays at two, each (600 - 16) / 2 = 292 wide. Below the minimum there is
// still one column, narrowed to the width: 100 gives a cell of 100.
TEST(AutoFillGrid, FitsAsManyColumnsAsTheMinimumAllows) {
    const struct {
        qreal width;
        int cols;
        qreal cell;
    } cases[] = {{600, 2, 292}, {396, 2, 190}, {395, 1, 395}, {100, 1, 100}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.width);
        const AutoFillGrid::Rows rows = AutoFillGrid::columns(190, 16, each.width);
        EXPECT_EQ(rows.cols, each.cols);
        EXPECT_DOUBLE_EQ(rows.cell, each.cell);
    }
}

// Turning a column count that is infinite, not a number or too large into an int is undefined in
// C++, so such widths have to be caught before the conversion. Only the column count is checked
// here, not the cell width.
TEST(AutoFillGrid, GivesOneColumnWhereTheWidthCountsNothing) {
    const qreal widths[] = {std::numeric_limits<qreal>::infinity(), std::numeric_limits<qreal>::quiet_NaN(),
                            std::numeric_limits<qreal>::max()};
    for (const qreal width : widths) {
        SCOPED_TRACE(width);
        EXPECT_EQ(AutoFillGrid::columns(190, 16, width).cols, 1);
    }
}

TEST(AutoFillGrid, FlowsCellsIntoRowsOfTheTallestCell) {
    ColorWindow window(Qt::white, {420, 160});
    auto* tiles = new QWidget(window.get());
    auto* layout = new AutoFillGrid(190, 16, 6, tiles);
    const int heights[] = {20, 30, 24, 10, 40};
    std::vector<Block*> blocks;
    for (const int height : heights) {
        blocks.push_back(new Block({50, height}, QColor(0x0A, 0x66, 0xD8)));
        layout->addWidget(blocks.back());
    }
    // Two columns pair the heights as 20 with 30, 24 with 10, and 40 alone; each row is as high as
    // its tallest cell, with a gap of 6 between rows.
    EXPECT_EQ(layout->heightForWidth(400), 30 + 24 + 40 + 2 * 6);
    EXPECT_EQ(layout->sizeHint(), QSize(190, 20 + 30 + 24 + 10 + 40 + 4 * 6));  // one column at the minimum

    tiles->setGeometry(10, 10, 400, layout->heightForWidth(400));
    layout->activate();
    mvdesign::testing::grab(*window, QStringLiteral("kit-auto-fill-grid"));
    // The ideal height is 20, but the cell is stretched to its row's 30. Its width is (400 - 16) /
    // 2 = 192.
    EXPECT_EQ(blocks[0]->geometry(), QRect(0, 0, 192, 30));
    EXPECT_EQ(blocks[1]->geometry(), QRect(208, 0, 192, 30));
    EXPECT_EQ(blocks[2]->geometry(), QRect(0, 36, 192, 24));
    EXPECT_EQ(blocks[4]->geometry(), QRect(0, 66, 192, 40));  // alone at the left of the last row
}

// Counting gaps as one fewer than the rows would give -6 for no rows; the height has to be 0.
TEST(AutoFillGrid, WithoutCellsIsNoHeight) {
    QWidget host;
    auto* layout = new AutoFillGrid(190, 16, 6, &host);
    EXPECT_EQ(layout->heightForWidth(600), 0);
    EXPECT_EQ(layout->sizeHint(), QSize(190, 0));
}

// The gaps are 10 between children and 5 between lines. At width 99 the second child wraps to y =
// 10 + 5 = 15 and the third follows at x = 50 + 10 = 60. A child wider than the width stays on its
// line if it is the first there, so no empty line comes before it. The size reports the width
// offered, even when children are narrower or wider, and the content's own width only when none is
// offered.
TEST(D2Flow, WrapsAChildThatWouldCrossTheEdge) {
    const std::vector<QSizeF> three{{40, 10}, {50, 20}, {30, 10}};
    const struct {
        const char* name;
        std::vector<QSizeF> sizes;
        std::optional<qreal> width;
        D2Flow::Arrangement expected;
    } cases[] = {
        // 40 + 10 + 50 ends exactly at 100: it stays.
        {"ending exactly at the width", three, 100, {{100, 35}, {{0, 0}, {50, 0}, {0, 25}}}},
        {"one pixel short", three, 99, {{99, 35}, {{0, 0}, {0, 15}, {60, 15}}}},
        {"width 0: one per line", three, 0, {{0, 50}, {{0, 0}, {0, 15}, {0, 40}}}},
        {"no width: one line", three, std::nullopt, {{140, 20}, {{0, 0}, {50, 0}, {110, 0}}}},
        {"wider than the width", {{120, 10}, {10, 10}}, 100, {{100, 25}, {{0, 0}, {0, 15}}}},
        {"no children", {}, 80, {{80, 0}, {}}},
        {"no children, no width", {}, std::nullopt, {{0, 0}, {}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(D2Flow::arrange(each.sizes, each.width, 10, 5), each.expected);
    }
    // An infinite width still counts as offered and is reported as it is, unlike a missing one,
    // which gives 140 for the same children.
    const qreal unbounded = std::numeric_limits<qreal>::infinity();
    EXPECT_EQ(D2Flow::arrange(three, unbounded, 10, 5).size.width(), unbounded);
}

TEST(D2Flow, StartsTheNextLineBelowTheTallest) {
    ColorWindow window(Qt::white, {220, 120});
    auto* chips = new QWidget(window.get());
    auto* flow = new D2Flow(8, 6, chips);
    const QSize sizes[] = {{60, 20}, {70, 36}, {50, 24}, {90, 20}};
    std::vector<Block*> blocks;
    for (const QSize size : sizes) {
        blocks.push_back(new Block(size, QColor(0x2E, 0x9E, 0x5B)));
        flow->addWidget(blocks.back());
    }
    // The first three children end at 60 + 8 + 70 + 8 + 50 = 196, within 200; the fourth would
    // start at 204 and so opens a second line.
    EXPECT_EQ(flow->heightForWidth(200), 36 + 6 + 20);
    chips->setGeometry(10, 10, 200, 100);
    flow->activate();
    mvdesign::testing::grab(*window, QStringLiteral("kit-d2-flow"));
    EXPECT_EQ(blocks[1]->geometry(), QRect(68, 0, 70, 36));
    EXPECT_EQ(blocks[2]->geometry(), QRect(146, 0, 50, 24));  // top-aligned, not centred
    // The second line starts at 36 + 6 = 42, below the tallest child of the first. The container's
    // spare height, 100 against the 62 needed, does not spread the lines.
    EXPECT_EQ(blocks[3]->geometry(), QRect(0, 42, 90, 20));
    // Without a width all four stand on one line, as high as the tallest.
    EXPECT_EQ(flow->sizeHint(), QSize(60 + 70 + 50 + 90 + 3 * 8, 36));
}

// A row of buttons some of which show only at times: a hidden one leaves
// neither its room nor its gap, first, between or last.
TEST(D2Flow, AHiddenChildTakesNoRoomAndNoGap) {
    ColorWindow window(Qt::white, {220, 120});
    auto* row = new QWidget(window.get());
    auto* flow = new D2Flow(8, 6, row);
    std::vector<Block*> blocks;
    for (int index = 0; index < 4; ++index) {
        blocks.push_back(new Block({40, 20}, QColor(0x2E, 0x9E, 0x5B)));
        flow->addWidget(blocks.back());
    }
    // Hidden only after being added, so the flow has to heed visibility when it arranges, not when
    // it takes a child in.
    blocks[0]->hide();
    blocks[2]->hide();
    row->setGeometry(10, 10, 200, 100);
    flow->activate();
    EXPECT_EQ(blocks[1]->geometry(), QRect(0, 0, 40, 20));
    // One child and one gap come before it: 40 + 8 = 48. Were the hidden ones counted, it would
    // stand at 3 * 48 = 144, still on the first line of 200.
    EXPECT_EQ(blocks[3]->geometry(), QRect(48, 0, 40, 20));
    EXPECT_EQ(flow->sizeHint(), QSize(40 + 8 + 40, 20));
    // In a width for two, the two shown stay on one line.
    EXPECT_EQ(flow->heightForWidth(88), 20);
}

}  // namespace
}  // namespace mvfeatures
