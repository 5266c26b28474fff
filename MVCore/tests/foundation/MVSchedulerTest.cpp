/*
 * Exercises a scheduler driven by hand, one driven by Qt timers, and a seeded random sequence. The
 * manual scheduler's clock moves only through advance, so its tests can compare a log of jobs and
 * times exactly. The timer scheduler needs the Qt event loop: its tests turn that loop and, where
 * long delays matter, pass in a clock variable that they move themselves. Repeating jobs are
 * cancelled before a timer test ends, because their actions refer to its locals.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"

namespace mvcore {
namespace {

// What fired, and the clock at that moment.
struct Firing {
    // Times are compared exactly by the defaulted ==, so the expected ones are values a double
    // holds without error, such as 0.5 or 1.5.
    std::string job;
    double at;
    bool operator==(const Firing&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Firing's namespace. A
// failed comparison then shows "tick@1" instead of raw bytes.
void PrintTo(const Firing& firing, std::ostream* out) {
    *out << firing.job << "@" << firing.at;
}

// A manual scheduler with a log of the jobs it fired.
struct Recorder {
    // The action reads the clock when it runs, not when it is made. It keeps a pointer to this
    // Recorder, which must therefore stay in place for as long as the action may run.
    MVScheduler::Action record(std::string job) {
        return [this, job] { firings.push_back({job, scheduler.now()}); };
    }

    ManualScheduler scheduler;
    std::vector<Firing> firings;
};

// Inheriting Recorder lets the tests use scheduler, firings and record directly, and GoogleTest
// builds a new fixture for each test.
class ManualSchedulerTest : public ::testing::Test, protected Recorder {};

TEST(ManualSchedulerTableTest, FiresEveryJobThatFallsDueInOrder) {
    struct Case {
        const char* name;
        // Schedules the row's jobs on an empty Recorder, before the advances are applied in turn.
        std::function<void(Recorder&)> arrange;
        std::vector<double> advances;
        std::vector<Firing> expected;
        double endsAt;
        std::size_t pendingAfter;
    };
    const Case cases[] = {
        {"equal due times fire in scheduling order",
         [](Recorder& t) {
             // The job scheduled last is due first, so the due time decides before the scheduling
             // order does; that order only settles the tie at 1.
             t.scheduler.scheduleAfter(1, t.record("first"));
             t.scheduler.scheduleAfter(1, t.record("second"));
             t.scheduler.scheduleAfter(0.5, t.record("earlier"));
         },
         {2},
         {{"earlier", 0.5}, {"first", 1}, {"second", 1}},
         2,
         0},
        {"a repeating job fires once for every due time up to the target",
         [](Recorder& t) { t.scheduler.scheduleEvery(1, t.record("tick")); },
         {3.5},
         {{"tick", 1}, {"tick", 2}, {"tick", 3}},
         3.5,
         1},
        {"ten advances by 0.1 reach a job due at 1.0",
         [](Recorder& t) { t.scheduler.scheduleAfter(1, t.record("once")); },
         std::vector<double>(10, 0.1),
         {{"once", 1}},
         1,
         0},
        {"nine advances by 0.1 do not",
         [](Recorder& t) { t.scheduler.scheduleAfter(1, t.record("once")); },
         std::vector<double>(9, 0.1),
         {},
         0.9,
         1},
        {"an advance by 0 fires what is already due",
         [](Recorder& t) { t.scheduler.scheduleAfter(0, t.record("now")); },
         {0},
         {{"now", 0}},
         0,
         0},
        {"an action's job due by the target fires in the same advance",
         [](Recorder& t) {
             t.scheduler.scheduleAfter(1, [&t] {
                 // Makes the logging action and calls it on the spot, so "outer" is logged at the
                 // time of the enclosing job.
                 t.record("outer")();
                 // The delay counts from the firing time 1, not from the target 2, so "inner" is
                 // due at 1.5 and still fires in this advance. "later" is due at 6 and stays
                 // pending.
                 t.scheduler.scheduleAfter(0.5, t.record("inner"));
                 t.scheduler.scheduleAfter(5, t.record("later"));
             });
         },
         {2},
         {{"outer", 1}, {"inner", 1.5}},
         2,
         1},
        {"an action cancels a job due at the same time",
         [](Recorder& t) {
             // The canceller must be scheduled first to fire first, but the victim's handle
             // doesn't exist yet. Both share this holder, which is filled once the victim is
             // scheduled.
             auto victim = std::make_shared<std::shared_ptr<MVCancellable>>();
             t.scheduler.scheduleAfter(1, [&t, victim] {
                 t.record("canceller")();
                 (*victim)->cancel();
             });
             *victim = t.scheduler.scheduleAfter(1, t.record("victim"));
         },
         {1},
         {{"canceller", 1}},
         1,
         0},
        {"a negative advance fires only jobs already due at the new time",
         [](Recorder& t) {
             // With the clock at 5, "past" is due at 3 and "recent" at 4.5. Advancing by -1 puts
             // the target at 4, so only "past" fires, and it sees its own due time 3 on the clock.
             t.scheduler.advance(5);
             t.scheduler.scheduleAfter(-2, t.record("past"));
             t.scheduler.scheduleAfter(-0.5, t.record("recent"));
         },
         {-1},
         {{"past", 3}},
         4,
         1},
    };
    for (const Case& c : cases) {
        // A new Recorder for each row keeps clock, pending jobs and log from leaking into the next
        // one.
        Recorder fresh;
        c.arrange(fresh);
        for (double amount : c.advances) fresh.scheduler.advance(amount);
        EXPECT_EQ(fresh.firings, c.expected) << c.name;
        // Adding 0.1 ten times in doubles gives 0.9999999999999999, so the end time is compared
        // with a tolerance. The job due at 1 must still fire in that row and log exactly 1.
        EXPECT_NEAR(fresh.scheduler.now(), c.endsAt, 1e-12) << c.name;
        EXPECT_EQ(fresh.scheduler.pendingCount(), c.pendingAfter) << c.name;
    }
}

TEST_F(ManualSchedulerTest, ARepeatingJobKeepsItsPlaceAndIsDueAgainAfterTheTarget) {
    scheduler.scheduleEvery(1, record("tick"));
    // Fires at 1, 2 and 3. The next due time counts from the last one and not from the target, so
    // it is 4 and not 4.5.
    scheduler.advance(3.5);
    firings.clear();
    scheduler.advance(0.4);
    EXPECT_TRUE(firings.empty());
    scheduler.advance(0.1);
    EXPECT_EQ(firings, (std::vector<Firing>{{"tick", 4}}));
}

TEST_F(ManualSchedulerTest, CancellingIsIdempotentAndReleasingAHandleCancelsNothing) {
    auto fired = scheduler.scheduleAfter(1, record("fired"));
    auto repeating = scheduler.scheduleEvery(1, record("repeating"));
    scheduler.scheduleAfter(2, record("released"));  // handle dropped at once
    EXPECT_EQ(scheduler.pendingCount(), 3u);

    scheduler.advance(1);
    EXPECT_EQ(scheduler.pendingCount(), 2u) << "a fired one-shot job is gone, a repeating one stays";
    // This job has already run, so cancelling it must not lower the pending count again.
    fired->cancel();
    fired->cancel();
    EXPECT_EQ(scheduler.pendingCount(), 2u);

    repeating->cancel();
    repeating->cancel();
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.advance(5);
    EXPECT_EQ(firings, (std::vector<Firing>{{"fired", 1}, {"repeating", 1}, {"released", 2}}));
}

TEST(ManualSchedulerLifetimeTest, AJobCancelledAfterItsSchedulerIsGoneDoesNothing) {
    std::shared_ptr<MVCancellable> job;
    {
        ManualScheduler scheduler;
        job = scheduler.scheduleAfter(1, [] {});
    }
    // The handle outlives the scheduler here, so cancel may not rely on the scheduler still
    // existing.
    job->cancel();
}

TEST(SeededRandomTest, IsTheSplitMixSequence) {
    SeededRandom zero(0);
    // These literals fix the sequence for seed 0, so a change to the mixing or to the reduction to
    // a bound shows up here.
    EXPECT_EQ(zero.nextBelow(100), 35);
    EXPECT_EQ(zero.nextBelow(100), 0);
    EXPECT_EQ(zero.nextBelow(100), 79);

    // A bound of 1 always answers 0 but still advances the state.
    SeededRandom stepped(0);
    EXPECT_EQ(stepped.nextBelow(1), 0);
    // The same answers as the second and third draws of `zero`, which shows that the draw with
    // bound 1 used up one state.
    EXPECT_EQ(stepped.nextBelow(100), 0);
    EXPECT_EQ(stepped.nextBelow(100), 79);
}

// The timer scheduler runs on the real event loop; these jobs are due at
// once, so the loop only has to turn, never to wait out a delay.
TEST(TimerSchedulerTest, RunsOneShotAndRepeatingJobsOnTheMainLoopUntilCancelled) {
    TimerScheduler scheduler;
    int once = 0;
    int repeated = 0;
    scheduler.scheduleAfter(0, [&] { ++once; });
    // Declared ahead of the job, because the action cancels itself through this handle.
    std::shared_ptr<MVCancellable> repeating;
    QEventLoop loop;
    repeating = scheduler.scheduleEvery(0, [&] {
        if (++repeated == 3) {
            repeating->cancel();
            repeating->cancel();
            // Quitting through another zero timer lets the loop turn once more after the cancel,
            // so a fourth firing would be counted.
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        }
    });
    auto cancelled = scheduler.scheduleAfter(0, [] { ADD_FAILURE() << "a cancelled job fired"; });
    cancelled->cancel();
    loop.exec();
    QCoreApplication::processEvents();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
}

// A few turns of the main loop: timers due at once fire, nothing waits.
void turnTheLoop() {
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
}

// The clock jumps as the boot-time clock does across a sleep of the machine,
// while Qt's own timers stand still: what was due during the sleep runs once
// the wake is reported, once, and a repeating job keeps its interval from
// the wake on.
TEST(TimerSchedulerTest, AJobDueWhileTheMachineSleptRunsWhenItWakes) {
    double clock = 1'000;
    // The clock is captured by reference, so each later change to the variable is what the
    // scheduler reads next.
    TimerScheduler scheduler([&clock] { return clock; });
    std::vector<std::string> fired;
    scheduler.scheduleAfter(3'600, [&] { fired.push_back("reminder step"); });
    auto daily = scheduler.scheduleEvery(86'400, [&] { fired.push_back("background scan"); });
    turnTheLoop();
    EXPECT_TRUE(fired.empty());

    // The clock goes from 1'000 to 260'200. The daily job was due at 87'400 and would have come
    // round twice more by now, yet it may run only once.
    clock += 3 * 86'400;  // three days asleep
    turnTheLoop();
    EXPECT_TRUE(fired.empty()) << "no timer ran, so nothing read the clock";
    TimerScheduler::machineWoke();
    turnTheLoop();
    // The order in which the two overdue jobs run is left open, so the log is sorted before
    // comparing.
    std::sort(fired.begin(), fired.end());
    EXPECT_EQ(fired, (std::vector<std::string>{"background scan", "reminder step"}));

    // The daily interval restarts at the wake, at 260'200, so the next run is due at 346'600 and
    // this stops one second short.
    clock += 86'399;
    TimerScheduler::machineWoke();
    turnTheLoop();
    EXPECT_EQ(fired.size(), 2u) << "a second early";
    clock += 1;
    TimerScheduler::machineWoke();
    turnTheLoop();
    EXPECT_EQ(fired.size(), 3u);
    daily->cancel();
}

// Without word of the wake, a job reads the clock again at every step and
// so runs within a step of its due time; and no step is longer than a
// minute, however far off the due time is.
TEST(TimerSchedulerTest, WithoutAWakeAJobReadsTheClockAtEveryStep) {
    double clock = 0;
    // A longest step of 0 makes the job look at the clock on every turn of the loop, so the test
    // needs neither a wake nor a real wait.
    TimerScheduler stepping([&clock] { return clock; }, 0);
    bool fired = false;
    stepping.scheduleAfter(86'400, [&] { fired = true; });
    turnTheLoop();
    EXPECT_FALSE(fired);
    clock += 86'400;
    turnTheLoop();
    EXPECT_TRUE(fired);

    // Collects the intervals, in milliseconds, of the active timers below the application object.
    // This works only while the scheduler's timers are descendants of that object.
    const auto armed = [] {
        QList<int> intervals;
        for (const QTimer* timer : QCoreApplication::instance()->findChildren<QTimer*>()) {
            if (timer->isActive()) intervals.append(timer->interval());
        }
        return intervals;
    };
    TimerScheduler minutes([&clock] { return clock; });
    auto far = minutes.scheduleAfter(86'400, [] { ADD_FAILURE() << "fired a day early"; });
    // Steps are in seconds and QTimer intervals in milliseconds, hence the factor 1000.
    EXPECT_TRUE(armed().contains(int(TimerScheduler::longestStep * 1000))) << "one step is a minute";
    EXPECT_LE(TimerScheduler::longestStep, 60);
    auto near = minutes.scheduleAfter(2.5, [] {});
    EXPECT_TRUE(armed().contains(2'500)) << "a due time within the step is waited for exactly";
    // The loop isn't turned after these jobs are armed, so neither has fired; cancelling keeps
    // them from firing in a later test.
    far->cancel();
    near->cancel();
}

}  // namespace
}  // namespace mvcore
