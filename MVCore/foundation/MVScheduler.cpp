#include "MVCore/foundation/MVScheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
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

// The boot-time clock, not the plain monotonic one: a wait that spans a
// sleep of the machine counts the sleep as time passed.
double bootTime() {
    timespec reading{};
    clock_gettime(CLOCK_BOOTTIME, &reading);
    return static_cast<double>(reading.tv_sec) + static_cast<double>(reading.tv_nsec) / 1e9;
}

// One job of a timer scheduler: due at a reading of its clock, waited for
// in steps of a Qt timer. It belongs to the application, not to the job
// handle: releasing the handle leaves it running, as cancelling alone may
// stop it.
class SteppedTimer final : public QObject {
public:
    SteppedTimer(TimerScheduler::Clock clock, double step, double due, std::optional<double> interval,
                 MVScheduler::Action action)
        : QObject(QCoreApplication::instance()),
          clock_(std::move(clock)),
          step_(step),
          due_(due),
          interval_(interval),
          action_(std::move(action)) {
        waiting().insert(this);
        timer_.setParent(this);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        arm(clock_());
    }
    ~SteppedTimer() override { waiting().erase(this); }

    // Every job not yet run or cancelled.
    static std::unordered_set<SteppedTimer*>& waiting() {
        static std::unordered_set<SteppedTimer*> jobs;
        return jobs;
    }

    void readClockSoon() { timer_.start(0); }

    void cancel() {
        waiting().erase(this);
        timer_.stop();
        deleteLater();
    }

private:
    // Waits until the due time or one step, whichever comes first; rounded
    // up, so that a timer never fires before the clock has moved on.
    void arm(double now) {
        const double remaining = std::clamp(due_ - now, 0.0, step_);
        timer_.start(static_cast<int>(std::ceil(remaining * 1000.0)));
    }

    void tick() {
        requireMainThread("a timer fired");
        const double now = clock_();
        // Half a millisecond early is due: the timer's own clock rounds.
        if (due_ - now > 0.0005) {
            arm(now);
            return;
        }
        if (!interval_) {
            const MVScheduler::Action action = std::move(action_);
            cancel();
            action();
            return;
        }
        // However many intervals a sleep swallowed, the job runs once and
        // keeps its interval from now on.
        due_ += *interval_;
        if (due_ <= now) due_ = now + std::max(*interval_, 0.0);
        arm(now);
        // Copied: the action may cancel the job.
        const MVScheduler::Action action = action_;
        action();
    }

    TimerScheduler::Clock clock_;
    double step_;
    double due_;
    std::optional<double> interval_;
    MVScheduler::Action action_;
    QTimer timer_;
};

class TimerJob final : public MVCancellable {
public:
    explicit TimerJob(SteppedTimer* timer) : timer_(timer) {}

    void cancel() override {
        if (SteppedTimer* timer = timer_.data()) timer->cancel();
        timer_.clear();
    }

private:
    QPointer<SteppedTimer> timer_;
};

// A delay as the clock counts it: anything that is not a number of seconds
// is no delay at all.
double delayOf(double seconds) {
    return std::isfinite(seconds) ? seconds : 0.0;
}

}  // namespace

TimerScheduler::TimerScheduler() : TimerScheduler(bootTime) {}

TimerScheduler::TimerScheduler(Clock clock, double step)
    : clock_(std::move(clock)), step_(std::clamp(step, 0.0, longestStep)) {}

std::shared_ptr<MVCancellable> TimerScheduler::scheduleAfter(double seconds, Action action) {
    return start(seconds, false, std::move(action));
}

std::shared_ptr<MVCancellable> TimerScheduler::scheduleEvery(double seconds, Action action) {
    return start(seconds, true, std::move(action));
}

double TimerScheduler::now() const {
    return clock_();
}

void TimerScheduler::machineWoke() {
    requireMainThread("a wake reported");
    for (SteppedTimer* job : SteppedTimer::waiting()) job->readClockSoon();
}

std::shared_ptr<MVCancellable> TimerScheduler::start(double seconds, bool repeating, Action action) {
    requireMainThread("a timer scheduled");
    const double delay = delayOf(seconds);
    auto* timer = new SteppedTimer(clock_, step_, clock_() + delay, repeating ? std::optional(delay) : std::nullopt,
                                   std::move(action));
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
