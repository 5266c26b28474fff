#include "MVCore/foundation/Async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <array>
#include <atomic>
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

// The waits on the main thread that a dropped task may end early, each
// held by whoever answers it (the awaiting frame, a posted resumption).
std::vector<std::weak_ptr<detail::PendingResume>>& earlyEnds() {
    static std::vector<std::weak_ptr<detail::PendingResume>> listed;
    return listed;
}

}  // namespace

namespace detail {

void listEarlyEnd(const std::shared_ptr<PendingResume>& pending) {
    if (!pending->token.stop_possible() || !onMainThread()) return;
    std::erase_if(earlyEnds(), [](const std::weak_ptr<PendingResume>& weak) {
        const std::shared_ptr<PendingResume> listed = weak.lock();
        return !listed || listed->resumed;
    });
    earlyEnds().push_back(pending);
}

}  // namespace detail

// Resumes from the main event loop rather than inside the caller (a stop
// request, the end of a turn): the caller never runs someone else's
// coroutine in the middle of its own work, and a stop requested on another
// thread still resumes on the main thread.
void resumeFromEventLoop(std::coroutine_handle<> waiting, std::stop_token token) {
    auto pending = std::make_shared<detail::PendingResume>();
    pending->token = std::move(token);
    pending->waiting = waiting;
    detail::listEarlyEnd(pending);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [pending] { pending->resume(); }, Qt::QueuedConnection);
}

void endWaits(const std::stop_token& token) {
    if (!onMainThread()) return;
    Delay::wakeAll(token);
    std::vector<std::shared_ptr<detail::PendingResume>> ending;
    std::erase_if(earlyEnds(), [&](const std::weak_ptr<detail::PendingResume>& weak) {
        const std::shared_ptr<detail::PendingResume> pending = weak.lock();
        if (!pending || pending->resumed) return true;
        if (pending->token != token || !pending->mayEndEarly()) return false;
        ending.push_back(pending);
        return true;
    });
    // Resumed outside the list, which a resumed body may change.
    for (const std::shared_ptr<detail::PendingResume>& pending : ending) pending->resume();
}

CancellableTask& CancellableTask::operator=(CancellableTask&& other) noexcept {
    if (this != &other) {
        finish();
        source_ = std::move(other.source_);
        task_ = std::move(other.task_);
    }
    return *this;
}

CancellableTask::~CancellableTask() {
    finish();
}

void CancellableTask::cancel() {
    if (source_) source_->request_stop();
}

void CancellableTask::finish() {
    if (!source_) return;
    source_->request_stop();
    // A sleeper woken, or an answer delivered, only through the event loop
    // would keep the body's frame until a turn of the loop that may never
    // come: the QCoro task frees a frame it no longer owns only when the body
    // ends.
    if (task_ && !task_->isReady()) endWaits(source_->get_token());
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
    std::stop_token token;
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

// The delays asleep on the main thread, so that a task dropped with its
// handle can wake its own at once.
std::vector<std::weak_ptr<Delay::Waiting>>& Delay::sleepers() {
    static std::vector<std::weak_ptr<Waiting>> asleep;
    return asleep;
}

void Delay::wakeAll(const std::stop_token& token) {
    if (!onMainThread()) return;
    std::vector<std::shared_ptr<Waiting>> mine;
    std::erase_if(sleepers(), [&](const std::weak_ptr<Waiting>& weak) {
        const std::shared_ptr<Waiting> waiting = weak.lock();
        if (!waiting || waiting->finished) return true;
        if (waiting->token != token) return false;
        mine.push_back(waiting);
        return true;
    });
    // Resumed outside the list, which a woken body may change.
    for (const std::shared_ptr<Waiting>& waiting : mine) waiting->finish(false);
}

Delay::Delay(std::shared_ptr<MVScheduler> scheduler, double seconds, std::stop_token token)
    : scheduler_(std::move(scheduler)), seconds_(seconds), token_(std::move(token)) {}

bool Delay::await_ready() const noexcept {
    return token_.stop_requested();
}

void Delay::await_suspend(std::coroutine_handle<> waiting) {
    waiting_ = std::make_shared<Waiting>();
    waiting_->token = token_;
    waiting_->handle = waiting;
    if (onMainThread()) {
        std::erase_if(sleepers(), [](const std::weak_ptr<Waiting>& weak) { return weak.expired(); });
        sleepers().push_back(waiting_);
    }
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

namespace {

const char* laneName(std::size_t lane) {
    switch (static_cast<EngineCallKind>(lane)) {
        case EngineCallKind::instant: return "instant";
        case EngineCallKind::mutation: return "mutation";
        case EngineCallKind::listing: return "listing";
        case EngineCallKind::search: return "search";
    }
    return "unknown";
}

// Hands finished calls to the main thread: the lane threads collect them
// under the lanes' lock and post one queued call without arguments, so every
// hand-over between the threads goes through a lock the thread sanitizer
// sees.
class EngineCallDelivery final : public QObject {
    Q_OBJECT

public:
    explicit EngineCallDelivery(std::function<std::vector<ResumeOnce>()> takeFinished)
        : takeFinished_(std::move(takeFinished)) {}

    Q_INVOKABLE void deliver() {
        for (const ResumeOnce& waiting : takeFinished_()) waiting.resume();
    }

private:
    std::function<std::vector<ResumeOnce>()> takeFinished_;
};

}  // namespace

// What the lanes share with their threads, which outlive the lanes when
// detached at exit.
struct EngineCallLanes::Shared {
    struct Call {
        std::function<void()> job;
        ResumeOnce waiting;
    };
    struct Lane {
        std::deque<Call> queued;
        std::condition_variable wake;
        std::optional<std::thread> thread;
        bool exited = false;
    };

    std::mutex mutex;
    std::array<Lane, engineCallKindCount> lanes;
    std::condition_variable laneExited;
    std::vector<ResumeOnce> finished;
    // Null once the lanes are being destroyed: nothing is posted any more.
    EngineCallDelivery* delivery = nullptr;
    bool stopping = false;
    // The lanes are gone; a detached thread only ends.
    bool closed = false;

    void work(std::size_t index) {
        Lane& lane = lanes[index];
        std::unique_lock lock(mutex);
        while (true) {
            lane.wake.wait(lock, [&] { return stopping || !lane.queued.empty(); });
            if (stopping) break;
            Call call = std::move(lane.queued.front());
            lane.queued.pop_front();
            lock.unlock();
            call.job();
            call.job = nullptr;  // its captures go on this thread, not under the lock
            lock.lock();
            if (closed) continue;  // left behind at exit: the waiting coroutine is not resumed
            finished.push_back(call.waiting);
            if (delivery != nullptr) QMetaObject::invokeMethod(delivery, "deliver", Qt::QueuedConnection);
        }
        lane.exited = true;
        laneExited.notify_all();
    }
};

EngineCallLanes::EngineCallLanes(std::chrono::milliseconds exitWait)
    : shared_(std::make_shared<Shared>()), exitWait_(exitWait) {
    const std::weak_ptr<Shared> weak = shared_;
    shared_->delivery = new EngineCallDelivery([weak] {
        std::vector<ResumeOnce> finished;
        if (const std::shared_ptr<Shared> shared = weak.lock()) {
            const std::lock_guard lock(shared->mutex);
            finished.swap(shared->finished);
        }
        return finished;
    });
}

EngineCallLanes::~EngineCallLanes() {
    std::vector<ResumeOnce> handBack;
    EngineCallDelivery* delivery = nullptr;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        delivery = std::exchange(shared_->delivery, nullptr);
        // Calls not begun by now never will be.
        for (Shared::Lane& lane : shared_->lanes) {
            for (Shared::Call& call : lane.queued) handBack.push_back(call.waiting);
            lane.queued.clear();
            lane.wake.notify_all();
        }
        const auto deadline = std::chrono::steady_clock::now() + exitWait_;
        for (std::size_t index = 0; index < shared_->lanes.size(); ++index) {
            Shared::Lane& lane = shared_->lanes[index];
            if (!lane.thread) continue;
            const bool ended = shared_->laneExited.wait_until(lock, deadline, [&] { return lane.exited; });
            if (ended) {
                std::thread thread = std::move(*lane.thread);
                lane.thread.reset();
                lock.unlock();
                thread.join();
                lock.lock();
            } else {
                qWarning("An engine call on the %s lane is still running at exit; its thread is left behind.",
                         laneName(index));
                lane.thread->detach();
                lane.thread.reset();
            }
        }
        shared_->closed = true;
        handBack.insert(handBack.end(), shared_->finished.begin(), shared_->finished.end());
        shared_->finished.clear();
    }
    delete delivery;  // with its posted deliveries, which are handed back below
    // The coroutines still waiting resume from the event loop: with their
    // results, or with `EngineCallDropped` for calls that never ran. Without
    // a running application (the process is ending) they are left.
    if (QCoreApplication::instance() != nullptr && !handBack.empty()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [handBack] {
                for (const ResumeOnce& waiting : handBack) waiting.resume();
            },
            Qt::QueuedConnection);
    }
}

void EngineCallLanes::submit(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting) {
    const auto index = static_cast<std::size_t>(kind);
    Shared::Lane& lane = shared_->lanes.at(index);
    {
        const std::lock_guard lock(shared_->mutex);
        lane.queued.push_back({std::move(job), std::move(waiting)});
        if (!lane.thread) lane.thread.emplace([shared = shared_, index] { shared->work(index); });
    }
    lane.wake.notify_one();
}

namespace {

std::atomic<EngineCallExecutor*> installedExecutor{nullptr};

EngineCallExecutor& executorInForce() {
    if (EngineCallExecutor* installed = installedExecutor.load()) return *installed;
    static EngineCallLanes lanes;
    return lanes;
}

}  // namespace

ScopedEngineCallExecutor::ScopedEngineCallExecutor(EngineCallExecutor& executor)
    : previous_(installedExecutor.exchange(&executor)) {}

ScopedEngineCallExecutor::~ScopedEngineCallExecutor() {
    installedExecutor.store(previous_);
}

namespace detail {

void submitEngineCall(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting) {
    executorInForce().submit(kind, std::move(job), std::move(waiting));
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
