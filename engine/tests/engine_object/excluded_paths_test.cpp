// The expanded exclusion paths of an account: its saved exclusions checked
// again, and widened to the startup disk's other names in startup-disk mode.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "engine_object/saved_scan.h"
#include "storage/preferences_store.h"
#include "platform/platform_test_support.h"

namespace mvengine::saved_scan {
namespace {

using platform::ObjectIdentity;
using platform::testing::TempDir;

// Each test gets a fresh home and a pretend machine whose environment answers from the `folders`
// map. The callback reads that map through `this` at each call, so a test can change the machine
// after setup by editing `folders`.
class ExcludedPathsTest : public ::testing::Test {
protected:
    ExcludedPathsTest() : home(temp.path() + "/home") {
        EXPECT_EQ(::mkdir(home.c_str(), 0700), 0);
        // A machine whose data volume holds "/tmp" under a second name.
        folders["/"] = ObjectIdentity{.device = 1, .inode = 2, .creation_seconds = 1, .creation_nanoseconds = 0};
        folders["/System/Volumes/Data"] =
            ObjectIdentity{.device = 2, .inode = 2, .creation_seconds = 1, .creation_nanoseconds = 0};
        // One identity (device 2, inode 9) under two paths is what marks them as two names of the
        // same folder.
        folders["/tmp"] = folders["/System/Volumes/Data/tmp"] =
            ObjectIdentity{.device = 2, .inode = 9, .creation_seconds = 1, .creation_nanoseconds = 0};
        environment.identity = [this](std::string_view path) -> platform::PlatformResult<ObjectIdentity> {
            auto found = folders.find(std::string(path));
            if (found == folders.end()) return std::unexpected(platform::PlatformError::from_errno(ENOENT));
            return found->second;
        };
        // A default-constructed result holds an empty list, so this is a successful reading with
        // no mounts, not a failure.
        environment.mounts = [] { return platform::PlatformResult<std::vector<platform::MountEntry>>{}; };
        environment.firmlinksFolder = temp.path();
        // The temporary stream closes at the end of this statement, so the list is on disk before
        // a test reads it.
        std::ofstream(temp.path() + "/firmlinks", std::ios::binary) << "/tmp tmp\n";
    }

    std::string folderAt(const std::string& name) {
        const std::string path = temp.path() + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }

    // Returns void because ASSERT_TRUE needs that; `folderAt` returns a path and so uses
    // EXPECT_EQ.
    void saveExclusions(const std::string& mode, const std::vector<std::string>& paths) {
        auto store = preferences_store::in_account_home(home).value();
        Preferences preferences = store.load().value().preferences;
        preferences.scanMode = mode;
        preferences.exclusions.clear();
        // `value()` throws if the location cannot be remembered, so tests create the folders
        // before saving them.
        for (const std::string& path : paths) preferences.exclusions.push_back(rememberLocation(path).value());
        ASSERT_TRUE(store.save(store.load().value().revision, preferences).has_value());
    }

    // Must stay declared before `home`, which the constructor builds from `temp.path()`; members
    // are initialised in declaration order.
    TempDir temp;
    std::string home;
    std::map<std::string, ObjectIdentity> folders;
    startup::Environment environment;
};

TEST_F(ExcludedPathsTest, NoDocumentGivesNoExclusions) {
    EXPECT_EQ(excluded_paths(home, environment).value(), std::vector<std::string>{});
}

TEST_F(ExcludedPathsTest, CustomFoldersKeepTheirPathsInOrder) {
    const std::string movies = folderAt("Movies");
    const std::string music = folderAt("Music");
    saveExclusions("custom_folders", {music, movies});
    // Music was saved first, so a list sorted by name would fail here.
    EXPECT_EQ(excluded_paths(home, environment).value(), (std::vector<std::string>{music, movies}));
}

TEST_F(ExcludedPathsTest, StartupDiskModeAddsTheOtherNames) {
    if (::geteuid() != 0) GTEST_SKIP() << "the firmlinks list must be owned by the superuser";
    const std::string movies = folderAt("Movies");
    saveExclusions("startup_disk", {movies});
    // With startup disk mode, a folder `/tmp/t/Movies` would come back as itself followed by
    // `/System/Volumes/Data/tmp/t/Movies`.
    EXPECT_EQ(excluded_paths(home, environment).value(),
              (std::vector<std::string>{movies, "/System/Volumes/Data" + movies}));

    folders.erase("/");  // discovery fails
    EXPECT_EQ(excluded_paths(home, environment).error(), PersistenceError::Unavailable);
}

TEST_F(ExcludedPathsTest, AReplacedExclusionIsInvalid) {
    const std::string movies = folderAt("Movies");
    saveExclusions("custom_folders", {movies});
    ASSERT_EQ(::rmdir(movies.c_str()), 0);
    folderAt("Movies");  // another folder at the same path
    // The path exists again, so a check of the path alone would pass; the saved location has to
    // tell the two folders apart.
    EXPECT_EQ(excluded_paths(home, environment).error(), PersistenceError::Invalid);
}

}  // namespace
}  // namespace mvengine::saved_scan
