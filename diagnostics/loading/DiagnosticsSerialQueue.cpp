/*
 * Runs posted functions on one thread, which sleeps on a condition variable until there is work or
 * a stop. The mutex, deque and stop flag sit in a State the thread co-owns, so it can finish
 * draining after the queue object is gone.
 */
#include "diagnostics/loading/DiagnosticsSerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tessaryn_diagnostics {

struct DiagnosticsSerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stopping = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !work.empty(); });
            // An empty deque here means a stop; with three pieces left at a stop, all three run
            // first.
            if (work.empty()) return;
            std::function<void()> next = std::move(work.front());
            work.pop_front();
            // Work may itself call post, which takes this same mutex.
            lock.unlock();
            next();
            // Whatever the work captured goes before the lock is taken again.
            next = nullptr;
            lock.lock();
        }
    }
};

DiagnosticsSerialQueue::DiagnosticsSerialQueue() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->run(); });
}

DiagnosticsSerialQueue::~DiagnosticsSerialQueue() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void DiagnosticsSerialQueue::post(std::function<void()> work) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->work.push_back(std::move(work));
    }
    state_->wake.notify_one();
}

}  // namespace tessaryn_diagnostics
