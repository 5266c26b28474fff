#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <QCoro/QCoroTask>

#include <future>
#include <optional>
#include <stop_token>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/foundation/Async.h"

namespace mvcore {
namespace {

using testing::drainEvents;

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

}  // namespace
}  // namespace mvcore
