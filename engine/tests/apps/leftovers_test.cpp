// The inventory of application roots and the leftovers scan of a fixture
// home, over the live view.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apps/app_fixtures.h"
#include "apps/leftovers.h"

namespace mvengine::leftovers {
namespace {

using apps::SystemFs;
using apps::testing::bundle;
using apps::testing::folders;
using apps::testing::TrustingFs;
using platform::testing::run_as_unprivileged;
using platform::testing::TempDir;

// Only the status is set and the rest keeps its defaults, so comparing a scan with this value by
// == also checks that no item or count was filled in.
LeftoverScan early(AppsLeftoverStatus status) {
    LeftoverScan scan;
    scan.status = status;
    return scan;
}

// Keeps the inventory's order, so the expectations below check order as well as content; the path
// after "@" tells two copies of one identifier apart.
std::vector<std::string> ids_of(const AppInventory& inventory) {
    std::vector<std::string> ids;
    for (const InstalledApp& app : inventory.apps) ids.push_back(app.bundle_id + "@" + app.path);
    return ids;
}

TEST(Inventory, EntersFoldersFourLevelsBelowARoot) {
    TempDir temp;
    // The folders a, b, c and d are the four levels that are entered. The folder e would be the
    // fifth, so the bundle inside it must not appear.
    bundle(temp, "root/a/b/c/d/Four.app", "com.example.four");
    bundle(temp, "root/a/b/c/d/e/Five.app", "com.example.five");
    SystemFs fs;
    const AppInventory inventory = build_inventory(fs, {{temp / "root", true, AppLocation::Applications}});
    EXPECT_EQ(ids_of(inventory), std::vector<std::string>{"com.example.four@" + temp / "root/a/b/c/d/Four.app"});
    // Stopping at the depth limit is not a read failure: Five.app is left out without being
    // counted.
    EXPECT_EQ(inventory.unreadable, 0u);
    ASSERT_EQ(inventory.apps.size(), 1u);
    EXPECT_EQ(inventory.apps[0].name, "Four");
}

TEST(Inventory, CountsWhatCannotBeReadUnlessTheRootIsTrusted) {
    TempDir temp;
    folders(temp, "required");
    // A plain file with a bundle's suffix: it is taken for an application but cannot be read as
    // one, which makes it the one unreadable entry of its root.
    temp.file("required/x.app");
    folders(temp, "trusted");
    temp.file("trusted/x.app");
    TrustingFs fs({temp / "trusted"});
    EXPECT_EQ(build_inventory(fs, {{temp / "required", true, AppLocation::Applications}}).unreadable, 1u);
    // The same broken entry counts 0 here because two conditions hold together: the view trusts
    // the folder and the root is a System one.
    EXPECT_EQ(build_inventory(fs, {{temp / "trusted", true, AppLocation::System}}).unreadable, 0u);
    // Trust belongs to system roots only.
    EXPECT_EQ(build_inventory(fs, {{temp / "trusted", true, AppLocation::Applications}}).unreadable, 1u);

    // The flag decides what absence means: a missing optional root adds nothing, a missing
    // required root adds one.
    EXPECT_EQ(build_inventory(fs, {{temp / "missing", false, AppLocation::UserApplications}}).unreadable, 0u);
    EXPECT_EQ(build_inventory(fs, {{temp / "missing", true, AppLocation::Applications}}).unreadable, 1u);
    // A required folder of another system's layout, whose parent is missing too.
    EXPECT_EQ(build_inventory(fs, {{temp / "missing/Applications", true, AppLocation::System}}).unreadable, 0u);
}

TEST(Inventory, TheStandardRootsHereAreIncomplete) {
    // The expected count holds only where both folders are absent. Where one exists, the machine's
    // real applications would enter the inventory, so the test is skipped.
    for (const char* folder : {"/Applications", "/System"}) {
        if (::access(folder, F_OK) == 0) GTEST_SKIP() << folder << " exists on this machine";
    }
    TempDir temp;
    bundle(temp, "Applications/Mine.app", "com.example.mine");
    const std::vector<AppRoot> roots = AppRoot::standard(temp.path());
    // Stops the test here on a wrong size, because the next lines index the list up to 3.
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[2], (AppRoot{"/Applications", true, AppLocation::Applications}));
    EXPECT_EQ(roots[3], (AppRoot{temp / "Applications", false, AppLocation::UserApplications}));
    SystemFs fs;
    // Of the required roots, /Applications adds 1 because its parent "/" exists. The roots below
    // the missing /System add 0, and the home's folder is readable, so the sum is 1.
    const AppInventory inventory = build_inventory(fs, roots);
    EXPECT_EQ(inventory.unreadable, 1u) << "no /Applications: the honest answer is incomplete; "
                                           "the folders below the missing /System are only missing";
    EXPECT_EQ(ids_of(inventory), std::vector<std::string>{"com.example.mine@" + temp / "Applications/Mine.app"});
}

TEST(Inventory, OneIdentifierInTwoRootsAppearsTwiceEarlierRootFirst) {
    TempDir temp;
    // Created before its twin in "first", so the expected order cannot come from the order of
    // creation.
    bundle(temp, "second/Same.app", "com.example.same");
    bundle(temp, "first/Same.app", "com.example.same");
    bundle(temp, "second/Another.app", "com.example.another");
    SystemFs fs;
    const AppInventory inventory = build_inventory(fs, {{temp / "first", true, AppLocation::Applications},
                                                        {temp / "second", false, AppLocation::UserApplications}});
    // Sorting by identifier spans the roots: "another" comes first although it lies in the second
    // root. Root order only settles the tie between the two copies of "same".
    EXPECT_EQ(ids_of(inventory), (std::vector<std::string>{"com.example.another@" + temp / "second/Another.app",
                                                           "com.example.same@" + temp / "first/Same.app",
                                                           "com.example.same@" + temp / "second/Same.app"}));
}

// Gives each test a fresh tree with one installed application outside the home and four empty
// Library locations. A test adds entries, may change the roots, and then calls scan().
class LeftoversScan : public ::testing::Test {
protected:
    // The top folder is opened to other accounts because one test scans from an unprivileged one,
    // which must be able to pass through it to reach the home.
    void SetUp() override {
        ::chmod(temp.path().c_str(), 0755);
        // At least one readable application is needed: without it a scan ends early as
        // EmptyInventory and examines nothing.
        bundle(temp, "apps/Installed.app", "com.example.Installed");
        folders(temp, "home/Library/Preferences");
        folders(temp, "home/Library/Caches");
        folders(temp, "home/Library/Containers");
        folders(temp, "home/Library/Application Support");
        roots = {{temp / "apps", true, AppLocation::Applications}};
        home = temp / "home";
    }

    // The default is an empty list, meaning that nothing is running. That differs from nullopt,
    // which means the running applications are unknown and ends the scan early.
    LeftoverScan scan(const std::optional<std::vector<RunningApp>>& running = std::vector<RunningApp>{},
                      const std::vector<KnownApp>& known = {}) {
        // The roots and home are read at the time of the call, so a test can change them between
        // two scans.
        SystemFs fs;
        return scan_leftovers(fs, home, roots, running, known);
    }

    static std::vector<std::string> paths_of(const LeftoverScan& result) {
        std::vector<std::string> paths;
        for (const Leftover& item : result.items) paths.push_back(item.path);
        return paths;
    }

    TempDir temp;
    std::vector<AppRoot> roots;
    std::string home;
};

TEST_F(LeftoversScan, APreferencesFileMatchesItsSuffixInAnyCaseAFolderDoesNot) {
    // The suffix is removed whatever its case, and the rest keeps its spelling:
    // "com.example.App.PLIST" gives "com.example.App".
    temp.file("home/Library/Preferences/com.example.App.PLIST", "x");
    folders(temp, "home/Library/Preferences/com.example.Folder.plist");
    // Nothing remains once the suffix is removed, so there is no identifier to match.
    temp.file("home/Library/Preferences/.plist");
    const LeftoverScan result = scan();
    EXPECT_EQ(result.status, AppsLeftoverStatus::Complete);
    EXPECT_EQ(paths_of(result), std::vector<std::string>{home + "/Library/Preferences/com.example.App.PLIST"});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].matched_bundle_id, "com.example.App");
    EXPECT_EQ(result.items[0].app_name, std::nullopt);
    EXPECT_EQ(result.items[0].basis, AppsLeftoverBasis::BundleId);
    EXPECT_EQ(result.items[0].location, LeftoverLocation::Preferences);
    // Only entries that yield an identifier are counted: the folder and the bare ".plist" are not
    // among the examined.
    EXPECT_EQ(result.examined, 1u);
}

TEST_F(LeftoversScan, RelatedIdentifiersCountAsInstalled) {
    folders(temp, "home/Library/Caches/com.example.App");
    // The installed identifier extends the cache folder's by ".helper", which is enough to treat
    // the folder as belonging to an installed application.
    bundle(temp, "apps/Helper.app", "com.example.App.helper");
    LeftoverScan result = scan();
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.skipped_installed, 1u);

    // Only a longer name that is not a dotted extension: a candidate.
    ASSERT_EQ(::rename((temp / "apps/Helper.app").c_str(), (temp / "Helper.app").c_str()), 0);
    // "com.example.Application" starts with the same letters as "com.example.App", but the next
    // character is "l" and not a dot, so the two are unrelated. The helper was moved out of the
    // roots and no longer protects the folder.
    bundle(temp, "apps/Application.app", "com.example.Application");
    // The known application differs from the folder's name only in case. It supplies the name
    // shown for the item and does not count as installed.
    result = scan(std::vector<RunningApp>{}, {{"com.example.app", "Example"}});
    EXPECT_EQ(paths_of(result), std::vector<std::string>{home + "/Library/Caches/com.example.App"});
    EXPECT_EQ(result.items[0].app_name, "Example") << "the known application of that folded identifier";
}

TEST_F(LeftoversScan, ThePlatformsAndOurOwnIdentifiersCountAsInstalled) {
    // Neither identifier belongs to a bundle in the roots, so these two skips come from built-in
    // rules and not from the inventory.
    folders(temp, "home/Library/Caches/com.apple.Safari");
    folders(temp, "home/Library/Caches/com.tessaryn.morvane.helper");
    const LeftoverScan result = scan();
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.skipped_installed, 2u);
    // Skipped entries still count as examined, so both counters reach 2.
    EXPECT_EQ(result.examined, 2u);
}

TEST_F(LeftoversScan, GroupContainersAreNotExaminedAndLinksAreCounted) {
    folders(temp, "home/Library/Containers/group.com.example.shared");
    // Two components are too few for a bundle identifier, so this folder is passed over like the
    // group container.
    folders(temp, "home/Library/Containers/com.example");
    // The link's name has the shape of an identifier and its target exists, yet it is neither
    // followed nor examined, only counted as a link.
    temp.link(temp / "apps", "home/Library/Caches/com.example.Linked");
    const LeftoverScan result = scan();
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.examined, 0u);
    EXPECT_EQ(result.skipped_symlinks, 1u);
}

TEST_F(LeftoversScan, AnUnreadableLocationIsCountedAndTheOthersScanned) {
    ::chmod((temp / "home/Library/Caches").c_str(), 0700);
    temp.file("home/Library/Preferences/com.example.Gone.plist", "x");
    // The checks are folded into the returned number, 0 for success, which comes back as the code
    // compared below.
    const int code = run_as_unprivileged([&] {
        const LeftoverScan result = scan();
        // One unreadable location does not change the status; the single item proves that
        // Preferences was still scanned.
        const bool ok = result.status == AppsLeftoverStatus::Complete && result.unreadable_locations == 1 &&
                        result.items.size() == 1;
        return ok ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(LeftoversScan, EarlyStatusesHaveNoItemsAndNoCounts) {
    // A real candidate lies in the home throughout, so an empty result below comes from the early
    // status and not from an empty home.
    temp.file("home/Library/Preferences/com.example.Gone.plist", "x");
    EXPECT_EQ(scan(std::nullopt), early(AppsLeftoverStatus::RunningAppsUnknown));

    // The Library keeps its content but is now reached through a link, and a linked Library is
    // refused.
    ASSERT_EQ(::rename((temp / "home/Library").c_str(), (temp / "Library").c_str()), 0);
    temp.link(temp / "Library", "home/Library");
    EXPECT_EQ(scan(), early(AppsLeftoverStatus::LibraryUnavailable));

    // The Library is still a link here, yet the inventory's status is reported: the roots are
    // judged before the Library.
    roots.push_back({temp / "missing", true, AppLocation::Applications});
    EXPECT_EQ(scan(), early(AppsLeftoverStatus::InventoryIncomplete));
    folders(temp, "empty");
    // This root is readable and holds no application, so nothing is unreadable and the status
    // differs from an incomplete inventory.
    roots = {{temp / "empty", true, AppLocation::Applications}};
    EXPECT_EQ(scan(), early(AppsLeftoverStatus::EmptyInventory));
}

TEST_F(LeftoversScan, ANameMatchNeedsAKnownRemovedApplication) {
    folders(temp, "home/Library/Application Support/Some App");
    // The same name in Containers stays unmatched even when the application is known: only the
    // Application Support folder is reported below.
    folders(temp, "home/Library/Containers/Some App");
    EXPECT_TRUE(scan().items.empty());
    const LeftoverScan result = scan(std::vector<RunningApp>{}, {{"com.example.someapp", "Some App"}});
    EXPECT_EQ(paths_of(result), std::vector<std::string>{home + "/Library/Application Support/Some App"});
    EXPECT_EQ(result.items[0].basis, AppsLeftoverBasis::Name);
    EXPECT_EQ(result.items[0].matched_bundle_id, "com.example.someapp");
    // The running identifier extends the known one by ".x" and its name is different, so the
    // relation between identifiers alone holds the folder back.
    const LeftoverScan running = scan(std::vector<RunningApp>{{"com.example.someapp.x", "Other"}},
                                      {{"com.example.someapp", "Some App"}});
    EXPECT_EQ(running.skipped_running, 1u);
}

TEST_F(LeftoversScan, FrozenUnitsAreMatchedAsTheScanMatchesThem) {
    temp.file("home/Library/Preferences/com.example.Gone.plist", "x");
    folders(temp, "home/Library/Caches/com.example.Installed.cache");
    SystemFs fs;
    const AppInventory inventory = build_inventory(fs, roots);
    // The units describe exactly the two entries on disk, each with its name, kind, path and
    // location, so both ways of scanning must agree on items and counters.
    const std::vector<LeftoverUnit> units{
        {{"com.example.Gone.plist", apps::EntryKind::RegularFile}, home + "/Library/Preferences/com.example.Gone.plist",
         LeftoverLocation::Preferences},
        {{"com.example.Installed.cache", apps::EntryKind::Folder}, home + "/Library/Caches/com.example.Installed.cache",
         LeftoverLocation::Caches},
    };
    const auto allowAll = [](const std::string&) { return true; };
    LeftoverScan frozen = scan_frozen_leftover_units(fs, inventory, std::vector<RunningApp>{}, {}, units, allowAll);
    EXPECT_EQ(frozen, scan());
    // Refusing every path counts 1 and not 2: the cache folder belongs to the installed
    // application and is already skipped for that reason.
    frozen = scan_frozen_leftover_units(fs, inventory, std::vector<RunningApp>{}, {}, units,
                                        [](const std::string&) { return false; });
    EXPECT_TRUE(frozen.items.empty());
    EXPECT_EQ(frozen.skipped_protected, 1u);
    EXPECT_EQ(scan_frozen_leftover_units(fs, inventory, std::nullopt, {}, units, allowAll),
              early(AppsLeftoverStatus::RunningAppsUnknown));
}

TEST(LeftoverRules, ShapesAndRelations) {
    // An identifier needs at least three components, none of them empty. The refused cases also
    // cover a "group" prefix in either case and a first component of one letter.
    EXPECT_TRUE(is_bundle_id_shaped("com.example.App"));
    EXPECT_FALSE(is_bundle_id_shaped("com.example"));
    EXPECT_FALSE(is_bundle_id_shaped("group.com.example.shared"));
    EXPECT_FALSE(is_bundle_id_shaped("GROUP.com.example.shared"));
    EXPECT_FALSE(is_bundle_id_shaped("c.example.app"));
    EXPECT_FALSE(is_bundle_id_shaped("com..app"));
    EXPECT_FALSE(is_bundle_id_shaped("com.example.app."));
    // The relation works in both directions, whichever identifier is the longer, but the shorter
    // one must end where a dot follows in the other.
    EXPECT_TRUE(related("com.example.app", "com.example.app.helper"));
    EXPECT_TRUE(related("com.example.app", "com.example"));
    EXPECT_FALSE(related("com.example.app", "com.example.application"));
    EXPECT_EQ(id_of(LeftoverLocation::SavedApplicationState, "a.b.c.savedState", apps::EntryKind::Folder), "a.b.c");
    // The suffix fits, but the entry is a folder where a cookie file is expected, so there is no
    // identifier.
    EXPECT_EQ(id_of(LeftoverLocation::Cookies, "a.b.c.binarycookies", apps::EntryKind::Folder), std::nullopt);
}

}  // namespace
}  // namespace mvengine::leftovers
