/*
 * Walks the Empty Trash flow through planning, confirmation, the run and its ending, with a
 * scripted engine and a manual clock. A test sets the engine's answers, calls ask() and settles to
 * reach the Confirm state, then calls confirm() and steps the clock so that polls are taken from
 * `polls`. The engine handlers append to `calls`, so tests can check both the resulting flow and
 * which plans and results were handed back. Work is asynchronous: a state set by the call itself
 * is checked before settle(), and one that depends on the engine after it. The final test covers
 * the wording for item outcomes and needs no engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/operations/LiveTrashModel.h"
#include "MVCore/operations/TrashOutcomeText.h"
#include "MVCore/store/EngineCapabilities.h"
#include "ScriptedEngine.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace {

using mvengine::EmptyTrashPlan;
using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::MutationPoll;
using mvengine::MutationReceipt;
using testing::FinishingEngineCalls;
using testing::ScriptedEngine;
using testing::settle;
using Flows = LiveTrashModel::Flows;
using Failure = LiveTrashModel::Failure;

// The id, size and user count are fixed and only the item count varies; zero items leads to
// NothingToDelete instead of Confirm.
EmptyTrashPlan trashPlan(std::uint32_t items) {
    EmptyTrashPlan plan;
    plan.planId = "plan-7";
    plan.itemCount = items;
    plan.totalBytes = 4096;
    plan.userCount = 2;
    return plan;
}

// An Empty Trash model on the scripted engine and a manual clock. The engine
// plans `plan` after `busyPlans` busy answers, and a run's polls answer from
// `polls`, then pending.
class LiveTrashModelTest : public ::testing::Test {
protected:
    // The handlers read the members when they are called, so changing `plan`, `receipt` or an
    // error between steps affects the next engine call.
    LiveTrashModelTest() {
        engine->onPlanEmptyTrash = [this]() -> EngineResult<EmptyTrashPlan> {
            calls.push_back("plan");
            // Busy answers are used up before a planning error or a plan is given, so a count of
            // 39 lets the fortieth call through.
            if (busyPlans > 0) {
                --busyPlans;
                return std::unexpected(EngineError::Busy);
            }
            if (planError) return std::unexpected(*planError);
            return plan;
        };
        engine->onConfirmEmptyTrash =
            [this](const mvengine::EmptyTrashAck& ack) -> EngineResult<mvengine::EmptyTrashConfirmation> {
            calls.push_back("confirm");
            // Recorded before the error check, so a refused confirmation still leaves its
            // acknowledgement in the log.
            acks.push_back(ack);
            if (confirmError) return std::unexpected(*confirmError);
            // The fixed token is checked again in the start handler, which proves that the model
            // passes on what the confirmation returned.
            return mvengine::EmptyTrashConfirmation{.planId = ack.planId, .token = "token"};
        };
        engine->onStartEmptyTrash = [this](const std::string&,
                                           const std::string& token) -> EngineResult<MutationReceipt> {
            EXPECT_EQ(token, "token");
            calls.push_back("start");
            if (startError) return std::unexpected(*startError);
            return receipt;
        };
        engine->onReleaseEmptyTrash = [this](const std::string& planId) -> EngineResult<void> {
            // Handing back a plan is logged with the prefix releasePlan: and handing back a run's
            // result with release:. As count() compares whole strings, the two are never mixed up.
            calls.push_back("releasePlan:" + planId);
            if (refusedReleases > 0) {
                --refusedReleases;
                return std::unexpected(EngineError::Busy);
            }
            return {};
        };
        engine->onPollMutation = [this](const std::string&) -> EngineResult<MutationPoll> {
            calls.push_back("poll");
            // Tested before the queue, so leftover answers cannot keep a run alive through
            // TearDown.
            if (ending)
                return mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable};
            if (polls.empty())
                return mvengine::MutationPollPending{mvengine::MutationStatus{.receipt = receipt}};
            auto answer = polls.front();
            polls.pop_front();
            return answer;
        };
        engine->onRequestMutationStop = [this](const std::string&) -> EngineResult<mvengine::MutationStatus> {
            calls.push_back("stop");
            return mvengine::MutationStatus{.receipt = receipt, .stopRequested = true};
        };
        engine->onReleaseMutationResult = [this](const std::string& id) -> EngineResult<void> {
            calls.push_back("release:" + id);
            return {};
        };
    }

    // Every operation still followed ends, so no run outlives the test.
    void TearDown() override {
        // The handlers and callbacks refer to this fixture, so a run still being polled is
        // rejected and given two cycles to finish before the members go away.
        ending = true;
        cycle(2);
    }

    // The default step is one polling interval; the planning tests pass 0.025 because they need a
    // finer step between attempts.
    void cycle(int count = 1, double seconds = 0.1) {
        for (int index = 0; index < count; ++index) {
            scheduler->advance(seconds);
            settle();
        }
    }

    void reachConfirm() {
        model.ask(runner);
        settle();
        // A failed ASSERT leaves only this helper, not the test that called it, so later
        // expectations in that test still run and may fail as a consequence.
        ASSERT_EQ(model.flow(), Flows::Flow(Flows::Confirm{plan}));
    }

    int count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    MutationPoll finalOf(const std::string& planId) const {
        // The plan id doubles as the operation id, as it does in `receipt`, so a foreign result
        // differs in both.
        mvengine::EmptyTrashResult result{.planId = planId, .operationId = planId, .items = {}};
        return mvengine::MutationPollFinal{mvengine::MutationFinalResultEmptyTrash{result}};
    }

    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<TrashEmptying> runner = std::make_shared<EngineCapabilities>(engine);
    // Declared after the scheduler, engine and runner, so it is destroyed before them.
    LiveTrashModel model{LiveMutationTiming::manual(scheduler)};

    EmptyTrashPlan plan = trashPlan(3);
    int busyPlans = 0;
    int refusedReleases = 0;
    std::optional<EngineError> planError;
    std::optional<EngineError> confirmError;
    std::optional<EngineError> startError;
    // A run accepts a receipt only if it carries the plan's id and the EmptyTrash kind, so this
    // default must stay in step with trashPlan().
    MutationReceipt receipt{"plan-7", mvengine::MutationKind::EmptyTrash};
    std::deque<EngineResult<MutationPoll>> polls;
    std::vector<mvengine::EmptyTrashAck> acks;
    std::vector<std::string> calls;
    bool ending = false;
};

// The two counts sit on either side of the limit. After 39 busy answers the fortieth call gets the
// plan; after 40 the attempts are used up and the flow fails. Both make exactly 40 calls.
TEST_F(LiveTrashModelTest, PlanningAsksABusyEngineFortyTimesAtMost) {
    for (const int busy : {39, 40}) {
        SCOPED_TRACE(busy);
        LiveTrashModel planning{LiveMutationTiming::manual(scheduler)};
        busyPlans = busy;
        calls.clear();
        planning.ask(runner);
        // Only the first attempt has been made here, since the clock has not moved; the flow shows
        // Preparing while it waits.
        settle();
        EXPECT_EQ(planning.flow(), Flows::Flow(Flows::Preparing{}));
        EXPECT_EQ(planning.quitPhase(), QuitWorkPhase::preparing);
        // The 39 further attempts fit into 45 steps, and the spare steps would expose a
        // forty-first.
        cycle(45, 0.025);
        EXPECT_EQ(count("plan"), 40);
        EXPECT_EQ(planning.flow(), busy == 39 ? Flows::Flow(Flows::Confirm{plan})
                                              : Flows::Flow(Flows::Failed{Failure::notStarted}));
    }
}

TEST_F(LiveTrashModelTest, PlanningOutcomes) {
    // Unlike Busy, this error is not retried: the flow has failed before the clock moves at all.
    planError = EngineError::JournalUnavailable;
    model.ask(runner);
    settle();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Failed{Failure::notStarted}));
    const std::size_t before = calls.size();
    model.ask(runner);
    EXPECT_EQ(calls.size(), before) << "no planning while a failure is open";
    // Closing the failure returns the flow to None, without which the next ask() would be ignored.
    model.finish();

    planError.reset();
    plan = trashPlan(0);
    model.ask(runner);
    settle();
    // The flow keeps its own copy of the plan for display, although the engine has already got it
    // back. It counts as busy until finish() closes it.
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::NothingToDelete{plan}));
    EXPECT_EQ(count("releasePlan:plan-7"), 1) << "an empty plan goes straight back";
    EXPECT_TRUE(model.isBusy());
    model.finish();
    EXPECT_FALSE(model.isBusy());

    // A plan that arrives once the flow no longer waits for one is given back.
    model.planned(EngineResult<EmptyTrashPlan>(trashPlan(3)), runner);
    // An error carries no plan to return, so of these two late answers only the first adds a
    // release: one from the empty plan above plus one here makes two.
    model.planned(EngineResult<EmptyTrashPlan>(std::unexpected(EngineError::Busy)), runner);
    settle();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    EXPECT_EQ(count("releasePlan:plan-7"), 2);
}

TEST_F(LiveTrashModelTest, AQuitLatchOrResetGivesUpPlanningForGood) {
    // More busy answers than planning has attempts, so it is still waiting for its next attempt
    // when the latch comes.
    busyPlans = 100;
    model.ask(runner);
    settle();
    model.latchQuitStop();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    EXPECT_TRUE(model.quitQuiescent());
    // From here on a further attempt would succeed, so a flow that stays at None shows that the
    // retries have really ended.
    busyPlans = 0;
    cycle(45, 0.025);
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{})) << "nothing planning returns changes it";
    EXPECT_EQ(count("releasePlan:plan-7"), 0) << "a cancelled planning gives nothing back";

    // The latch ended only the earlier planning; the same model can be asked again.
    reachConfirm();
    model.latchQuitStop();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Confirm{plan})) << "a plan waiting for confirmation stays";
    model.reset();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    EXPECT_EQ(count("releasePlan:plan-7"), 0) << "a reset leaves the plan with the engine";
}

TEST_F(LiveTrashModelTest, CancellingTheReviewGivesThePlanBackOnce) {
    reachConfirm();
    model.cancelReview(runner);
    settle();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    // The flow has left Confirm, so the second cancel finds no plan and must not release it again.
    model.cancelReview(runner);
    settle();
    EXPECT_EQ(count("releasePlan:plan-7"), 1);
}

TEST_F(LiveTrashModelTest, ARunEchoesThePlanAndEndsInItsOwnResult) {
    reachConfirm();
    // The first result belongs to another plan and is taken right after the start; the matching
    // one waits for the next cycle.
    polls = {finalOf("other-plan"), finalOf("plan-7")};
    std::vector<std::string> seen;
    // The result callback runs first, once the flow already shows Result, and the finished
    // callback second. Both come before the model lets go of the mutation control, so a callback
    // can still see the run as held.
    model.confirm(
        runner,
        [&] {
            seen.push_back("finished");
            EXPECT_TRUE(model.holdsMutationControl()) << "before the release";
        },
        [&](const mvengine::EmptyTrashResult& result) {
            seen.push_back(std::holds_alternative<Flows::Result>(model.flow()) ? "result in flow"
                                                                               : "result early");
            EXPECT_EQ(result.planId, "plan-7");
        });
    // Running is set by confirm() itself, before the engine has answered anything, so a second
    // confirmation cannot slip in from the Confirm state.
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Running{plan, false}));
    EXPECT_EQ(model.quitPhase(), QuitWorkPhase::preparing) << "until the engine took it";
    settle();
    ASSERT_EQ(acks.size(), 1u);
    // The acknowledgement repeats the id, item count and byte total of the plan shown to the user,
    // so the engine can check what was agreed to.
    EXPECT_EQ(acks.front(),
              (mvengine::EmptyTrashAck{.planId = "plan-7", .itemCount = 3, .totalBytes = 4096}));
    EXPECT_EQ(model.quitPhase(), QuitWorkPhase::active);
    EXPECT_TRUE(std::holds_alternative<Flows::Running>(model.flow())) << "another plan's result is not ours";
    // The foreign result is reported as a failed observation while the run goes on.
    EXPECT_TRUE(model.mutation().observationFailed.get());
    cycle();
    EXPECT_EQ(seen, (std::vector<std::string>{"result in flow", "finished"}));
    const auto* result = std::get_if<Flows::Result>(&model.flow());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->outcome.plan, plan);
    EXPECT_EQ(count("release:plan-7"), 1);
    EXPECT_FALSE(model.holdsMutationControl());
    EXPECT_EQ(model.mutation().receipt.get(), std::nullopt);
    EXPECT_EQ(model.mutation().status.get(), std::nullopt);
    EXPECT_TRUE(model.mutation().observationFailed.get()) << "the flags stay until the next confirmation";
    EXPECT_TRUE(model.quitQuiescent());
    model.finish();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
}

TEST_F(LiveTrashModelTest, HowARunEndsWithoutAResult) {
    using mvengine::MutationStartFailure;
    // Each case sets one of the three errors, and which one decides how far the run gets:
    // confirmError stops it before the start, startError at the start, and `rejected` arrives with
    // the first poll after it.
    struct Case {
        const char* name;
        std::optional<EngineError> confirmError;
        std::optional<EngineError> startError;
        std::optional<MutationStartFailure> rejected;
        Failure failure;
        int starts;
    };
    // The stage matters as much as the error. Both errors from the start call read as interrupted,
    // whereas a confirmation error or a rejection reads as changed for PlanChanged and as
    // notStarted for the others listed.
    const Case cases[] = {
        {"a plan changed before the start", EngineError::PlanChanged, std::nullopt, std::nullopt,
         Failure::changed, 0},
        {"an unconfirmed plan", EngineError::NotConfirmed, std::nullopt, std::nullopt, Failure::notStarted,
         0},
        {"a busy start", std::nullopt, EngineError::Busy, std::nullopt, Failure::interrupted, 1},
        {"a stale scan at the start", std::nullopt, EngineError::StaleScan, std::nullopt,
         Failure::interrupted, 1},
        {"rejected as changed", std::nullopt, std::nullopt, MutationStartFailure::PlanChanged,
         Failure::changed, 1},
        {"rejected as invalid", std::nullopt, std::nullopt, MutationStartFailure::InvalidPlan,
         Failure::notStarted, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveTrashModel running{LiveMutationTiming::manual(scheduler)};
        calls.clear();
        confirmError = c.confirmError;
        startError = c.startError;
        // Only a rejected run gets as far as polling, so the queue is filled for those cases alone
        // and is empty again afterwards.
        if (c.rejected) polls = {mvengine::MutationPollRejected{*c.rejected}};
        running.ask(runner);
        settle();
        running.confirm(runner, {}, {});
        settle();
        cycle();
        EXPECT_EQ(running.flow(), Flows::Flow(Flows::Failed{c.failure}));
        EXPECT_EQ(count("start"), c.starts);
        EXPECT_EQ(count("releasePlan:plan-7"), 0) << "a failed confirmation or start gives nothing back";
        EXPECT_FALSE(running.holdsMutationControl());
        // A rejection comes after the engine issued a receipt, so there is an operation to
        // release. The other cases never had one.
        EXPECT_EQ(count("release:plan-7"), c.rejected ? 1 : 0) << "a rejected operation is released";
    }
}

TEST_F(LiveTrashModelTest, AStopBeforeTheStartGivesThePlanBackWithBoundedInsistence) {
    // Three refusals end in a successful fourth release; a thousand outlast the attempt limit, so
    // the model has to give up by itself.
    for (const int refusals : {3, 1000}) {
        SCOPED_TRACE(refusals);
        LiveTrashModel stopping{LiveMutationTiming::manual(scheduler)};
        calls.clear();
        refusedReleases = refusals;
        stopping.ask(runner);
        settle();
        stopping.confirm(runner, {}, {});
        // Called before settle(), so the stop is already latched when the confirmation returns and
        // the start is skipped.
        stopping.stop();  // the confirmation is under way
        settle();
        cycle(45);
        EXPECT_EQ(count("start"), 0);
        // Three refusals give min(4, limit) calls, and a thousand give the limit itself.
        EXPECT_EQ(count("releasePlan:plan-7"), std::min(refusals + 1, liveMutationReleaseAttempts));
        // A single refusal is enough to set the flag, and it stays set even when a later attempt
        // succeeds, so the quit health is uncertain in both rounds.
        EXPECT_TRUE(stopping.mutation().releaseFailed.get());
        EXPECT_EQ(stopping.flow(), Flows::Flow(Flows::Failed{Failure::notStarted}))
            << "a refusal that lasts still ends the flow";
        EXPECT_FALSE(stopping.holdsMutationControl());
        EXPECT_EQ(stopping.quitHealth(), QuitStopHealth::uncertain);
    }
}

// The engine may have started something, but the receipt does not match the plan. The model keeps
// that receipt and stays in Running, polls nothing, and never reports itself quiescent, because it
// cannot tell what is going on.
TEST_F(LiveTrashModelTest, AReceiptThatIsNotTheRunsIsQuarantined) {
    // The first receipt has the right id and the wrong kind, the second the right kind and the
    // wrong id; either mismatch is enough.
    for (const MutationReceipt& other : {MutationReceipt{"plan-7", mvengine::MutationKind::Cleanup},
                                        MutationReceipt{"plan-8", mvengine::MutationKind::EmptyTrash}}) {
        LiveTrashModel running{LiveMutationTiming::manual(scheduler)};
        calls.clear();
        receipt = other;
        running.ask(runner);
        settle();
        running.confirm(runner, {}, {});
        settle();
        // Three intervals give a polling loop time to show itself, so the zero count below means
        // something.
        cycle(3);
        EXPECT_TRUE(std::holds_alternative<Flows::Running>(running.flow()));
        EXPECT_EQ(running.mutation().receipt.get(), other);
        EXPECT_TRUE(running.mutation().observationFailed.get());
        EXPECT_EQ(running.quitHealth(), QuitStopHealth::uncertain);
        EXPECT_FALSE(running.quitQuiescent());
        EXPECT_EQ(count("poll"), 0);
    }
}

TEST_F(LiveTrashModelTest, AResultAfterAResetClosesTheFlowWithoutCallbacks) {
    reachConfirm();
    int callbacks = 0;
    model.confirm(
        runner, [&] { ++callbacks; }, [&](const mvengine::EmptyTrashResult&) { ++callbacks; });
    settle();
    model.reset();
    EXPECT_TRUE(std::holds_alternative<Flows::Running>(model.flow())) << "the run ends first";
    // Queued only now, because the first poll already took a pending answer during settle(). The
    // next cycle sends the latched stop and then receives this result.
    polls = {finalOf("plan-7")};
    cycle();
    EXPECT_EQ(count("stop"), 1) << "the reset latched a stop";
    // The reset detached both callbacks, yet the result is still released to the engine below.
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    EXPECT_EQ(count("release:plan-7"), 1);
    EXPECT_FALSE(model.holdsMutationControl());
}

TEST_F(LiveTrashModelTest, AStopShowsOnceTheEngineReportsItAndQuitHealthTakesTheWorst) {
    reachConfirm();
    model.confirm(runner, {}, {});
    settle();
    model.stop();
    // The request alone does not change the flow. The flag turns true only when the engine's
    // answer to the stop reports it.
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Running{plan, false}));
    cycle();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Running{plan, true}));
    model.stop();
    model.finish();
    EXPECT_TRUE(std::holds_alternative<Flows::Running>(model.flow())) << "finish leaves a run alone";

    // The earlier stop has already been answered, so this handler refuses only the requests sent
    // from the next cycle on.
    engine->onRequestMutationStop = [](const std::string&) -> EngineResult<mvengine::MutationStatus> {
        return std::unexpected(EngineError::Busy);
    };
    model.latchQuitStop();
    cycle();
    EXPECT_TRUE(model.mutation().stopFailed.get());
    EXPECT_EQ(model.quitHealth(), QuitStopHealth::stopFailed);
    // No cycle follows, so the flag is cleared by the latch itself and not by an answer from the
    // engine.
    model.latchQuitStop();
    EXPECT_FALSE(model.mutation().stopFailed.get()) << "a new stop request clears the failed one";
}

TEST(TrashOutcomeTextTest, EachItemOutcomeHasItsWording) {
    using namespace mvengine;
    // Shared by the locked, denied and failed outcomes when their flag is true. Part of the item
    // may be gone by then, so the advice given for the plain cases no longer fits.
    const QString partly = QStringLiteral("Could not be fully deleted - part of it may already be gone");
    // Those three outcomes appear twice, once with each flag value, because the flag and not the
    // type decides between the specific and the shared wording.
    const std::pair<EmptyTrashOutcome, QString> cases[] = {
        {EmptyTrashOutcomeDeleted{}, QStringLiteral("Permanently deleted")},
        {EmptyTrashOutcomeGone{}, QStringLiteral("Already gone")},
        {EmptyTrashOutcomeLocked{false}, QStringLiteral("Locked - unlock it in Finder, then try again")},
        {EmptyTrashOutcomePermissionDenied{false},
         QStringLiteral("Permission denied - check Full Disk Access")},
        {EmptyTrashOutcomeFailed{false}, QStringLiteral("Could not be deleted")},
        {EmptyTrashOutcomeLocked{true}, partly},
        {EmptyTrashOutcomePermissionDenied{true}, partly},
        {EmptyTrashOutcomeFailed{true}, partly},
        {EmptyTrashOutcomeChangedSinceListing{},
         QStringLiteral("Changed since it was listed - left in the Trash")},
        {EmptyTrashOutcomeRootChanged{}, QStringLiteral("The Trash folder changed - left in place")},
        {EmptyTrashOutcomeCancelled{}, QStringLiteral("Not deleted - stopped before this item")},
        {EmptyTrashOutcomeJournalUnavailable{},
         QStringLiteral("Nothing was deleted - the history could not be saved")},
    };
    for (const auto& [outcome, text] : cases) EXPECT_EQ(TrashOutcomeText::reason(outcome), text);
}

}  // namespace
}  // namespace mvcore
