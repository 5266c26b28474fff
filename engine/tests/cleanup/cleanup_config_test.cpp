// The account home as the cleanup configuration hands it to the rules, the
// candidates and the deny list: resolved when it is reached through a link,
// as given when it cannot be resolved.
#include "cleanup/cleanup_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform_test_support.h"

namespace mvengine::cleanup {
namespace {

using platform::testing::TempDir;

TEST(CleanupConfigTest, TheHomeIsResolvedThroughLinksOrElseUsedAsGiven) {
    TempDir dir;
    const std::string top = std::filesystem::canonical(dir.path()).string();
    dir.folder("disk");
    dir.folder("disk/home");
    dir.folder("disk/home/ann");
    // "/home" a link to another disk, and a home named by a link of its own.
    std::filesystem::create_directory_symlink(top + "/disk/home", top + "/home");
    std::filesystem::create_directory_symlink(top + "/disk/home/ann", top + "/ann-link");
    std::filesystem::create_symlink(top + "/loop-b", top + "/loop-a");
    std::filesystem::create_symlink(top + "/loop-a", top + "/loop-b");

    const struct {
        std::string home;
        std::string expected;
    } cases[] = {
        {top + "/home/ann", top + "/disk/home/ann"},
        {top + "/ann-link", top + "/disk/home/ann"},
        {top + "/disk/home/ann/", top + "/disk/home/ann"},
        {top + "/disk/home/ann", top + "/disk/home/ann"},
        // Nothing to resolve: no guess.
        {top + "/home/missing", top + "/home/missing"},
        {top + "/loop-a", top + "/loop-a"},
        {"relative/home", "relative/home"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanupConfig::with_home(c.home).account_home().value(), c.expected) << c.home;
        EXPECT_EQ(resolved_home(c.home), c.expected) << c.home;
    }
}

}  // namespace
}  // namespace mvengine::cleanup
