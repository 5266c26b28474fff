#include "MVCore/consent/AggregateUsageSender.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <mutex>
#include <thread>
#include <utility>

namespace mvcore {

namespace {

using Seconds = std::chrono::duration<double>;

constexpr double dueWindowLimit = 172'800;  // a due time further ahead is not believed
constexpr double pendingLimit = 86'400;     // a report pending longer is dropped
constexpr double reportInterval = 86'400;   // from one report to the next
constexpr double firstPause = 30;           // doubled after each failed send

Date later(Date date, double seconds) {
    return date + std::chrono::duration_cast<Date::duration>(Seconds(seconds));
}

}  // namespace

struct AggregateUsageSender::Shared {
    std::shared_ptr<UsageDataGate> gate;
    std::shared_ptr<AggregateUsageRecorder> recorder;
    std::shared_ptr<AnalyticsTransport> transport;
    std::shared_ptr<AnalyticsScheduleStore> schedule;
    EnvironmentSource environment;
    WallClock wallNow;
    RandomOffset randomOffset;
    Sleep sleep;

    // Guards `inFlight` and every schedule write.
    std::mutex lock;
    std::shared_ptr<std::stop_source> inFlight;
    // False once the sender is destroyed, though a running flush still
    // holds this.
    bool senderAlive = true;

    double offset() const { return std::max(randomOffset(), 0.0); }

    // Writes the working copy only while the flush's collection period is
    // still the recorder's.
    bool guardedWrite(const AnalyticsScheduleState& state, std::int64_t generation) {
        const std::lock_guard guard(lock);
        if (recorder->currentGeneration() != generation) return false;
        schedule->setState(state);
        return true;
    }

    // Called by the recorder after a discard or an identifier reset.
    void reset() {
        const std::lock_guard guard(lock);
        if (!senderAlive) return;
        // The flush is not awaited: it notices at its next check, and its
        // own `flushIfDue()` clears `inFlight`.
        if (inFlight) inFlight->request_stop();
        schedule->setState({});
    }
};

// The steps of one flush, on its worker thread.
class AggregateUsageSender::Flush {
public:
    Flush(Shared& sender, std::stop_token stop) : sender_(sender), stop_(std::move(stop)) {}

    AnalyticsFlushOutcome perform() {
        if (!sender_.transport->isEnabled()) return AnalyticsFlushOutcome::skippedNoEndpoint;
        generation_ = sender_.recorder->currentGeneration();
        if (!sender_.gate->isOpen()) return AnalyticsFlushOutcome::skippedGateClosed;

        now_ = sender_.wallNow();
        AnalyticsScheduleState working = sender_.schedule->state();
        // A clock set back, or a bad stored value.
        if (working.nextEligible && *working.nextEligible > later(now_, dueWindowLimit)) {
            working.nextEligible.reset();
        }
        const Date due = working.nextEligible ? *working.nextEligible : later(now_, sender_.offset());
        if (!working.nextEligible) {
            working.nextEligible = due;
            if (!sender_.guardedWrite(working, generation_)) return AnalyticsFlushOutcome::cancelled;
        }
        if (now_ < due) return AnalyticsFlushOutcome::notDue;
        if ((working.pendingSince && Seconds(now_ - *working.pendingSince).count() > pendingLimit) ||
            working.attempts >= maxAttemptsPerReport) {
            return dropPending();
        }

        const std::optional<AnalyticsEnvironment> environment = sender_.environment();
        if (!environment) return AnalyticsFlushOutcome::skippedNoEnvironment;
        const std::optional<AggregateUsageRecorder::BuiltReport> built = sender_.recorder->buildReport(*environment);
        if (!built) {
            return sender_.gate->isOpen() ? AnalyticsFlushOutcome::dropped : AnalyticsFlushOutcome::skippedGateClosed;
        }
        if (built->generation != generation_) return AnalyticsFlushOutcome::cancelled;
        // A report that fails its checks would fail them again: it is given
        // up, and the schedule and counters stay as they are.
        if (!AnalyticsReportValidator::check(built->report)) return AnalyticsFlushOutcome::dropped;
        const QByteArray body = AnalyticsReportValidator::encodeUnchecked(built->report);
        if (!AnalyticsReportValidator::validate(body)) return AnalyticsFlushOutcome::dropped;

        if (!working.pendingSince) working.pendingSince = now_;
        return sendLoop(working, body);
    }

private:
    bool stale() const { return sender_.recorder->currentGeneration() != generation_; }

    AnalyticsFlushOutcome sendLoop(AnalyticsScheduleState& working, const QByteArray& body) {
        for (int pause = 0;; ++pause) {
            if (stop_.stop_requested() || !sender_.gate->isOpen() || stale()) return AnalyticsFlushOutcome::cancelled;
            working.attempts += 1;
            if (!sender_.guardedWrite(working, generation_)) return AnalyticsFlushOutcome::cancelled;

            const std::expected<void, AnalyticsSendError> sent =
                sender_.transport->send(AnalyticsRequest(body), stop_);
            if (sent) {
                if (stop_.stop_requested() || stale()) return AnalyticsFlushOutcome::cancelled;
                sender_.recorder->resetCounters(generation_);
                const AnalyticsScheduleState next{
                    .nextEligible = later(now_, sender_.offset() + reportInterval), .pendingSince = {}, .attempts = 0};
                return sender_.guardedWrite(next, generation_) ? AnalyticsFlushOutcome::sent
                                                               : AnalyticsFlushOutcome::cancelled;
            }
            if (stop_.stop_requested()) return AnalyticsFlushOutcome::cancelled;
            if (pause >= retriesPerFlush - 1) return AnalyticsFlushOutcome::failedWillRetry;
            sender_.sleep(firstPause * static_cast<double>(1 << pause), stop_);
        }
    }

    AnalyticsFlushOutcome dropPending() {
        sender_.recorder->resetCounters(generation_);
        const AnalyticsScheduleState next{
            .nextEligible = later(now_, sender_.offset() + reportInterval), .pendingSince = {}, .attempts = 0};
        return sender_.guardedWrite(next, generation_) ? AnalyticsFlushOutcome::dropped
                                                       : AnalyticsFlushOutcome::cancelled;
    }

    Shared& sender_;
    const std::stop_token stop_;
    std::int64_t generation_ = 0;
    Date now_{};
};

namespace {

// Resumes the awaiting coroutine on the main thread. The worker posts a
// call without arguments and leaves the handle and the outcome in the
// hand-over under its lock, so everything that passes between the threads
// goes through a lock the thread sanitizer sees (Qt's own event queue is
// not visible to it).
class FlushDelivery final : public QObject {
    Q_OBJECT

public:
    struct Handoff {
        std::mutex lock;
        AnalyticsFlushOutcome outcome = AnalyticsFlushOutcome::cancelled;
        std::coroutine_handle<> waiting;
    };

    explicit FlushDelivery(std::shared_ptr<Handoff> handoff) : handoff_(std::move(handoff)) {}

    Q_INVOKABLE void deliver() {
        std::coroutine_handle<> waiting;
        {
            const std::lock_guard guard(handoff_->lock);
            waiting = std::exchange(handoff_->waiting, {});
        }
        deleteLater();
        if (waiting) waiting.resume();
    }

private:
    std::shared_ptr<Handoff> handoff_;
};

// Runs a flush on a thread of its own and resumes the awaiting coroutine on
// the main thread with the outcome.
class FlushOnWorker {
public:
    using Work = std::function<AnalyticsFlushOutcome()>;

    explicit FlushOnWorker(Work work)
        : work_(std::move(work)), handoff_(std::make_shared<FlushDelivery::Handoff>()) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        {
            const std::lock_guard guard(handoff_->lock);
            handoff_->waiting = waiting;
        }
        // Made on the main thread, so its posted call runs there.
        auto* delivery = new FlushDelivery(handoff_);
        std::thread([work = std::move(work_), handoff = handoff_, delivery] {
            const AnalyticsFlushOutcome outcome = work();
            {
                const std::lock_guard guard(handoff->lock);
                handoff->outcome = outcome;
            }
            // After the application object is gone (a flush outlasting the
            // run) nobody waits any more.
            if (QCoreApplication::instance() == nullptr) return;
            QMetaObject::invokeMethod(delivery, "deliver", Qt::QueuedConnection);
        }).detach();
    }
    AnalyticsFlushOutcome await_resume() const {
        const std::lock_guard guard(handoff_->lock);
        return handoff_->outcome;
    }

private:
    Work work_;
    std::shared_ptr<FlushDelivery::Handoff> handoff_;
};

}  // namespace

Date AggregateUsageSender::systemNow() {
    return std::chrono::system_clock::now();
}

double AggregateUsageSender::uniformRandomOffset() {
    return QRandomGenerator::global()->bounded(maxRandomOffset);
}

void AggregateUsageSender::stoppableSleep(double seconds, std::stop_token stop) {
    std::mutex lock;
    std::condition_variable_any woken;
    std::unique_lock hold(lock);
    woken.wait_for(hold, stop, std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(seconds)),
                   [] { return false; });
}

AggregateUsageSender::AggregateUsageSender(std::shared_ptr<UsageDataGate> gate,
                                           std::shared_ptr<AggregateUsageRecorder> recorder,
                                           std::shared_ptr<AnalyticsTransport> transport,
                                           std::shared_ptr<AnalyticsScheduleStore> schedule,
                                           EnvironmentSource environment, WallClock wallNow,
                                           RandomOffset randomOffset, Sleep sleep)
    : shared_(std::make_shared<Shared>()) {
    shared_->gate = std::move(gate);
    shared_->recorder = std::move(recorder);
    shared_->transport = std::move(transport);
    shared_->schedule = std::move(schedule);
    shared_->environment = std::move(environment);
    shared_->wallNow = std::move(wallNow);
    shared_->randomOffset = std::move(randomOffset);
    shared_->sleep = std::move(sleep);
    shared_->recorder->addObserver([weak = std::weak_ptr<Shared>(shared_)] {
        if (const std::shared_ptr<Shared> sender = weak.lock()) sender->reset();
    });
}

AggregateUsageSender::~AggregateUsageSender() {
    // A flush still running ends at its next check; its thread keeps what
    // it uses alive until then, and the hook finds the sender gone.
    const std::lock_guard guard(shared_->lock);
    shared_->senderAlive = false;
    if (shared_->inFlight) shared_->inFlight->request_stop();
}

QCoro::Task<AnalyticsFlushOutcome> AggregateUsageSender::flushIfDue() {
    const std::shared_ptr<Shared> shared = shared_;
    std::shared_ptr<std::stop_source> flight;
    {
        const std::lock_guard guard(shared->lock);
        if (!shared->inFlight) {
            flight = std::make_shared<std::stop_source>();
            shared->inFlight = flight;
        }
    }
    if (!flight) co_return AnalyticsFlushOutcome::busy;

    FlushOnWorker worker([shared, stop = flight->get_token()] { return Flush(*shared, stop).perform(); });
    const AnalyticsFlushOutcome outcome = co_await worker;
    {
        const std::lock_guard guard(shared->lock);
        shared->inFlight.reset();
    }
    co_return outcome;
}

}  // namespace mvcore

#include "AggregateUsageSender.moc"
