/*
 * Waits on a condition variable against the steady clock, with one mutex joining the check of
 * `done` to the notification.
 */
#include "diagnostics/client/CrashClientClock.h"

#include <condition_variable>
#include <mutex>

namespace tessaryn_diagnostics::client {

namespace {

class SteadyCrashClientClock final : public CrashClientClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }

    bool waitUntil(TimePoint deadline, const std::function<bool()>& done) override {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, done);
    }

    // Passing through the mutex means a waiter has either yet to check `done`, and will see the
    // change, or is already asleep, and gets the notification.
    void wake() override {
        { const std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace

std::shared_ptr<CrashClientClock> steadyCrashClientClock() {
    return std::make_shared<SteadyCrashClientClock>();
}

}  // namespace tessaryn_diagnostics::client
