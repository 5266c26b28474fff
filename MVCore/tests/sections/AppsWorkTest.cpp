/*
 * Checks the life of an engine call of the apps section: it is issued, run, stopped, abandoned and
 * released, with `Busy` answers retried on the way. Scripted observations take the engine's place
 * and log each step, while a manual clock lets the tests count the pauses between attempts. The
 * earlier tests drive a work's stop and retirement directly; the later ones pass works through
 * LiveAppsModel::stage, which obtains a work, runs it and retires it before answering. An
 * AppsOwnerState links the stages of a load: it passes a cancellation to the installed work and
 * keeps the first retirement failure.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/sections/AppsWork.h"
#include "MVCore/sections/LiveAppsModel.h"
#include "preferences/PreferencesTestSupport.h"
#include "sections/AppsTestSupport.h"
#include "store/ThreadedEngineCalls.h"

namespace mvcore::apps_work_test {
namespace {

using namespace apps_testing;
using testing::FinishingEngineCalls;
using testing::settle;
using testing::ThreadedEngineCalls;

// This is the lifecycle's `Busy`, given here by issuing, stopping, abandoning and releasing. A
// busy run reports EngineError::Busy instead, so expected values have to name the right one.
const AppsResult<void> busyAnswer = std::unexpected(lifecycleError(LifecycleError::Busy));
const AppsResult<void> refusedAnswer = std::unexpected(lifecycleError(LifecycleError::InvalidContext));

class AppsWorkTest : public ::testing::Test {
protected:
    // Observations made here share the name "o" and the fixture's log, so a test with several of
    // them tells them apart by their counters, not by the log.
    std::shared_ptr<InventoryObservation> observation(
        ObservationScript script = {}, AppsResult<InstalledAppsResult> outcome = inventoryOf({})) {
        return std::make_shared<InventoryObservation>("o", log, std::move(script), std::move(outcome));
    }
    std::shared_ptr<InventoryWork> workOver(const std::shared_ptr<InventoryObservation>& engine) {
        return InventoryObservation::workOver(engine, scheduler);
    }

    // The value of a step task once the loop and the clock have carried it
    // to its end; `pauses` counts the clock's steps it took.
    AppsResult<void> valueOf(const SharedTask<AppsResult<void>>& task, int* pauses = nullptr) {
        // The outcome is shared with the coroutine, so it stays valid for a late answer even when
        // this function has given up after the default 200 steps.
        auto outcome = std::make_shared<std::optional<AppsResult<void>>>();
        QCoro::Task<> taking = takeSharedAppsOutcome(task, outcome);
        const int steps = stepUntilAnswered(*scheduler, outcome);
        if (pauses != nullptr) *pauses = steps;
        EXPECT_TRUE(outcome->has_value()) << "the task ended";
        // No test expects DeadlineExceeded, so a task that did not end also fails the caller's
        // comparison, and an empty optional is not read.
        return outcome->value_or(std::unexpected(engineError(EngineError::DeadlineExceeded)));
    }

    // What a stage answers, run to its end; `pauses` as above.
    template <class Result>
    std::optional<AppsResult<Result>> staged(QCoro::Task<AppsResult<Result>> task, int* pauses = nullptr) {
        auto outcome = std::make_shared<std::optional<AppsResult<Result>>>();
        QCoro::Task<> taking = takeAppsOutcome(std::move(task), outcome);
        const int steps = stepUntilAnswered(*scheduler, outcome);
        if (pauses != nullptr) *pauses = steps;
        // Empty when the stage did not end within the step limit. Callers compare with a filled
        // optional, so that too is a failure.
        return *outcome;
    }

    // `initial` has three forms. No value makes the stage ask the factory, a work is used as it
    // is, and an error is either followed by factory calls (`Busy`) or answered (a refusal). The
    // factory may be null when a work is given.
    QCoro::Task<AppsResult<InstalledAppsResult>> stage(
        std::shared_ptr<AppsOwnerState> owner, LiveAppsModel::InitialWork<InstalledAppsResult> initial,
        LiveAppsModel::WorkFactory<InstalledAppsResult> factory, std::stop_token token = {}) {
        return LiveAppsModel::stage<InstalledAppsResult>(std::move(token), std::move(owner),
                                                         std::move(initial), std::move(factory), scheduler);
    }

    FinishingEngineCalls engineCalls;
    // The works and stepUntilAnswered share this clock. It moves by one retry pause per step, so
    // the number of steps is the number of pauses.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<AppsEngineLog> log = std::make_shared<AppsEngineLog>();
};

TEST_F(AppsWorkTest, EveryStopSharesOneTaskWhoseFirstRequestIsMadeAtOnce) {
    struct Case {
        const char* name;
        std::vector<AppsResult<void>> answers;
        int calls;
        int pauses;
        AppsResult<void> value;
    };
    // The script repeats its last answer, so the success has to close this list; a list of `Busy`
    // alone stays busy for ever.
    std::vector<AppsResult<void>> busyThrice(3, busyAnswer);
    busyThrice.push_back(appsSuccess);
    std::vector<AppsResult<void>> busyThenRefused = {busyAnswer, refusedAnswer};
    // A stop has 40 attempts. The second follows the first without a pause and each later one
    // waits once, so from two calls on, n calls take n - 2 pauses: 4 calls take 2, and 40 take 38.
    // An answer other than `Busy` ends the attempts, which is why a refusal is not retried.
    const std::vector<Case> cases = {
        {"stopped at once", {appsSuccess}, 1, 0, appsSuccess},
        {"busy three times, then stopped", busyThrice, 4, 2, appsSuccess},
        {"busy for ever", {busyAnswer}, 40, 38, busyAnswer},
        {"busy, then refused", busyThenRefused, 2, 0, refusedAnswer},
        {"refused at once", {refusedAnswer}, 1, 0, refusedAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto engine = observation({.stop = c.answers});
        const auto work = workOver(engine);
        const AppsStageControl::StopTask first = work->stop();
        // At least one, not exactly one: after a busy answer the second request needs no pause and
        // may already have been made.
        EXPECT_GE(engine->stops(), 1) << "the first request reached the engine before stop returned";
        const AppsStageControl::StopTask second = work->stop();
        int pauses = 0;
        EXPECT_EQ(valueOf(first, &pauses), c.value);
        EXPECT_EQ(valueOf(second), c.value);
        EXPECT_EQ(engine->stops(), c.calls) << "both calls share the one task";
        EXPECT_EQ(pauses, c.pauses) << "the second call follows the first at once, later ones 25 ms apart";
        // Asking again after the end gives the kept answer and makes no new request.
        EXPECT_EQ(valueOf(work->stop()), c.value);
        EXPECT_EQ(engine->stops(), c.calls);
    }
}

TEST_F(AppsWorkTest, ARetryWithoutAttemptsAnswersBusyWithoutACall) {
    int calls = 0;
    AppsWorkBase::StepBody body = [&calls] {
        ++calls;
        return appsSuccess;
    };
    auto outcome = std::make_shared<std::optional<AppsResult<void>>>();
    // With no attempts there is no answer to pass on, so `Busy` itself is the result, the same as
    // when every attempt was busy.
    QCoro::Task<> taking = takeAppsOutcome(AppsWorkBase::retry(0, body, scheduler), outcome);
    stepUntilAnswered(*scheduler, outcome);
    EXPECT_EQ(*outcome, std::optional(busyAnswer));
    EXPECT_EQ(calls, 0);

    // A pause its token ends is the cancellation.
    std::stop_source stopping;
    AppsWorkBase::StepBody busy = [&calls] {
        ++calls;
        return busyAnswer;
    };
    auto cancelled = std::make_shared<std::optional<AppsResult<void>>>();
    QCoro::Task<> takingCancelled =
        takeAppsOutcome(AppsWorkBase::retry(40, busy, scheduler, stopping.get_token()), cancelled);
    // The first attempt is made while `retry` is being called, before the event loop turns; the
    // coroutine then sits in its first pause.
    EXPECT_EQ(calls, 1);
    stopping.request_stop();
    // The clock stays where it is, so only the token can have ended the pause. The result is
    // AppsCancellation and not the last `Busy`, and none of the remaining 39 attempts is made.
    settle();
    EXPECT_EQ(*cancelled, std::optional(AppsResult<void>(std::unexpected(AppsError(AppsCancellation{})))));
    EXPECT_EQ(calls, 1);
}

TEST_F(AppsWorkTest, RetirementStopsAbandonsAndAlwaysReleasesReportingTheFirstFailure) {
    // An abandon answers true when the run never started and false when it did. False is fine for
    // a dispatched work, but for one that was not handed over it contradicts the work's own record
    // and becomes `StillActive`.
    const AppsResult<bool> startedAnswer = false;
    const AppsResult<bool> neverStarted = true;
    const AppsResult<void> stillActive = std::unexpected(lifecycleError(LifecycleError::StillActive));
    const AppsResult<void> foreign = std::unexpected(lifecycleError(LifecycleError::ForeignDomain));
    const AppsResult<void> wrongKind = std::unexpected(lifecycleError(LifecycleError::WrongKind));
    struct Case {
        const char* name;
        ObservationScript script;
        bool dispatched;
        AppsResult<void> value;
        int abandons;
        int releases;
        int pauses;
    };
    std::vector<Case> cases;
    cases.push_back({"never started", {}, false, appsSuccess, 1, 1, 0});
    cases.push_back({"never dispatched, yet the engine says it started",
                     {.abandon = {startedAnswer}},
                     false,
                     stillActive,
                     1,
                     1,
                     0});
    cases.push_back({"dispatched and started", {.abandon = {startedAnswer}}, true, appsSuccess, 1, 1, 0});
    // The three failures differ, so the value shows which step it came from: the stop's goes
    // before the abandon's, and the abandon's before the release's.
    cases.push_back({"every step fails: the stop's failure first",
                     {.stop = {refusedAnswer},
                      .abandon = {AppsResult<bool>(std::unexpected(foreign.error()))},
                      .release = {wrongKind}},
                     false,
                     refusedAnswer,
                     1,
                     1,
                     0});
    cases.push_back(
        {"abandon and release fail: the abandon's failure first",
         {.abandon = {AppsResult<bool>(std::unexpected(foreign.error()))}, .release = {wrongKind}},
         false,
         foreign,
         1,
         1,
         0});
    cases.push_back({"only the release fails", {.release = {wrongKind}}, true, wrongKind, 1, 1, 0});
    // Abandon and release pause between all their attempts, unlike a stop, whose second request
    // follows at once: 3 abandons take 2 pauses here, and 40 releases take 39 in the next case.
    cases.push_back({"abandon busy twice",
                     {.abandon = {AppsResult<bool>(std::unexpected(busyAnswer.error())),
                                  AppsResult<bool>(std::unexpected(busyAnswer.error())), neverStarted}},
                     false,
                     appsSuccess,
                     3,
                     1,
                     2});
    cases.push_back({"release busy for ever", {.release = {busyAnswer}}, false, busyAnswer, 1, 40, 39});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto engine = observation(c.script);
        const auto work = workOver(engine);
        // Only the mark is set and nothing is run, so the run count stays at zero in the
        // dispatched cases too.
        if (c.dispatched) work->markDispatched();
        const AppsWorkBase::RetirementTask retiring = work->retire();
        int pauses = 0;
        EXPECT_EQ(valueOf(retiring, &pauses), c.value);
        // The counts below are read after this second request, so they also show that it repeated
        // no step.
        EXPECT_EQ(valueOf(work->retire()), c.value) << "the same retirement";
        EXPECT_EQ(engine->stops(), 1);
        EXPECT_EQ(engine->abandons(), c.abandons);
        EXPECT_EQ(engine->releases(), c.releases) << "released whatever came before";
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(engine->runs(), 0);
    }
}

TEST_F(AppsWorkTest, ARetirementReusesAStopUnderWay) {
    // The busy first answer gives the stop a second request to make. The retirement has to join
    // that task, as a stop of its own would add a third request.
    const auto engine = observation({.stop = {busyAnswer, appsSuccess}});
    const auto work = workOver(engine);
    const AppsStageControl::StopTask stopping = work->stop();
    const AppsWorkBase::RetirementTask retiring = work->retire();
    EXPECT_EQ(valueOf(retiring), appsSuccess);
    EXPECT_EQ(engine->stops(), 2) << "one request and its one retry";
    EXPECT_TRUE(stopping.isFinished());
    // Abandon comes only after the stop has its final answer, and the release comes last.
    EXPECT_EQ(log->events(), (std::vector<std::string>{"o.stop", "o.stop", "o.abandon", "o.release"}));
}

// A finder with the one-shot calls only.
class OneShotAppsFinder final : public InstalledAppsFinding {
public:
    mvengine::EngineResult<InstalledAppsResult> listInstalledApps() const override {
        ++listings;
        return inventoryOf({{"a", "com.example.A"}});
    }
    mvengine::EngineResult<LeftoversResult> findLeftovers(const LeftoversQuery& query) const override {
        asked.push_back(query);
        return std::unexpected(EngineError::Busy);
    }
    void cancelAppsScan() const override { ++cancels; }

    // Mutable because the finder's interface is const, while the test needs to record the calls
    // made through it.
    mutable int listings = 0;
    mutable int cancels = 0;
    mutable std::vector<LeftoversQuery> asked;
};

TEST_F(AppsWorkTest, TheDefaultWorksRunTheOneShotCallsAndRetireThroughTheStopOnly) {
    const OneShotAppsFinder finder;
    // This finder does not override the work makers, so both works in this test come from the
    // defaults of InstalledAppsFinding.
    const AppsResult<std::shared_ptr<InventoryWork>> inventory = finder.makeInventoryWork(scheduler);
    ASSERT_TRUE(inventory.has_value());
    EXPECT_EQ(finder.listings, 0) << "issuing asks nothing yet";
    EXPECT_EQ((*inventory)->run(), AppsResult<InstalledAppsResult>(inventoryOf({{"a", "com.example.A"}})));
    EXPECT_EQ(finder.listings, 1);
    // The run was called directly, so the work was not marked as dispatched. Success therefore
    // needs a default abandon that does not answer "started", which would give `StillActive` here.
    EXPECT_EQ(valueOf((*inventory)->retire()), appsSuccess) << "never dispatched, yet abandoned";
    // The default stop is the finder's cancelAppsScan, called once for this retirement even though
    // the run has already returned.
    EXPECT_EQ(finder.cancels, 1);

    const LeftoversQuery query{
        .running = std::nullopt, .removed = {}, .cleanupLevel = "safe", .maxResults = 1000};
    const AppsResult<std::shared_ptr<LeftoversWork>> leftovers = finder.makeLeftoversWork(query, scheduler);
    ASSERT_TRUE(leftovers.has_value());
    // One call, with its `Busy` passed on: retrying a busy run is up to the stage, not the work.
    EXPECT_EQ((*leftovers)->run(),
              AppsResult<LeftoversResult>(std::unexpected(engineError(EngineError::Busy))));
    EXPECT_EQ(finder.asked, std::vector<LeftoversQuery>{query});
    (*leftovers)->markDispatched();
    EXPECT_EQ(valueOf((*leftovers)->retire()), appsSuccess);
    EXPECT_EQ(finder.cancels, 2);
}

TEST_F(AppsWorkTest, TheIssuedInputReachesItsWaiterWhicheverComesFirst) {
    const AppsIssuedInput given{
        .query = {.running = std::nullopt, .removed = {}, .cleanupLevel = "all", .maxResults = 5},
        .initial = std::nullopt};
    auto waited = std::make_shared<std::optional<AppsIssuedInput>>();
    // The coroutine receives its pointers as parameters rather than captures, so they are kept in
    // its own frame while it is suspended.
    auto takeInput = [](std::shared_ptr<AppsIssuePromise> promise,
                        std::shared_ptr<std::optional<AppsIssuedInput>> into) -> QCoro::Task<> {
        into->emplace(co_await promise->wait());
    };

    // Resolved first: the wait goes on at once.
    auto early = std::make_shared<AppsIssuePromise>();
    early->resolve(given);
    QCoro::Task<> first = takeInput(early, waited);
    // There is no settle before this check: waiting on a resolved promise must not need a turn of
    // the loop.
    ASSERT_TRUE(waited->has_value());
    EXPECT_EQ(waited->value().query, given.query);

    // Waited for first: resumed with the value, from the event loop rather
    // than inside `resolve`.
    waited->reset();
    auto late = std::make_shared<AppsIssuePromise>();
    QCoro::Task<> second = takeInput(late, waited);
    EXPECT_FALSE(waited->has_value());
    late->resolve(given);
    // Still empty, so whoever resolves the promise can finish its own changes before the waiter
    // goes on.
    EXPECT_FALSE(waited->has_value());
    settle();
    ASSERT_TRUE(waited->has_value());
    EXPECT_EQ(waited->value().query, given.query);
}

TEST_F(AppsWorkTest, AnOwnerStopsAWorkInstalledAfterItWasCancelledAndKeepsItsFirstFailure) {
    auto owner = std::make_shared<AppsOwnerState>();
    const auto before = observation();
    owner->install(workOver(before));
    EXPECT_EQ(before->stops(), 0);
    owner->cancel();
    EXPECT_EQ(before->stops(), 1) << "the current stage is asked to stop";
    EXPECT_TRUE(owner->isCancelled());

    const auto after = observation();
    // Covers a cancellation that arrives between two stages: the earlier cancel call could not
    // reach this work, so installing it has to.
    owner->install(workOver(after));
    EXPECT_EQ(after->stops(), 1) << "installed into a cancelled owner: stopped at once";

    owner->recordFailure(lifecycleError(LifecycleError::StillActive));
    owner->recordFailure(lifecycleError(LifecycleError::Busy));
    EXPECT_EQ(owner->failure(), std::optional(lifecycleError(LifecycleError::StillActive)));
}

TEST_F(AppsWorkTest, AStageObtainsItsWorkWithinFortyAttempts) {
    struct Case {
        const char* name;
        LiveAppsModel::InitialWork<InstalledAppsResult> initial;
        int busy;  // lifecycle `Busy` answers of the factory before a work
        std::optional<AppsError> refusal;
        int calls;
        int pauses;
        bool ran;
        AppsResult<InstalledAppsResult> value;
    };
    const InstalledAppsResult listed = inventoryOf({{"a", "com.example.A"}});
    const AppsResult<InstalledAppsResult> busy = std::unexpected(lifecycleError(LifecycleError::Busy));
    const AppsResult<InstalledAppsResult> refused =
        std::unexpected(lifecycleError(LifecycleError::DrainClosed));
    const auto busyIssue = LiveAppsModel::InitialWork<InstalledAppsResult>(
        std::unexpected(lifecycleError(LifecycleError::Busy)));
    const auto refusedIssue = LiveAppsModel::InitialWork<InstalledAppsResult>(
        std::unexpected(lifecycleError(LifecycleError::DrainClosed)));
    // An issue made before the stage uses up one of the 40 attempts: after a busy one 39 factory
    // calls remain, with 38 pauses between them, against 40 calls and 39 pauses without it. Busy
    // 39 times still succeeds, as the fortieth call gets the work. A refusal ends the search at
    // once, and one given beforehand leaves the factory uncalled.
    const std::vector<Case> cases = {
        {"made at once", std::nullopt, 0, std::nullopt, 1, 0, true, listed},
        {"busy 39 times", std::nullopt, 39, std::nullopt, 40, 39, true, listed},
        {"busy 40 times", std::nullopt, 40, std::nullopt, 40, 39, false, busy},
        {"refused", std::nullopt, 0, lifecycleError(LifecycleError::DrainClosed), 1, 0, false, refused},
        {"issued busy before, busy for ever", busyIssue, 100, std::nullopt, 39, 38, false, busy},
        {"issued busy before, then made", busyIssue, 0, std::nullopt, 1, 0, true, listed},
        {"issue refused before", refusedIssue, 0, std::nullopt, 0, 0, false, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_shared<AppsOwnerState>();
        int calls = 0;
        std::shared_ptr<InventoryObservation> made;
        // Capturing by reference works because the stage is carried to its end within this
        // iteration.
        LiveAppsModel::WorkFactory<InstalledAppsResult> factory =
            [&]() -> AppsResult<std::shared_ptr<InventoryWork>> {
            ++calls;
            // The counter is already raised here: with `busy` at 39, calls 1 to 39 are busy and
            // call 40 goes on.
            if (calls <= c.busy) return std::unexpected(lifecycleError(LifecycleError::Busy));
            if (c.refusal) return std::unexpected(*c.refusal);
            made = observation({}, listed);
            return workOver(made);
        };
        QCoro::Task<AppsResult<InstalledAppsResult>> staging = stage(owner, c.initial, factory);
        // Checked before the clock moves, so the call that follows a busy issue was made while the
        // stage was being started.
        if (c.initial) {
            EXPECT_EQ(calls, c.calls > 0 ? 1 : 0) << "after a busy issue the factory is called at once";
        }
        int pauses = 0;
        EXPECT_EQ(staged(std::move(staging), &pauses), std::optional(c.value));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(pauses, c.pauses) << "no pause after the last busy answer";
        // Where no work was obtained `made` stays null, and there is nothing to run or retire.
        EXPECT_EQ(made != nullptr && made->runs() == 1, c.ran);
        if (made) {
            EXPECT_EQ(made->releases(), 1) << "retired";
        }
        // A refused or exhausted issue is the stage's answer only; the owner keeps failures of the
        // retirement.
        EXPECT_EQ(owner->failure(), std::nullopt);
    }
}

TEST_F(AppsWorkTest, AStageRetriesABusyRunAndAlwaysRetiresItsWork) {
    const InstalledAppsResult listed = inventoryOf({{"a", "com.example.A"}});
    const AppsResult<InstalledAppsResult> busy = std::unexpected(engineError(EngineError::Busy));
    const AppsResult<void> wrongKind = std::unexpected(lifecycleError(LifecycleError::WrongKind));
    struct Case {
        const char* name;
        ObservationScript script;
        AppsResult<InstalledAppsResult> outcome;
        int runs;
        int pauses;
        AppsResult<InstalledAppsResult> value;
        std::optional<AppsError> kept;
    };
    // A run has 40 attempts as well, with a pause between each two: 2 busy answers take 3 runs and
    // 2 pauses, while 40 take 40 runs and 39 pauses and leave `Busy` as the answer. Another
    // failure is answered without a retry. A failed release replaces a good listing, and it is the
    // only failure here that the owner keeps.
    const std::vector<Case> cases = {
        {"run busy twice", {.runBusy = 2}, listed, 3, 2, listed, std::nullopt},
        {"run busy 40 times", {.runBusy = 40}, listed, 40, 39, busy, std::nullopt},
        {"run failed",
         {},
         std::unexpected(engineError(EngineError::InvalidQuery)),
         1,
         0,
         std::unexpected(engineError(EngineError::InvalidQuery)),
         std::nullopt},
        {"ran, but the release failed: the result is lost",
         {.release = {wrongKind}},
         listed,
         1,
         0,
         std::unexpected(wrongKind.error()),
         wrongKind.error()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_shared<AppsOwnerState>();
        const auto engine = observation(c.script, c.outcome);
        int pauses = 0;
        // The initial work is already there, so the null factory is not called.
        EXPECT_EQ(staged(stage(owner, AppsResult<std::shared_ptr<InventoryWork>>(workOver(engine)), nullptr),
                         &pauses),
                  std::optional(c.value));
        EXPECT_EQ(engine->runs(), c.runs);
        EXPECT_EQ(pauses, c.pauses);
        // Retirement happens once for the work, not once per attempt, and it includes a stop even
        // though the run has ended.
        EXPECT_EQ(engine->stops(), 1);
        EXPECT_EQ(engine->abandons(), 1);
        EXPECT_EQ(engine->releases(), 1);
        EXPECT_EQ(owner->failure(), c.kept);
    }
}

TEST_F(AppsWorkTest, AStageOfACancelledLoadNeverDispatchesItsWork) {
    // Cancelled before a work exists: nothing is issued.
    {
        auto owner = std::make_shared<AppsOwnerState>();
        owner->cancel();
        int calls = 0;
        LiveAppsModel::WorkFactory<InstalledAppsResult> factory = [&] {
            ++calls;
            return AppsResult<std::shared_ptr<InventoryWork>>(workOver(observation()));
        };
        EXPECT_EQ(staged(stage(owner, std::nullopt, factory)),
                  std::optional(
                      AppsResult<InstalledAppsResult>(std::unexpected(engineError(EngineError::Cancelled)))));
        // The stage notices the cancelled owner before it asks the factory, so there is no work to
        // retire.
        EXPECT_EQ(calls, 0);
    }
    // Cancelled after the work was issued: stopped, abandoned, released.
    {
        auto owner = std::make_shared<AppsOwnerState>();
        const auto engine = observation();
        const auto work = workOver(engine);
        // Installed by hand so that the cancellation reaches the work before the stage does. The
        // single "o.stop" in the log shows that the stage's retirement reused that stop.
        owner->install(work);
        owner->cancel();
        EXPECT_EQ(staged(stage(owner, AppsResult<std::shared_ptr<InventoryWork>>(work), nullptr)),
                  std::optional(
                      AppsResult<InstalledAppsResult>(std::unexpected(engineError(EngineError::Cancelled)))));
        // The first block created no observation, so the shared log holds this work's steps only.
        // There is no "o.run" among them, as the work was not handed over.
        EXPECT_EQ(log->events(), (std::vector<std::string>{"o.stop", "o.abandon", "o.release"}));
        EXPECT_FALSE(work->isDispatched());
    }
    // The engine says a work never handed over started: the retirement
    // fails, the release is still made, and the load keeps that failure
    // ahead of any later one.
    {
        auto owner = std::make_shared<AppsOwnerState>();
        const auto engine = observation({.abandon = {AppsResult<bool>(false)}});
        std::stop_source stopping;
        // Here the token alone carries the cancellation, requested before the stage starts.
        stopping.request_stop();
        const AppsResult<InstalledAppsResult> stillActive =
            std::unexpected(lifecycleError(LifecycleError::StillActive));
        // The retirement's failure takes the place of the `Cancelled` that the stage would
        // otherwise answer.
        EXPECT_EQ(staged(stage(owner, AppsResult<std::shared_ptr<InventoryWork>>(workOver(engine)), nullptr,
                               stopping.get_token())),
                  std::optional(stillActive));
        EXPECT_EQ(engine->releases(), 1);
        EXPECT_EQ(engine->runs(), 0);
        EXPECT_EQ(owner->failure(), std::optional(lifecycleError(LifecycleError::StillActive)));

        // The same owner is used again, so its failure slot is already filled when this release
        // fails.
        const auto second = observation(
            {.release = {AppsResult<void>(std::unexpected(lifecycleError(LifecycleError::WrongKind)))}});
        EXPECT_EQ(staged(stage(owner, AppsResult<std::shared_ptr<InventoryWork>>(workOver(second)), nullptr,
                               stopping.get_token())),
                  std::optional(AppsResult<InstalledAppsResult>(
                      std::unexpected(lifecycleError(LifecycleError::WrongKind)))))
            << "the stage answers its own retirement failure";
        EXPECT_EQ(owner->failure(), std::optional(lifecycleError(LifecycleError::StillActive)))
            << "the first stays";
    }
}

TEST_F(AppsWorkTest, CancellingTheLoadWhileItsCallRunsStopsTheEngineAtOnceAndWaitsForRetirement) {
    // The scripted run blocks its thread until it is asked to stop, so it has to be off the main
    // thread, which makes that request below.
    ThreadedEngineCalls threads;
    auto owner = std::make_shared<AppsOwnerState>();
    const auto engine = observation({.runWaitsForStop = true});
    std::stop_source load;
    auto outcome = std::make_shared<std::optional<AppsResult<InstalledAppsResult>>>();
    QCoro::Task<> taking = takeAppsOutcome(
        stage(owner, AppsResult<std::shared_ptr<InventoryWork>>(workOver(engine)), nullptr, load.get_token()),
        outcome);
    // The cancellation has to find the call inside the engine; requested earlier, it could keep
    // the run from being dispatched, as in the test above.
    ASSERT_TRUE(engine->waitUntilRunning());
    EXPECT_EQ(engine->stops(), 0);

    // A stop request runs the token's callbacks on this thread before it returns, which is why
    // owner and engine can be checked straight after it.
    load.request_stop();
    EXPECT_TRUE(owner->isCancelled());
    EXPECT_EQ(engine->stops(), 1) << "asked to stop inside the cancellation";
    EXPECT_FALSE(outcome->has_value()) << "the stage waits for the call to answer";

    threads.finishAll();
    settle();
    EXPECT_EQ(
        *outcome,
        std::optional(AppsResult<InstalledAppsResult>(std::unexpected(engineError(EngineError::Cancelled)))));
    EXPECT_EQ(engine->runs(), 1) << "no further attempt";
    EXPECT_EQ(engine->stops(), 1) << "the retirement reused the stop";
    EXPECT_EQ(engine->releases(), 1);
    // The scripted run answers `Cancelled` after its 20 second limit too, so the outcome alone
    // would not show that the stop ended it.
    EXPECT_FALSE(engine->waitedOut());
    EXPECT_EQ(log->events(), (std::vector<std::string>{"o.run", "o.stop", "o.abandon", "o.release"}));
}

}  // namespace
}  // namespace mvcore::apps_work_test
