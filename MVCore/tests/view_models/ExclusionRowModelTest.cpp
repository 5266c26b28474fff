// The settings' exclusion rows: the icon a path gets from its text, and the
// live settings' rows made from the stored exclusions.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "MVCore/view_models/ExclusionRowModel.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

// Only the part after the last dot matters, in either case of letters: "archive.tar.gz" is judged
// by "gz". Extensions of two and three letters make a file. One letter, none at all after the dot,
// or six and more, as in "backup" and "spotify", leave a folder.
TEST(ExclusionRowModel, APathEndingInAShortExtensionIsAFile) {
    struct Case {
        const char* path;
        const char* icon;
    };
    for (const Case& each :
         {Case{"~/Movies/Trip.mov", "draft"}, Case{"~/Movies/Trip.MOV", "draft"}, Case{"~/notes.md", "draft"},
          Case{"~/archive.tar.gz", "draft"}, Case{"~/Projects", "folder"},
          Case{"~/Library/Caches/com.spotify", "folder"}, Case{"~/report.backup", "folder"},
          Case{"~/file.", "folder"}, Case{"~/x.a", "folder"}}) {
        EXPECT_EQ(ExclusionRowModel::iconOf(QString::fromUtf8(each.path)), QString::fromUtf8(each.icon))
            << each.path;
    }
}

TEST(ExclusionRowModel, LiveRowsKeepTheStoredOrderTheKindAndTheRemovalAwaited) {
    // The kind comes from the stored flag and not from the name: by its text alone, "site.old"
    // with its three letters would get the file icon.
    const std::vector<mvengine::RememberedLocation> stored{
        {.path = "/home/ada/Videos", .device = 1, .inode = 2, .directory = true},
        {.path = "/home/ada/big.iso", .device = 1, .inode = 3, .directory = false},
        // A folder with a dot in its name is still a folder.
        {.path = "/home/ada/site.old", .device = 1, .inode = 4, .directory = true},
    };
    // With no removal awaited, no row is selected, so the expected rows leave that field at its
    // default.
    EXPECT_EQ(liveExclusionRows(stored, std::nullopt),
              (std::vector<ExclusionRowModel>{
                  {.path = QStringLiteral("/home/ada/Videos"), .icon = QStringLiteral("folder")},
                  {.path = QStringLiteral("/home/ada/big.iso"), .icon = QStringLiteral("draft")},
                  {.path = QStringLiteral("/home/ada/site.old"), .icon = QStringLiteral("folder")},
              }));
    // The awaited removal is matched by path and marks its own row without moving it.
    const std::vector<ExclusionRowModel> awaiting =
        liveExclusionRows(stored, QStringLiteral("/home/ada/big.iso"));
    ASSERT_EQ(awaiting.size(), 3u);
    EXPECT_FALSE(awaiting[0].isSelected);
    EXPECT_TRUE(awaiting[1].isSelected);
    EXPECT_FALSE(awaiting[2].isSelected);
    // Nothing stored gives no rows, not a placeholder.
    EXPECT_TRUE(liveExclusionRows({}, std::nullopt).empty());
}

}  // namespace
}  // namespace mvcore
