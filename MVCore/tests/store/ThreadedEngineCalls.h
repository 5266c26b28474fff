// Engine calls that really run beside the main thread: each on a thread of
// its own, its caller resumed from the event loop once it has answered. A
// call that waits at a gate keeps waiting while the test changes the world
// on the main thread, which is how a load or an open "in flight" is shown.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "../preferences/PreferencesTestSupport.h"
#include "MVCore/foundation/Async.h"

namespace mvcore::testing {

class ThreadedEngineCalls final : public EngineCallExecutor {
public:
    ThreadedEngineCalls() : installed_(*this) {}
    ThreadedEngineCalls(const ThreadedEngineCalls&) = delete;
    ThreadedEngineCalls& operator=(const ThreadedEngineCalls&) = delete;
    ~ThreadedEngineCalls() override { finishAll(); }

    // Main thread only, as every submission is. The answered caller is
    // handed over under a lock of ours and announced by an empty event, so
    // the thread sanitizer sees the order (it cannot see the locks of Qt's
    // event queue, and a queued lambda would carry data through them).
    void submit(EngineCallKind, std::function<void()> job, ResumeOnce waiting) override {
        threads_.emplace_back([this, job = std::move(job), waiting] {
            job();
            {
                const std::lock_guard guard(lock_);
                answered_.push_back(waiting);
            }
            QCoreApplication::postEvent(&delivery_, new QEvent(QEvent::User));
        });
    }

    // Waits for every call under way (a gated one must have been let
    // through) and delivers the answers, until the callers start no more.
    void finishAll() {
        for (;;) {
            std::vector<std::thread> running = std::exchange(threads_, {});
            if (running.empty()) return;
            for (std::thread& thread : running) thread.join();
            settle();
        }
    }

private:
    // Resumes the answered callers on the main thread.
    class Delivery final : public QObject {
    public:
        explicit Delivery(ThreadedEngineCalls& owner) : owner_(owner) {}

    protected:
        // The event is never read: it was made on the call's thread, and the
        // sanitizer would take reading it for a race.
        void customEvent(QEvent*) override {
            std::vector<ResumeOnce> answered;
            {
                const std::lock_guard guard(owner_.lock_);
                answered = std::exchange(owner_.answered_, {});
            }
            for (const ResumeOnce& waiting : answered) waiting.resume();
        }

    private:
        ThreadedEngineCalls& owner_;
    };

    ScopedEngineCallExecutor installed_;
    std::mutex lock_;
    std::vector<ResumeOnce> answered_;
    Delivery delivery_{*this};
    std::vector<std::thread> threads_;
};

}  // namespace mvcore::testing
