// The asynchronous kit of the core. Models run their asynchronous work as
// coroutines (`QCoro::Task`) on the main thread; this file holds the few
// pieces they share:
// - `CancellableTask`: a started task with a stop source; its body checks the
//   token wherever cancellation matters.
// - `delay`: an awaitable sleep through an `MVScheduler`, ended early by a
//   stop request, so tests drive it with a manual clock and never wait.
// - `runOffMainThread`: a blocking engine call run on the lane of its kind,
//   the awaiting coroutine resuming on the main thread.
// - `GenerationCounter`: tells a result of the current generation from a
//   stale one, which is dropped.
// - `SerialQueue`: asynchronous turns that run strictly one after another.
// - `SharedTask`: a task that runs to its end whoever holds it, awaited by
//   any number of coroutines.
// - `ResumeOnce`, `resumeFromEventLoop`, `nextTurn` and `endWaits`: the way
//   on of a suspended coroutine, which whoever answers its wait and whoever
//   ends the wait early (its task dropped) cannot both take.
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

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"

namespace mvcore {

// A main-thread task that can be cancelled. `start` runs the body at once up
// to its first suspension; the body receives the token of the task's stop
// source. `cancel` stops it: the body ends at its next check, a sleeping body
// woken from the event loop. Dropping or replacing the handle cancels the
// task too, and ends at once, inside the drop, every wait of its token that
// can end without an answer still to come (`endWaits`: a sleep, an engine
// call that has answered or will never run), so that the body ends and its
// frame is freed with the handle even when the event loop never turns again
// (an owner destroyed at exit). Such a body runs inside its owner's
// destructor: it sees `delay` answer false, or its call's answer or
// `EngineCallDropped`, and its token stopped, and checks the token before it
// touches its owner. A task that was never started is inert.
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
    // Cancels, and ends a body asleep in `delay` at once.
    void finish();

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

    // Ends at once, inside the call, every sleep of `token` (already
    // stopped) on the main thread.
    static void wakeAll(const std::stop_token& token);

private:
    struct Waiting;
    static std::vector<std::weak_ptr<Waiting>>& sleepers();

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

// One suspended coroutine's way on, shared by whoever may take it. An engine
// call's wait also records how far its call got, so that the wait can end
// early only when no answer is still to come from the lane.
struct PendingResume {
    enum class Call : std::uint8_t { queued, running, answered, abandoned };

    std::stop_token token;            // the wait ends early with this token's task
    std::coroutine_handle<> waiting;  // main thread only
    bool resumed = false;             // main thread only
    std::atomic<Call> call{Call::answered};

    // The lane takes the call: false when the wait ended first, and the call
    // must then never run.
    bool beginCall() {
        Call expected = Call::queued;
        return call.compare_exchange_strong(expected, Call::running, std::memory_order_acq_rel);
    }
    void callAnswered() { call.store(Call::answered, std::memory_order_release); }
    // Whether the coroutine may go on now: nothing runs for it (its call
    // answered, or is from now on never to run).
    bool mayEndEarly() {
        Call expected = Call::queued;
        if (call.compare_exchange_strong(expected, Call::abandoned, std::memory_order_acq_rel)) return true;
        return expected != Call::running;
    }
    void resume() {
        if (resumed) return;
        resumed = true;
        waiting.resume();
    }
};

// Lists `pending` among the waits `endWaits` may end (main thread only;
// elsewhere, and for a token that cannot stop, it is not listed).
void listEarlyEnd(const std::shared_ptr<PendingResume>& pending);

}  // namespace detail

// The way on of a coroutine suspended until something answers it: the first
// `resume` goes on with the coroutine, every later one does nothing, and
// copies share that. So the party that answers the wait and `endWaits`,
// which may end it first when the coroutine's task is dropped, cannot both
// resume it, nor one resume a frame the other has let end. Main thread only;
// an empty one does nothing.
class ResumeOnce {
public:
    ResumeOnce() = default;
    explicit ResumeOnce(std::shared_ptr<detail::PendingResume> pending) : pending_(std::move(pending)) {}

    void resume() const {
        if (pending_) pending_->resume();
    }

private:
    std::shared_ptr<detail::PendingResume> pending_;
};

// Resumes `waiting` at a later turn of the main event loop (from any
// thread), or sooner, inside `endWaits(token)` when that comes first: a
// coroutine handed a value to go on with at the next turn is never left
// waiting for a turn that may not come once its task is dropped.
void resumeFromEventLoop(std::coroutine_handle<> waiting, std::stop_token token = {});

// Goes on at a later turn of the main event loop, as a newly started task
// does (whoever started it finishes what it is doing first), or sooner when
// the task of `token` is dropped first: `co_await nextTurn(token)`.
class NextTurn {
public:
    explicit NextTurn(std::stop_token token) : token_(std::move(token)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const { resumeFromEventLoop(waiting, token_); }
    void await_resume() const noexcept {}

private:
    std::stop_token token_;
};

inline NextTurn nextTurn(std::stop_token token = {}) {
    return NextTurn(std::move(token));
}

// Ends at once, inside the call, every wait on the main thread of `token`
// (already stopped) that can end without an answer still to come: its sleeps
// in `delay`, its engine calls that have answered (the coroutine goes on with
// the answer) or had not begun (they never will: `EngineCallDropped`), and
// its resumptions from the event loop. A call under way is still waited for.
// Each coroutine goes on inside this call.
void endWaits(const std::stop_token& token);

// The kinds of synchronous engine call, each with a lane of its own: a long
// or blocking call (waiting for a mutation to end, a listing, a duplicate
// search) runs on the thread of its kind, so however many of them are under
// way a short call is never queued behind one.
enum class EngineCallKind : std::uint8_t {
    instant,   // a short call: a probe, a poll, a lookup
    mutation,  // waits for a cleanup, an uninstall or a restore to end
    listing,   // lists a folder or a tree
    search,    // a duplicate search or another long search
};

inline constexpr std::size_t engineCallKindCount = 4;

// What a call whose stop token fired before it began answers instead of its
// result: it never ran. Calls dropped when the lanes shut down answer it
// too.
class EngineCallDropped final : public std::exception {
public:
    const char* what() const noexcept override { return "engine call dropped before it ran"; }
};

// Where engine calls run. `submit` is called on the main thread; the
// executor runs `job` at most once, off the main thread, and then resumes
// `waiting` on the main thread from the event loop (also when it drops the
// job unrun). The coroutine may have gone on already (`endWaits`), and the
// resumption then does nothing. Tests install their own through
// `ScopedEngineCallExecutor`.
class EngineCallExecutor {
public:
    virtual ~EngineCallExecutor() = default;
    virtual void submit(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting) = 0;
};

// One thread per kind of call, started with the kind's first call. Calls of
// one kind run in the order submitted.
//
// The lanes and the way back to the main thread are built on the standard
// library's locks rather than on QtConcurrent: the Qt of the distribution is
// not built for the thread sanitizer, which cannot see the synchronisation
// inside it and reports every hand-over through a QFuture as a race; these
// hand-overs it sees.
//
// Destroying the lanes drops the calls not yet begun and waits at most
// `exitWait` for those under way; a lane still busy then is left running,
// detached, with a warning, so that a stuck call never keeps the process from
// ending. Create and destroy on the main thread.
class EngineCallLanes final : public EngineCallExecutor {
public:
    explicit EngineCallLanes(std::chrono::milliseconds exitWait = std::chrono::seconds(2));
    EngineCallLanes(const EngineCallLanes&) = delete;
    EngineCallLanes& operator=(const EngineCallLanes&) = delete;
    ~EngineCallLanes() override;

    void submit(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds exitWait_;
};

// Installs `executor` for every engine call submitted while it lives (the
// application's lanes otherwise), restoring the previous one at its end.
// Main thread only.
class ScopedEngineCallExecutor {
public:
    explicit ScopedEngineCallExecutor(EngineCallExecutor& executor);
    ScopedEngineCallExecutor(const ScopedEngineCallExecutor&) = delete;
    ScopedEngineCallExecutor& operator=(const ScopedEngineCallExecutor&) = delete;
    ~ScopedEngineCallExecutor();

private:
    EngineCallExecutor* previous_;
};

namespace detail {

// Hands `job` to the executor in force.
void submitEngineCall(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting);

// Submits the call when awaited; `pending` is the wait the call's job
// reports to, which a dropped task of its token may end early.
class EngineCallAwaiter {
public:
    EngineCallAwaiter(EngineCallKind kind, std::shared_ptr<PendingResume> pending, std::function<void()> job)
        : kind_(kind), pending_(std::move(pending)), job_(std::move(job)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        pending_->waiting = waiting;
        listEarlyEnd(pending_);
        submitEngineCall(kind_, std::move(job_), ResumeOnce(pending_));
    }
    void await_resume() const noexcept {}

private:
    EngineCallKind kind_;
    std::shared_ptr<PendingResume> pending_;
    std::function<void()> job_;
};

// Carries a call's result (or its exception) from the lane's thread to the
// main thread under a lock of the standard library. A call that never ran
// leaves it empty, which `take` answers with `EngineCallDropped`.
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
        if (!value_) throw EngineCallDropped();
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
            const std::lock_guard lock(mutex_);
            ran_ = true;
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
    }
    void take() {
        const std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
        if (!ran_) throw EngineCallDropped();
    }

private:
    std::mutex mutex_;
    bool ran_ = false;
    std::exception_ptr failure_;
};

}  // namespace detail

// Runs `call` on the lane of `kind` and resumes the awaiting coroutine on the
// main thread with the result (or the call's exception). A call still
// waiting for its lane when `token` fires never runs: the awaiting coroutine
// gets `EngineCallDropped` instead. When the task of `token` is dropped
// (`endWaits`), a call that has answered or had not begun lets the coroutine
// go on at once; one under way is still waited for.
template <class Call>
auto runOffMainThread(EngineCallKind kind, Call call, std::stop_token token = {})
    -> QCoro::Task<decltype(call())> {
    using Result = decltype(call());
    auto handoff = std::make_shared<detail::ResultHandoff<Result>>();
    auto pending = std::make_shared<detail::PendingResume>();
    pending->token = token;
    pending->call.store(detail::PendingResume::Call::queued, std::memory_order_relaxed);
    detail::EngineCallAwaiter awaiting(
        kind, pending, [handoff, pending, token = std::move(token), call = std::move(call)]() mutable {
            if (token.stop_requested() || !pending->beginCall()) return;
            handoff->run(call);
            pending->callAnswered();
        });
    co_await awaiting;
    co_return handoff->take();
}

// A short call, on the lane of instant calls.
template <class Call>
auto runOffMainThread(Call call) -> QCoro::Task<decltype(call())> {
    return runOffMainThread(EngineCallKind::instant, std::move(call));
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

// A task that starts at once and runs to its end whoever holds it: dropping
// every handle neither cancels nor ends it (a destructive run must reach the
// engine's answer and give its operation back). Any number of coroutines
// await it, before or after it ended; each gets a copy of the result, or the
// body's exception. Main thread only.
template <class T = void>
class SharedTask {
    struct State {
        bool finished = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr failure;
        std::vector<std::coroutine_handle<>> waiting;
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept { return state_->finished; }
        void await_suspend(std::coroutine_handle<> waiting) { state_->waiting.push_back(waiting); }
        T await_resume() const {
            if (state_->failure) std::rethrow_exception(state_->failure);
            if constexpr (!std::is_void_v<T>) return *state_->value;
        }

    private:
        std::shared_ptr<State> state_;
    };

    SharedTask() = default;

    // `body` is a coroutine function giving `QCoro::Task<T>` (not a capturing
    // lambda: its captures would dangle), called with `arguments`.
    template <class Body, class... Arguments>
    static SharedTask start(Body body, Arguments... arguments) {
        SharedTask task;
        task.state_ = std::make_shared<State>();
        // The driver's frame owns itself once its handle is dropped here:
        // QCoro frees a detached frame when it ends.
        drive(task.state_, body(std::move(arguments)...));
        return task;
    }

    // False for a task never started.
    bool isValid() const { return state_ != nullptr; }
    bool isFinished() const { return state_ && state_->finished; }

    // Await a started task only.
    Awaiter operator co_await() const { return Awaiter(state_); }

private:
    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> body) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(body);
            } else {
                T value = co_await std::move(body);
                state->value.emplace(std::move(value));
            }
        } catch (...) {
            state->failure = std::current_exception();
        }
        state->finished = true;
        // Resumed outside the list, which a resumed awaiter may add to.
        const std::vector<std::coroutine_handle<>> waiting = std::exchange(state->waiting, {});
        for (std::coroutine_handle<> handle : waiting) handle.resume();
    }

    std::shared_ptr<State> state_;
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
