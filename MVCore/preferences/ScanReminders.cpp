/*
 * Works out when a weekly or monthly scan reminder falls due, fires it from a timer, and keeps a
 * model of the notification permission. A schedule takes its weekday or day of the month from the
 * day it is made and searches for later matches in a given time zone. The trigger holds one
 * schedule and loops: find the due moment, wait, fire, search again. The model takes another
 * route: it reads the permission from a reminder center, hands over a schedule once that is
 * granted, and records the outcome for its status text.
 */
#include "MVCore/preferences/ScanReminders.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace mvcore {

namespace {

qint64 millisecondsSinceEpoch(Date date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

Date dateFromMilliseconds(qint64 milliseconds) {
    return Date(std::chrono::milliseconds(milliseconds));
}

// The target zone alone decides which calendar day a moment belongs to: 23:30 UTC on the 4th is
// already the 5th in a zone two hours ahead.
QDateTime local(Date date, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(date), QTimeZone::utc()).toTimeZone(zone);
}

// The first moment of `day` in `zone`.
Date startOf(QDate day, const QTimeZone& zone) {
    return dateFromMilliseconds(QDateTime(day, QTime(0, 0), zone).toMSecsSinceEpoch());
}

}  // namespace

std::optional<ReminderSchedule> ReminderSchedule::make(ReminderFrequency frequency, Date now,
                                                       const QTimeZone& zone) {
    const QDate date = local(now, zone).date();
    switch (frequency) {
        // Sunday gives 7 % 7 + 1 = 1, Monday 1 % 7 + 1 = 2 and Saturday 6 % 7 + 1 = 7. nextFire
        // repeats this conversion, and the two must stay in step.
        case ReminderFrequency::weekly:
            // Qt counts Monday as 1 and Sunday as 7; the schedule counts
            // Sunday as 1.
            return ReminderSchedule{.kind = Kind::weekly, .weekday = date.dayOfWeek() % 7 + 1};
        case ReminderFrequency::monthly:
            // The cap gives a day that every month has: made on the 31st, the schedule fires on
            // the 28th, even in February.
            return ReminderSchedule{.kind = Kind::monthly, .day = std::min(date.day(), 28)};
        case ReminderFrequency::never: return std::nullopt;
    }
    return std::nullopt;
}

ReminderDateComponents ReminderSchedule::dateComponents() const {
    if (kind == Kind::weekly) return {.weekday = weekday, .hour = hour, .minute = minute};
    return {.day = day, .hour = hour, .minute = minute};
}

Date ReminderSchedule::nextFire(Date after, const QTimeZone& zone) const {
    const ReminderDateComponents components = dateComponents();
    const QDate first = local(after, zone).date();
    // A monthly day (at most 28) comes within two months, a weekday within
    // eight days.
    for (int offset = 0; offset <= 62; ++offset) {
        // Stepping by calendar day and rebuilding the wall-clock time keeps the same local hour
        // across a daylight-saving change, which adding 24 hours would not.
        const QDate date = first.addDays(offset);
        if (components.weekday && date.dayOfWeek() % 7 + 1 != *components.weekday) continue;
        if (components.day && date.day() != *components.day) continue;
        const QDateTime at(date, QTime(components.hour.value_or(0), components.minute.value_or(0)), zone);
        const Date candidate = dateFromMilliseconds(at.toMSecsSinceEpoch());
        // The match must be strictly later, so a search that starts exactly at a fire moment moves
        // on: a weekly schedule then matches at offset 7, not 0.
        if (candidate > after) return candidate;
    }
    // Not reached for a schedule that `make` gives.
    return after + std::chrono::hours(24 * 7);
}

ReminderTrigger::ReminderTrigger(std::shared_ptr<MVScheduler> scheduler, Clock now, Zone zone)
    : now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      zone_(zone ? std::move(zone) : Zone([] { return QTimeZone::systemTimeZone(); })),
      timer_(std::move(scheduler), [this] { return now_(); }) {}

ReminderTrigger::~ReminderTrigger() {
    stop();
}

void ReminderTrigger::arm(ReminderSchedule schedule, Action fire) {
    // Also forgets the last fire day, so a newly armed schedule may fire today; the anchor set
    // below leaves out matches before this moment.
    stop();
    schedule_ = schedule;
    fire_ = std::move(fire);
    anchor_ = now_();
    waitForNext();
}

void ReminderTrigger::stop() {
    // Tells a fireAt still inside its action that its schedule is gone, so it does not start the
    // timer again.
    ++generation_;
    timer_.stop();
    schedule_.reset();
    fire_ = nullptr;
    firedOn_.reset();
    due_.reset();
    lastSearch_.reset();
}

void ReminderTrigger::waitForNext() {
    timer_.start([this](Date now) { return std::optional(dueAt(now)); }, [this](Date now) { fireAt(now); });
}

// The next match as the clock and the zone read now.
Date ReminderTrigger::dueAt(Date now) {
    zoneAtStep_ = zone_();
    // A clock set back moves the search back with it; the day of the last
    // fire still keeps a second fire off that day.
    anchor_ = std::min(anchor_, now);
    const Search search{anchor_, firedOn_, zoneAtStep_};
    // The schedule is not part of the key because arm goes through stop, which empties due_; the
    // other inputs of the search are compared.
    if (due_ && lastSearch_ == search) return *due_;
    Date after = anchor_;
    if (firedOn_) {
        // Rules out the rest of the day that already fired. The millisecond comes off because
        // nextFire wants a strictly later moment: without it, a match at exactly 00:00 the next
        // day would be skipped.
        after = std::max(after, startOf(firedOn_->addDays(1), zoneAtStep_) - std::chrono::milliseconds(1));
    }
    due_ = schedule_->nextFire(after, zoneAtStep_);
    lastSearch_ = search;
    return *due_;
}

void ReminderTrigger::fireAt(Date now) {
    // However many were missed (asleep, or the clock moved on), one fire
    // now.
    firedOn_ = local(*due_, zoneAtStep_).date();
    // Searching from now drops the matches missed in between: a weekly fire due on the 1st but run
    // on the 17th is followed by the 22nd, not the 8th.
    anchor_ = now;
    const std::uint64_t generation = generation_;
    // A copy, because the action may call stop or arm, and both replace fire_ while it is still
    // running.
    const Action fire = fire_;
    if (fire) fire();
    if (generation != generation_) return;  // stopped or armed again meanwhile
    waitForNext();
}

QCoro::Task<ReminderAuthorization> UnavailableReminderCenter::authorization() {
    co_return ReminderAuthorization::unavailable;
}

QCoro::Task<ReminderAuthorization> UnavailableReminderCenter::requestAuthorization() {
    co_return ReminderAuthorization::unavailable;
}

// Reports success, so a caller does not take the lack of notifications for a scheduling failure.
QCoro::Task<bool> UnavailableReminderCenter::schedule(ReminderSchedule) {
    co_return true;
}

QCoro::Task<> UnavailableReminderCenter::cancel() {
    co_return;
}

LiveReminderModel::LiveReminderModel(std::shared_ptr<ScanReminderCenter> reminderCenter,
                                     std::function<Date()> now, std::shared_ptr<SystemSettingsOpener> opener,
                                     QObject* center, const char* activationName, QObject* parent)
    : QObject(parent),
      reminderCenter_(reminderCenter ? std::move(reminderCenter)
                                     : std::make_shared<UnavailableReminderCenter>()),
      now_(now ? std::move(now) : std::function<Date()>([] { return std::chrono::system_clock::now(); })),
      opener_(opener ? std::move(opener) : std::make_shared<WorkspaceSystemSettingsOpener>()),
      observation_([this] { emit changed(); }),
      authorization_(ReminderAuthorization::notDetermined, observation_),
      scheduleFailed_(false, observation_),
      bannerVisible_(false, observation_),
      openRequests_(0, observation_, [this] { emit openRequestsChanged(); }) {
    const QPointer<LiveReminderModel> self(this);
    reminderCenter_->onOpen = [self] {
        if (self) self->opened();
    };
    if (center != nullptr && activationName != nullptr) {
        // Each activation reads the permission again: the user may have
        // changed it in the system's settings meanwhile.
        connect(center, activationName, this, SLOT(applicationActivated()));
    }
}

void LiveReminderModel::applicationActivated() {
    static_cast<void>(refresh());
}

LiveReminderModel::~LiveReminderModel() {
    // A click after the model is gone reaches nothing.
    reminderCenter_->onOpen = nullptr;
}

void LiveReminderModel::opened() {
    const auto batch = observation_.scope();
    bannerVisible_.set(true);
    // A count still changes when a second click finds the banner already visible.
    openRequests_.set(openRequests() + 1);
}

QCoro::Task<> LiveReminderModel::apply(ReminderFrequency frequency) {
    frequency_ = frequency;
    const QPointer<LiveReminderModel> self(this);
    // Held locally so the center outlives a wait during which the model is destroyed; self is
    // checked after a wait before members are touched.
    const std::shared_ptr<ScanReminderCenter> center = reminderCenter_;
    if (frequency == ReminderFrequency::never) {
        co_await center->cancel();
        if (self) self->scheduleFailed_.set(false);
        co_return;
    }
    ReminderAuthorization answer = co_await center->authorization();
    if (!self) co_return;
    authorization_.set(answer);
    if (answer == ReminderAuthorization::notDetermined) {
        // The only path on which the system asks the user.
        answer = co_await center->requestAuthorization();
        if (!self) co_return;
        authorization_.set(answer);
    }
    co_await reschedule();
}

// Unlike apply, this never asks the user: an undetermined permission is recorded, and reschedule
// then returns without scheduling.
QCoro::Task<> LiveReminderModel::sync(ReminderFrequency frequency) {
    frequency_ = frequency;
    const QPointer<LiveReminderModel> self(this);
    const std::shared_ptr<ScanReminderCenter> center = reminderCenter_;
    const ReminderAuthorization answer = co_await center->authorization();
    if (!self) co_return;
    authorization_.set(answer);
    if (frequency == ReminderFrequency::never) {
        co_await center->cancel();
        co_return;
    }
    co_await reschedule();
}

QCoro::Task<> LiveReminderModel::refresh() {
    const QPointer<LiveReminderModel> self(this);
    const std::shared_ptr<ScanReminderCenter> center = reminderCenter_;
    const ReminderAuthorization answer = co_await center->authorization();
    if (!self) co_return;
    authorization_.set(answer);
    if (frequency_ != ReminderFrequency::never) co_await reschedule();
}

QCoro::Task<> LiveReminderModel::reschedule() {
    // Without permission an existing reminder is left as it is.
    if (frequency_ == ReminderFrequency::never || authorization() != ReminderAuthorization::granted)
        co_return;
    // The day comes from now, not from an earlier schedule: a refresh on a Thursday asks for
    // Thursdays even if the last one asked for Tuesdays.
    const std::optional<ReminderSchedule> schedule = ReminderSchedule::make(frequency_, now_(), zone_);
    if (!schedule) co_return;
    const QPointer<LiveReminderModel> self(this);
    const std::shared_ptr<ScanReminderCenter> center = reminderCenter_;
    const bool scheduled = co_await center->schedule(*schedule);
    if (self) self->scheduleFailed_.set(!scheduled);
}

QUrl LiveReminderModel::notificationSettingsURL() {
    static const QUrl url(
        QStringLiteral("x-apple.systempreferences:com.apple.Notifications-Settings.extension"));
    return url;
}

bool LiveReminderModel::openNotificationSettings() {
    return opener_->open(notificationSettingsURL());
}

ReminderStatus LiveReminderModel::status(ReminderFrequency frequency) const {
    if (frequency == ReminderFrequency::never) return {QStringLiteral("No reminders."), false};
    // Permission is judged before the scheduling result, because reschedule tries only when it is
    // granted and a failure left from earlier must not hide a denial.
    switch (authorization()) {
        case ReminderAuthorization::denied:
            return {
                QStringLiteral("Notifications are turned off for Morvane in System Settings, so no reminder "
                               "can be delivered."),
                true};
        case ReminderAuthorization::unavailable:
            return {QStringLiteral(
                        "Notifications are not available in this build. The preference is remembered."),
                    false};
        case ReminderAuthorization::notDetermined:
            return {QStringLiteral("macOS asks for permission the first time a reminder is turned on."),
                    false};
        case ReminderAuthorization::granted: break;
    }
    if (scheduleFailed())
        return {QStringLiteral("The reminder could not be scheduled. Change the preference to try again."),
                false};
    return {
        QStringLiteral("Morvane sends a ") +
            (frequency == ReminderFrequency::weekly ? QStringLiteral("weekly") : QStringLiteral("monthly")) +
            QStringLiteral(" reminder notification. It never contains file names or paths."),
        false};
}

}  // namespace mvcore
