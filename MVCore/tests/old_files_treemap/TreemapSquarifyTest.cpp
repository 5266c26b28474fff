// The squarified layout on small hand-checked cases (rows, columns and strips,
// input order kept, every area as given) and the tile value's equality and
// hashing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "MVCore/old_files_treemap/TreemapRectModel.h"
#include "MVCore/old_files_treemap/TreemapSquarify.h"
#include "QtPrinting.h"

namespace mvcore::treemap_squarify_test {
namespace {

using Rect = AnalysisViewModel::Rect;

std::string describe(const Rect& rect) {
    std::ostringstream out;
    out << "{" << rect.index << ": " << rect.x << ", " << rect.y << ", " << rect.w << " x " << rect.h << "}";
    return out.str();
}

std::string describe(const std::vector<Rect>& rects) {
    std::string text;
    for (const Rect& rect : rects) text += describe(rect) + " ";
    return text;
}

std::vector<Rect> squarify(const std::vector<double>& values, double width, double height) {
    return AnalysisViewModel::squarify(values, width, height);
}

constexpr double tolerance = 1e-9;

void expectRect(const Rect& actual, const Rect& expected) {
    SCOPED_TRACE(describe(expected));
    EXPECT_EQ(actual.index, expected.index);
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
    EXPECT_NEAR(actual.h, expected.h, tolerance);
}

void expectRects(const std::vector<Rect>& actual, const std::vector<Rect>& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << describe(actual);
    for (std::size_t i = 0; i < actual.size(); ++i) expectRect(actual[i], expected[i]);
}

// Every rectangle has its value's area, lies inside the canvas, and no two
// overlap: with the values adding up to the canvas, that fills it exactly.
void expectTiling(const std::vector<Rect>& rects, const std::vector<double>& values, double width,
                  double height) {
    ASSERT_EQ(rects.size(), values.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        SCOPED_TRACE(describe(r));
        EXPECT_EQ(r.index, i);
        EXPECT_NEAR(r.w * r.h, values[i], tolerance);
        EXPECT_GE(r.x, -tolerance);
        EXPECT_GE(r.y, -tolerance);
        EXPECT_LE(r.x + r.w, width + tolerance);
        EXPECT_LE(r.y + r.h, height + tolerance);
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            const Rect& o = rects[j];
            const double overlapW = std::min(r.x + r.w, o.x + o.w) - std::max(r.x, o.x);
            const double overlapH = std::min(r.y + r.h, o.y + o.h) - std::max(r.y, o.y);
            EXPECT_FALSE(overlapW > tolerance && overlapH > tolerance) << "overlaps " << describe(o);
        }
    }
}

TEST(TreemapSquarifyTest, NoValuesGiveNoRectangles) {
    EXPECT_TRUE(squarify({}, 6, 4).empty());
}

TEST(TreemapSquarifyTest, OneValueFillsTheCanvas) {
    expectRects(squarify({24}, 6, 4), {{0, 0, 0, 6, 4}});
    expectRects(squarify({24}, 4, 6), {{0, 0, 0, 4, 6}});
}

TEST(TreemapSquarifyTest, FourEqualValuesMakeTwoColumnsOfSquaresInInputOrder) {
    // A third value in the first row would raise its worst ratio from 1 to
    // 2.25, so the row closes after two and becomes the left column; the
    // free 1 × 2 rest is higher than wide, so the third value is a strip.
    expectRects(squarify({1, 1, 1, 1}, 2, 2),
                {{0, 0, 0, 1, 1}, {1, 0, 1, 1, 1}, {2, 1, 0, 1, 1}, {3, 1, 1, 1, 1}});
}

TEST(TreemapSquarifyTest, ColumnsOnWideSpaceStripsOnHighSpace) {
    const std::vector<double> values{6, 6, 4, 3, 2, 2, 1};
    const std::vector<Rect> rects = squarify(values, 6, 4);
    expectTiling(rects, values, 6, 4);
    ASSERT_EQ(rects.size(), 7u);
    // The two 6s are the first column, 3 wide; the free 3 × 4 is higher than
    // wide, so 4 and 3 make a strip along its top.
    expectRect(rects[0], {0, 0, 0, 3, 2});
    expectRect(rects[1], {1, 0, 2, 3, 2});
    expectRect(rects[2], {2, 3, 0, 12.0 / 7, 7.0 / 3});
    expectRect(rects[3], {3, 3 + 12.0 / 7, 0, 9.0 / 7, 7.0 / 3});
    // The rest share one strip below it.
    for (std::size_t i = 4; i < 7; ++i) EXPECT_NEAR(rects[i].y, 7.0 / 3, tolerance);
}

TEST(TreemapSquarifyTest, ASquareStartsWithAColumn) {
    // 1 would make the row of 3 worse, so 3 is a row of its own: a column
    // 1.5 wide on the square, not a strip 1.5 high.
    expectRects(squarify({3, 1}, 2, 2), {{0, 0, 0, 1.5, 2}, {1, 1.5, 0, 0.5, 2}});
}

TEST(TreemapSquarifyTest, EqualRatiosExtendTheRow) {
    // On 2 × 2 the row 2, 2 is as good as 2 alone (both 2), so it extends.
    expectRects(squarify({2, 2}, 2, 2), {{0, 0, 0, 2, 1}, {1, 0, 1, 2, 1}});
}

TEST(TreemapSquarifyTest, ValuesKeepTheirInputOrderEvenSmallestFirst) {
    const std::vector<double> values{1, 2, 2, 3, 4, 6, 6};
    const std::vector<Rect> rects = squarify(values, 6, 4);
    expectTiling(rects, values, 6, 4);
    ASSERT_FALSE(rects.empty());
    // 1, 2 and 2 make the first column, 5/4 wide, with the 1 at its top.
    expectRect(rects[0], {0, 0, 0, 1.25, 0.8});
}

TEST(TreemapSquarifyTest, ValuesThatAreNotPositiveAndFiniteGetNoRectangle) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The others are laid out as if the odd ones were not there, and keep
    // their own positions.
    expectRects(squarify({16, 0, -1, nan, inf, 8}, 6, 4), {{0, 0, 0, 4, 4}, {5, 4, 0, 2, 4}});
}

TEST(TreemapSquarifyTest, AValueLeftWhenRoundingUsedTheSpaceUpGetsNoRectangle) {
    // The first column takes the whole width: 1000 - 10^6 / 1000 is 0, and
    // the last value would be a strip of infinite height.
    const std::vector<Rect> rects = squarify({1e6, 1e-13}, 1000, 1000);
    expectRects(rects, {{0, 0, 0, 1000, 1000}});
    for (const Rect& rect : rects) EXPECT_TRUE(std::isfinite(rect.w) && std::isfinite(rect.h));
}

TEST(TreemapSquarifyTest, ACanvasThatIsNotPositiveAndFiniteGetsNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [width, height] : std::vector<std::pair<double, double>>{
             {0, 4}, {6, 0}, {-6, 4}, {6, -4}, {nan, 4}, {6, nan}, {inf, 4}, {6, inf}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        EXPECT_TRUE(squarify({1, 2}, width, height).empty());
    }
}

TEST(TreemapSquarifyTest, WorstIsTheRowsWorstAspectRatioAlongTheSide) {
    using Pair = AnalysisViewModel::Pair;
    const std::vector<Pair> square{{0, 4}};
    EXPECT_DOUBLE_EQ(AnalysisViewModel::worst(square, 2), 1);
    // 4 and 3 along 3: a strip 7/3 high, where the 3 (9/7 wide) is the
    // worse.
    const std::vector<Pair> strip{{2, 4}, {3, 3}};
    EXPECT_DOUBLE_EQ(AnalysisViewModel::worst(strip, 3), 49.0 / 27);
    // Too long a side: the largest value's sliver decides.
    const std::vector<Pair> sliver{{0, 1}};
    EXPECT_DOUBLE_EQ(AnalysisViewModel::worst(sliver, 4), 16);
}

TreemapRectModel sampleTile() {
    return TreemapRectModel{.key = "entry-1",
                            .name = "Documents",
                            .size = "12 MB",
                            .x = 0,
                            .y = 0.25,
                            .width = 0.5,
                            .height = 0,
                            .color = ChartColor::c3,
                            .isLocked = false,
                            .showsLabel = true,
                            .showsLock = false,
                            .isSelected = false,
                            .isDimmed = false,
                            .isFolder = true,
                            .accessibilityLabel = "Documents, 12 MB, folder",
                            .tip = "Documents - 12 MB"};
}

TEST(TreemapRectModelTest, ZeroAndNegativeZeroAreEqualAndHashAlike) {
    const TreemapRectModel positive = sampleTile();
    TreemapRectModel negative = positive;
    negative.x = -0.0;
    negative.height = -0.0;
    ASSERT_TRUE(std::signbit(negative.x));
    EXPECT_EQ(negative, positive);
    EXPECT_EQ(std::hash<TreemapRectModel>{}(negative), std::hash<TreemapRectModel>{}(positive));
    EXPECT_EQ(positive.id(), QStringLiteral("entry-1"));
}

TEST(TreemapRectModelTest, EveryFieldTakesPartInEqualityAndHash) {
    const std::vector<std::pair<const char*, std::function<void(TreemapRectModel&)>>> changes{
        {"key", [](TreemapRectModel& t) { t.key = "entry-2"; }},
        {"name", [](TreemapRectModel& t) { t.name = "Music"; }},
        {"size", [](TreemapRectModel& t) { t.size = "13 MB"; }},
        {"x", [](TreemapRectModel& t) { t.x = 0.1; }},
        {"y", [](TreemapRectModel& t) { t.y = 0.1; }},
        {"width", [](TreemapRectModel& t) { t.width = 0.1; }},
        {"height", [](TreemapRectModel& t) { t.height = 0.1; }},
        {"color", [](TreemapRectModel& t) { t.color = ChartColor::c4; }},
        {"isLocked", [](TreemapRectModel& t) { t.isLocked = true; }},
        {"showsLabel", [](TreemapRectModel& t) { t.showsLabel = false; }},
        {"showsLock", [](TreemapRectModel& t) { t.showsLock = true; }},
        {"isSelected", [](TreemapRectModel& t) { t.isSelected = true; }},
        {"isDimmed", [](TreemapRectModel& t) { t.isDimmed = true; }},
        {"isFolder", [](TreemapRectModel& t) { t.isFolder = false; }},
        {"accessibilityLabel", [](TreemapRectModel& t) { t.accessibilityLabel = "Documents"; }},
        {"tip", [](TreemapRectModel& t) { t.tip = "Documents"; }},
    };
    const TreemapRectModel base = sampleTile();
    for (const auto& [field, change] : changes) {
        SCOPED_TRACE(field);
        TreemapRectModel changed = base;
        change(changed);
        EXPECT_NE(changed, base);
        EXPECT_NE(std::hash<TreemapRectModel>{}(changed), std::hash<TreemapRectModel>{}(base));
    }
}

TEST(TreemapRectModelTest, LegendItemsCompareAndHashByNameAndColour) {
    const AnalysisLegendItem item{"Documents", ChartColor::c1};
    EXPECT_EQ(item, (AnalysisLegendItem{"Documents", ChartColor::c1}));
    EXPECT_EQ(std::hash<AnalysisLegendItem>{}(item),
              std::hash<AnalysisLegendItem>{}({"Documents", ChartColor::c1}));
    EXPECT_NE(item, (AnalysisLegendItem{"Documents", ChartColor::c2}));
    EXPECT_NE(std::hash<AnalysisLegendItem>{}(item),
              std::hash<AnalysisLegendItem>{}({"Documents", ChartColor::c2}));
    EXPECT_NE(item, (AnalysisLegendItem{"Music", ChartColor::c1}));
}

}  // namespace
}  // namespace mvcore::treemap_squarify_test
