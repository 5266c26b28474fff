// Folders held across the walks of a run: a held folder saves only the open;
// every name on the way is examined again, so a folder renamed away, replaced
// or swapped for a link is never reached through what was held.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/held_folders.h"
#include "platform/platform_test_support.h"

namespace mvengine::platform {
namespace {

using testing::open_descriptor_count;
using testing::TempDir;

ObjectIdentity identity_of(int fd) {
    auto status = metadata(fd);
    if (!status) throw std::runtime_error("status failed");
    return status->identity();
}

ObjectIdentity identity_of(const std::string& path) {
    auto status = path_metadata(path);
    if (!status) throw std::runtime_error("status failed: " + path);
    return status->identity();
}

TEST(HeldFoldersTest, AFolderHeldIsFoundAgainOnlyWhileItsNameStillLeadsToIt) {
    TempDir temp;
    ASSERT_EQ(::mkdir((temp / "a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((temp / "a/b").c_str(), 0700), 0);
    HeldFolders folders;

    auto first = folders.open_directory(temp / "a/b");
    ASSERT_TRUE(first);
    EXPECT_EQ(identity_of(*first), identity_of(temp / "a/b"));
    const std::size_t held = folders.size();
    const std::size_t descriptors = open_descriptor_count();
    // The same walk again opens nothing new.
    auto again = folders.open_directory(temp / "a/b");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(folders.size(), held);
    EXPECT_EQ(open_descriptor_count(), descriptors);

    // Renamed away and replaced: the walk reaches the new folder, not the
    // one it holds.
    ASSERT_EQ(std::rename((temp / "a/b").c_str(), (temp / "a/b-old").c_str()), 0);
    ASSERT_EQ(::mkdir((temp / "a/b").c_str(), 0700), 0);
    auto replaced = folders.open_directory(temp / "a/b");
    ASSERT_TRUE(replaced);
    EXPECT_NE(*replaced, *first);
    EXPECT_EQ(identity_of(*replaced), identity_of(temp / "a/b"));

    // A folder on the way swapped for a link: refused, although the folder
    // it replaced is still held.
    ASSERT_EQ(std::rename((temp / "a").c_str(), (temp / "a-old").c_str()), 0);
    ASSERT_EQ(::symlink((temp / "a-old").c_str(), (temp / "a").c_str()), 0);
    EXPECT_FALSE(folders.open_directory(temp / "a/b"));
    EXPECT_FALSE(folders.status_of_final_name(temp / "a/b"));
}

TEST(HeldFoldersTest, TrimKeepsTheMostRecentlyUsedWithinTheLimit) {
    TempDir temp;
    HeldFolders folders(2);
    for (const char* name : {"one", "two", "three"}) {
        ASSERT_EQ(::mkdir((temp / name).c_str(), 0700), 0);
        ASSERT_TRUE(folders.open_directory(temp / name));
    }
    // The temporary folder's own ancestors are held too.
    EXPECT_GT(folders.size(), 2u);
    const std::size_t before = open_descriptor_count();
    const std::size_t held = folders.size();
    folders.trim();
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(open_descriptor_count(), before - (held - 2));
    auto last = folders.open_directory(temp / "three");
    ASSERT_TRUE(last);
    EXPECT_EQ(identity_of(*last), identity_of(temp / "three"));
}

}  // namespace
}  // namespace mvengine::platform
