// The settings window's flow of goal checkboxes: rows broken by the strict
// width test, heights summed with the spacing, the proposed width reported
// whatever the rows need, and children centred in their row.
#include <gtest/gtest.h>

#include <QWidget>

#include <limits>
#include <optional>
#include <vector>

#include "MVFeatures/settings/SettingsFlowLayout.h"

namespace mvfeatures {
namespace {

using Row = SettingsFlowLayout::Row;

// The default height of 20 is what the row height of 20 in the expectations on these sizes comes
// from.
std::vector<QSizeF> widths(std::initializer_list<qreal> list, qreal height = 20) {
    std::vector<QSizeF> sizes;
    for (const qreal width : list) sizes.emplace_back(width, height);
    return sizes;
}

// Drops each row's width and height so that the table of cases compares only the grouping; whole
// rows are compared once, after the loop.
std::vector<std::vector<int>> indices(const std::vector<Row>& rows) {
    std::vector<std::vector<int>> result;
    for (const Row& row : rows) result.push_back(row.indices);
    return result;
}

TEST(SettingsFlowLayout, BreaksRowsOnlyWhenTheWidthIsStrictlyLess) {
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        qreal width;
        std::vector<std::vector<int>> rows;
    };
    // Every case uses a spacing of 8. Three children of 100 need 100 + 8 + 100 + 8 + 100 = 316, so
    // the third moves down at 300; 100, 92 and 92 need exactly 300 and stay, while 93 makes it
    // 301. In the narrow child case, 50 would still fit beside 200 (258), but 150 has already
    // closed that row.
    const std::vector<Case> cases = {
        {"three of 100 in 300", widths({100, 100, 100}), 300, {{0, 1}, {2}}},
        {"exactly the width stays", widths({100, 92, 92}), 300, {{0, 1, 2}}},
        {"one more pixel moves the last", widths({100, 92, 93}), 300, {{0, 1}, {2}}},
        {"a wider child stands alone", widths({50, 400, 50}), 300, {{0}, {1}, {2}}},
        {"a wider first child stands alone", widths({400}), 300, {{0}}},
        {"a later narrow child never moves up", widths({200, 150, 50}), 300, {{0}, {1, 2}}},
        {"no limit keeps one row",
         widths({500, 500, 500}),
         std::numeric_limits<qreal>::infinity(),
         {{0, 1, 2}}},
        {"no children", {}, 300, {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(indices(SettingsFlowLayout::arrange(test.width, test.sizes, 8)), test.rows) << test.name;
    }
    // A row's width counts the spacing between children but none after the last: 100 + 8 + 100 =
    // 208.
    EXPECT_EQ(SettingsFlowLayout::arrange(300, widths({100, 100, 100}), 8),
              (std::vector<Row>{{{0, 1}, 208, 20}, {{2}, 100, 20}}));
}

TEST(SettingsFlowLayout, ReportsTheProposedWidthAndTheRowsWithTheirSpacing) {
    // The heights differ so that the first row, of 20 and 30, has to take the taller one.
    const std::vector<QSizeF> three = {{100, 20}, {100, 30}, {100, 16}};
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(300, three, 8), QSizeF(300, 30 + 8 + 16));
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(1000, three, 8), QSizeF(1000, 30)) << "narrower rows";
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(300, widths({400}), 8), QSizeF(300, 20)) << "a wider child";
    // Without a proposed width everything stays in one row, and the width reported is the row's
    // own: 316.
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(std::nullopt, three, 8), QSizeF(316, 30));
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(300, {}, 8), QSizeF(300, 0));
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(std::nullopt, {}, 8), QSizeF(0, 0));
}

TEST(SettingsFlowLayout, PlacesRowsFromTheLeadingEdgeWithShortChildrenCentred) {
    const std::vector<QSizeF> sizes = {{100, 20}, {100, 10}, {100, 30}, {400, 12}};
    // The second child is 10 tall in a row of 20, so it sits (20 - 10) / 2 = 5 below the row's top
    // at 5. The rows start at 5, then 5 + 20 + 8 = 33, then 33 + 30 + 8 = 71.
    const std::vector<QRectF> frames = SettingsFlowLayout::place(QRectF(10, 5, 300, 500), sizes, 8);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], QRectF(10, 5, 100, 20));
    EXPECT_EQ(frames[1], QRectF(118, 10, 100, 10)) << "centred in a row 20 tall";
    EXPECT_EQ(frames[2], QRectF(10, 33, 100, 30)) << "the next row starts below the spacing";
    EXPECT_EQ(frames[3], QRectF(10, 71, 400, 12)) << "overflows the trailing edge at its own size";
    EXPECT_TRUE(SettingsFlowLayout::place(QRectF(0, 0, 300, 100), {}, 8).empty());
}

TEST(SettingsFlowLayout, LaysOutWidgetsAtTheirIdealSizesWithHeightForWidth) {
    QWidget holder;
    auto* flow = new SettingsFlowLayout(8, &holder);
    std::vector<QWidget*> children;
    for (const int height : {20, 10, 20}) {
        auto* child = new QWidget(&holder);
        // A plain QWidget has no size hint of its own; the fixed size is what gives the layout an
        // ideal size to work with.
        child->setFixedSize(100, height);
        flow->addWidget(child);
        children.push_back(child);
    }
    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->heightForWidth(300), 20 + 8 + 20);
    EXPECT_EQ(flow->heightForWidth(316), 20);
    EXPECT_EQ(flow->sizeHint(), QSize(316, 20));
    // 48 is the height just reported for a width of 300, so both rows fit exactly.
    flow->setGeometry(QRect(0, 0, 300, 48));
    EXPECT_EQ(children[0]->geometry(), QRect(0, 0, 100, 20));
    EXPECT_EQ(children[1]->geometry(), QRect(108, 5, 100, 10));
    EXPECT_EQ(children[2]->geometry(), QRect(0, 28, 100, 20));
}

}  // namespace
}  // namespace mvfeatures
