// A wait for a moment of the wall clock, on a manual scheduler and a wall
// clock of the test's own that runs with the scheduler's clock unless the
// test sets it, as the user or time synchronisation does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "MVCore/foundation/WallClockTimer.h"

namespace mvcore {
namespace {

using std::chrono::minutes;

struct WallClock {
    Date now() {
        readAt.push_back(scheduler->now());
        return start + moved + std::chrono::milliseconds(std::llround(scheduler->now() * 1000));
    }
    double longestGapBetweenReadings() const {
        double longest = 0;
        for (std::size_t i = 1; i < readAt.size(); ++i) longest = std::max(longest, readAt[i] - readAt[i - 1]);
        return longest;
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    Date start = Date(std::chrono::hours(24 * 365 * 55));
    Date::duration moved{0};
    std::vector<double> readAt;  // the scheduler's clock at each reading
};

struct WaitEnded {
    double at;     // the scheduler's clock
    Date reading;  // the wall clock handed to the action
    bool operator==(const WaitEnded&) const = default;
};

void PrintTo(const WaitEnded& run, std::ostream* out) {
    *out << run.at << "s, wall +"
         << std::chrono::duration_cast<std::chrono::seconds>(run.reading.time_since_epoch()).count();
}

TEST(WallClockTimer, RunsWithinAStepOfItsMomentHoweverTheWallClockMoves) {
    struct Case {
        const char* name;
        Date::duration moved;  // at once after the wait began
        double runsAt;
        Date::duration readsThen;  // the wall clock at the run, after the start
    };
    const std::vector<Case> cases = {
        {"the clock runs on", minutes(0), 7200, minutes(120)},
        // 95 minutes past the moment: seen at the next step.
        {"set ahead past the moment", minutes(215), 60, minutes(216)},
        {"set back", minutes(-95), 7200 + 95 * 60, minutes(120)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WallClock clock;
        std::vector<WaitEnded> runs;
        WallClockTimer timer(clock.scheduler, [&clock] { return clock.now(); });
        const Date moment = clock.start + minutes(120);
        timer.start([moment](Date) { return std::optional(moment); },
                    [&](Date reading) { runs.push_back({clock.scheduler->now(), reading}); });
        clock.moved = c.moved;
        clock.scheduler->advance(4 * 3600);
        EXPECT_EQ(runs, (std::vector<WaitEnded>{{c.runsAt, clock.start + c.readsThen}}));
        EXPECT_LE(clock.longestGapBetweenReadings(), WallClockTimer::longestStep);
        EXPECT_FALSE(timer.isWaiting());
        EXPECT_EQ(clock.scheduler->pendingCount(), 0u);
    }
}

TEST(WallClockTimer, AsksForItsMomentAgainAtEveryStepAndEndsWhenToldTo) {
    WallClock clock;
    int runs = 0;
    const auto count = [&runs](Date) { ++runs; };
    std::optional<Date> moment = clock.start;
    {
        WallClockTimer timer(clock.scheduler, [&clock] { return clock.now(); });
        // A moment already passed runs on the scheduler's next turn, not
        // inside `start`.
        timer.start([&moment](Date) { return moment; }, count);
        EXPECT_EQ(runs, 0);
        clock.scheduler->advance(0);
        EXPECT_EQ(runs, 1);

        // Moved later while waiting: the wait follows it.
        moment = clock.now() + minutes(10);
        timer.start([&moment](Date) { return moment; }, count);
        clock.scheduler->advance(300);
        moment = *moment + minutes(10);
        clock.scheduler->advance(599);
        EXPECT_EQ(runs, 1);
        clock.scheduler->advance(301);
        EXPECT_EQ(runs, 2);

        // No moment: the wait ends without running.
        moment = clock.now() + minutes(10);
        timer.start([&moment](Date) { return moment; }, count);
        moment.reset();
        clock.scheduler->advance(3600);
        EXPECT_FALSE(timer.isWaiting());

        moment = clock.now() + minutes(10);
        timer.start([&moment](Date) { return moment; }, count);
        timer.stop();
        EXPECT_FALSE(timer.isWaiting());
        clock.scheduler->advance(3600);

        // Gone with the timer.
        timer.start([&moment](Date) { return moment; }, count);
        EXPECT_TRUE(timer.isWaiting());
    }
    clock.scheduler->advance(3600);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(clock.scheduler->pendingCount(), 0u);
}

}  // namespace
}  // namespace mvcore
