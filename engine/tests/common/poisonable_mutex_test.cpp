/*
 * Exercises a mutex that remembers when a holder failed. try_lock returns a result together with a
 * guard, and the guard's end decides the mutex's state: a normal release frees it, while an
 * exception thrown under the guard or a call of fail() marks it. After that try_lock refuses, but
 * lock() still hands out the mutex.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/poisonable_mutex.h"

namespace mvengine {
namespace {

using TryResult = PoisonableMutex::TryResult;

TEST(PoisonableMutexTest, TryLockReportsContentionWithoutWaiting) {
    PoisonableMutex mutex;
    auto [first, held] = mutex.try_lock();
    ASSERT_EQ(first, TryResult::Acquired);
    // Preset to the opposite of the expected result, so an attempt that did not run would show.
    TryResult fromOtherThread = TryResult::Acquired;
    std::thread([&] { fromOtherThread = mutex.try_lock().first; }).join();
    EXPECT_EQ(fromOtherThread, TryResult::Contended);
    held.unlock();
    EXPECT_EQ(mutex.try_lock().first, TryResult::Acquired);
}

// Asking again on the holding thread must give an answer, neither a deadlock nor a second hold.
TEST(PoisonableMutexTest, TryLockByTheHolderItselfIsContended) {
    PoisonableMutex mutex;
    auto [first, held] = mutex.try_lock();
    ASSERT_EQ(first, TryResult::Acquired);
    auto [again, nothing] = mutex.try_lock();
    EXPECT_EQ(again, TryResult::Contended);
    EXPECT_FALSE(nothing.holds());
    EXPECT_TRUE(held.holds());
    held.unlock();
    // Released by its holder, the lock is free for every thread again.
    TryResult fromOtherThread = TryResult::Contended;
    std::thread([&] { fromOtherThread = mutex.try_lock().first; }).join();
    EXPECT_EQ(fromOtherThread, TryResult::Acquired);
    // The earlier guards were temporaries that released the lock when their statements ended.
    EXPECT_EQ(mutex.try_lock().first, TryResult::Acquired);
}

TEST(PoisonableMutexTest, HolderThatThrowsLeavesTheMutexFailed) {
    PoisonableMutex mutex;
    auto holdAndThrow = [&] {
        auto acquired = mutex.try_lock();
        ASSERT_EQ(acquired.first, TryResult::Acquired);
        // Unwinding destroys the guard in `acquired`, and that release leaves the mark.
        throw std::runtime_error("fault while holding");
    };
    EXPECT_THROW(holdAndThrow(), std::runtime_error);
    EXPECT_TRUE(mutex.failed());
    EXPECT_EQ(mutex.try_lock().first, TryResult::Failed);
    // A waiting caller still gets the lock and can see the mark.
    auto guard = mutex.lock();
    EXPECT_TRUE(guard.holds());
    EXPECT_TRUE(mutex.failed());
}

TEST(PoisonableMutexTest, ExplicitFailMarksAndReleases) {
    PoisonableMutex mutex;
    auto [result, guard] = mutex.try_lock();
    ASSERT_EQ(result, TryResult::Acquired);
    guard.fail();
    EXPECT_FALSE(guard.holds());
    EXPECT_EQ(mutex.try_lock().first, TryResult::Failed);
}

TEST(PoisonableMutexTest, GuardCreatedWhileUnwindingIsNotBlamedForThatException) {
    PoisonableMutex mutex;
    struct LocksInDestructor {
        PoisonableMutex& mutex;
        // Runs while "unrelated" is already unwinding, so an exception is in flight both when the
        // guard is made and when it is released. Only an exception that starts during the hold may
        // mark the mutex.
        ~LocksInDestructor() { auto guard = mutex.lock(); }
    };
    auto unwindThroughProbe = [&] {
        LocksInDestructor probe{mutex};
        throw std::runtime_error("unrelated");
    };
    EXPECT_THROW(unwindThroughProbe(), std::runtime_error);
    EXPECT_FALSE(mutex.failed());
}

}  // namespace
}  // namespace mvengine
