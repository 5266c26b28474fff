/*
 * Checks which area a path belongs to, as text alone: each test runs a table of paths against the
 * expected area name, with near misses beside the matches.
 */
#include <gtest/gtest.h>

#include <string>

#include "MVEngine/RememberedLocations.h"
#include "storage/locations.h"

namespace mvengine {
namespace {

// A prefix counts only when it ends at a component boundary: "/Applications/Editor.app" is "apps",
// while "/Applications2" shares the letters and stays "home". The "lib" root is two components
// deep, so "/Library" alone is "home" too.
TEST(ScanScopeTest, AreaIsDecidedByWholeComponents) {
    struct Case {
        const char* path;
        const char* area;
    };
    const Case cases[] = {
        {"/Applications", "apps"},
        {"/Applications/Editor.app", "apps"},
        {"/Applications/Utilities/Tool.app/Contents", "apps"},
        {"/Applications2", "home"},
        {"/ApplicationsOld", "home"},
        {"/Users/me/Applications", "home"},
        {"/Library/Caches", "lib"},
        {"/Library/Caches/com.example.cache/blob", "lib"},
        {"/Library/CachesOld", "home"},
        {"/Library", "home"},
        {"/Library/Cache", "home"},
        {"/Volumes", "ext"},
        {"/Volumes/Data", "ext"},
        {"/VolumesBackup", "home"},
        {"/", "home"},
        {"/Users/me", "home"},
        {"", "home"},
        // Text, not a location: a relative path never names an area root.
        {"Applications", "home"},
        {"Volumes/Data", "home"},
    };
    for (const auto& c : cases) {
        // Names the path in a failure, since the whole table shares the same assertion lines.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(scanScopeOf(c.path), c.area);
        // Both functions must give the same answer for each row here.
        EXPECT_EQ(locations::scan_area(c.path), c.area);
    }
}

// "/run/media" needs both components, so "/run" and "/run/user/1000" stay "home". Only scanScopeOf
// is held to these rows.
TEST(ScanScopeTest, LinuxExternalMountPointsAreExternal) {
    struct Case {
        const char* path;
        const char* area;
    };
    const Case cases[] = {
        {"/media", "ext"},
        {"/media/me/USB STICK", "ext"},
        {"/run/media", "ext"},
        {"/run/media/me/Backup", "ext"},
        {"/mnt", "ext"},
        {"/mnt/archive/photos", "ext"},
        // Look-alikes and parents stay in the home area.
        {"/mediaserver", "home"},
        {"/mnt2", "home"},
        {"/run", "home"},
        {"/run/mediad", "home"},
        {"/run/user/1000", "home"},
        {"/home/me/media", "home"},
        {"/home/me/mnt", "home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(scanScopeOf(c.path), c.area);
    }
}

}  // namespace
}  // namespace mvengine
