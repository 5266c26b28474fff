// Cleanup through the engine object, end to end on a fixture home that the
// engine's configuration points at: candidates of a finished scan, plans,
// revalidation, confirmation with a single-use token, the start on the
// mutation worker, polling to the final result, the desktop Trash, the
// journal and History; and the refusals on the way (stale scans, replaced
// tokens, spent and evicted plans, too many ids, a running plan, a journal
// that cannot be opened). Time is the injected clocks'; workers are the
// test's own, so every wait is for an event, never for time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "cleanup/cleanup.h"
#include "cleanup/journal_slot.h"
#include "cleanup/journal_test_support.h"
#include "engine_object/engine_object_test_support.h"
#include "engine_object/lib.h"
#include "engine_object/mutation_runs.h"
#include "engine_object/plan_runs.h"
#include "fresh_process_test_support.h"
#include "lifecycle/mutation_test_support.h"
#include "platform/platform_test_support.h"
#include "rules/rules_test_support.h"
#include "scan/scanner_test_support.h"
#include "storage/last_scan.h"
#include "storage/preferences_store.h"

namespace mvengine {
namespace {

using engine_object_testing::present_no_follow;
using engine_object_testing::scannedAt;
using mutation_testing::TestSpawner;
using rules::testing::HomeFixture;
using scanner::testing::ManualClock;

constexpr std::uint64_t day = 86'400;
constexpr std::string_view sessionId = "s1";

class CleanupOperationsTest : public ::testing::Test {
protected:
    HomeFixture fixture;
    std::string home = std::filesystem::canonical(fixture.home()).string();
    Engine engine;
    Engine::Impl& impl = *engine.impl();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    TestSpawner workers;
    int workersEnded = 0;

    CleanupOperationsTest() {
        clock->wall = scannedAt;
        impl.scan_clock = clock;
        impl.cleanup = CleanupConfig::with_home(home);
        impl.cleanup->fixed_now_secs = scannedAt + 3600;
        impl.mutation_runner->spawn = workers.spawner();
        fixture.file("Library/Caches/pip/http/a.bin", std::string(6000, 'a'));
        fixture.file("Library/Caches/pip/wheels/b.whl", std::string(3000, 'b'));
        fixture.file(".cache/pip/selfcheck.json", "{}");
        fixture.file("Documents/notes.txt", "keep me");
    }

    std::string at(std::string_view relative) const { return home + "/" + std::string(relative); }
    std::string trash_files() const { return at(".local/share/Trash/files"); }

    // Scans the home to the end.
    void scan(std::vector<std::string> exclusions = {}) { scan_with(engine, std::move(exclusions)); }

    void scan_with(const Engine& scanning, std::vector<std::string> exclusions = {}) {
        const RootHandle root = scanning.authorizeRoot(home).value();
        scanning
            .beginSession(ScanRequest{
                .sessionId = std::string(sessionId), .rootIds = {root.id}, .exclusions = std::move(exclusions)})
            .value();
        for (int polls = 0; polls < 100'000; ++polls) {
            const ScanBatch batch = scanning.pollScan(std::string(sessionId)).value();
            if (batch.terminal) {
                ASSERT_TRUE(std::holds_alternative<ScanTerminalCompleted>(*batch.terminal));
                return;
            }
        }
        FAIL() << "the scan did not end";
    }

    CleanupCandidates candidates() { return engine.cleanupCandidates(std::string(sessionId), "safe").value(); }

    // The candidate listed for `relative`.
    CleanupCandidate candidate(std::string_view relative) {
        const CleanupCandidates listed = candidates();
        const auto found = std::find_if(listed.items.begin(), listed.items.end(),
                                        [&](const CleanupCandidate& item) { return item.displayPath == at(relative); });
        if (found == listed.items.end()) throw std::runtime_error("no candidate " + std::string(relative));
        return *found;
    }

    CleanupPlan plan_of(const std::vector<std::string>& ids) {
        return engine.prepareCleanup(std::string(sessionId), ids).value();
    }

    // A stored plan of the pip cache below "Library/Caches".
    CleanupPlan pip_plan() { return plan_of({candidate("Library/Caches/pip").itemId}); }

    // Starts a run that must be admitted, waits for its worker and answers
    // the poll.
    MutationPoll run(const std::string& planId, const std::string& token) {
        const MutationReceipt receipt = engine.startCleanup(planId, token).value();
        workers.await_ended(++workersEnded);
        return engine.pollMutation(receipt.operationId).value();
    }

    static CleanupResult final_result(const MutationPoll& poll) {
        return std::get<MutationFinalResultCleanup>(std::get<MutationPollFinal>(poll).result).result;
    }

    std::vector<journal::Rec> journal_records() const {
        return journal_testing::records_in(cleanup::journal_directory(home));
    }
};

TEST_F(CleanupOperationsTest, CacheFoldersAreOfferedPlannedConfirmedAndTrashedEndToEnd) {
    scan();
    const CleanupCandidates listed = candidates();
    EXPECT_EQ(listed.sessionId, sessionId);
    std::vector<std::string> paths;
    for (const CleanupCandidate& item : listed.items) {
        paths.push_back(item.displayPath);
        EXPECT_EQ(item.ruleId, "caches.user");
        EXPECT_FALSE(item.review);
        EXPECT_TRUE(item.preselected);
        EXPECT_GT(item.allocatedBytes, 0u);
    }
    // Sorted by path; nothing of "Documents" is offered.
    EXPECT_EQ(paths, (std::vector<std::string>{at(".cache/pip"), at("Library/Caches/pip")}));
    EXPECT_EQ(listed.notOffered, 0u);

    const CleanupPlan plan = plan_of({listed.items[0].itemId, listed.items[1].itemId});
    EXPECT_EQ(plan.sessionId, sessionId);
    EXPECT_EQ(plan.itemIds.size(), 2u);
    EXPECT_TRUE(plan.rejected.empty());
    EXPECT_EQ(plan.totalBytes, listed.items[0].allocatedBytes + listed.items[1].allocatedBytes);
    EXPECT_NE(plan.id, plan.operationId);

    EXPECT_EQ(engine.revalidateCleanup(plan.id).value(), (CleanupRevalidation{.checked = 2, .changed = {}}));
    const CleanupConfirmation confirmation = engine.confirmCleanup(plan.id).value();
    EXPECT_EQ(confirmation.planId, plan.id);
    EXPECT_EQ(confirmation.itemCount, 2u);
    EXPECT_EQ(confirmation.totalBytes, plan.totalBytes);

    const MutationReceipt receipt = engine.startCleanup(plan.id, confirmation.token).value();
    EXPECT_EQ(receipt, (MutationReceipt{plan.operationId, MutationKind::Cleanup}));
    workers.await_ended(++workersEnded);
    const CleanupResult result = final_result(engine.pollMutation(receipt.operationId).value());
    EXPECT_EQ(result.planId, plan.id);
    EXPECT_EQ(result.operationId, plan.operationId);
    EXPECT_EQ(result.sessionId, sessionId);
    ASSERT_EQ(result.items.size(), 2u);
    for (const ItemResult& item : result.items) {
        const auto* trashed = std::get_if<ItemOutcomeTrashed>(&item.outcome);
        ASSERT_NE(trashed, nullptr) << item.itemId;
        EXPECT_TRUE(trashed->dest.starts_with(trash_files() + "/pip")) << trashed->dest;
        EXPECT_TRUE(present_no_follow(trashed->dest)) << trashed->dest;
    }
    EXPECT_EQ(cleanupResultKind(result), ResultKind::Success);
    EXPECT_FALSE(present_no_follow(at("Library/Caches/pip")));
    EXPECT_FALSE(present_no_follow(at(".cache/pip")));
    EXPECT_TRUE(present_no_follow(at("Documents/notes.txt")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at(".local/share/Trash/info")),
                            std::filesystem::directory_iterator()),
              2);

    // The journal holds the whole operation: begin, plan, one outcome per
    // item, end.
    const std::vector<journal::Rec> records = journal_records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(std::get<journal::BeginBody>(records[0].body),
              (journal::BeginBody{plan.operationId, 2, OperationKind::Cleanup}));
    EXPECT_EQ(std::get<journal::PlanBody>(records[1].body).items.size(), 2u);
    EXPECT_EQ(std::get<journal::OutcomeBody>(records[2].body).outcome.tag, "trashed");
    EXPECT_EQ(std::get<journal::OutcomeBody>(records[3].body).outcome.tag, "trashed");
    EXPECT_EQ(std::get<journal::EndBody>(records[4].body), (journal::EndBody{plan.operationId, false}));

    // History tells where every item went.
    ASSERT_TRUE(engine.releaseMutationResult(receipt.operationId).has_value());
    const std::vector<HistoryOperation> history = engine.history().value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].operationId, plan.operationId);
    EXPECT_EQ(history[0].status, HistoryOperationStatus::Completed);
    ASSERT_EQ(history[0].items.size(), 2u);
    for (const HistoryItem& item : history[0].items) {
        EXPECT_EQ(item.name, "pip");
        EXPECT_EQ(item.result, HistoryItemResult(HistoryItemResultMoved{}));
        EXPECT_EQ(item.whereNow, WhereNow::InTrash);
    }

    // The plan is spent: it is gone, and its token starts nothing again.
    EXPECT_EQ(engine.startCleanup(plan.id, confirmation.token).error(), EngineError::InvalidPlan);
    EXPECT_EQ(engine.confirmCleanup(plan.id).error(), EngineError::InvalidPlan);
    EXPECT_TRUE(engine.releaseCleanup(plan.id).has_value());
}

// A home reached through a symbolic link: a folder of homes that is a link
// (as "/home" to another disk), or the home itself named by one (as the
// account database may give it). The engine works below the resolved home,
// where the scan found the caches, and their units go to its Trash.
TEST_F(CleanupOperationsTest, AHomeReachedThroughALinkOffersItsCachesAndTrashesThem) {
    const std::string top = std::filesystem::path(home).parent_path().string();
    std::filesystem::create_directory_symlink(top, top + "/homes");
    std::filesystem::create_directory_symlink(home, top + "/home-link");
    bool scanned = false;
    for (const std::string& linked : {top + "/homes/home", top + "/home-link"}) {
        impl.cleanup = CleanupConfig::with_home(linked);
        impl.cleanup->fixed_now_secs = scannedAt + 3600;
        if (!std::exchange(scanned, true)) scan();
        std::vector<std::string> paths;
        for (const CleanupCandidate& item : candidates().items) paths.push_back(item.displayPath);
        EXPECT_EQ(paths, (std::vector<std::string>{at(".cache/pip"), at("Library/Caches/pip")})) << linked;
    }

    const CleanupPlan plan = plan_of({candidate(".cache/pip").itemId});
    ASSERT_EQ(plan.itemIds.size(), 1u);
    const CleanupConfirmation confirmation = engine.confirmCleanup(plan.id).value();
    const CleanupResult result = final_result(run(plan.id, confirmation.token));
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].outcome, ItemOutcome(ItemOutcomeTrashed{trash_files() + "/pip"}));
    EXPECT_FALSE(present_no_follow(at(".cache/pip")));
}

// Below a home reached through a link, links are still refused: a cache
// folder that is a link, or a listed entry that is one, offers nothing,
// while a real entry beside them is offered.
TEST_F(CleanupOperationsTest, LinksBelowAHomeReachedThroughALinkAreStillRefused) {
    const std::string top = std::filesystem::path(home).parent_path().string();
    std::filesystem::create_directory_symlink(home, top + "/home-link");
    impl.cleanup = CleanupConfig::with_home(top + "/home-link");
    impl.cleanup->fixed_now_secs = scannedAt + 3600;
    // ".cache" a link to a folder holding a pip cache, "Library/Caches/pip"
    // a link to another; "Library/Caches/pnpm" real.
    fixture.file("elsewhere/cache/pip/selfcheck.json", "{}");
    fixture.file("elsewhere/pip/http/a.bin", "a");
    fixture.remove(".cache");
    fixture.remove("Library/Caches/pip");
    fixture.link(fixture.at("elsewhere/cache"), ".cache");
    fixture.link(fixture.at("elsewhere/pip"), "Library/Caches/pip");
    fixture.file("Library/Caches/pnpm/store.bin", "p");
    scan();

    std::vector<std::string> paths;
    for (const CleanupCandidate& item : candidates().items) paths.push_back(item.displayPath);
    EXPECT_EQ(paths, (std::vector<std::string>{at("Library/Caches/pnpm")}));
}

TEST_F(CleanupOperationsTest, TheBlockingExecuteRunsAndReleasesInOneCall) {
    scan();
    const CleanupPlan plan = pip_plan();
    const CleanupConfirmation confirmation = engine.confirmCleanup(plan.id).value();
    const CleanupResult result = engine.executeCleanup(plan.id, confirmation.token).value();
    EXPECT_EQ(result.operationId, plan.operationId);
    EXPECT_EQ(cleanupResultKind(result), ResultKind::Success);
    // Its result is released already; the plan is spent.
    EXPECT_EQ(engine.pollMutation(plan.operationId).error(), EngineError::InvalidPlan);
    EXPECT_EQ(engine.executeCleanup(plan.id, confirmation.token).error(), EngineError::InvalidPlan);
}

TEST_F(CleanupOperationsTest, ConfirmingTwiceLetsOnlyTheSecondTokenStart) {
    scan();
    const CleanupPlan plan = pip_plan();
    EXPECT_EQ(engine.startCleanup(plan.id, "not a token").error(), EngineError::NotConfirmed);
    const CleanupConfirmation first = engine.confirmCleanup(plan.id).value();
    const CleanupConfirmation second = engine.confirmCleanup(plan.id).value();
    EXPECT_NE(first.token, second.token);

    EXPECT_EQ(engine.startCleanup(plan.id, first.token).error(), EngineError::NotConfirmed);
    const CleanupPlan other = pip_plan();
    const CleanupConfirmation otherConfirmation = engine.confirmCleanup(other.id).value();
    EXPECT_EQ(engine.startCleanup(plan.id, otherConfirmation.token).error(), EngineError::NotConfirmed);

    const CleanupResult result = final_result(run(plan.id, second.token));
    EXPECT_EQ(cleanupResultKind(result), ResultKind::Success);
    // A repeated start of the retained run answers its receipt and runs
    // nothing.
    EXPECT_EQ(engine.startCleanup(plan.id, second.token).value().operationId, plan.operationId);
    ASSERT_TRUE(engine.releaseMutationResult(plan.operationId).has_value());
    EXPECT_EQ(engine.startCleanup(plan.id, second.token).error(), EngineError::InvalidPlan);
}

TEST_F(CleanupOperationsTest, ConfirmationRefusesAScanAsOldAsTheStaleDaysOrFromTheFuture) {
    scan();
    const CleanupPlan plan = pip_plan();
    struct Case {
        std::int64_t age;
        bool fresh;
    };
    const std::vector<Case> cases = {
        {static_cast<std::int64_t>(7 * day), false},
        {-1, false},
        {static_cast<std::int64_t>(7 * day) - 1, true},
        {0, true},
    };
    for (const Case& test : cases) {
        impl.cleanup->fixed_now_secs = static_cast<std::uint64_t>(scannedAt + test.age);
        const auto confirmed = engine.confirmCleanup(plan.id);
        if (test.fresh) {
            EXPECT_TRUE(confirmed.has_value()) << test.age;
        } else {
            EXPECT_EQ(confirmed.error(), EngineError::StaleScan) << test.age;
        }
    }
}

TEST_F(CleanupOperationsTest, TheWindowIsTheStaleDaysOfTheHomesPreferences) {
    scan();
    const CleanupPlan plan = pip_plan();
    auto store = preferences_store::in_account_home(home).value();
    Preferences preferences;
    preferences.staleDays = 14;
    ASSERT_TRUE(preferences_store::save(*store.impl(), 0, preferences).has_value());
    impl.cleanup->fixed_now_secs = static_cast<std::uint64_t>(scannedAt) + 8 * day;
    EXPECT_TRUE(engine.confirmCleanup(plan.id).has_value());

    preferences.staleDays = 3;
    ASSERT_TRUE(preferences_store::save(*store.impl(), 1, preferences).has_value());
    impl.cleanup->fixed_now_secs = static_cast<std::uint64_t>(scannedAt) + 4 * day;
    EXPECT_EQ(engine.confirmCleanup(plan.id).error(), EngineError::StaleScan);
}

TEST_F(CleanupOperationsTest, PlanningRefusesTooManyIdsCountedBeforeRepeatsAreRemoved) {
    scan();
    const std::string id = candidate("Library/Caches/pip").itemId;
    EXPECT_EQ(engine.prepareCleanup(std::string(sessionId), std::vector<std::string>(4097, id)).error(),
              EngineError::ResourceLimit);
    const CleanupPlan plan = plan_of(std::vector<std::string>(4096, id));
    EXPECT_EQ(plan.itemIds, std::vector<std::string>{id});
    EXPECT_TRUE(plan.rejected.empty());
    EXPECT_EQ(engine.prepareCleanup(std::string(sessionId), {}).error(), EngineError::InvalidPlan);
}

TEST_F(CleanupOperationsTest, AFolderNamedByTwoSpellingsOfItsIdIsPlannedOnceAndTheOtherAccountedFor) {
    scan();
    const std::string id = candidate("Library/Caches/pip").itemId;
    const std::string marker = ":dir:";
    const std::string plusSpelled = id.substr(0, id.find(marker) + marker.size()) + "+" +
                                id.substr(id.find(marker) + marker.size());
    const CleanupPlan plan = plan_of({id, plusSpelled});
    EXPECT_EQ(plan.itemIds, std::vector<std::string>{id});
    EXPECT_EQ(plan.rejected, (std::vector<RejectedItem>{{plusSpelled, PlanRejection::Covered}}));
}

TEST_F(CleanupOperationsTest, APlanThatRefusesEveryItemIsReturnedButNeverStored) {
    scan();
    const DirectoryPage top = engine.directoryPage(std::string(sessionId), std::nullopt, ChildSort::Name, {}).value();
    const std::string rootId = top.children.at(0).id;
    const std::string unknown = std::string(sessionId) + ":dir:999999";
    const CleanupPlan plan = plan_of({rootId, unknown, "elsewhere"});
    EXPECT_TRUE(plan.itemIds.empty());
    EXPECT_EQ(plan.rejected, (std::vector<RejectedItem>{{rootId, PlanRejection::NoMatchingRule},
                                                        {unknown, PlanRejection::UnknownItem},
                                                        {"elsewhere", PlanRejection::UnknownItem}}));
    EXPECT_EQ(plan.id.size(), 36u);
    EXPECT_EQ(engine.confirmCleanup(plan.id).error(), EngineError::InvalidPlan);
    EXPECT_EQ(engine.revalidateCleanup(plan.id).error(), EngineError::InvalidPlan);
}

TEST_F(CleanupOperationsTest, TheSeventeenthPlanEvictsTheOldest) {
    scan();
    std::vector<CleanupPlan> plans;
    for (int index = 0; index < 17; ++index) plans.push_back(pip_plan());
    EXPECT_EQ(engine.confirmCleanup(plans[0].id).error(), EngineError::InvalidPlan);
    EXPECT_EQ(engine.cancelCleanup(plans[0].id).error(), EngineError::InvalidPlan);
    for (std::size_t index = 1; index < plans.size(); ++index) {
        EXPECT_TRUE(engine.confirmCleanup(plans[index].id).has_value()) << index;
    }
}

TEST_F(CleanupOperationsTest, ARunningPlanCannotBeReleasedUntilItsRunEnded) {
    scan();
    const CleanupPlan plan = pip_plan();
    const CleanupConfirmation confirmation = engine.confirmCleanup(plan.id).value();
    workers.hold();
    const MutationReceipt receipt = engine.startCleanup(plan.id, confirmation.token).value();
    EXPECT_EQ(engine.releaseCleanup(plan.id).error(), EngineError::Busy);
    // The plan table refuses on its own too: the plan belongs to the run.
    EXPECT_EQ(cleanup::release(*impl.cleanup_plans, plan.id).error(), EngineError::Busy);
    EXPECT_EQ(cleanup::confirm(*impl.cleanup_plans, *impl.cleanup, plan_runs::EngineSessions(impl), plan.id).error(),
              EngineError::InvalidPlan);

    workers.open();
    workers.await_ended(++workersEnded);
    EXPECT_EQ(cleanupResultKind(final_result(engine.pollMutation(receipt.operationId).value())), ResultKind::Success);
    ASSERT_TRUE(engine.releaseMutationResult(receipt.operationId).has_value());
    EXPECT_TRUE(engine.releaseCleanup(plan.id).has_value());
}

TEST_F(CleanupOperationsTest, NothingMovesWhenTheJournalCannotBeOpened) {
    scan();
    const CleanupPlan plan = pip_plan();
    const CleanupConfirmation confirmation = engine.confirmCleanup(plan.id).value();
    // Another writer holds the journal.
    auto holder = journal_testing::open_or_fail(cleanup::journal_directory(home));

    const MutationPoll poll = run(plan.id, confirmation.token);
    EXPECT_EQ(poll, MutationPoll(MutationPollRejected{MutationStartFailure::JournalUnavailable}));
    EXPECT_TRUE(present_no_follow(at("Library/Caches/pip/http/a.bin")));
    EXPECT_FALSE(present_no_follow(at(".local/share/Trash")));
    ASSERT_TRUE(engine.releaseMutationResult(plan.operationId).has_value());

    // The rejected run gave the plan back, confirmed with its token; run
    // directly, every item says why it stayed.
    const auto result = cleanup::execute(*impl.cleanup_plans, *impl.journal, *impl.cleanup,
                                         plan_runs::EngineSessions(impl), plan.id, confirmation.token, nullptr);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->items.size(), 1u);
    EXPECT_EQ(result->items[0].outcome, ItemOutcome(ItemOutcomeSkipped{SkipReason::JournalUnavailable}));
    EXPECT_TRUE(present_no_follow(at("Library/Caches/pip/http/a.bin")));
}

TEST_F(CleanupOperationsTest, ACancelBeforeTheStartRejectsTheRunUntouched) {
    scan();
    const CleanupPlan plan = pip_plan();
    const CleanupConfirmation confirmation = engine.confirmCleanup(plan.id).value();
    ASSERT_TRUE(engine.cancelCleanup(plan.id).has_value());
    ASSERT_TRUE(engine.cancelCleanup(plan.id).has_value());
    EXPECT_EQ(run(plan.id, confirmation.token),
              MutationPoll(MutationPollRejected{MutationStartFailure::CancelledBeforeMutation}));
    EXPECT_TRUE(present_no_follow(at("Library/Caches/pip/http/a.bin")));
}

TEST_F(CleanupOperationsTest, ARunningApplicationKeepsItsCacheInPlace) {
    fixture.file("Library/Caches/Google/Chrome/Default/cache.bin", "chrome");
    scan();
    const CleanupPlan plan =
        plan_of({candidate("Library/Caches/Google/Chrome").itemId, candidate("Library/Caches/pip").itemId});
    ASSERT_EQ(plan.itemIds.size(), 2u);
    ASSERT_TRUE(engine.setRunningApps({"com.google.chrome"}).has_value());
    const CleanupConfirmation confirmation = engine.confirmCleanup(plan.id).value();

    const CleanupResult result = final_result(run(plan.id, confirmation.token));
    EXPECT_EQ(result.items[0].outcome, ItemOutcome(ItemOutcomeInUse{}));
    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(result.items[1].outcome));
    EXPECT_EQ(cleanupResultKind(result), ResultKind::Partial);
    EXPECT_TRUE(present_no_follow(at("Library/Caches/Google/Chrome/Default/cache.bin")));
}

TEST_F(CleanupOperationsTest, MatchesTheScanCannotVouchForAreCountedButNotOffered) {
    scan();
    // Replaced since the scan (another folder at the same path; the old one
    // is kept so that its inode cannot be reused), and made after it (its
    // parent ".cache" is the deepest folder the scan kept).
    for (std::string_view cache : {"Library/Caches", ".cache"}) {
        const std::string folder = at(cache);
        fixture.folder(std::string(cache) + "/pip-next");
        std::filesystem::rename(folder + "/pip", folder + "/pip-old");
        std::filesystem::rename(folder + "/pip-next", folder + "/pip");
    }
    fixture.folder(".cache/pnpm");
    const CleanupCandidates listed = candidates();
    EXPECT_TRUE(listed.items.empty());
    EXPECT_EQ(listed.notOffered, 3u);
    EXPECT_EQ(listed.withheldChanged, 2u);
    EXPECT_EQ(listed.withheldNoNode, 1u);
    EXPECT_EQ(listed.withheldNoRoot, 0u);
    EXPECT_EQ(listed.withheldBreakDepthMin, 1u);
    EXPECT_EQ(listed.withheldBreakDepthMax, 1u);
}

TEST_F(CleanupOperationsTest, AnExcludedMatchIsNeitherOfferedNorCounted) {
    scan({at("Library/Caches/pip")});
    const CleanupCandidates listed = candidates();
    ASSERT_EQ(listed.items.size(), 1u);
    EXPECT_EQ(listed.items[0].displayPath, at(".cache/pip"));
    EXPECT_EQ(listed.notOffered, 0u);
}

// The home's preferences now hold these exclusions.
void save_exclusions(const std::string& home, const std::vector<std::string>& paths) {
    auto store = preferences_store::in_account_home(home).value();
    const PreferencesSnapshot loaded = preferences_store::load(*store.impl()).value();
    Preferences preferences = loaded.preferences;
    preferences.exclusions.clear();
    for (const std::string& path : paths) preferences.exclusions.push_back(rememberLocation(path).value());
    ASSERT_TRUE(preferences_store::save(*store.impl(), loaded.revision, preferences).has_value());
}

// An exclusion saved after the scan, inside a planned folder: a plan made
// now refuses the folder as excluded, and the run of a plan confirmed before
// the exclusion leaves it where it is.
TEST_F(CleanupOperationsTest, AnExclusionSavedAfterTheScanIsRefusedByThePlanAndByTheRun) {
    scan();
    const std::string pip = candidate("Library/Caches/pip").itemId;
    const std::string dotPip = candidate(".cache/pip").itemId;
    const CleanupPlan before = plan_of({pip, dotPip});
    ASSERT_EQ(before.itemIds.size(), 2u);
    const CleanupConfirmation confirmation = engine.confirmCleanup(before.id).value();

    save_exclusions(home, {at("Library/Caches/pip/wheels")});
    const CleanupPlan after = plan_of({pip, dotPip});
    EXPECT_EQ(after.itemIds, std::vector<std::string>{dotPip});
    EXPECT_EQ(after.rejected, (std::vector<RejectedItem>{{pip, PlanRejection::Excluded}}));

    const CleanupResult result = final_result(run(before.id, confirmation.token));
    ASSERT_EQ(result.items.size(), 2u);
    for (const ItemResult& item : result.items) {
        if (item.itemId == pip) {
            EXPECT_EQ(item.outcome, ItemOutcome(ItemOutcomeSkipped{SkipReason::UserExcluded}));
        } else {
            EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(item.outcome)) << item.itemId;
        }
    }
    EXPECT_TRUE(present_no_follow(at("Library/Caches/pip/wheels/b.whl")));
    EXPECT_TRUE(present_no_follow(at("Library/Caches/pip/http/a.bin")));
    EXPECT_FALSE(present_no_follow(at(".cache/pip")));
}

// Saved exclusions that cannot be read are not taken for none, and the
// answers say so: a plan is refused as "exclusions unreadable", and a plan
// confirmed before the damage moves nothing and reports each item as not
// checked against the exclusions (none of them is excluded).
TEST_F(CleanupOperationsTest, UnreadableSavedExclusionsPlanAndMoveNothingAndSayWhy) {
    scan();
    const std::string pip = candidate("Library/Caches/pip").itemId;
    const std::string document = at(".local/share/Morvane/preferences.json");
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"not JSON",
         [&] { std::ofstream(document, std::ios::binary | std::ios::trunc) << "{ not json"; }},
        {"cut short",
         [&] {
             std::ifstream in(document, std::ios::binary);
             const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             std::ofstream(document, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
         }},
        {"readable by others", [&] { ASSERT_EQ(::chmod(document.c_str(), 0644), 0); }},
        {"readable by nobody", [&] { ASSERT_EQ(::chmod(document.c_str(), 0), 0); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::filesystem::remove(document);
        save_exclusions(home, {});
        const CleanupPlan plan = plan_of({pip});
        const CleanupConfirmation confirmation = engine.confirmCleanup(plan.id).value();
        each.damage();

        EXPECT_EQ(engine.prepareCleanup(std::string(sessionId), {pip}).error(), EngineError::ExclusionsUnreadable);
        const CleanupResult result = final_result(run(plan.id, confirmation.token));
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(result.items[0].outcome, ItemOutcome(ItemOutcomeSkipped{SkipReason::ExclusionsNotChecked}));
        EXPECT_TRUE(present_no_follow(at("Library/Caches/pip")));
    }
}

// What the unprivileged runs below found: 0 when every check held.
enum UnreachableCheck : int {
    UnreachableHeld = 0,
    UnreachableSetupFailed = 1,    // the plan, the journal or the exclusion before the damage
    UnreachableDamageFailed = 2,   // the engine folder could not be closed or replaced
    UnreachablePlanned = 3,        // a plan was made over exclusions that could not be read
    UnreachableOtherError = 4,     // refused, but not for the exclusions
    UnreachableRunFailed = 5,      // the confirmed plan did not run to a result
    UnreachableOtherOutcome = 6,   // the item was not skipped as unchecked
};

// The engine folder closed to its user (mode 000), or replaced by a link to
// a moved copy, after the engine started and opened its journal: the saved
// exclusion inside the planned folder cannot be read, so nothing is planned
// and the plan confirmed before moves nothing. Only a missing folder would
// mean that there are no exclusions. The checks run in an unprivileged
// child that scans and cleans, which starts threads: the test runs whole in
// a fresh copy of the test program, where no earlier test left a thread.
TEST_F(CleanupOperationsTest, AnEngineFolderThatCannotBeOpenedLeavesTheExclusionsUnknownNotEmpty) {
    if (fresh_process::handed_to_a_fresh_copy()) return;
    const std::string engineFolder = at(".local/share/Morvane");
    const struct {
        const char* name;
        std::function<bool()> damage;
        std::function<bool()> repair;
    } cases[] = {
        {"closed to its user", [&] { return ::chmod(engineFolder.c_str(), 0) == 0; },
         [&] { return ::chmod(engineFolder.c_str(), 0700) == 0; }},
        {"replaced by a link",
         [&] {
             return ::rename(engineFolder.c_str(), (engineFolder + "-moved").c_str()) == 0 &&
                    ::symlink("Morvane-moved", engineFolder.c_str()) == 0;
         },
         [&] {
             return ::unlink(engineFolder.c_str()) == 0 &&
                    ::rename((engineFolder + "-moved").c_str(), engineFolder.c_str()) == 0;
         }},
    };
    // The home and all in it belong to the ordinary user the checks run as:
    // root would open a closed folder all the same.
    ASSERT_EQ(::chmod(fixture.top().c_str(), 0755), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::lchown(home.c_str(), 65534, 65534), 0);

    // The user's own store saves the exclusions, as the application's does.
    const auto saveExclusions = [&](const std::vector<std::string>& paths) {
        auto store = preferences_store::in_account_home(home);
        if (!store) return false;
        const auto loaded = preferences_store::load(*store->impl());
        if (!loaded) return false;
        Preferences preferences = loaded->preferences;
        preferences.exclusions.clear();
        for (const std::string& path : paths) {
            const auto excluded = rememberLocation(path);
            if (!excluded) return false;
            preferences.exclusions.push_back(*excluded);
        }
        return preferences_store::save(*store->impl(), loaded->revision, preferences).has_value();
    };
    // Runs in the unprivileged child, which also scans: the test's process
    // starts no thread before the fork. The child releases its run, which
    // joins the run's worker, before it ends.
    const auto check = [&](const auto& each) -> int {
        scan();
        if (!saveExclusions({})) return UnreachableSetupFailed;
        const std::string pip = candidate("Library/Caches/pip").itemId;
        const auto plan = engine.prepareCleanup(std::string(sessionId), {pip});
        if (!plan || plan->itemIds.size() != 1) return UnreachableSetupFailed;
        const auto confirmation = engine.confirmCleanup(plan->id);
        if (!confirmation || !engine.openJournal()) return UnreachableSetupFailed;
        if (!saveExclusions({at("Library/Caches/pip/wheels")})) return UnreachableSetupFailed;
        if (!each.damage()) return UnreachableDamageFailed;

        const auto refused = engine.prepareCleanup(std::string(sessionId), {pip});
        const auto started = engine.startCleanup(plan->id, confirmation->token);
        if (!started) return UnreachableRunFailed;
        workers.await_ended(++workersEnded);
        const auto poll = engine.pollMutation(started->operationId);
        const bool released = engine.releaseMutationResult(started->operationId).has_value();
        const bool repaired = each.repair();
        if (refused) return UnreachablePlanned;
        if (refused.error() != EngineError::ExclusionsUnreadable) return UnreachableOtherError;
        if (!poll || !std::holds_alternative<MutationPollFinal>(*poll) || !released) return UnreachableRunFailed;
        const CleanupResult result = final_result(*poll);
        if (result.items.size() != 1 ||
            result.items[0].outcome != ItemOutcome(ItemOutcomeSkipped{SkipReason::ExclusionsNotChecked}))
            return UnreachableOtherOutcome;
        return repaired ? UnreachableHeld : UnreachableDamageFailed;
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const int outcome = platform::testing::run_as_unprivileged([&]() -> int {
            // Nothing but the exit code may leave the child.
            try {
                return check(each);
            } catch (...) {
                return UnreachableSetupFailed;
            }
        });
        EXPECT_EQ(outcome, UnreachableHeld) << "see UnreachableCheck; 100: could not drop privileges";
        EXPECT_TRUE(present_no_follow(at("Library/Caches/pip/wheels/b.whl")));
        EXPECT_TRUE(present_no_follow(at("Library/Caches/pip/http/a.bin")));
    }
}

TEST_F(CleanupOperationsTest, ATouchedItemBlocksConfirmationUntilPlannedAgain) {
    scan();
    const CleanupPlan plan = pip_plan();
    fixture.set_mtime("Library/Caches/pip", scannedAt - 10);
    const CleanupRevalidation revalidation = engine.revalidateCleanup(plan.id).value();
    EXPECT_EQ(revalidation.changed, (std::vector<RejectedItem>{{plan.itemIds[0], PlanRejection::ChangedSinceScan}}));
    EXPECT_EQ(engine.confirmCleanup(plan.id).error(), EngineError::PlanChanged);
    // The plan stays as it was; once the folder is gone it reads as gone.
    fixture.remove("Library/Caches/pip");
    EXPECT_EQ(engine.revalidateCleanup(plan.id).value().changed,
              (std::vector<RejectedItem>{{plan.itemIds[0], PlanRejection::Gone}}));
}

TEST_F(CleanupOperationsTest, ARecordingEngineKeepsTheListedCandidatesWithTheLastScan) {
    const Engine recording = Engine::withLastScanRecording();
    recording.impl()->scan_clock = clock;
    recording.impl()->cleanup = CleanupConfig::with_home(home);
    recording.impl()->last_scan->pause = [](std::chrono::milliseconds) {};
    scan_with(recording);
    const CleanupCandidates listed = recording.cleanupCandidates(std::string(sessionId), "all").value();
    ASSERT_EQ(listed.items.size(), 2u);

    const std::optional<LastScanRecord> record = recording.lastScanLoad().value();
    ASSERT_TRUE(record.has_value());
    ASSERT_TRUE(record->cleanup.has_value());
    EXPECT_EQ(record->cleanup->totalCount, 2u);
    EXPECT_EQ(record->cleanup->totalBytes, listed.items[0].allocatedBytes + listed.items[1].allocatedBytes);
    EXPECT_EQ(record->cleanup->notOfferedCount, 0u);
    ASSERT_EQ(record->cleanup->rows.size(), 2u);
    EXPECT_EQ(record->cleanup->rows[0].ruleId, "caches.user");
}

TEST_F(CleanupOperationsTest, AnEngineWithoutACleanupConfigurationCleansNothing) {
    scan();
    const CleanupPlan plan = pip_plan();
    impl.cleanup.reset();
    EXPECT_EQ(engine.cleanupCandidates(std::string(sessionId), "safe").error(), EngineError::Unsupported);
    EXPECT_EQ(engine.prepareCleanup(std::string(sessionId), plan.itemIds).error(), EngineError::Unsupported);
    EXPECT_EQ(engine.confirmCleanup(plan.id).error(), EngineError::Unsupported);
    EXPECT_EQ(engine.revalidateCleanup(plan.id).error(), EngineError::Unsupported);
    EXPECT_EQ(engine.releaseCleanup(plan.id).error(), EngineError::Unsupported);
    EXPECT_EQ(engine.cancelCleanup(plan.id).error(), EngineError::Unsupported);
    EXPECT_EQ(engine.setRunningApps({}).error(), EngineError::Unsupported);
    EXPECT_EQ(engine.startCleanup(plan.id, "token").error(), EngineError::Unsupported);
}

}  // namespace
}  // namespace mvengine
