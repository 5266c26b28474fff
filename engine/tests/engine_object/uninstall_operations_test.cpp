// Uninstall through the engine object over fixture application folders and
// a fixture home whose desktop Trash receives what moves: the gates of
// planning in their order, the related items of an application, the plan
// registry and its confirmation by echo, and the run on the mutation worker
// with its re-check, journal and History. Workers are the test's own where a
// run must be held, so every wait is for an event, never for time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "apps/app_fixtures.h"
#include "apps/apps_bridge.h"
#include "apps/uninstall_bridge.h"
#include "cleanup/cleanup_config.h"
#include "engine_object/engine_object_test_support.h"
#include "engine_object/lib.h"
#include "engine_object/mutation_runs.h"
#include "lifecycle/mutation_test_support.h"
#include "platform/fault_injection.h"
#include "platform/status.h"
#include "storage/preferences_store.h"

namespace mvengine {
namespace {

using apps::testing::bundle;
using apps::testing::folders;
using engine_object_testing::present_no_follow;
using leftovers::AppLocation;
using leftovers::AppRoot;
using mutation_testing::TestSpawner;
using platform::testing::TempDir;

using Running = std::optional<std::vector<RunningAppInput>>;

// An empty list passes too, so a test that cares which items were reported also compares ids_of().
template <class Outcome>
bool all_are(const std::vector<ItemResult>& items) {
    return std::all_of(items.begin(), items.end(),
                       [](const ItemResult& item) { return std::holds_alternative<Outcome>(item.outcome); });
}

// Keeps the order of the result, which the tests compare: the bundle first, then the related items
// by their place in the plan.
std::vector<std::string> ids_of(const std::vector<ItemResult>& items) {
    std::vector<std::string> ids;
    for (const ItemResult& item : items) ids.push_back(item.itemId);
    return ids;
}

class UninstallEngineTest : public ::testing::Test {
protected:
    // Only the folders every test relies on are made here. "home/Applications" is named as a root
    // below but not created; a test that needs it installs a bundle there.
    void SetUp() override {
        ::chmod(temp.path().c_str(), 0755);
        folders(temp, "Applications");
        folders(temp, "home/Library/Application Support");
        folders(temp, "home/Library/Caches");
        folders(temp, "home/Library/Logs");
        // The engine is pointed at the fixture's home and roots, so plans and the Trash stay below
        // the temporary folder and the machine's own applications are not listed.
        impl.cleanup = cleanup::CleanupConfig::with_home(home());
        impl.app_roots = std::vector<AppRoot>{{at("Applications"), true, AppLocation::Applications},
                                              {at("home/Applications"), false, AppLocation::UserApplications}};
    }

    std::string at(std::string_view relative) const { return top + "/" + std::string(relative); }
    std::string home() const { return at("home"); }
    // The desktop Trash keeps a moved item in "files" and its record in "info" under the same name
    // with ".trashinfo" added, so a complete move shows in both places.
    std::string trash(std::string_view name) const { return at("home/.local/share/Trash/files/") + std::string(name); }
    std::string trash_info(std::string_view name) const {
        return at("home/.local/share/Trash/info/") + std::string(name) + ".trashinfo";
    }

    // Installs a bundle below the fixture; answers its row id.
    std::string install(const std::string& relative, const std::string& identifier,
                        AppLocation location = AppLocation::Applications) {
        bundle(temp, relative, identifier);
        // The row id is made from the identifier and the location, not from the path. Two bundles
        // with the same identifier in the same location therefore share one id.
        return apps_bridge::app_row_id(identifier, location);
    }

    // A folder of related data holding `bytes` bytes.
    std::string data(const std::string& relative, std::size_t bytes = 5000) {
        folders(temp, "home/Library/" + relative);
        // The size comes from a real file inside the folder, as the plan reports allocated bytes.
        temp.file("home/Library/" + relative + "/data", std::string(bytes, 'd'));
        return at("home/Library/" + relative);
    }

    // A block is an answer and not an error, so it passes value(); tests of engine errors call
    // planUninstall themselves. The default is a known, empty list of running applications, which
    // differs from nullopt, where the list is unknown.
    UninstallPlanResult plan(const std::string& appId, Running running = std::vector<RunningAppInput>{}) {
        return engine.planUninstall(appId, running).value();
    }
    UninstallPlanInfo ready(const std::string& appId, Running running = std::vector<RunningAppInput>{}) {
        const UninstallPlanResult result = plan(appId, std::move(running));
        if (const auto* blocked = std::get_if<UninstallPlanResultBlocked>(&result)) {
            // Reports the reason and answers an empty plan, so a wrongly blocked plan shows as a
            // test failure with its cause and not as a bad variant access.
            ADD_FAILURE() << "blocked: " << static_cast<int>(blocked->reason);
            return {};
        }
        return std::get<UninstallPlanResultReady>(result).plan;
    }
    // nullopt means that the plan was made, so a test can expect "not blocked" in the same way as
    // a given reason.
    std::optional<UninstallBlock> block_of(const std::string& appId, Running running) {
        const UninstallPlanResult result = plan(appId, std::move(running));
        if (const auto* blocked = std::get_if<UninstallPlanResultBlocked>(&result)) return blocked->reason;
        return std::nullopt;
    }

    static UninstallAck echo(const UninstallPlanInfo& info, std::vector<std::string> selected = {}) {
        // The count is of all related items the plan offered, not of those selected: for three
        // offered and {"r0"} selected it is 3.
        return UninstallAck{info.planId, info.bundleBytes, static_cast<std::uint32_t>(info.related.size()),
                            std::move(selected)};
    }

    // Example.app of "com.example.App" with three related items: r0 in
    // Application Support, r1 in Caches, r2 in Logs.
    UninstallPlanInfo example_with_three() {
        // The three folders match in three ways: by the identifier itself, by the identifier with
        // ".helper" added, and by the application's name alone. Their sizes fall from r0 to r2.
        install("Applications/Example.app", "com.example.App");
        temp.file("Applications/Example.app/Contents/payload", std::string(20000, 'p'));
        data("Application Support/com.example.App", 9000);
        data("Caches/com.example.App.helper", 3000);
        data("Logs/Example", 1000);
        return ready(apps_bridge::app_row_id("com.example.App", AppLocation::Applications));
    }

    void save_exclusions(const std::vector<std::string>& paths) {
        auto store = preferences_store::in_account_home(home()).value();
        Preferences preferences = store.load().value().preferences;
        // Adds to what is already saved. The store is loaded again for its current revision, which
        // save() takes. An empty `paths` still saves, which the test of unreadable exclusions uses
        // to have a file to damage.
        for (const std::string& path : paths) preferences.exclusions.push_back(rememberLocation(path).value());
        ASSERT_TRUE(store.save(store.load().value().revision, preferences).has_value());
    }

    TempDir temp;
    // The canonical path is needed because the tests compare whole paths, and the temporary folder
    // may be reached through a symbolic link. It is computed from `temp`, so it must be declared
    // after it.
    std::string top = std::filesystem::canonical(temp.path());
    // Declared after `temp`, so the engine is destroyed before the folders it works on are
    // removed. `impl` refers into the engine and must follow it.
    Engine engine;
    Engine::Impl& impl = *engine.impl();
};

// ---------------------------------------------------------------- planning

TEST_F(UninstallEngineTest, UnknownAndSharedRowIdsAreNotInstalled) {
    install("Applications/A.app", "com.example.shared");
    // Another folder, but the same identifier and location as A.app, so both rows have one id. An
    // id that names two bundles picks neither.
    const std::string shared = install("Applications/More/B.app", "com.example.shared");
    install("Applications/Plain.app", "com.example.plain");
    // `{}` is nullopt here, so the running list is unknown as well. The answer is still
    // NotInstalled: the application is looked up before running is considered.
    EXPECT_EQ(block_of("0123456789abcdef0123456789abcdef", {}), UninstallBlock::NotInstalled);
    EXPECT_EQ(block_of(shared, std::vector<RunningAppInput>{}), UninstallBlock::NotInstalled);
}

TEST_F(UninstallEngineTest, WhoTheApplicationIsIsTestedBeforeWhereItLivesAndWhetherItRuns) {
    folders(temp, "System");
    // Adds a root with the System location, so a bundle can be blocked for where it lives and not
    // only for its identifier.
    impl.app_roots->push_back(AppRoot{at("System"), false, AppLocation::System});
    const std::string apple = install("Applications/Apple.app", "com.apple.x");
    // Two reasons hold for this one, its identifier and its folder. AppleApp must win, as the
    // identity is tested first.
    const std::string systemApple = install("System/Mail.app", "com.apple.mail", AppLocation::System);
    const std::string system = install("System/Tool.app", "com.example.tool", AppLocation::System);
    const std::string own = install("Applications/Morvane.app", "com.tessaryn.morvane");
    const std::string ownHelper = install("Applications/Helper.app", "com.tessaryn.morvane.helper");
    const std::string plain = install("Applications/Plain.app", "com.example.plain");

    struct Case {
        std::string name;
        std::string appId;
        Running running;
        std::optional<UninstallBlock> expected;
    };
    // A known list with nothing in it, as opposed to nullopt in the table below, where running
    // applications are unknown.
    const std::vector<RunningAppInput> none;
    // Where nullopt meets another reason, the other reason is expected, which puts the running
    // gate after those for identity and place. The last row guards the match:
    // "com.example.plainer" starts with "com.example.plain" but lacks the dot of a helper, and
    // "Plainer" is not the whole name "Plain".
    const std::vector<Case> cases = {
        {"apple, running unknown", apple, std::nullopt, UninstallBlock::AppleApp},
        {"apple in a system folder", systemApple, std::nullopt, UninstallBlock::AppleApp},
        {"system", system, std::nullopt, UninstallBlock::SystemApp},
        {"own", own, none, UninstallBlock::OwnApp},
        {"own helper", ownHelper, none, UninstallBlock::OwnApp},
        {"no running list", plain, std::nullopt, UninstallBlock::RunningUnknown},
        {"empty running list", plain, none, std::nullopt},
        {"a helper runs", plain, std::vector<RunningAppInput>{{"com.example.plain.helper", "Other"}},
         UninstallBlock::Running},
        {"the name runs in another case", plain, std::vector<RunningAppInput>{{"com.other.x", "PLAIN"}},
         UninstallBlock::Running},
        {"another application runs", plain, std::vector<RunningAppInput>{{"com.example.plainer", "Plainer"}},
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(block_of(c.appId, c.running), c.expected) << c.name;
}

TEST_F(UninstallEngineTest, ABundleInsideOrAroundAnExclusionIsExcluded) {
    const std::string inside = install("Applications/Kept/Inside.app", "com.example.inside");
    const std::string around = install("Applications/Around.app", "com.example.around");
    const std::string free = install("Applications/Free.app", "com.example.free");
    // The first exclusion holds a whole bundle; the second lies inside one. Moving Around.app
    // would carry its excluded "Contents" along, so overlap in either direction blocks.
    save_exclusions({at("Applications/Kept"), at("Applications/Around.app/Contents")});
    EXPECT_EQ(block_of(inside, std::vector<RunningAppInput>{}), UninstallBlock::Excluded);
    EXPECT_EQ(block_of(around, std::vector<RunningAppInput>{}), UninstallBlock::Excluded);
    // A bundle beside the excluded folder is still planned, so exclusions block by path and not
    // for the whole applications folder.
    EXPECT_EQ(block_of(free, std::vector<RunningAppInput>{}), std::nullopt);
}

// Saved exclusions that cannot be read are named as the cause: no plan is
// made, and a plan confirmed before the damage does not start.
TEST_F(UninstallEngineTest, UnreadableSavedExclusionsPlanNothingAndStartNothing) {
    const UninstallPlanInfo info = example_with_three();
    // Confirmed while the exclusions could still be read, so the refused start below comes from
    // reading them again and not from a bad token.
    const UninstallConfirmation confirmation = engine.confirmUninstall(echo(info, {"r0"})).value();
    // Saves the preferences once, then the next statement overwrites the stored file with text
    // that is no JSON.
    save_exclusions({});
    std::ofstream(at("home/.local/share/Morvane/preferences.json"), std::ios::binary | std::ios::trunc)
        << "{ not json";

    EXPECT_EQ(engine.planUninstall(apps_bridge::app_row_id("com.example.App", AppLocation::Applications),
                                   std::vector<RunningAppInput>{})
                  .error(),
              EngineError::ExclusionsUnreadable);
    // The run answers an error here and not a result with skipped items, and the two folders
    // checked next are still in place.
    EXPECT_EQ(engine.executeUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).error(),
              EngineError::ExclusionsUnreadable);
    EXPECT_TRUE(present_no_follow(at("Applications/Example.app")));
    EXPECT_TRUE(present_no_follow(at("home/Library/Application Support/com.example.App")));
}

TEST_F(UninstallEngineTest, AnImmutableBundleIsNotRemovable) {
    const std::string locked = install("Applications/Locked.app", "com.example.locked");
    // The immutable flag comes from an injected rule for this one path, in force as long as
    // `installed` lives. Planning must therefore end before the scope does.
    platform::FaultRules rules;
    rules.add_flags(at("Applications/Locked.app"), platform::flagUserImmutable);
    platform::ScopedFaultInjector installed(rules);
    EXPECT_EQ(block_of(locked, std::vector<RunningAppInput>{}), UninstallBlock::NotRemovable);
}

TEST_F(UninstallEngineTest, BundlesWhoseNamesDifferOnlyInCaseEachPlanTheirOwn) {
    const std::string upper = install("Applications/Foo.app", "com.example.upper");
    // Needs a file system that tells upper and lower case apart; otherwise both bundles would land
    // in one folder. The identifiers differ, so the row ids do too.
    const std::string lower = install("Applications/foo.app", "com.example.lower");
    const UninstallPlanInfo upperPlan = ready(upper);
    const UninstallPlanInfo lowerPlan = ready(lower);
    // Path and identifier are checked together: a lookup that ignored case could answer one
    // bundle's path with the other's identifier.
    EXPECT_EQ(upperPlan.bundleDisplayPath, at("Applications/Foo.app"));
    EXPECT_EQ(upperPlan.bundleId, "com.example.upper");
    EXPECT_EQ(lowerPlan.bundleDisplayPath, at("Applications/foo.app"));
    EXPECT_EQ(lowerPlan.bundleId, "com.example.lower");
}

TEST_F(UninstallEngineTest, RelatedItemsAreOfferedByHowSureTheMatchIs) {
    const UninstallPlanInfo info = example_with_three();
    EXPECT_EQ(info.appName, "Example");
    EXPECT_EQ(info.bundleId, "com.example.App");
    EXPECT_FALSE(info.relatedWithheldForOtherInstall);
    ASSERT_EQ(info.related.size(), 3u);
    // The byte counts are copied from the plan, since allocation depends on the file system; the
    // checks below compare them with each other. The last flag is true for r0 alone, the one
    // Confirmed match.
    const std::vector<UninstallRelatedRow> expected = {
        {"r0", at("home/Library/Application Support/com.example.App"), "Application Support",
         AppsLeftoverBasis::BundleId, AppsLeftoverConfidence::Confirmed, info.related[0].allocatedBytes, true, true},
        {"r1", at("home/Library/Caches/com.example.App.helper"), "Caches", AppsLeftoverBasis::BundleId,
         AppsLeftoverConfidence::Possible, info.related[1].allocatedBytes, true, false},
        {"r2", at("home/Library/Logs/Example"), "Logs", AppsLeftoverBasis::Name, AppsLeftoverConfidence::Possible,
         info.related[2].allocatedBytes, true, false},
    };
    EXPECT_EQ(info.related, expected);
    // 9000 bytes against 3000: with blocks of 4096 bytes that is three blocks against one. r1 and
    // r2 are not compared, as 3000 and 1000 bytes may both fit in one block.
    EXPECT_GT(info.related[0].allocatedBytes, info.related[1].allocatedBytes);
    // Only the bundle and r0 count as chosen beforehand. The total below adds the two Possible
    // matches as well.
    EXPECT_EQ(info.preselectedBytes, info.bundleBytes + info.related[0].allocatedBytes);
    EXPECT_EQ(info.totalBytes, info.bundleBytes + info.related[0].allocatedBytes + info.related[1].allocatedBytes +
                                   info.related[2].allocatedBytes);

    // Installed on its own, the helper owns its data.
    install("Applications/Helper.app", "com.example.App.helper");
    const UninstallPlanInfo again = ready(apps_bridge::app_row_id("com.example.App", AppLocation::Applications));
    ASSERT_EQ(again.related.size(), 2u);
    // The helper's cache folder has left the plan, so Logs moves up from r2 to r1. Item ids are
    // positions within one plan and must not be carried over to another.
    EXPECT_EQ(again.related[1].displayPath, at("home/Library/Logs/Example"));
    EXPECT_EQ(again.related[1].itemId, "r1");
}

TEST_F(UninstallEngineTest, ASecondInstallWithholdsTheRelatedItems) {
    const std::string appId = install("Applications/Example.app", "com.example.App");
    // The same identifier in another location gives a different row id, so the first bundle can
    // still be planned. Its data may be in use by this second install, however.
    install("home/Applications/Example.app", "com.example.App", AppLocation::UserApplications);
    data("Application Support/com.example.App");
    const UninstallPlanInfo info = ready(appId);
    EXPECT_TRUE(info.related.empty());
    // The flag tells an empty list that was withheld from one where nothing was found.
    EXPECT_TRUE(info.relatedWithheldForOtherInstall);
    EXPECT_EQ(info.totalBytes, info.bundleBytes);
}

TEST_F(UninstallEngineTest, PlanningIsBusyWhileAnotherApplicationsCallHoldsTheSlot) {
    const std::string appId = install("Applications/Plain.app", "com.example.plain");
    // The test takes the slot itself and keeps it until `held` goes out of scope. Planning does
    // not wait for the slot but answers Busy at once.
    auto held = derived_admission::OwnedDeriveAdmission::slot(impl.apps_run);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(engine.planUninstall(appId, std::vector<RunningAppInput>{}).error(), EngineError::Busy);
}

// ---------------------------------------------------------------- registry and confirmation

TEST_F(UninstallEngineTest, TheFifthPlanEvictsTheFirst) {
    const std::string appId = install("Applications/Plain.app", "com.example.plain");
    std::vector<UninstallPlanInfo> plans;
    // All five are plans for one application: a new plan does not replace an earlier one for the
    // same row, it takes a further place in the registry.
    for (int index = 0; index < 5; ++index) plans.push_back(ready(appId));
    EXPECT_EQ(engine.confirmUninstall(echo(plans[0])).error(), EngineError::InvalidPlan);
    // Releasing an id the registry no longer knows succeeds, so a caller need not find out first
    // whether its plan was evicted.
    EXPECT_TRUE(engine.releaseUninstall(plans[0].planId).has_value());
    // An unknown plan is reported before the token is looked at; "any" was never issued.
    const auto started = engine.startUninstall(plans[0].planId, "any", std::vector<RunningAppInput>{});
    EXPECT_EQ(started.error(), EngineError::InvalidPlan);
    EXPECT_EQ(message(started.error()), "Unknown, released or already used cleanup plan");
    // The other four can all be confirmed, so the registry holds four plans and drops just the
    // oldest for a fifth.
    for (int index = 1; index < 5; ++index) {
        EXPECT_TRUE(engine.confirmUninstall(echo(plans[index])).has_value()) << index;
    }
}

TEST_F(UninstallEngineTest, AMismatchedEchoOrSelectionIsNotConfirmedAndTheEarlierTokenStays) {
    const UninstallPlanInfo three = example_with_three();
    const std::string plainId = install("Applications/Plain.app", "com.example.plain");
    const UninstallPlanInfo none = ready(plainId);

    const UninstallConfirmation earlier = engine.confirmUninstall(echo(three, {"r0"})).value();
    UninstallAck bytesOff = echo(three, {"r0"});
    // One byte off stands for a caller that confirms another size than the plan states.
    ++bytesOff.bundleBytes;
    UninstallAck selectedOnly = echo(three, {"r0"});
    // The plan offered three items, so a count of 1, the number selected, is refused: the echo
    // must repeat what was offered.
    selectedOnly.relatedCount = 1;
    // The first row goes to the plan without related items, where even r0 is out of range. The
    // other four go to the plan that already has a token.
    const std::vector<std::pair<std::string, UninstallAck>> refused = {
        {"r0 without related items", echo(none, {"r0"})},
        {"r1 twice", echo(three, {"r1", "r1"})},
        {"r7 of three", echo(three, {"r7"})},
        {"bundle bytes off by one", bytesOff},
        {"the selected counted only", selectedOnly},
    };
    for (const auto& [name, ack] : refused) {
        EXPECT_EQ(engine.confirmUninstall(ack).error(), EngineError::NotConfirmed) << name;
    }
    // With nothing offered and nothing selected, an echo of count 0 is a valid confirmation.
    EXPECT_TRUE(engine.confirmUninstall(echo(none)).has_value());

    // The token from before the four refusals still starts the run, and with its own selection: r0
    // moves, and r1 from a refused echo does not.
    const UninstallResult result =
        engine.executeUninstall(three.planId, earlier.token, std::vector<RunningAppInput>{}).value();
    EXPECT_EQ(ids_of(result.items), (std::vector<std::string>{"bundle", "r0"}));
    EXPECT_TRUE(all_are<ItemOutcomeTrashed>(result.items));
}

TEST_F(UninstallEngineTest, ASecondConfirmationVoidsTheFirstToken) {
    const UninstallPlanInfo info = example_with_three();
    const UninstallConfirmation first = engine.confirmUninstall(echo(info)).value();
    // The same echo again, with nothing changed, still issues a new token. Only the latest one
    // counts.
    const UninstallConfirmation second = engine.confirmUninstall(echo(info)).value();
    EXPECT_NE(first.token, second.token);
    EXPECT_EQ(second.token.size(), 36u);
    // A voided token is refused without spending the plan, which is why the second token can still
    // run it below.
    EXPECT_EQ(engine.startUninstall(info.planId, first.token, std::vector<RunningAppInput>{}).error(),
              EngineError::NotConfirmed);
    EXPECT_TRUE(present_no_follow(at("Applications/Example.app")));
    EXPECT_TRUE(engine.executeUninstall(info.planId, second.token, std::vector<RunningAppInput>{}).has_value());
    EXPECT_FALSE(present_no_follow(at("Applications/Example.app")));
}

// ---------------------------------------------------------------- execution

// The standard roots as a Linux machine with an applications folder has them:
// the system's folders live below a "System" that does not exist.
TEST_F(UninstallEngineTest, SystemFoldersWhoseParentIsMissingLeaveTheInventoryComplete) {
    // No "System" folder is made in the fixture, so the parents of the first two roots are
    // missing. They are marked true in the second field, like "Applications", and still must not
    // make the inventory incomplete.
    impl.app_roots = std::vector<AppRoot>{{at("System/Applications"), true, AppLocation::System},
                                          {at("System/Library/CoreServices"), true, AppLocation::System},
                                          {at("Applications"), true, AppLocation::Applications},
                                          {at("home/Applications"), false, AppLocation::UserApplications}};
    const std::string mine = install("home/Applications/Mine.app", "com.example.mine", AppLocation::UserApplications);
    EXPECT_TRUE(engine.listInstalledApps().value().complete);

    const UninstallPlanInfo info = ready(mine);
    const UninstallConfirmation confirmation = engine.confirmUninstall(echo(info)).value();
    const UninstallResult result =
        engine.executeUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).value();
    // The run looks at the roots again before it moves anything, so the missing folders must not
    // block it at this point either.
    EXPECT_EQ(result.blocked, std::nullopt);
    EXPECT_TRUE(all_are<ItemOutcomeTrashed>(result.items));
    EXPECT_FALSE(present_no_follow(at("home/Applications/Mine.app")));

    // A missing folder whose parent exists still counts.
    impl.app_roots->push_back(AppRoot{at("Elsewhere"), true, AppLocation::Applications});
    // "Elsewhere" lies directly below the fixture's top folder, which exists, so its absence is a
    // gap in the inventory.
    EXPECT_FALSE(engine.listInstalledApps().value().complete);
}

TEST_F(UninstallEngineTest, TheBundleAndTheSelectedItemsReachTheTrashJournalledAsOneUninstall) {
    const UninstallPlanInfo info = example_with_three();
    // Selected as r2 before r0 on purpose: the result below lists them in the order of the plan,
    // with the bundle first.
    const UninstallConfirmation confirmation = engine.confirmUninstall(echo(info, {"r2", "r0"})).value();
    const UninstallResult result =
        engine.executeUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).value();

    EXPECT_EQ(result.planId, info.planId);
    // The plan's id serves as the operation's id too, so the caller can find the run in History
    // without another lookup.
    EXPECT_EQ(result.operationId, info.planId);
    EXPECT_EQ(result.blocked, std::nullopt);
    EXPECT_EQ(ids_of(result.items), (std::vector<std::string>{"bundle", "r0", "r2"}));
    EXPECT_TRUE(all_are<ItemOutcomeTrashed>(result.items));
    EXPECT_EQ(result.journalErrors, 0u);
    EXPECT_TRUE(std::holds_alternative<AllocationAmountMeasured>(result.movedAllocation));
    // An item keeps the last component of its path in the Trash: the Application Support folder
    // arrives as "com.example.App" and the Logs folder as "Example".
    for (const std::string name : {"Example.app", "com.example.App", "Example"}) {
        EXPECT_TRUE(present_no_follow(trash(name))) << name;
        EXPECT_TRUE(present_no_follow(trash_info(name))) << name;
    }
    EXPECT_FALSE(present_no_follow(at("Applications/Example.app")));
    EXPECT_TRUE(present_no_follow(at("home/Library/Caches/com.example.App.helper"))) << "r1 was not selected";

    const std::vector<HistoryOperation> history = engine.history().value();
    // Three items were moved, but History must show one uninstall, not one operation for each
    // item.
    const auto uninstalls = std::count_if(history.begin(), history.end(), [](const HistoryOperation& operation) {
        return operation.kind == OperationKind::Uninstall;
    });
    EXPECT_EQ(uninstalls, 1);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().operationId, info.planId);
    EXPECT_EQ(history.front().status, HistoryOperationStatus::Completed);

    // Spent: it starts no more, and its release finds nothing.
    EXPECT_EQ(engine.startUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).error(),
              EngineError::InvalidPlan);
    // Cancelling a spent plan is an error, as there is nothing left to stop, while releasing it
    // succeeds.
    EXPECT_EQ(engine.cancelUninstall(info.planId).error(), EngineError::InvalidPlan);
    EXPECT_TRUE(engine.releaseUninstall(info.planId).has_value());
}

TEST_F(UninstallEngineTest, AnApplicationStartedBeforeTheStartBlocksTheRunAndSpendsThePlan) {
    const UninstallPlanInfo info = example_with_three();
    const UninstallConfirmation confirmation = engine.confirmUninstall(echo(info, {"r0", "r1"})).value();
    // The list was empty at planning; this one is given at the start. "x.y.z" does not match the
    // application, but the name "Example" does, and that is enough.
    const UninstallResult result =
        engine.executeUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{{"x.y.z", "Example"}})
            .value();
    // The block found by the re-check comes back inside a result, not as an error, because the
    // plan was taken up and each item needs an outcome.
    EXPECT_EQ(result.blocked, UninstallBlock::Running);
    ASSERT_EQ(result.items.size(), 3u);
    // The bundle is skipped for the block itself. The related items are skipped because the bundle
    // stayed: data is not removed from an application that is still installed.
    EXPECT_EQ(result.items[0].outcome, ItemOutcome(ItemOutcomeSkipped{SkipReason::UninstallBlocked}));
    EXPECT_EQ(result.items[1].outcome, ItemOutcome(ItemOutcomeSkipped{SkipReason::BundleNotRemoved}));
    EXPECT_EQ(result.items[2].outcome, ItemOutcome(ItemOutcomeSkipped{SkipReason::BundleNotRemoved}));
    EXPECT_TRUE(present_no_follow(at("Applications/Example.app")));
    EXPECT_TRUE(present_no_follow(at("home/Library/Application Support/com.example.App")));
    // A blocked run uses up the plan, so the same token does not start it once the application has
    // quit; it must be planned anew.
    EXPECT_EQ(engine.startUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).error(),
              EngineError::InvalidPlan);
}

TEST_F(UninstallEngineTest, ABundleReplacedAtItsPathIsNotInstalled) {
    const UninstallPlanInfo info = example_with_three();
    const UninstallConfirmation confirmation = engine.confirmUninstall(echo(info, {"r0"})).value();
    // The planned bundle moves out of the application roots and a new one takes its place. Path,
    // identifier and row id are the same as before; only the folder itself is another.
    std::filesystem::rename(at("Applications/Example.app"), at("Old.app"));
    install("Applications/Example.app", "com.example.App");
    const UninstallResult result =
        engine.executeUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).value();
    // What was confirmed is no longer there, so the new bundle must not be moved in its place, and
    // the selected r0 is skipped along with it.
    EXPECT_EQ(result.blocked, UninstallBlock::NotInstalled);
    EXPECT_TRUE(all_are<ItemOutcomeSkipped>(result.items));
    EXPECT_TRUE(present_no_follow(at("Applications/Example.app")));
}

TEST_F(UninstallEngineTest, ACancelBeforeTheStartMovesNothing) {
    const UninstallPlanInfo info = example_with_three();
    const UninstallConfirmation confirmation = engine.confirmUninstall(echo(info, {"r0", "r1", "r2"})).value();
    // A cancel is accepted before any run exists. It leaves a stop flag on the plan, which a later
    // start finds.
    ASSERT_TRUE(engine.cancelUninstall(info.planId).has_value());
    EXPECT_TRUE(engine.cancelUninstall(info.planId).has_value()) << "again is harmless";
    // An id that was never a plan is an error, unlike the repeated cancel of a known one.
    EXPECT_EQ(engine.cancelUninstall("unknown").error(), EngineError::InvalidPlan);

    // The mutation machinery sees the plan's stop flag and never starts the run.
    EXPECT_EQ(engine.executeUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).error(),
              EngineError::Cancelled);
    EXPECT_TRUE(present_no_follow(at("Applications/Example.app")));

    // Run on its own, the stopped plan reports every item cancelled.
    const uninstall_bridge::SurroundingsSource surroundings = [&]() -> EngineResult<uninstall_bridge::Surroundings> {
        // Stands in for what the engine would gather at the start: the fixture's home and its
        // roots, with nothing in the third place.
        return uninstall_bridge::Surroundings{home(), *impl.app_roots, {}};
    };
    // Calls the bridge directly with the same plan and token. This works because the cancelled
    // start above left both in the registry.
    const UninstallResult result =
        uninstall_bridge::execute(*impl.uninstall_plans, *impl.journal, *impl.cleanup, surroundings, info.planId,
                                  confirmation.token, std::vector<RunningAppInput>{}, nullptr)
            .value();
    // Items not reached are still listed, so the result accounts for the bundle and all three
    // selections.
    EXPECT_EQ(ids_of(result.items), (std::vector<std::string>{"bundle", "r0", "r1", "r2"}));
    EXPECT_TRUE(all_are<ItemOutcomeCancelled>(result.items));
    EXPECT_TRUE(present_no_follow(at("Applications/Example.app")));
    EXPECT_TRUE(present_no_follow(at("home/Library/Logs/Example")));
}

TEST_F(UninstallEngineTest, AClaimedOrRunningPlanCannotBeReleasedOrConfirmed) {
    TestSpawner workers;
    // The worker is held before it runs, so the plan stays claimed for as long as the checks below
    // need, with no dependence on time.
    workers.hold();
    impl.mutation_runner->spawn = workers.spawner();
    const UninstallPlanInfo info = example_with_three();
    const UninstallConfirmation confirmation = engine.confirmUninstall(echo(info)).value();
    // The receipt is returned while the worker is still held: starting does not wait for the run.
    const MutationReceipt receipt =
        engine.startUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).value();
    EXPECT_EQ(receipt.operationId, info.planId);
    EXPECT_EQ(receipt.kind, MutationKind::Uninstall);

    // Compare the release of an unknown plan, which succeeds: here the plan is in use, and
    // dropping it would take it from under the run.
    EXPECT_EQ(engine.releaseUninstall(info.planId).error(), EngineError::Busy);
    EXPECT_EQ(engine.confirmUninstall(echo(info)).error(), EngineError::Busy);
    // The registry itself keeps a claimed plan.
    EXPECT_EQ(uninstall_bridge::release(*impl.uninstall_plans, info.planId).error(), EngineError::Busy);
    // For confirming, the registry alone answers InvalidPlan, while the engine above answers Busy.
    // The two layers must not be expected to give the same error.
    EXPECT_EQ(uninstall_bridge::confirm(*impl.uninstall_plans, echo(info)).error(), EngineError::InvalidPlan);

    // The worker must be let go before the wait, or the wait would never end.
    workers.open();
    const MutationFinalResult settled = mutation_runs::wait_mutation(impl, receipt.operationId).value();
    const UninstallResult& result = std::get<MutationFinalResultUninstall>(settled).result;
    // The echo selected nothing, so just the bundle moves although the plan offered three related
    // items.
    EXPECT_EQ(ids_of(result.items), std::vector<std::string>{"bundle"});
    EXPECT_TRUE(all_are<ItemOutcomeTrashed>(result.items));
    // Once the run has settled, the release that was Busy before succeeds.
    EXPECT_TRUE(engine.releaseUninstall(info.planId).has_value());
}

TEST_F(UninstallEngineTest, ARefusedWorkerStartRollsBackAndTheTokenStartsItAgain) {
    TestSpawner workers;
    impl.mutation_runner->spawn = workers.spawner();
    const UninstallPlanInfo info = example_with_three();
    const UninstallConfirmation confirmation = engine.confirmUninstall(echo(info, {"r1"})).value();
    // Refuses one start only, so the second attempt below gets its worker.
    workers.refuse_next();
    // The claim on the plan is made before the worker starts, so a refused worker must give it
    // back. The caller sees Busy and nothing has moved.
    EXPECT_EQ(engine.startUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).error(),
              EngineError::Busy);
    EXPECT_TRUE(present_no_follow(at("Applications/Example.app")));

    // The same token is accepted again: the failed start spent neither the plan nor its
    // confirmation.
    const MutationReceipt receipt =
        engine.startUninstall(info.planId, confirmation.token, std::vector<RunningAppInput>{}).value();
    const MutationFinalResult settled = mutation_runs::wait_mutation(impl, receipt.operationId).value();
    const UninstallResult& result = std::get<MutationFinalResultUninstall>(settled).result;
    // The selection made at confirmation, r1, also survives the rollback.
    EXPECT_EQ(ids_of(result.items), (std::vector<std::string>{"bundle", "r1"}));
    EXPECT_TRUE(all_are<ItemOutcomeTrashed>(result.items));
}

}  // namespace
}  // namespace mvengine
