// The Trash through the engine: listTrash, and Empty Trash's plan, confirm,
// start, execute, cancel and release over own items that the real executor
// moved under the engine's own journal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "cleanup/trash_test_support.h"
#include "engine_object/lib.h"
#include "engine_object/mutation_runs.h"

namespace mvengine {
namespace {

using trash_testing::echo_of;
using trash_testing::exists_no_follow;
using trash_testing::TrashFixture;

// A worker spawner that holds the run back until the test lets it go.
struct HeldWorker {
    // Empty until a start calls the spawner. After that it holds the whole run, which the test
    // calls on its own thread at the moment it chooses.
    std::function<void()> body;

    // The returned callable captures this, so the HeldWorker must still be alive when a start
    // calls it. A second start through the same spawner would replace the run held in body.
    mutation_runs::WorkerSpawner spawner() {
        return [this](std::function<void()> run) -> std::optional<std::thread> {
            body = std::move(run);
            // The spawner has to answer with a thread, so it gives one that ends at once. The run
            // itself never executes on it.
            return std::thread([] {});
        };
    }
};

// Joins a Trash fixture and an engine on the same home and the same journal, so that what the
// fixture trashes counts as the engine's own. Tests reach into impl to swap the configuration or
// the worker spawner.
class EmptyTrashEngineTest : public ::testing::Test {
protected:
    TrashFixture fixture;
    Engine engine;
    // Members are initialized in declaration order, so this reference has to stay below engine.
    Engine::Impl& impl = *engine.impl();

    void SetUp() override {
        // Points the engine at the fixture's home. Without it the Trash calls would work on
        // whatever home the engine was constructed with.
        impl.cleanup = fixture.config;
        // Must come before the first item is trashed: an item counts as own only through the
        // journal, so the fixture's moves have to be recorded in the one the engine reads.
        fixture.slot = impl.journal;
    }

    // Two own items and one of the user's.
    void fill_trash() {
        const std::string report = fixture.exec.file("report.txt", "figures");
        // Only the folder is handed to the Trash below, so this file travels inside it and the
        // Trash gains two own items, not three.
        fixture.exec.file("cache/a.bin", "aaaa");
        fixture.trash({report, fixture.exec.root + "/cache"});
        fixture.user_file("letter.txt");
    }

    // A planned, confirmed and started Empty Trash over a filled Trash, its
    // worker held back.
    struct Started {
        // Tests unpack this struct by position with a structured binding, so the order plan,
        // confirmation, receipt is part of its use.
        EmptyTrashPlan plan;
        EmptyTrashConfirmation confirmation;
        MutationReceipt receipt;
    };
    // Takes the plan through confirm and start. On return the run owns the plan but has deleted
    // nothing, because its body waits in the worker. Each value() throws if a step is refused,
    // which fails the test at that step.
    Started start_held(HeldWorker& worker) {
        fill_trash();
        // Has to be replaced before startEmptyTrash, which hands the run to whatever spawner is
        // set at that time.
        impl.mutation_runner->spawn = worker.spawner();
        Started started;
        started.plan = engine.planEmptyTrash().value();
        started.confirmation = engine.confirmEmptyTrash(echo_of(started.plan)).value();
        started.receipt = engine.startEmptyTrash(started.plan.planId, started.confirmation.token).value();
        return started;
    }

    std::vector<std::string> info_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fixture.info())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives entries in no specified order, so the names are sorted to be
        // comparable with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(EmptyTrashEngineTest, WithoutACleanupConfigurationEveryTrashOperationIsUnsupported) {
    // From here the engine has no home to work on, although the fixture's Trash still exists.
    impl.cleanup.reset();
    EXPECT_EQ(engine.listTrash().error(), EngineError::Unsupported);
    EXPECT_EQ(engine.planEmptyTrash().error(), EngineError::Unsupported);
    // The ids and tokens from here on are made up. With a configuration an unknown plan is
    // InvalidPlan, so Unsupported shows that the missing configuration takes precedence over the
    // plan lookup.
    EXPECT_EQ(engine.confirmEmptyTrash(EmptyTrashAck{"p", 0, 0}).error(), EngineError::Unsupported);
    EXPECT_EQ(engine.startEmptyTrash("p", "t").error(), EngineError::Unsupported);
    EXPECT_EQ(engine.executeEmptyTrash("p", "t").error(), EngineError::Unsupported);
    EXPECT_EQ(engine.cancelEmptyTrash("p").error(), EngineError::Unsupported);
    EXPECT_EQ(engine.releaseEmptyTrash("p").error(), EngineError::Unsupported);
}

TEST_F(EmptyTrashEngineTest, ListTrashCountsOwnItemsApartFromTheUsers) {
    // A Trash that nothing was put into answers a default summary, not an error.
    EXPECT_EQ(engine.listTrash().value(), TrashSummary{});
    fill_trash();
    const TrashSummary summary = engine.listTrash().value();
    EXPECT_EQ(summary.oursCount, 2u);
    EXPECT_EQ(summary.userCount, 1u);
    EXPECT_EQ(summary.unreadableFolders, 0u);
    // Compared with the fixture's own listing because allocated sizes depend on the file system
    // and cannot be written as literals.
    EXPECT_EQ(summary.oursBytes, fixture.listing().ours_bytes());
    // Keeps the comparison above from passing with zero on both sides.
    EXPECT_GT(summary.oursBytes, 0u);
}

TEST_F(EmptyTrashEngineTest, AJournalThatCannotBeOpenedFailsTheListing) {
    // Without the journal nothing can be proven own: the journal's folder is
    // taken by a file.
    const std::filesystem::path journal = cleanup::journal_directory(fixture.exec.home.home());
    std::filesystem::create_directories(journal.parent_path());
    // Replacing the mode gives the parent exactly read, write and search for its owner, whatever
    // the umask left, so the file written below is the obstacle the engine meets.
    std::filesystem::permissions(journal.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    journal_testing::write_file(journal, "not a folder");
    EXPECT_EQ(engine.listTrash().error(), EngineError::JournalUnavailable);
    // Planning fails in the same way instead of giving a plan with zero items, which would read as
    // if nothing in the Trash were ours.
    EXPECT_EQ(engine.planEmptyTrash().error(), EngineError::JournalUnavailable);
}

TEST_F(EmptyTrashEngineTest, EmptyTrashDeletesOnlyOwnItemsAndLeavesNoOrphanRecord) {
    fill_trash();
    const EmptyTrashPlan plan = engine.planEmptyTrash().value();
    EXPECT_EQ(plan.itemCount, 2u);
    EXPECT_EQ(plan.userCount, 1u);
    // The sizes are taken from the plan itself, so this line checks ids, order and the folder
    // flag. The folder cache is t0 and report.txt is t1, although report.txt was passed to the
    // Trash first.
    EXPECT_EQ(plan.items, (std::vector<EmptyTrashItem>{{"t0", plan.items[0].allocatedBytes, true},
                                                       {"t1", plan.items[1].allocatedBytes, false}}));
    // The echo repeats the plan's id, item count and total bytes. Only an exact match earns the
    // token that execution asks for.
    const EmptyTrashConfirmation confirmation = engine.confirmEmptyTrash(echo_of(plan)).value();
    EXPECT_EQ(confirmation.planId, plan.planId);

    // Execution runs directly from a confirmed plan, with no startEmptyTrash before it, and
    // answers the result to the caller. The plan's id becomes the operation's id, which is also
    // how History lists it.
    const EmptyTrashResult result = engine.executeEmptyTrash(plan.planId, confirmation.token).value();
    EXPECT_EQ(result.operationId, plan.planId);
    EXPECT_EQ(result.items, (std::vector<EmptyTrashItemResult>{{"t0", EmptyTrashOutcomeDeleted{}},
                                                               {"t1", EmptyTrashOutcomeDeleted{}}}));
    // The promise made at planning and the amount reported afterwards must agree to the byte.
    EXPECT_EQ(result.freedBytes, plan.totalBytes);
    EXPECT_EQ(result.journalErrors, 0u);
    EXPECT_FALSE(exists_no_follow(fixture.in_trash("report.txt")));
    EXPECT_FALSE(exists_no_follow(fixture.in_trash("cache")));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("letter.txt")));
    // The records of both deleted items went with them. The one left belongs to the user's
    // letter.txt, which is still in place.
    EXPECT_EQ(info_names(), std::vector<std::string>{"letter.txt.trashinfo"});
    // The single 1 is the user's item; own count and own bytes are back to zero.
    EXPECT_EQ(engine.listTrash().value(), (TrashSummary{0, 0, 1, 0}));

    // History shows the permanent delete; the plan is spent.
    const std::vector<HistoryOperation> history = engine.history().value();
    // An assertion that stops the test, because front() on an empty vector is undefined.
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().operationId, plan.planId);
    EXPECT_EQ(history.front().kind, OperationKind::PermanentDelete);
    EXPECT_EQ(history.front().status, HistoryOperationStatus::Completed);
    // Even the token that was valid a moment ago cannot run the plan twice.
    EXPECT_EQ(engine.executeEmptyTrash(plan.planId, confirmation.token).error(), EngineError::InvalidPlan);
    // Release still succeeds on a spent plan, so a caller can release without first finding out
    // how the plan ended.
    EXPECT_TRUE(engine.releaseEmptyTrash(plan.planId).has_value());
}

// The sheet's promise is what the run frees: a file of ours that keeps a
// name outside the Trash is listed apart, with its reason, and counted
// nowhere in the plan.
TEST_F(EmptyTrashEngineTest, AFileWithANameOutsideTheTrashIsListedApartAndNeverCounted) {
    const std::string linked = fixture.exec.file("linked.bin", std::string(20'000, 'l'));
    // The hard link is made before the move, so the trashed file has a second name from the start.
    // Removing the name in the Trash would then free none of its data. The test means nothing
    // without that link, hence the assertion.
    ASSERT_EQ(::link(linked.c_str(), (fixture.exec.home.top() + "/outside.bin").c_str()), 0);
    fixture.trash({linked, fixture.exec.file("report.txt", "figures")});
    // Measured on disk instead of using the length written: with 4096-byte blocks, for example,
    // 20,000 bytes take five blocks, or 20,480 bytes.
    const std::uint64_t linkedBytes = trash_testing::allocated(fixture.in_trash("linked.bin"));
    const std::uint64_t reportBytes = trash_testing::allocated(fixture.in_trash("report.txt"));

    const EmptyTrashPlan plan = engine.planEmptyTrash().value();
    EXPECT_EQ(plan.itemCount, 1u);
    // The held file takes no id, so report.txt is t0 and nothing is numbered t1.
    EXPECT_EQ(plan.items, (std::vector<EmptyTrashItem>{{"t0", reportBytes, false}}));
    // linkedBytes is absent from the total, so the echo that the user confirms does not include it
    // either.
    EXPECT_EQ(plan.totalBytes, reportBytes);
    EXPECT_EQ(plan.heldItems, (std::vector<EmptyTrashHeldItem>{
                                  {linkedBytes, false, EmptyTrashHoldReason::OtherNameOutsideTrash}}));
    EXPECT_EQ(plan.userCount, 0u);

    const EmptyTrashConfirmation confirmation = engine.confirmEmptyTrash(echo_of(plan)).value();
    const EmptyTrashResult result = engine.executeEmptyTrash(plan.planId, confirmation.token).value();
    EXPECT_EQ(result.items, (std::vector<EmptyTrashItemResult>{{"t0", EmptyTrashOutcomeDeleted{}}}));
    EXPECT_EQ(result.freedBytes, plan.totalBytes);
    // The held file is left where it was, since it was never among the items to delete.
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("linked.bin")));
    EXPECT_FALSE(exists_no_follow(fixture.in_trash("report.txt")));
    // Still held on the next Empty Trash, and never reported as a failure.
    const EmptyTrashPlan again = engine.planEmptyTrash().value();
    // Planning still succeeds with nothing to delete. The held file alone does not raise the item
    // count.
    EXPECT_EQ(again.itemCount, 0u);
    EXPECT_EQ(again.heldItems.size(), 1u);
    EXPECT_TRUE(engine.releaseEmptyTrash(again.planId).has_value());
}

// A cleaned folder whose file keeps a name outside the Trash: Empty Trash
// still deletes the folder, but promises, reports and records only what that
// frees, which is what the file system gains; the item says how much the
// other name keeps, and the Trash's own figure promises no more.
TEST_F(EmptyTrashEngineTest, AFolderWhoseFileKeepsANameOutsideFreesOnlyTheRest) {
    const std::string log = fixture.exec.file("dirH/big.log", std::string(300'000, 'l'));
    const std::string outside = fixture.exec.home.folder("Outside");
    // Gives the file inside the folder a second name. The folder itself has no such name, which is
    // why it is deleted here and not held back like a single linked file.
    ASSERT_EQ(::link(log.c_str(), (outside + "/big-out").c_str()), 0);
    fixture.trash({fixture.exec.root + "/dirH"});
    const std::uint64_t logBytes = trash_testing::allocated(fixture.in_trash("dirH") + "/big.log");
    const std::uint64_t folderBytes = trash_testing::allocated(fixture.in_trash("dirH"));
    // The three places cover the Trash, the folder the item came from and the file's other name.
    // The log's blocks therefore stay counted after the deletion, as they do on the disk.
    const std::vector<std::string> everywhere{fixture.files(), fixture.exec.root, outside};
    // Taken after the move into the Trash, so the difference measured later is due to Empty Trash
    // alone.
    const std::uint64_t before = trash_testing::occupied(everywhere);

    const EmptyTrashPlan plan = engine.planEmptyTrash().value();
    // The promised size is the folder's own allocation. The log's allocation is carried apart, in
    // the last field, as what the other name keeps.
    EXPECT_EQ(plan.items, (std::vector<EmptyTrashItem>{{"t0", folderBytes, true, logBytes}}));
    EXPECT_EQ(plan.totalBytes, folderBytes);
    EXPECT_TRUE(plan.heldItems.empty());
    // The listing leaves out the log's bytes too, so the figure shown before planning equals the
    // plan's total.
    EXPECT_EQ(engine.listTrash().value().oursBytes, plan.totalBytes);

    const EmptyTrashConfirmation confirmation = engine.confirmEmptyTrash(echo_of(plan)).value();
    const EmptyTrashResult result = engine.executeEmptyTrash(plan.planId, confirmation.token).value();
    EXPECT_EQ(result.items, (std::vector<EmptyTrashItemResult>{{"t0", EmptyTrashOutcomeDeleted{}}}));
    EXPECT_EQ(result.freedBytes, plan.totalBytes);
    // Checks the engine's figure against the disk: what the three places lost must be exactly what
    // was reported as freed.
    EXPECT_EQ(before - trash_testing::occupied(everywhere), result.freedBytes);
    EXPECT_FALSE(exists_no_follow(fixture.in_trash("dirH")));
    // Deleting the folder removed one name of the log, and its content stays complete under the
    // other.
    EXPECT_EQ(std::filesystem::file_size(outside + "/big-out"), 300'000u);
    // The journalled amount is the plan's total without the log's bytes, and it is marked as an
    // estimate.
    EXPECT_EQ(engine.history().value().front().movedAllocation,
              AllocationAmount(AllocationAmountEstimated{plan.totalBytes}));
}

TEST_F(EmptyTrashEngineTest, AnEchoOffByOneIsPlanChangedAndThePlanStaysPlanned) {
    fill_trash();
    const EmptyTrashPlan plan = engine.planEmptyTrash().value();
    EmptyTrashAck oneByteMore = echo_of(plan);
    // Each altered echo is wrong in one field only, so each field is shown to be compared. If the
    // plan says two items, an echo of one is refused even with the right byte total.
    ++oneByteMore.totalBytes;
    EmptyTrashAck oneItemFewer = echo_of(plan);
    --oneItemFewer.itemCount;
    EXPECT_EQ(engine.confirmEmptyTrash(oneByteMore).error(), EngineError::PlanChanged);
    EXPECT_EQ(engine.confirmEmptyTrash(oneItemFewer).error(), EngineError::PlanChanged);
    // The counts are right here and only the id is wrong. PlanChanged is for a known plan with
    // other figures, InvalidPlan for an id that is not held.
    EXPECT_EQ(engine.confirmEmptyTrash(EmptyTrashAck{"unknown", plan.itemCount, plan.totalBytes}).error(),
              EngineError::InvalidPlan);
    // Still planned: no token runs it, and the exact echo confirms it.
    EXPECT_EQ(engine.startEmptyTrash(plan.planId, "guess").error(), EngineError::NotConfirmed);
    const EmptyTrashConfirmation first = engine.confirmEmptyTrash(echo_of(plan)).value();
    // Confirming again is allowed while the plan has not started, and the newer token replaces the
    // older one.
    const EmptyTrashConfirmation second = engine.confirmEmptyTrash(echo_of(plan)).value();
    EXPECT_NE(first.token, second.token);
    // The refusal of the older token spends nothing: the plan and the newer token still work
    // below.
    EXPECT_EQ(engine.executeEmptyTrash(plan.planId, first.token).error(), EngineError::NotConfirmed);
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("report.txt")));
    EXPECT_TRUE(engine.executeEmptyTrash(plan.planId, second.token).has_value());
    EXPECT_FALSE(exists_no_follow(fixture.in_trash("report.txt")));
}

TEST_F(EmptyTrashEngineTest, TheFifthPlanEvictsTheOldest) {
    fill_trash();
    std::vector<EmptyTrashPlan> plans;
    // Nothing is released between the calls, so the fifth plan pushes out plans[0], and the plans
    // at indexes 1 to 4 remain.
    for (int index = 0; index < 5; ++index) plans.push_back(engine.planEmptyTrash().value());
    EXPECT_EQ(engine.confirmEmptyTrash(echo_of(plans[0])).error(), EngineError::InvalidPlan);
    for (int index = 1; index < 5; ++index) {
        // All four have to survive, which shows that eviction took one plan and did not clear the
        // table.
        EXPECT_TRUE(engine.confirmEmptyTrash(echo_of(plans[index])).has_value()) << index;
    }
    EXPECT_EQ(engine.cancelEmptyTrash(plans[0].planId).error(), EngineError::InvalidPlan);
    // For an evicted plan, cancel is an error but release is not.
    EXPECT_TRUE(engine.releaseEmptyTrash(plans[0].planId).has_value());
}

TEST_F(EmptyTrashEngineTest, ARunOwnsItsPlanUntilItEnds) {
    HeldWorker worker;
    const auto [plan, confirmation, receipt] = start_held(worker);
    EXPECT_EQ(receipt.operationId, plan.planId);
    EXPECT_EQ(receipt.kind, MutationKind::EmptyTrash);
    // The same start again answers the same receipt.
    EXPECT_EQ(engine.startEmptyTrash(plan.planId, confirmation.token).value(), receipt);

    // The run has not executed a single step yet. The plan belongs to it from the moment of the
    // start, not from its first deletion.
    EXPECT_EQ(engine.releaseEmptyTrash(plan.planId).error(), EngineError::Busy);
    EXPECT_EQ(engine.confirmEmptyTrash(echo_of(plan)).error(), EngineError::Busy);
    // Calling an empty std::function would throw, so the test stops here if the start never
    // reached the spawner.
    ASSERT_TRUE(worker.body);
    // The whole Empty Trash happens inside this call, on the test's thread.
    worker.body();
    auto settled = mutation_runs::wait_mutation(impl, receipt.operationId);
    ASSERT_TRUE(settled.has_value());
    // std::get throws if the answer is of another mutation kind. The reference points into
    // settled, which has to outlive it.
    const EmptyTrashResult& result = std::get<MutationFinalResultEmptyTrash>(*settled).result;
    EXPECT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.freedBytes, plan.totalBytes);
    EXPECT_FALSE(exists_no_follow(fixture.in_trash("report.txt")));
    // Once the run is over, the refusal changes from Busy to InvalidPlan, because the plan is
    // spent.
    EXPECT_EQ(engine.confirmEmptyTrash(echo_of(plan)).error(), EngineError::InvalidPlan);
}

TEST_F(EmptyTrashEngineTest, APlanCancelledBeforeItsRunDeletesNothing) {
    HeldWorker worker;
    const auto [plan, confirmation, receipt] = start_held(worker);
    // Cancelling is accepted in the state where confirm and release answer Busy.
    EXPECT_TRUE(engine.cancelEmptyTrash(plan.planId).has_value());
    // The held run still has to be called after the cancel. It finds the plan cancelled, touches
    // no item and settles the operation.
    worker.body();
    EXPECT_EQ(mutation_runs::wait_mutation(impl, receipt.operationId).error(), EngineError::Cancelled);
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("report.txt")));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("cache")));
    EXPECT_EQ(engine.cancelEmptyTrash("unknown").error(), EngineError::InvalidPlan);
    // With the run over, release is no longer Busy.
    EXPECT_TRUE(engine.releaseEmptyTrash(plan.planId).has_value());
}

// A poller that has just seen a run's final answer reads History (the
// window shows what was deleted): the journal calls must find the run over,
// whether it deleted everything or was stopped before it began.
TEST(EmptyTrashAnswerTest, TheJournalIsFreeTheMomentARunsAnswerIsPublished) {
    struct Case {
        const char* name;
        bool stopBeforeRun;
        // Says two things about a case: the published answer is a final one and not a rejection,
        // and History holds a row for the run.
        bool final;
    };
    for (const Case test : {Case{"deleted", false, true}, Case{"stopped before it began", true, false}}) {
        SCOPED_TRACE(test.name);
        // Each case gets a Trash and an engine of its own, so a cleared History or a cancelled
        // plan cannot leak into the next.
        TrashFixture trash;
        Engine engine;
        Engine::Impl& impl = *engine.impl();
        impl.cleanup = trash.config;
        trash.slot = impl.journal;
        trash.trash({trash.exec.file("report.txt", "figures")});

        struct Reads {
            // Each read is optional so that a callback that never ran can be told from a call that
            // answered an error.
            std::optional<MutationPoll> answer;
            std::optional<EngineResult<JournalOpenReport>> opened;
            std::optional<EngineResult<std::vector<HistoryOperation>>> history;
            std::optional<EngineResult<std::uint32_t>> cleared;
        } reads;
        // Runs on the worker, between the answer's publication and whatever
        // the worker does after it.
        impl.mutation_runner->published = [&](const std::string& operationId) {
            reads.answer = engine.pollMutation(operationId).value();
            reads.opened = engine.openJournal();
            reads.history = engine.history();
            // Comes last on purpose, since clearing first would remove the row that the history
            // call has to find.
            reads.cleared = engine.clearHistory();
        };
        HeldWorker worker;
        impl.mutation_runner->spawn = worker.spawner();
        const EmptyTrashPlan plan = engine.planEmptyTrash().value();
        const EmptyTrashConfirmation confirmation = engine.confirmEmptyTrash(echo_of(plan)).value();
        const MutationReceipt receipt = engine.startEmptyTrash(plan.planId, confirmation.token).value();
        // The cancel falls between the start and the body, so the run ends before its first
        // deletion.
        if (test.stopBeforeRun) {
            EXPECT_TRUE(engine.cancelEmptyTrash(plan.planId).has_value());
        }
        worker.body();

        // Stops the test if the callback was not called, as the lines below dereference what it
        // stored.
        ASSERT_TRUE(reads.answer.has_value());
        EXPECT_EQ(std::holds_alternative<MutationPollFinal>(*reads.answer), test.final);
        EXPECT_EQ(std::holds_alternative<MutationPollRejected>(*reads.answer), !test.final);
        ASSERT_TRUE(reads.opened && reads.history && reads.cleared);
        // The message is built only when the expectation fails, so error() is not called on a
        // successful result.
        EXPECT_TRUE(reads.opened->has_value()) << message(reads.opened->error());
        ASSERT_TRUE(reads.history->has_value()) << message(reads.history->error());
        const std::vector<HistoryOperation>& rows = **reads.history;
        // Looks for the plan's id instead of counting rows. A run stopped before it began must
        // leave no row of its own.
        EXPECT_EQ(std::any_of(rows.begin(), rows.end(),
                              [&](const HistoryOperation& row) { return row.operationId == plan.planId; }),
                  test.final);
        EXPECT_TRUE(reads.cleared->has_value()) << message(reads.cleared->error());
        EXPECT_TRUE(engine.releaseMutationResult(receipt.operationId).has_value());
    }
}

}  // namespace
}  // namespace mvengine
