#include "MVCore/foundation/Async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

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

namespace detail {

namespace {

// The engine call pool: threads started as calls need them, up to
// `engineCallThreads`, kept until the process ends. Finished calls are
// collected under the pool's lock and delivered to the main thread by one
// queued call without arguments, so every hand-over between the threads
// goes through a lock the thread sanitizer sees.
class EngineCallPool final : public QObject {
    Q_OBJECT

public:
    static EngineCallPool& instance() {
        static EngineCallPool pool;
        return pool;
    }

    ~EngineCallPool() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            queued_.clear();  // calls not begun by now never will be
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    void submit(std::function<void()> job, std::coroutine_handle<> waiting) {
        {
            const std::lock_guard lock(mutex_);
            queued_.push_back({std::move(job), waiting});
            if (idle_ == 0 && threads_.size() < engineCallThreads) threads_.emplace_back([this] { work(); });
        }
        wake_.notify_one();
    }

private:
    struct Call {
        std::function<void()> job;
        std::coroutine_handle<> waiting;
    };

    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            --idle_;
            if (stopping_) return;
            Call call = std::move(queued_.front());
            queued_.pop_front();
            lock.unlock();
            call.job();
            call.job = nullptr;  // its captures go on this thread, not under the lock
            lock.lock();
            finished_.push_back(call.waiting);
            QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
        }
    }

    Q_INVOKABLE void deliver() {
        std::vector<std::coroutine_handle<>> finished;
        {
            const std::lock_guard lock(mutex_);
            finished.swap(finished_);
        }
        for (std::coroutine_handle<> waiting : finished) waiting.resume();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Call> queued_;
    std::vector<std::coroutine_handle<>> finished_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

void submitEngineCall(std::function<void()> job, std::coroutine_handle<> waiting) {
    EngineCallPool::instance().submit(std::move(job), waiting);
}

}  // namespace detail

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

#include "Async.moc"
