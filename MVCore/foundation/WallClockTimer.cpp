#include "MVCore/foundation/WallClockTimer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace mvcore {

// The state of the wait lives apart from the timer, held weakly by the
// scheduled step: a step that was already on its way when the wait stopped,
// or when its timer went, finds nothing to do.
struct WallClockTimer::Wait : std::enable_shared_from_this<Wait> {
    Wait(std::shared_ptr<MVScheduler> scheduler, Clock clock)
        : scheduler(std::move(scheduler)), clock(std::move(clock)) {}

    void start(Due nextDue, Action nextAction) {
        stop();
        due = std::move(nextDue);
        action = std::move(nextAction);
        const Date reading = clock();
        const std::optional<Date> moment = readDue(reading);
        if (moment) arm(reading, *moment);
    }

    void stop() {
        ++generation;
        if (job) job->cancel();
        job.reset();
        due = nullptr;
        action = nullptr;
    }

    // The moment as `due` tells it now; none when the wait ended meanwhile
    // (`due` may stop or start a wait itself, through what it touches).
    std::optional<Date> readDue(Date reading) {
        const std::uint64_t current = generation;
        const Due asked = due;  // copied: the call may replace it
        const std::optional<Date> moment = asked(reading);
        if (generation != current) return std::nullopt;
        if (!moment) stop();
        return moment;
    }

    // The next reading: at the moment, or one step on, whichever comes
    // first. Rounded up, so that a step at the moment finds it reached.
    void arm(Date reading, Date moment) {
        if (!scheduler) return;
        const auto until = std::chrono::ceil<std::chrono::milliseconds>(moment - reading);
        const double seconds = std::clamp(double(until.count()) / 1000.0, 0.0, longestStep);
        const std::weak_ptr<Wait> self = weak_from_this();
        const std::uint64_t planned = generation;
        job = scheduler->scheduleAfter(seconds, [self, planned] {
            const std::shared_ptr<Wait> wait = self.lock();
            if (wait && wait->generation == planned) wait->step();
        });
    }

    void step() {
        job.reset();
        const Date reading = clock();
        const std::optional<Date> moment = readDue(reading);
        if (!moment) return;
        if (*moment > reading) {
            arm(reading, *moment);
            return;
        }
        const Action run = std::move(action);
        stop();
        run(reading);
    }

    std::shared_ptr<MVScheduler> scheduler;
    Clock clock;
    Due due;
    Action action;
    std::shared_ptr<MVCancellable> job;
    std::uint64_t generation = 0;
};

WallClockTimer::WallClockTimer(std::shared_ptr<MVScheduler> scheduler, Clock now)
    : wait_(std::make_shared<Wait>(std::move(scheduler), std::move(now))) {}

WallClockTimer::~WallClockTimer() {
    wait_->stop();
}

void WallClockTimer::start(Due due, Action action) {
    // Held for the call: what `due` touches may release the timer.
    const std::shared_ptr<Wait> wait = wait_;
    wait->start(std::move(due), std::move(action));
}

void WallClockTimer::stop() {
    wait_->stop();
}

bool WallClockTimer::isWaiting() const {
    return wait_->job != nullptr;
}

}  // namespace mvcore
