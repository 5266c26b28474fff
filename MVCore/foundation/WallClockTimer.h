// A wait for a moment of the wall clock, for schedules the user reads as
// times of day (the next background scan, the next reminder). `MVScheduler`
// counts on a clock that the wall clock may leave behind: the wall clock is
// set by hand, stepped by time synchronisation, or stepped when a paused
// virtual machine resumes, while the scheduler's clock runs on. One
// scheduler delay computed from "due minus now" would then end far from the
// moment. So the wall clock is read again at every step of at most
// `longestStep`: the wait ends within a step of its moment however the clock
// moved, and never before the clock reads it. Main thread only, as the
// scheduler is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/MVScheduler.h"

namespace mvcore {

class WallClockTimer {
public:
    using Clock = std::function<Date()>;
    // The moment waited for, given the wall clock as read at a step; asked
    // again at every step, so that it may follow whatever moved meanwhile (a
    // time zone, a clock set back). None ends the wait without the action.
    using Due = std::function<std::optional<Date>(Date now)>;
    // Runs once, at the first step at which the clock reads the moment or
    // later, with that reading.
    using Action = std::function<void(Date now)>;

    // The longest wait on the scheduler between two readings of the clock,
    // in seconds.
    static constexpr double longestStep = 60;

    WallClockTimer(std::shared_ptr<MVScheduler> scheduler, Clock now);
    // Ends the wait: nothing runs after the timer is gone.
    ~WallClockTimer();
    WallClockTimer(const WallClockTimer&) = delete;
    WallClockTimer& operator=(const WallClockTimer&) = delete;

    // Replaces any earlier wait. The clock and `due` are read at once to
    // plan the first step; a moment already passed runs on the scheduler's
    // next turn, never inside this call.
    void start(Due due, Action action);
    void stop();
    bool isWaiting() const;

private:
    struct Wait;

    std::shared_ptr<Wait> wait_;
};

}  // namespace mvcore
