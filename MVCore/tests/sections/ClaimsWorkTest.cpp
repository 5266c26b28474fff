/*
 * Follows a ClaimsWork from its making to its release: the stop shared by several callers, its
 * retries while the engine is busy, and what markReturned, retire and destruction change. A
 * scripted computation supplies the run and stop bodies and counts the calls that reach it, so a
 * test can tell an answer from the engine from one the work gives by itself. Retries wait on a
 * manual clock, which outcomeOf moves one claimsBusyPause at a time. Order matters: retire lets
 * the bodies go only after markReturned. The last test puts the work a finder makes by default
 * through the same steps.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/sections/ClaimsWork.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore::claims_work_test {
namespace {

using mvengine::ClaimsQuery;
using mvengine::ClaimsResult;
using mvengine::EngineError;
using mvengine::EngineResult;
using testing::FinishingEngineCalls;
using testing::settle;

// Results are compared whole, so the byte count marks who answered: 7 comes from an issued
// computation, 11 from the one-shot finder.
ClaimsResult claimsResult(std::uint64_t overviewBytes) {
    return ClaimsResult{.totals = {},
                        .overviewBytes = overviewBytes,
                        .skipped = {},
                        .skippedOmitted = 0,
                        .complete = true,
                        .largeOldMetadata = std::nullopt};
}

// An issued computation as the engine holds it: counts the runs and stops
// it is asked for (from the engine-call threads, so under a lock) and
// answers stops from a script, its last answer repeated. `handle` stands for
// what the bodies hold of the engine: it goes when they go.
class IssuedComputation {
public:
    // An empty script makes each stop succeed.
    explicit IssuedComputation(std::vector<EngineResult<void>> stopAnswers)
        : stopAnswers_(stopAnswers.begin(), stopAnswers.end()) {}

    EngineResult<ClaimsResult> run() {
        const std::lock_guard guard(mutex_);
        ++runs_;
        return claimsResult(7);
    }
    EngineResult<void> stop() {
        const std::lock_guard guard(mutex_);
        ++stops_;
        if (stopAnswers_.empty()) return {};
        EngineResult<void> answer = stopAnswers_.front();
        // The last answer stays in the queue. A script of one Busy therefore answers Busy for
        // ever, while 39 Busy and a success give success from the 40th call on.
        if (stopAnswers_.size() > 1) stopAnswers_.pop_front();
        return answer;
    }
    int runs() const {
        const std::lock_guard guard(mutex_);
        return runs_;
    }
    int stops() const {
        const std::lock_guard guard(mutex_);
        return stops_;
    }

    // The bodies of a work over this computation.
    ClaimsWork::RunBody runBody(std::shared_ptr<IssuedComputation> self) {
        // The body copies handle_ as it is at this moment, so it must be built before
        // dropOwnHandle; afterwards it would copy an empty pointer and handle() would tell
        // nothing. Holding `self` keeps the computation alive as long as the body.
        return [self, handle = handle_] { return self->run(); };
    }
    ClaimsWork::StopBody stopBody(std::shared_ptr<IssuedComputation> self) {
        return [self, handle = handle_] { return self->stop(); };
    }
    // Gone once the work's bodies are gone.
    std::weak_ptr<int> handle() const { return watched_; }
    // From here on the bodies' copies are the only owners, so watched_ expires together with the
    // last body.
    void dropOwnHandle() { handle_.reset(); }

private:
    mutable std::mutex mutex_;
    std::deque<EngineResult<void>> stopAnswers_;
    int runs_ = 0;
    int stops_ = 0;
    // Must stay declared before watched_: members are initialised in declaration order, and
    // watched_ is taken from this pointer.
    std::shared_ptr<int> handle_ = std::make_shared<int>(0);
    std::weak_ptr<int> watched_ = handle_;
};

// Both parameters are taken by value, so the coroutine owns them while it is suspended. If
// outcomeOf gives up first, a late answer is still written to live storage.
QCoro::Task<> takeStopOutcome(ClaimsWork::StopTask task,
                              std::shared_ptr<std::optional<EngineResult<void>>> outcome) {
    const EngineResult<void> answer = co_await task;
    outcome->emplace(answer);
}

class ClaimsWorkTest : public ::testing::Test {
protected:
    std::shared_ptr<IssuedComputation> computation(std::vector<EngineResult<void>> stopAnswers = {}) {
        return std::make_shared<IssuedComputation>(std::move(stopAnswers));
    }
    std::unique_ptr<ClaimsWork> workOver(const std::shared_ptr<IssuedComputation>& engine) {
        auto work =
            std::make_unique<ClaimsWork>(engine->runBody(engine), engine->stopBody(engine), scheduler);
        // Comes after both bodies are built, since each has to copy the handle first. For the same
        // reason a computation serves one call of workOver.
        engine->dropOwnHandle();
        return work;
    }

    // The outcome of `task` once the loop and the clock have carried it to
    // its end; `pauses` counts the clock's steps it took.
    std::optional<EngineResult<void>> outcomeOf(const ClaimsWork::StopTask& task, int* pauses = nullptr) {
        auto outcome = std::make_shared<std::optional<EngineResult<void>>>();
        QCoro::Task<> taking = takeStopOutcome(task, outcome);
        // Lets a stop that needs no pause finish before the clock moves, so it is counted as 0
        // steps.
        settle();
        int steps = 0;
        // The limit of 100 lies well above the 39 pauses that 40 attempts need. A stop that does
        // not end leaves the outcome empty, which equals no expected result, so the test fails
        // instead of hanging.
        for (; steps < 100 && !outcome->has_value(); ++steps) {
            scheduler->advance(claimsBusyPause);
            // The resumed retry has to reach the engine before the outcome is looked at again;
            // otherwise the step count would run ahead of the attempts.
            settle();
        }
        if (pauses != nullptr) *pauses = steps;
        return *outcome;
    }

    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
};

TEST_F(ClaimsWorkTest, EveryStopSharesOneTaskThatAsksABusyEngineAtMost40Times) {
    const EngineResult<void> stopped{};
    const EngineResult<void> busy = std::unexpected(EngineError::Busy);
    const EngineResult<void> refused = std::unexpected(EngineError::Unsupported);
    struct Case {
        const char* name;
        std::vector<EngineResult<void>> answers;
        // The number of attempts expected to reach the engine, the first one included.
        int stops;
        EngineResult<void> outcome;
    };
    // Success comes as answer 40, the last attempt allowed: 40 stops with 39 pauses between them.
    // One more Busy would end in Busy.
    std::vector<EngineResult<void>> busy39(39, busy);
    busy39.push_back(stopped);
    // An error other than Busy ends the retries at once: three Busy and a refusal make 4 stops and
    // 3 pauses, and the refusal is the outcome.
    std::vector<EngineResult<void>> busy3(3, busy);
    busy3.push_back(refused);
    const std::vector<Case> cases = {
        {"stopped at once", {stopped}, 1, stopped},
        {"busy 39 times, then stopped", busy39, 40, stopped},
        {"busy for ever", {busy}, 40, busy},
        {"busy, then another error", busy3, 4, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto engine = computation(c.answers);
        const auto work = workOver(engine);
        // Both tasks are taken before the clock moves, so in the busy cases the second call
        // arrives while the first is still retrying.
        const ClaimsWork::StopTask first = work->stop();
        const ClaimsWork::StopTask second = work->stop();
        int pauses = 0;
        EXPECT_EQ(outcomeOf(first, &pauses), c.outcome);
        EXPECT_EQ(outcomeOf(second), c.outcome);
        EXPECT_EQ(engine->stops(), c.stops) << "both calls share the one task";
        EXPECT_EQ(pauses, c.stops - 1) << "a pause between two attempts, none after the last";
        EXPECT_EQ(outcomeOf(work->stop()), c.outcome) << "a later call gets the same task";
        // The count is read again because a fresh round of attempts could end in the same outcome
        // and go unnoticed.
        EXPECT_EQ(engine->stops(), c.stops);
    }
}

// The same engine answer is read in two ways, depending on markReturned. In both cases the engine
// is asked once, so InvalidSession is not retried as Busy is.
TEST_F(ClaimsWorkTest, AnInvalidSessionAnswerIsSuccessOnlyOnceTheRunHasReturned) {
    for (const bool returned : {false, true}) {
        SCOPED_TRACE(returned ? "returned" : "not returned");
        const auto engine = computation({std::unexpected(EngineError::InvalidSession)});
        const auto work = workOver(engine);
        if (returned) work->markReturned();
        const EngineResult<void> expected =
            returned ? EngineResult<void>{}
                     : EngineResult<void>(std::unexpected(EngineError::InvalidSession));
        EXPECT_EQ(outcomeOf(work->stop()), expected);
        EXPECT_EQ(engine->stops(), 1);
    }
}

TEST_F(ClaimsWorkTest, RetiringDropsBothBodiesOnlyOnceTheRunHasReturned) {
    const auto engine = computation();
    const auto work = workOver(engine);

    work->retire();
    // The 7 can only come from the computation, which shows that retiring too early left the run
    // body in place.
    EXPECT_EQ(work->run(), EngineResult<ClaimsResult>(claimsResult(7))) << "not returned: the bodies stay";
    EXPECT_FALSE(engine->handle().expired());

    work->markReturned();
    work->retire();
    // The handle expires only when neither body holds it, so this one check covers both.
    EXPECT_TRUE(engine->handle().expired()) << "retiring lets go of what the bodies hold";
    EXPECT_EQ(work->run(), EngineResult<ClaimsResult>(std::unexpected(EngineError::InvalidSession)));
    // The one run is the call made before retirement; the second was answered by the work itself.
    EXPECT_EQ(engine->runs(), 1) << "a retired work never reaches the engine";
    // With its run returned and its bodies gone, the work has nothing left to stop and reports
    // success without asking.
    EXPECT_EQ(outcomeOf(work->stop()), EngineResult<void>{});
    EXPECT_EQ(engine->stops(), 0);
}

TEST_F(ClaimsWorkTest, AStopUnderWayKeepsTheBodyItStartedWith) {
    const auto engine = computation({std::unexpected(EngineError::Busy), EngineResult<void>{}});
    const auto work = workOver(engine);
    const ClaimsWork::StopTask stopping = work->stop();
    // Carries the task through its first attempt, which is answered Busy, and leaves it waiting
    // for the clock.
    settle();
    EXPECT_EQ(engine->stops(), 1);
    work->markReturned();
    work->retire();
    EXPECT_EQ(outcomeOf(stopping), EngineResult<void>{});
    // The count is the real proof here. A retired work also reports success for a stop, so the
    // outcome alone would not show that the task kept its own copy of the body.
    EXPECT_EQ(engine->stops(), 2) << "the retry still reaches the engine";
}

TEST_F(ClaimsWorkTest, AWorkLetGoStartsItsStopOnce) {
    {
        const auto engine = computation();
        // The work is destroyed without a stop having been asked for, so its destruction starts
        // one. That stop runs in the loop after the work is gone, and `engine` stays here so the
        // count can be read.
        workOver(engine).reset();
        settle();
        EXPECT_EQ(engine->stops(), 1) << "never stopped";
    }
    {
        const auto engine = computation();
        auto work = workOver(engine);
        // The stop is carried to its end first, so letting the work go must not start a second
        // one.
        EXPECT_EQ(outcomeOf(work->stop()), EngineResult<void>{});
        work.reset();
        settle();
        EXPECT_EQ(engine->stops(), 1) << "stopped before";
    }
    {
        const auto engine = computation();
        auto work = workOver(engine);
        // Without a stop body there is nothing to start when the work goes, hence a count of 0.
        work->markReturned();
        work->retire();
        work.reset();
        settle();
        EXPECT_EQ(engine->stops(), 0) << "retired before";
    }
}

// A finder with the one-shot call only, counting its calls.
class OneShotClaimFinder final : public ClaimFinding {
public:
    EngineResult<ClaimsResult> findClaims(const std::string& sessionId,
                                          const ClaimsQuery& query) const override {
        const std::lock_guard guard(mutex_);
        asked_.emplace_back(sessionId, query);
        return claimsResult(11);
    }
    std::vector<std::pair<std::string, ClaimsQuery>> asked() const {
        const std::lock_guard guard(mutex_);
        return asked_;
    }

private:
    // findClaims is const, so both the lock and the log it fills have to be mutable.
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<std::string, ClaimsQuery>> asked_;
};

TEST_F(ClaimsWorkTest, TheDefaultWorkRunsTheOneShotCallAndStopsAtOnce) {
    auto finder = std::make_shared<OneShotClaimFinder>();
    const std::weak_ptr<OneShotClaimFinder> watched = finder;
    const ClaimsQuery query{.largeOld = std::nullopt,
                            .duplicates = std::nullopt,
                            .caches = true,
                            .devFiles = false,
                            .leftovers = std::nullopt};
    EngineResult<std::shared_ptr<ClaimsWork>> made = finder->makeClaimsWork("s1", query, scheduler);
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(finder->asked().empty()) << "making the work asks nothing yet";
    const std::shared_ptr<ClaimsWork> work = *made;
    // With the test's own pointer gone, whatever keeps the finder alive must be held by the work.
    // The assertion that follows also guards the later use of watched.lock().
    finder.reset();
    ASSERT_FALSE(watched.expired()) << "the work keeps its finder";

    EXPECT_EQ(work->run(), EngineResult<ClaimsResult>(claimsResult(11)));
    using Asked = std::vector<std::pair<std::string, ClaimsQuery>>;
    // The session and the query arrive unchanged, and in a single call. The outer parentheses keep
    // the macro from splitting the braced list at its comma.
    EXPECT_EQ(watched.lock()->asked(), (Asked{{"s1", query}}));

    const ClaimsWork::StopTask stopping = work->stop();
    // Checked before the loop or the clock has moved, so the task must already be finished when
    // stop returns it.
    EXPECT_TRUE(stopping.isFinished()) << "nothing to interrupt: the stop succeeds at once";
    EXPECT_EQ(outcomeOf(stopping), EngineResult<void>{});

    work->markReturned();
    work->retire();
    // `work` and `made` still own the work at this point, so the finder was released by retire and
    // not by the work's destruction.
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace mvcore::claims_work_test
