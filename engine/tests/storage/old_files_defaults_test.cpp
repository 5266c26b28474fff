/*
 * Pins the default filters and exclusion patterns to literal values, so a changed default fails
 * here until the expected values change too. One expected list serves both the pattern test and
 * the settings test. The last test then ties default construction to the same function, for the
 * bare record and for the one inside a load result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MVEngine/RememberedLocations.h"

namespace mvengine {
namespace {

// Vector equality compares element by element, so a reordered list fails as well.
const std::vector<std::string> expectedExclusions = {
    ".Trash",        "Library/Application Support/MobileSync",
    ".git",          "*.app",
    "*.photolibrary", "*.fcpbundle",
    "*.imovielibrary", "*.musiclibrary",
    "*.framework",   "*.bundle",
    "*.plugin",      "*.kext",
};

TEST(OldFilesDefaultsTest, DefaultExclusionsAreTheTwelvePatternsInOrder) {
    EXPECT_EQ(defaultOldFileExclusions(), expectedExclusions);
}

TEST(OldFilesDefaultsTest, DefaultSettingsAreTheNewProfileFilters) {
    const OldFilesSettings settings = defaultOldFilesSettings();
    // 20 × 1024 × 1024, or 20 MiB.
    EXPECT_EQ(settings.minBytes, 20'971'520u);
    // 2^31, or 2 GiB, one more than a signed 32-bit integer holds.
    EXPECT_EQ(settings.maxBytes, 2'147'483'648u);
    EXPECT_EQ(settings.ageDays, 180u);
    EXPECT_FALSE(settings.usedFromSecs.has_value());
    EXPECT_FALSE(settings.usedToSecs.has_value());
    EXPECT_EQ(settings.dateRule, OldDateRule::BothAtimeMtime);
    EXPECT_EQ(settings.roots, std::vector<std::string>{"~"});
    EXPECT_EQ(settings.exclusions, expectedExclusions);
    EXPECT_EQ(settings.sort, OldFilesSort::SizeDescending);
    EXPECT_EQ(settings.group, OldFilesGroup::None);
}

// Code that starts from a default-constructed record and code that asks for
// the defaults must get the same filters.
TEST(OldFilesDefaultsTest, DefaultConstructedSettingsEqualTheDefaults) {
    EXPECT_EQ(OldFilesSettings{}, defaultOldFilesSettings());
    EXPECT_EQ(OldFilesSettingsLoad{}.settings, defaultOldFilesSettings());
}

}  // namespace
}  // namespace mvengine
