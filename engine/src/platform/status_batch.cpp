#include "platform/status_batch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "platform/syscall_support.h"

namespace mvengine::platform::internal {

namespace {

// More helpers than this gain nothing measurable: the walking thread, which
// opens and reads the directories one after another, is then the bound.
constexpr std::size_t maxWorkers = 3;

// Batches smaller than this are examined on the calling thread alone: waking
// a worker costs more than it saves.
constexpr std::size_t sharedBatchMinimum = 16;

// How long an idle worker looks out for the next batch before it sleeps.
constexpr std::chrono::microseconds spinTime{200};

inline void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// One batch in flight. It lives on the caller's stack; the caller does not
// return before every worker that joined it has left.
struct Batch {
    int dirfd = -1;
    std::span<StatusRequest> requests;
    std::atomic<std::size_t> next{0};
    std::uint32_t inside = 0;  // workers taking part; guarded by the workers' mutex
};

void answer(int dirfd, StatusRequest& request) noexcept {
    auto status = status_query_terminated(dirfd, request.name, AT_SYMLINK_NOFOLLOW);
    if (status) request.status = *status;
}

// The processors this process may run on (its affinity mask, which
// containers and `taskset` narrow), or the online ones when that is unknown.
std::size_t usable_cores() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// Takes requests of the batch until none is left.
void drain(Batch& batch) noexcept {
    const std::size_t count = batch.requests.size();
    for (std::size_t index = batch.next.fetch_add(1, std::memory_order_relaxed); index < count;
         index = batch.next.fetch_add(1, std::memory_order_relaxed)) {
        answer(batch.dirfd, batch.requests[index]);
    }
}

class StatusWorkers {
public:
    StatusWorkers() {
        const std::size_t cores = usable_cores();
        const std::size_t wanted = cores > 1 ? std::min<std::size_t>(cores - 1, maxWorkers) : 0;
        threads_.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer workers; the callers do the rest
            }
        }
    }

    ~StatusWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_.store(true, std::memory_order_relaxed);
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    StatusWorkers(const StatusWorkers&) = delete;
    StatusWorkers& operator=(const StatusWorkers&) = delete;

    // Shares the batch when no other caller is sharing one; otherwise the
    // caller examines its batch alone.
    void run(Batch& batch) {
        std::unique_lock shared(sharing_, std::try_to_lock);
        if (!shared.owns_lock() || threads_.empty()) {
            drain(batch);
            return;
        }
        bool parked = false;
        {
            std::lock_guard lock(mutex_);
            current_ = &batch;
            generation_.fetch_add(1, std::memory_order_release);
            parked = parked_ > 0;
        }
        if (parked) wake_.notify_all();
        drain(batch);
        // No worker joins from now on; wait for those inside to leave.
        std::unique_lock lock(mutex_);
        current_ = nullptr;
        left_.wait(lock, [&] { return batch.inside == 0; });
    }

private:
    void work() noexcept {
        (void)set_current_thread_name("morvane-status");
        std::uint64_t seen = 0;
        while (true) {
            // A walk asks for one batch after another, a directory's worth
            // apart: looking out for the next one for a moment costs less
            // than being woken for it.
            const auto spinEnd = std::chrono::steady_clock::now() + spinTime;
            while (generation_.load(std::memory_order_acquire) == seen &&
                   !stopping_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < spinEnd) {
                for (int i = 0; i < 32; ++i) pause();
            }
            std::unique_lock lock(mutex_);
            ++parked_;
            wake_.wait(lock, [&] {
                return stopping_.load(std::memory_order_relaxed) ||
                       generation_.load(std::memory_order_relaxed) != seen;
            });
            --parked_;
            if (stopping_.load(std::memory_order_relaxed)) return;
            seen = generation_.load(std::memory_order_relaxed);
            if (current_ == nullptr) continue;  // that batch is over already
            Batch& batch = *current_;
            ++batch.inside;
            lock.unlock();
            drain(batch);
            lock.lock();
            // The last access to the batch, under the lock the caller needs
            // before it may return.
            if (--batch.inside == 0) left_.notify_all();
        }
    }

    std::mutex sharing_;            // held by the one caller whose batch is shared
    std::mutex mutex_;              // guards the fields below
    std::condition_variable wake_;  // a batch to join, or the end
    std::condition_variable left_;  // a worker left a batch
    Batch* current_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};  // changed under the mutex, read without it while spinning
    std::atomic<bool> stopping_{false};         // likewise
    std::size_t parked_ = 0;                    // workers waiting on `wake_`
    std::vector<std::thread> threads_;
};

StatusWorkers& workers() {
    static StatusWorkers instance;
    return instance;
}

}  // namespace

void status_batch(int dirfd, std::span<StatusRequest> requests) {
    Batch batch;
    batch.dirfd = dirfd;
    batch.requests = requests;
    // An installed fault injector expects the calls in the order a walk
    // makes them, on the walking thread.
    if (requests.size() < sharedBatchMinimum || fault_injection_installed()) {
        drain(batch);
        return;
    }
    workers().run(batch);
}

}  // namespace mvengine::platform::internal
