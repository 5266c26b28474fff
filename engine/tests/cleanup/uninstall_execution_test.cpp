// Uninstall execution over fixture folders: the bundle first and its data
// only after it, the blocked flag, the tests that let the planned bundle
// pass the deny list's verdict for an application and nothing else, a
// replaced bundle, protected related contents, and stops.
#include "cleanup/uninstall_execution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cleanup/execute_test_support.h"

namespace mvengine::execute {
namespace {

using execute_testing::entry_for;
using execute_testing::ExecutorFixture;
using execute_testing::exists_no_follow;
using execute_testing::outcomes_of;
using execute_testing::RecordingJournal;

// The id that the fixture's token carries and that uninstall() expects unless a test passes
// another.
constexpr std::string_view bundleId = "com.example.tool";

// Puts a bundle on disk, a token that describes it and a recording journal side by side, and hands
// them with the related items to execute_uninstall. Tests change the folders, the entry or the
// token before uninstall() so that plan and disk disagree in one chosen way.
class UninstallFixture : public ExecutorFixture {
public:
    // Can be made in a member initialiser because the base class, and with it the root, is
    // constructed first.
    std::string bundle = folder("Applications/Tool.app");
    std::vector<UninstallRelated> related;
    BundleToken token;
    RecordingJournal journal;

    UninstallFixture() {
        file("Applications/Tool.app/Contents/Info.plist", "plist");
        // The identity is taken only now: writing the plist adds Contents to the bundle folder and
        // so changes the modification time that the identity holds.
        token = BundleToken{std::string(bundleId), bundle, identity_of(bundle_entry())};
    }

    // Describes what lies at the bundle's path at the time of the call, so a test that replaces
    // the folder has to keep the planned entry from before.
    plan::PlanEntry bundle_entry() const { return entry_for(bundle, root, 1 << 20); }
    // Device and inode tell a replacement from the planned object even where size and times agree.
    static plan::FileIdentity identity_of(const plan::PlanEntry& entry) {
        return {entry.device, entry.inode, entry.mtimeSeconds, entry.mtimeNanoseconds, entry.size};
    }
    // An absent path becomes a folder with one file in it, while an existing one is entered as it
    // stands. The entry is taken after that, so it describes the finished object.
    void add_related(const std::string& id, const std::string& relative) {
        const std::string path = root + "/" + relative;
        if (!std::filesystem::exists(path)) file(relative + "/data", "d");
        related.push_back(UninstallRelated{id, entry_for(path, root, 1 << 20)});
    }
    // Without bundleEntry the plan matches the disk at the moment of the call; an entry kept from
    // earlier stands for a plan gone stale. The argument of value_or is evaluated in both cases,
    // so bundle_entry() still runs on whatever now lies at the path.
    RunResult uninstall(bool blocked = false, std::optional<plan::PlanEntry> bundleEntry = std::nullopt,
                        std::string_view expected = bundleId) {
        return execute_uninstall(context(mover), expected, token, bundleEntry.value_or(bundle_entry()), related,
                                 blocked, journal);
    }
};

TEST(UninstallExecutionTest, MovesTheBundleFirstAndThenItsData) {
    UninstallFixture fixture;
    fixture.add_related("r0", "Library/Caches/com.example.tool");
    fixture.add_related("r1", "Library/Preferences/com.example.tool");
    const RunResult run = fixture.uninstall();

    // Both related folders have the same last component, so the second to arrive in the Trash gets
    // the suffix ".2".
    EXPECT_EQ(outcomes_of(run), (std::vector<ItemOutcome>{
                                    ItemOutcomeTrashed{fixture.trash_files() + "/Tool.app"},
                                    ItemOutcomeTrashed{fixture.trash_files() + "/com.example.tool"},
                                    ItemOutcomeTrashed{fixture.trash_files() + "/com.example.tool.2"}}));
    EXPECT_EQ(run.results[0].itemId, "bundle");
    ASSERT_TRUE(fixture.journal.begun.has_value());
    std::vector<std::string> planned;
    for (const JournalPlanItem& item : *fixture.journal.begun) planned.push_back(item.item_id);
    // The journal was given the whole plan, bundle first and related items in the order they were
    // added.
    EXPECT_EQ(planned, (std::vector<std::string>{"bundle", "r0", "r1"}));
    // An uninstall counts folders too.
    EXPECT_EQ(fixture.journal.entries[0].allocation->convention, allocation::CountingConvention::AllEntries);
    EXPECT_FALSE(exists_no_follow(fixture.bundle));
}

TEST(UninstallExecutionTest, WithoutRelatedItemsOnlyTheBundleMoves) {
    UninstallFixture fixture;
    const RunResult run = fixture.uninstall();
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].itemId, "bundle");
    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(run.results[0].outcome));
}

TEST(UninstallExecutionTest, NoRelatedItemMovesWhenTheBundleStays) {
    const ItemOutcome notRemoved = ItemOutcomeSkipped{SkipReason::BundleNotRemoved};
    {
        // A gate of the plan no longer holds.
        UninstallFixture fixture;
        fixture.add_related("r0", "Library/Caches/com.example.tool");
        // The flag alone refuses the bundle, although entry and token match the disk; the related
        // item then reports the bundle's failure as its reason.
        EXPECT_EQ(outcomes_of(fixture.uninstall(true)),
                  (std::vector<ItemOutcome>{ItemOutcomeSkipped{SkipReason::UninstallBlocked}, notRemoved}));
        EXPECT_TRUE(exists_no_follow(fixture.bundle));
        EXPECT_TRUE(exists_no_follow(fixture.related[0].entry.path));
    }
    {
        // Replaced by another copy in its applications folder: the
        // application verdict's identity test refuses it.
        UninstallFixture fixture;
        fixture.add_related("r0", "Library/Caches/com.example.tool");
        // Kept from before the swap, so the plan and the token both describe the folder that is
        // about to move away.
        const plan::PlanEntry planned = fixture.bundle_entry();
        // Renaming instead of deleting keeps the old inode in use, so the new copy cannot be given
        // the same number.
        std::filesystem::rename(fixture.bundle, fixture.root + "/old.app");
        fixture.file("Applications/Tool.app/Contents/Info.plist", "new copy");
        EXPECT_EQ(outcomes_of(fixture.uninstall(false, planned)),
                  (std::vector<ItemOutcome>{ItemOutcomeProtected{}, notRemoved}));
        EXPECT_TRUE(exists_no_follow(fixture.related[0].entry.path));
    }
    {
        // The plan was made for another application.
        UninstallFixture fixture;
        // Entry and token agree with the disk here; only the expected id differs from the token's
        // "com.example.tool".
        EXPECT_EQ(fixture.uninstall(false, std::nullopt, "com.example.other").results[0].outcome,
                  ItemOutcome(ItemOutcomeProtected{}));
    }
    {
        // A bundle nested in another bundle.
        UninstallFixture fixture;
        fixture.bundle = fixture.folder("Applications/Outer.app/Contents/Helpers/Tool.app");
        fixture.file("Applications/Outer.app/Contents/Helpers/Tool.app/Contents/x", "x");
        // The token is rebuilt after the file is written, so that its path and identity match and
        // the nesting is what is left to refuse the bundle.
        fixture.token = BundleToken{std::string(bundleId), fixture.bundle,
                                    UninstallFixture::identity_of(fixture.bundle_entry())};
        EXPECT_EQ(fixture.uninstall().results[0].outcome, ItemOutcome(ItemOutcomeProtected{}));
        EXPECT_TRUE(exists_no_follow(fixture.bundle));
    }
}

// The same swap as in the test above, but at a path where no application verdict is involved. The
// replacement is therefore reported as ChangedSinceScan and not as Protected.
TEST(UninstallExecutionTest, AReplacedBundleOutsideAnApplicationsVerdictIsFoundByTheWalk) {
    UninstallFixture fixture;
    // A bundle folder the deny list allows as it is.
    fixture.bundle = fixture.folder("tools/Tool");
    fixture.file("tools/Tool/Contents/x", "x");
    const plan::PlanEntry planned = fixture.bundle_entry();
    // Token and entry share one identity from before the swap, so they agree with each other and
    // only the disk differs.
    fixture.token = BundleToken{std::string(bundleId), fixture.bundle, UninstallFixture::identity_of(planned)};
    std::filesystem::rename(fixture.bundle, fixture.root + "/tools/Tool.old");
    fixture.file("tools/Tool/Contents/x", "new copy");
    EXPECT_EQ(fixture.uninstall(false, planned).results[0].outcome, ItemOutcome(ItemOutcomeChangedSinceScan{}));
}

TEST(UninstallExecutionTest, ARelatedFolderHoldingAProtectedLocationStaysAlone) {
    UninstallFixture fixture;
    fixture.add_related("r0", "Library/Application Support/Tool");
    // Made after r0's entry was recorded. The new child also changes the folder's modification
    // time, yet the expected outcome is Protected, not ChangedSinceScan.
    fixture.folder("Library/Application Support/Tool/Plugin.app/Contents");
    fixture.add_related("r1", "Library/Caches/com.example.tool");
    const RunResult run = fixture.uninstall();
    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(run.results[0].outcome));
    EXPECT_EQ(run.results[1].outcome, ItemOutcome(ItemOutcomeProtected{}));
    // A refused related item does not hold back the ones after it; only the bundle's own failure
    // does that.
    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(run.results[2].outcome));
    EXPECT_TRUE(exists_no_follow(fixture.related[0].entry.path));
}

// Raises the stop when it is asked about the path `at`.
class StopAt final : public InUseGate {
public:
    // Keeps a reference to the caller's flag, so the flag must outlive the gate.
    StopAt(std::atomic<bool>& stop, std::string at) : stop_(stop), at_(std::move(at)) {}
    // Answers that nothing is in use, so the gate itself blocks no item; raising the flag is its
    // only effect. The flag can be set in this const method because the member is a reference. The
    // path must equal `at` byte for byte.
    std::optional<ItemOutcomeInUse> outcome(std::string_view, std::string_view path) const override {
        if (path == at_) stop_.store(true);
        return std::nullopt;
    }

private:
    std::atomic<bool>& stop_;
    std::string at_;
};

TEST(UninstallExecutionTest, AStopCancelsWhatIsNotMovedYet) {
    {
        // Before the bundle's move: nothing moves.
        UninstallFixture fixture;
        fixture.add_related("r0", "Library/Caches/com.example.tool");
        // The executor asks the gate about an item before moving it, so the stop is up before the
        // bundle leaves its place. The related item then counts as cancelled, not as
        // BundleNotRemoved.
        StopAt gate(fixture.stop, fixture.bundle);
        fixture.inUse = &gate;
        EXPECT_EQ(outcomes_of(fixture.uninstall()),
                  (std::vector<ItemOutcome>{ItemOutcomeCancelled{}, ItemOutcomeCancelled{}}));
        EXPECT_TRUE(exists_no_follow(fixture.bundle));
        EXPECT_TRUE(exists_no_follow(fixture.related[0].entry.path));
    }
    {
        // After the bundle moved: the related items not reached stay.
        UninstallFixture fixture;
        fixture.add_related("r0", "Library/Caches/com.example.tool");
        fixture.add_related("r1", "Library/Preferences/com.example.tool");
        // By the time r0 is asked about, the bundle is already in the Trash and stays there. The
        // stop still catches r0 itself, since the question comes before its move, and r1 after it.
        StopAt gate(fixture.stop, fixture.related[0].entry.path);
        fixture.inUse = &gate;
        const RunResult run = fixture.uninstall();
        EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(run.results[0].outcome));
        EXPECT_EQ(run.results[1].outcome, ItemOutcome(ItemOutcomeCancelled{}));
        EXPECT_EQ(run.results[2].outcome, ItemOutcome(ItemOutcomeCancelled{}));
        EXPECT_TRUE(exists_no_follow(fixture.related[1].entry.path));
    }
}

TEST(UninstallExecutionTest, TheUninstallRulesMatchExactlyTheirPaths) {
    const UninstallRule rule({"/Applications/Tool.app"});
    EXPECT_TRUE(rule.matches("/home/ann", "/Applications/Tool.app"));
    // Doubled and trailing slashes do not count, but a path below the bundle and another letter
    // case do not match.
    EXPECT_TRUE(rule.matches("/home/ann", "/Applications//Tool.app/"));
    EXPECT_FALSE(rule.matches("/home/ann", "/Applications/Tool.app/Contents"));
    EXPECT_FALSE(rule.matches("/home/ann", "/Applications/tool.app"));
    // The two rules differ here: a bundle may hold protected contents, while a related folder may
    // not, which is what keeps the folder with Plugin.app in place above.
    EXPECT_FALSE(rule.contents_must_be_unprotected());
    EXPECT_FALSE(rule.refuses_growth_since_confirmation());
    const UninstallRelatedRule related({"/home/ann/Library/Caches/x", "/home/ann/Library/Logs/x"});
    EXPECT_TRUE(related.matches("/home/ann", "/home/ann/Library/Logs/x"));
    EXPECT_FALSE(related.matches("/home/ann", "/home/ann/Library/Logs"));
    EXPECT_TRUE(related.contents_must_be_unprotected());
    EXPECT_FALSE(related.refuses_growth_since_confirmation());
    // Both rules answer to one id, so the id does not tell a bundle from a related item.
    EXPECT_EQ(rule.id(), "uninstall");
    EXPECT_EQ(related.id(), "uninstall");
}

}  // namespace
}  // namespace mvengine::execute
