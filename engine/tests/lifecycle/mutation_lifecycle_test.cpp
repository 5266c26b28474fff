// The mutation domain on its own, without workers: the item watchdog, the one
// answer a finished run publishes, the idle permit, the admission of starts,
// and what poll, stop, release and the finalization retry answer in each
// state of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lifecycle/lifecycle_test_support.h"
#include "lifecycle/mutation_executor.h"
#include "lifecycle/mutation_lifecycle.h"
#include "lifecycle/mutation_test_support.h"

namespace mvengine::mutation_lifecycle {
namespace {

using namespace std::chrono_literals;
using lifecycle_testing::HeldElsewhere;
using mutation_testing::await_stage;
using mutation_testing::FakeExecutor;

// Engine tokens are compared by address, so two separate objects give two distinct identities. The
// values 1 and 2 are never read here.
const int engineA = 1;
const int engineB = 2;
const void* const tokenA = &engineA;
const void* const tokenB = &engineB;

// The defaults describe the run most tests want: op-1 for plan-1, started by engine A with
// token-1. The helpers below each change only the fields their tests turn on. An empty reservation
// makes make_run pass a LifecycleReservation built from nullptr.
struct RunSetup {
    std::string id = "op-1";
    std::string planId = "plan-1";
    std::string token = "token-1";
    // Long enough that the watchdog stays out of tests that are not about deadlines.
    std::chrono::nanoseconds deadline = 60s;
    const void* engine = tokenA;
    std::optional<LifecycleReservation> reservation;
};

// Tests pass 0ns to have a step overdue as soon as it starts, with no sleeping, and 60s for a
// deadline that should not pass while the test runs.
RunSetup with_deadline(std::chrono::nanoseconds deadline) {
    RunSetup setup;
    setup.deadline = deadline;
    return setup;
}

// The reservation is copied into the setup, so the caller still has its own to present again in a
// repeated start.
RunSetup with_reservation(const LifecycleReservation& reservation) {
    RunSetup setup;
    setup.reservation = reservation;
    return setup;
}

// Gives a run its own id and plan, so that many runs can be registered in one domain without
// clashing.
RunSetup for_plan(std::string id, std::string planId) {
    RunSetup setup;
    setup.id = std::move(id);
    setup.planId = std::move(planId);
    return setup;
}

// Builds a run that belongs to no domain yet; a test that polls, stops or releases it must call
// register_run first. When `restores` is given it must outlive every call of the restore callback,
// which writes through the pointer.
std::shared_ptr<Operation> make_run(const RunSetup& setup, int* restores = nullptr) {
    // The engine token uses the aliasing constructor of shared_ptr with an empty owner: it carries
    // the address of engineA or engineB but owns nothing, so no destructor ever tries to delete
    // those constants.
    return std::make_shared<Operation>(OperationIdentity{
        .operationId = setup.id,
        .kind = MutationKind::Cleanup,
        .planId = setup.planId,
        .token = setup.token,
        .itemDeadline = setup.deadline,
        .engineToken = std::shared_ptr<const void>(std::shared_ptr<const void>(), setup.engine),
        .reservation = setup.reservation.value_or(LifecycleReservation(nullptr)),
        .stopFlag = std::make_shared<std::atomic<bool>>(false),
        .restore = [restores] {
            // Counts how often the plan was given back. Tests that pass no counter get a callback
            // that does nothing.
            if (restores) ++*restores;
        },
    });
}

// The content is fixed apart from the operation id, so two calls with the same id compare equal.
// Tests rely on this when they check a published answer against a freshly built one.
CleanupResult cleanup_result(const std::string& operationId) {
    CleanupResult result;
    result.planId = "plan-1";
    result.operationId = operationId;
    result.items = {{"a", ItemOutcomeTrashed{}}};
    return result;
}

MutationFinalResult final_result(const std::string& operationId) {
    return MutationFinalResultCleanup{cleanup_result(operationId)};
}

// --- The item watchdog -------------------------------------------------------

TEST(ItemWatchdogTest, AStepPastTheDeadlineStopsTheRunAndIsReportedTimedOut) {
    auto run = make_run(with_deadline(0ns));
    {
        // The guard marks one step as running. The deadline is noticed on another thread, so the
        // test has to wait for the stage to change before it reads the status.
        ItemGuard guard = run->item_guard();
        await_stage(*run, MutationStage::PhysicalPending);
        const MutationStatus status = run->status();
        EXPECT_TRUE(status.deadlineExceeded);
        EXPECT_TRUE(status.stopRequested);
        // The worker is unfinished and one step is open, yet the count is 1 and not 2: the
        // worker's own step is not added on top of the worker.
        EXPECT_EQ(status.pendingWorkers, 1u);

        // A stop after the deadline leaves the stage as the watchdog set it.
        run->request_stop();
        EXPECT_EQ(run->status().stage, MutationStage::PhysicalPending);

        // Finishing is repeatable. The second call returns the same end as the first, and the
        // stage moves from PhysicalPending to Reconciling once the overdue step has come back.
        EXPECT_EQ(guard.finish_step(), ItemStepEnd{.deadlineExceeded = true});
        EXPECT_EQ(guard.finish_step(), ItemStepEnd{.deadlineExceeded = true});
        EXPECT_EQ(run->status().stage, MutationStage::Reconciling);
    }
    EXPECT_EQ(run->status().pendingWorkers, 1u);  // the worker, which never ended here
}

TEST(ItemWatchdogTest, AStepThatReturnsInTimeLeavesTheRunGoing) {
    auto run = make_run(with_deadline(60s));
    // With the worker already finished, pendingWorkers shows the open steps alone: 2 while both
    // guards are open, 0 after the block.
    run->mark_worker_finished();
    {
        ItemGuard first = run->item_guard();
        EXPECT_EQ(run->status().stage, MutationStage::Executing);
        ItemGuard second = run->item_guard();
        EXPECT_EQ(run->status().pendingWorkers, 2u);
        // Only the first guard is finished by hand. The second is ended by its destructor when the
        // block closes, which the count of 0 below confirms.
        EXPECT_EQ(first.finish_step(), ItemStepEnd{});
    }
    const MutationStatus status = run->status();
    EXPECT_EQ(status.stage, MutationStage::Reconciling);
    EXPECT_FALSE(status.deadlineExceeded);
    EXPECT_FALSE(status.stopRequested);
    EXPECT_EQ(status.pendingWorkers, 0u);
}

// One thread watches every step of a run in turn: a thousand steps start no
// thread of their own, and a step past its deadline after steps that ended in
// time is still caught, each step answering for itself.
TEST(ItemWatchdogTest, OneThreadWatchesEveryStepOfARun) {
    // The process's threads by id: threads an earlier test left winding down
    // may end while this one runs, so what is judged is which threads are new
    // since `before`, never how many there are.
    const auto threads = [] {
        // On Linux this directory has one entry for each thread of the process, named by its
        // thread id.
        std::set<std::string> ids;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            ids.insert(task.path().filename().string());
        }
        return ids;
    };
    const auto started_since = [&](const std::set<std::string>& before) {
        // set_difference needs both ranges sorted by the same order, which std::set provides. It
        // keeps ids found now but not in `before`, so threads that ended in between do not show
        // up.
        std::vector<std::string> started;
        std::ranges::set_difference(threads(), before, std::back_inserter(started));
        return started;
    };
    // A sanitizer starts a helper thread of its own with a program's first
    // thread; one started and ended here first, so that it is among `before`
    // whichever test ran earlier in this process.
    std::thread([] {}).join();
    auto run = make_run(with_deadline(60s));
    // Taken after the run is made but before its first step. The one new thread found after the
    // loop therefore started with a guard and not with the run's construction.
    const auto before = threads();
    for (int step = 0; step < 1000; ++step) {
        ItemGuard guard = run->item_guard();
        EXPECT_EQ(guard.finish_step(), ItemStepEnd{});
    }
    EXPECT_EQ(started_since(before).size(), 1u);
    // This is what lets the watchdog thread end. Without it the wait below would use up its whole
    // 60 seconds and the check after it would fail.
    run->mark_worker_finished();
    // A joined thread is still listed for a moment: the kernel wakes its
    // joiner before it takes the thread out of the process's list. What is
    // judged is that it goes; a watchdog left running would stay.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!started_since(before).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(started_since(before).size(), 0u);
    EXPECT_FALSE(run->status().deadlineExceeded);

    auto late = make_run(with_deadline(0ns));
    for (int step = 0; step < 3; ++step) {
        ItemGuard guard = late->item_guard();
        // Each finish_step takes the stage back out of PhysicalPending, so every pass waits for a
        // new change made for its own step and cannot be satisfied by the one before.
        await_stage(*late, MutationStage::PhysicalPending);
        EXPECT_EQ(guard.finish_step(), ItemStepEnd{.deadlineExceeded = true}) << step;
    }
    late->mark_worker_finished();
}

TEST(ItemWatchdogTest, AStopBeforeAnyDeadlineShowsAsStopRequested) {
    auto run = make_run({});
    // No step is open and no deadline has passed, so the stop itself sets the stage. In
    // PhysicalPending the same call leaves the stage alone.
    run->request_stop();
    EXPECT_EQ(run->status().stage, MutationStage::StopRequested);
    EXPECT_TRUE(run->stop_requested());
}

// A verdict has two sides. What is reported becomes TimedOut once the deadline has passed, while
// what is journalled is the true outcome in both cases. For example, a file moved to Trash/a too
// late is reported as timed out but journalled as trashed with that destination, and marked late.
TEST(ItemWatchdogTest, TheJournalKeepsWhatATimedOutStepReallyDid) {
    struct Case {
        ItemOutcome truth;
        bool deadlineExceeded;
        ItemVerdict expected;
    };
    const ItemOutcome moved = ItemOutcomeTrashed{.dest = "Trash/a"};
    const Case cases[] = {
        {moved, false, {.reported = moved, .journalled = moved, .late = false}},
        {moved, true, {.reported = ItemOutcomeTimedOut{}, .journalled = moved, .late = true}},
        {ItemOutcomeGone{}, true, {.reported = ItemOutcomeTimedOut{}, .journalled = ItemOutcomeGone{}, .late = true}},
        {ItemOutcomePermissionDenied{}, false,
         {.reported = ItemOutcomePermissionDenied{}, .journalled = ItemOutcomePermissionDenied{}, .late = false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(item_verdict(c.truth, ItemStepEnd{.deadlineExceeded = c.deadlineExceeded}), c.expected);
    }
}

// --- The one answer of a finished run ----------------------------------------

TEST(RunAnswerTest, TheFirstMatchingRowDecides) {
    // How far the run got in the journal: no begin, a begin without an end, or both.
    enum class Journal { None, Begun, Ended };
    struct Case {
        const char* name;
        RunEnd end;
        Journal journal;
        bool commitPending;
        bool stopped;
        // The two uncertain answers carry a MutationStatus that the table does not spell out,
        // hence the check by case for them.
        MutationPoll expected;  // statuses compared by case only
        bool settled;
        bool restore;
    };
    const MutationStatus any{};
    // The same kind of end gives different answers depending on the begin. An error with no begin
    // is a rejection, as nothing was changed; after a begin it is a physical doubt. A result with
    // a begin but no end is a durability doubt, and so is one whose commit is pending even though
    // the end was marked.
    const Case cases[] = {
        {"error after begin", EngineResult<MutationFinalResult>(std::unexpected(EngineError::StaleScan)),
         Journal::Begun, false, false, MutationPollPhysicalOutcomeUncertain{any}, false, false},
        {"error before begin", EngineResult<MutationFinalResult>(std::unexpected(EngineError::PlanChanged)),
         Journal::None, false, false, MutationPollRejected{MutationStartFailure::PlanChanged}, true, true},
        {"foreign session keeps the plan spent",
         EngineResult<MutationFinalResult>(std::unexpected(EngineError::InvalidSession)), Journal::None, false,
         false, MutationPollRejected{MutationStartFailure::InvalidSession}, true, false},
        {"abnormal failure", RunFailedAbnormally{}, Journal::None, false, false,
         MutationPollPhysicalOutcomeUncertain{any}, false, false},
        {"commit pending", final_result("op-1"), Journal::Ended, true, false, MutationPollDurabilityUncertain{any},
         false, false},
        {"end not durable", final_result("op-1"), Journal::Begun, false, false, MutationPollDurabilityUncertain{any},
         false, false},
        {"never begun, stopped", final_result("op-1"), Journal::None, false, true,
         MutationPollRejected{MutationStartFailure::CancelledBeforeMutation}, true, true},
        {"never begun", final_result("op-1"), Journal::None, false, false,
         MutationPollRejected{MutationStartFailure::JournalUnavailable}, true, true},
        {"ended", final_result("op-1"), Journal::Ended, false, false, MutationPollFinal{final_result("op-1")}, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks and stops stay on a run, so each row needs a new one.
        auto run = make_run({});
        // An ended run gets both marks, begin first, as Ended also passes this test for "not
        // None".
        if (c.journal != Journal::None) run->mark_begun();
        if (c.journal == Journal::Ended) run->mark_ended();
        if (c.stopped) run->request_stop();
        const RunAnswer answer = answer_for(*run, c.end, c.commitPending);
        EXPECT_EQ(answer.answer.index(), c.expected.index());
        // Rejections and final answers hold no status, so they can be compared whole, including
        // the reason or the result.
        if (std::holds_alternative<MutationPollRejected>(c.expected) ||
            std::holds_alternative<MutationPollFinal>(c.expected)) {
            EXPECT_EQ(answer.answer, c.expected);
        }
        // Settled is false for both kinds of doubt and true for rejections and final answers. The
        // slot is freed only for a settled run.
        EXPECT_EQ(answer.settled, c.settled);
        EXPECT_EQ(answer.restorePlan, c.restore);
        // The result is kept back only under a durability doubt, where a later retry may still
        // publish it. A physical doubt has no result to keep.
        EXPECT_EQ(answer.retainedResult.has_value(),
                  std::holds_alternative<MutationPollDurabilityUncertain>(c.expected));
    }
}

TEST(RunAnswerTest, ErrorsBeforeTheBeginMapToRejectionReasons) {
    // Busy, DeadlineExceeded and ResourceLimit have no start failure of their own and share
    // InvalidPlan, so a caller cannot tell these apart from a plan that really is invalid.
    const std::pair<EngineError, MutationStartFailure> table[] = {
        {EngineError::InvalidSession, MutationStartFailure::InvalidSession},
        {EngineError::Unsupported, MutationStartFailure::Unsupported},
        {EngineError::NotConfirmed, MutationStartFailure::NotConfirmed},
        {EngineError::PlanChanged, MutationStartFailure::PlanChanged},
        {EngineError::JournalUnavailable, MutationStartFailure::JournalUnavailable},
        {EngineError::Cancelled, MutationStartFailure::CancelledBeforeMutation},
        {EngineError::StaleScan, MutationStartFailure::StaleScan},
        {EngineError::ExclusionsUnreadable, MutationStartFailure::ExclusionsUnreadable},
        {EngineError::InvalidPlan, MutationStartFailure::InvalidPlan},
        {EngineError::Busy, MutationStartFailure::InvalidPlan},
        {EngineError::DeadlineExceeded, MutationStartFailure::InvalidPlan},
        {EngineError::ResourceLimit, MutationStartFailure::InvalidPlan},
    };
    for (const auto& [error, reason] : table) EXPECT_EQ(rejection_reason(error), reason) << caseName(error);
}

// --- The idle permit and admission -------------------------------------------

TEST(MutationDomainTest, TheIdlePermitExcludesStartsAndItself) {
    auto domain = std::make_shared<MutationDomain>();
    EXPECT_TRUE(mutation_readiness(*domain).mutationQuiescent);
    {
        // The permit lasts until the end of this block. Its release is what makes the domain
        // quiescent again in the check after it.
        auto permit = mutation_idle(domain);
        ASSERT_TRUE(permit.has_value());
        // A second request is refused at once. Waiting instead would hang here, because this same
        // thread holds the first permit.
        EXPECT_EQ(mutation_idle(domain).error(), EngineError::Busy);
        EXPECT_EQ(admit_start(domain, tokenA, MutationKind::Cleanup, "plan-1", "t", std::nullopt).error(),
                  EngineError::Busy);
        EXPECT_EQ(mutation_readiness(*domain), MutationReadiness{});  // no receipt, not quiescent
    }
    EXPECT_TRUE(mutation_readiness(*domain).mutationQuiescent);
    EXPECT_TRUE(mutation_idle(domain).has_value());
}

TEST(MutationDomainTest, AHeldOrFailedDomainIsBusy) {
    auto domain = std::make_shared<MutationDomain>();
    register_run(*domain, make_run({}));
    {
        HeldElsewhere held(domain->mutex);
        // If the mutex were not really held, the Busy checks below would prove nothing, so the
        // test stops here.
        ASSERT_TRUE(held.acquired());
        EXPECT_EQ(mutation_idle(domain).error(), EngineError::Busy);
        EXPECT_EQ(poll_mutation(*domain, "op-1", tokenA).error(), EngineError::Busy);
        EXPECT_EQ(request_mutation_stop(*domain, "op-1", tokenA).error(), EngineError::Busy);
        EXPECT_EQ(release_mutation_result(*domain, "op-1", tokenA).error(), EngineError::Busy);
        EXPECT_EQ(retry_mutation_finalization(*domain, "op-1", tokenA).error(), EngineError::Busy);
    }
    domain->mutex.mark_failed();
    // op-1 is registered and belongs to engine A, so this poll would otherwise succeed; the Busy
    // comes from the failed mutex.
    EXPECT_EQ(poll_mutation(*domain, "op-1", tokenA).error(), EngineError::Busy);
    EXPECT_EQ(admit_start(domain, tokenA, MutationKind::Cleanup, "plan-2", "t", std::nullopt).error(),
              EngineError::Busy);
    // What a failed holder left is not trusted: no receipt, and not quiet.
    EXPECT_EQ(mutation_readiness(*domain), MutationReadiness{});
}

// Readiness only tries the domain's mutex: held, it answers at once; failed,
// it never says quiet, because every start answers `Busy` from then on.
TEST(MutationDomainTest, ReadinessOfAHeldOrFailedDomainIsNotQuiet) {
    // No run is registered in this domain, so the Busy below can come only from the failed mutex
    // and not from an occupied slot.
    auto failed = std::make_shared<MutationDomain>();
    failed->mutex.mark_failed();
    EXPECT_EQ(admit_start(failed, tokenA, MutationKind::Cleanup, "plan-1", "t", std::nullopt).error(),
              EngineError::Busy);
    EXPECT_EQ(mutation_readiness(*failed), MutationReadiness{});

    auto domain = std::make_shared<MutationDomain>();
    {
        HeldElsewhere held(domain->mutex);
        ASSERT_TRUE(held.acquired());
        EXPECT_EQ(mutation_readiness(*domain), MutationReadiness{});
    }
    EXPECT_TRUE(mutation_readiness(*domain).mutationQuiescent);
}

TEST(MutationDomainTest, ARepeatedStartGetsTheRetainedReceiptOrItsRefusal) {
    const LifecycleDomain lifecycle;
    // Two reservations of the same kind are held at once, so that one can belong to the run and
    // the other can be presented as a stranger's.
    const auto reservation = lifecycle.reserve(LifecycleOperationKind::MutationExecution).value();
    const auto other = lifecycle.reserve(LifecycleOperationKind::MutationExecution).value();
    auto domain = std::make_shared<MutationDomain>();
    register_run(*domain, make_run(with_reservation(reservation)));

    // Kind, engine and plan match the registered run, so this counts as a repeat: the caller gets
    // the existing receipt and no second run starts. Leaving the reservation out is accepted, and
    // so is presenting the run's own.
    auto repeated = admit_start(domain, tokenA, MutationKind::Cleanup, "plan-1", "token-1", std::nullopt);
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(std::get<MutationReceipt>(*repeated), (MutationReceipt{"op-1", MutationKind::Cleanup}));
    EXPECT_TRUE(std::holds_alternative<MutationReceipt>(
        admit_start(domain, tokenA, MutationKind::Cleanup, "plan-1", "token-1", reservation).value()));

    // Once a start is recognised as a repeat, its credentials are checked: a different token gives
    // NotConfirmed, and a different reservation gives InvalidSession.
    EXPECT_EQ(admit_start(domain, tokenA, MutationKind::Cleanup, "plan-1", "token-2", std::nullopt).error(),
              EngineError::NotConfirmed);
    EXPECT_EQ(admit_start(domain, tokenA, MutationKind::Cleanup, "plan-1", "token-1", other).error(),
              EngineError::InvalidSession);
    // Another kind, another engine or another plan is a new start, and the
    // slot is held.
    EXPECT_EQ(admit_start(domain, tokenA, MutationKind::EmptyTrash, "plan-1", "token-1", std::nullopt).error(),
              EngineError::Busy);
    EXPECT_EQ(admit_start(domain, tokenB, MutationKind::Cleanup, "plan-1", "token-1", std::nullopt).error(),
              EngineError::Busy);
    EXPECT_EQ(admit_start(domain, tokenA, MutationKind::Cleanup, "plan-2", "token-1", std::nullopt).error(),
              EngineError::Busy);
}

TEST(MutationDomainTest, AStartIsRefusedWhile128ResultsAreRetained) {
    auto domain = std::make_shared<MutationDomain>();
    for (std::size_t index = 0; index < maxRetainedOperations; ++index) {
        const std::string id = "op-" + std::to_string(index);
        register_run(*domain, make_run(for_plan(id, "plan-" + std::to_string(index))));
        // Frees the slot for the next run but leaves this one retained, so the loop fills the
        // retention limit without ever having two active runs.
        free_slot(*domain, id);
    }
    // The domain is quiet although it is full, which shows that the refusal below comes from the
    // number of retained runs and not from a held slot.
    EXPECT_TRUE(mutation_readiness(*domain).mutationQuiescent);
    EXPECT_EQ(admit_start(domain, tokenA, MutationKind::Cleanup, "new", "t", std::nullopt).error(),
              EngineError::Busy);

    // Removing a single run is enough to make room for one new start.
    withdraw_run(*domain, "op-0");
    auto admitted = admit_start(domain, tokenA, MutationKind::Cleanup, "new", "t", std::nullopt);
    ASSERT_TRUE(admitted.has_value());
    // An admitted start yields a permit, where a repeated one yields a receipt. The permit lives
    // inside `admitted`, so it is still held at the next check.
    EXPECT_TRUE(std::holds_alternative<IdlePermit>(*admitted));
    EXPECT_FALSE(mutation_readiness(*domain).mutationQuiescent);  // the start holds the permit
}

// --- Poll, stop, release and retry by state ----------------------------------

class PublishedRunTest : public ::testing::Test {
protected:
    std::shared_ptr<MutationDomain> domain = std::make_shared<MutationDomain>();
    std::shared_ptr<FakeExecutor> executor = std::make_shared<FakeExecutor>();
    // Declared before `run` because members are initialized in declaration order and make_run is
    // handed this counter's address.
    int restores = 0;
    std::shared_ptr<Operation> run = make_run({}, &restores);

    // Registering occupies the slot, so every test of this fixture begins with op-1 as the active
    // run.
    void SetUp() override { register_run(*domain, run); }

    // The worker's end: the answer, then the worker finishing and, when the
    // run settled, the slot freed.
    void finish(const RunEnd& end, bool commitPending = false) {
        RunAnswer answer = answer_for(*run, end, commitPending);
        // Read before the answer is moved into publish, as it is needed again at the end.
        const bool settled = answer.settled;
        // The plan goes back before the answer is published, so nobody can poll a rejection while
        // the plan still counts as spent.
        if (answer.restorePlan) run->restore_plan();
        run->publish(std::move(answer), executor);
        run->mark_worker_finished();
        // An unsettled run keeps the slot, which is why later starts answer Busy until a retry
        // settles it.
        if (settled) free_slot(*domain, "op-1");
    }

    EngineResult<MutationPoll> poll() { return poll_mutation(*domain, "op-1", tokenA); }
};

TEST_F(PublishedRunTest, APendingRunCannotBeReleasedAndIsUnknownToOtherEngines) {
    const MutationPoll pending = poll().value();
    ASSERT_TRUE(std::holds_alternative<MutationPollPending>(pending));
    EXPECT_EQ(std::get<MutationPollPending>(pending).status,
              (MutationStatus{.receipt = {"op-1", MutationKind::Cleanup},
                              .stage = MutationStage::Admitting,
                              .pendingWorkers = 1}));
    // With no answer published there is nothing to release and nothing to finalize, so both calls
    // answer Busy and leave the run as it is.
    EXPECT_EQ(release_mutation_result(*domain, "op-1", tokenA).error(), EngineError::Busy);
    EXPECT_EQ(retry_mutation_finalization(*domain, "op-1", tokenA).error(), EngineError::Busy);

    // Another engine gets the same InvalidPlan as for an id that does not exist, so the error does
    // not reveal that the run is there.
    EXPECT_EQ(poll_mutation(*domain, "op-1", tokenB).error(), EngineError::InvalidPlan);
    EXPECT_EQ(request_mutation_stop(*domain, "op-1", tokenB).error(), EngineError::InvalidPlan);
    EXPECT_EQ(release_mutation_result(*domain, "op-1", tokenB).error(), EngineError::InvalidPlan);
    EXPECT_EQ(poll_mutation(*domain, "op-unknown", tokenA).error(), EngineError::InvalidPlan);
    // Readiness is the domain's, whoever asks.
    EXPECT_EQ(mutation_readiness(*domain).activeReceipt, (MutationReceipt{"op-1", MutationKind::Cleanup}));
}

TEST_F(PublishedRunTest, AFinalRunIsReleasedOnceAfterItsWorkerEnded) {
    run->mark_begun();
    run->mark_ended();
    // These steps are written out instead of calling finish(), because the check below has to fall
    // between publishing and the worker's end.
    RunAnswer answer = answer_for(*run, final_result("op-1"), false);
    run->publish(std::move(answer), executor);
    // Published, but the worker has not ended yet.
    EXPECT_EQ(release_mutation_result(*domain, "op-1", tokenA).error(), EngineError::Busy);
    run->mark_worker_finished();
    free_slot(*domain, "op-1");

    // Polling does not use the answer up, and a retry on a final run simply returns that same
    // answer.
    for (int repeat = 0; repeat < 2; ++repeat) EXPECT_EQ(poll().value(), MutationPoll(MutationPollFinal{final_result("op-1")}));
    EXPECT_EQ(retry_mutation_finalization(*domain, "op-1", tokenA).value(),
              MutationPoll(MutationPollFinal{final_result("op-1")}));
    // A stop after the end changes nothing published.
    EXPECT_TRUE(request_mutation_stop(*domain, "op-1", tokenA).value().stopRequested);
    EXPECT_EQ(poll().value(), MutationPoll(MutationPollFinal{final_result("op-1")}));

    // Release makes the domain forget the run. From then on op-1 is treated like an unknown id, by
    // a second release as well as by a poll.
    EXPECT_TRUE(release_mutation_result(*domain, "op-1", tokenA).has_value());
    EXPECT_EQ(release_mutation_result(*domain, "op-1", tokenA).error(), EngineError::InvalidPlan);
    EXPECT_EQ(poll().error(), EngineError::InvalidPlan);
    EXPECT_TRUE(mutation_readiness(*domain).mutationQuiescent);
}

TEST_F(PublishedRunTest, ADurabilityDoubtHoldsTheResultUntilARetryCommits) {
    run->mark_begun();  // the end never became durable
    // The run has begun but not ended, so its answer is unsettled and finish() leaves the slot
    // held. That is why readiness still names the receipt although no worker is pending.
    finish(final_result("op-1"));
    ASSERT_TRUE(std::holds_alternative<MutationPollDurabilityUncertain>(poll().value()));
    EXPECT_EQ(mutation_readiness(*domain),
              (MutationReadiness{.activeReceipt = MutationReceipt{"op-1", MutationKind::Cleanup},
                                 .pendingWorkers = 0,
                                 .durabilityPending = true,
                                 .mutationQuiescent = false}));
    EXPECT_EQ(release_mutation_result(*domain, "op-1", tokenA).error(), EngineError::Busy);
    EXPECT_EQ(mutation_idle(domain).error(), EngineError::Busy);

    // Scripts the first two retries. Busy reaches the caller as an error, while JournalUnavailable
    // comes back as the unchanged durability doubt. The third retry has no scripted failure and
    // commits.
    executor->retryAnswers = {std::unexpected(EngineError::Busy), std::unexpected(EngineError::JournalUnavailable)};
    EXPECT_EQ(retry_mutation_finalization(*domain, "op-1", tokenA).error(), EngineError::Busy);
    EXPECT_TRUE(std::holds_alternative<MutationPollDurabilityUncertain>(
        retry_mutation_finalization(*domain, "op-1", tokenA).value()));
    EXPECT_EQ(release_mutation_result(*domain, "op-1", tokenA).error(), EngineError::Busy);

    EXPECT_EQ(retry_mutation_finalization(*domain, "op-1", tokenA).value(),
              MutationPoll(MutationPollFinal{final_result("op-1")}));
    // The successful retry does the rest of the bookkeeping itself: it marks the run ended, clears
    // the doubt and frees the slot, as the test never calls free_slot.
    EXPECT_TRUE(run->ended());
    EXPECT_FALSE(run->durability_pending());
    EXPECT_TRUE(mutation_readiness(*domain).mutationQuiescent);
    EXPECT_EQ(poll().value(), MutationPoll(MutationPollFinal{final_result("op-1")}));
    EXPECT_TRUE(release_mutation_result(*domain, "op-1", tokenA).has_value());
    // The items were really moved, so the plan stays spent.
    EXPECT_EQ(restores, 0);
}

TEST_F(PublishedRunTest, ARetryOfARunThatNeverBeganRejectsItAndRestoresThePlan) {
    // Neither begin nor end is marked, but the pending commit outranks that, so the run is first
    // held as a durability doubt and its plan is not restored yet.
    finish(final_result("op-1"), /*commitPending=*/true);
    ASSERT_TRUE(std::holds_alternative<MutationPollDurabilityUncertain>(poll().value()));
    // The retry finds that the run never began, so the retained result is not published and the
    // answer becomes a rejection.
    EXPECT_EQ(retry_mutation_finalization(*domain, "op-1", tokenA).value(),
              MutationPoll(MutationPollRejected{MutationStartFailure::JournalUnavailable}));
    // finish() did not restore the plan for the unsettled answer, so this single call comes from
    // the retry.
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(run->ended());
    EXPECT_TRUE(release_mutation_result(*domain, "op-1", tokenA).has_value());
}

TEST_F(PublishedRunTest, APhysicalDoubtIsPermanent) {
    run->mark_begun();
    // An abnormal failure leaves no result that a retry could commit, so each retry returns the
    // same doubt.
    finish(RunFailedAbnormally{});
    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_TRUE(std::holds_alternative<MutationPollPhysicalOutcomeUncertain>(
            retry_mutation_finalization(*domain, "op-1", tokenA).value()));
    }
    EXPECT_EQ(release_mutation_result(*domain, "op-1", tokenA).error(), EngineError::Busy);
    // The doubtful run keeps the slot, so even a start for a different plan is refused.
    EXPECT_EQ(admit_start(domain, tokenA, MutationKind::Cleanup, "plan-2", "t", std::nullopt).error(),
              EngineError::Busy);
    EXPECT_FALSE(mutation_readiness(*domain).mutationQuiescent);
    // After a begin, items may already have been moved, so the plan is not offered again.
    EXPECT_EQ(restores, 0);
}

}  // namespace
}  // namespace mvengine::mutation_lifecycle
