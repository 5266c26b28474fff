// The reminder fires inside the running application at each next local
// 10:00: driven by a manual scheduler and a wall clock of the test's own,
// which a test moves on its own to stand for a suspend or a changed clock.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "MVCore/preferences/ScanReminders.h"

namespace mvcore {
namespace {

Date at(QDate date, QTime time, const QTimeZone& zone = QTimeZone::utc()) {
    return Date(std::chrono::milliseconds(QDateTime(date, time, zone).toMSecsSinceEpoch()));
}

QString text(Date date) {
    return QDateTime::fromMSecsSinceEpoch(
               std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count())
        .toUTC()
        .toString(Qt::ISODate);
}

std::vector<QString> texts(const std::vector<Date>& dates) {
    std::vector<QString> all;
    for (const Date date : dates) all.push_back(text(date));
    return all;
}

constexpr double hour = 3600;
constexpr double day = 24 * hour;

// The wall clock runs with the scheduler's clock, plus whatever the test
// moved it by.
struct TriggerRig {
    explicit TriggerRig(Date start, QTimeZone startZone = QTimeZone::utc()) : start(start), zone(startZone) {}

    Date now() const {
        return start + moved + std::chrono::milliseconds(std::llround(scheduler->now() * 1000));
    }
    void make(ReminderFrequency frequency) {
        const std::optional<ReminderSchedule> schedule = ReminderSchedule::make(frequency, now(), zone);
        ASSERT_TRUE(schedule.has_value());
        trigger.arm(*schedule, [this] { fired.push_back(now()); });
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    Date start;
    std::chrono::milliseconds moved{0};
    QTimeZone zone;
    ReminderTrigger trigger{scheduler, [this] { return now(); }, [this] { return zone; }};
    std::vector<Date> fired;
};

const QDate wednesday(2026, 12, 16);

TEST(ReminderSchedule, MatchesItsComponentsAtTheNextLocalTenStrictlyAfter) {
    const ReminderSchedule weekly{.kind = ReminderSchedule::Kind::weekly, .weekday = 4};
    const ReminderSchedule monthly{.kind = ReminderSchedule::Kind::monthly, .day = 28};
    EXPECT_EQ(weekly.dateComponents(), (ReminderDateComponents{.weekday = 4, .hour = 10, .minute = 0}));
    EXPECT_EQ(monthly.dateComponents(), (ReminderDateComponents{.day = 28, .hour = 10, .minute = 0}));

    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        ReminderSchedule schedule;
        Date after;
        Date expected;
    };
    const std::vector<Case> cases = {
        {weekly, at(wednesday, QTime(9, 0)), at(wednesday, QTime(10, 0))},
        // Strictly after: a reminder at 10:00 is followed by next week's.
        {weekly, at(wednesday, QTime(10, 0)), at(QDate(2026, 12, 23), QTime(10, 0))},
        {weekly, at(QDate(2026, 12, 20), QTime(23, 0)), at(QDate(2026, 12, 23), QTime(10, 0))},
        {monthly, at(QDate(2025, 1, 31), QTime(12, 0)), at(QDate(2025, 2, 28), QTime(10, 0))},
        {monthly, at(QDate(2024, 12, 28), QTime(10, 30)), at(QDate(2025, 1, 28), QTime(10, 0))},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.schedule.nextFire(c.after, utc)), text(c.expected));
}

TEST(ReminderTrigger, AWeeklyReminderFiresOnItsDayAtTenThenEveryWeek) {
    struct Case {
        QTime made;
        std::vector<QString> fired;
    };
    const std::vector<Case> cases = {
        {QTime(9, 0), {"2026-12-16T10:00:00Z", "2026-12-23T10:00:00Z", "2026-12-30T10:00:00Z"}},
        // Made after ten: the first comes a week on.
        {QTime(11, 0), {"2026-12-23T10:00:00Z", "2026-12-30T10:00:00Z"}},
    };
    for (const Case& c : cases) {
        TriggerRig rig(at(wednesday, c.made));
        rig.make(ReminderFrequency::weekly);
        // It waits one step at a time.
        rig.scheduler->advance(hour);
        EXPECT_EQ(rig.scheduler->pendingCount(), 1u);
        rig.scheduler->advance(15 * day - hour);
        EXPECT_EQ(texts(rig.fired), c.fired) << c.made.toString().toStdString();
        EXPECT_EQ(text(*rig.trigger.nextFireAt()), "2027-01-06T10:00:00Z");
    }
}

TEST(ReminderTrigger, AMonthlyReminderMadeOnTheThirtyFirstFiresOnTheTwentyEighth) {
    TriggerRig rig(at(QDate(2025, 1, 31), QTime(12, 0)));
    rig.make(ReminderFrequency::monthly);
    rig.scheduler->advance(60 * day);
    EXPECT_EQ(texts(rig.fired), (std::vector<QString>{"2025-02-28T10:00:00Z", "2025-03-28T10:00:00Z"}));
}

TEST(ReminderTrigger, FiresAtTenLocalAcrossTheChangeToSummerTime) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    TriggerRig rig(at(QDate(2025, 3, 23), QTime(11, 0), berlin), berlin);  // a Sunday
    rig.make(ReminderFrequency::weekly);
    EXPECT_EQ(text(*rig.trigger.nextFireAt()), "2025-03-30T08:00:00Z");
    rig.scheduler->advance(7 * day);
    EXPECT_EQ(texts(rig.fired), std::vector<QString>{"2025-03-30T08:00:00Z"});
}

TEST(ReminderTrigger, AReminderMissedWhileAsleepFiresOnceOnWaking) {
    const ReminderSchedule wednesdays{.kind = ReminderSchedule::Kind::weekly, .weekday = 4};
    TriggerRig rig(at(QDate(2026, 12, 22), QTime(23, 0)));  // a Tuesday
    rig.trigger.arm(wednesdays, [&rig] { rig.fired.push_back(rig.now()); });
    // Asleep from Tuesday 23:00 to Wednesday 14:00: the monotonic clock
    // stood still, the wall clock did not. The next step, a minute on,
    // fires it.
    rig.moved = std::chrono::hours(15);
    rig.scheduler->advance(hour);
    EXPECT_EQ(texts(rig.fired), std::vector<QString>{"2026-12-23T14:01:00Z"});

    // The clock set back to before ten the same day brings no second one.
    rig.moved -= std::chrono::hours(7);
    rig.scheduler->advance(2 * day);
    EXPECT_EQ(rig.fired.size(), 1u);
    EXPECT_EQ(text(*rig.trigger.nextFireAt()), "2026-12-30T10:00:00Z");

    // Asleep across two reminders: one fire on waking.
    rig.moved += std::chrono::days(14);
    rig.scheduler->advance(hour);
    EXPECT_EQ(rig.fired.size(), 2u);
}

TEST(ReminderTrigger, AWallClockMovedAloneIsReadAgainWithinAMinute) {
    // Made on Wednesday at eight, due at ten; the clock is then set while the
    // machine's own clock runs on.
    struct Case {
        const char* name;
        std::chrono::minutes moved;
        std::vector<QString> firedAfterAMinute;
        std::vector<QString> firedAfterADay;
    };
    const std::vector<Case> cases = {
        {"ahead, 95 minutes past ten", std::chrono::minutes(2 * 60 + 95), {"2026-12-16T11:36:00Z"},
         {"2026-12-16T11:36:00Z"}},
        {"back by 95 minutes", std::chrono::minutes(-95), {}, {"2026-12-16T10:00:00Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerRig rig(at(wednesday, QTime(8, 0)));
        rig.make(ReminderFrequency::weekly);
        rig.moved = c.moved;
        rig.scheduler->advance(60);
        EXPECT_EQ(texts(rig.fired), c.firedAfterAMinute);
        rig.scheduler->advance(day);
        EXPECT_EQ(texts(rig.fired), c.firedAfterADay) << "on time by the clock, and once";
    }
}

TEST(ReminderTrigger, TheTimeZoneIsReadAgainAtEveryStep) {
    TriggerRig rig(at(QDate(2026, 12, 22), QTime(12, 0)));
    rig.trigger.arm({.kind = ReminderSchedule::Kind::weekly, .weekday = 4},
                    [&rig] { rig.fired.push_back(rig.now()); });
    // Moved to Berlin before Wednesday: ten there is nine universal time.
    rig.zone = QTimeZone("Europe/Berlin");
    rig.scheduler->advance(day);
    EXPECT_EQ(texts(rig.fired), std::vector<QString>{"2026-12-23T09:00:00Z"});
    // Then to New York, where it is still early Wednesday: no second
    // reminder that day.
    rig.zone = QTimeZone("America/New_York");
    rig.scheduler->advance(day);
    EXPECT_EQ(rig.fired.size(), 1u);
    EXPECT_EQ(text(*rig.trigger.nextFireAt()), "2026-12-30T15:00:00Z");
}

TEST(ReminderTrigger, StoppingOrArmingAgainLeavesOneReminder) {
    TriggerRig rig(at(wednesday, QTime(9, 0)));
    rig.make(ReminderFrequency::weekly);
    rig.make(ReminderFrequency::weekly);
    EXPECT_EQ(rig.scheduler->pendingCount(), 1u);
    rig.scheduler->advance(2 * hour);
    EXPECT_EQ(rig.fired.size(), 1u);

    rig.trigger.stop();
    EXPECT_FALSE(rig.trigger.isArmed());
    EXPECT_EQ(rig.trigger.nextFireAt(), std::nullopt);
    rig.scheduler->advance(14 * day);
    EXPECT_EQ(rig.fired.size(), 1u);
    EXPECT_EQ(rig.scheduler->pendingCount(), 0u);
}

}  // namespace
}  // namespace mvcore
