// A duplicate copy known under several hard-linked names, cleaned up through
// the engine object end to end: the duplicate search of a scanned folder in
// a fixture home, a plan of the copy with the other copy kept, confirmation,
// the run on the mutation worker, the Trash, the result's accounting and
// History, and then Empty Trash. The copy leaves under every name it was
// shown with, or the result says that it did not leave; what stays behind
// under one name is never counted as moved or freed, and Empty Trash deletes
// the object under all of its names or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "engine_object/engine_object_test_support.h"
#include "engine_object/lib.h"
#include "engine_object/mutation_runs.h"
#include "lifecycle/mutation_test_support.h"
#include "rules/rules_test_support.h"
#include "scan/freed_space.h"
#include "scan/scanner_test_support.h"

namespace mvengine {
namespace {

using engine_object_testing::present_no_follow;
using engine_object_testing::scannedAt;
using mutation_testing::TestSpawner;
using rules::testing::HomeFixture;
using scanner::testing::ManualClock;

constexpr std::uint64_t grownBy = 50'000'000;

std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(seed + static_cast<char>((index * 7) % 61));
    }
    return bytes;
}

// Free space that has grown by 50 MB after the first sample, as if another
// program freed space while the run went on: the freed figure is then
// capped by what the run reports as moved.
class GrowingSampler final : public accounting::FreeSpaceSampler {
public:
    std::optional<accounting::VolumeSample> sample(std::string_view path) override {
        const std::uint64_t grown = calls_++ == 0 ? 0 : grownBy;
        struct stat status {};
        if (::stat(std::string(path).c_str(), &status) != 0) return std::nullopt;
        return accounting::VolumeSample{.device = static_cast<std::uint64_t>(status.st_dev),
                                        .available_bytes = 1'000'000'000 + grown,
                                        .shares_extents = false};
    }

private:
    int calls_ = 0;
};

// Forwards to the engine's mover, refusing the names that `refuse` picks.
class RefusingMover final : public execute::TrashMover {
public:
    RefusingMover(std::shared_ptr<execute::TrashMover> next, std::function<bool(std::string_view)> refuse)
        : next_(std::move(next)), refuse_(std::move(refuse)) {}
    bool trash_available(std::string_view path) override { return next_->trash_available(path); }
    execute::MoveResult trash(const execute::MoveSubject& subject) override {
        if (refuse_(subject.path))
            return std::unexpected(execute::MoveError{execute::MoveErrorKind::PermissionDenied, {}});
        return next_->trash(subject);
    }
    void run_ended() override { next_->run_ended(); }

private:
    std::shared_ptr<execute::TrashMover> next_;
    std::function<bool(std::string_view)> refuse_;
};

class DuplicateCopyCleanupTest : public ::testing::Test {
protected:
    HomeFixture fixture;
    std::string home = std::filesystem::canonical(fixture.home()).string();
    Engine engine;
    Engine::Impl& impl = *engine.impl();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    TestSpawner workers;
    int workersEnded = 0;

    // Two copies of one content: "kept", and "copy" with a second name
    // "copy-link" in another folder (and a third, when a test adds it).
    std::string kept = home + "/Dups/kept";
    std::string copy = home + "/Dups/copy";
    std::string link = home + "/Dups/more/copy-link";
    std::string third = home + "/Dups/third/copy-again";
    std::vector<std::string> names = {copy, link};

    std::string keeperId;
    std::string copyId;
    std::uint64_t copyBytes = 0;

    DuplicateCopyCleanupTest() {
        fixture.file("Dups/kept", pattern(40'000, 'k'));
        fixture.file("Dups/copy", pattern(40'000, 'k'));
        fixture.folder("Dups/more");
        if (::link(copy.c_str(), link.c_str()) != 0) throw std::runtime_error("link failed");
        clock->wall = scannedAt;
        impl.scan_clock = clock;
        impl.cleanup = CleanupConfig::with_home(home);
        impl.cleanup->fixed_now_secs = scannedAt + 3600;
        impl.cleanup->sampler = std::make_shared<GrowingSampler>();
        impl.mutation_runner->spawn = workers.spawner();
    }

    std::string trash_files() const { return home + "/.local/share/Trash/files"; }

    // Gives the copy a third name, before the scan.
    void add_third_name() {
        fixture.folder("Dups/third");
        if (::link(copy.c_str(), third.c_str()) != 0) throw std::runtime_error("link failed");
        names.push_back(third);
    }

    // Scans "Dups" and searches it for duplicates: one group, the copy with
    // both of its names.
    void scan_and_search() {
        const RootHandle root = engine.authorizeRoot(home + "/Dups").value();
        engine.beginSession(ScanRequest{.sessionId = "s1", .rootIds = {root.id}, .exclusions = {}}).value();
        for (int polls = 0;; ++polls) {
            ASSERT_LT(polls, 100'000) << "the scan did not end";
            if (engine.pollScan("s1").value().terminal) break;
        }
        const DuplicatesResult found =
            engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}).value();
        ASSERT_EQ(found.groups.size(), 1u);
        for (const DuplicateCopyRow& row : found.groups[0].copies) {
            if (row.displayPaths.size() > 1) {
                copyId = row.id;
                copyBytes = row.allocatedBytes;
                EXPECT_EQ(row.displayPaths, names);
            } else {
                keeperId = row.id;
            }
        }
        ASSERT_FALSE(copyId.empty());
        ASSERT_FALSE(keeperId.empty());
        ASSERT_GT(copyBytes, 0u);
    }

    CleanupPlan plan_copy() {
        return engine.prepareSelectedCleanup("s1", {copyId}, SelectionSource::Duplicates, {keeperId}).value();
    }

    // Confirms the plan, runs it and answers its result.
    CleanupResult run(const CleanupPlan& plan, const std::function<void()>& afterConfirm = {}) {
        const CleanupConfirmation confirmation = engine.confirmCleanup(plan.id).value();
        if (afterConfirm) afterConfirm();
        const MutationReceipt receipt = engine.startCleanup(plan.id, confirmation.token).value();
        workers.await_ended(++workersEnded);
        const MutationPoll poll = engine.pollMutation(receipt.operationId).value();
        const CleanupResult result =
            std::get<MutationFinalResultCleanup>(std::get<MutationPollFinal>(poll).result).result;
        EXPECT_TRUE(engine.releaseMutationResult(receipt.operationId).has_value());
        return result;
    }

    // Plans, confirms and runs Empty Trash on the worker; answers its result.
    EmptyTrashResult empty_trash(const EmptyTrashPlan& plan) {
        const EmptyTrashConfirmation confirmation =
            engine.confirmEmptyTrash(EmptyTrashAck{plan.planId, plan.itemCount, plan.totalBytes}).value();
        const MutationReceipt receipt = engine.startEmptyTrash(plan.planId, confirmation.token).value();
        workers.await_ended(++workersEnded);
        const MutationPoll poll = engine.pollMutation(receipt.operationId).value();
        const EmptyTrashResult result =
            std::get<MutationFinalResultEmptyTrash>(std::get<MutationPollFinal>(poll).result).result;
        EXPECT_TRUE(engine.releaseMutationResult(receipt.operationId).has_value());
        return result;
    }

    std::size_t trash_entries() const {
        if (!present_no_follow(trash_files())) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(trash_files()),
                                                      std::filesystem::directory_iterator()));
    }
};

TEST_F(DuplicateCopyCleanupTest, TheCopyLeavesUnderEveryNameAndIsCountedOnce) {
    scan_and_search();
    const CleanupPlan plan = plan_copy();
    EXPECT_EQ(plan.itemIds, std::vector<std::string>{copyId});
    EXPECT_TRUE(plan.rejected.empty());
    EXPECT_EQ(plan.totalBytes, copyBytes);

    const CleanupResult result = run(plan);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].itemId, copyId);
    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(result.items[0].outcome));
    EXPECT_EQ(cleanupResultKind(result), ResultKind::Success);
    EXPECT_FALSE(present_no_follow(copy));
    EXPECT_FALSE(present_no_follow(link)) << "the second name left too";
    EXPECT_TRUE(present_no_follow(kept));
    EXPECT_EQ(trash_entries(), 2u);
    // One object moved, under two names: its allocation counts once.
    EXPECT_EQ(result.accounting.movedAllocation, AllocationAmount(AllocationAmountMeasured{copyBytes}));
    EXPECT_EQ(result.accounting.freedBytes, copyBytes);

    // History has a row for each name, and the operation's figure once.
    const std::vector<HistoryOperation> history = engine.history().value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].status, HistoryOperationStatus::Completed);
    ASSERT_EQ(history[0].items.size(), 2u);
    EXPECT_EQ(history[0].items[0].itemId, copyId);
    EXPECT_EQ(history[0].items[0].name, "copy");
    EXPECT_EQ(history[0].items[1].itemId, copyId + ":name:1");
    EXPECT_EQ(history[0].items[1].name, "copy-link");
    for (const HistoryItem& item : history[0].items) {
        EXPECT_EQ(item.result, HistoryItemResult(HistoryItemResultMoved{})) << item.name;
        EXPECT_EQ(item.whereNow, WhereNow::InTrash) << item.name;
    }
    EXPECT_EQ(history[0].movedAllocation, AllocationAmount(AllocationAmountMeasured{copyBytes}));
}

TEST_F(DuplicateCopyCleanupTest, ANameThatCannotBeMovedLeavesTheCopyNotMovedAndNothingCounted) {
    scan_and_search();
    impl.cleanup->mover = std::make_shared<RefusingMover>(
        impl.cleanup->mover, [](std::string_view path) { return path.ends_with("/copy-link"); });

    const CleanupResult result = run(plan_copy());
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].outcome, ItemOutcome(ItemOutcomePermissionDenied{}));
    EXPECT_EQ(cleanupResultKind(result), ResultKind::Partial);
    // The first name went to the Trash; the content stays under the second.
    EXPECT_FALSE(present_no_follow(copy));
    EXPECT_TRUE(present_no_follow(link));
    EXPECT_EQ(result.accounting.movedAllocation, AllocationAmount(AllocationAmountMeasured{0}));
    EXPECT_EQ(result.accounting.freedBytes, 0u);

    // The journal tells each name's own story.
    const std::vector<HistoryOperation> history = engine.history().value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].status, HistoryOperationStatus::CompletedWithIssues);
    ASSERT_EQ(history[0].items.size(), 2u);
    EXPECT_EQ(history[0].items[0].result, HistoryItemResult(HistoryItemResultMoved{}));
    EXPECT_EQ(history[0].items[0].whereNow, WhereNow::InTrash);
    EXPECT_EQ(history[0].items[1].whereNow, WhereNow::NotMoved);
}

TEST_F(DuplicateCopyCleanupTest, ASecondNameReplacedSinceThePlanIsAChangeOfTheCopy) {
    scan_and_search();
    const CleanupPlan plan = plan_copy();
    ASSERT_EQ(::unlink(link.c_str()), 0);
    fixture.file("Dups/more/copy-link", "something else");

    const CleanupRevalidation revalidated = engine.revalidateCleanup(plan.id).value();
    EXPECT_EQ(revalidated.changed, (std::vector<RejectedItem>{{copyId, PlanRejection::ChangedSinceScan}}));
    EXPECT_EQ(engine.confirmCleanup(plan.id).error(), EngineError::PlanChanged);
}

TEST_F(DuplicateCopyCleanupTest, ASecondNameReplacedAfterConfirmationMovesNothing) {
    scan_and_search();
    const CleanupResult result = run(plan_copy(), [&] {
        ASSERT_EQ(::unlink(link.c_str()), 0);
        fixture.file("Dups/more/copy-link", "something else");
    });
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].outcome, ItemOutcome(ItemOutcomeChangedSinceScan{}));
    EXPECT_TRUE(present_no_follow(copy)) << "no name moves unless every name can";
    EXPECT_EQ(trash_entries(), 0u);
    EXPECT_EQ(result.accounting.movedAllocation, AllocationAmount(AllocationAmountMeasured{0}));
}

// A copy with a name made after the plan was confirmed would keep its content
// under that name: the run sees the link count differ from the plan's and
// moves nothing. Before confirmation, revalidation already tells.
TEST_F(DuplicateCopyCleanupTest, ALinkMadeAfterThePlanIsAChangeOfTheCopy) {
    scan_and_search();
    const std::string late = home + "/Dups/late-link";
    const CleanupResult result = run(plan_copy(), [&] { ASSERT_EQ(::link(copy.c_str(), late.c_str()), 0); });
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].outcome, ItemOutcome(ItemOutcomeChangedSinceScan{}));
    EXPECT_NE(cleanupResultKind(result), ResultKind::Success);
    EXPECT_TRUE(present_no_follow(copy));
    EXPECT_TRUE(present_no_follow(link));
    EXPECT_EQ(trash_entries(), 0u);
    EXPECT_EQ(result.accounting.movedAllocation, AllocationAmount(AllocationAmountMeasured{0}));

    const CleanupPlan planned = plan_copy();
    ASSERT_EQ(::unlink(late.c_str()), 0);
    const CleanupRevalidation revalidated = engine.revalidateCleanup(planned.id).value();
    EXPECT_EQ(revalidated.changed, (std::vector<RejectedItem>{{copyId, PlanRejection::ChangedSinceScan}}));
    EXPECT_EQ(engine.confirmCleanup(planned.id).error(), EngineError::PlanChanged);
}

// The copy under two and under three names.
class DuplicateCopyNamesTest : public DuplicateCopyCleanupTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        if (GetParam() == 3) add_third_name();
    }
};

INSTANTIATE_TEST_SUITE_P(TwoAndThreeNames, DuplicateCopyNamesTest, ::testing::Values(2, 3));

TEST_P(DuplicateCopyNamesTest, EmptyTrashDeletesTheCopyUnderEveryNameAndFreesItOnce) {
    scan_and_search();
    const CleanupResult moved = run(plan_copy());
    ASSERT_EQ(cleanupResultKind(moved), ResultKind::Success);
    EXPECT_EQ(moved.accounting.movedAllocation, AllocationAmount(AllocationAmountMeasured{copyBytes}));
    EXPECT_EQ(engine.history().value().front().movedAllocation, moved.accounting.movedAllocation);
    ASSERT_EQ(trash_entries(), names.size());

    // Every name is the engine's, and the object's space counts once.
    const TrashSummary listed = engine.listTrash().value();
    EXPECT_EQ(listed.oursCount, names.size());
    EXPECT_EQ(listed.userCount, 0u);
    EXPECT_EQ(listed.oursBytes, copyBytes);
    const EmptyTrashPlan plan = engine.planEmptyTrash().value();
    EXPECT_EQ(plan.itemCount, names.size());
    EXPECT_EQ(plan.totalBytes, copyBytes);

    const EmptyTrashResult emptied = empty_trash(plan);
    ASSERT_EQ(emptied.items.size(), names.size());
    for (const EmptyTrashItemResult& item : emptied.items) {
        EXPECT_EQ(item.outcome, EmptyTrashOutcome(EmptyTrashOutcomeDeleted{})) << item.itemId;
    }
    EXPECT_EQ(emptied.freedBytes, copyBytes);
    EXPECT_EQ(trash_entries(), 0u);
    EXPECT_EQ(engine.listTrash().value(), TrashSummary{});
    EXPECT_TRUE(present_no_follow(kept));

    // History's figure of the delete is the object's, once.
    const HistoryOperation deletion = engine.history().value().front();
    EXPECT_EQ(deletion.kind, OperationKind::PermanentDelete);
    EXPECT_EQ(deletion.status, HistoryOperationStatus::Completed);
    EXPECT_EQ(deletion.movedAllocation, AllocationAmount(AllocationAmountEstimated{copyBytes}));
}

// The last name could not be moved: the copy did not leave, History says what
// the result said, and Empty Trash holds out every name that did reach the
// Trash, since the content stays under the one that did not: it plans,
// counts and deletes none of them.
TEST_P(DuplicateCopyNamesTest, ACopyKeptBackUnderOneNameIsNeitherCountedNorDeleted) {
    scan_and_search();
    const std::string keptBack = names.back();
    impl.cleanup->mover = std::make_shared<RefusingMover>(
        impl.cleanup->mover, [&](std::string_view path) { return path == keptBack; });

    const CleanupResult result = run(plan_copy());
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].outcome, ItemOutcome(ItemOutcomePermissionDenied{}));
    EXPECT_EQ(cleanupResultKind(result), ResultKind::Partial);
    EXPECT_EQ(result.accounting.movedAllocation, AllocationAmount(AllocationAmountMeasured{0}));
    const std::vector<HistoryOperation> history = engine.history().value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].movedAllocation, result.accounting.movedAllocation);
    ASSERT_EQ(trash_entries(), names.size() - 1);

    const TrashSummary listed = engine.listTrash().value();
    EXPECT_EQ(listed.oursCount, names.size() - 1);
    const EmptyTrashPlan plan = engine.planEmptyTrash().value();
    EXPECT_EQ(plan.itemCount, 0u);
    EXPECT_EQ(plan.totalBytes, 0u);
    ASSERT_EQ(plan.heldItems.size(), names.size() - 1);
    for (const EmptyTrashHeldItem& held : plan.heldItems) {
        EXPECT_EQ(held.reason, EmptyTrashHoldReason::OtherNameOutsideTrash);
    }
    EXPECT_TRUE(engine.releaseEmptyTrash(plan.planId).has_value());
    EXPECT_EQ(trash_entries(), names.size() - 1);
    EXPECT_TRUE(present_no_follow(keptBack));
    EXPECT_EQ(engine.listTrash().value(), listed);
    EXPECT_EQ(engine.history().value().front().status, HistoryOperationStatus::CompletedWithIssues);
}

}  // namespace
}  // namespace mvengine
