// The treemap panel's view model over hand-made engine results: which tiles
// there are and what share of the map each takes, their order, colours,
// texts and flags, the legend, the note on unreadable folders and the detail
// of the selected tile.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MVCore/foundation/PathText.h"
#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVCore/old_files_treemap/ReadableTreemapLayout.h"
#include "QtPrinting.h"

namespace mvcore::treemap_panel_test {
namespace {

using mvengine::Accounting;
using mvengine::EntryKind;
using mvengine::TreeEntry;
using mvengine::Treemap;
using mvengine::TreemapRemainder;
using mvengine::TreemapTile;
using mvengine::TreemapUnreadable;

constexpr std::uint64_t uint64Max = std::numeric_limits<std::uint64_t>::max();
constexpr double tolerance = 1e-9;

TreeEntry file(const std::string& id, std::optional<std::uint64_t> bytes) {
    TreeEntry entry;
    entry.id = id;
    entry.name = "name-" + id;
    entry.displayPath = "~/Projects/" + id;
    entry.kind = EntryKind::File;
    entry.allocatedBytes = bytes;
    entry.accounting = Accounting::Exact;
    return entry;
}

TreeEntry folder(const std::string& id, std::optional<std::uint64_t> bytes, std::uint64_t files = 0,
                 std::uint64_t folders = 0) {
    TreeEntry entry = file(id, bytes);
    entry.kind = EntryKind::Directory;
    entry.accounting = Accounting::AllocatedUpperBound;
    entry.fileCount = files;
    entry.directoryCount = folders;
    return entry;
}

TreemapUnreadable unreadable(const std::string& name, const std::string& path) {
    return TreemapUnreadable{.name = name, .displayPath = path};
}

// The directory "Projects" of `bytes` holding these tiles.
Treemap treemapOf(std::vector<TreeEntry> tiles, std::optional<TreemapRemainder> remainder = std::nullopt,
                  std::vector<TreemapUnreadable> locked = {}, std::uint64_t omitted = 0,
                  std::optional<std::uint64_t> bytes = 1'000'000) {
    Treemap result;
    result.sessionId = "session";
    result.directory = folder("dir", bytes);
    result.directory.name = "Projects";
    result.directory.displayPath = "~/Projects";
    for (TreeEntry& entry : tiles) result.tiles.push_back(TreemapTile{std::move(entry)});
    result.remainder = remainder;
    result.unreadable = std::move(locked);
    result.unreadableOmitted = omitted;
    return result;
}

struct PanelOptions {
    std::optional<QString> selected{};
    std::optional<QString> hover{};
    QSet<QString> excluded{};
    bool atTop = false;
};

LiveTreemapViewModel panel(const Treemap& result, const PanelOptions& options = {}) {
    return LiveTreemapViewModel(result, options.selected, options.hover, options.excluded, options.atTop);
}

std::vector<QString> keys(const std::vector<TreemapRectModel>& rects) {
    std::vector<QString> result;
    for (const TreemapRectModel& rect : rects) result.push_back(rect.key);
    return result;
}

const TreemapRectModel& tileWithKey(const std::vector<TreemapRectModel>& rects, const QString& key) {
    for (const TreemapRectModel& rect : rects) {
        if (rect.key == key) return rect;
    }
    ADD_FAILURE() << "no tile " << key.toStdString();
    static const TreemapRectModel none;
    return none;
}

double area(const TreemapRectModel& rect) {
    return rect.width * rect.height;
}

QString remainderKey() {
    return LiveTreemapViewModel::remainderKey();
}

QString locked(const char* path) {
    return QStringLiteral("locked:") + QString::fromUtf8(path);
}

TEST(LiveTreemapViewModelTest, NothingMeasurableGivesAnEmptyPanel) {
    const std::vector<std::pair<const char*, Treemap>> cases{
        {"no tiles", treemapOf({})},
        {"tiles of zero or unknown size", treemapOf({file("a", 0), folder("b", std::nullopt)})},
        {"a remainder of zero", treemapOf({}, TreemapRemainder{.entries = 4, .allocatedBytes = 0})},
        {"a remainder of unknown size",
         treemapOf({}, TreemapRemainder{.entries = 4, .allocatedBytes = std::nullopt})},
    };
    for (const auto& [name, result] : cases) {
        SCOPED_TRACE(name);
        const LiveTreemapViewModel model = panel(result);
        EXPECT_TRUE(model.isEmpty);
        EXPECT_TRUE(model.rects().empty());
        EXPECT_TRUE(model.legend.empty());
        EXPECT_FALSE(model.lockedNote);
        EXPECT_EQ(model.emptyText, QStringLiteral("Nothing measurable in this folder."));
        EXPECT_EQ(model.directoryName, QStringLiteral("Projects"));
        EXPECT_EQ(model.directorySize, QStringLiteral("1.0 MB"));
    }
}

TEST(LiveTreemapViewModelTest, TilesTakeTheirShareOfTheMapLargestFirst) {
    const LiveTreemapViewModel model =
        panel(treemapOf({file("small", 100), file("zero", 0), folder("big", 300),
                         file("unknown", std::nullopt), folder("mid", 200)},
                        TreemapRemainder{.entries = 2, .allocatedBytes = 400}));
    EXPECT_FALSE(model.isEmpty);
    for (const double aspect : {0.5, 1.0, LiveTreemapViewModel::defaultAspect, 3.0}) {
        SCOPED_TRACE(aspect);
        const std::vector<TreemapRectModel> rects = model.rects(aspect);
        EXPECT_EQ(keys(rects), (std::vector<QString>{remainderKey(), "big", "mid", "small"}));
        const std::vector<double> shares{0.4, 0.3, 0.2, 0.1};
        for (std::size_t i = 0; i < rects.size(); ++i) {
            EXPECT_NEAR(area(rects[i]), shares[i], tolerance) << rects[i].key.toStdString();
            EXPECT_GE(rects[i].x, -tolerance);
            EXPECT_LE(rects[i].x + rects[i].width, 1 + tolerance);
            EXPECT_LE(rects[i].y + rects[i].height, 1 + tolerance);
        }
    }
    EXPECT_EQ(model.rects(), model.rects(1.15));
}

TEST(LiveTreemapViewModelTest, EqualSharesKeepTheEnginesOrderAndMeasuredTilesComeFirst) {
    // 24 bytes in all and one unreadable folder: 0.96 × 1/24 is the 0.04 of
    // the unreadable folder, so four tiles share one value.
    const LiveTreemapViewModel model = panel(treemapOf({file("big", 21), file("one", 1), file("another", 1)},
                                                       TreemapRemainder{.entries = 1, .allocatedBytes = 1},
                                                       {unreadable("Secret", "/p/secret")}));
    EXPECT_EQ(keys(model.rects()),
              (std::vector<QString>{"big", "one", "another", remainderKey(), locked("/p/secret")}));
}

TEST(LiveTreemapViewModelTest, UnreadableFoldersTakeAFixedShareOfTheMap) {
    struct Case {
        const char* name;
        std::size_t folders;
        std::uint64_t measuredBytes;
        double eachShare;
    };
    const Case cases[] = {
        {"one among measured tiles", 1, 1'000, 0.04},
        {"six among measured tiles", 6, 1'000, 0.04},
        {"seven together take a quarter", 7, 1'000, 0.25 / 7},
        {"nine together take a quarter", 9, 1'000, 0.25 / 9},
        {"one with nothing measured", 1, 0, 1.0},
        {"three with nothing measured", 3, 0, 1.0 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TreemapUnreadable> folders;
        for (std::size_t i = 0; i < c.folders; ++i) {
            folders.push_back(unreadable("Locked " + std::to_string(i), "/p/locked-" + std::to_string(i)));
        }
        std::vector<TreeEntry> tiles;
        if (c.measuredBytes != 0)
            tiles = {file("a", c.measuredBytes * 3 / 4), file("b", c.measuredBytes / 4)};
        const std::vector<TreemapRectModel> rects = panel(treemapOf(tiles, std::nullopt, folders)).rects(1.0);
        ASSERT_EQ(rects.size(), tiles.size() + c.folders);
        double lockedArea = 0;
        for (const TreemapRectModel& rect : rects) {
            if (!rect.isLocked) continue;
            EXPECT_NEAR(area(rect), c.eachShare, tolerance) << rect.key.toStdString();
            lockedArea += area(rect);
        }
        if (!tiles.empty()) {
            EXPECT_NEAR(area(tileWithKey(rects, "a")), (1 - lockedArea) * 3 / 4, tolerance);
            EXPECT_NEAR(area(tileWithKey(rects, "b")), (1 - lockedArea) / 4, tolerance);
        }
    }
}

TEST(LiveTreemapViewModelTest, AnUnreadableFolderListedTwiceCountsOnce) {
    const LiveTreemapViewModel model = panel(
        treemapOf({file("a", 1'000)}, std::nullopt,
                  {unreadable("First", "/p/x"), unreadable("Second", "/p/x"), unreadable("Third", "/p/z")},
                  /*omitted=*/2));
    const std::vector<TreemapRectModel> rects = model.rects();
    EXPECT_EQ(keys(rects), (std::vector<QString>{"a", locked("/p/x"), locked("/p/z")}));
    EXPECT_EQ(tileWithKey(rects, locked("/p/x")).name, QStringLiteral("First"));
    // Two distinct folders with a tile and two omitted ones.
    EXPECT_EQ(
        model.lockedNote,
        QStringLiteral("4 folders in this view are not readable, so their sizes are unknown and not part of "
                       "the totals."));
}

TEST(LiveTreemapViewModelTest, TheNoteCountsUnreadableFoldersInOneSentence) {
    struct Case {
        std::size_t folders;
        std::uint64_t omitted;
        std::optional<const char*> note;
    };
    const Case cases[] = {
        {0, 0, std::nullopt},
        {1, 0, "1 folder in this view is not readable, so its size is unknown and not part of the totals."},
        {0, 1, "1 folder in this view is not readable, so its size is unknown and not part of the totals."},
        {3, 0,
         "3 folders in this view are not readable, so their sizes are unknown and not part of the totals."},
        {1, uint64Max,
         "9223372036854775807 folders in this view are not readable, so their sizes are unknown and not part "
         "of "
         "the totals."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folders << " with tiles, " << c.omitted << " omitted");
        std::vector<TreemapUnreadable> folders;
        for (std::size_t i = 0; i < c.folders; ++i)
            folders.push_back(unreadable("L", "/p/" + std::to_string(i)));
        const LiveTreemapViewModel model =
            panel(treemapOf({file("a", 10)}, std::nullopt, folders, c.omitted));
        if (c.note) {
            EXPECT_EQ(model.lockedNote, QString::fromUtf8(*c.note));
        } else {
            EXPECT_FALSE(model.lockedNote);
        }
    }
}

TEST(LiveTreemapViewModelTest, MeasuredTilesTakeSevenColoursInTheEnginesOrder) {
    // Smallest first, so the layout's order is the reverse of the colours'.
    std::vector<TreeEntry> tiles;
    for (int i = 0; i < 9; ++i) {
        tiles.push_back(file("t" + std::to_string(i), 100 + i));
        if (i == 3) tiles.push_back(file("zero", 0));  // no tile, no colour of its own
    }
    const LiveTreemapViewModel model = panel(
        treemapOf(tiles, TreemapRemainder{.entries = 5, .allocatedBytes = 50}, {unreadable("L", "/p/l")}));
    const std::vector<TreemapRectModel> rects = model.rects();
    const ChartColor expected[] = {ChartColor::c1, ChartColor::c2, ChartColor::c3,
                                   ChartColor::c4, ChartColor::c5, ChartColor::c6,
                                   ChartColor::c7, ChartColor::c1, ChartColor::c2};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(tileWithKey(rects, QString::fromStdString("t" + std::to_string(i))).color, expected[i])
            << i;
    }
    EXPECT_EQ(tileWithKey(rects, remainderKey()).color, ChartColor::c8);
    EXPECT_EQ(tileWithKey(rects, locked("/p/l")).color, ChartColor::c7);

    std::vector<AnalysisLegendItem> legend;
    for (int i = 0; i < 7; ++i)
        legend.push_back({QString::fromStdString("name-t" + std::to_string(i)), expected[i]});
    EXPECT_EQ(model.legend, legend);
}

TEST(LiveTreemapViewModelTest, TilesCarryTheirTextsAndState) {
    const Treemap result = treemapOf({folder("alpha", 3'000), file("beta", 2'000), file("gamma", 2'000)},
                                     TreemapRemainder{.entries = 5, .allocatedBytes = 1'000},
                                     {unreadable("Secret", "/p/secret")});
    const std::vector<TreemapRectModel> rects =
        panel(result, {.selected = QStringLiteral("beta"), .hover = QStringLiteral("alpha")}).rects();

    const TreemapRectModel& alpha = tileWithKey(rects, "alpha");
    EXPECT_EQ(alpha.name, QStringLiteral("name-alpha"));
    EXPECT_EQ(alpha.size, QStringLiteral("3 KB"));
    EXPECT_TRUE(alpha.isFolder);
    EXPECT_EQ(alpha.accessibilityLabel, QStringLiteral("name-alpha, 3 KB, folder"));
    EXPECT_EQ(alpha.tip, QStringLiteral("name-alpha - 3 KB"));
    EXPECT_FALSE(alpha.isSelected);
    EXPECT_FALSE(alpha.isDimmed);  // the hovered tile itself

    const TreemapRectModel& beta = tileWithKey(rects, "beta");
    EXPECT_FALSE(beta.isFolder);
    EXPECT_EQ(beta.accessibilityLabel, QStringLiteral("name-beta, 2 KB"));
    EXPECT_TRUE(beta.isSelected);
    EXPECT_FALSE(beta.isDimmed);  // the selected tile stays bright

    EXPECT_TRUE(tileWithKey(rects, "gamma").isDimmed);
    EXPECT_FALSE(tileWithKey(rects, "gamma").isSelected);

    const TreemapRectModel& rest = tileWithKey(rects, remainderKey());
    EXPECT_EQ(rest.name, QStringLiteral("Smaller items"));
    EXPECT_EQ(rest.size, QStringLiteral("1 KB"));
    EXPECT_EQ(rest.accessibilityLabel, QStringLiteral("Smaller items, 1 KB"));
    EXPECT_FALSE(rest.isFolder);
    EXPECT_FALSE(rest.isLocked);
    EXPECT_TRUE(rest.isDimmed);

    const TreemapRectModel& secret = tileWithKey(rects, locked("/p/secret"));
    EXPECT_EQ(secret.name, QStringLiteral("Secret"));
    EXPECT_EQ(secret.size, QStringLiteral("Size unknown"));
    EXPECT_TRUE(secret.isLocked);
    EXPECT_FALSE(secret.isFolder);
    EXPECT_EQ(secret.accessibilityLabel, QStringLiteral("Secret, not readable, size unknown"));
    EXPECT_EQ(secret.tip, QStringLiteral("Secret - Size unknown"));

    for (const TreemapRectModel& rect : panel(result).rects()) {
        EXPECT_FALSE(rect.isDimmed || rect.isSelected)
            << "nothing hovered or selected: " << rect.key.toStdString();
    }
}

TEST(LiveTreemapViewModelTest, LabelsAndLocksShowOnlyOnTilesLargeEnough) {
    struct Case {
        const char* name;
        Treemap result;
        double aspect;
        QString key;
        bool showsLabel;
        bool showsLock;
    };
    const Case cases[] = {
        // A column 8 % of the width, the full height.
        {"too narrow", treemapOf({file("big", 92), file("thin", 8)}), 1.0, "thin", false, false},
        {"wide enough", treemapOf({file("big", 92), file("thin", 8)}), 1.0, "big", true, false},
        // A strip across the bottom, 8 % and 6 % of the height.
        {"high enough", treemapOf({file("big", 92), file("thin", 8)}), 0.5, "thin", true, false},
        {"too low", treemapOf({file("big", 94), file("thin", 6)}), 0.5, "thin", false, false},
        // The one unreadable folder's 4 %: a strip 4 % high, or a column 4 % wide.
        {"lock too low", treemapOf({file("big", 10)}, std::nullopt, {unreadable("L", "/l")}), 0.5,
         locked("/l"), false, false},
        {"lock without a label", treemapOf({file("big", 10)}, std::nullopt, {unreadable("L", "/l")}), 4.0,
         locked("/l"), false, true},
        {"only unreadable folders", treemapOf({}, std::nullopt, {unreadable("L", "/l")}), 1.0, locked("/l"),
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TreemapRectModel tile = tileWithKey(panel(c.result).rects(c.aspect), c.key);
        EXPECT_EQ(tile.showsLabel, c.showsLabel);
        EXPECT_EQ(tile.showsLock, c.showsLock);
    }
}

TEST(LiveTreemapViewModelTest, ACanvasOfNoMeasurableShapeGetsNoTiles) {
    const LiveTreemapViewModel model = panel(treemapOf({file("a", 10), file("b", 5)}));
    for (const double aspect :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(aspect);
        EXPECT_TRUE(model.rects(aspect).empty());
    }
}

TEST(LiveTreemapViewModelTest, BuildKeepsItsOwnCopyOfTheResult) {
    std::optional<LiveTreemapViewModel> model;
    {
        const Treemap result =
            treemapOf({folder("a", 10)}, TreemapRemainder{.entries = 1, .allocatedBytes = 10});
        model.emplace(panel(result, {.selected = QStringLiteral("a")}));
    }
    const LiveTreemapViewModel copy = *model;
    model.reset();
    const std::vector<TreemapRectModel> rects = copy.rects();
    EXPECT_EQ(keys(rects), (std::vector<QString>{"a", remainderKey()}));
    EXPECT_TRUE(tileWithKey(rects, "a").isSelected);
    EXPECT_EQ(tileWithKey(rects, "a").name, QStringLiteral("name-a"));
}

// The directory "Projects" of 8 bytes: a 1-byte file, a 5-byte folder and
// 2 bytes of smaller items.
Treemap detailFixture(std::optional<std::uint64_t> directoryBytes = 8) {
    return treemapOf({file("f", 1), folder("d", 5, 12, 3)},
                     TreemapRemainder{.entries = 3, .allocatedBytes = 2}, {unreadable("Secret", "/p/secret")},
                     0, directoryBytes);
}

TEST(LiveTreemapViewModelTest, TheDetailDescribesTheSelectedTile) {
    const QString upperBound =
        QStringLiteral("Allocated size is an upper bound; shared APFS blocks may be counted more than once.");
    struct Case {
        const char* name;
        Treemap result;
        PanelOptions options;
        std::optional<LiveTreemapDetail> detail;
    };
    const Case cases[] = {
        {"nothing selected", detailFixture(), {}, std::nullopt},
        {"a key no longer among the tiles",
         detailFixture(),
         {.selected = QStringLiteral("gone")},
         std::nullopt},
        {"a file",
         detailFixture(),
         {.selected = QStringLiteral("f")},
         LiveTreemapDetail{.name = "name-f",
                           .path = "~/Projects/f",
                           .size = "1 KB",
                           .share = "13% of Projects",
                           .kind = "File",
                           .note = "",
                           .isLocked = false,
                           .canOpen = false,
                           .canExclude = true,
                           .isExcluded = false,
                           .excludePath = "~/Projects/f"}},
        {"a folder measured as an upper bound",
         detailFixture(),
         {.selected = QStringLiteral("d")},
         LiveTreemapDetail{.name = "name-d",
                           .path = "~/Projects/d",
                           .size = "1 KB",
                           .share = "63% of Projects",
                           .kind = "12 files, 3 folders",
                           .note = upperBound,
                           .isLocked = false,
                           .canOpen = true,
                           .canExclude = true,
                           .isExcluded = false,
                           .excludePath = "~/Projects/d"}},
        {"an excluded folder",
         detailFixture(),
         {.selected = QStringLiteral("d"), .excluded = {QStringLiteral("~/Projects/d")}},
         LiveTreemapDetail{.name = "name-d",
                           .path = "~/Projects/d",
                           .size = "1 KB",
                           .share = "63% of Projects",
                           .kind = "12 files, 3 folders",
                           .note = upperBound,
                           .isLocked = false,
                           .canOpen = true,
                           .canExclude = false,
                           .isExcluded = true,
                           .excludePath = "~/Projects/d"}},
        {"a folder at the top of the trail",
         detailFixture(),
         {.selected = QStringLiteral("d"), .atTop = true},
         LiveTreemapDetail{.name = "name-d",
                           .path = "~/Projects/d",
                           .size = "1 KB",
                           .share = "63% of Projects",
                           .kind = "12 files, 3 folders",
                           .note = upperBound,
                           .isLocked = false,
                           .canOpen = true,
                           .canExclude = false,
                           .isExcluded = false,
                           .excludePath = "~/Projects/d"}},
        {"a root at the top of the trail, where the folder open has no name",
         [] {
             Treemap top = detailFixture();
             top.directory.name.clear();
             return top;
         }(),
         {.selected = QStringLiteral("d"), .atTop = true},
         LiveTreemapDetail{.name = "name-d",
                           .path = "~/Projects/d",
                           .size = "1 KB",
                           .share = "63%",
                           .kind = "12 files, 3 folders",
                           .note = upperBound,
                           .isLocked = false,
                           .canOpen = true,
                           .canExclude = false,
                           .isExcluded = false,
                           .excludePath = "~/Projects/d"}},
        {"the smaller items",
         detailFixture(),
         {.selected = remainderKey()},
         LiveTreemapDetail{
             .name = "Smaller items",
             .path = "~/Projects",
             .size = "1 KB",
             .share = "25% of Projects",
             .kind = "3 smaller items",
             .note = "Everything here that is too small to draw, unmeasured, or beyond the tile limit.",
             .excludePath = "~/Projects"}},
        {"an unreadable folder",
         detailFixture(),
         {.selected = locked("/p/secret")},
         LiveTreemapDetail{
             .name = "Secret",
             .path = "/p/secret",
             .size = "Size unknown",
             .share = "Not part of the totals",
             .kind = "Not readable",
             .note = "Morvane could not read this folder (Full Disk Access may be needed). Its size is "
                     "unknown and not part of the totals.",
             .isLocked = true,
             .excludePath = "/p/secret"}},
        {"a directory of zero bytes",
         detailFixture(0),
         {.selected = QStringLiteral("f")},
         LiveTreemapDetail{.name = "name-f",
                           .path = "~/Projects/f",
                           .size = "1 KB",
                           .share = "0% of Projects",
                           .kind = "File",
                           .canExclude = true,
                           .excludePath = "~/Projects/f"}},
        {"a directory of unknown size shares of the total",
         detailFixture(std::nullopt),
         {.selected = QStringLiteral("f")},
         LiveTreemapDetail{.name = "name-f",
                           .path = "~/Projects/f",
                           .size = "1 KB",
                           .share = "13% of Projects",
                           .kind = "File",
                           .canExclude = true,
                           .excludePath = "~/Projects/f"}},
        {"smaller items of zero bytes",
         treemapOf({file("f", 1)}, TreemapRemainder{.entries = 3, .allocatedBytes = 0}),
         {.selected = remainderKey()},
         std::nullopt},
        {"smaller items of unknown size",
         treemapOf({file("f", 1)}, TreemapRemainder{.entries = 3, .allocatedBytes = std::nullopt}),
         {.selected = remainderKey()},
         std::nullopt},
        {"one smaller item",
         treemapOf({}, TreemapRemainder{.entries = 1, .allocatedBytes = 4}, {}, 0, 4),
         {.selected = remainderKey()},
         LiveTreemapDetail{
             .name = "Smaller items",
             .path = "~/Projects",
             .size = "1 KB",
             .share = "100% of Projects",
             .kind = "1 smaller item",
             .note = "Everything here that is too small to draw, unmeasured, or beyond the tile limit.",
             .excludePath = "~/Projects"}},
        {"counts beyond the largest signed value",
         treemapOf({folder("huge", 10, uint64Max, 1)}, std::nullopt, {}, 0, 10),
         {.selected = QStringLiteral("huge")},
         LiveTreemapDetail{.name = "name-huge",
                           .path = "~/Projects/huge",
                           .size = "1 KB",
                           .share = "100% of Projects",
                           .kind = "9223372036854775807 files, 1 folder",
                           .note = upperBound,
                           .canOpen = true,
                           .canExclude = true,
                           .excludePath = "~/Projects/huge"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LiveTreemapViewModel model = panel(c.result, c.options);
        EXPECT_EQ(model.detail.has_value(), c.detail.has_value());
        if (model.detail && c.detail) {
            EXPECT_EQ(model.detail->name, c.detail->name);
            EXPECT_EQ(model.detail->path, c.detail->path);
            EXPECT_EQ(model.detail->size, c.detail->size);
            EXPECT_EQ(model.detail->share, c.detail->share);
            EXPECT_EQ(model.detail->kind, c.detail->kind);
            EXPECT_EQ(model.detail->note, c.detail->note);
            EXPECT_EQ(*model.detail, *c.detail);
        }
    }
}

// What "Exclude from Scans" hands on keeps every byte of a name that is not
// UTF-8, so that the settings judge the very folder shown; the path shown
// reads with replacement characters.
TEST(LiveTreemapViewModelTest, TheExcludedPathKeepsTheBytesOfANameThatIsNotUtf8) {
    const std::string bad = "/home/a/\xff\xfe" "Bad";
    TreeEntry entry = folder("bad", 1000);
    entry.displayPath = bad;
    Treemap result = treemapOf({entry}, TreemapRemainder{.entries = 1, .allocatedBytes = 10});
    result.directory.displayPath = bad;
    result.unreadable = {unreadable("locked", bad + "/\xff")};
    for (const QString& key : {QStringLiteral("bad"), remainderKey(), locked("/home/a/\xff\xfe" "Bad/\xff")}) {
        SCOPED_TRACE(key.toStdString());
        const LiveTreemapViewModel model = panel(result, {.selected = key});
        ASSERT_TRUE(model.detail.has_value());
        EXPECT_TRUE(PathText::toBytes(model.detail->excludePath).starts_with(bad));
        EXPECT_FALSE(model.detail->path.contains(QChar(0xDCFF)));
    }
}

TEST(LiveTreemapViewModelTest, TheDirectorysSizeReadsUnknownWhenAbsent) {
    EXPECT_EQ(panel(detailFixture(std::nullopt)).directorySize, QStringLiteral("Size unknown"));
    EXPECT_EQ(panel(detailFixture(0)).directorySize, QStringLiteral("Zero KB"));
    EXPECT_EQ(panel(detailFixture(2'500'000)).directorySize, QStringLiteral("2.5 MB"));
}

TEST(LiveTreemapViewModelTest, ByteSumsSaturateInsteadOfWrapping) {
    // Wrapped, the total would be 1 byte and the first tile 10^21 % of it.
    const LiveTreemapViewModel model =
        panel(treemapOf({file("max", uint64Max), file("two", 2)}, std::nullopt, {}, 0, std::nullopt),
              {.selected = QStringLiteral("max")});
    ASSERT_TRUE(model.detail);
    EXPECT_EQ(model.detail->share, QStringLiteral("100% of Projects"));
    const std::vector<TreemapRectModel> rects = model.rects(1.0);
    // The 2 bytes are too small a share for the layout to place.
    ASSERT_EQ(keys(rects), (std::vector<QString>{"max"}));
    EXPECT_NEAR(area(rects[0]), 1, tolerance);
}

TEST(LiveTreemapViewModelTest, EntriesAreFoundByTileKey) {
    TreeEntry later = folder("dup", 7);
    later.name = "later";
    const LiveTreemapViewModel model =
        panel(treemapOf({file("a", 10), file("dup", 5), later, file("zero", 0)},
                        TreemapRemainder{.entries = 1, .allocatedBytes = 3}));
    EXPECT_EQ(model.entry("a"), file("a", 10));
    EXPECT_EQ(model.entry("dup"), later);  // a later duplicate replaces an earlier one
    EXPECT_FALSE(model.entry("zero"));     // only measured tiles
    EXPECT_FALSE(model.entry(remainderKey()));
    EXPECT_FALSE(model.entry("missing"));
    EXPECT_EQ(model.entries.size(), 2);
}

TEST(LiveTreemapViewModelTest, TheReservedKeysStartWithANullCharacter) {
    const QString remainder = LiveTreemapViewModel::remainderKey();
    EXPECT_EQ(remainder.size(), 10);
    EXPECT_EQ(remainder.at(0), QChar(0));
    EXPECT_EQ(remainder.mid(1), QStringLiteral("remainder"));

    const QString group = ReadableTreemapLayout::groupKey();
    EXPECT_EQ(group.size(), 15);
    EXPECT_EQ(group.at(0), QChar(0));
    EXPECT_EQ(group.mid(1), QStringLiteral("readable-group"));

    // An entry may be called "remainder": its tile is its own.
    const LiveTreemapViewModel model =
        panel(treemapOf({file("remainder", 5)}, TreemapRemainder{.entries = 1, .allocatedBytes = 5}));
    EXPECT_EQ(keys(model.rects()), (std::vector<QString>{"remainder", remainder}));
    EXPECT_EQ(tileWithKey(model.rects(), "remainder").name, QStringLiteral("name-remainder"));
}

}  // namespace
}  // namespace mvcore::treemap_panel_test
