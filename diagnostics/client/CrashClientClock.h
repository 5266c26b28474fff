// The clock on which the crash client's `close` waits for what is still
// being sent. The client waits through the clock, never on a timer of its
// own, so that tests move time by hand and never sleep.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tessaryn_diagnostics::client {

class CrashClientClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~CrashClientClock() = default;

    virtual TimePoint now() = 0;
    // Blocks until `done()` holds or the clock has reached `deadline`, and
    // answers whether `done()` held. `done` is evaluated under the clock's own
    // lock, so a change it reads that is followed by `wake()` is never missed.
    virtual bool waitUntil(TimePoint deadline, const std::function<bool()>& done) = 0;
    // Has every waiter evaluate its `done` again.
    virtual void wake() = 0;
};

// The monotonic clock of the machine.
std::shared_ptr<CrashClientClock> steadyCrashClientClock();

}  // namespace tessaryn_diagnostics::client
