// Every delayed or repeating piece of work in the core goes through
// `MVScheduler`, so that no model creates a platform timer itself: the
// application passes a `TimerScheduler` (Qt timers on the main thread), and
// tests pass a `ManualScheduler`, whose clock moves only when the test
// advances it, so polling loops and time-outs run step by step without real
// time passing. `MVRandom` and `SeededRandom` give the preset mode's simulated
// services a reproducible sequence of numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mvcore {

// A scheduled job. Cancelling is idempotent. Releasing the handle does not
// cancel the job; only `cancel()` does.
class MVCancellable {
public:
    virtual ~MVCancellable() = default;
    virtual void cancel() = 0;
};

// Schedules main-thread actions. All calls are made on the main thread, and
// actions run there.
class MVScheduler {
public:
    using Action = std::function<void()>;

    virtual ~MVScheduler() = default;
    // Runs `action` once, `seconds` from now.
    virtual std::shared_ptr<MVCancellable> scheduleAfter(double seconds, Action action) = 0;
    // Runs `action` every `seconds`, the first time one interval from now,
    // until cancelled.
    virtual std::shared_ptr<MVCancellable> scheduleEvery(double seconds, Action action) = 0;
    // Seconds on a monotonic clock that also runs while the machine sleeps;
    // only differences between two readings mean anything.
    virtual double now() const = 0;
};

// Qt timers on the main thread's event loop. A job is due at a reading of
// the scheduler's clock, which counts a sleep of the machine; Qt's timers
// stand still while it sleeps, so a job never waits on one for longer than
// `longestStep`: it reads the clock again at every step, and at once when
// `machineWoke` says the machine woke. A job that fell due during a sleep
// therefore runs within a step of the wake, once (a repeating one then keeps
// its interval from there). A one-shot job's timer is deleted after it fired;
// a repeating one runs until its job is cancelled.
class TimerScheduler final : public MVScheduler {
public:
    using Clock = std::function<double()>;

    // The longest wait between two readings of the clock, in seconds.
    static constexpr double longestStep = 60;

    // The boot-time clock, in steps of `longestStep`.
    TimerScheduler();
    // `clock` is read on the main thread only; `step` is at most
    // `longestStep` (tests shorten it).
    explicit TimerScheduler(Clock clock, double step = longestStep);

    std::shared_ptr<MVCancellable> scheduleAfter(double seconds, Action action) override;
    std::shared_ptr<MVCancellable> scheduleEvery(double seconds, Action action) override;
    double now() const override;

    // The machine woke from a sleep: every pending job of every timer
    // scheduler reads its clock again on the next turn of the event loop.
    // Main thread only.
    static void machineWoke();

private:
    std::shared_ptr<MVCancellable> start(double seconds, bool repeating, Action action);

    Clock clock_;
    double step_;
};

// A virtual clock for tests: nothing fires until `advance` moves the clock.
class ManualScheduler final : public MVScheduler {
public:
    ManualScheduler();

    std::shared_ptr<MVCancellable> scheduleAfter(double seconds, Action action) override;
    // A repeating job needs a positive interval (it would otherwise stay due
    // for ever within one advance); anything else stops the process.
    std::shared_ptr<MVCancellable> scheduleEvery(double seconds, Action action) override;

    // Moves the clock by `seconds`, firing every job that falls due on the
    // way, in order of due time (earlier scheduled first between equal
    // times), each with `now()` at its due time. An action may schedule or
    // cancel jobs; a job it adds that falls due by the target fires in the
    // same call. The clock ends exactly at the target.
    void advance(double seconds);

    double now() const override;
    std::size_t pendingCount() const;

private:
    struct Entry {
        double due = 0;
        std::optional<double> interval;
        Action action;
    };
    struct Table {
        double now = 0;
        std::int64_t nextID = 0;
        std::map<std::int64_t, Entry> jobs;
    };
    class Job;

    std::shared_ptr<MVCancellable> add(double due, std::optional<double> interval, Action action);

    std::shared_ptr<Table> table_;
};

class MVRandom {
public:
    virtual ~MVRandom() = default;
    // A number from 0 up to, not including, `bound`, which must be positive.
    virtual std::int64_t nextBelow(std::int64_t bound) = 0;
};

// The SplitMix64 generator: the same seed gives the same sequence everywhere.
class SeededRandom final : public MVRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

    // One generator step whatever the bound; a bound of zero or less stops
    // the process.
    std::int64_t nextBelow(std::int64_t bound) override;

private:
    std::uint64_t state_;
};

}  // namespace mvcore
