#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/foundation/Async.h"

namespace mvcore {
namespace {

using testing::drainEvents;

// Opened once by the test; calls wait on it.
struct Gate {
    std::promise<void> opener;
    std::shared_future<void> opened = opener.get_future().share();
    void open() { opener.set_value(); }
};

// A guard against a hang when the fault is back; no test waits on it when
// it passes.
constexpr auto hangGuard = std::chrono::seconds(60);

// A loop that counts its rounds, sleeping one second between them, until
// its token stops it.
QCoro::Task<> countRounds(std::stop_token token, std::shared_ptr<MVScheduler> scheduler,
                          std::shared_ptr<int> rounds) {
    while (!token.stop_requested()) {
        const bool slept = co_await delay(scheduler, 1, token);
        if (!slept) co_return;
        if (token.stop_requested()) co_return;
        ++*rounds;
    }
}

TEST(AsyncTest, ACancelledTaskStopsAtItsNextCheck) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto rounds = std::make_shared<int>(0);
    CancellableTask task = CancellableTask::start(countRounds, scheduler, rounds);
    scheduler->advance(2.5);
    EXPECT_EQ(*rounds, 2);
    EXPECT_TRUE(task.isRunning());

    task.cancel();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_EQ(scheduler->pendingCount(), 0u) << "the sleep's job is cancelled with the task";
    EXPECT_TRUE(task.isRunning()) << "the body ends from the event loop";
    drainEvents();
    EXPECT_FALSE(task.isRunning());
    scheduler->advance(10);
    EXPECT_EQ(*rounds, 2);
}

TEST(AsyncTest, DroppingTheHandleCancelsTheTask) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto rounds = std::make_shared<int>(0);
    {
        CancellableTask task = CancellableTask::start(countRounds, scheduler, rounds);
        scheduler->advance(1);
    }
    drainEvents();
    scheduler->advance(10);
    EXPECT_EQ(*rounds, 1);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

// Dropping a task's handle must free a sleeping body's frame then and
// there: a model destroyed at exit gets no later turn of the event loop to
// wake it, and the frame would leak. The frame's hold on `rounds` shows it.
TEST(AsyncTest, DroppingOrReplacingTheHandleFreesASleepingBodyWithoutTheEventLoop) {
    auto scheduler = std::make_shared<ManualScheduler>();
    const auto cases = std::vector<std::pair<const char*, std::function<void(CancellableTask&)>>>{
        {"dropped", [](CancellableTask& task) { task = CancellableTask(); }},
        {"cancelled, then dropped",
         [](CancellableTask& task) {
             task.cancel();
             task = CancellableTask();
         }},
        {"replaced", [&scheduler](CancellableTask& task) {
             task = CancellableTask::start(countRounds, scheduler, std::make_shared<int>(0));
         }},
    };
    for (const auto& [name, drop] : cases) {
        auto rounds = std::make_shared<int>(0);
        const std::weak_ptr<int> frameHold = rounds;
        CancellableTask task = CancellableTask::start(countRounds, scheduler, std::move(rounds));
        scheduler->advance(1);
        ASSERT_FALSE(frameHold.expired()) << name;

        drop(task);

        EXPECT_TRUE(frameHold.expired()) << name << ": the body's frame is freed at once";
        task = CancellableTask();
        EXPECT_EQ(scheduler->pendingCount(), 0u) << name;
    }
    drainEvents();  // the wake posted by the cancellation finds nothing left
}

// Keeps the calls submitted to it and their resumptions for the test to
// play out: each call answered at once, left unbegun, or begun on a thread
// of its own.
class KeptEngineCalls final : public EngineCallExecutor {
public:
    enum class Start { answered, unbegun, underWay };
    explicit KeptEngineCalls(Start start) : start_(start), installed_(*this) {}
    ~KeptEngineCalls() override {
        if (worker.joinable()) worker.join();
    }

    void submit(EngineCallKind, std::function<void()> job, ResumeOnce waiting) override {
        if (start_ == Start::answered) job();
        if (start_ == Start::unbegun) kept = std::move(job);
        if (start_ == Start::underWay) worker = std::thread(std::move(job));
        resumption = std::move(waiting);
    }

    std::function<void()> kept;
    std::thread worker;
    ResumeOnce resumption;

private:
    Start start_;
    ScopedEngineCallExecutor installed_;
};

// Asks one engine call with the task's token; `answer` is its result, or -1
// when it was dropped unrun. `frameHold` goes with the body's frame.
QCoro::Task<> askOnce(std::stop_token token, [[maybe_unused]] std::shared_ptr<int> frameHold,
                      std::shared_ptr<std::optional<int>> answer, std::function<int()> call) {
    try {
        const int value = co_await runOffMainThread(EngineCallKind::listing, std::move(call), token);
        *answer = value;
    } catch (const EngineCallDropped&) {
        *answer = -1;
    }
}

// Dropping a task's handle ends, inside the drop, its wait for an engine
// call whose answer is only still to be delivered, or whose call had not
// begun (it then never runs): a model destroyed at exit gets no later turn
// of the event loop, and the frame would leak. A call under way is still
// waited for, since the frame may hold what the call works on; the late
// resumption of a wait that ended early does nothing.
TEST(AsyncTest, DroppingTheHandleEndsAWaitForAnEngineCallUnlessTheCallIsUnderWay) {
    using Start = KeptEngineCalls::Start;
    struct Case {
        const char* name;
        Start start;
        bool freedAtTheDrop;
        std::optional<int> answer;
    };
    const std::vector<Case> cases = {
        {"answered, its answer still to be delivered", Start::answered, true, 7},
        {"not begun", Start::unbegun, true, -1},
        {"under way", Start::underWay, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeptEngineCalls calls(c.start);
        auto gate = std::make_shared<Gate>();
        auto begun = std::make_shared<std::promise<void>>();
        std::future<void> begins = begun->get_future();
        auto ran = std::make_shared<std::atomic<bool>>(false);
        std::function<int()> call = [gate, begun, ran] {
            ran->store(true);
            begun->set_value();
            gate->opened.wait();
            return 7;
        };
        if (c.start != Start::underWay) gate->open();
        auto frameHold = std::make_shared<int>(0);
        const std::weak_ptr<int> held = frameHold;
        auto answer = std::make_shared<std::optional<int>>();
        CancellableTask task = CancellableTask::start(askOnce, std::move(frameHold), answer, std::move(call));
        ASSERT_FALSE(held.expired());
        if (c.start == Start::underWay) {
            ASSERT_EQ(begins.wait_for(hangGuard), std::future_status::ready);
        }

        task = CancellableTask();
        EXPECT_EQ(held.expired(), c.freedAtTheDrop);
        EXPECT_EQ(answer->has_value(), c.freedAtTheDrop);

        if (c.start == Start::underWay) {
            gate->open();
            calls.worker.join();
        }
        if (calls.kept) calls.kept();
        calls.resumption.resume();
        EXPECT_TRUE(held.expired()) << "the frame is freed once the call has answered";
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(ran->load(), c.start != Start::unbegun) << "a call dropped before it began never runs";
    }
}

QCoro::Task<> sleepTwoSeconds(std::stop_token token, std::shared_ptr<MVScheduler> scheduler,
                              std::shared_ptr<std::optional<bool>> outcome) {
    *outcome = co_await delay(scheduler, 2, token);
}

TEST(AsyncTest, ADelayCompletesOnlyWhenTheClockPassesIt) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto outcome = std::make_shared<std::optional<bool>>();
    CancellableTask task = CancellableTask::start(sleepTwoSeconds, scheduler, outcome);
    scheduler->advance(1.5);
    drainEvents();
    EXPECT_FALSE(outcome->has_value());
    scheduler->advance(0.5);
    ASSERT_TRUE(outcome->has_value());
    EXPECT_TRUE(**outcome) << "the full time passed";
    EXPECT_FALSE(task.isRunning());
}

TEST(AsyncTest, ACancelledDelayEndsEarlyFromTheEventLoop) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto outcome = std::make_shared<std::optional<bool>>();
    CancellableTask task = CancellableTask::start(sleepTwoSeconds, scheduler, outcome);
    task.cancel();
    EXPECT_FALSE(outcome->has_value()) << "the sleeper does not wake inside the canceller";
    drainEvents();
    ASSERT_TRUE(outcome->has_value());
    EXPECT_FALSE(**outcome);
    EXPECT_EQ(scheduler->pendingCount(), 0u);

    // Already cancelled: the delay does not suspend at all.
    auto second = std::make_shared<std::optional<bool>>();
    std::stop_source stopped;
    stopped.request_stop();
    QCoro::Task<> immediate = sleepTwoSeconds(stopped.get_token(), scheduler, second);
    EXPECT_TRUE(immediate.isReady());
    EXPECT_EQ(*second, std::optional<bool>(false));
}

TEST(AsyncTest, AStopRequestedOnAnotherThreadWakesTheSleeperOnTheMainThread) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto outcome = std::make_shared<std::optional<bool>>();
    std::stop_source source;
    QCoro::Task<> sleeping = sleepTwoSeconds(source.get_token(), scheduler, outcome);
    std::unique_ptr<QThread> stopper(QThread::create([&source] { source.request_stop(); }));
    stopper->start();
    stopper->wait();
    QCoro::waitFor(sleeping);
    EXPECT_EQ(*outcome, std::optional<bool>(false));
}

TEST(AsyncTest, ABlockingCallRunsOffTheMainThreadAndItsResultArrivesOnIt) {
    QThread* const mainThread = QThread::currentThread();
    QThread* callThread = nullptr;
    QThread* resumedOn = nullptr;
    auto caller = [&]() -> QCoro::Task<int> {
        const int result = co_await runOffMainThread([&callThread] {
            callThread = QThread::currentThread();
            return 42;
        });
        resumedOn = QThread::currentThread();
        co_return result;
    };
    EXPECT_EQ(QCoro::waitFor(caller()), 42);
    EXPECT_NE(callThread, nullptr);
    EXPECT_NE(callThread, mainThread);
    EXPECT_EQ(resumedOn, mainThread);
}

// A model that starts work, keeps the generation it started under, and
// drops the result when a newer start came first. Its engine calls wait for
// the test's go, so both are under way when the second one starts.
struct Model {
    GenerationCounter generation;
    std::vector<int> accepted;
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> go = release->get_future().share();

    QCoro::Task<> load(int value) {
        const GenerationCounter::Generation mine = generation.advance();
        auto call = [value, go = go] {
            go.wait();
            return value;
        };
        const int result = co_await runOffMainThread(std::move(call));
        if (!generation.isCurrent(mine)) co_return;
        accepted.push_back(result);
    }
};

TEST(AsyncTest, AResultOfAStaleGenerationIsDropped) {
    Model model;
    QCoro::Task<> first = model.load(1);
    QCoro::Task<> second = model.load(2);
    model.release->set_value();
    QCoro::waitFor(first);
    QCoro::waitFor(second);
    EXPECT_EQ(model.accepted, std::vector<int>{2});
}

QCoro::Task<> takeTurn(SerialQueue& queue, std::shared_ptr<ManualScheduler> scheduler, double seconds,
                       int name, std::shared_ptr<std::vector<int>> log) {
    SerialQueue::Turn turn = co_await queue.turn();
    log->push_back(name);
    co_await delay(scheduler, seconds);
    log->push_back(-name);
}

TEST(AsyncTest, TurnsRunOneAfterAnotherInTheOrderAsked) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto log = std::make_shared<std::vector<int>>();
    SerialQueue queue;
    QCoro::Task<> first = takeTurn(queue, scheduler, 2, 1, log);
    QCoro::Task<> second = takeTurn(queue, scheduler, 1, 2, log);
    QCoro::Task<> third = takeTurn(queue, scheduler, 1, 3, log);
    EXPECT_EQ(*log, std::vector<int>{1});
    scheduler->advance(1);
    drainEvents();
    EXPECT_EQ(*log, std::vector<int>{1}) << "the second waits although its own sleep would be over";
    scheduler->advance(1);
    drainEvents();
    EXPECT_EQ(*log, (std::vector<int>{1, -1, 2}));
    scheduler->advance(1);
    drainEvents();
    scheduler->advance(1);
    drainEvents();
    EXPECT_EQ(*log, (std::vector<int>{1, -1, 2, -2, 3, -3}));
    EXPECT_TRUE(third.isReady());
}

// The engine call lanes. Each test runs its own lanes through the executor
// seam, and its calls wait on gates the test opens, never on time.

// A call's result, or none when it was dropped unrun.
QCoro::Task<std::optional<int>> callOn(EngineCallKind kind, std::function<int()> call, std::stop_token token) {
    try {
        const int result = co_await runOffMainThread(kind, std::move(call), std::move(token));
        co_return result;
    } catch (const EngineCallDropped&) {
        co_return std::nullopt;
    }
}

// A call that tells it has begun, then blocks until the gate opens.
std::function<int()> blockingCall(std::shared_ptr<Gate> gate, std::shared_ptr<std::promise<void>> begun, int value) {
    return [gate, begun, value] {
        begun->set_value();
        gate->opened.wait();
        return value;
    };
}

TEST(EngineCallLanesTest, AnInstantCallFinishesWhileFourLongCallsBlock) {
    EngineCallLanes lanes;
    const ScopedEngineCallExecutor installed(lanes);
    auto gate = std::make_shared<Gate>();
    const std::vector<EngineCallKind> longKinds = {EngineCallKind::mutation, EngineCallKind::listing,
                                                   EngineCallKind::search, EngineCallKind::listing};
    std::vector<QCoro::Task<std::optional<int>>> longCalls;
    std::vector<std::shared_ptr<std::promise<void>>> begun;
    for (std::size_t index = 0; index < longKinds.size(); ++index) {
        begun.push_back(std::make_shared<std::promise<void>>());
        longCalls.push_back(callOn(longKinds[index], blockingCall(gate, begun.back(), static_cast<int>(index)), {}));
    }
    // The first call of each long kind is under way and blocked.
    for (std::size_t index = 0; index < 3; ++index) begun[index]->get_future().wait();

    auto instantRan = std::make_shared<std::promise<void>>();
    std::future<void> instantDone = instantRan->get_future();
    QCoro::Task<std::optional<int>> instant = callOn(
        EngineCallKind::instant,
        [instantRan] {
            instantRan->set_value();
            return 42;
        },
        {});
    ASSERT_EQ(instantDone.wait_for(hangGuard), std::future_status::ready)
        << "the instant call waits behind the long ones";
    EXPECT_EQ(QCoro::waitFor(instant), std::optional<int>(42));
    for (const QCoro::Task<std::optional<int>>& call : longCalls) EXPECT_FALSE(call.isReady());

    gate->open();
    for (std::size_t index = 0; index < longCalls.size(); ++index)
        EXPECT_EQ(QCoro::waitFor(longCalls[index]), std::optional<int>(static_cast<int>(index)));
}

TEST(EngineCallLanesTest, AQueuedCallWhoseStopTokenFiredNeverRuns) {
    EngineCallLanes lanes;
    const ScopedEngineCallExecutor installed(lanes);
    auto gate = std::make_shared<Gate>();
    auto begun = std::make_shared<std::promise<void>>();
    QCoro::Task<std::optional<int>> ahead = callOn(EngineCallKind::listing, blockingCall(gate, begun, 1), {});
    begun->get_future().wait();

    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::stop_source cancelled;
    auto call = [ran] {
        ran->store(true);
        return 2;
    };
    QCoro::Task<std::optional<int>> queued = callOn(EngineCallKind::listing, call, cancelled.get_token());
    std::stop_source kept;
    QCoro::Task<std::optional<int>> next = callOn(EngineCallKind::listing, [] { return 3; }, kept.get_token());
    cancelled.request_stop();
    gate->open();

    EXPECT_EQ(QCoro::waitFor(ahead), std::optional<int>(1)) << "a call under way runs to its end";
    EXPECT_EQ(QCoro::waitFor(queued), std::nullopt) << "the awaiting coroutine learns it was dropped";
    EXPECT_FALSE(ran->load());
    EXPECT_EQ(QCoro::waitFor(next), std::optional<int>(3));
}

TEST(EngineCallLanesTest, DestroyingTheLanesDropsQueuedCallsAndLeavesAStuckOneBehind) {
    auto gate = std::make_shared<Gate>();
    auto begun = std::make_shared<std::promise<void>>();
    auto queuedRan = std::make_shared<std::atomic<bool>>(false);
    auto stuckEnded = std::make_shared<std::promise<void>>();
    {
        EngineCallLanes lanes(std::chrono::milliseconds(0));
        lanes.submit(
            EngineCallKind::mutation,
            [gate, begun, stuckEnded] {
                begun->set_value();
                gate->opened.wait();
                stuckEnded->set_value();
            },
            ResumeOnce());
        lanes.submit(
            EngineCallKind::mutation, [queuedRan] { queuedRan->store(true); }, ResumeOnce());
        begun->get_future().wait();
    }  // returns although the first call is still blocked
    gate->open();
    ASSERT_EQ(stuckEnded->get_future().wait_for(hangGuard), std::future_status::ready);
    drainEvents();
    EXPECT_FALSE(queuedRan->load());
}

}  // namespace
}  // namespace mvcore
