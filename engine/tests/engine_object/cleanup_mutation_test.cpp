// The item executor and the Trash mover run as the engine's mutation:
// started through the mutation machinery's start helper, polled to the end,
// with the journal sink reporting to the running operation through its
// adapter. Shows the journal's records on disk, stops, the watchdog's
// timed-out item whose journal still says where it went, the journal that
// cannot be opened, and the accounting from free-space samples of the
// folders the items left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "cleanup/execute_test_support.h"
#include "cleanup/journal_slot.h"
#include "cleanup/journal_test_support.h"
#include "cleanup/journalled_run.h"
#include "engine_object/lib.h"
#include "engine_object/mutation_runs.h"
#include "lifecycle/mutation_executor.h"
#include "lifecycle/mutation_lifecycle.h"
#include "lifecycle/mutation_test_support.h"

namespace mvengine {
namespace {

using namespace std::chrono_literals;
using execute::ExecItem;
using execute_testing::ExecutorFixture;
using execute_testing::exists_no_follow;
using mutation_lifecycle::MutationRequest;
using mutation_lifecycle::Operation;
using mutation_lifecycle::PreparedAdmission;

// The one plan, token and operation id in play. request() sends this pair and ItemsExecutor admits
// no other, while the operation id it hands out is compared with the receipt, the journal records
// and History.
constexpr std::string_view planId = "plan-1";
constexpr std::string_view token = "token-1";
constexpr std::string_view operationId = "4b7a3c9e-0d1f-4e2a-9c3b-5d6e7f8a9b0c";

// Runs one confirmed plan of fixture items with the real executor, under
// the engine's journal slot and configuration.
class ItemsExecutor final : public mutation_lifecycle::MutationExecutor {
public:
    // Engine and fixture are kept by reference, so both must outlive the executor. The test class
    // sees to that by declaring its fixture before its engine, which also holds a pointer to the
    // executor.
    ItemsExecutor(Engine::Impl& engine, const ExecutorFixture& fixture, std::vector<ExecItem> items)
        : engine_(engine), fixture_(fixture), items_(std::move(items)) {}

    // Null until run() sets it. It stays here after the run so that a test can look at the entries
    // it retained.
    std::shared_ptr<cleanup::RunningMutation> running;
    std::shared_ptr<Operation> current;  // the run, once its worker runs it
    mutation_lifecycle::StopFlag stop = std::make_shared<std::atomic<bool>>(false);

    // Stands in for a plan table: the plan is checked before the token, so a request wrong in both
    // answers InvalidPlan. Nothing is marked as taken here, so the claim always succeeds and the
    // restore has nothing to put back.
    EngineResult<PreparedAdmission> prepare_admission(const MutationRequest& request) override {
        if (request.planId != planId) return std::unexpected(EngineError::InvalidPlan);
        if (request.token != token) return std::unexpected(EngineError::NotConfirmed);
        return PreparedAdmission{.operationId = std::string(operationId),
                                 .stopFlag = stop,
                                 .claim = [] { return EngineResult<void>(); },
                                 .restore = [] {}};
    }

    EngineResult<MutationFinalResult> run(const MutationRequest& request, Operation& operation) override {
        // Must be set before the items run, because the movers installed by the tests reach the
        // operation through it from inside a move. The shared pointer also keeps the operation
        // alive after run() returns.
        current = operation.shared_from_this();
        running = std::make_shared<cleanup::RunningMutation>(current);
        // Read when the run starts, not when the executor is built, so a mover or watchdog that a
        // test sets after use() still takes effect.
        const CleanupConfig& config = *engine_.cleanup;
        const execute::ExecContext context{.home = fixture_.home.home(),
                                           .deny_list = fixture_.denyList,
                                           .exclusions = {},
                                           .mover = *config.mover,
                                           .stop = *operation.identity().stopFlag,
                                           .in_use = nullptr};
        const cleanup::JournalledRun run{.operation_id = std::string(operationId),
                                         .kind = OperationKind::Cleanup,
                                         .observer = running};
        // Goes through the items and answers their outcomes together with the accounting. An item
        // that times out or is cancelled is an entry in the results, not an error of run(), which
        // is why a final result is returned in every case.
        cleanup::AccountedRun done = cleanup::execute_cleanup_items(*engine_.journal, config, run, context, items_);
        CleanupResult result;
        result.planId = request.planId;
        result.operationId = std::string(operationId);
        result.items = std::move(done.run.results);
        result.accounting = std::move(done.accounting);
        return MutationFinalResultCleanup{std::move(result)};
    }

    // Waits for the journal slot, unlike retry_pending_commit(), which answers Busy at once when
    // the slot is taken. The call inside needs its namespace: without it the name would find this
    // member instead.
    bool commit_pending() override {
        auto slot = engine_.journal->lock();
        return cleanup::commit_pending(slot);
    }

    // Tells two failures apart: Busy means the slot could not be had and nothing was tried,
    // JournalUnavailable means the retry itself did not succeed.
    EngineResult<void> retry_pending_commit(const std::string& id) override {
        auto slot = engine_.journal->try_lock();
        if (!slot) return std::unexpected(EngineError::Busy);
        if (!cleanup::retry_pending_commit(*slot, id)) return std::unexpected(EngineError::JournalUnavailable);
        return {};
    }

private:
    Engine::Impl& engine_;
    const ExecutorFixture& fixture_;
    std::vector<ExecItem> items_;
};

// Forwards to another mover, doing something first.
class BeforeEachMove final : public execute::TrashMover {
public:
    BeforeEachMove(std::shared_ptr<execute::TrashMover> next, std::function<void()> before)
        : next_(std::move(next)), before_(std::move(before)) {}
    // Passed on without the hook, so asking whether a Trash exists never triggers a stop or a
    // wait.
    bool trash_available(std::string_view path) override { return next_->trash_available(path); }
    execute::MoveResult trash(const execute::MoveSubject& subject) override {
        // The hook ends before the move is forwarded, so whatever it does or waits for has
        // happened while the item is still in its place.
        before_();
        return next_->trash(subject);
    }

private:
    std::shared_ptr<execute::TrashMover> next_;
    std::function<void()> before_;
};

// Member order matters: the engine's Impl is bound by reference and needs the engine built first,
// and members are destroyed in reverse, so the fixture goes last, after everything that refers to
// it.
class CleanupMutationTest : public ::testing::Test {
protected:
    ExecutorFixture fixture;
    Engine engine;
    Engine::Impl& impl = *engine.impl();
    std::shared_ptr<ItemsExecutor> executor;

    // Replaces the whole cleanup configuration, so a test must call it before changing the mover
    // or the watchdog; a later call would discard those changes. It must also come before the run,
    // which needs the executor set here.
    void use(std::vector<ExecItem> items) {
        impl.cleanup = CleanupConfig::with_home(fixture.home.home());
        executor = std::make_shared<ItemsExecutor>(impl, fixture, std::move(items));
        impl.mutation_runner->executor = executor;
    }

    MutationRequest request() const {
        return MutationRequest{.kind = MutationKind::Cleanup,
                               .planId = std::string(planId),
                               .token = std::string(token),
                               .running = std::nullopt};
    }

    // Starts the run and polls it until it settles.
    CleanupResult run_to_end() {
        const MutationReceipt receipt = mutation_runs::start_mutation_closed(impl, request(), std::nullopt).value();
        EXPECT_EQ(receipt.operationId, operationId);
        auto result = mutation_runs::wait_mutation(impl, receipt.operationId);
        // Throws because a gtest ASSERT cannot be used in a function that returns a value. The
        // exception fails the test and names the engine's error.
        if (!result) throw std::runtime_error(std::string("run failed: ") + std::string(caseName(result.error())));
        return std::get<MutationFinalResultCleanup>(*result).result;
    }

    // Reads the files in the journal's folder instead of asking the engine, so the tests check
    // what was really written.
    std::vector<journal::Rec> journal_records() const {
        return journal_testing::records_in(cleanup::journal_directory(fixture.home.home()));
    }

    // Drops the item ids but keeps the order, so comparisons are by position: the first outcome
    // belongs to the first item given to use().
    std::vector<ItemOutcome> outcomes(const CleanupResult& result) const {
        std::vector<ItemOutcome> found;
        for (const ItemResult& item : result.items) found.push_back(item.outcome);
        return found;
    }
};

TEST_F(CleanupMutationTest, AFileAndAFolderMoveAndTheJournalSaysWhereTheyWent) {
    const std::string file = fixture.file("report.txt", "report");
    const std::string folder = fixture.folder("cache");
    fixture.file("cache/blob", std::string(5000, 'c'));
    use({fixture.by_rule("f", file), fixture.by_rule("d", folder, 1 << 20)});

    const CleanupResult result = run_to_end();
    EXPECT_EQ(outcomes(result), (std::vector<ItemOutcome>{ItemOutcomeTrashed{fixture.trash_files() + "/report.txt"},
                                                          ItemOutcomeTrashed{fixture.trash_files() + "/cache"}}));
    EXPECT_EQ(cleanupResultKind(result), ResultKind::Success);
    // Free space was sampled on the folders the items left, which still
    // exist afterwards, so the freed figure is known.
    EXPECT_TRUE(result.accounting.freeBeforeBytes.has_value());
    EXPECT_TRUE(result.accounting.freeAfterBytes.has_value());
    ASSERT_TRUE(result.accounting.freedBytes.has_value());
    // Reduces the variant to a number: an alternative with a byte count gives that count, any
    // other gives 0. The check for more than 0 below therefore also fails when the amount is
    // unavailable.
    const std::uint64_t moved = std::visit(
        [](const auto& amount) -> std::uint64_t {
            if constexpr (requires { amount.bytes; }) return amount.bytes;
            return 0;
        },
        result.accounting.movedAllocation);
    EXPECT_GT(moved, 0u);
    EXPECT_LE(*result.accounting.freedBytes, moved);

    const std::vector<journal::Rec> records = journal_records();
    // One begin, one plan, two outcomes and one end. The outcomes therefore sit at 2 and 3, in
    // plan order, and the end at 4.
    ASSERT_EQ(records.size(), 5u);
    const auto& begin = std::get<journal::BeginBody>(records[0].body);
    EXPECT_EQ(begin, (journal::BeginBody{std::string(operationId), 2, OperationKind::Cleanup}));
    const auto& plan = std::get<journal::PlanBody>(records[1].body);
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.items[0].path_hex, journal::hex(file));
    for (std::size_t index = 0; index < 2; ++index) {
        const auto& outcome = std::get<journal::OutcomeBody>(records[2 + index].body);
        EXPECT_EQ(outcome.item, index == 0 ? "f" : "d");
        EXPECT_EQ(outcome.outcome.tag, "trashed");
        // A rename keeps the inode, so the same number at the destination shows that the planned
        // object itself arrived, not a copy of it.
        EXPECT_EQ(outcome.dest_identity->ino, plan.items[index].planned.ino);
        EXPECT_EQ(outcome.destination_kind,
                  index == 0 ? journal::DestinationKind::RegularFile : journal::DestinationKind::Directory);
        EXPECT_TRUE(outcome.allocation.has_value());
    }
    EXPECT_EQ(std::get<journal::EndBody>(records[4].body), (journal::EndBody{std::string(operationId), false}));
    // The running operation kept every entry as it finished.
    EXPECT_EQ(executor->running->retained().size(), 2u);

    // History reads the run back with its moved allocation.
    impl.cleanup = CleanupConfig::with_home(fixture.home.home());
    const auto history = engine.history().value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].operationId, operationId);
    EXPECT_EQ(history[0].status, HistoryOperationStatus::Completed);
    EXPECT_EQ(history[0].movedAllocation, result.accounting.movedAllocation);
}

TEST_F(CleanupMutationTest, AStopCancelsEveryItemNotMovedYet) {
    const std::vector<std::string> paths = {fixture.file("one"), fixture.file("two"), fixture.file("three")};
    use({fixture.selected("one", paths[0]), fixture.selected("two", paths[1]), fixture.selected("three", paths[2])});
    // The stop arrives while the first item is being moved.
    impl.cleanup->mover =
        std::make_shared<BeforeEachMove>(impl.cleanup->mover, [&] { executor->current->request_stop(); });

    const CleanupResult result = run_to_end();
    // The stop does not undo or interrupt the move it arrives in: the first item still reaches the
    // Trash, and only the two after it are cancelled.
    EXPECT_EQ(outcomes(result),
              (std::vector<ItemOutcome>{ItemOutcomeTrashed{fixture.trash_files() + "/one"}, ItemOutcomeCancelled{},
                                        ItemOutcomeCancelled{}}));
    EXPECT_EQ(cleanupResultKind(result), ResultKind::Stopped);
    EXPECT_TRUE(exists_no_follow(paths[1]) && exists_no_follow(paths[2]));
    const std::vector<journal::Rec> records = journal_records();
    // Begin, plan, three outcomes and end: cancelled items get a record of their own, here at 3
    // and 4, although nothing was done to them.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(std::get<journal::OutcomeBody>(records[3].body).outcome.tag, "cancelled");
    EXPECT_EQ(std::get<journal::OutcomeBody>(records[4].body).observed, std::nullopt);
}

TEST_F(CleanupMutationTest, AnItemPastItsWatchdogIsTimedOutButTheJournalKnowsWhereItWent) {
    const std::string slow = fixture.file("slow", "s");
    const std::string later = fixture.file("later", "l");
    use({fixture.selected("slow", slow), fixture.selected("later", later)});
    // Long enough for the checks before the move, which the watchdog bounds
    // too; the move itself waits until the watchdog has fired.
    impl.cleanup->watchdog = 1s;
    // The old mover is copied into the wrapper before the assignment replaces it, so the wrapper
    // forwards to the real one. Once the wait ends the move is still carried out, after the item
    // has been given up as timed out.
    impl.cleanup->mover = std::make_shared<BeforeEachMove>(impl.cleanup->mover, [&] {
        mutation_testing::await_stage(*executor->current, MutationStage::PhysicalPending);
    });

    const CleanupResult result = run_to_end();
    // The timeout also ends the run for the items behind it: the second is cancelled without being
    // tried.
    EXPECT_EQ(outcomes(result), (std::vector<ItemOutcome>{ItemOutcomeTimedOut{}, ItemOutcomeCancelled{}}));
    EXPECT_FALSE(exists_no_follow(slow));
    EXPECT_TRUE(exists_no_follow(later));
    // The move may or may not have happened, as far as the caller knows.
    EXPECT_EQ(result.accounting.movedAllocation, AllocationAmount(AllocationAmountUnavailable{}));
    EXPECT_EQ(result.accounting.freedBytes, std::nullopt);
    EXPECT_NE(std::find(result.accounting.estimateReasons.begin(), result.accounting.estimateReasons.end(),
                        EstimateReason::MoveOutcomeUncertain),
              result.accounting.estimateReasons.end());

    const std::vector<journal::Rec> records = journal_records();
    ASSERT_EQ(records.size(), 5u);
    // The first outcome record, at 2 after begin and plan, is for the slow item. It says trashed
    // and names the destination, where the result above could only say timed out.
    const auto& moved = std::get<journal::OutcomeBody>(records[2].body);
    EXPECT_EQ(moved.outcome.tag, "trashed");
    EXPECT_EQ(moved.outcome.dest, fixture.trash_files() + "/slow");
}

TEST_F(CleanupMutationTest, NothingMovesWhenTheJournalCannotBeOpened) {
    const std::string file = fixture.file("kept");
    use({fixture.selected("kept", file)});
    // Another writer holds the journal.
    auto holder = journal_testing::open_or_fail(cleanup::journal_directory(fixture.home.home()));

    // Called directly because run_to_end() throws on a failed run, and here the error is the
    // expected answer.
    const auto result = mutation_runs::execute_mutation(impl, request());
    EXPECT_EQ(result.error(), EngineError::JournalUnavailable);
    EXPECT_TRUE(exists_no_follow(file));
    // Not even the Trash folder was created, so the run ended before any preparation for a move.
    EXPECT_FALSE(exists_no_follow(fixture.home.at(".local/share/Trash")));
}

}  // namespace
}  // namespace mvengine
