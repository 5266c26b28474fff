/*
 * Runs a LiveClaimsModel against a scripted finder whose computations can answer busy, fail,
 * refuse a stop or stay inside the engine until the test acts. A find waits until its predicate
 * says the other sections have settled, issues one work, repeats busy calls after a pause, and
 * retires the work before it publishes a ready or failed phase. The tests follow this through
 * phase changes, counters and a log shared by the finders of a test. Computations are entered from
 * engine-call threads, so they and the log lock their state, while issues are made on the main
 * thread. The last tests check the query built for the sections and the names they are shown
 * under.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MVCore/sections/LiveClaimsModel.h"
#include "MVCore/sections/LiveDuplicatesModel.h"
#include "MVCore/sections/LiveLargeModel.h"
#include "QtPrinting.h"
#include "preferences/PreferencesTestSupport.h"
#include "store/ThreadedEngineCalls.h"

namespace mvcore::claims_model_test {
namespace {

using mvengine::ClaimSkip;
using mvengine::ClaimsQuery;
using mvengine::ClaimsResult;
using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::Section;
using testing::FinishingEngineCalls;
using testing::settle;
using testing::ThreadedEngineCalls;
using Phases = LiveClaimsModel::Phases;

// Long enough never to end a wait that is going to end; a wait that runs
// out fails its test instead of hanging it.
constexpr auto engineWaitLimit = std::chrono::seconds(20);

// A complete result that skips nothing. Only the byte count varies, so it serves as the mark by
// which a test recognises a result; the scripts give 7 by default.
ClaimsResult claimsResult(std::uint64_t overviewBytes) {
    return ClaimsResult{.totals = {},
                        .overviewBytes = overviewBytes,
                        .skipped = {},
                        .skippedOmitted = 0,
                        .complete = true,
                        .largeOldMetadata = std::nullopt};
}

// What the engine was asked, in order, by name: "a.issue s1", "a.run",
// "a.ran", "a.stop".
class ClaimsEngineLog {
public:
    // Called from the main thread for issues and from engine-call threads for runs and stops,
    // hence the lock.
    void add(std::string event) {
        const std::lock_guard guard(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy, so the caller can compare it without holding the lock while other threads go
    // on adding.
    std::vector<std::string> events() const {
        const std::lock_guard guard(mutex_);
        return events_;
    }
    // The place of `event` in the log; the log's size when absent.
    std::size_t indexOf(const std::string& event) const {
        const std::lock_guard guard(mutex_);
        return static_cast<std::size_t>(std::find(events_.begin(), events_.end(), event) - events_.begin());
    }

private:
    // Mutable because the const readers lock it as well.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Left at its defaults, a script issues at once, runs once, gives a result of 7 bytes and accepts
// a stop. The tests fill it with designated initializers, which must follow the order of the
// fields, so moving a field means changing them too.
struct ClaimsScript {
    // `Busy` answers to the issue before it answers `issueError` or a work.
    int issueBusy = 0;
    std::optional<EngineError> issueError = std::nullopt;
    // `Busy` answers of one work's run before it goes on to wait or to give `runOutcome`.
    int runBusy = 0;
    EngineResult<ClaimsResult> runOutcome = claimsResult(7);
    // What the stop reports. A refusal here still lets a waiting run end.
    EngineResult<void> stopAnswer = {};
    // The run stays inside the engine until it is asked to stop, as the
    // engine's computation does, and then gives `runOutcome`.
    bool runWaitsForStop = false;
    // The run stays inside the engine until the test lets it go, however
    // soon it was asked to stop.
    bool runWaitsForRelease = false;
};

// One computation a scripted finder issued. Its run and stop are called on
// engine-call threads.
class ScriptedComputation {
public:
    // `busyLeft_` is read from the member `script_`, since the parameter has been moved from by
    // then. This relies on `script_` being declared before `busyLeft_`.
    ScriptedComputation(std::string name, std::shared_ptr<ClaimsEngineLog> log, ClaimsScript script)
        : name_(std::move(name)),
          log_(std::move(log)),
          script_(std::move(script)),
          busyLeft_(script_.runBusy) {}

    // Counts the attempt, gives up any busy answers first, then waits as the script says and
    // returns the outcome. The waits let go of the lock, which is what allows `stop` and `release`
    // to come in from other threads.
    EngineResult<ClaimsResult> run() {
        log_->add(name_ + ".run");
        std::unique_lock guard(mutex_);
        ++runs_;
        running_ = true;
        // Wakes a test that sits in `waitUntilRunning`.
        changed_.notify_all();
        // With `runBusy` at 2, the first and second run answer `Busy` and the third goes on, so
        // `runs` ends at 3. A busy answer leaves no ".ran" in the log.
        if (busyLeft_ > 0) {
            --busyLeft_;
            return std::unexpected(EngineError::Busy);
        }
        if (script_.runWaitsForStop) {
            // The wait gives false when the limit passes without a stop, and the flag then stays
            // set through later waits. A stop that came before the run ends the wait at once,
            // because the condition is looked at first.
            waitedOut_ =
                !changed_.wait_for(guard, engineWaitLimit, [this] { return stopAsked_; }) || waitedOut_;
        }
        if (script_.runWaitsForRelease) {
            // Looks at `released_` alone, so a stop wakes this wait but does not end it.
            waitedOut_ =
                !changed_.wait_for(guard, engineWaitLimit, [this] { return released_; }) || waitedOut_;
        }
        // The log has a lock of its own; letting go of this one first keeps the two from being
        // held together. `script_` is not written after construction and can be read without it.
        guard.unlock();
        log_->add(name_ + ".ran");
        return script_.runOutcome;
    }
    // Marks the stop before giving the scripted answer, so a refused stop still ends a run that
    // waits for one. Without that, the tests of a failed stop would sit out the whole limit.
    EngineResult<void> stop() {
        log_->add(name_ + ".stop");
        const std::lock_guard guard(mutex_);
        ++stops_;
        stopAsked_ = true;
        changed_.notify_all();
        return script_.stopAnswer;
    }

    // Lets a run that waits for it end.
    void release() {
        // Not a stop: it is neither counted nor logged, so the checks on `stops` see only what the
        // model asked for.
        const std::lock_guard guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Waits until the run is inside the engine; false when it never came.
    bool waitUntilRunning() {
        // `running_` is not cleared when a run ends, so this also answers true for a run that has
        // already come and gone.
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, engineWaitLimit, [this] { return running_; });
    }
    int runs() const {
        const std::lock_guard guard(mutex_);
        return runs_;
    }
    int stops() const {
        const std::lock_guard guard(mutex_);
        return stops_;
    }
    // True when a wait ended by its limit. Tests check that it is false, to know that the run
    // ended because of the stop or the release.
    bool waitedOut() const {
        const std::lock_guard guard(mutex_);
        return waitedOut_;
    }

private:
    std::string name_;
    std::shared_ptr<ClaimsEngineLog> log_;
    ClaimsScript script_;
    mutable std::mutex mutex_;
    // Shared by waits for three different conditions, so each change notifies all waiters and each
    // waiter checks its own.
    std::condition_variable changed_;
    int busyLeft_ = 0;
    int runs_ = 0;
    int stops_ = 0;
    bool running_ = false;
    bool stopAsked_ = false;
    bool released_ = false;
    bool waitedOut_ = false;
};

// A finder whose issue follows a script; every work it makes runs a
// computation of its own. Issues come on the main thread only.
class ScriptedClaimFinder final : public ClaimFinding {
public:
    ScriptedClaimFinder(std::string name, std::shared_ptr<ClaimsEngineLog> log, ClaimsScript script)
        : name_(std::move(name)), log_(std::move(log)), script_(std::move(script)) {}

    // The model is expected to go through `makeClaimsWork`. A call here would fail, and would
    // leave a ".oneShot" entry in the log.
    EngineResult<ClaimsResult> findClaims(const std::string&, const ClaimsQuery&) const override {
        log_->add(name_ + ".oneShot");
        return std::unexpected(EngineError::Unsupported);
    }

    // The override is const, which is why the records it keeps are mutable.
    EngineResult<std::shared_ptr<ClaimsWork>> makeClaimsWork(
        const std::string& sessionId, const ClaimsQuery& query,
        std::shared_ptr<MVScheduler> scheduler) const override {
        log_->add(name_ + ".issue " + sessionId);
        // Recorded before any refusal, so `issues` counts attempts and not works. With `issueBusy`
        // at 39, attempts 1 to 39 answer `Busy`, and the 40th, with 40 queries recorded, goes on.
        queries_.push_back(query);
        if (static_cast<int>(queries_.size()) <= script_.issueBusy) return std::unexpected(EngineError::Busy);
        if (script_.issueError) return std::unexpected(*script_.issueError);
        auto computation = std::make_shared<ScriptedComputation>(name_, log_, script_);
        // What the bodies hold of the engine: it goes only when they go.
        auto handle = std::make_shared<int>(0);
        // The computation is kept alive here so that its counters can be read after the work is
        // gone; the handle is kept only weakly, so that its end can be seen.
        computations_.push_back(computation);
        handles_.push_back(handle);
        // Both bodies own the handle by value, so it expires only after the work has dropped the
        // run as well as the stop.
        ClaimsWork::RunBody run = [computation, handle] { return computation->run(); };
        ClaimsWork::StopBody stop = [computation, handle] { return computation->stop(); };
        return std::make_shared<ClaimsWork>(std::move(run), std::move(stop), std::move(scheduler));
    }

    int issues() const { return static_cast<int>(queries_.size()); }
    const std::vector<ClaimsQuery>& queries() const { return queries_; }
    std::size_t works() const { return computations_.size(); }
    // Throws when no work with this index was issued, so a test that asks too early fails instead
    // of reading past the end.
    ScriptedComputation& computation(std::size_t index) const { return *computations_.at(index); }
    // The work's bodies are gone: it was retired (or destroyed).
    bool released(std::size_t index) const { return handles_.at(index).expired(); }

private:
    std::string name_;
    std::shared_ptr<ClaimsEngineLog> log_;
    ClaimsScript script_;
    mutable std::vector<ClaimsQuery> queries_;
    mutable std::vector<std::shared_ptr<ScriptedComputation>> computations_;
    mutable std::vector<std::weak_ptr<int>> handles_;
};

// Searches (the claims runs) run on threads of their own, which the test
// lets end and joins when it wants their answers; every other call runs at
// once off the main thread and is answered at the next turn of the loop. A
// run can so stay in the engine while its stop is answered.
class HeldSearchCalls final : public EngineCallExecutor {
public:
    // Registers this object as the executor for as long as it lives; it must therefore stay in one
    // place, which is why copying is deleted.
    HeldSearchCalls() : installed_(*this) {}
    HeldSearchCalls(const HeldSearchCalls&) = delete;
    HeldSearchCalls& operator=(const HeldSearchCalls&) = delete;
    // A thread that is still joinable when it is destroyed would end the program, so whatever is
    // left is joined and answered first.
    ~HeldSearchCalls() override { finishSearches(); }

    void submit(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting) override {
        // Only searches are held. A stop passes through here and is answered although the run it
        // aims at has not ended.
        if (kind != EngineCallKind::search) {
            testing::runThenResumeFromTheLoop(std::move(job), waiting);
            return;
        }
        // The job starts right away; what is held back is the joining of its thread and the answer
        // to its caller.
        searches_.push_back({std::thread(std::move(job)), waiting});
    }

    // Joins every search under way (a held one must have been let go) and
    // answers it, until the answered callers start no more.
    void finishSearches() {
        for (;;) {
            // Takes the list away before working on it, because a resumed caller may submit
            // another search, which would otherwise change the list during the loop.
            std::vector<Search> running = std::exchange(searches_, {});
            if (running.empty()) return;
            // Joins the whole batch before the first answer, so no run of this batch is still in
            // the engine when a caller goes on.
            for (Search& search : running) search.thread.join();
            for (Search& search : running) search.waiting.resume();
            // Lets the answered callers get as far as their next submission, which the next round
            // then picks up.
            settle();
        }
    }

private:
    struct Search {
        std::thread thread;
        ResumeOnce waiting;
    };

    ScopedEngineCallExecutor installed_;
    std::vector<Search> searches_;
};

// Both parameters are taken by value, so they live in the coroutine and stay valid after the
// caller has returned. The outcome stays empty until the task answers.
QCoro::Task<> takeDrainOutcome(QCoro::Task<EngineResult<void>> task,
                               std::shared_ptr<std::optional<EngineResult<void>>> outcome) {
    const EngineResult<void> answer = co_await std::move(task);
    outcome->emplace(answer);
}

// Used both as the scripted answer and as the expected drain outcome, which shows that the
// engine's own error is passed on.
const EngineResult<void> refusedStop = std::unexpected(EngineError::Unsupported);

// A claims model on a manual clock whose engine calls run off the main
// thread and are answered when the event loop turns (a test that needs a
// run to stay in the engine installs threads of its own on top).
class LiveClaimsModelTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedClaimFinder> finder(const std::string& name, ClaimsScript script = {}) {
        return std::make_shared<ScriptedClaimFinder>(name, log, std::move(script));
    }
    // A find that has nothing to wait for: the predicate is true from the start, and the running
    // applications are given as not known.
    void find(const QString& session, const std::shared_ptr<ScriptedClaimFinder>& engine) {
        model.find(session, engine, claimsSectionQuery(std::nullopt), [] { return true; });
    }

    // Turns the loop and the clock until the run has left `finding` (or
    // plainly never will); answers the pauses it took.
    int finishRun() {
        settle();
        int pauses = 0;
        // More rounds than the 40 attempts a busy run can take; a run that never leaves `finding`
        // ends the loop here and then fails the caller's check.
        for (; pauses < 200 && model.isFinding(); ++pauses) {
            scheduler->advance(claimsBusyPause);
            settle();
        }
        return pauses;
    }

    // What `resetAndWait` answers once everything in flight has ended.
    std::optional<EngineResult<void>> resetAndWaitOutcome(ThreadedEngineCalls* threads = nullptr) {
        // Empty if the drain had not answered by the end.
        auto outcome = std::make_shared<std::optional<EngineResult<void>>>();
        QCoro::Task<> taking = takeDrainOutcome(model.resetAndWait(), outcome);
        // A test with threads of its own passes them in, because a blocked run has to be finished
        // before the loop can deliver its answer. Otherwise turning the loop is enough.
        if (threads != nullptr) threads->finishAll();
        settle();
        return *outcome;
    }

    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ClaimsEngineLog> log = std::make_shared<ClaimsEngineLog>();
    // Declared last, so it is destroyed before the clock and the engine calls it works with.
    LiveClaimsModel model{scheduler};
};

TEST_F(LiveClaimsModelTest, NothingIsIssuedUntilTheOtherSectionsHaveSettled) {
    const auto engine = finder("a");
    int asked = 0;
    bool settled = false;
    model.find("s1", engine, claimsSectionQuery(std::nullopt), [&] {
        ++asked;
        return settled;
    });
    // One hundred steps of 50 ms, each a chance to ask again; with the question asked by `find`
    // itself that makes 101.
    for (int poll = 0; poll < 100; ++poll) {
        scheduler->advance(0.05);
        settle();
    }
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Finding{"s1"}));
    EXPECT_EQ(engine->issues(), 0);
    EXPECT_EQ(asked, 101) << "asked at once, then every 50 ms";

    settled = true;
    scheduler->advance(0.05);
    finishRun();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{"s1", claimsResult(7)}));
    // A single entry: the long wait did not pile up issues to be sent once the sections settled.
    EXPECT_EQ(engine->queries(), std::vector<ClaimsQuery>{claimsSectionQuery(std::nullopt)});
    EXPECT_EQ(log->events(), (std::vector<std::string>{"a.issue s1", "a.run", "a.ran"}));

    // A predicate that never turns true waits until the next reset.
    model.find("s2", engine, claimsSectionQuery(std::nullopt), [&] {
        ++asked;
        return false;
    });
    // Cleared after the find, so that its immediate question is not counted against the reset.
    asked = 0;
    model.reset();
    // Long enough for twenty more polls if the wait had survived.
    scheduler->advance(1);
    settle();
    EXPECT_EQ(asked, 0) << "a reset ends the wait";
    // The one issue is that of "s1"; "s2" did not reach the engine.
    EXPECT_EQ(engine->issues(), 1);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
}

// Checks the limit on both sides, at the issue and at the run, by comparing the attempts made and
// the pauses taken between them.
TEST_F(LiveClaimsModelTest, BusyAnswersAreAskedAgainUpTo40TimesAndAnyOtherErrorFails) {
    struct Case {
        const char* name;
        ClaimsScript script;
        int issues;
        int runs;
        int pauses;
        bool ready;
    };
    // With 39 busy issues the 40th succeeds: 40 issues, 39 pauses. With 40 the attempts are used
    // up and no work exists. A busy run repeats the same work, so two busy answers give 3 runs
    // from 1 issue.
    const std::vector<Case> cases = {
        {"issued and run at once", {}, 1, 1, 0, true},
        {"issue busy 39 times", {.issueBusy = 39}, 40, 1, 39, true},
        {"issue busy 40 times", {.issueBusy = 40}, 40, 0, 40, false},
        {"issue refused", {.issueError = EngineError::StaleScan}, 1, 0, 0, false},
        {"run busy twice", {.runBusy = 2}, 1, 3, 2, true},
        {"run busy 40 times", {.runBusy = 40}, 1, 40, 40, false},
        {"run failed", {.runOutcome = std::unexpected(EngineError::InvalidSession)}, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto engine = finder("a", c.script);
        find("s1", engine);
        const int pauses = finishRun();
        EXPECT_EQ(engine->issues(), c.issues);
        EXPECT_EQ(pauses, c.pauses) << "the last busy answer is paused on too";
        const Phases::Phase expected = c.ready ? Phases::Phase(Phases::Ready{"s1", claimsResult(7)})
                                               : Phases::Phase(Phases::Failed{"s1"});
        EXPECT_EQ(model.phase(), expected);
        EXPECT_EQ(model.session(), QString("s1"));
        // Gives a retry left on the clock the time to show itself.
        scheduler->advance(1);
        settle();
        EXPECT_EQ(engine->issues(), c.issues) << "nothing is asked after the outcome";
        // A case without runs is one where the issue did not succeed, so there is no computation
        // to look at.
        ASSERT_EQ(engine->works(), c.runs > 0 ? 1u : 0u);
        if (c.runs > 0) {
            EXPECT_EQ(engine->computation(0).runs(), c.runs);
            EXPECT_EQ(engine->computation(0).stops(), 0) << "a run that ended is not stopped";
            EXPECT_TRUE(engine->released(0)) << "and its work is retired";
        }
    }
}

TEST_F(LiveClaimsModelTest, ASecondFindWaitsForTheFirstRunToEndAndStop) {
    // The threads here hold searches only, so the first run can stay in the engine while its stop
    // is already answered. That is the moment this test needs.
    HeldSearchCalls searches;
    const auto first = finder("a", {.runWaitsForRelease = true});
    const auto second = finder("b");
    find("s1", first);
    // The work is issued before `find` returns, or there would be no computation to ask for here.
    ASSERT_TRUE(first->computation(0).waitUntilRunning());

    std::vector<Phases::Phase> phases;
    const QMetaObject::Connection watching =
        QObject::connect(&model, &PhasedModelSignals::phaseChanged, [&] { phases.push_back(model.phase()); });
    find("s2", second);
    settle();
    ScriptedComputation& abandoned = first->computation(0);
    // The stop has been made and answered at this point, yet the second find must go on waiting
    // for the run itself.
    EXPECT_EQ(abandoned.stops(), 1) << "the reset asked the engine to stop the run in flight";
    EXPECT_EQ(second->issues(), 0) << "stopped, but still in the engine";
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Finding{"s2"}));

    // The run ignores the stop, and finishing the searches joins its thread, so it must be
    // released first.
    abandoned.release();
    searches.finishSearches();
    QObject::disconnect(watching);
    // The first finding phase is missing because the watching began after it.
    EXPECT_EQ(phases, (std::vector<Phases::Phase>{Phases::Idle{}, Phases::Finding{"s2"},
                                                  Phases::Ready{"s2", claimsResult(7)}}))
        << "the first run never finishes";
    EXPECT_FALSE(abandoned.waitedOut());
    EXPECT_EQ(abandoned.runs(), 1);
    EXPECT_EQ(abandoned.stops(), 1);
    EXPECT_TRUE(first->released(0));
    // A missing "a.ran" would get the log's size as its place and fail this check too.
    EXPECT_LT(log->indexOf("a.ran"), log->indexOf("b.issue s2"));
    EXPECT_EQ(log->events().back(), "b.ran");
}

// The run ends because of the stop and still returns a result; by then its find is no longer the
// current one.
TEST_F(LiveClaimsModelTest, AResetDuringTheRunDropsItsResult) {
    ThreadedEngineCalls threads;
    const auto engine = finder("a", {.runWaitsForStop = true});
    find("s1", engine);
    ASSERT_TRUE(engine->computation(0).waitUntilRunning());
    // Counting starts after the find has announced its own phase, so the single change is the
    // reset's.
    int changes = 0;
    const QMetaObject::Connection watching =
        QObject::connect(&model, &PhasedModelSignals::changed, [&] { ++changes; });
    model.reset();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    threads.finishAll();

    EXPECT_EQ(changes, 1) << "the result that still came is dropped";
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_EQ(engine->computation(0).stops(), 1);
    EXPECT_TRUE(engine->released(0));
    // A drain asked for after everything has ended still answers, with success, because the stop
    // was accepted.
    EXPECT_EQ(resetAndWaitOutcome(&threads), EngineResult<void>{}) << "the stop went well";

    model.reset();
    EXPECT_EQ(changes, 1) << "a reset while idle announces nothing";
    QObject::disconnect(watching);
}

// Replacing a run whose stop fails costs the next find, which fails without an issue, while a find
// after the drain works again. The failure itself stays in the drains.
TEST_F(LiveClaimsModelTest, AFailedStopIsKeptForTheModelsLife) {
    ThreadedEngineCalls threads;
    const auto refusing = finder("a", {.stopAnswer = refusedStop, .runWaitsForStop = true});
    const auto good = finder("b");
    find("s1", refusing);
    ASSERT_TRUE(refusing->computation(0).waitUntilRunning());

    // The abandoned computation may still hold the engine: the next run is
    // not issued.
    find("s2", good);
    threads.finishAll();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{"s2"}));
    EXPECT_EQ(good->issues(), 0);
    // A refused stop does not keep the work alive; its bodies are dropped all the same.
    EXPECT_TRUE(refusing->released(0));
    EXPECT_EQ(resetAndWaitOutcome(&threads), refusedStop);

    // Later runs go well, and every drain still reports the failure.
    find("s3", good);
    threads.finishAll();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{"s3", claimsResult(7)}));
    EXPECT_EQ(resetAndWaitOutcome(&threads), refusedStop);
    // Asked twice, since reporting the failure must not clear it.
    EXPECT_EQ(resetAndWaitOutcome(&threads), refusedStop);
}

TEST_F(LiveClaimsModelTest, AResetRunAndAFailedStopFailTheDrains) {
    ThreadedEngineCalls threads;
    const auto refusing = finder("a", {.stopAnswer = refusedStop, .runWaitsForStop = true});
    find("s1", refusing);
    ASSERT_TRUE(refusing->computation(0).waitUntilRunning());
    // The reset comes from the drain here, with the run still in the engine; the threads are
    // passed along so that the run and its stop can end.
    EXPECT_EQ(resetAndWaitOutcome(&threads), refusedStop);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_EQ(refusing->computation(0).stops(), 1) << "the drain waits for the same stop";
    EXPECT_TRUE(refusing->released(0));

    // The run that failed to stop has been waited out by the drain above, so this find is issued
    // as usual.
    const auto good = finder("b");
    find("s2", good);
    threads.finishAll();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{"s2", claimsResult(7)}));
    EXPECT_EQ(resetAndWaitOutcome(&threads), refusedStop);
}

TEST_F(LiveClaimsModelTest, DestroyingTheModelStopsWhatItHadInFlight) {
    {
        // A run inside the engine.
        ThreadedEngineCalls threads;
        // Owned by the block, so that it can be destroyed at a chosen point; each block catches
        // the model at a different stage of a find.
        auto released = std::make_unique<LiveClaimsModel>(scheduler);
        const auto engine = finder("a", {.runWaitsForStop = true});
        released->find("s1", engine, claimsSectionQuery(std::nullopt), [] { return true; });
        ASSERT_TRUE(engine->computation(0).waitUntilRunning());
        released.reset();
        threads.finishAll();
        EXPECT_FALSE(engine->computation(0).waitedOut());
        EXPECT_EQ(engine->computation(0).stops(), 1);
        EXPECT_TRUE(engine->released(0));
    }
    {
        // A run pausing after a busy answer.
        auto released = std::make_unique<LiveClaimsModel>(scheduler);
        const auto engine = finder("b", {.runBusy = 5});
        released->find("s1", engine, claimsSectionQuery(std::nullopt), [] { return true; });
        // One turn delivers the first busy answer and leaves the find pausing on the manual clock.
        settle();
        ASSERT_EQ(engine->computation(0).runs(), 1);
        released.reset();
        scheduler->advance(1);
        settle();
        EXPECT_EQ(engine->computation(0).runs(), 1) << "no further attempt";
        // A work between two attempts has not ended, so it is stopped, unlike one whose run gave
        // its outcome.
        EXPECT_EQ(engine->computation(0).stops(), 1);
        EXPECT_TRUE(engine->released(0));
    }
    {
        // Waiting for the other sections.
        auto released = std::make_unique<LiveClaimsModel>(scheduler);
        const auto engine = finder("c");
        bool settled = false;
        released->find("s1", engine, claimsSectionQuery(std::nullopt), [&] { return settled; });
        released.reset();
        // Turned true only after the destruction: a poll that was still alive would now go on to
        // issue.
        settled = true;
        scheduler->advance(1);
        settle();
        EXPECT_EQ(engine->issues(), 0);
    }
}

TEST_F(LiveClaimsModelTest, TheOwnerIsTheFirstMatchingSkipOfTheReadySession) {
    ClaimsResult result = claimsResult(7);
    // The first two rows agree in path and offering section and differ in owner, so the answer
    // shows that the earlier one wins.
    result.skipped = {
        ClaimSkip{.displayPath = "/h/a.bin", .offeredBy = Section::Duplicates, .owner = Section::Caches},
        ClaimSkip{.displayPath = "/h/a.bin", .offeredBy = Section::Duplicates, .owner = Section::DevFiles},
        ClaimSkip{.displayPath = "/h/b.bin", .offeredBy = Section::LargeOld, .owner = Section::Leftovers},
    };
    result.skippedOmitted = 4;
    const Phases::Phase ready = Phases::Ready{"s1", result};
    struct Case {
        const char* name;
        Phases::Phase phase;
        std::string path;
        Section offeredBy;
        std::optional<QString> session;
        std::optional<Section> owner;
    };
    // Most rows without an owner change one thing from a row that matches: the section, the path,
    // its case, the session or the phase. Finding and failed carry the right session but have no
    // result to look in.
    const std::vector<Case> cases = {
        {"two rows match", ready, "/h/a.bin", Section::Duplicates, "s1", Section::Caches},
        {"one row matches", ready, "/h/b.bin", Section::LargeOld, "s1", Section::Leftovers},
        {"offered by another section", ready, "/h/b.bin", Section::Duplicates, "s1", std::nullopt},
        {"another path", ready, "/h/c.bin", Section::Duplicates, "s1", std::nullopt},
        {"byte for byte", ready, "/h/A.bin", Section::Duplicates, "s1", std::nullopt},
        {"no session", ready, "/h/a.bin", Section::Duplicates, std::nullopt, std::nullopt},
        {"another session", ready, "/h/a.bin", Section::Duplicates, "s2", std::nullopt},
        {"finding", Phases::Finding{"s1"}, "/h/a.bin", Section::Duplicates, "s1", std::nullopt},
        {"failed", Phases::Failed{"s1"}, "/h/a.bin", Section::Duplicates, "s1", std::nullopt},
        {"idle", Phases::Idle{}, "/h/a.bin", Section::Duplicates, "s1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The phase is set by hand, so the lookup is tested without a finder or a run.
        model.setPhase(c.phase);
        EXPECT_EQ(model.owner(c.path, c.offeredBy, c.session), c.owner);
    }
}

TEST(ClaimsSectionQueryTest, EverySectionTakesPartWithItsOwnQuery) {
    const std::vector<mvengine::RunningAppInput> running = {{.bundleId = "com.example.app", .name = "App"}};
    // Not knowing the running applications must stay distinct from a known list, so both forms are
    // passed through.
    for (const auto& given :
         {std::optional<std::vector<mvengine::RunningAppInput>>{}, std::optional(running)}) {
        SCOPED_TRACE(given ? "running known" : "running not known");
        const ClaimsQuery query = claimsSectionQuery(given);
        EXPECT_EQ(query.largeOld, largeOldSectionQuery());
        // The numbers are written out once and then compared with the section's shared query, so a
        // change to either the values or the sharing is noticed.
        EXPECT_EQ(query.duplicates, (mvengine::DuplicatesQuery{.minBytes = 1'000'000, .maxGroups = 1000}));
        EXPECT_EQ(query.duplicates, duplicatesSectionQuery());
        EXPECT_TRUE(query.caches);
        EXPECT_TRUE(query.devFiles);
        // The leftovers query takes the given applications as they are, unset included, with no
        // removed applications and the "safe" level.
        EXPECT_EQ(query.leftovers,
                  (mvengine::LeftoversQuery{
                      .running = given, .removed = {}, .cleanupLevel = "safe", .maxResults = 1000}));
    }
}

TEST(ClaimsSectionQueryTest, EverySectionHasTheNameItIsShownUnder) {
    const std::vector<std::pair<Section, QString>> names = {
        {Section::Caches, "Cleanup"},
        {Section::DevFiles, "Cleanup (developer files)"},
        {Section::Leftovers, "Apps (leftovers)"},
        {Section::LargeOld, "Large & Old Files"},
        {Section::Duplicates, "Duplicates"},
    };
    // Ties the table to the full list of sections: one added there fails this test until its name
    // is listed here.
    ASSERT_EQ(names.size(), std::size(mvengine::allSections));
    for (const auto& [section, name] : names) EXPECT_EQ(displayName(section), name);
}

}  // namespace
}  // namespace mvcore::claims_model_test
