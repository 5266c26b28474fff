// Destructive runs through the engine object with a fake executor: admission
// and receipts, the worker thread, the item watchdog, stops, uncertain
// outcomes, the blocking execute helper and concurrent observers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "engine_object/lib.h"
#include "engine_object/mutation_runs.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/lifecycle_test_support.h"
#include "lifecycle/mutation_lifecycle.h"
#include "lifecycle/mutation_test_support.h"

namespace mvengine {
namespace {

using namespace std::chrono_literals;
using mutation_lifecycle::MutationRequest;
using mutation_testing::FakeExecutor;
using mutation_testing::Gate;
using mutation_testing::TestSpawner;

MutationRequest cleanup(const std::string& planId, const std::string& token) {
    return MutationRequest{.kind = MutationKind::Cleanup, .planId = planId, .token = token, .running = std::nullopt};
}

// Both std::get calls throw when the run did not settle as final or its result is of another kind,
// so a wrong outcome fails the test instead of reading as an empty list.
std::vector<ItemResult> items_of(const MutationPoll& poll) {
    return std::get<MutationFinalResultCleanup>(std::get<MutationPollFinal>(poll).result).result.items;
}

// Puts a fake executor and a controllable spawner into a real engine and adds two plans ready to
// start. The engine is declared first because the impl reference below is bound to it.
class MutationRunTest : public ::testing::Test {
protected:
    Engine engine;
    Engine::Impl& impl = *engine.impl();
    std::shared_ptr<FakeExecutor> executor = std::make_shared<FakeExecutor>();
    TestSpawner workers;
    // Counts the workers that run_to_end has waited for. Tests that call start directly pass their
    // own count to await_ended and do not add to this one.
    int started = 0;

    void SetUp() override {
        impl.mutation_runner->executor = executor;
        impl.mutation_runner->spawn = workers.spawner();
        executor->add_plan("plan-1", "token-1", "op-1");
        executor->add_plan("plan-2", "token-2", "op-2");
    }

    // Answers as soon as the run is admitted or refused and does not wait for the worker. Without
    // a reservation the run still appears in the lifecycle domain as a MutationExecution
    // operation.
    EngineResult<MutationReceipt> start(const std::string& planId, const std::string& token,
                                        const std::optional<LifecycleReservation>& reservation = std::nullopt) {
        auto receipt = mutation_runs::start_mutation_closed(impl, cleanup(planId, token), reservation);
        return receipt;
    }

    // Starts a run that this test expects to be admitted and waits until its
    // worker has ended.
    MutationPoll run_to_end(const std::string& planId, const std::string& token) {
        EXPECT_TRUE(start(planId, token).has_value());
        // The awaited number is a total over the whole test, not one per run: the first call waits
        // for 1 ended worker, the second for 2. A refused start adds nothing to it.
        workers.await_ended(++started);
        return engine.pollMutation(executor->plan(planId).operationId).value();
    }

    // Looks the run up with this engine's token and hands out the operation itself, which
    // await_stage needs; a poll would give just a copy of its status.
    std::shared_ptr<mutation_lifecycle::Operation> run_of(const std::string& operationId) {
        return mutation_lifecycle::find_operation(*impl.mutation, operationId, impl.engine_token.get()).value();
    }
};

TEST_F(MutationRunTest, AStartAnswersAReceiptAtOnceAndARepeatGetsTheSameOne) {
    // Keeps the worker from beginning until open, so the pending state compared below cannot
    // change while the test looks at it.
    workers.hold();
    const MutationReceipt receipt = start("plan-1", "token-1").value();
    EXPECT_EQ(receipt, (MutationReceipt{"op-1", MutationKind::Cleanup}));

    const MutationPoll pending = engine.pollMutation("op-1").value();
    EXPECT_EQ(pending, MutationPoll(MutationPollPending{MutationStatus{
                           .receipt = receipt, .stage = MutationStage::Admitting, .pendingWorkers = 1}}));
    // A repeat is recognised by its plan and token and gets the first receipt back even though the
    // slot is taken. A different token or a different reservation makes it an error, not a second
    // run.
    EXPECT_EQ(start("plan-1", "token-1").value(), receipt);
    EXPECT_EQ(start("plan-1", "another token").error(), EngineError::NotConfirmed);
    // This reservation has the right kind and domain, but the run was already admitted without it,
    // so the repeat does not match.
    const auto other = engine.lifecycleDomain().reserve(LifecycleOperationKind::MutationExecution).value();
    EXPECT_EQ(start("plan-1", "token-1", other).error(), EngineError::InvalidSession);

    // The slot is held: another plan, and plan-side work, must wait.
    EXPECT_EQ(start("plan-2", "token-2").error(), EngineError::Busy);
    // Plan-side work takes its permit from this call, so it competes for the same slot as the runs
    // do.
    EXPECT_EQ(mutation_lifecycle::mutation_idle(impl.mutation).error(), EngineError::Busy);
    EXPECT_EQ(engine.mutationReadiness(), (MutationReadiness{.activeReceipt = receipt,
                                                             .pendingWorkers = 1,
                                                             .durabilityPending = false,
                                                             .mutationQuiescent = false}));
    EXPECT_EQ(engine.releaseMutationResult("op-1").error(), EngineError::Busy);

    workers.open();
    workers.await_ended(1);
    const MutationPoll settled = engine.pollMutation("op-1").value();
    EXPECT_EQ(items_of(settled), (std::vector<ItemResult>{{"a", ItemOutcomeTrashed{"Trash"}},
                                                          {"b", ItemOutcomeTrashed{"Trash"}}}));
    // Polling does not consume the result; it stays the same until the release.
    EXPECT_EQ(engine.pollMutation("op-1").value(), settled);
    EXPECT_EQ(executor->runs(), 1);
    EXPECT_TRUE(executor->plan("plan-1").spent);
    EXPECT_TRUE(engine.mutationReadiness().mutationQuiescent);  // free before the release

    // The release forgets the run, so afterwards its operation id is as unknown as one that never
    // existed. A second release therefore reports InvalidPlan and not success.
    ASSERT_TRUE(engine.releaseMutationResult("op-1").has_value());
    EXPECT_EQ(engine.releaseMutationResult("op-1").error(), EngineError::InvalidPlan);
    EXPECT_EQ(engine.pollMutation("op-1").error(), EngineError::InvalidPlan);
    EXPECT_EQ(start("plan-1", "token-1").error(), EngineError::NotConfirmed);  // the token is spent
}

TEST_F(MutationRunTest, PlanSideWorkAndUnreleasedResultsKeepStartsOut) {
    {
        // The permit holds the slot until the end of this block, and its destruction is what frees
        // it. The start inside the block is refused before the plan's token is spent.
        auto permit = mutation_lifecycle::mutation_idle(impl.mutation).value();
        EXPECT_EQ(engine.mutationReadiness(), MutationReadiness{});
        EXPECT_EQ(start("plan-1", "token-1").error(), EngineError::Busy);
        EXPECT_FALSE(executor->plan("plan-1").spent);
    }
    EXPECT_TRUE(engine.mutationReadiness().mutationQuiescent);

    executor->items.clear();  // one thread per run is enough here
    // Fills the store of finished runs to its limit by leaving each result unreleased. The domain
    // is quiescent afterwards, yet a new start is Busy, so the refusal comes from this limit and
    // not from a taken slot.
    for (std::size_t index = 0; index < mutation_lifecycle::maxRetainedOperations; ++index) {
        const std::string plan = "retained-" + std::to_string(index);
        executor->add_plan(plan, "t", "op-" + plan);
        ASSERT_TRUE(std::holds_alternative<MutationPollFinal>(run_to_end(plan, "t")));
    }
    EXPECT_TRUE(engine.mutationReadiness().mutationQuiescent);
    EXPECT_EQ(start("plan-1", "token-1").error(), EngineError::Busy);

    // One release makes room for exactly the one run that follows.
    ASSERT_TRUE(engine.releaseMutationResult("op-retained-0").has_value());
    EXPECT_TRUE(std::holds_alternative<MutationPollFinal>(run_to_end("plan-1", "token-1")));
}

TEST_F(MutationRunTest, AStopBeforeTheWorkerBeginsRejectsTheRunWithoutTouchingAnything) {
    // The stop has to arrive before the worker begins, and holding the worker makes that order
    // certain.
    workers.hold();
    ASSERT_TRUE(start("plan-1", "token-1").has_value());
    const MutationStatus stopped = engine.requestMutationStop("op-1").value();
    EXPECT_TRUE(stopped.stopRequested);
    EXPECT_EQ(stopped.stage, MutationStage::StopRequested);
    EXPECT_EQ(engine.requestMutationStop("op-1").value(), stopped);  // idempotent
    EXPECT_TRUE(executor->plan("plan-1").stop->load());              // the plan's own flag

    workers.open();
    workers.await_ended(1);
    EXPECT_EQ(engine.pollMutation("op-1").value(),
              MutationPoll(MutationPollRejected{MutationStartFailure::CancelledBeforeMutation}));
    // The worker did start, but it saw the stop before calling the executor: no run is counted,
    // the journal is empty and the plan was restored once.
    EXPECT_EQ(executor->runs(), 0);
    EXPECT_TRUE(executor->journal().empty());
    EXPECT_FALSE(executor->plan("plan-1").spent);  // confirmed again with its token
    EXPECT_EQ(executor->plan("plan-1").restores, 1);
    ASSERT_TRUE(engine.releaseMutationResult("op-1").has_value());
}

TEST_F(MutationRunTest, ABlockedItemPastTheWatchdogTimesOutAndTheRestIsCancelled) {
    impl.cleanup->watchdog = 0ns;  // fires as soon as the item's step begins
    // The gate blocks the move of item a until the test opens it, standing for a file operation
    // that does not return.
    auto stuck = std::make_shared<Gate>();
    executor->items = {mutation_testing::fake_item("a", ItemOutcomeTrashed{"Trash/a"}, stuck),
                       mutation_testing::fake_item("b"), mutation_testing::fake_item("c")};

    ASSERT_TRUE(start("plan-1", "token-1").has_value());
    auto run = run_of("op-1");
    // The watchdog fires on its own time, so the test waits for the stage it causes before reading
    // the status. Polling right after the start could still see an earlier stage.
    mutation_testing::await_stage(*run, MutationStage::PhysicalPending);
    const MutationStatus status = std::get<MutationPollPending>(engine.pollMutation("op-1").value()).status;
    EXPECT_TRUE(status.deadlineExceeded);
    EXPECT_TRUE(status.stopRequested);
    // The worker stuck in the move still counts, which is why the release below is Busy and the
    // domain is not quiescent.
    EXPECT_EQ(status.pendingWorkers, 1u);
    // A further stop does not take the stage back to StopRequested; the pending physical work
    // remains what the caller sees.
    EXPECT_EQ(engine.requestMutationStop("op-1").value().stage, MutationStage::PhysicalPending);
    EXPECT_EQ(engine.releaseMutationResult("op-1").error(), EngineError::Busy);
    EXPECT_FALSE(engine.mutationReadiness().mutationQuiescent);

    // The stuck move returns: it did move the item.
    stuck->open();
    workers.await_ended(1);
    // The caller's result keeps the verdict of the watchdog although the move succeeded later: a
    // is TimedOut here and Trashed in the journal below. Items b and c were never started, so both
    // lists call them cancelled.
    EXPECT_EQ(items_of(engine.pollMutation("op-1").value()),
              (std::vector<ItemResult>{{"a", ItemOutcomeTimedOut{}}, {"b", ItemOutcomeCancelled{}},
                                       {"c", ItemOutcomeCancelled{}}}));
    // The journal, and with it History, knows where the item went.
    EXPECT_EQ(executor->journal(), (std::vector<ItemResult>{{"a", ItemOutcomeTrashed{"Trash/a"}},
                                                            {"b", ItemOutcomeCancelled{}},
                                                            {"c", ItemOutcomeCancelled{}}}));
    EXPECT_TRUE(engine.releaseMutationResult("op-1").has_value());
}

TEST_F(MutationRunTest, AnEndThatIsNotDurableHoldsTheDomainUntilARetrySucceeds) {
    executor->endDurable = false;
    // The worker has ended here, but the end of the run could not be made durable, so the slot
    // stays taken and neither a release nor another plan gets through.
    const MutationPoll doubt = run_to_end("plan-1", "token-1");
    ASSERT_TRUE(std::holds_alternative<MutationPollDurabilityUncertain>(doubt));
    EXPECT_TRUE(engine.mutationReadiness().durabilityPending);
    EXPECT_EQ(engine.releaseMutationResult("op-1").error(), EngineError::Busy);
    EXPECT_EQ(start("plan-2", "token-2").error(), EngineError::Busy);

    // Holds a single queued answer. The first retry uses it up and stays uncertain; the second
    // finds the queue empty and settles the run.
    executor->retryAnswers = {std::unexpected(EngineError::JournalUnavailable)};
    EXPECT_TRUE(std::holds_alternative<MutationPollDurabilityUncertain>(
        engine.retryMutationFinalization("op-1").value()));
    const MutationPoll settled = engine.retryMutationFinalization("op-1").value();
    ASSERT_TRUE(std::holds_alternative<MutationPollFinal>(settled));
    // A retry on a settled run changes nothing and answers the same result.
    EXPECT_EQ(engine.retryMutationFinalization("op-1").value(), settled);
    EXPECT_TRUE(engine.mutationReadiness().mutationQuiescent);

    ASSERT_TRUE(engine.releaseMutationResult("op-1").has_value());
    EXPECT_EQ(engine.releaseMutationResult("op-1").error(), EngineError::InvalidPlan);
    // The flag outlives the first run, so without this reset plan-2 would end in doubt as well.
    executor->endDurable = true;
    EXPECT_TRUE(std::holds_alternative<MutationPollFinal>(run_to_end("plan-2", "token-2")));
}

TEST_F(MutationRunTest, AFailureAfterTheBeginLeavesTheOutcomeUncertainForGood) {
    // Once the run has begun, items may already have moved, so an exception cannot be turned into
    // a rejection. The plan stays spent, and a retry cannot resolve the doubt as it does for an
    // end that is merely not durable.
    executor->throwAfterBegin = true;
    ASSERT_TRUE(std::holds_alternative<MutationPollPhysicalOutcomeUncertain>(run_to_end("plan-1", "token-1")));
    EXPECT_TRUE(std::holds_alternative<MutationPollPhysicalOutcomeUncertain>(
        engine.retryMutationFinalization("op-1").value()));
    EXPECT_EQ(engine.releaseMutationResult("op-1").error(), EngineError::Busy);
    EXPECT_EQ(start("plan-2", "token-2").error(), EngineError::Busy);
    EXPECT_TRUE(executor->plan("plan-1").spent);

    // The lifecycle operation of the run ended without settling.
    const LifecycleSnapshot snapshot = engine.lifecycleDomain().snapshot().value();
    // A run that settles and is released leaves no operation in the snapshot; this one stays
    // listed and is marked as unknown.
    ASSERT_EQ(snapshot.operations.size(), 1u);
    EXPECT_EQ(snapshot.operations[0].kind, LifecycleOperationKind::MutationExecution);
    EXPECT_TRUE(snapshot.operations[0].durableUnknown);
}

TEST_F(MutationRunTest, ErrorsBeforeTheBeginRejectTheRunAndTheBlockingCallNamesThem) {
    // The blocking call waits for its worker by itself, so these tests use the real threads and
    // need no count of ended workers.
    impl.mutation_runner->spawn = mutation_runs::named_worker_spawner();
    // Each pair is the error the executor raises and the one the blocking caller gets. They are
    // equal except in the last row, where ResourceLimit reaches the caller as InvalidPlan.
    const std::pair<EngineError, EngineError> table[] = {
        {EngineError::InvalidSession, EngineError::InvalidSession},
        {EngineError::StaleScan, EngineError::StaleScan},
        {EngineError::PlanChanged, EngineError::PlanChanged},
        {EngineError::JournalUnavailable, EngineError::JournalUnavailable},
        {EngineError::Unsupported, EngineError::Unsupported},
        {EngineError::NotConfirmed, EngineError::NotConfirmed},
        {EngineError::Cancelled, EngineError::Cancelled},
        {EngineError::ResourceLimit, EngineError::InvalidPlan},
    };
    int index = 0;
    for (const auto& [failure, expected] : table) {
        SCOPED_TRACE(caseName(failure));
        const std::string plan = "rejected-" + std::to_string(index++);
        // Each row has a plan of its own, because the InvalidSession row spends its plan and could
        // not be followed by another start.
        executor->add_plan(plan, "t", "op-" + plan);
        executor->failBeforeBegin = failure;
        EXPECT_EQ(mutation_runs::execute_mutation(impl, cleanup(plan, "t")).error(), expected);
        // Released by the blocking call; the plan is confirmed again unless
        // the run's session was not its own.
        EXPECT_EQ(engine.pollMutation("op-" + plan).error(), EngineError::InvalidPlan);
        // True for the first row alone; in the other rows the token remains usable.
        EXPECT_EQ(executor->plan(plan).spent, failure == EngineError::InvalidSession);
    }
    EXPECT_TRUE(engine.mutationReadiness().mutationQuiescent);
}

TEST_F(MutationRunTest, TheBlockingExecuteRunsReleasesAndChecksTheKind) {
    impl.mutation_runner->spawn = mutation_runs::named_worker_spawner();
    const auto result = mutation_runs::execute_mutation(impl, cleanup("plan-1", "token-1"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::get<MutationFinalResultCleanup>(*result).result.items.size(), 2u);
    EXPECT_EQ(engine.pollMutation("op-1").error(), EngineError::InvalidPlan);
    // Linux limits a thread name to 15 characters, and this one is exactly that long, which is why
    // it ends in the middle of a word.
    EXPECT_EQ(executor->worker_name(), "morvane-mutatio");

    // The run itself succeeds but answers a result of a kind that was not asked for. The blocking
    // call refuses it and still releases the run, as the poll below shows.
    executor->resultKind = MutationKind::Uninstall;
    EXPECT_EQ(mutation_runs::execute_mutation(impl, cleanup("plan-2", "token-2")).error(), EngineError::InvalidPlan);
    EXPECT_EQ(engine.pollMutation("op-2").error(), EngineError::InvalidPlan);

    // A plan cancelled before its start.
    executor->add_plan("plan-3", "token-3", "op-3");
    executor->cancel_plan("plan-3");
    EXPECT_EQ(mutation_runs::execute_mutation(impl, cleanup("plan-3", "token-3")).error(), EngineError::Cancelled);
    // Counts plan-1 and plan-2; the cancelled plan-3 never reached the executor.
    EXPECT_EQ(executor->runs(), 2);
}

TEST_F(MutationRunTest, TheBlockingExecuteAnswersAtOnceWhenTheEndIsNotDurable) {
    impl.mutation_runner->spawn = mutation_runs::named_worker_spawner();
    // Waiting longer could not settle such a run, since it needs a retry from the host. The call
    // therefore returns with an error and leaves the run unreleased.
    executor->endDurable = false;
    EXPECT_EQ(mutation_runs::execute_mutation(impl, cleanup("plan-1", "token-1")).error(),
              EngineError::JournalUnavailable);
    // The run stays for the host to finish.
    EXPECT_TRUE(std::holds_alternative<MutationPollDurabilityUncertain>(engine.pollMutation("op-1").value()));
    EXPECT_TRUE(std::holds_alternative<MutationPollFinal>(engine.retryMutationFinalization("op-1").value()));
}

TEST_F(MutationRunTest, TheBlockingExecuteAnswersAtOnceWhenThePhysicalOutcomeIsUnknown) {
    impl.mutation_runner->spawn = mutation_runs::named_worker_spawner();
    // The same StaleScan error is passed on unchanged when it comes before the begin. After the
    // begin it no longer tells what happened to the items, so the caller gets DeadlineExceeded
    // instead.
    executor->failAfterBegin = EngineError::StaleScan;
    EXPECT_EQ(mutation_runs::execute_mutation(impl, cleanup("plan-1", "token-1")).error(),
              EngineError::DeadlineExceeded);
    EXPECT_TRUE(
        std::holds_alternative<MutationPollPhysicalOutcomeUncertain>(engine.pollMutation("op-1").value()));
}

TEST_F(MutationRunTest, TheBlockingWaitGivesUpOnADomainLeftFailed) {
    workers.hold();
    ASSERT_TRUE(start("plan-1", "token-1").has_value());
    // The worker is held, so the run cannot settle while the domain is marked as failed. The wait
    // has to notice the failed domain and return Busy instead of waiting for an end.
    impl.mutation->mutex.mark_failed();
    EXPECT_EQ(mutation_runs::wait_mutation(impl, "op-1").error(), EngineError::Busy);
    // Lets the held worker finish and waits for it before the fixture that it uses is destroyed.
    workers.open();
    workers.await_ended(1);
}

TEST_F(MutationRunTest, AWorkerThatCannotStartLeavesThePlanConfirmed) {
    // The spawn fails after the run was admitted, so the start has to undo its steps: the token
    // stays unspent, the operation id is unknown, the slot is free and no lifecycle operation
    // remains. The second start with the same token proves it.
    workers.refuse_next();
    EXPECT_EQ(start("plan-1", "token-1").error(), EngineError::Busy);
    EXPECT_FALSE(executor->plan("plan-1").spent);
    EXPECT_EQ(engine.pollMutation("op-1").error(), EngineError::InvalidPlan);
    EXPECT_TRUE(engine.mutationReadiness().mutationQuiescent);
    EXPECT_TRUE(engine.lifecycleDomain().snapshot().value().operations.empty());

    EXPECT_TRUE(std::holds_alternative<MutationPollFinal>(run_to_end("plan-1", "token-1")));
}

TEST_F(MutationRunTest, AnOwnedStartRunsUnderTheCallersReservation) {
    const LifecycleDomain domain = engine.lifecycleDomain();
    const auto reservation = domain.reserve(LifecycleOperationKind::MutationExecution).value();
    workers.hold();
    const MutationReceipt receipt = start("plan-1", "token-1", reservation).value();
    // A repeat matches when it names the reservation the run was admitted under; the first test
    // shows the refusal for a different one.
    EXPECT_EQ(start("plan-1", "token-1", reservation).value(), receipt);
    EXPECT_EQ(lifecycle_testing::status_of(domain, reservation).phase, LifecyclePhase::Entered);

    // A stop of the reservation is a stop of the run.
    ASSERT_TRUE(domain.requestStop(reservation).has_value());
    // The stop travels from the lifecycle domain to the plan's own flag, although
    // requestMutationStop was not called.
    EXPECT_TRUE(executor->plan("plan-1").stop->load());
    workers.open();
    workers.await_ended(1);
    EXPECT_EQ(engine.pollMutation("op-1").value(),
              MutationPoll(MutationPollRejected{MutationStartFailure::CancelledBeforeMutation}));

    // A reservation of another kind does not fit; nothing is spent.
    const auto preferences = domain.reserve(LifecycleOperationKind::Preferences).value();
    EXPECT_EQ(start("plan-2", "token-2", preferences).error(), EngineError::InvalidSession);
    EXPECT_FALSE(executor->plan("plan-2").spent);
}

TEST_F(MutationRunTest, ADrainingDomainRefusesStartsAndTheirOwnReservationIsNotLeftBehind) {
    const LifecycleDomain domain = engine.lifecycleDomain();
    const auto receipt = domain.beginDrain().value();
    // The draining domain turns the start away before the token is spent, so the same plan can run
    // once admission is resumed.
    EXPECT_EQ(start("plan-1", "token-1").error(), EngineError::Busy);
    EXPECT_FALSE(executor->plan("plan-1").spent);
    ASSERT_TRUE(domain.resumeAdmission(receipt).has_value());
    EXPECT_TRUE(std::holds_alternative<MutationPollFinal>(run_to_end("plan-1", "token-1")));
    ASSERT_TRUE(engine.releaseMutationResult("op-1").has_value());
    // Covers both starts: the refused one left no reservation in the domain, and the released run
    // took its own away.
    EXPECT_TRUE(domain.snapshot().value().operations.empty());
}

TEST_F(MutationRunTest, AnEngineWithoutCleanupOrExecutorRunsNothingAndStaysQuiet) {
    // Every engine runs its own plans; one that holds no such plan refuses
    // it, and one without an executor runs nothing.
    Engine bare;
    // The bare engine keeps its own executor, which knows no plan-1. Taking away the runner's
    // cleanup below changes the answer from InvalidPlan to Unsupported.
    EXPECT_EQ(mutation_runs::start_mutation_closed(*bare.impl(), cleanup("plan-1", "token-1"), std::nullopt).error(),
              EngineError::InvalidPlan);
    bare.impl()->mutation_runner->cleanup.reset();
    EXPECT_EQ(mutation_runs::start_mutation_closed(*bare.impl(), cleanup("plan-1", "token-1"), std::nullopt).error(),
              EngineError::Unsupported);
    EXPECT_EQ(bare.mutationReadiness(), (MutationReadiness{.activeReceipt = std::nullopt,
                                                           .pendingWorkers = 0,
                                                           .durabilityPending = false,
                                                           .mutationQuiescent = true}));

    // The fake executor is still installed and knows the plan, yet without the engine's cleanup
    // the start is refused and nothing is spent.
    impl.cleanup.reset();
    EXPECT_EQ(start("plan-1", "token-1").error(), EngineError::Unsupported);
    EXPECT_FALSE(executor->plan("plan-1").spent);
}

TEST_F(MutationRunTest, EnginesOnOneDomainShareTheSlotButNotTheirRuns) {
    const Engine second = Engine::withLifecycle(engine.lifecycleDomain());
    auto secondExecutor = std::make_shared<FakeExecutor>();
    // The second engine has a plan with the same id and token, so its start can fail just because
    // of the shared slot and not for lack of a plan.
    secondExecutor->add_plan("plan-1", "token-1", "op-second");
    second.impl()->mutation_runner->executor = secondExecutor;

    workers.hold();
    ASSERT_TRUE(start("plan-1", "token-1").has_value());
    // Runs belong to the engine that started them, so the other one cannot poll, stop or release
    // them. Its readiness still shows the foreign receipt, as the slot belongs to the domain.
    EXPECT_EQ(second.pollMutation("op-1").error(), EngineError::InvalidPlan);
    EXPECT_EQ(second.requestMutationStop("op-1").error(), EngineError::InvalidPlan);
    EXPECT_EQ(second.mutationReadiness().activeReceipt, (MutationReceipt{"op-1", MutationKind::Cleanup}));
    EXPECT_EQ(mutation_runs::start_mutation_closed(*second.impl(), cleanup("plan-1", "token-1"), std::nullopt)
                  .error(),
              EngineError::Busy);
    workers.open();
    workers.await_ended(1);
    EXPECT_EQ(second.releaseMutationResult("op-1").error(), EngineError::InvalidPlan);
    EXPECT_TRUE(engine.releaseMutationResult("op-1").has_value());
}

TEST_F(MutationRunTest, PollsStopsAndReleasesFromSeveralThreads) {
    std::vector<std::shared_ptr<Gate>> gates;
    executor->items.clear();
    for (int index = 0; index < 8; ++index) {
        // Each item waits at its own gate, so the run cannot end before the observers have been
        // started.
        gates.push_back(std::make_shared<Gate>());
        executor->items.push_back(
            mutation_testing::fake_item("item-" + std::to_string(index), ItemOutcomeTrashed{"Trash"}, gates.back()));
    }
    ASSERT_TRUE(start("plan-1", "token-1").has_value());

    std::atomic<bool> released{false};
    std::atomic<int> releases{0};
    std::vector<std::thread> observers;
    for (int poller = 0; poller < 3; ++poller) {
        observers.emplace_back([&] {
            while (!released.load()) {
                auto answer = engine.pollMutation("op-1");
                if (!answer) {
                    // Busy can occur while other threads use the domain, and InvalidPlan once a
                    // releaser has won; other errors fail the test.
                    EXPECT_TRUE(answer.error() == EngineError::Busy || answer.error() == EngineError::InvalidPlan);
                }
                (void)engine.mutationReadiness();
            }
        });
    }
    observers.emplace_back([&] {
        for (int repeat = 0; repeat < 50 && !released.load(); ++repeat) (void)engine.requestMutationStop("op-1");
    });
    for (int releaser = 0; releaser < 2; ++releaser) {
        observers.emplace_back([&] {
            // Both releasers try until the run is gone. One succeeds and the other meets
            // InvalidPlan; Busy means that the run has not settled yet, so the loop goes on.
            for (;;) {
                auto answer = engine.releaseMutationResult("op-1");
                if (answer) ++releases;
                if (answer || answer.error() == EngineError::InvalidPlan) break;
                (void)engine.retryMutationFinalization("op-1");
                std::this_thread::yield();
            }
            released.store(true);
        });
    }
    for (const auto& gate : gates) gate->open();
    // The lambdas hold references to the locals of this test, so the threads have to end before
    // those go out of scope.
    for (std::thread& observer : observers) observer.join();

    // Two threads raced for the release, and exactly one may be told that it succeeded.
    EXPECT_EQ(releases.load(), 1);
    EXPECT_EQ(engine.pollMutation("op-1").error(), EngineError::InvalidPlan);
    EXPECT_TRUE(engine.mutationReadiness().mutationQuiescent);
}

}  // namespace
}  // namespace mvengine
