// A mutex that remembers a holder that failed while holding it.
//
// Registries guarded by it are never trusted again after such a failure: the
// state they protect may be half-changed. A guard marks the mutex failed when
// it is destroyed during exception unwinding, or when its holder calls fail().
// Callers that only try the lock treat a failed mutex like a held one (busy);
// callers that wait may choose to ignore the mark.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace mvengine {

class PoisonableMutex {
public:
    class Guard;

    enum class TryResult : unsigned char { Acquired, Contended, Failed };

    PoisonableMutex() = default;
    PoisonableMutex(const PoisonableMutex&) = delete;
    PoisonableMutex& operator=(const PoisonableMutex&) = delete;

    // Takes the lock without waiting. On `Contended` or `Failed` the returned
    // guard holds nothing. A thread that already holds the lock gets
    // `Contended`: the holder is tracked, so a call back into a registry from
    // inside its own critical section is refused rather than left to the
    // undefined behaviour of locking a standard mutex twice.
    std::pair<TryResult, Guard> try_lock();

    // Takes the lock, waiting for it; the guard is returned whether or not a
    // previous holder failed (see failed()).
    Guard lock();

    bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }

    // Whether the calling thread is the holder: its own try can never
    // succeed, however long it waits.
    bool held_by_this_thread() const noexcept {
        return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // For tests and fault injection: marks the mutex failed as a faulting
    // holder would.
    void mark_failed() noexcept { failed_.store(true, std::memory_order_release); }

private:
    std::mutex mutex_;
    std::atomic<bool> failed_{false};
    // The thread holding mutex_, or no thread. Only the holder writes its own
    // id, so a thread reading its own id back is certain it holds the lock.
    std::atomic<std::thread::id> holder_{};
};

class PoisonableMutex::Guard {
public:
    Guard() = default;
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), uncaught_(other.uncaught_) {}
    Guard& operator=(Guard&& other) noexcept {
        if (this != &other) {
            release();
            owner_ = std::exchange(other.owner_, nullptr);
            uncaught_ = other.uncaught_;
        }
        return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    bool holds() const noexcept { return owner_ != nullptr; }
    explicit operator bool() const noexcept { return holds(); }

    // The holder gives up on the protected state: the mutex is marked failed
    // and released.
    void fail() noexcept {
        if (owner_) owner_->mark_failed();
        release();
    }

    // Releases early; does nothing when nothing is held.
    void unlock() noexcept { release(); }

private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex* owner) noexcept
        : owner_(owner), uncaught_(std::uncaught_exceptions()) {
        owner_->holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    void release() noexcept {
        if (!owner_) return;
        if (std::uncaught_exceptions() > uncaught_) owner_->mark_failed();
        owner_->holder_.store(std::thread::id{}, std::memory_order_relaxed);
        owner_->mutex_.unlock();
        owner_ = nullptr;
    }

    PoisonableMutex* owner_ = nullptr;
    int uncaught_ = 0;
};

inline std::pair<PoisonableMutex::TryResult, PoisonableMutex::Guard> PoisonableMutex::try_lock() {
    if (held_by_this_thread() || !mutex_.try_lock()) return {TryResult::Contended, Guard{}};
    Guard guard(this);
    if (failed()) {
        guard.unlock();
        return {TryResult::Failed, Guard{}};
    }
    return {TryResult::Acquired, std::move(guard)};
}

inline PoisonableMutex::Guard PoisonableMutex::lock() {
    mutex_.lock();
    return Guard(this);
}

}  // namespace mvengine
