/*
 * Checks how a long engine operation is watched, stopped, finalised and released, using a scripted
 * engine and a clock that moves only when a test advances it. Most tests queue engine answers,
 * call observe() to start the polling coroutine, and then step the clock with cycle(). Each engine
 * call lands in `calls` with its time, and each reported event in `events`, and the assertions
 * compare those logs. Answers have to be queued before the cycle that consumes them, because the
 * first poll already happens inside observe(). The last tests need no engine: they exercise the
 * control and the observable fields directly.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/operations/LiveMutation.h"
#include "MVCore/store/EngineCapabilities.h"
#include "MVEngine/EngineError.h"
#include "ScriptedEngine.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace {

using mvengine::EngineError;
using mvengine::MutationPoll;
using mvengine::MutationReceipt;
using mvengine::MutationStatus;
using testing::FinishingEngineCalls;
using testing::ScriptedEngine;
using testing::settle;

// The two receipts share a kind and differ only in operation id, so a test that swaps them proves
// that the id is compared.
const MutationReceipt ours{"op-1", mvengine::MutationKind::Cleanup};
const MutationReceipt another{"op-2", mvengine::MutationKind::Cleanup};

// The stage is fixed, so two statuses built here for the same receipt differ only in the stop
// flag. Whole events can therefore be compared with ==.
MutationStatus statusOf(const MutationReceipt& receipt, bool stopRequested = false) {
    return MutationStatus{
        .receipt = receipt, .stage = mvengine::MutationStage::Executing, .stopRequested = stopRequested};
}

MutationPoll pending(const MutationReceipt& receipt = ours) {
    return mvengine::MutationPollPending{statusOf(receipt)};
}
MutationPoll durabilityUncertain() {
    return mvengine::MutationPollDurabilityUncertain{statusOf(ours)};
}
// A final answer carries no receipt here. The operation id inside the result is the only thing the
// accepts predicate in observe() can match against `ours`.
MutationPoll finalOf(const std::string& operationId) {
    mvengine::CleanupResult result;
    result.operationId = operationId;
    return mvengine::MutationPollFinal{mvengine::MutationFinalResultCleanup{result}};
}

// A running operation on the scripted engine, followed on a manual clock.
// Polls answer from `polls` in turn, then `pending` for ever; every call is
// written to `calls` with the clock's time.
class LiveMutationTest : public ::testing::Test {
protected:
    struct Call {
        std::string name;
        double at = 0;
    };

    // The handlers capture this and read the answer members at call time, so a test may change an
    // answer in the middle of a run. It also means that a run must not call the engine after the
    // fixture is gone, which is why TearDown ends it first.
    LiveMutationTest() {
        engine->onPollMutation = [this](const std::string& id) -> mvengine::EngineResult<MutationPoll> {
            record("poll", id);
            // Tested before the queue, so scripted answers left over by a test cannot postpone the
            // end of its run.
            if (ending)
                return mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable};
            if (polls.empty()) return pending();
            auto answer = polls.front();
            polls.pop_front();
            return answer;
        };
        engine->onRequestMutationStop = [this](const std::string& id) {
            record("stop", id);
            return stopAnswer;
        };
        engine->onRetryMutationFinalization = [this](const std::string& id) {
            record("retry", id);
            return retryAnswer;
        };
        engine->onReleaseMutationResult = [this](const std::string& id) -> mvengine::EngineResult<void> {
            record("release", id);
            // An empty queue means success, so a test that wants lasting failure must queue more
            // errors than there will be attempts.
            if (releaseAnswers.empty()) return {};
            auto answer = releaseAnswers.front();
            releaseAnswers.pop_front();
            return answer;
        };
    }

    // Every operation still followed ends, so no run outlives the test.
    void TearDown() override {
        // The next poll is answered with a rejection, which ends observation; the cycles then give
        // the loop time to wake and see it.
        ending = true;
        cycle(2);
    }

    // The id check runs for every handler. Even when an answer names another operation, the calls
    // themselves must still address ours.
    void record(const std::string& name, const std::string& id) {
        EXPECT_EQ(id, ours.operationId);
        calls.push_back({name, scheduler->now()});
    }

    // Settling before the return lets the coroutine run up to its first wait, so the first poll is
    // already logged at time 0 when the caller gets the task.
    SharedTask<MutationPoll> observe(std::stop_token cancelled = {}) {
        // Both the kind of result and its operation id must match; a cleanup result of another
        // operation is refused.
        LiveMutationAccepts accepts = [](const mvengine::MutationFinalResult& result) {
            const auto* cleanup = std::get_if<mvengine::MutationFinalResultCleanup>(&result);
            return cleanup != nullptr && cleanup->result.operationId == ours.operationId;
        };
        // The callback copies the shared pointer to the log instead of capturing this, so it stays
        // valid for as long as the task keeps it.
        LiveMutationUpdate update = [events = events](const LiveMutationObservationEvent& event) {
            events->push_back(event);
        };
        auto task = SharedTask<MutationPoll>::start(observeLiveMutation, ours, runner, control, accepts,
                                                    update, LiveMutationTiming::manual(scheduler), cancelled);
        settle();
        return task;
    }

    // One polling cycle later.
    void cycle(int count = 1) {
        for (int index = 0; index < count; ++index) {
            // The clock moves one interval at a time with a settle after each. The loop has to run
            // and set its next wait before time moves on, or several polls would collapse into
            // one.
            scheduler->advance(0.1);
            settle();
        }
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Call& call : calls) result.push_back(call.name);
        return result;
    }
    int count(const std::string& name) const {
        int result = 0;
        for (const Call& call : calls) result += call.name == name ? 1 : 0;
        return result;
    }
    std::vector<double> times(const std::string& name) const {
        std::vector<double> result;
        for (const Call& call : calls)
            if (call.name == name) result.push_back(call.at);
        return result;
    }

    // Declared first, so it is constructed before the scheduler, engine and runner and destroyed
    // after them.
    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    // Wraps the same scripted engine, so calls made through the runner reach the handlers
    // installed in the constructor.
    std::shared_ptr<const MutationObserving> runner = std::make_shared<EngineCapabilities>(engine);
    std::shared_ptr<LiveMutationControl> control = std::make_shared<LiveMutationControl>();
    std::shared_ptr<std::vector<LiveMutationObservationEvent>> events =
        std::make_shared<std::vector<LiveMutationObservationEvent>>();
    std::deque<mvengine::EngineResult<MutationPoll>> polls;
    std::deque<mvengine::EngineResult<void>> releaseAnswers;
    mvengine::EngineResult<MutationStatus> stopAnswer = statusOf(ours, true);
    // The default retry succeeds as a call but still reports uncertain durability, so it neither
    // ends the run nor resets the growing wait.
    mvengine::EngineResult<MutationPoll> retryAnswer = durabilityUncertain();
    std::vector<Call> calls;
    bool ending = false;
};

TEST_F(LiveMutationTest, ARunCancelledBeforeTheFirstPollSendsOneStopThenPollsInThatCycle) {
    std::stop_source source;
    // The token is already cancelled when the coroutine starts, so the stop has to go out before
    // the first poll and not one cycle later.
    source.request_stop();
    const auto task = observe(source.get_token());
    EXPECT_EQ(names(), (std::vector<std::string>{"stop", "poll"}));
    ASSERT_EQ(events->size(), 2u);
    // The answer to a stop carries a status but says nothing about the polling state, hence the
    // nullopt; the poll that follows fills it in.
    EXPECT_EQ((*events)[0],
              LiveMutationObservationEvent(LiveMutationStatusEvent{statusOf(ours, true), std::nullopt}));
    EXPECT_EQ((*events)[1], LiveMutationObservationEvent(
                                LiveMutationStatusEvent{statusOf(ours), LiveMutationPendingState::pending}));

    // One poll at the start and one in each of three cycles make four.
    cycle(3);
    EXPECT_EQ(count("stop"), 1) << "the cancellation latches once";
    EXPECT_EQ(count("poll"), 4);
    EXPECT_FALSE(task.isFinished()) << "cancellation never ends observation";
}

// Each stop is refused here, so what counts is which request may send a new one. The total goes 1
// after the double request, 2 after the first teardown latch, stays at 2 after the second, and
// reaches 3 with the next user stop.
TEST_F(LiveMutationTest, AStopIsSentOncePerArming) {
    stopAnswer = std::unexpected(EngineError::Busy);
    const auto task = observe();
    control->requestStop();
    control->requestStop();
    cycle();
    EXPECT_EQ(count("stop"), 1) << "two requests before the loop looks send one";
    EXPECT_EQ(
        std::count(events->begin(), events->end(), LiveMutationObservationEvent(LiveMutationStopFailed{})),
        1);

    control->latchTeardownStop();
    cycle();
    EXPECT_EQ(count("stop"), 2) << "the first teardown latch of the run arms again after a failed stop";

    control->latchTeardownStop();
    cycle();
    EXPECT_EQ(count("stop"), 2) << "a second teardown latch does not";

    control->requestStop();
    cycle();
    EXPECT_EQ(count("stop"), 3) << "the user's new stop does";
}

TEST_F(LiveMutationTest, AStopAnsweredAboutAnotherOperationFails) {
    stopAnswer = statusOf(another, true);
    const auto task = observe();
    control->requestStop();
    cycle();
    ASSERT_GE(events->size(), 2u);
    // Event 0 is the pending status from the poll inside observe(). In the next cycle the stop
    // goes out before the poll, so its failure is event 1.
    EXPECT_EQ((*events)[1], LiveMutationObservationEvent(LiveMutationStopFailed{}));
}

TEST_F(LiveMutationTest, FailedAndMisdirectedPollsRaiseObservationFailedAndPollingGoesOn) {
    // The first answer is taken inside observe() and the other two by the two cycles, which gives
    // exactly three events.
    polls = {std::unexpected(EngineError::Busy), pending(another), pending()};
    const auto task = observe();
    cycle(2);
    ASSERT_EQ(events->size(), 3u);
    EXPECT_EQ((*events)[0], LiveMutationObservationEvent(LiveMutationObservationFailed{}));
    EXPECT_EQ((*events)[1], LiveMutationObservationEvent(LiveMutationObservationFailed{}));
    EXPECT_TRUE(std::holds_alternative<LiveMutationStatusEvent>((*events)[2]));
    EXPECT_FALSE(task.isFinished());
}

TEST_F(LiveMutationTest, UncertainDurabilityIsRetriedWithAGrowingInterval) {
    // One poll at the start and one per cycle stay below 120, so the queue never runs dry and no
    // pending answer resets the schedule.
    polls.assign(120, durabilityUncertain());
    retryAnswer = std::unexpected(EngineError::Busy);
    const auto task = observe();
    cycle(110);
    const std::vector<double> retries = times("retry");
    // The eight gaps below add up to at least 9.1, and to 9.9 if each runs a full cycle late. The
    // 110 cycles cover 11.0, so nine retries fit.
    ASSERT_GE(retries.size(), 9u);
    EXPECT_DOUBLE_EQ(retries[0], 0.0) << "the first uncertain answer retries at once";
    // The wait doubles from 0.1 and is capped at 2.0.
    const std::vector<double> least{0.1, 0.2, 0.4, 0.8, 1.6, 2.0, 2.0, 2.0};
    for (std::size_t index = 0; index < least.size(); ++index) {
        const double gap = retries[index + 1] - retries[index];
        // The tolerance absorbs rounding from adding 0.1 many times.
        EXPECT_GE(gap, least[index] - 1e-9) << "retry " << index + 1;
        EXPECT_LT(gap, least[index] + 0.1 + 1e-9) << "retry " << index + 1 << " is looked at once per cycle";
    }
    const auto failures = std::count(events->begin(), events->end(),
                                     LiveMutationObservationEvent(LiveMutationObservationFailed{}));
    // Equal counts also show that an uncertain poll raises no failure by itself; only the refused
    // retry does.
    EXPECT_EQ(failures, static_cast<long>(retries.size())) << "each failed retry raises observationFailed";
}

TEST_F(LiveMutationTest, APendingAnswerStartsTheRetryScheduleAfresh) {
    // Retries at 0, 0.1 and 0.3; the next would wait until 0.7.
    polls = {
        durabilityUncertain(), durabilityUncertain(), durabilityUncertain(), durabilityUncertain(), pending(),
        durabilityUncertain()};
    const auto task = observe();
    // With one poll per cycle, the uncertain answer at 0.2 comes before the retry due at 0.3 and
    // sends nothing. The pending answer at 0.4 drops the wait until 0.7, so the uncertain answer
    // at 0.5 retries at once.
    cycle(5);
    const std::vector<double> retries = times("retry");
    ASSERT_GE(retries.size(), 3u);
    EXPECT_NEAR(retries.back(), 0.5, 1e-9)
        << "without the pending answer the next retry would wait until 0.7";
}

TEST_F(LiveMutationTest, AFinalResultNotOursKeepsPollingAndIsNeverReleased) {
    // The id fails the accepts predicate, so each of the three polls counts as a failed
    // observation and not as an end.
    polls = {finalOf("op-9"), finalOf("op-9"), finalOf("op-9")};
    const auto task = observe();
    cycle(2);
    EXPECT_FALSE(task.isFinished());
    EXPECT_EQ(*events, std::vector<LiveMutationObservationEvent>(3, LiveMutationObservationFailed{}));
    EXPECT_EQ(count("release"), 0);
}

// The parameters are taken by value because the coroutine frame must own them: the caller drops
// the returned task and does not wait for it. The optional stays empty until the observation ends.
QCoro::Task<> awaitPoll(SharedTask<MutationPoll> task, std::shared_ptr<std::optional<MutationPoll>> poll) {
    MutationPoll answer = co_await task;
    poll->emplace(std::move(answer));
}

TEST_F(LiveMutationTest, ARejectionOrOurFinalResultEndsObservationAtOnce) {
    const std::vector<MutationPoll> endings{
        mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable}, finalOf("op-1")};
    for (const MutationPoll& end : endings) {
        calls.clear();
        polls = {pending(), end};
        // A fresh control for each ending, since the previous one still remembers its stop
        // request.
        control = std::make_shared<LiveMutationControl>();
        const auto task = observe();
        // Requested after the first poll, so the stop is sent at the start of the next cycle,
        // ahead of the poll that brings the ending. That gives poll, stop, poll.
        control->requestStop();
        auto poll = std::make_shared<std::optional<MutationPoll>>();
        awaitPoll(task, poll);
        cycle();
        EXPECT_EQ(*poll, end);
        EXPECT_EQ(names(), (std::vector<std::string>{"poll", "stop", "poll"}));
        cycle();
        EXPECT_EQ(count("poll"), 2) << "nothing is polled after the end";
    }
}

// Sets done when the release returns, whether it succeeded or gave up; the failure count tells the
// two apart.
QCoro::Task<> releaseAndCount(MutationReceipt receipt, std::shared_ptr<const MutationObserving> runner,
                              LiveMutationTiming timing, std::shared_ptr<int> failures,
                              std::shared_ptr<bool> done) {
    std::function<void()> failed = [failures] { ++*failures; };
    co_await releaseLiveMutation(receipt, runner, failed, timing);
    *done = true;
}

TEST_F(LiveMutationTest, AReleaseIsRetriedWhileItFailsAndGivesUpOnALastingError) {
    // `failures` is how often the failure callback must run and `calls` how many releases must
    // reach the engine. They differ by one when a last attempt succeeds.
    struct Case {
        const char* name;
        std::deque<mvengine::EngineResult<void>> answers;
        int failures;
        int calls;
    };
    // Three busy answers fail three times and the fourth call succeeds. InvalidPlan ends the
    // release on the first call without counting as a failure. A lasting Unsupported uses up the
    // whole attempt limit, and each attempt counts.
    const std::vector<Case> cases{
        {"busy thrice",
         {std::unexpected(EngineError::Busy), std::unexpected(EngineError::Busy),
          std::unexpected(EngineError::Busy)},
         3,
         4},
        {"no longer held", {std::unexpected(EngineError::InvalidPlan)}, 0, 1},
        {"unsupported for ever",
         std::deque<mvengine::EngineResult<void>>(100, std::unexpected(EngineError::Unsupported)),
         liveMutationReleaseAttempts, liveMutationReleaseAttempts},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.name);
        calls.clear();
        releaseAnswers = example.answers;
        auto failures = std::make_shared<int>(0);
        auto done = std::make_shared<bool>(false);
        releaseAndCount(ours, runner, LiveMutationTiming::manual(scheduler), failures, done);
        settle();
        // The bound turns a release that never returns into a failed expectation instead of an
        // endless loop.
        for (int round = 0; round < 50 && !*done; ++round) cycle();
        EXPECT_TRUE(*done);
        EXPECT_EQ(*failures, example.failures);
        const std::vector<double> attempts = times("release");
        EXPECT_EQ(static_cast<int>(attempts.size()), example.calls);
        for (std::size_t index = 1; index < attempts.size(); ++index)
            EXPECT_NEAR(attempts[index] - attempts[index - 1], 0.1, 1e-9);
    }
}

// Both refusals return false, but admissionClaimed() tells them apart: it stays false when a stop
// came first and stays true after a second claim.
TEST(LiveMutationControlTest, AdmissionIsClaimedOnceAndNeverAfterAStop) {
    LiveMutationControl stopped;
    stopped.requestStop();
    EXPECT_FALSE(stopped.claimAdmission());
    EXPECT_FALSE(stopped.admissionClaimed());

    LiveMutationControl claimed;
    EXPECT_TRUE(claimed.claimAdmission());
    EXPECT_FALSE(claimed.claimAdmission());
    EXPECT_TRUE(claimed.admissionClaimed());
}

TEST(LiveMutationFieldsTest, OnlyTheCurrentRunsEventsApplyAndRepeatsAreSilent) {
    int notifications = 0;
    ObservationBatch batch([&notifications] { ++notifications; });
    LiveMutationFields fields(batch);
    auto older = std::make_shared<LiveMutationControl>();
    auto current = std::make_shared<LiveMutationControl>();
    fields.begin(current);

    EXPECT_FALSE(fields.apply(older, LiveMutationObservationFailed{}));
    EXPECT_FALSE(fields.observationFailed.get()) << "an older run's event changes nothing";

    const LiveMutationObservationEvent status =
        LiveMutationStatusEvent{statusOf(ours, true), LiveMutationPendingState::pending};
    EXPECT_TRUE(fields.apply(current, status)) << "a status asking for a stop is reported to the flow";
    // The count is taken after the first apply, so the test depends only on the repeat adding
    // nothing, not on how many notifications the first one causes.
    const int afterFirst = notifications;
    fields.apply(current, status);
    EXPECT_EQ(notifications, afterFirst) << "a repeated status and state notify no one";

    fields.apply(current, LiveMutationStopFailed{});
    EXPECT_TRUE(fields.stopFailed.get());
    // Retiring a control that is not the current one must do nothing; otherwise a late ending of
    // an old run would wipe the fields of its successor.
    fields.retire(older);
    EXPECT_EQ(fields.control.get(), current);
    fields.retire(current);
    EXPECT_EQ(fields.control.get(), nullptr);
    EXPECT_FALSE(fields.status.get().has_value());
    EXPECT_TRUE(fields.stopFailed.get()) << "the flags stay until the next confirmation";
}

}  // namespace
}  // namespace mvcore
