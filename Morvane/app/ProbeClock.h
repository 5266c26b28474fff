// The clock of a test probe. A test that runs the real program loads a
// probe into it (a Qt generic plugin built for tests only); the probe may
// carry a clock of its own: an object named `objectName` among the
// application's children, with the wall-clock time it starts at (property
// "start", a QDateTime) and a signal that moves it on
// (`advanced(double seconds)`). The program then runs its scan reminders and
// its store's clock on that clock alone, so that the test reaches the next
// reminder without waiting. A program started without such a probe never
// meets one and keeps the system's clock.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preferences/ScanReminders.h"
#include "MVCore/store/LiveScanState.h"

namespace morvane {

struct ProbeClock {
    static constexpr const char* objectName = "morvane.probe.clock";

    // Fires the reminders' timers only as the probe moves the clock.
    std::shared_ptr<mvcore::ManualScheduler> scheduler;
    // The wall clock read by the reminders, on the main thread.
    mvcore::ReminderTrigger::Clock now;
    // The same time for the store, readable from any thread.
    mvcore::LiveScanState::Clock storeClock;

    // The probe's clock among `application`'s children; none without one.
    static std::optional<ProbeClock> find(QObject* application);
};

// Moves the scheduler on when the probe's clock moves; a child of the
// probe's clock object.
class ProbeClockFollower final : public QObject {
    Q_OBJECT

public:
    ProbeClockFollower(std::shared_ptr<mvcore::ManualScheduler> scheduler,
                       std::shared_ptr<std::atomic<double>> elapsed, QObject* parent);

public slots:
    void advance(double seconds);

private:
    std::shared_ptr<mvcore::ManualScheduler> scheduler_;
    std::shared_ptr<std::atomic<double>> elapsed_;
};

}  // namespace morvane
