#include "platform/status_batch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/futex.h"
#include "platform/services.h"
#include "platform/syscall_support.h"
#include "platform/machine_look.h"

namespace mvengine::platform::internal {

namespace {

// Helpers at most, one for each processor the process may use but the
// caller's: more gain nothing measurable, since the walking thread, which
// reads the directory and takes every answer in, is then the bound.
constexpr std::size_t maxStatusWorkers = 7;

// The queries one shared batch holds; a longer request list is shared in
// parts of this size. Large enough for every helper to take a share worth
// its wake-up.
constexpr std::size_t batchSlots = 256;

// The caller answers this many queries of a batch for every worker it wakes:
// waking a worker costs the caller a system call and the worker a few, which
// only pays when there is enough left for it once it runs. A batch too small
// for one worker is answered by the caller alone.
constexpr std::size_t queriesPerHelper = 16;

// How long the caller, done with every query it could claim, waits for the
// queries that workers hold before it answers them itself: a query takes a
// few microseconds, so a worker still holding one after this was taken off
// its processor.
constexpr std::chrono::microseconds statusInFlightWait{20};

inline void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The states of one query of a shared batch. Whoever takes a query's index
// from `next` owns it; a worker publishes its answer only while the query is
// still `SlotOpen`, and the caller may take an open query back and answer it
// itself, after which the worker's answer is dropped.
enum SlotState : std::uint8_t { SlotOpen, SlotPublishing, SlotAnswered, SlotTakenBack };

struct Slot {
    std::atomic<std::uint8_t> state{SlotOpen};
    bool found = false;
    Stat status;
    std::uint32_t nameAt = 0;  // in the batch's names, followed by a NUL
    std::uint32_t nameLength = 0;
};

// One batch as the workers see it. It copies the names, so a worker that is
// taken off its processor in the middle of a query never reads the caller's
// memory once the caller has moved on; it goes back to the pool when the
// caller and every worker that joined it have let go of it.
struct SharedBatch {
    std::atomic<std::uint32_t> holders{0};
    int dirfd = -1;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::array<Slot, batchSlots> slots;
    std::string names;
};

void answer(int dirfd, StatusRequest& request) noexcept {
    Stat& status = request.status.emplace();
    if (!status_query_into(dirfd, request.name, AT_SYMLINK_NOFOLLOW, status)) request.status.reset();
}

void answer_alone(int dirfd, std::span<StatusRequest> requests) noexcept {
    for (StatusRequest& request : requests) answer(dirfd, request);
}

class StatusWorkers {
public:
    StatusWorkers() {
        const std::size_t cores = usable_cores();
        const std::size_t wanted = cores > 1 ? std::min<std::size_t>(cores - 1, maxStatusWorkers) : 0;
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
        stopping_.store(true, std::memory_order_seq_cst);
        generation_.fetch_add(1, std::memory_order_seq_cst);
        futex_wake(generation_, static_cast<int>(threads_.size()));
        for (std::thread& thread : threads_) thread.join();
    }

    StatusWorkers(const StatusWorkers&) = delete;
    StatusWorkers& operator=(const StatusWorkers&) = delete;

    // Shares the batch when no other caller is sharing one and sharing pays
    // at the moment; otherwise the caller answers its batch alone.
    void run(int dirfd, std::span<StatusRequest> requests) {
        std::unique_lock shared(sharing_, std::try_to_lock);
        if (!shared.owns_lock() || threads_.empty() || in_forked_child()) {
            answer_alone(dirfd, requests);
            return;
        }
        while (!requests.empty()) {
            const std::size_t part = std::min(requests.size(), batchSlots);
            const std::size_t helpers =
                part < 2 * queriesPerHelper ? 0 : std::min(threads_.size(), part / queriesPerHelper - 1);
            const auto start = std::chrono::steady_clock::now();
            if (!pace_.share_next() || helpers == 0) {
                answer_alone(dirfd, requests.first(part));
                pace_.note_alone(std::chrono::steady_clock::now() - start, part);
            } else {
                share(dirfd, requests.first(part), helpers);
                pace_.note_shared(std::chrono::steady_clock::now() - start, part);
            }
            requests = requests.subspan(part);
        }
    }

private:
    void share(int dirfd, std::span<StatusRequest> requests, std::size_t helpers) {
        SharedBatch& batch = take_batch();
        batch.dirfd = dirfd;
        batch.count = requests.size();
        batch.next.store(0, std::memory_order_relaxed);
        batch.names.clear();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            Slot& slot = batch.slots[i];
            slot.state.store(SlotOpen, std::memory_order_relaxed);
            slot.found = false;
            slot.nameAt = static_cast<std::uint32_t>(batch.names.size());
            slot.nameLength = static_cast<std::uint32_t>(requests[i].name.size());
            batch.names.append(requests[i].name);
            batch.names.push_back('\0');
        }
        {
            std::lock_guard lock(mutex_);
            current_ = &batch;
        }
        generation_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) futex_wake(generation_, static_cast<int>(helpers));

        // The caller answers every query it can claim, straight into the
        // requests.
        std::bitset<batchSlots> mine;  // bit i: query i answered by the caller
        for (std::size_t index = batch.next.fetch_add(1, std::memory_order_relaxed); index < batch.count;
             index = batch.next.fetch_add(1, std::memory_order_relaxed)) {
            answer(dirfd, requests[index]);
            mine.set(index);
        }
        {
            std::lock_guard lock(mutex_);
            current_ = nullptr;  // no worker joins from now on
        }

        // The queries workers claimed: their answers, or the caller's own
        // once a worker has held one for too long.
        const auto waitEnd = std::chrono::steady_clock::now() + statusInFlightWait;
        bool waited = false;
        for (std::size_t index = 0; index < batch.count; ++index) {
            if (mine.test(index)) continue;
            Slot& slot = batch.slots[index];
            for (std::uint32_t spins = 0;; ++spins) {
                const std::uint8_t state = slot.state.load(std::memory_order_acquire);
                if (state == SlotAnswered) {
                    if (slot.found) requests[index].status = slot.status;
                    break;
                }
                if (state == SlotOpen &&
                    (waited || (spins % 64 == 63 && std::chrono::steady_clock::now() >= waitEnd))) {
                    waited = true;
                    std::uint8_t open = SlotOpen;
                    if (slot.state.compare_exchange_strong(open, SlotTakenBack, std::memory_order_acq_rel)) {
                        answer(dirfd, requests[index]);
                        break;
                    }
                    continue;
                }
                pause();
            }
        }
        let_go(batch);
    }

    SharedBatch& take_batch() {
        std::lock_guard lock(mutex_);
        if (pool_.empty()) {
            owned_.push_back(std::make_unique<SharedBatch>());
            owned_.back()->names.reserve(batchSlots * 32);
            pool_.reserve(owned_.size());
            pool_.push_back(owned_.back().get());
        }
        SharedBatch* batch = pool_.back();
        pool_.pop_back();
        batch->holders.store(1, std::memory_order_relaxed);
        return *batch;
    }

    // The last one to let go of a batch puts it back into the pool.
    void let_go(SharedBatch& batch) {
        if (batch.holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        std::lock_guard lock(mutex_);
        pool_.push_back(&batch);
    }

    void work() noexcept {
        (void)set_current_thread_name("morvane-status");
        std::uint32_t seen = generation_.load(std::memory_order_acquire);
        while (true) {
            // Parked until the next batch; no looking out for it.
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            while (generation_.load(std::memory_order_seq_cst) == seen) futex_wait(generation_, seen);
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
            if (stopping_.load(std::memory_order_acquire)) return;
            seen = generation_.load(std::memory_order_acquire);
            SharedBatch* batch = nullptr;
            {
                std::lock_guard lock(mutex_);
                batch = current_;
                if (batch != nullptr) batch->holders.fetch_add(1, std::memory_order_relaxed);
            }
            if (batch == nullptr) continue;  // that batch is over already
            drain(*batch);
            let_go(*batch);
        }
    }

    static void drain(SharedBatch& batch) noexcept {
        for (std::size_t index = batch.next.fetch_add(1, std::memory_order_relaxed); index < batch.count;
             index = batch.next.fetch_add(1, std::memory_order_relaxed)) {
            Slot& slot = batch.slots[index];
            const std::string_view name(batch.names.data() + slot.nameAt, slot.nameLength);
            // Written into the slot at once: the caller reads it only once
            // this worker has published it, and the batch is not reused
            // while this worker holds it.
            const bool found =
                static_cast<bool>(status_query_into(batch.dirfd, name, AT_SYMLINK_NOFOLLOW, slot.status));
            std::uint8_t open = SlotOpen;
            if (!slot.state.compare_exchange_strong(open, SlotPublishing, std::memory_order_acquire)) {
                continue;  // the caller took it back
            }
            slot.found = found;
            slot.state.store(SlotAnswered, std::memory_order_release);
        }
    }

    std::mutex sharing_;  // held by the one caller whose batches are shared
    SharingPace pace_;    // of that caller, guarded by `sharing_`

    std::mutex mutex_;  // guards the batch being shared and the pool
    SharedBatch* current_ = nullptr;
    std::vector<SharedBatch*> pool_;
    std::vector<std::unique_ptr<SharedBatch>> owned_;

    // The doorbell, a futex word: changes with every batch shared. What a
    // worker then reads is handed over through `mutex_`.
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::uint32_t> sleepers_{0};  // workers parked on it
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

// Never torn down: an engine call may still be running on another thread
// while the program exits, and it must not find the pool destroyed under it.
// The process's end stops the waiting workers.
StatusWorkers& status_workers() {
    static StatusWorkers& instance = *new StatusWorkers;
    return instance;
}

}  // namespace

bool SharingPace::share_next() noexcept {
    if (paused_ > 0) {
        --paused_;
        return false;
    }
    return aloneNanos_ != 0;
}

// The caller's own pace, from the batches it answers alone: a moving
// average of the time per query.
void SharingPace::note_alone(std::chrono::nanoseconds elapsed, std::size_t queries) noexcept {
    if (queries == 0) return;
    const double perQuery = static_cast<double>(elapsed.count()) / static_cast<double>(queries);
    aloneNanos_ = aloneNanos_ == 0 ? perQuery : 0.875 * aloneNanos_ + 0.125 * perQuery;
}

void SharingPace::note_shared(std::chrono::nanoseconds elapsed, std::size_t queries) noexcept {
    if (queries == 0) return;
    const double perQuery = static_cast<double>(elapsed.count()) / static_cast<double>(queries);
    if (perQuery <= payingShare * aloneNanos_) {
        fruitless_ = 0;
        nextPause_ = shortestPause;
    } else if (++fruitless_ >= fruitlessLimit) {
        fruitless_ = 0;
        paused_ = nextPause_;
        nextPause_ = std::min(2 * nextPause_, longestPause);
    }
}

void status_batch(int dirfd, std::span<StatusRequest> requests) {
    // An installed fault injector expects the calls in the order a walk
    // makes them, on the walking thread.
    if (requests.size() < 2 * queriesPerHelper || fault_injection_installed()) {
        answer_alone(dirfd, requests);
        return;
    }
    status_workers().run(dirfd, requests);
}

}  // namespace mvengine::platform::internal
