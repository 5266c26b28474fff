// The readable layout on tiles given by hand (which tiles fold into the
// group, its name and label, repacking until nothing is too small), the
// canvas layout's share of the panel, and the label policy's thresholds.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVCore/old_files_treemap/ReadableTreemapLayout.h"
#include "QtPrinting.h"

namespace mvcore::readable_treemap_test {
namespace {

// Each test builds tiles whose geometry is a fraction of the canvas, constructs a layout with a
// pixel size and a flag for content that has no tile, and then reads the finished result. The
// constructor does all the work, so no calls have to follow in order. What comes out is the kept
// tiles, at most one group tile after them, and the set of keys that group stands for. The canvas
// layout wraps this and first settles how high the map may be. The last test takes its tiles from
// the view model instead of writing them by hand. Geometry that has been laid out again is
// compared within this tolerance, because it is the product of fresh divisions.
constexpr double tolerance = 1e-9;

// A tile of the panel's layout with the given geometry (fractions).
TreemapRectModel tile(const QString& key, double x, double y, double width, double height,
                      bool isLocked = false) {
    TreemapRectModel t;
    t.key = key;
    t.name = QStringLiteral("name ") + key;
    t.size = QStringLiteral("1 KB");
    t.x = x;
    t.y = y;
    t.width = width;
    t.height = height;
    // Neither colour is the one expected of the group tile, c8, so a group that merely copied a
    // member's colour would be noticed.
    t.color = isLocked ? ChartColor::c7 : ChartColor::c2;
    t.isLocked = isLocked;
    // Only the tile with key "a" is selected, which lets a test check that selection survives on a
    // kept tile and does not spread to the group.
    t.isSelected = key == QStringLiteral("a");
    t.isFolder = true;
    t.accessibilityLabel = key;
    t.tip = key;
    return t;
}

// Keeps the order of the tiles, so comparing the result checks both which tiles remain and where
// the group stands among them.
std::vector<QString> keys(const std::vector<TreemapRectModel>& rects) {
    std::vector<QString> result;
    for (const TreemapRectModel& rect : rects) result.push_back(rect.key);
    return result;
}

QSet<QString> keySet(std::initializer_list<QString> keys) {
    return QSet<QString>(keys.begin(), keys.end());
}

const QString groupKey = ReadableTreemapLayout::groupKey();
const QString remainderKey = LiveTreemapViewModel::remainderKey();

// Two readable halves of a 200 × 100 canvas and three slivers beside them.
std::vector<TreemapRectModel> twoHalvesAndSlivers(const QString& sliver = QStringLiteral("s3"),
                                                  bool locked = false) {
    // In pixels on 200 × 100, a and b are 90 × 100 each, s1 is 20 × 50 and the other two slivers
    // are 20 × 25. The areas add up to 1, with 0.05 + 0.025 + 0.025 = 0.1 for the slivers. Only
    // the last sliver's key and lock vary, so the geometry is the same in every case built from
    // it.
    return {tile("a", 0, 0, 0.45, 1), tile("b", 0.45, 0, 0.45, 1), tile("s1", 0.9, 0, 0.1, 0.5),
            tile("s2", 0.9, 0.5, 0.1, 0.25), tile(sliver, 0.9, 0.75, 0.1, 0.25, locked)};
}

TEST(ReadableTreemapLayoutTest, ACanvasOfNoMeasurableSizeGetsNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<TreemapRectModel> tiles = twoHalvesAndSlivers();
    // Each pair spoils one dimension and leaves the other usable, so both width and height must be
    // checked on their own, for zero, negative, NaN and infinite values.
    for (const auto& [width, height] : std::vector<std::pair<double, double>>{
             {0, 100}, {200, 0}, {-200, 100}, {200, -1}, {nan, 100}, {200, nan}, {inf, 100}, {200, inf}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        // With the flag set, a measurable canvas would get a group even for readable tiles; here
        // the unusable size has to win over that.
        for (const bool unplotted : {false, true}) {
            const ReadableTreemapLayout layout(tiles, width, height, unplotted);
            EXPECT_TRUE(layout.rects.empty());
            EXPECT_TRUE(layout.groupedKeys.isEmpty());
            EXPECT_FALSE(layout.group());
            EXPECT_FALSE(layout.groupFitsLabel());
        }
    }
}

TEST(ReadableTreemapLayoutTest, ReadableTilesComeBackUnchangedAndLabelled) {
    const std::vector<TreemapRectModel> tiles{tile("a", 0, 0, 0.5, 1), tile("b", 0.5, 0, 0.5, 0.5),
                                              tile("locked:/l", 0.5, 0.5, 0.5, 0.5, true)};
    const ReadableTreemapLayout layout(tiles, 200, 100, false);
    std::vector<TreemapRectModel> expected = tiles;
    // The tiles are 100 × 100 and twice 100 × 50, so nothing folds and nothing is repacked. The
    // expected list is the input with just the two display flags filled in, which makes a moved or
    // reordered tile fail the comparison.
    for (TreemapRectModel& t : expected) {
        t.showsLabel = true;
        t.showsLock = t.isLocked;
    }
    EXPECT_EQ(layout.rects, expected);
    EXPECT_TRUE(layout.groupedKeys.isEmpty());
    EXPECT_FALSE(layout.group());
    EXPECT_FALSE(layout.groupFitsLabel());
}

TEST(ReadableTreemapLayoutTest, AnUnplottedRemainderGetsAnEmptyGroupAtTheEnd) {
    const std::vector<TreemapRectModel> tiles{tile("a", 0, 0, 0.5, 1), tile("b", 0.5, 0, 0.5, 1)};
    const ReadableTreemapLayout layout(tiles, 200, 100, true);
    EXPECT_EQ(keys(layout.rects), (std::vector<QString>{"a", "b", groupKey}));
    // No tile carries the remainder's key here; the flag alone puts it into the set, so the group
    // still leads to the content that was not drawn.
    EXPECT_EQ(layout.groupedKeys, keySet({remainderKey}));
    const std::optional<TreemapRectModel> group = layout.group();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name, QStringLiteral("Other"));
    // The group has no measured area to claim, since both tiles stay. It is present in the list
    // with zero width, and therefore can't hold a label.
    EXPECT_EQ(group->width, 0);
    EXPECT_FALSE(group->showsLabel);
    EXPECT_FALSE(layout.groupFitsLabel());
    // The kept tiles are laid out again: the same halves here, labelled.
    EXPECT_NEAR(layout.rects[1].x, 0.5, tolerance);
    EXPECT_TRUE(layout.rects[0].showsLabel && layout.rects[1].showsLabel);
}

TEST(ReadableTreemapLayoutTest, SmallTilesFoldIntoOneGroupTile) {
    struct Case {
        const char* name;
        std::vector<TreemapRectModel> tiles;
        bool unplotted;
        QSet<QString> grouped;
        // The count appears only when every grouped key is a measured tile, as with s1, s2 and s3.
        // One locked folder or the remainder among them leaves the plain name, because the number
        // of keys would then not tell how much the group holds.
        QString groupName;
    };
    const Case cases[] = {
        {"three measured tiles", twoHalvesAndSlivers(), false, keySet({"s1", "s2", "s3"}), "Other (3)"},
        {"with an unreadable folder", twoHalvesAndSlivers("locked:/l", true), false,
         keySet({"s1", "s2", "locked:/l"}), "Other"},
        {"with the remainder tile", twoHalvesAndSlivers(remainderKey), false,
         keySet({"s1", "s2", remainderKey}), "Other"},
        {"with content that has no tile", twoHalvesAndSlivers(), true,
         keySet({"s1", "s2", "s3", remainderKey}), "Other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadableTreemapLayout layout(c.tiles, 200, 100, c.unplotted);
        EXPECT_EQ(layout.groupedKeys, c.grouped);
        // The slivers' tenth of the map, a column 20 × 100: too narrow for
        // its own label.
        EXPECT_EQ(keys(layout.rects), (std::vector<QString>{"a", "b", groupKey}));
        const std::optional<TreemapRectModel> group = layout.group();
        ASSERT_TRUE(group);
        EXPECT_EQ(group->name, c.groupName);
        EXPECT_EQ(group->size, QString());
        EXPECT_EQ(group->color, ChartColor::c8);
        EXPECT_EQ(group->accessibilityLabel, c.groupName + QStringLiteral(", show grouped items"));
        EXPECT_EQ(group->tip, QStringLiteral("Show grouped items"));
        // State does not pass from members to the group: in the second case a locked tile is
        // folded in, yet the group is neither locked nor shows a lock.
        EXPECT_FALSE(group->isLocked || group->showsLock || group->isSelected || group->isDimmed ||
                     group->isFolder);
        // Checks the area and not the sides, as folding must preserve the slivers' combined share:
        // 0.05 + 0.025 + 0.025.
        EXPECT_NEAR(group->width * group->height, 0.1, tolerance);
        EXPECT_FALSE(group->showsLabel);
        // The others keep their texts and state and show their labels.
        EXPECT_TRUE(layout.rects[0].showsLabel && layout.rects[1].showsLabel);
        EXPECT_TRUE(layout.rects[0].isSelected);
        EXPECT_EQ(layout.rects[1].name, QStringLiteral("name b"));
    }
}

TEST(ReadableTreemapLayoutTest, TheRemainderTileAlwaysJoinsTheGroup) {
    // The remainder tile is 100 × 100 pixels here, well above the size at which tiles fold, so its
    // key alone must be what sends it to the group.
    const std::vector<TreemapRectModel> tiles{tile("a", 0, 0, 0.5, 1), tile(remainderKey, 0.5, 0, 0.5, 1)};
    const ReadableTreemapLayout layout(tiles, 200, 100, false);
    EXPECT_EQ(layout.groupedKeys, keySet({remainderKey}));
    EXPECT_EQ(keys(layout.rects), (std::vector<QString>{"a", groupKey}));
    EXPECT_EQ(layout.group()->name, QStringLiteral("Other"));
    EXPECT_TRUE(layout.groupFitsLabel());
}

TEST(ReadableTreemapLayoutTest, ATileARepackMadeTooSmallJoinsTheGroup) {
    // On 100 × 60, b (60 × 42) is readable where it stands; the group of a
    // and c takes the first column, 58 wide, and leaves b 42 wide.
    const std::vector<TreemapRectModel> tiles{tile("a", 0, 0, 0.4, 1), tile("b", 0.4, 0, 0.6, 0.7),
                                              tile("c", 0.4, 0.7, 0.6, 0.3)};
    const ReadableTreemapLayout layout(tiles, 100, 60, false);
    // Folding has to be repeated until it settles. First a (40 wide) and c (18 high) fold, with
    // areas 0.4 + 0.18 = 0.58. The repack then leaves b 42 wide, under the 44 needed, so a second
    // round takes it too and the group fills the canvas.
    EXPECT_EQ(layout.groupedKeys, keySet({"a", "b", "c"}));
    ASSERT_EQ(keys(layout.rects), (std::vector<QString>{groupKey}));
    EXPECT_EQ(layout.rects[0].name, QStringLiteral("Other (3)"));
    EXPECT_NEAR(layout.rects[0].width, 1, tolerance);
    EXPECT_NEAR(layout.rects[0].height, 1, tolerance);
    EXPECT_TRUE(layout.groupFitsLabel());
}

TEST(ReadableTreemapLayoutTest, TheGroupIsLabelledFromFortyFourByTwentyFour) {
    // Two halves, each too small, fold into a group filling the canvas.
    const std::vector<TreemapRectModel> tiles{tile("a", 0, 0, 0.5, 1), tile("b", 0.5, 0, 0.5, 1)};
    struct Case {
        double width;
        double height;
        bool labelled;
    };
    for (const Case& c :
         {Case{44, 24, true}, Case{43.9, 24, false}, Case{44, 23.9, false}, Case{80, 30, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const ReadableTreemapLayout layout(tiles, c.width, c.height, false);
        // The tile list is pinned down only for the labelled sizes; for the others the test asks
        // just that a group exists and goes without a label.
        if (c.labelled) {
            EXPECT_EQ(keys(layout.rects), (std::vector<QString>{groupKey}));
        }
        ASSERT_TRUE(layout.group());
        EXPECT_EQ(layout.group()->showsLabel, c.labelled);
        EXPECT_EQ(layout.groupFitsLabel(), c.labelled);
    }
}

TEST(ReadableTreemapLayoutTest, EqualAreasKeepTheirOrderAndTheGroupFollows) {
    // On 400 × 100 the two slivers are 12.5 high; together they are as
    // large as each kept quarter.
    const std::vector<TreemapRectModel> tiles{tile("s1", 0, 0, 1, 0.125), tile("c", 0, 0.125, 0.5, 0.5),
                                              tile("s2", 0, 0.625, 1, 0.125), tile("a", 0.5, 0.125, 0.5, 0.5),
                                              tile("b", 0, 0.75, 0.5, 0.5)};
    const ReadableTreemapLayout layout(tiles, 400, 100, false);
    // The order c, a, b is that of the input and not of the alphabet. The group comes last
    // although s1 was the first tile given.
    EXPECT_EQ(keys(layout.rects), (std::vector<QString>{"c", "a", "b", groupKey}));
    for (std::size_t i = 0; i < layout.rects.size(); ++i) {
        // Four equal areas of 0.25 on 400 × 100 become four columns of 100 × 100 pixels, so
        // position i starts at a quarter times i.
        EXPECT_NEAR(layout.rects[i].x, 0.25 * static_cast<double>(i), tolerance);
        EXPECT_NEAR(layout.rects[i].width, 0.25, tolerance);
    }
    EXPECT_TRUE(layout.groupFitsLabel());
}

TEST(ReadableTreemapCanvasLayoutTest, TheMapLeavesRoomForTheLegendAndTheGroup) {
    const std::vector<TreemapRectModel> readable{tile("a", 0, 0, 0.5, 1), tile("b", 0.5, 0, 0.5, 1)};
    const std::vector<TreemapRectModel> withSlivers = twoHalvesAndSlivers();
    struct Case {
        const char* name;
        const std::vector<TreemapRectModel>& tiles;
        bool unplotted;
        double height;
        // Without a group 22 is taken off the panel's height, and with one 58: 300 gives 278 or
        // 242. A result below zero becomes 0, as for 10 - 22.
        double chartHeight;
    };
    const Case cases[] = {
        {"no group", readable, false, 300, 278},
        {"a group of small tiles", withSlivers, false, 300, 242},
        {"a group of what has no tile", readable, true, 300, 242},
        // The layout on 28 needs a group, so only 50 - 58 is left: nothing.
        {"a low panel needing a group of what has no tile", readable, true, 50, 0},
        {"a low panel needing a group of small tiles", withSlivers, false, 50, 0},
        {"a low panel needing no group", readable, false, 50, 28},
        {"lower than the legend", readable, false, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadableTreemapCanvasLayout canvas(c.tiles, 200, c.height, c.unplotted);
        EXPECT_EQ(canvas.chartHeight, c.chartHeight);
        // The tiles must be laid out for the final height. A layout kept from the first attempt,
        // made before the group's room was taken off, would differ from this one.
        EXPECT_EQ(canvas.layout, ReadableTreemapLayout(c.tiles, 200, c.chartHeight, c.unplotted));
        if (c.chartHeight == 0) {
            EXPECT_TRUE(canvas.layout.rects.empty());
        }
    }
}

TEST(ReadableTreemapCanvasLayoutTest, APanelHeightThatIsNotANumberGivesNoMap) {
    const ReadableTreemapCanvasLayout canvas({tile("a", 0, 0, 1, 1)}, 1000,
                                             std::numeric_limits<double>::quiet_NaN(), false);
    // NaN equals nothing, not even itself, so this fails if the height is passed through instead
    // of being turned into 0.
    EXPECT_EQ(canvas.chartHeight, 0);
    EXPECT_TRUE(canvas.layout.rects.empty());
}

TEST(TreemapLabelPolicyTest, TheSizeShowsFromSixtyByThirtyEightAndTheStatusFromFiftyFiveHigh) {
    struct Case {
        double width;
        double height;
        bool showsSize;
        // The two flags are independent. The size needs both width and height, whereas the status
        // looks at height alone: 0 × 55 shows it and 1000 × 54.9 does not.
        bool showsUnreadableStatus;
    };
    const Case cases[] = {
        {60, 38, true, false}, {59, 38, false, false},    {60, 37.9, false, false}, {59, 1000, false, true},
        {0, 55, false, true},  {1000, 54.9, true, false}, {60, 55, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const TreemapLabelPolicy policy(c.width, c.height);
        EXPECT_EQ(policy.showsSize, c.showsSize);
        EXPECT_EQ(policy.showsUnreadableStatus, c.showsUnreadableStatus);
    }
}

TEST(ReadableTreemapLayoutTest, ThePanelsTilesFoldTheirSliversOnARealCanvas) {
    // One large folder, twenty files far too small to read and the
    // remainder, as the panel lays them out, on a wide panel.
    mvengine::Treemap result;
    result.directory.name = "Projects";
    result.directory.allocatedBytes = 2'000'000;
    auto entry = [](const std::string& id, std::uint64_t bytes) {
        mvengine::TreeEntry e;
        e.id = id;
        e.name = id;
        e.kind = mvengine::EntryKind::File;
        e.allocatedBytes = bytes;
        return mvengine::TreemapTile{e};
    };
    result.tiles.push_back(entry("large", 1'100'000));
    // Each file is 2,000 of 2,000,000 bytes, a thousandth of the map. On 1176 × 278 that is about
    // 327 square pixels, while 44 × 24 needs 1,056, so no shape could make one readable.
    for (int i = 0; i < 20; ++i) result.tiles.push_back(entry("small-" + std::to_string(i), 2'000));
    // The parts add up to the directory's size: 1,100,000 + 20 × 2,000 + 860,000 = 2,000,000. The
    // group ends up with 45 percent, the files' 2 and the remainder's 43.
    result.remainder = mvengine::TreemapRemainder{.entries = 40, .allocatedBytes = 860'000};
    const LiveTreemapViewModel model(result, std::nullopt, std::nullopt, {}, false);

    // The tiles are first shaped for 278, the height left when there is no group. The group then
    // lowers the map to 242, so the layout works on a canvas of other proportions than the tiles
    // were made for.
    const ReadableTreemapCanvasLayout canvas(model.rects(1176.0 / 278), 1176, 300, true);
    EXPECT_EQ(canvas.chartHeight, 242);
    QSet<QString> expected{remainderKey};
    for (int i = 0; i < 20; ++i) expected.insert(QString::fromStdString("small-" + std::to_string(i)));
    EXPECT_EQ(canvas.layout.groupedKeys, expected);
    EXPECT_EQ(keys(canvas.layout.rects), (std::vector<QString>{"large", groupKey}));
    EXPECT_EQ(canvas.layout.group()->name, QStringLiteral("Other"));
    for (const TreemapRectModel& rect : canvas.layout.rects) {
        // Fractions are turned back into pixels with the final height of 242. Large takes about
        // 647 of the 1176 pixels in width and the group about 529.
        EXPECT_GE(rect.width * 1176, 44);
        EXPECT_GE(rect.height * 242, 24);
        EXPECT_TRUE(rect.showsLabel);
    }
}

}  // namespace
}  // namespace mvcore::readable_treemap_test
