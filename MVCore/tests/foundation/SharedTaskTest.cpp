/*
 * Checks that a shared task runs its coroutine once, whoever holds or awaits it, and hands the
 * outcome to all its awaiters. The manual scheduler stands behind each delay, so a body moves on
 * only inside advance. Coroutines here take shared pointers and tasks by value: their frames
 * outlive the calling expression and must own what they use after a suspension.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <stdexcept>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/foundation/Async.h"

namespace mvcore {
namespace {

// Sleeps `seconds`, counting its steps, then gives `answer` or throws.
QCoro::Task<int> sleepThenAnswer(std::shared_ptr<MVScheduler> scheduler, double seconds,
                                 std::shared_ptr<std::vector<int>> steps, int answer, bool fail) {
    // Logged before the first suspension, which lets a test see that the body starts inside start.
    steps->push_back(1);
    const bool slept = co_await delay(scheduler, seconds);
    // A delay that reports false would be logged as -2, so it can't pass for a completed sleep.
    steps->push_back(slept ? 2 : -2);
    if (fail) throw std::runtime_error("refused");
    co_return answer;
}

QCoro::Task<> awaitAnswer(SharedTask<int> task, std::shared_ptr<std::vector<int>> answers) {
    try {
        const int answer = co_await task;
        answers->push_back(answer);
    } catch (const std::runtime_error&) {
        // -1 records the exception; the bodies used here otherwise answer 7.
        answers->push_back(-1);
    }
}

TEST(SharedTaskTest, StartsAtOnceAndRunsToItsEndWithNoHandleLeft) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto steps = std::make_shared<std::vector<int>>();
    {
        const SharedTask<int> task = SharedTask<int>::start(sleepThenAnswer, scheduler, 1.0, steps, 7, false);
        EXPECT_EQ(*steps, std::vector<int>{1}) << "the body runs up to its first suspension inside start";
    }
    scheduler->advance(1);
    EXPECT_EQ(*steps, (std::vector<int>{1, 2})) << "dropping the handle neither cancels nor ends the body";
}

TEST(SharedTaskTest, EveryAwaiterGetsTheResultBeforeOrAfterTheEnd) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto steps = std::make_shared<std::vector<int>>();
    auto answers = std::make_shared<std::vector<int>>();
    const SharedTask<int> task = SharedTask<int>::start(sleepThenAnswer, scheduler, 1.0, steps, 7, false);
    // The returned task is dropped. A QCoro coroutine starts at once and goes on after its Task
    // object is gone, so the awaiter still records its answer.
    awaitAnswer(task, answers);
    awaitAnswer(task, answers);
    EXPECT_TRUE(answers->empty());
    EXPECT_FALSE(task.isFinished());

    scheduler->advance(1);
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(*answers, (std::vector<int>{7, 7}));

    awaitAnswer(task, answers);
    EXPECT_EQ(*answers, (std::vector<int>{7, 7, 7})) << "a late awaiter gets the result at once";
    EXPECT_EQ(*steps, (std::vector<int>{1, 2})) << "the body ran once";
}

TEST(SharedTaskTest, TheBodysExceptionReachesEveryAwaiter) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto steps = std::make_shared<std::vector<int>>();
    auto answers = std::make_shared<std::vector<int>>();
    const SharedTask<int> task = SharedTask<int>::start(sleepThenAnswer, scheduler, 1.0, steps, 7, true);
    awaitAnswer(task, answers);
    scheduler->advance(1);
    // The first awaiter was suspended when the body threw, and this one arrives afterwards; both
    // must receive the exception.
    awaitAnswer(task, answers);
    EXPECT_EQ(*answers, (std::vector<int>{-1, -1}));
}

QCoro::Task<> countDown(std::shared_ptr<MVScheduler> scheduler, std::shared_ptr<int> left) {
    while (*left > 0) {
        // Each delay is scheduled only after the one before it has ended, so the count falls by
        // one per second of scheduler time.
        co_await delay(scheduler, 1);
        --*left;
    }
}

QCoro::Task<> awaitDone(SharedTask<> task, std::shared_ptr<int> done) {
    co_await task;
    ++*done;
}

TEST(SharedTaskTest, AVoidTaskWakesItsAwaitersAtItsEnd) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto left = std::make_shared<int>(3);
    auto done = std::make_shared<int>(0);
    const SharedTask<> task = SharedTask<>::start(countDown, scheduler, left);
    awaitDone(task, done);
    // Carries the body through two delays, the second of them scheduled during this very advance.
    // One remains, so the awaiter is still waiting.
    scheduler->advance(2);
    EXPECT_EQ(*done, 0);
    scheduler->advance(1);
    EXPECT_EQ(*left, 0);
    EXPECT_EQ(*done, 1);
}

}  // namespace
}  // namespace mvcore
