// The asynchronous kit of the core. Models run their asynchronous work as
// coroutines (`QCoro::Task`) on the main thread; this file holds the few
// pieces they share:
// - `CancellableTask`: a started task with a stop source; its body checks the
//   token wherever cancellation matters.
// - `delay`: an awaitable sleep through an `MVScheduler`, ended early by a
//   stop request, so tests drive it with a manual clock and never wait.
// - `runOffMainThread`: a blocking engine call run on a pool of threads of
//   its own, the awaiting coroutine resuming on the main thread.
// - `GenerationCounter`: tells a result of the current generation from a
//   stale one, which is dropped.
// - `SerialQueue`: asynchronous turns that run strictly one after another.
//
// A coroutine body must not keep references that can dangle across a
// suspension: it takes its inputs by value (shared pointers for
// collaborators, `QPointer` for its owner) and checks its token and its owner
// after every `co_await`.
//
// Two habits keep clear of GCC 12's coroutine faults:
// - never write `co_await` inside the condition of an `if` (or of a loop),
//   which is miscompiled and crashes when the coroutine resumes; await into a
//   local first: `const bool slept = co_await delay(…); if (!slept) …`;
// - never build a lambda that owns something (a string, a shared pointer)
//   inside a `co_await` expression, which destroys it twice; name it first:
//   `auto call = [request] {…}; co_await runOffMainThread(std::move(call));`.
//   Coroutine lambdas with captures are out for the same reason and because
//   their captures would dangle.
#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "MVCore/foundation/MVScheduler.h"

namespace mvcore {

// A main-thread task that can be cancelled. `start` runs the body at once up
// to its first suspension; the body receives the token of the task's stop
// source. Dropping or replacing the handle cancels the task (the body ends at
// its next check); a task that was never started is inert.
class CancellableTask {
public:
    CancellableTask() = default;
    CancellableTask(CancellableTask&& other) noexcept = default;
    CancellableTask& operator=(CancellableTask&& other) noexcept;
    CancellableTask(const CancellableTask&) = delete;
    CancellableTask& operator=(const CancellableTask&) = delete;
    ~CancellableTask();

    // `body` is a coroutine function (not a capturing lambda: its captures
    // would dangle) called with the token and then `arguments`.
    template <class Body, class... Arguments>
    static CancellableTask start(Body body, Arguments... arguments) {
        CancellableTask task;
        task.source_ = std::make_unique<std::stop_source>();
        task.task_ = std::make_unique<QCoro::Task<>>(body(task.source_->get_token(), std::move(arguments)...));
        return task;
    }

    void cancel();
    bool isCancelled() const;
    // True until the body has returned.
    bool isRunning() const;

private:
    std::unique_ptr<std::stop_source> source_;
    std::unique_ptr<QCoro::Task<>> task_;
};

// The awaitable of `delay`: it answers true when the full time passed and
// false when the token stopped it (at once when already stopped).
class Delay {
public:
    Delay(std::shared_ptr<MVScheduler> scheduler, double seconds, std::stop_token token);

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> waiting);
    bool await_resume() noexcept;

private:
    struct Waiting;

    std::shared_ptr<MVScheduler> scheduler_;
    double seconds_;
    std::stop_token token_;
    std::shared_ptr<Waiting> waiting_;
};

// Sleeps `seconds` on `scheduler`: `co_await delay(…)`. A stop request ends
// the sleep early; the coroutine then resumes from the main event loop.
inline Delay delay(std::shared_ptr<MVScheduler> scheduler, double seconds, std::stop_token token = {}) {
    return Delay(std::move(scheduler), seconds, std::move(token));
}

namespace detail {

// Hands `job` to the engine call pool; `waiting` resumes on the main thread
// once the job has run.
void submitEngineCall(std::function<void()> job, std::coroutine_handle<> waiting);

class EngineCallAwaiter {
public:
    explicit EngineCallAwaiter(std::function<void()> job) : job_(std::move(job)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { submitEngineCall(std::move(job_), waiting); }
    void await_resume() const noexcept {}

private:
    std::function<void()> job_;
};

// Carries a call's result (or its exception) from the pool thread to the
// main thread under a lock of the standard library.
template <class T>
class ResultHandoff {
public:
    template <class Call>
    void run(Call& call) {
        try {
            T value = call();
            const std::lock_guard lock(mutex_);
            value_.emplace(std::move(value));
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
    }
    T take() {
        const std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
        return std::move(*value_);
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
    std::exception_ptr failure_;
};

template <>
class ResultHandoff<void> {
public:
    template <class Call>
    void run(Call& call) {
        try {
            call();
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
    }
    void take() {
        const std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr failure_;
};

}  // namespace detail

// The most threads the engine call pool runs at once.
inline constexpr std::size_t engineCallThreads = 4;

// Runs `call` on the engine call pool, a pool of threads of its own apart
// from Qt's global pool, and resumes the awaiting coroutine on the main
// thread with the result (or the call's exception).
//
// The pool and the way back to the main thread are built on the standard
// library's locks rather than on QtConcurrent: the Qt of the distribution is
// not built for the thread sanitizer, which cannot see the synchronisation
// inside it and reports every hand-over through a QFuture as a race; these
// hand-overs it sees.
template <class Call>
auto runOffMainThread(Call call) -> QCoro::Task<decltype(call())> {
    using Result = decltype(call());
    auto handoff = std::make_shared<detail::ResultHandoff<Result>>();
    detail::EngineCallAwaiter pending([handoff, call = std::move(call)]() mutable { handoff->run(call); });
    co_await pending;
    co_return handoff->take();
}

// The generation of a model's current work. Starting new work advances it;
// a result carrying an older generation is stale and is dropped.
class GenerationCounter {
public:
    using Generation = std::uint64_t;

    Generation current() const { return current_; }
    Generation advance() { return ++current_; }
    bool isCurrent(Generation generation) const { return generation == current_; }

private:
    Generation current_ = 0;
};

// Turns taken strictly in the order they were asked for: `co_await
// queue.turn()` completes once every earlier turn has ended, and the turn it
// yields ends when destroyed. Turns outlive the queue safely.
class SerialQueue {
    struct Gate;

public:
    class Turn {
    public:
        explicit Turn(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        void end();
        std::shared_ptr<Gate> gate_;
    };

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<Gate> predecessor, std::shared_ptr<Gate> mine)
            : predecessor_(std::move(predecessor)), mine_(std::move(mine)) {}
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiting) noexcept;
        Turn await_resume() noexcept { return Turn(std::move(mine_)); }

    private:
        std::shared_ptr<Gate> predecessor_;
        std::shared_ptr<Gate> mine_;
    };

    // Takes a place in the queue at once (not when awaited).
    Awaiter turn();

private:
    struct Gate {
        bool ended = false;
        std::coroutine_handle<> successor;
    };

    std::shared_ptr<Gate> last_;
};

}  // namespace mvcore
