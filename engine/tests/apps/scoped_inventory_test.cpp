// The inventory inside a pinned scope: the same answer as the live view,
// evidence that notices a change, sticky errors, and the lexical link
// resolution of system applications.
#include <gtest/gtest.h>

#include "apps/app_fixtures.h"
#include "apps/apps_bridge.h"
#include "apps/leftovers.h"
#include "scan/derived_scope_test_support.h"

namespace mvengine::apps_bridge {
namespace {

using apps::testing::bundle;
using apps::testing::folders;
using derived_scope::Counter;
using derived_scope::ScopeBudget;
using derived_scope::testing::cancellable;
using derived_scope::testing::found;
using derived_scope::testing::pinned_or_throw;
using leftovers::AppLocation;
using leftovers::AppRoot;
using platform::testing::TempDir;

// Builds a tree with two bundles that have identifiers, a bundle folder without an Info.plist and
// a stray file, and pins a separate empty folder as the main scope. The application folders are
// pinned only when a test calls pin_inventory or view, so whatever it adds before that call
// belongs to the pin. From there a test asks the view, turns it into evidence with freeze, and
// validates that evidence.
class ScopedInventory : public ::testing::Test {
protected:
    void SetUp() override {
        folders(temp, "main");
        bundle(temp, "apps/A.app", "com.example.a");
        bundle(temp, "apps/Tools/B.app", "com.example.b");
        folders(temp, "apps/Tools/Empty.app");
        temp.file("apps/Stray.app", "not a bundle");
        budget = ScopeBudget::create();
        main = pinned_or_throw({temp / "main"}, budget);
        // The second root is never created. The inventories below count two unreadable items, the
        // stray file and the empty bundle, so a missing root adds nothing to that count.
        roots = {{temp / "apps", true, AppLocation::Applications},
                 {temp / "user/Applications", false, AppLocation::UserApplications}};
    }

    // Each call pins the folders as they are at that moment. A failure throws, which ends the test
    // at once instead of letting it go on with a null scope.
    std::shared_ptr<const derived_scope::PinnedAppInventoryScope> pin_inventory() {
        std::vector<std::string> paths;
        for (const AppRoot& root : roots) paths.push_back(root.path);
        auto pinned = derived_scope::pin_auxiliary_app_roots(*main, paths, nullptr);
        if (!pinned) throw std::runtime_error("cannot pin the application roots");
        return std::make_shared<const derived_scope::PinnedAppInventoryScope>(std::move(*pinned));
    }

    // The check goes to the view alone, while the pinning runs with none, so a cancellable check
    // can first take effect once the view is being created.
    ScopedInventoryFs view(const derived_scope::Check& check = nullptr) {
        auto fs = ScopedInventoryFs::create(main, pin_inventory(), std::nullopt, check);
        if (!fs) throw std::runtime_error("cannot create the view");
        return std::move(*fs);
    }

    TempDir temp;
    // Kept by the fixture because tests read its counters and reserve from it, to squeeze the same
    // budget that the view draws on.
    derived_scope::BudgetRef budget;
    derived_scope::PinnedScopeRef main;
    std::vector<AppRoot> roots;
};

TEST_F(ScopedInventory, EqualsTheLiveInventoryAndNoticesARewriteOfTheSameSize) {
    apps::SystemFs live;
    // The live answer is the yardstick, taken over the same roots before the view exists and with
    // no change to the files in between.
    const leftovers::AppInventory expected = leftovers::build_inventory(live, roots);
    ASSERT_EQ(expected.apps.size(), 2u);
    EXPECT_EQ(expected.unreadable, 2u) << "the stray file and the bundle without an identifier";

    ScopedInventoryFs fs = view();
    EXPECT_EQ(leftovers::build_inventory(fs, roots), expected);
    // Freezing takes the view by move, so every question must be asked before it. Only A and B
    // have an Info.plist to read, hence two plists in the evidence.
    auto evidence = freeze(std::move(fs));
    ASSERT_TRUE(evidence) << caseName(evidence.error());
    EXPECT_EQ((*evidence)->plists.size(), 2u);
    EXPECT_TRUE((*evidence)->validate());

    const std::string original = temp.read("apps/A.app/Contents/Info.plist");
    std::string rewritten = original;
    // Swaps the first letter of the identifier, giving "Com.example.a". The length stays the same,
    // so comparing sizes alone would miss the change.
    rewritten[rewritten.find("com.example.a")] = 'C';
    temp.file("apps/A.app/Contents/Info.plist", rewritten);
    EXPECT_EQ((*evidence)->validate().error(), EngineError::StaleScan);
}

TEST_F(ScopedInventory, ARefusedReservationStaysSticky) {
    ScopedInventoryFs fs = view();
    // Leave too little of the retained bytes for an Info.plist read.
    auto hog = budget->reserve_retained_bytes(derived_scope::maxRetainedBytes -
                                              budget->value(Counter::RetainedBytes) - 1'000);
    // With u bytes in use, the reservation takes the maximum less u less 1'000, which leaves
    // exactly 1'000 bytes free.
    ASSERT_TRUE(hog);
    EXPECT_EQ(fs.bundle_id(temp / "apps/A.app"), std::nullopt);
    EXPECT_EQ(fs.sticky_error(), EngineError::ResourceLimit);
    // The room is back from here on, so the empty answers that follow can come only from the
    // remembered error, not from a second refusal.
    hog->release();
    EXPECT_EQ(fs.bundle_id(temp / "apps/A.app"), std::nullopt) << "later answers stay empty";
    EXPECT_FALSE(fs.list_dir(temp / "apps"));
    EXPECT_EQ(freeze(std::move(fs)).error(), EngineError::ResourceLimit);
}

TEST_F(ScopedInventory, ACancellationEmptiesLaterAnswersAndFreezeReturnsIt) {
    const auto cancelled = std::make_shared<bool>(false);
    ScopedInventoryFs fs = view(cancellable(cancelled));
    // Answered while the flag is still false, which shows that the view works and that the later
    // empty answers come from the cancellation.
    EXPECT_EQ(fs.bundle_id(temp / "apps/A.app"), "com.example.a");
    *cancelled = true;
    // A listing can report only its own kind of failure, so the cancellation shows as Unreadable
    // here. The real cause comes out of freeze.
    EXPECT_EQ(fs.list_dir(temp / "apps").error(), apps::ListFailure::Unreadable);
    *cancelled = false;
    // The flag is false again, yet the bundle that was answered before now has no identifier: one
    // cancelled check ends the view for good.
    EXPECT_EQ(fs.bundle_id(temp / "apps/A.app"), std::nullopt);
    EXPECT_EQ(fs.list_dir(temp / "apps").error(), apps::ListFailure::Unreadable);
    EXPECT_EQ(freeze(std::move(fs)).error(), EngineError::Cancelled);
}

TEST_F(ScopedInventory, ReadsAreChangeCheckedAndLimited) {
    folders(temp, "apps/Huge.app/Contents");
    temp.file("apps/Huge.app/Contents/Info.plist", std::string(apps::maxInfoPlistBytes + 1, ' '));
    // Pinned after the huge file is written, because both paths are resolved through this scope
    // and must be in it.
    const auto inventory = pin_inventory();
    // The facts describe the file as it was when pinned. The reads below are given them, so a
    // later change to the file can be told.
    const auto entry = found(inventory->resolve(temp / "apps/A.app/Contents/Info.plist", nullptr));
    const auto huge = found(inventory->resolve(temp / "apps/Huge.app/Contents/Info.plist", nullptr));
    auto read = read_scoped_plist(nullptr, entry.path, entry.facts, true);
    ASSERT_TRUE(read) << caseName(read.error());
    EXPECT_EQ(read->content, temp.read("apps/A.app/Contents/Info.plist"));
    EXPECT_EQ(read->digest, blake3_hash::digest(read->content));

    // Adds five bytes to the file while the facts stay those of the pin, so the next read must
    // report a stale scan instead of returning the new content.
    temp.file("apps/A.app/Contents/Info.plist", read->content + "grown");
    EXPECT_EQ(read_scoped_plist(nullptr, entry.path, entry.facts, false).error(), EngineError::StaleScan);

    // This file has not changed since the pin, so the error is about its size and differs from the
    // stale one above.
    EXPECT_EQ(read_scoped_plist(nullptr, huge.path, huge.facts, false).error(), EngineError::InvalidQuery);
}

// A file above the reader's limit is not read at all: its bundle has no
// identifier and counts as unreadable, and nothing fails.
TEST_F(ScopedInventory, AnInfoPlistAboveTheLimitLeavesOnlyItsBundleWithoutAnIdentifier) {
    folders(temp, "apps/Huge.app/Contents");
    temp.file("apps/Huge.app/Contents/Info.plist", std::string(apps::maxInfoPlistBytes + 1, ' '));
    ScopedInventoryFs fs = view();
    const leftovers::AppInventory inventory = leftovers::build_inventory(fs, roots);
    ASSERT_EQ(inventory.apps.size(), 2u);
    // The order is fixed too: A comes before Tools/B, and the huge bundle leaves no entry between
    // or after them.
    EXPECT_EQ(inventory.apps[0].bundle_id, "com.example.a");
    EXPECT_EQ(inventory.apps[1].bundle_id, "com.example.b");
    EXPECT_EQ(inventory.unreadable, 3u) << "the stray file, the empty bundle and the huge one";
    EXPECT_EQ(fs.sticky_error(), std::nullopt);
    auto evidence = freeze(std::move(fs));
    ASSERT_TRUE(evidence) << caseName(evidence.error());
    EXPECT_EQ((*evidence)->plists.size(), 2u) << "only the files that were read";
}

// An Info.plist under the size limit whose parse, with its own bytes, needs
// more than the whole budget is that bundle's problem only: no identifier,
// one unreadable bundle, and no sticky error. The bytes it would have kept
// go back; its evidence still notices a change.
TEST_F(ScopedInventory, AnInfoPlistTooLargeForAnyBudgetLeavesOnlyItsBundleWithoutAnIdentifier) {
    folders(temp, "apps/Big.app/Contents");
    // The identifier stands in these bytes as plain text. The rewrite at the end of the test needs
    // that, since it indexes with the result of find.
    const std::string big = apps::testing::large_library_binary("com.example.big", 4'000'000);
    temp.file("apps/Big.app/Contents/Info.plist", big);
    ScopedInventoryFs fs = view();
    // Taken after the view is made, so what pinning retains is not counted in the difference
    // below.
    const std::uint64_t retainedBefore = budget->value(Counter::RetainedBytes);
    const leftovers::AppInventory inventory = leftovers::build_inventory(fs, roots);
    ASSERT_EQ(inventory.apps.size(), 2u);
    EXPECT_EQ(inventory.apps[0].bundle_id, "com.example.a");
    EXPECT_EQ(inventory.apps[1].bundle_id, "com.example.b");
    EXPECT_EQ(inventory.unreadable, 3u) << "the stray file, the empty bundle and the big one";
    EXPECT_EQ(fs.sticky_error(), std::nullopt);
    EXPECT_LT(budget->value(Counter::RetainedBytes) - retainedBefore, 100'000u)
        << "the big file's bytes went back";
    auto evidence = freeze(std::move(fs));
    ASSERT_TRUE(evidence) << caseName(evidence.error());
    // A, B and Big. Unlike a file above the size limit, this one was read before its parse was
    // given up, so the evidence covers it as well.
    EXPECT_EQ((*evidence)->plists.size(), 3u);

    std::string rewritten = big;
    rewritten[rewritten.find("com.example.big")] = 'C';
    temp.file("apps/Big.app/Contents/Info.plist", rewritten);
    EXPECT_EQ((*evidence)->validate().error(), EngineError::StaleScan);
}

// A parse that would fit an empty budget but finds it taken by what the
// scope already keeps is a refusal of the whole run.
TEST_F(ScopedInventory, AParseRefusedByWhatTheScopeKeepsStaysSticky) {
    ScopedInventoryFs fs = view();
    // Room for the read (its buffer and the bytes) but not for the parse.
    auto hog = budget->reserve_retained_bytes(derived_scope::maxRetainedBytes -
                                              budget->value(Counter::RetainedBytes) - 40'000);
    // Here 40'000 bytes stay free, against 1'000 in the test of the refused reservation. The read
    // gets through this time and the refusal comes from the parse.
    ASSERT_TRUE(hog);
    EXPECT_EQ(fs.bundle_id(temp / "apps/A.app"), std::nullopt);
    EXPECT_EQ(fs.sticky_error(), EngineError::ResourceLimit);
    // Giving the bytes back does not clear the error, so freeze still refuses.
    hog->release();
    EXPECT_EQ(freeze(std::move(fs)).error(), EngineError::ResourceLimit);
}

TEST_F(ScopedInventory, NoSystemApplicationScopeHere) {
    if (::access("/System", F_OK) == 0) GTEST_SKIP() << "/System exists on this machine";
    auto system = pin_system_apps(main, nullptr);
    ASSERT_TRUE(system) << caseName(system.error());
    // The call succeeds and holds no scope, which keeps "there is no such folder" apart from a
    // failure to pin it.
    EXPECT_FALSE(system->has_value());
}

TEST_F(ScopedInventory, AForeignScopeIsRefused) {
    auto otherBudget = ScopeBudget::create();
    // Pins the very same folder under another budget, so equal paths are not enough: the inventory
    // was pinned from the fixture's scope and must be used with that one.
    auto other = pinned_or_throw({temp / "main"}, otherBudget);
    EXPECT_EQ(ScopedInventoryFs::create(other, pin_inventory(), std::nullopt, nullptr).error(),
              EngineError::InvalidQuery);
}

// The first argument is the folder that relative targets start from. From /a/b, "../x" goes up to
// /a and then down to /a/x, without asking the file system.
TEST(LinkDestination, ResolvesLexically) {
    EXPECT_EQ(link_destination("/a/b", "../x"), "/a/x");
    // A ".." after a name is refused. If x were itself a link, dropping "x/.." as text could lead
    // to another place than the file system would.
    EXPECT_EQ(link_destination("/a/b", "x/.."), std::nullopt);
    EXPECT_EQ(link_destination("/a/b", ".."), std::nullopt);
    EXPECT_EQ(link_destination("/a/b", "./x"), std::nullopt);
    EXPECT_EQ(link_destination("/a/b", "/c/x"), "/c/x");
    EXPECT_EQ(link_destination("a/b", "x"), std::nullopt);
    // Going up stops at the top: /a, then /, then / again, then /x.
    EXPECT_EQ(link_destination("/a", "../../x"), "/x");
}

}  // namespace
}  // namespace mvengine::apps_bridge
