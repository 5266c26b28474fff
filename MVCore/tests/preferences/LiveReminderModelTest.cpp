// The scan reminder: the schedule made from the day of the last completed
// scan, the permission asked only when the user chooses a frequency, the
// clicks counted for the shell, and the status line.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

#include "MVCore/preferences/ScanReminders.h"
#include "PreferencesTestSupport.h"

namespace mvcore {
namespace {

using testing::finish;

// A centre that answers at once and records what it was asked.
class FakeCenter final : public ScanReminderCenter {
public:
    // What both authorisation calls answer; a test that needs another starting state, such as
    // denied, sets it before the model's first call.
    ReminderAuthorization current = ReminderAuthorization::notDetermined;
    ReminderAuthorization afterRequest = ReminderAuthorization::granted;
    // While true, schedule() answers false and leaves `scheduled` as it was, so that list holds
    // accepted schedules only.
    bool schedulingFails = false;
    int requests = 0;
    int cancels = 0;
    std::vector<ReminderSchedule> scheduled;

    QCoro::Task<ReminderAuthorization> authorization() override { co_return current; }
    QCoro::Task<ReminderAuthorization> requestAuthorization() override {
        // Counted before the state is looked at, so asking again after an answer would still show
        // up in the count.
        ++requests;
        // Only an undecided state takes on `afterRequest`; a state of granted or denied survives a
        // further request unchanged.
        if (current == ReminderAuthorization::notDetermined) current = afterRequest;
        co_return current;
    }
    QCoro::Task<bool> schedule(ReminderSchedule schedule) override {
        if (schedulingFails) co_return false;
        scheduled.push_back(schedule);
        co_return true;
    }
    QCoro::Task<> cancel() override {
        ++cancels;
        co_return;
    }
};

// Fixed at 15:00 UTC, which is later than the reminder hour of ten: a schedule that still names
// this day shows that the day counts, not whether its ten o'clock has passed.
Date utc(int year, int month, int day) {
    return Date(std::chrono::milliseconds(
        QDateTime(QDate(year, month, day), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch()));
}

// The model's clock captures `this`, so a fixture has to stay where it was built; a copy or move
// would leave the clock reading the old object's `now`.
struct Reminders {
    std::shared_ptr<FakeCenter> center = std::make_shared<FakeCenter>();
    Date now = utc(2026, 12, 16);  // a Wednesday
    // Declared last because its initialiser uses `center`, and its clock reads `now`, both of
    // which must exist first. The clock reads `now` on each call, so assigning to it moves the
    // day.
    LiveReminderModel model{center, [this] { return now; }, nullptr, nullptr, nullptr};
    // Pins the weekday whatever the machine's zone: 15:00 UTC on Wednesday is already Thursday at
    // UTC+9, which would give 5 instead of 4.
    Reminders() { model.setTimeZone(QTimeZone::utc()); }
};

TEST(ReminderSchedule, IsAnchoredOnTheDayItWasMadeAtTen) {
    const QTimeZone zone = QTimeZone::utc();
    // Weekdays count from Sunday as 1, so Wednesday the 16th gives 4.
    EXPECT_EQ(ReminderSchedule::make(ReminderFrequency::weekly, utc(2026, 12, 16), zone),
              (ReminderSchedule{.kind = ReminderSchedule::Kind::weekly, .weekday = 4, .hour = 10, .minute = 0}));
    EXPECT_EQ(ReminderSchedule::make(ReminderFrequency::weekly, utc(2026, 12, 20), zone)->weekday, 1);  // Sunday
    // The day of the month is capped at 28, which even the shortest February has: 31 becomes 28,
    // while 28 and 1 pass unchanged.
    for (const auto& [day, expected] : std::vector<std::pair<int, int>>{{31, 28}, {28, 28}, {1, 1}}) {
        const std::optional<ReminderSchedule> monthly =
            ReminderSchedule::make(ReminderFrequency::monthly, utc(2026, 12, day), zone);
        ASSERT_TRUE(monthly.has_value());
        EXPECT_EQ(monthly->kind, ReminderSchedule::Kind::monthly);
        EXPECT_EQ(monthly->day, expected);
        EXPECT_EQ(monthly->hour, 10);
    }
    EXPECT_EQ(ReminderSchedule::make(ReminderFrequency::never, utc(2026, 12, 16), zone), std::nullopt);
}

TEST(LiveReminderModel, ApplyAsksOnceAndSchedulesWhileSyncNeverAsks) {
    Reminders synced;
    // Permission is still undecided here, so sync() leaves both the request count and the schedule
    // list untouched.
    finish(synced.model.sync(ReminderFrequency::monthly));
    EXPECT_EQ(synced.center->requests, 0);
    EXPECT_TRUE(synced.center->scheduled.empty());
    EXPECT_EQ(synced.model.status(ReminderFrequency::monthly).text,
              QStringLiteral("macOS asks for permission the first time a reminder is turned on."));

    Reminders applied;
    finish(applied.model.apply(ReminderFrequency::weekly));
    EXPECT_EQ(applied.center->requests, 1);
    ASSERT_EQ(applied.center->scheduled.size(), 1u);
    EXPECT_EQ(applied.center->scheduled[0].weekday, 4);
    EXPECT_EQ(applied.model.status(ReminderFrequency::weekly),
              (ReminderStatus{QStringLiteral("Morvane sends a weekly reminder notification. It never contains file "
                                             "names or paths."),
                              false}));

    // Turning reminders off goes through cancel() on the centre rather than through another
    // schedule.
    finish(applied.model.apply(ReminderFrequency::never));
    EXPECT_EQ(applied.center->cancels, 1);
    EXPECT_EQ(applied.model.status(ReminderFrequency::never).text, QStringLiteral("No reminders."));
}

TEST(LiveReminderModel, RescheduleFollowsTheLatestScanAndRecordsAFailure) {
    Reminders reminders;
    finish(reminders.model.apply(ReminderFrequency::weekly));
    // Only the clock moves. reschedule() takes no frequency and works from the weekly one applied
    // before, so the weekday goes from 4 to 6.
    reminders.now = utc(2026, 12, 18);  // Friday
    finish(reminders.model.reschedule());
    ASSERT_EQ(reminders.center->scheduled.size(), 2u);
    EXPECT_EQ(reminders.center->scheduled[1].weekday, 6);

    reminders.center->schedulingFails = true;
    finish(reminders.model.reschedule());
    EXPECT_TRUE(reminders.model.scheduleFailed());
    EXPECT_EQ(reminders.model.status(ReminderFrequency::weekly).text,
              QStringLiteral("The reminder could not be scheduled. Change the preference to try again."));
    reminders.center->schedulingFails = false;
    // Once the centre accepts schedules again, refresh() is enough to clear the failure, without
    // another apply().
    finish(reminders.model.refresh());
    EXPECT_FALSE(reminders.model.scheduleFailed());

    // Without permission nothing is touched.
    Reminders denied;
    denied.center->current = ReminderAuthorization::denied;
    finish(denied.model.sync(ReminderFrequency::weekly));
    finish(denied.model.reschedule());
    EXPECT_TRUE(denied.center->scheduled.empty());
    EXPECT_EQ(denied.model.status(ReminderFrequency::weekly).isDenied, true);
    // A denial matters only to a frequency that would send something, so the same model does not
    // report it for never.
    EXPECT_FALSE(denied.model.status(ReminderFrequency::never).isDenied);
}

TEST(LiveReminderModel, EachClickRaisesTheCountAndShowsTheBanner) {
    Reminders reminders;
    int signalled = 0;
    QObject::connect(&reminders.model, &LiveReminderModel::openRequestsChanged, [&] { ++signalled; });
    // The model must have installed its callback by now; stopping here keeps the test from calling
    // an empty one.
    ASSERT_TRUE(reminders.center->onOpen);
    reminders.center->onOpen();
    reminders.center->onOpen();
    EXPECT_EQ(reminders.model.openRequests(), 2);
    EXPECT_EQ(signalled, 2);
    EXPECT_TRUE(reminders.model.bannerVisible());
    // Dismissing hides the banner but leaves the count at 2, since the count is a running total
    // and not a list of unseen clicks.
    reminders.model.dismissBanner();
    EXPECT_FALSE(reminders.model.bannerVisible());
    EXPECT_EQ(reminders.model.openRequests(), 2);
}

TEST(LiveReminderModel, WithoutACentreRemindersAreUnavailable) {
    LiveReminderModel model(nullptr, nullptr, nullptr, nullptr, nullptr);
    finish(model.apply(ReminderFrequency::monthly));
    EXPECT_EQ(model.authorization(), ReminderAuthorization::unavailable);
    EXPECT_EQ(model.status(ReminderFrequency::monthly).text,
              QStringLiteral("Notifications are not available in this build. The preference is remembered."));
}

}  // namespace
}  // namespace mvcore
