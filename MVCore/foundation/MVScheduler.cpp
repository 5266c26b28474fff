#include "MVCore/foundation/MVScheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <cmath>
#include <limits>
#include <utility>

namespace mvcore {

namespace {

bool onMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// A timer is created and fires on the main thread only; anything else is a
// programming error that must stop the process rather than hop silently.
void requireMainThread(const char* what) {
    if (!onMainThread()) qFatal("%s off the main thread", what);
}

class TimerJob final : public MVCancellable {
public:
    explicit TimerJob(QTimer* timer) : timer_(timer) {}

    void cancel() override {
        if (QTimer* timer = timer_.data()) {
            timer->stop();
            timer->deleteLater();
        }
        timer_.clear();
    }

private:
    QPointer<QTimer> timer_;
};

}  // namespace

std::shared_ptr<MVCancellable> TimerScheduler::scheduleAfter(double seconds, Action action) {
    return start(seconds, false, std::move(action));
}

std::shared_ptr<MVCancellable> TimerScheduler::scheduleEvery(double seconds, Action action) {
    return start(seconds, true, std::move(action));
}

double TimerScheduler::now() const {
    // The boot-time clock, not the plain monotonic one: a wait that spans a
    // sleep of the machine counts the sleep as time passed.
    timespec reading{};
    clock_gettime(CLOCK_BOOTTIME, &reading);
    return static_cast<double>(reading.tv_sec) + static_cast<double>(reading.tv_nsec) / 1e9;
}

std::shared_ptr<MVCancellable> TimerScheduler::start(double seconds, bool repeating, Action action) {
    requireMainThread("a timer scheduled");
    // The timer belongs to the application, not to the job handle: releasing
    // the handle leaves the timer running, as cancelling alone may stop it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(!repeating);
    timer->setTimerType(Qt::PreciseTimer);
    const double milliseconds = std::isfinite(seconds) ? std::round(seconds * 1000.0) : 0.0;
    timer->setInterval(static_cast<int>(std::clamp(milliseconds, 0.0, double(std::numeric_limits<int>::max()))));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, repeating, action = std::move(action)] {
        requireMainThread("a timer fired");
        if (!repeating) timer->deleteLater();
        action();
    });
    timer->start();
    return std::make_shared<TimerJob>(timer);
}

class ManualScheduler::Job final : public MVCancellable {
public:
    Job(std::weak_ptr<Table> owner, std::int64_t id) : owner_(std::move(owner)), id_(id) {}

    void cancel() override {
        if (const std::shared_ptr<Table> table = owner_.lock()) table->jobs.erase(id_);
    }

private:
    std::weak_ptr<Table> owner_;
    std::int64_t id_;
};

ManualScheduler::ManualScheduler() : table_(std::make_shared<Table>()) {}

std::shared_ptr<MVCancellable> ManualScheduler::scheduleAfter(double seconds, Action action) {
    return add(table_->now + seconds, std::nullopt, std::move(action));
}

std::shared_ptr<MVCancellable> ManualScheduler::scheduleEvery(double seconds, Action action) {
    if (!(seconds > 0)) qFatal("a repeating job needs a positive interval");
    return add(table_->now + seconds, seconds, std::move(action));
}

std::shared_ptr<MVCancellable> ManualScheduler::add(double due, std::optional<double> interval, Action action) {
    if (table_->nextID == std::numeric_limits<std::int64_t>::max()) qFatal("job identifiers exhausted");
    const std::int64_t id = ++table_->nextID;
    table_->jobs.emplace(id, Entry{due, interval, std::move(action)});
    return std::make_shared<Job>(table_, id);
}

void ManualScheduler::advance(double seconds) {
    // One nanosecond of tolerance, so that sums of decimal steps reach the
    // due times they add up to (ten steps of 0.1 add up to slightly less
    // than 1.0 in binary floating point).
    constexpr double tolerance = 1e-9;
    const std::shared_ptr<Table> table = table_;  // an action may release the scheduler
    const double target = table->now + seconds;
    while (true) {
        auto next = table->jobs.end();
        for (auto it = table->jobs.begin(); it != table->jobs.end(); ++it) {
            // Identifiers ascend in the map, so the first of equal due times
            // is the one scheduled first.
            if (it->second.due <= target + tolerance && (next == table->jobs.end() || it->second.due < next->second.due)) {
                next = it;
            }
        }
        if (next == table->jobs.end()) break;
        table->now = next->second.due;
        Action action = next->second.action;
        if (next->second.interval) {
            next->second.due += *next->second.interval;
        } else {
            table->jobs.erase(next);
        }
        action();
    }
    table->now = target;
}

double ManualScheduler::now() const {
    return table_->now;
}

std::size_t ManualScheduler::pendingCount() const {
    return table_->jobs.size();
}

std::int64_t SeededRandom::nextBelow(std::int64_t bound) {
    state_ += 0x9E3779B97F4A7C15ULL;
    if (bound <= 0) qFatal("a random bound must be positive");
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    return static_cast<std::int64_t>(z % static_cast<std::uint64_t>(bound));
}

}  // namespace mvcore
