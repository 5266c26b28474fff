// The uninstall plan over fixture application folders and a fixture home:
// which bundle a path names, the gates that only a fixture view or another
// user can reach, the related items and their plan entries, the plan's
// sums and echo, and the re-check.
#include "apps/uninstall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "apps/app_fixtures.h"

namespace mvengine::uninstall {
namespace {

using apps::SystemFs;
using apps::testing::bundle;
using apps::testing::folders;
using leftovers::AppLocation;
using platform::testing::run_as_unprivileged;
using platform::testing::TempDir;

// Owner of the bundles whose ownership is not what stands in the way. It has to be the user that
// run_as_unprivileged runs as, or those cases would be blocked for another reason.
constexpr ::uid_t nobody = 65534;

// The live view, walking folders that links lead to as folders: the view a
// file system with links inside an application folder would give, where a
// bundle's real path lies elsewhere than its path.
class FollowingFs final : public apps::UninstallFs {
public:
    // Lists the real folder behind the path, then turns each link that leads to a folder into a
    // folder entry, so a walk goes on through it. Links to files and broken links stay links.
    apps::Listing list_dir(const std::string& folder) override {
        apps::Listing listing = live_.list_dir(std::filesystem::weakly_canonical(folder));
        if (!listing) return listing;
        for (apps::FolderEntry& entry : *listing) {
            if (entry.kind == apps::EntryKind::SymbolicLink && std::filesystem::is_directory(folder + "/" + entry.name)) {
                entry.kind = apps::EntryKind::Folder;
            }
        }
        return listing;
    }
    // Resolves the path first as well, so a bundle reached through a linked folder gives its
    // identifier.
    std::optional<std::string> bundle_id(const std::string& bundle) override {
        return live_.bundle_id(std::filesystem::weakly_canonical(bundle));
    }
    std::optional<std::string> resolve_system_app(const std::string& path) override {
        return live_.resolve_system_app(path);
    }
    // No folder counts as a system root in this view, so no fixture bundle gets special treatment
    // for where it lies.
    bool trusted_system_root(const std::string&) override { return false; }
    // From here on the paths go to the live view unchanged. Only listing and identifier lookup
    // resolve links beforehand.
    std::optional<std::uint64_t> allocated_bytes(const std::string& path) override {
        return live_.allocated_bytes(path);
    }
    std::optional<FileIdentity> identity(const std::string& path) override { return live_.identity(path); }
    bool bundle_writable(const std::string& bundle) override { return live_.bundle_writable(bundle); }
    bool parent_writable(const std::string& bundle) override { return live_.parent_writable(bundle); }
    bool bundle_owned_by_user(const std::string& bundle) override { return live_.bundle_owned_by_user(bundle); }
    std::optional<std::uint32_t> st_flags(const std::string& bundle) override { return live_.st_flags(bundle); }

private:
    SystemFs live_;
};

// Fixture with one application root that exists, one in the home that is missing until a test
// creates it, and the Library folders that related items are looked for in.
class UninstallPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(temp.path().c_str(), 0755);
        folders(temp, "Applications");
        folders(temp, "home/Library/Application Support");
        folders(temp, "home/Library/Caches");
        folders(temp, "home/Library/Logs");
        roots = {{at("Applications"), true, AppLocation::Applications},
                 {at("home/Applications"), false, AppLocation::UserApplications}};
    }

    std::string at(std::string_view relative) const { return top + "/" + std::string(relative); }
    std::string home() const { return at("home"); }

    // A folder of related data holding `bytes` bytes.
    std::string data(const std::string& relative, std::size_t bytes = 5000) {
        // Makes the folder under the home's Library with a single file in it and returns the
        // absolute path, which tests compare with the paths in a plan.
        folders(temp, "home/Library/" + relative);
        temp.file("home/Library/" + relative + "/data", std::string(bytes, 'd'));
        return at("home/Library/" + relative);
    }

    // An empty list of running applications says that none runs. That differs from having no list
    // at all, which the re-check reports as RunningUnknown.
    PlanOutcome plan(const std::string& path, std::vector<std::string> exclusions = {}) {
        return plan_uninstall(fs, home(), roots, std::vector<RunningApp>{}, exclusions, path);
    }

    TempDir temp;
    // Canonical, because a bundle's real path is compared with the roots. With a link in the
    // temporary folder's own path, each bundle would seem to lie outside them.
    std::string top = std::filesystem::canonical(temp.path());
    std::vector<AppRoot> roots;
    SystemFs fs;
};

TEST_F(UninstallPlanTest, APathNamesTheBundleOfExactlyItsNames) {
    // The two bundles differ only in case, so this test needs a file system that keeps such names
    // apart.
    bundle(temp, "Applications/Foo.app", "com.example.upper");
    bundle(temp, "Applications/foo.app", "com.example.lower");
    const PlanOutcome upper = plan(at("Applications/Foo.app"));
    const PlanOutcome lower = plan(at("Applications/foo.app"));
    ASSERT_TRUE(upper.has_value());
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(upper->bundle_path, at("Applications/Foo.app"));
    EXPECT_EQ(upper->bundle_id, "com.example.upper");
    EXPECT_EQ(lower->bundle_path, at("Applications/foo.app"));
    EXPECT_EQ(lower->bundle_id, "com.example.lower");
    // A spelling no bundle has names none, however alike it folds; the same
    // names with other slashes name the same bundle.
    EXPECT_EQ(plan(at("Applications/FOO.app")).error(), UninstallBlock::NotInstalled);
    // The doubled slash and the one at the end make no extra names, so this is still Applications
    // and Foo.app below the top folder.
    EXPECT_EQ(plan(top + "//Applications/Foo.app/").value().bundle_id, "com.example.upper");
    // A relative path names no bundle, even though its last two names fit an installed one.
    EXPECT_EQ(plan("Applications/Foo.app").error(), UninstallBlock::NotInstalled);
}

TEST_F(UninstallPlanTest, ABundleWhoseRealPathLeavesTheRootsIsOutsideRoots) {
    bundle(temp, "Elsewhere/Away.app", "com.example.away");
    bundle(temp, "Applications/Here.app", "com.example.here");
    // The walk finds Applications/Linked/Away.app, but its real path is Elsewhere/Away.app, which
    // lies beside the roots.
    temp.link(at("Elsewhere"), "Applications/Linked");
    FollowingFs following;
    const auto planned = [&](const std::string& path) {
        return plan_uninstall(following, home(), roots, std::vector<RunningApp>{}, {}, path);
    };
    EXPECT_EQ(planned(at("Applications/Linked/Away.app")).error(), UninstallBlock::OutsideRoots);
    // A folder whose name differs from a root's only in case is another
    // folder, not inside that root.
    bundle(temp, "APPLICATIONS/Shouting.app", "com.example.shouting");
    // The real path is APPLICATIONS/Shouting.app. Were the names folded, it would pass as inside
    // Applications and the bundle would be offered.
    temp.link(at("APPLICATIONS"), "Applications/Cased");
    EXPECT_EQ(planned(at("Applications/Cased/Shouting.app")).error(), UninstallBlock::OutsideRoots);
    // The same view still plans a bundle that really lies in the root, so the two refusals come
    // from the real paths and not from the view.
    EXPECT_TRUE(planned(at("Applications/Here.app")).has_value());
}

// Who may not remove a bundle, decided as "nobody": the owner of each
// object and the modes are given per case.
TEST_F(UninstallPlanTest, ABundleTheUserCannotRemoveIsBlockedByWhoOwnsIt) {
    struct Case {
        std::string name;
        ::mode_t folderMode;   // of the folder that holds the bundle
        ::uid_t bundleOwner;
        ::mode_t bundleMode;
        bool receipt;
        UninstallBlock expected;
    };
    // In the first two rows root owns the bundle, and only the receipt turns RootOwned into
    // AppStore. In the last two the user owns it: "Own" fails because mode 0555 lets nobody write
    // the bundle, "Parent" because mode 0755 keeps the user from changing the folder that holds
    // it.
    const std::vector<Case> cases = {
        {"Store", 0777, 0, 0755, true, UninstallBlock::AppStore},
        {"Root", 0777, 0, 0755, false, UninstallBlock::RootOwned},
        {"Own", 0777, nobody, 0555, false, UninstallBlock::NotRemovable},
        {"Parent", 0755, nobody, 0755, false, UninstallBlock::NotRemovable},
    };
    for (const Case& c : cases) {
        const std::string folder = "Applications/" + c.name;
        folders(temp, folder);
        bundle(temp, folder + "/" + c.name + ".app", "com.example." + c.name);
        if (c.receipt) temp.file(folder + "/" + c.name + ".app/Contents/_MASReceipt");
        // Set explicitly, since the mode a new folder gets depends on the umask. Without this a
        // folder meant to be 0777 might not be writable for the other user.
        ASSERT_EQ(::chmod(at(folder).c_str(), c.folderMode), 0);
        const std::string path = at(folder + "/" + c.name + ".app");
        // Giving a file to another user needs root, so this test relies on being run as root.
        ASSERT_EQ(::chown(path.c_str(), c.bundleOwner, 0), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.bundleMode), 0);
    }
    ::chmod(home().c_str(), 0755);
    for (const Case& c : cases) {
        const std::string path = at("Applications/" + c.name + "/" + c.name + ".app");
        // Only a number comes back from the unprivileged run, so the block is passed as an
        // integer. 99 stands for a plan that was made although it should have been blocked.
        const int code = run_as_unprivileged([&] {
            SystemFs live;
            const PlanOutcome outcome =
                plan_uninstall(live, home(), roots, std::vector<RunningApp>{}, {}, path);
            return outcome ? 99 : static_cast<int>(outcome.error());
        });
        EXPECT_EQ(code, static_cast<int>(c.expected)) << c.name;
    }
}

TEST_F(UninstallPlanTest, RelatedItemsAreFoundByIdentifierAndNameAndSortedByPath) {
    bundle(temp, "Applications/Example.app", "com.example.App");
    const std::string exact = data("Application Support/com.example.App", 9000);
    // Nested: apart from case, the name is the application's identifier followed by a dot and one
    // more part.
    const std::string nested = data("Caches/com.example.app.Helper", 3000);
    // Matches the bundle's name "Example" without regard to case, and only by that name, as no
    // identifier is involved.
    const std::string named = data("Logs/example", 1000);
    data("Caches/com.example.Application", 1000);  // another identifier that merely starts alike
    data("Application Support/Other", 1000);
    temp.file("home/Library/Logs/Example");         // a file where Logs counts folders only

    const UninstallPlan made = plan(at("Applications/Example.app")).value();
    // Three of the six items count. They come sorted by path, so Application Support stands before
    // Caches and Caches before Logs.
    ASSERT_EQ(made.related.size(), 3u);
    EXPECT_EQ(made.related[0].path, exact);
    EXPECT_EQ(made.related[0].basis, RelatedBasis::ExactBundleId);
    EXPECT_EQ(made.related[0].location, LeftoverLocation::ApplicationSupport);
    // Only the match on the exact identifier is selected beforehand. The nested and the name match
    // are offered, but left for the user to choose.
    EXPECT_TRUE(made.related[0].preselected);
    EXPECT_TRUE(made.related[0].is_folder);
    EXPECT_EQ(made.related[1].path, nested);
    EXPECT_EQ(made.related[1].basis, RelatedBasis::NestedBundleId);
    EXPECT_FALSE(made.related[1].preselected);
    EXPECT_EQ(made.related[2].path, named);
    EXPECT_EQ(made.related[2].basis, RelatedBasis::Name);
    EXPECT_EQ(made.related[2].location, LeftoverLocation::Logs);
    EXPECT_FALSE(made.related[2].preselected);

    // Sums the bundle and all three items by hand. The total must equal this, the preselected sum
    // is the bundle with the first item only, and the related plan leaves the bundle out.
    std::uint64_t all = made.bundle_bytes;
    for (const RelatedItem& item : made.related) all += item.allocated_bytes;
    EXPECT_EQ(made.total_bytes(), all);
    EXPECT_EQ(made.preselected_bytes(), made.bundle_bytes + made.related[0].allocated_bytes);
    EXPECT_EQ(made.related_plan.totalBytes, all - made.bundle_bytes);
    EXPECT_EQ(made.app_name, "Example");
    EXPECT_EQ(made.plan_id.size(), 36u);
    EXPECT_FALSE(made.withheld);

    // The plan's entries: the bundle below its folder, the related items as
    // the plan builder made them, found by their exact names only.
    const plan::PlanEntry bundleEntry = made.bundle_entry().value();
    EXPECT_EQ(bundleEntry.path, at("Applications/Example.app"));
    EXPECT_EQ(bundleEntry.root, at("Applications"));
    EXPECT_EQ(bundleEntry.rule_ids, std::vector<std::string>{"uninstall"});
    EXPECT_TRUE(bundleEntry.folder);
    EXPECT_EQ(bundleEntry.allocatedBytes, made.bundle_bytes);
    EXPECT_EQ(made.related_entry(nested).value().rule_ids, std::vector<std::string>{"uninstall"});
    // A slash at the end is ignored, but another case is not: the lookup in capitals on the next
    // line finds nothing, although matching items to the application does fold case.
    EXPECT_EQ(made.related_entry(nested + "/").value().path, nested);
    EXPECT_FALSE(made.related_entry(at("home/Library/Caches/COM.EXAMPLE.APP.HELPER")).has_value());
}

TEST_F(UninstallPlanTest, ItemsOfOtherInstallsAndProtectedContentsAreNotOffered) {
    bundle(temp, "Applications/Example.app", "com.example.App");
    // Its identifier extends that of Example, so the cache folder of the same name belongs to this
    // installed application and must not go with the other.
    bundle(temp, "Applications/Helper.app", "com.example.App.helper");
    // Has the same name under another identifier, which makes a folder found by name alone
    // ambiguous.
    bundle(temp, "Applications/Other/Example.app", "com.other.example");
    data("Caches/com.example.App.helper");
    data("Logs/Example");  // the name another installed application shares
    const std::string holder = data("Application Support/com.example.App");
    // Puts an application bundle inside the folder that matches exactly. The whole folder is then
    // dropped as denied, rather than offered without that part.
    bundle(temp, "home/Library/Application Support/com.example.App/Inner.app", "com.example.inner");

    const UninstallPlan made = plan(at("Applications/Example.app")).value();
    EXPECT_TRUE(made.related.empty());
    ASSERT_FALSE(made.related_plan.dropped.empty());
    const plan::DroppedItem& dropped = made.related_plan.dropped.back();
    EXPECT_EQ(dropped.path, holder);
    EXPECT_EQ(dropped.reason, plan::DropReason::Denied);
    EXPECT_EQ(dropped.deniedClass, protect::ProtectedClass::ApplicationBundle);
}

TEST_F(UninstallPlanTest, TheEchoMustMatchThePlanExactly) {
    bundle(temp, "Applications/Example.app", "com.example.App");
    data("Application Support/com.example.App");
    const UninstallPlan made = plan(at("Applications/Example.app")).value();
    const AppBundleToken token = made.confirm(made.plan_id, made.bundle_bytes, 1).value();
    // The token carries the plan id, the path and the identity of the bundle, which lets the
    // re-check tell whether the same bundle is still in place.
    EXPECT_EQ(token, (AppBundleToken{made.plan_id, made.bundle_path, made.bundle_identity}));
    EXPECT_EQ(token.rollback_copy(), token);
    // One byte too many is enough to refuse, and so is a count of 0 where the plan has one related
    // item.
    EXPECT_FALSE(made.confirm(made.plan_id, made.bundle_bytes + 1, 1).has_value());
    EXPECT_FALSE(made.confirm(made.plan_id, made.bundle_bytes, 0).has_value());
    std::string other = made.plan_id;
    // Picks a letter that surely differs from the one there, so the id keeps its length but is
    // never the plan's own.
    other[0] = other[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(made.confirm(other, made.bundle_bytes, 1).has_value());
}

TEST_F(UninstallPlanTest, TheRecheckFindsAReplacedBundleAndANewSecondInstall) {
    bundle(temp, "Applications/Example.app", "com.example.App");
    const UninstallPlan made = plan(at("Applications/Example.app")).value();
    const AppBundleToken token = made.confirm(made.plan_id, made.bundle_bytes, 0).value();
    // Reads the disk anew at each call, while the token and the withheld flag stay those of the
    // original plan.
    const auto again = [&] {
        return recheck(fs, home(), roots, std::vector<RunningApp>{}, {}, token, made.withheld);
    };
    EXPECT_EQ(again(), std::nullopt);
    // Without a list of running applications the re-check refuses, although the bundle itself has
    // not changed.
    EXPECT_EQ(recheck(fs, home(), roots, std::nullopt, {}, token, false), UninstallBlock::RunningUnknown);

    bundle(temp, "home/Applications/Example.app", "com.example.App");
    EXPECT_EQ(again(), UninstallBlock::NotInstalled) << "a second install appeared";
    // The same second install passes when the flag is true, so it blocks only a plan that was made
    // without withholding anything.
    EXPECT_EQ(recheck(fs, home(), roots, std::vector<RunningApp>{}, {}, token, true), std::nullopt);
    // Takes the second install away again, so the refusal below can come only from the replaced
    // bundle.
    std::filesystem::remove_all(at("home/Applications"));

    // Renamed rather than deleted: the old folder lives on outside the roots, so the new bundle
    // cannot be given its inode and look like the same one.
    std::filesystem::rename(at("Applications/Example.app"), at("Old.app"));
    bundle(temp, "Applications/Example.app", "com.example.App");
    EXPECT_EQ(again(), UninstallBlock::NotInstalled) << "another bundle at the path";
}

TEST(UninstallPieces, IsPrefixComparesWholePiecesExactly) {
    using Pieces = std::vector<std::string>;
    struct Case {
        Pieces prefix;
        Pieces path;
        bool expected;
    };
    // An empty prefix fits any path and a path is a prefix of itself. "b" does not match "bc",
    // since whole pieces are compared and not their text run together, and case counts.
    const std::vector<Case> cases = {
        {{}, {"a"}, true},
        {{"a", "b"}, {"a", "b"}, true},
        {{"a", "b"}, {"a", "b", "c"}, true},
        {{"a", "b"}, {"a"}, false},
        {{"a", "b"}, {"a", "bc"}, false},
        {{"Applications"}, {"applications", "x"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_prefix(c.prefix, c.path), c.expected) << ::testing::PrintToString(c.path);
    // The id is the letter r and the index in plain decimal, counted from zero and without
    // padding.
    EXPECT_EQ(related_id(0), "r0");
    EXPECT_EQ(related_id(12), "r12");
}

}  // namespace
}  // namespace mvengine::uninstall
