// Engine calls that really run beside the main thread: each on a thread of
// its own, its caller resumed from the event loop once it has answered. A
// call that waits at a gate keeps waiting while the test changes the world
// on the main thread, which is how a load or an open "in flight" is shown.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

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

    // Main thread only, as every submission is.
    void submit(EngineCallKind, std::function<void()> job, std::coroutine_handle<> waiting) override {
        threads_.emplace_back([job = std::move(job), waiting] {
            job();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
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
    ScopedEngineCallExecutor installed_;
    std::vector<std::thread> threads_;
};

}  // namespace mvcore::testing
