/*
 * Lets a test move the application's time by hand. A named child of the application supplies the
 * start time and announces each step; the follower passes the step to a manual scheduler, then
 * publishes the new total for the store's clock.
 */
#include "Morvane/app/ProbeClock.h"

#include <QDateTime>
#include <QVariant>

#include <chrono>
#include <cmath>
#include <utility>

namespace morvane {

namespace {

// Rounds to the nearest millisecond: 0.0016 s adds 2 ms, where a plain cast would add 1.
mvcore::Date after(mvcore::Date start, double seconds) {
    return start + std::chrono::milliseconds(std::llround(seconds * 1000));
}

}  // namespace

std::optional<ProbeClock> ProbeClock::find(QObject* application) {
    if (application == nullptr) return std::nullopt;
    QObject* clock = application->findChild<QObject*>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly);
    if (clock == nullptr) return std::nullopt;
    const QDateTime start = clock->property("start").toDateTime();
    if (!start.isValid()) return std::nullopt;
    const mvcore::Date origin{std::chrono::milliseconds(start.toMSecsSinceEpoch())};

    auto scheduler = std::make_shared<mvcore::ManualScheduler>();
    auto elapsed = std::make_shared<std::atomic<double>>(0);
    auto* follower = new ProbeClockFollower(scheduler, elapsed, clock);
    // The clock is known only as a QObject, so a missing signal shows up here at run time and
    // means no probe clock.
    if (!QObject::connect(clock, SIGNAL(advanced(double)), follower, SLOT(advance(double)))) {
        delete follower;
        return std::nullopt;
    }
    // The reminders read the scheduler's own time, which stands at each
    // timer's due time while it fires.
    return ProbeClock{
        .scheduler = scheduler,
        .now = [scheduler, origin] { return after(origin, scheduler->now()); },
        .storeClock = [elapsed, origin] { return after(origin, elapsed->load()); },
    };
}

ProbeClockFollower::ProbeClockFollower(std::shared_ptr<mvcore::ManualScheduler> scheduler,
                                       std::shared_ptr<std::atomic<double>> elapsed, QObject* parent)
    : QObject(parent), scheduler_(std::move(scheduler)), elapsed_(std::move(elapsed)) {}

void ProbeClockFollower::advance(double seconds) {
    // Written as a negation so that NaN is turned away along with zero and negative steps.
    if (!(seconds > 0)) return;
    scheduler_->advance(seconds);
    // Stored only after the due timers have fired: going from 10 to 15, a timer due at 12 sees 12
    // on the scheduler and 10 here.
    elapsed_->store(scheduler_->now());
}

}  // namespace morvane
