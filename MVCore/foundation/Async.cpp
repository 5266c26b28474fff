#include "MVCore/foundation/Async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <optional>

namespace mvcore {

namespace {

bool onMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// Resumes `handle` from the main event loop rather than inside the caller
// (a stop request, the end of a turn): the caller never runs someone else's
// coroutine in the middle of its own work, and a stop requested on another
// thread still resumes on the main thread.
void resumeFromEventLoop(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

}  // namespace

CancellableTask& CancellableTask::operator=(CancellableTask&& other) noexcept {
    if (this != &other) {
        cancel();
        source_ = std::move(other.source_);
        task_ = std::move(other.task_);
    }
    return *this;
}

CancellableTask::~CancellableTask() {
    cancel();
}

void CancellableTask::cancel() {
    if (source_) source_->request_stop();
}

bool CancellableTask::isCancelled() const {
    return source_ && source_->stop_requested();
}

bool CancellableTask::isRunning() const {
    return task_ && !task_->isReady();
}

// What a suspended delay shares with its scheduled job and its stop callback.
// Both hold it weakly: the awaiting coroutine's frame owns it for as long as
// the coroutine is suspended.
struct Delay::Waiting {
    std::coroutine_handle<> handle;
    bool finished = false;
    bool elapsed = false;
    std::shared_ptr<MVCancellable> job;
    std::optional<std::stop_callback<std::function<void()>>> onStop;

    void finish(bool fullTime) {
        if (finished) return;
        finished = true;
        elapsed = fullTime;
        if (!fullTime && job) job->cancel();
        handle.resume();
    }
};

Delay::Delay(std::shared_ptr<MVScheduler> scheduler, double seconds, std::stop_token token)
    : scheduler_(std::move(scheduler)), seconds_(seconds), token_(std::move(token)) {}

bool Delay::await_ready() const noexcept {
    return token_.stop_requested();
}

void Delay::await_suspend(std::coroutine_handle<> waiting) {
    waiting_ = std::make_shared<Waiting>();
    waiting_->handle = waiting;
    const std::weak_ptr<Waiting> weak = waiting_;
    waiting_->job = scheduler_->scheduleAfter(seconds_, [weak] {
        if (const std::shared_ptr<Waiting> shared = weak.lock()) shared->finish(true);
    });
    // The callback runs inside whoever requests the stop, possibly on another
    // thread; the sleeper wakes from the main event loop instead.
    waiting_->onStop.emplace(token_, std::function<void()>([weak] {
        // On the main thread the job can go at once, so a manual clock's
        // table shows the sleep gone as soon as it is cancelled.
        if (onMainThread()) {
            if (const std::shared_ptr<Waiting> shared = weak.lock(); shared && shared->job) shared->job->cancel();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (const std::shared_ptr<Waiting> shared = weak.lock()) shared->finish(false);
            },
            Qt::QueuedConnection);
    }));
}

bool Delay::await_resume() noexcept {
    if (!waiting_) return false;  // stopped before it began
    waiting_->onStop.reset();
    const bool elapsed = waiting_->elapsed;
    waiting_.reset();
    return elapsed;
}

QThreadPool& engineCallPool() {
    static QThreadPool pool;
    return pool;
}

SerialQueue::Awaiter SerialQueue::turn() {
    auto mine = std::make_shared<Gate>();
    std::shared_ptr<Gate> predecessor = std::exchange(last_, mine);
    return Awaiter(std::move(predecessor), std::move(mine));
}

bool SerialQueue::Awaiter::await_ready() const noexcept {
    return !predecessor_ || predecessor_->ended;
}

void SerialQueue::Awaiter::await_suspend(std::coroutine_handle<> waiting) noexcept {
    predecessor_->successor = waiting;
}

SerialQueue::Turn& SerialQueue::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        end();
        gate_ = std::move(other.gate_);
    }
    return *this;
}

SerialQueue::Turn::~Turn() {
    end();
}

void SerialQueue::Turn::end() {
    if (!gate_) return;
    gate_->ended = true;
    if (gate_->successor) resumeFromEventLoop(std::exchange(gate_->successor, nullptr));
    gate_.reset();
}

}  // namespace mvcore
