#include "platform/folder_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/descriptors.h"
#include "platform/directory.h"
#include "platform/futex.h"
#include "platform/machine_look.h"
#include "platform/services.h"
#include "platform/syscall_support.h"

namespace mvengine::platform::internal {

namespace {

// Workers at most: one for each processor the process may use but the
// walk's, up to this many. The walk itself is the bound well before it, and
// each worker past the walk's pace only adds to the kernel's name lookups
// made at once.
constexpr std::size_t maxWorkers = 15;
// Workers on a machine of few processors, which read ahead only while the
// walk waits for the disk: each keeps a read of its own waiting for it.
constexpr std::size_t diskWorkers = 4;

// Finished listings waiting for the walk (or held by it) at most, each with
// its folder open: bounds the memory read ahead (a listing keeps its records
// and statuses at their size, a few hundred bytes for most folders and at
// most one 16 KiB buffer with the statuses of its files) and the descriptors
// the workers hold. Fewer keep the workers too close to the walk: a folder's
// subfolders can only be listed once it is, one level after another, so the
// walk soon reaches the first folder of a chain a worker has only just begun
// unless the workers began it long before, and reads it itself. A process
// allowed few descriptors has fewer (see `listings_limit`).
constexpr std::size_t maxListings = 1024;

// Descriptors of folders the walk let go that wait for a worker to close
// them, at most, and how many make it worth waking a worker for them.
constexpr std::size_t maxDeferredCloses = 64;
constexpr std::size_t deferredClosesPerWake = 16;

// Requests of one folder, and waiting requests of the whole process, at most;
// the waiting requests the walk comes to last give way. A listing of one
// buffer holds a few hundred records: all its subfolders are asked for, or
// the walk would read those of a folder of many (a package's documentation,
// a language's locale) itself, one after another.
constexpr std::size_t maxRequestsPerFolder = 512;
constexpr std::size_t maxWaiting = 4 * maxListings;

// Descriptors the read-ahead holds open, at most, whatever the process may
// open: the listings' folders and, beside them, folders kept for the requests
// of their subfolders, those waiting to be closed, those the workers are
// reading and the walk's own folders shared with its requests.
constexpr std::size_t descriptorsBesideListings = 128;
constexpr std::size_t maxHeldDescriptors = maxListings + 2 * descriptorsBesideListings;
// The share of the process's limit on open files the read-ahead keeps to:
// the rest is the walk's (a folder open for each level it is in) and the
// program's own (its stores, its windows, the libraries' descriptors).
constexpr std::size_t limitShareDivisor = 2;
// The soft limit the pool raises the process's to, as far as the hard limit
// allows, so that the read-ahead's share of it is whole. A desktop session
// usually sets 1,024 but allows far more.
constexpr std::size_t wantedDescriptorLimit = 4096;

// Descriptors the walk and the rest of the process hold beside the
// read-ahead's (the folders the walk is in, the stores it writes), for the
// table's size.
constexpr std::size_t walkDescriptors = 256;

// How long the walk waits at most for a folder a worker is reading: reading
// one takes a worker well under this on a warm cache; one still at it after
// this was taken off its processor, and the walk reads the folder itself.
constexpr std::chrono::microseconds inFlightWait{500};
// While the walk waits for the disk, a worker reading a folder is most
// likely waiting for the same disk: the walk's own read would wait as long,
// and would read the folder a second time.
constexpr std::chrono::microseconds inFlightDiskWait{20'000};

enum JobState : std::uint32_t { Open, Running, Done, Dropped };

// Set on the workers' threads.
thread_local bool onWorkerThread = false;
// Set while the calling thread reads a folder ahead, as a worker or as the
// walk beside its workers: an open it makes there that meets a full table
// gives up, rather than have the read-ahead let go of what it holds.
thread_local bool readingAhead = false;
// Set while the calling thread holds the workers' lock outside a worker: a
// folder let go then (a request dropped from the queue) is closed at once.
thread_local bool holdingWorkersLock = false;

// Sets one of the calling thread's flags for the life of the object, then
// puts back what it was.
class FlagSet {
public:
    explicit FlagSet(bool& flag) noexcept : flag_(flag), before_(std::exchange(flag, true)) {}
    ~FlagSet() { flag_ = before_; }
    FlagSet(const FlagSet&) = delete;
    FlagSet& operator=(const FlagSet&) = delete;

private:
    bool& flag_;
    const bool before_;
};

struct HoldingWorkersLock : FlagSet {
    HoldingWorkersLock() noexcept : FlagSet(holdingWorkersLock) {}
};

struct ReadingAhead : FlagSet {
    ReadingAhead() noexcept : FlagSet(readingAhead) {}
};

// Each counter the walk and the workers both change has a cache line of its
// own: sharing one, every change of either stalls the other's next use of
// both.
constexpr std::size_t cacheLine = 64;

alignas(cacheLine) std::atomic<std::size_t> liveListings{0};
// The memory their records and statuses take (see `ReadAheadListing::bytes`).
alignas(cacheLine) std::atomic<std::size_t> liveListingBytes{0};
alignas(cacheLine) std::atomic<std::size_t> liveJobs{0};
// Workers not parked.
alignas(cacheLine) std::atomic<std::size_t> awakeWorkers{0};

// The descriptors the read-ahead holds open (`HeldFd`), and the bound it
// keeps them to: a share of the process's limit, halved for the rest of a
// walk whose own open met a full table (see `let_descriptors_go`).
alignas(cacheLine) std::atomic<std::size_t> heldDescriptors{0};
alignas(cacheLine) std::atomic<std::size_t> descriptorBound{maxHeldDescriptors};
std::atomic<std::size_t> descriptorShare{maxHeldDescriptors};

// Counts a descriptor the read-ahead is about to open or take over, while
// its bound has room for one more: the count never passes the bound.
bool reserve_descriptor() noexcept {
    std::size_t held = heldDescriptors.load(std::memory_order_relaxed);
    do {
        if (held >= descriptorBound.load(std::memory_order_relaxed)) return false;
    } while (!heldDescriptors.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
    return true;
}

// The bound on listings: `maxListings`, or fewer so that each keeps its
// folder open within the descriptors the read-ahead may hold.
std::size_t listings_limit() noexcept {
    const std::size_t bound = descriptorBound.load(std::memory_order_relaxed);
    return std::min(maxListings, bound > 2 * descriptorsBesideListings ? bound - descriptorsBesideListings
                                                                       : bound / 2 + 1);
}

// Listings at which the workers are held back, but for the folders the walk
// needs soon (`ReadAheadWorkers::pick`), for which the rest of the bound is
// kept.
std::size_t held_back_listings() noexcept {
    return listings_limit() - listings_limit() / 4;
}

// Workers held back go on once this few are left: waking them at every
// listing let go would cost a wake-up per folder.
std::size_t resume_listings() noexcept {
    return held_back_listings() - listings_limit() / 8;
}

// The memory of the listings' records and statuses at most, held back at and
// going on from the same shares of it. Folders of many files (forty each,
// with their statuses) reach this long before the count.
constexpr std::size_t maxListingBytes = 3u << 20;
constexpr std::size_t heldBackListingBytes = maxListingBytes - maxListingBytes / 4;
constexpr std::size_t resumeListingBytes = heldBackListingBytes - maxListingBytes / 8;

// How busy the machine is, looked at every `foldersPerLook` folders (see
// `read_ahead_pays`), and every `foldersPerFirstLook` until the processors'
// room has been judged once.
constexpr std::uint32_t foldersPerLook = 256;
constexpr std::uint32_t foldersPerFirstLook = 16;
alignas(cacheLine) std::atomic<std::uint32_t> foldersSinceLook{0};
alignas(cacheLine) std::atomic<bool> machineIdle{false};
std::atomic<bool> roomJudged{false};
// How many workers may read ahead at once: those the machine's other work
// leaves a processor for, as last looked at (every worker while the walk
// waits for the disk, and in tests that need the workers).
std::atomic<std::size_t> allowedWorkers{maxWorkers};

// A walk blocked for at least this share of its time waits for the disk, and
// folders read ahead pay whatever the processors do: a worker's reads wait
// for the disk beside the walk's instead of after them. Once they do, the
// walk blocks less, so a lower share keeps them going.
constexpr double diskBoundShare = 0.2;
constexpr double stillDiskBoundShare = 0.05;
std::atomic<bool> waitingForTheDisk{false};
// For tests: while `workersHeld` is set, a worker that begins a folder stays
// in it before reading it (`heldWorkers` of them now); and the folders the
// walk read itself beside the workers.
std::atomic<std::uint32_t> workersHeld{0};
std::atomic<std::uint32_t> heldWorkers{0};
std::atomic<std::size_t> foldersReadByWalk{0};

// Whether the workers are held back by the bound on listings but for the
// requests the walk needs soon (see `ReadAheadWorkers::pick`): a mirror of
// their state, for the walk, which takes no lock of theirs.
alignas(cacheLine) std::atomic<bool> workersHeldBack{false};

std::atomic<bool> machineLookedAt{true};  // off in tests that need the workers

class ReadAheadWorkers;
// The workers while they exist: a listing let go at the process's exit, after
// they are gone, has no one to tell.
std::atomic<ReadAheadWorkers*> runningWorkers{nullptr};

}  // namespace

// A descriptor of the read-ahead's, counted in `heldDescriptors` for as long
// as it is open, wherever it is kept: a listing's folder, a folder waiting
// to be closed, one a worker is reading.
class HeldFd {
public:
    HeldFd() noexcept = default;
    // Takes `fd`, which `reserve_descriptor` counted; an empty one (a failed
    // open) gives the count back.
    explicit HeldFd(UniqueFd fd) noexcept : fd_(std::move(fd)) {
        if (!fd_) heldDescriptors.fetch_sub(1, std::memory_order_relaxed);
    }
    HeldFd(HeldFd&& other) noexcept = default;
    HeldFd& operator=(HeldFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::move(other.fd_);
        }
        return *this;
    }
    HeldFd(const HeldFd&) = delete;
    HeldFd& operator=(const HeldFd&) = delete;
    ~HeldFd() { reset(); }

    int get() const noexcept { return fd_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(fd_); }
    void reset() noexcept {
        if (!fd_) return;
        fd_.reset();
        heldDescriptors.fetch_sub(1, std::memory_order_relaxed);
    }

private:
    UniqueFd fd_;
};

// A folder the requests for its subfolders open them relative to: one of the
// walk's, shared by its stream and its requests, so that workers may go on
// with them after the stream is done; or a worker's own, held for the
// walk's stream of it and the requests it made for its subfolders (its
// status then known already). Closed with the last of them.
struct ReadAheadParent {
    // Counted already (`reserve_descriptor`).
    explicit ReadAheadParent(UniqueFd descriptor) noexcept : fd(std::move(descriptor)) {}
    ReadAheadParent(HeldFd descriptor, const Stat& known) noexcept
        : fd(std::move(descriptor)), status(known), ofWorker(true) {}
    ~ReadAheadParent();
    ReadAheadParent(const ReadAheadParent&) = delete;
    ReadAheadParent& operator=(const ReadAheadParent&) = delete;

    HeldFd fd;
    std::once_flag examined;
    std::optional<Stat> status;  // taken by the first worker, unless known
    const bool ofWorker = false;
};

struct ReadAheadJob {
    ReadAheadJob(std::shared_ptr<ReadAheadParent> from, std::string_view folder, ReadAheadPlace where)
        : parent(std::move(from)), name(folder), place(std::move(where)) {
        liveJobs.fetch_add(1, std::memory_order_relaxed);
    }
    ~ReadAheadJob() { liveJobs.fetch_sub(1, std::memory_order_relaxed); }
    ReadAheadJob(const ReadAheadJob&) = delete;
    ReadAheadJob& operator=(const ReadAheadJob&) = delete;

    // Held until the folder is read, or dropped before it was begun: a
    // request kept after that (by its folder's listing, by the walk) keeps
    // no descriptor open. Used only by whoever moved the request out of
    // `Open`, and by nobody once it is let go.
    std::shared_ptr<ReadAheadParent> parent;
    std::string name;
    ReadAheadPlace place;
    // The folder's status as the worker that listed its parent took it, if
    // one did: the folder's worker then opens it without asking again (the
    // descriptor's identity is checked against it all the same).
    std::optional<Stat> known;
    std::atomic<std::uint32_t> state{Open};  // a futex word while the walk awaits it
    std::atomic<bool> awaited{false};
    // Set once the walk is in the folder that holds it: the walk comes to it
    // within that folder's stream, and it may be begun while the workers are
    // held back (see `ReadAheadWorkers::pick`).
    std::atomic<bool> urgent{false};
    // Written by the worker before it publishes `Done`; read by whoever then
    // moves the request out of `Done` (the walk taking it, or the workers
    // letting their descriptors go).
    std::unique_ptr<ReadAheadListing> listing;
};

namespace {

// Lets go of a request: a worker that comes to it passes it by, and one not
// begun lets go of its folder's parent at once.
void drop(ReadAheadJob& job) noexcept {
    std::uint32_t open = Open;
    if (job.state.compare_exchange_strong(open, Dropped, std::memory_order_acq_rel)) {
        job.parent.reset();
        return;
    }
    job.state.store(Dropped, std::memory_order_relaxed);
}

void drop_all(std::span<const std::shared_ptr<ReadAheadJob>> jobs) noexcept {
    for (const std::shared_ptr<ReadAheadJob>& job : jobs) drop(*job);
}

// What a walk lets go of that the workers made: the requests it took or
// dropped, their lists, the listings it read and the folders their workers
// opened. Freed on the walk's thread, each would cost it a free into another
// thread's heap (the heap's lock, and its memory brought in once more) and,
// for a folder, its close: a few of each for every folder of a walk. They are
// handed to the workers in batches instead, and let go there. Each kind has
// a fixed room, made once: handing over swaps the rooms.
struct Leftovers {
    static constexpr std::size_t room = 256;

    std::vector<std::shared_ptr<ReadAheadJob>> jobs;
    std::vector<std::vector<std::shared_ptr<ReadAheadJob>>> jobLists;
    std::vector<std::unique_ptr<ReadAheadListing>> listings;
    std::vector<std::shared_ptr<ReadAheadParent>> folders;

    void reserve() {
        jobs.reserve(room);
        jobLists.reserve(room);
        listings.reserve(room);
        folders.reserve(room);
    }
    std::size_t size() const noexcept {
        return jobs.size() + jobLists.size() + listings.size() + folders.size();
    }
    bool empty() const noexcept { return size() == 0; }
    void swap(Leftovers& other) noexcept {
        jobs.swap(other.jobs);
        jobLists.swap(other.jobLists);
        listings.swap(other.listings);
        folders.swap(other.folders);
    }
    // Lets everything go here; the rooms stay.
    void clear() noexcept {
        jobLists.clear();
        jobs.clear();
        listings.clear();
        folders.clear();
    }
};

// Leftovers are handed over once this many wait, and at the end of every
// step of a walk, so that none outlives the step that let it go.
constexpr std::size_t leftoversPerHandOver = 64;

// Set once this thread's leftovers are gone (a stream destroyed while the
// thread's own objects are torn down lets its parts go at once).
thread_local bool walkLeftoversGone = false;

struct WalkLeftovers {
    WalkLeftovers() {
        try {
            held.reserve();
        } catch (const std::bad_alloc&) {
            // No room: everything is let go at once.
        }
    }
    WalkLeftovers(const WalkLeftovers&) = delete;
    WalkLeftovers& operator=(const WalkLeftovers&) = delete;
    ~WalkLeftovers() { walkLeftoversGone = true; }
    Leftovers held;
};

// What the calling thread's walks let go of, until handed over.
thread_local WalkLeftovers walkLeftovers;

// The read-ahead's share of the process's limit on open files, raised first
// towards its hard limit where that is allowed (every descriptor of the
// read-ahead counts against it, see `HeldFd`), and room in the descriptor
// table for all of them and the walk's own beside them. Made once, at the
// first walk's first folder, before any worker runs: the table grown one
// doubling at a time as folders are opened held the walk or a worker at
// each, and once the process has threads of its own each growth waits
// until every processor has passed a quiescent point.
void prepare_the_descriptor_table() noexcept {
    static const bool prepared = [] {
        (void)raise_descriptor_limit(wantedDescriptorLimit);
        std::size_t share = maxHeldDescriptors;
        ::rlimit descriptors{};
        if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
            share = std::min<std::size_t>(share, static_cast<std::size_t>(descriptors.rlim_cur) / limitShareDivisor);
        }
        descriptorShare.store(share, std::memory_order_relaxed);
        descriptorBound.store(share, std::memory_order_relaxed);
        (void)reserve_descriptor_slots(share + walkDescriptors);
        return true;
    }();
    (void)prepared;
}

class ReadAheadWorkers {
    // Where the walk comes first first: the workers take the front, and the
    // back gives way when there are too many.
    struct WalkOrder {
        bool operator()(const std::shared_ptr<ReadAheadJob>& a,
                        const std::shared_ptr<ReadAheadJob>& b) const noexcept {
            return a->place < b->place;
        }
    };
    using Waiting = std::multiset<std::shared_ptr<ReadAheadJob>, WalkOrder>;
    using Lock = std::unique_lock<std::mutex>;

public:
    ReadAheadWorkers() {
        prepare_the_descriptor_table();
        // Every worker takes the workers' lock for each folder it reads, and
        // the walk for each folder it enters: workers that slept on it had
        // the walk wake one at nearly each release.
        (void)let_lock_waiters_spin(mutex_);
        finished_.reserve(2 * maxListings);
        const std::size_t cores = usable_cores();
        // With few processors, the workers past those the processors leave
        // room for read ahead only while the walk waits for the disk: then
        // each keeps a read of its own waiting for the disk, which needs no
        // processor.
        const std::size_t wanted = std::max(diskWorkers, std::min(cores - 1, maxWorkers));
        threads_.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer workers; the walk reads the rest itself
            }
        }
        runningWorkers.store(this, std::memory_order_release);
    }

    ~ReadAheadWorkers() {
        runningWorkers.store(nullptr, std::memory_order_release);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    ReadAheadWorkers(const ReadAheadWorkers&) = delete;
    ReadAheadWorkers& operator=(const ReadAheadWorkers&) = delete;

    bool available() const noexcept { return !threads_.empty() && !in_forked_child(); }

    // Requests are taken in the walk's order (`ReadAheadPlace`).
    // The walk never waits for the workers' lock (its holder may have been
    // taken off its processor): when it is held, the requests are dropped.
    void post(std::span<const std::shared_ptr<ReadAheadJob>> jobs) {
        bool wake = false;
        {
            Lock lock(mutex_, std::try_to_lock);
            if (!lock.owns_lock()) {
                drop_all(jobs);
                return;
            }
            const HoldingWorkersLock holding;
            enqueue(jobs);
            wake = a_sleeper_could_run();
        }
        // One sleeper, who wakes the next while there is more to take (see
        // `work`): a broadcast would wake every worker for each folder, most
        // of them only to find nothing left, and on the walk's thread.
        if (wake) wake_.notify_one();
    }

    // Reads, on the walk's thread, the next folder a worker would begin (the
    // one the walk comes to first of those not begun), as a worker does, and
    // posts the requests for its subfolders; false when there is none to
    // take, or the workers' lock is held. The walk does this while it waits
    // for a folder a worker is reading: with few workers, the folder it
    // needs next is nearly always the one a worker is at, and waiting left
    // the walk's own processor idle for most of the walk.
    bool read_next_here() {
        std::shared_ptr<ReadAheadJob> job;
        {
            Lock lock(mutex_, std::try_to_lock);
            if (!lock.owns_lock() || stopping_) return false;
            const HoldingWorkersLock holding;
            const auto next = pick();
            if (next == waiting_.end()) return false;
            job = *next;
            waiting_.erase(next);
            ++walkReading_;
        }
        thread_local std::vector<std::shared_ptr<ReadAheadJob>> children;
        children.clear();
        run(*job, children);
        foldersReadByWalk.fetch_add(1, std::memory_order_relaxed);
        bool wake = false;
        {
            // Waited for, briefly: the request was taken off the queue, and
            // `settle` counts it as being read until it is back.
            std::lock_guard lock(mutex_);
            const HoldingWorkersLock holding;
            after_reading(job, children);
            if (--walkReading_ == 0) idle_.notify_all();
            wake = !children.empty() && a_sleeper_could_run();
        }
        children.clear();
        if (wake) wake_.notify_one();
        return true;
    }

    // Takes `fd`, the descriptor of a folder the walk let go, for a worker
    // to close: closing a folder is one of the walk's dearest calls. Leaves
    // it when the workers' lock is held or enough wait already.
    void close_later(HeldFd& fd) noexcept {
        bool wake = false;
        {
            Lock lock(mutex_, std::try_to_lock);
            // Never an allocation here: without room the walk closes it.
            if (!lock.owns_lock() || stopping_ ||
                toClose_.size() >= std::min(maxDeferredCloses, toClose_.capacity())) {
                return;
            }
            toClose_.push_back(std::move(fd));
            wake = toClose_.size() == deferredClosesPerWake && sleepers_ == threads_.size();
        }
        if (wake) wake_.notify_one();
    }

    // Closes on the calling thread what waits to be closed: the walk's end,
    // after which no worker may run for a while.
    void close_deferred() noexcept {
        std::array<HeldFd, maxDeferredCloses> closing;
        std::lock_guard lock(mutex_);
        std::move(toClose_.begin(), toClose_.end(), closing.begin());
        toClose_.clear();  // keeps its room
    }

    // Lets go, here and now, of every descriptor the read-ahead holds that
    // no walk reads through: an open of the calling thread's walk met a full
    // descriptor table, and must have room however long the read-ahead would
    // take to let go of them by itself. Requests not begun are dropped, the
    // listings no walk took let go with their folders, what waits to be
    // closed closed and the calling thread's and the workers' leftovers let
    // go; it waits for the folders being read meanwhile (each holds one
    // open, for a moment), and keeps no worker from its next folder longer.
    // From then until the walk's end the read-ahead holds half as many.
    // False when that let none go.
    bool let_descriptors_go() noexcept {
        const std::size_t before = heldDescriptors.load(std::memory_order_relaxed);
        if (!walkLeftoversGone) walkLeftovers.held.clear();
        {
            Lock lock(mutex_);
            const HoldingWorkersLock holding;
            releasing_ = true;
            while (true) {
                drop_waiting_and_finished();
                toClose_.clear();  // keeps its room
                let_go_leftovers_here();
                if (running_ == 0 && walkReading_ == 0 && closers_ == 0) break;
                idle_.wait(lock);
            }
            releasing_ = false;
            descriptorBound.store(descriptorBound.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
        }
        return heldDescriptors.load(std::memory_order_relaxed) < before;
    }

    // Takes what a walk let go of (`walk`, swapped with the workers' empty
    // room) for a worker to let go; false, leaving it, when its lock is held
    // or the workers have not let go of the last batch yet. It has a lock of
    // its own, which only the walk and the worker taking a batch hold, and
    // for a moment: under the workers' lock, which every worker takes for
    // each folder it reads, the walk would let go of most batches itself. A
    // worker takes a batch before its next folder; one is woken for it only
    // when none is awake, since a wake-up for every batch would cost the walk
    // more than the batch saves it.
    bool take_leftovers(Leftovers& walk) noexcept {
        {
            Lock lock(leftoversMutex_, std::try_to_lock);
            if (!lock.owns_lock() || !leftovers_.empty()) return false;
            leftovers_.swap(walk);
            leftoversWaiting_.store(true);
        }
        if (awakeWorkers.load() == 0) wake_.notify_one();
        return true;
    }

    // Lets go here of a batch no worker took yet: a walk's end leaves
    // nothing of it behind, whether or not a worker was woken for it.
    void let_go_leftovers_here() noexcept {
        Leftovers batch;
        take_waiting_leftovers(batch);
        batch.clear();
        const std::lock_guard lock(leftoversMutex_);
        if (leftovers_.empty()) leftovers_.swap(batch);  // the room again
    }

    // Workers that may read ahead at once beside the machine's other work.
    static std::size_t allowed() noexcept { return allowedWorkers.load(std::memory_order_relaxed); }

    // The walk entered a folder whose subfolders' requests a worker made
    // and some are not begun: workers held back may go on for them (see
    // `pick`). Not waited for: a worker holding the lock looks again before
    // it sleeps.
    void urgent_requests() noexcept {
        {
            Lock lock(mutex_, std::try_to_lock);
            if (!lock.owns_lock() || !a_sleeper_could_run()) return;
        }
        wake_.notify_one();
    }

    // A listing was let go: workers held back by the bound may go on once
    // few enough are left. One is woken, once (the first thread to see the
    // workers go on takes the mirror down); it wakes the next (see `work`),
    // so the walk makes one wake-up, not one per worker.
    void listing_released() {
        // Let go by a thread holding the lock, which looks again itself.
        if (holdingWorkersLock || !workersHeldBack.load(std::memory_order_relaxed)) return;
        if (liveListings.load(std::memory_order_relaxed) > resume_listings() ||
            liveListingBytes.load(std::memory_order_relaxed) > resumeListingBytes ||
            !workersHeldBack.exchange(false, std::memory_order_relaxed)) {
            return;
        }
        {
            // Not waited for either: a worker that holds it will look again.
            Lock lock(mutex_, std::try_to_lock);
            if (!lock.owns_lock() || !a_sleeper_could_run()) return;
        }
        wake_.notify_one();
    }

    std::size_t settle() {
        Lock lock(mutex_);
        const HoldingWorkersLock holding;
        while (true) {
            std::erase_if(waiting_, [](const std::shared_ptr<ReadAheadJob>& job) {
                return job->state.load(std::memory_order_relaxed) == Dropped;
            });
            // A worker closing descriptors it took off the queue holds them
            // until it is done: settled means they are closed too.
            let_go_leftovers_here();
            if (running_ == 0 && walkReading_ == 0 && closers_ == 0 &&
                (threads_.empty() || pick() == waiting_.end())) {
                break;
            }
            // Something to take and nobody at it: a wake-up was skipped
            // (the lock was held when a listing was let go).
            if (running_ == 0) wake_.notify_all();
            idle_.wait(lock);
        }
        toClose_.clear();
        foldersSinceLook.store(0, std::memory_order_relaxed);
        return liveJobs.load(std::memory_order_relaxed) + liveListings.load(std::memory_order_relaxed);
    }

private:
    // What one worker keeps between its folders: rooms made once, swapped
    // with the workers' own so the same rooms go round, and the request it
    // read last, let go with the lock released (its listing and descriptor
    // may go with it).
    struct WorkerRooms {
        std::vector<std::shared_ptr<ReadAheadJob>> children;
        std::vector<HeldFd> closing;
        Leftovers letGo;
        std::shared_ptr<ReadAheadJob> finished;
    };

    // Takes the batch waiting for a worker into `into`, whose empty room
    // waits for the next.
    void take_waiting_leftovers(Leftovers& into) noexcept {
        const std::lock_guard lock(leftoversMutex_);
        into.swap(leftovers_);
        leftoversWaiting_.store(false, std::memory_order_relaxed);
    }

    // Guarded by `mutex_`.
    void enqueue(std::span<const std::shared_ptr<ReadAheadJob>> jobs) {
        for (const std::shared_ptr<ReadAheadJob>& job : jobs) waiting_.insert(job);
        while (waiting_.size() > maxWaiting) {
            const auto last = std::prev(waiting_.end());
            drop(**last);
            waiting_.erase(last);
        }
    }

    // After `job`'s folder was read: posts `children`, the requests for its
    // subfolders, and keeps track of a listing the walk may now take.
    // Guarded by `mutex_`.
    void after_reading(const std::shared_ptr<ReadAheadJob>& job,
                       std::span<const std::shared_ptr<ReadAheadJob>> children) noexcept {
        if (!children.empty()) {
            try {
                enqueue(children);
            } catch (const std::bad_alloc&) {
                drop(*job);
            }
            // The walk let go of the folder meanwhile (its stream ended
            // before it came here): nobody will take them over.
            if (job->state.load() == Dropped) drop_all(children);
        }
        if (job->state.load(std::memory_order_relaxed) == Done) {
            try {
                finished_.push_back(job);
            } catch (const std::bad_alloc&) {
                // Left out: the listing goes with its request, if not sooner.
            }
        }
        // Requests the walk let go of wait to be met at the front; those
        // further back are swept out now and then, since each holds its
        // folder's parent open; and so are the finished ones the walk took.
        if (++sinceSweep_ % sweepEvery == 0) {
            const HoldingWorkersLock holding;
            std::erase_if(waiting_, [](const std::shared_ptr<ReadAheadJob>& waiting) {
                return waiting->state.load(std::memory_order_relaxed) == Dropped;
            });
            std::erase_if(finished_, [](const std::weak_ptr<ReadAheadJob>& finished) {
                const std::shared_ptr<ReadAheadJob> job = finished.lock();
                return !job || job->state.load(std::memory_order_relaxed) != Done;
            });
        }
    }

    // Drops every waiting request and lets go of every listing the walk has
    // not taken, with the folders they hold. Guarded by `mutex_`, held as
    // `HoldingWorkersLock`, so that what is let go is closed at once.
    void drop_waiting_and_finished() noexcept {
        for (const std::shared_ptr<ReadAheadJob>& job : waiting_) drop(*job);
        waiting_.clear();
        for (const std::weak_ptr<ReadAheadJob>& finished : finished_) {
            const std::shared_ptr<ReadAheadJob> job = finished.lock();
            std::uint32_t done = Done;
            if (!job || !job->state.compare_exchange_strong(done, Dropped, std::memory_order_acq_rel)) continue;
            job->listing.reset();
        }
        finished_.clear();
    }

    // Whether a worker woken now could begin a folder: one sleeps, and fewer
    // run than are allowed (woken otherwise, it would only sleep again).
    // Guarded by `mutex_`.
    bool a_sleeper_could_run() const noexcept { return sleepers_ > 0 && running_ < allowed(); }

    // Whether the workers wait for the walk to let go of listings: from when
    // a share of the bound is met until few enough are left. Guarded by
    // `mutex_`.
    bool held_back() noexcept {
        const std::size_t listings = liveListings.load(std::memory_order_relaxed);
        const std::size_t bytes = liveListingBytes.load(std::memory_order_relaxed);
        if (listings >= held_back_listings() || bytes >= heldBackListingBytes) heldBack_ = true;
        if (listings <= resume_listings() && bytes <= resumeListingBytes) heldBack_ = false;
        if (workersHeldBack.load(std::memory_order_relaxed) != heldBack_) {
            workersHeldBack.store(heldBack_, std::memory_order_relaxed);
        }
        return heldBack_;
    }

    // The request a worker begins next: the waiting one the walk comes to
    // first; or, while the workers are held back, the first of those the
    // walk needs soon (the subfolders of the folders it is in, `urgent`), up
    // to the bound itself, and none otherwise; none either while the
    // read-ahead lets its descriptors go. Several workers each taking
    // the next request leave listed, early on, folders the walk reaches only
    // much later (the next siblings of the folders on its way down, and the
    // folders below them, listed while a chain of folders in front of the
    // walk could only be listed one after another), and those must not take
    // all the room from the folders in front of the walk, which it would
    // otherwise read itself, one after another, until it reached them.
    // Guarded by `mutex_`.
    Waiting::iterator pick() noexcept {
        if (releasing_) return waiting_.end();
        while (!waiting_.empty() && (*waiting_.begin())->state.load(std::memory_order_relaxed) == Dropped) {
            waiting_.erase(waiting_.begin());
        }
        if (waiting_.empty() || !held_back()) return waiting_.begin();
        if (liveListings.load(std::memory_order_relaxed) >= listings_limit() ||
            liveListingBytes.load(std::memory_order_relaxed) >= maxListingBytes) {
            return waiting_.end();
        }
        std::size_t looked = 0;
        for (auto at = waiting_.begin(); at != waiting_.end() && looked < urgentLooks; ++at, ++looked) {
            const ReadAheadJob& job = **at;
            if (job.urgent.load(std::memory_order_relaxed) &&
                job.state.load(std::memory_order_relaxed) == Open) {
                return at;
            }
        }
        return waiting_.end();
    }

    // A worker's life: the next request, read with those that follow it in
    // turn, until the pool stops.
    void work() noexcept {
        WorkerRooms rooms = start_working();
        Lock lock(mutex_);
        while (std::shared_ptr<ReadAheadJob> job = next_request(lock, rooms)) {
            read_in_turn(lock, std::move(job), rooms);
        }
    }

    // Makes the calling thread a worker, and the rooms it keeps.
    static WorkerRooms start_working() noexcept {
        (void)set_current_thread_name("morvane-readahd");
        // The walk wakes a worker and goes on: a worker woken on the walk's
        // processor must not take it from the walk while another stands
        // idle.
        (void)make_current_thread_batch();
        awakeWorkers.fetch_add(1, std::memory_order_relaxed);
        onWorkerThread = true;
        WorkerRooms rooms;
        try {
            rooms.children.reserve(maxRequestsPerFolder);
            rooms.closing.reserve(maxDeferredCloses);
            rooms.letGo.reserve();
        } catch (const std::bad_alloc&) {
            // Less room: the walk closes more itself, and children are
            // allocated as they come.
        }
        return rooms;
    }

    // Waits for the next request to begin and takes it off the queue; before
    // it, lets go of the request read last, closes what waits to be closed
    // and lets go of a walk's leftovers (the walk is the slower, and each
    // batch left lets go of itself there). Nothing once the pool stops.
    // Guarded by `mutex_`, which it releases while it lets go or sleeps.
    std::shared_ptr<ReadAheadJob> next_request(Lock& lock, WorkerRooms& rooms) {
        while (!stopping_) {
            if (rooms.finished) {
                let_go_of_finished(lock, rooms);
            } else if (!toClose_.empty()) {
                rooms.closing.swap(toClose_);
                let_go_unlocked(lock, rooms.closing);
            } else if (leftoversWaiting_.load(std::memory_order_relaxed)) {
                take_waiting_leftovers(rooms.letGo);
                let_go_unlocked(lock, rooms.letGo);
            } else if (const auto next = running_ < allowed() ? pick() : waiting_.end(); next != waiting_.end()) {
                ++running_;
                return take_off_the_queue(next);
            } else {
                sleep(lock);
            }
        }
        awakeWorkers.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }

    std::shared_ptr<ReadAheadJob> take_off_the_queue(Waiting::iterator next) {
        std::shared_ptr<ReadAheadJob> job = *next;
        waiting_.erase(next);
        return job;
    }

    // Lets go of the request read last, with the lock released: it counts as
    // running (for `settle`) until it is gone.
    void let_go_of_finished(Lock& lock, WorkerRooms& rooms) noexcept {
        lock.unlock();
        rooms.finished.reset();
        rooms.children.clear();
        lock.lock();
        if (--running_ == 0) idle_.notify_all();  // for `settle`, rarely waited on
    }

    // Lets go of `batch`, taken off the queue, with the lock released;
    // `settle` counts it gone only then.
    template <class Batch>
    void let_go_unlocked(Lock& lock, Batch& batch) noexcept {
        ++closers_;
        lock.unlock();
        batch.clear();
        lock.lock();
        if (--closers_ == 0) idle_.notify_all();
    }

    // Parks the calling worker until it is woken.
    void sleep(Lock& lock) {
        ++sleepers_;
        awakeWorkers.fetch_sub(1);
        // Leftovers handed over while this worker was on its way here woke
        // nobody: it was awake.
        if (!leftoversWaiting_.load()) wake_.wait(lock);
        awakeWorkers.fetch_add(1, std::memory_order_relaxed);
        --sleepers_;
    }

    // Reads the folder of `job`, then, in the same hold of the lock in which
    // it posts the requests for that folder's subfolders (the next folders of
    // the walk after it, so they go first), takes the next request: with
    // many workers, each taking the lock once more for every folder kept
    // them waiting for one another. Anything else to do first, or fewer
    // workers allowed now, and it goes the long way round (`next_request`).
    // Guarded by `mutex_`, released while it reads.
    void read_in_turn(Lock& lock, std::shared_ptr<ReadAheadJob> job, WorkerRooms& rooms) {
        while (true) {
            const bool wakeAnother = more_than_the_awake_can_take();
            lock.unlock();
            if (wakeAnother) wake_.notify_one();
            rooms.finished.reset();
            rooms.children.clear();
            run(*job, rooms.children);
            lock.lock();
            after_reading(job, rooms.children);
            rooms.finished = std::move(job);  // still running until it is let go
            if (stopping_ || leftoversWaiting_.load(std::memory_order_relaxed) || !toClose_.empty() ||
                running_ > allowed()) {
                return;
            }
            const auto next = pick();
            if (next == waiting_.end()) return;
            job = take_off_the_queue(next);
        }
    }

    // More to take than workers awake: one more goes on (woken by a worker
    // rather than all at once by the thread that let them go). Guarded by
    // `mutex_`.
    bool more_than_the_awake_can_take() noexcept {
        const std::size_t idleAwake = threads_.size() - sleepers_ - running_;
        return waiting_.size() > idleAwake && a_sleeper_could_run() && pick() != waiting_.end();
    }

    // Reads the folder of `job`, and leaves in `children` the requests for
    // its subfolders when they are to be posted.
    static void run(ReadAheadJob& job, std::vector<std::shared_ptr<ReadAheadJob>>& children) noexcept {
        std::uint32_t open = Open;
        if (!job.state.compare_exchange_strong(open, Running, std::memory_order_acquire)) return;
        const ReadingAhead reading;
        // The walk may be waiting for this folder: tell it when it is done,
        // whichever way.
        struct Finished {
            ReadAheadJob& job;
            ~Finished() {
                if (job.awaited.load()) futex_wake(job.state, 1);
            }
        } finished{job};
        if (onWorkerThread && workersHeld.load(std::memory_order_relaxed) != 0) hold();
        // The subfolders' requests are posted from a copy: once the listing
        // is published, it belongs to the walk.
        try {
            job.listing = read(job);
            if (job.listing) children.assign(job.listing->children.begin(), job.listing->children.end());
        } catch (const std::bad_alloc&) {
            job.listing.reset();
            children.clear();
        }
        job.parent.reset();
        if (!job.listing) {
            job.state.store(Dropped);
            return;
        }
        std::uint32_t running = Running;
        if (!job.state.compare_exchange_strong(running, Done)) {
            // Let go by the walk meanwhile, which will not take the listing.
            children.clear();
            job.listing.reset();
        }
    }

    // For tests: stays here while the workers are held.
    static void hold() noexcept {
        heldWorkers.fetch_add(1);
        futex_wake(heldWorkers, INT_MAX);
        while (workersHeld.load() != 0) futex_wait(workersHeld, 1);
        heldWorkers.fetch_sub(1);
    }

    // The status of the parent of `job`'s folder, and of that folder:
    // nothing when it is not a plain folder on the parent's mount (the walk
    // enters no other, and an open must not wake an automounted file
    // system).
    static std::optional<Stat> examine(ReadAheadJob& job) {
        ReadAheadParent& parent = *job.parent;
        if (!parent.ofWorker) {
            std::call_once(parent.examined, [&parent] {
                auto status = metadata(parent.fd.get());
                if (status) parent.status = *status;
            });
        }
        if (!parent.status) return std::nullopt;
        std::optional<Stat> before = job.known;
        if (!before) {
            auto status = status_query(parent.fd.get(), job.name, AT_SYMLINK_NOFOLLOW);
            if (status) before = *status;
        }
        if (!before || !before->is_directory() || before->is_dataless() ||
            !on_same_volume(*before, *parent.status)) {
            return std::nullopt;
        }
        return before;
    }

    // Opens `job`'s folder, of the identity `before`, within the bound on
    // the read-ahead's descriptors; nothing when there is no room or it is
    // not that folder any more.
    static std::optional<std::pair<HeldFd, Stat>> open_folder(ReadAheadJob& job, const Stat& before) {
        if (!reserve_descriptor()) return std::nullopt;
        auto opened = open_raw(job.parent->fd.get(), job.name, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
        HeldFd fd(opened ? std::move(*opened) : UniqueFd());
        if (!fd) return std::nullopt;
        auto after = metadata(fd.get());
        if (!after || after->identity() != before.identity() || after->is_dataless()) return std::nullopt;
        return std::pair(std::move(fd), *after);
    }

    static std::unique_ptr<ReadAheadListing> read(ReadAheadJob& job) {
        const std::optional<Stat> before = examine(job);
        if (!before) return nullptr;
        auto opened = open_folder(job, *before);
        if (!opened) return nullptr;
        auto& [fd, after] = *opened;

        // Read into the worker's own buffer, then kept at its size.
        thread_local std::array<std::byte, ReadAheadListing::bufferSize> read;
        const ::ssize_t count = ::getdents64(fd.get(), read.data(), read.size());
        if (count <= 0) return nullptr;
        // A folder larger than one buffer is left to the walk.
        std::byte probe[512];  // room for any one record
        if (::getdents64(fd.get(), probe, sizeof probe) != 0) return nullptr;
        auto listing = std::make_unique<ReadAheadListing>();
        listing->identity = after.identity();
        listing->records.assign(read.data(), read.data() + count);
        const std::span<const std::byte> records(listing->records);
        std::size_t examined = 0;
        for (std::size_t offset = 0; offset < records.size();) {
            auto record = parse_directory_record(records, offset);
            if (!record) return nullptr;
            offset += record->length;
            if (examined_ahead(record->type)) ++examined;
        }
        listing->statuses.reserve(examined);
        listing->found.reserve(examined);
        // The subfolders, as indexes of their statuses.
        std::array<std::uint32_t, maxRequestsPerFolder> subfolders;
        std::array<std::string_view, maxRequestsPerFolder> subfolderNames;
        std::size_t subfolderCount = 0;
        for (std::size_t offset = 0; offset < records.size();) {
            if (job.state.load(std::memory_order_relaxed) == Dropped) return nullptr;
            auto record = parse_directory_record(records, offset);
            if (!record) return nullptr;
            offset += record->length;
            if (record->name == "." || record->name == "..") continue;
            if (!examined_ahead(record->type)) continue;
            const std::size_t index = listing->statuses.size();
            // A failed query leaves the status as made, all zero.
            Stat& status = listing->statuses.emplace_back();
            const bool found =
                static_cast<bool>(status_query_into(fd.get(), record->name, AT_SYMLINK_NOFOLLOW, status));
            if (record->type == DT_DIR && found && subfolderCount < subfolders.size()) {
                subfolders[subfolderCount] = static_cast<std::uint32_t>(index);
                subfolderNames[subfolderCount++] = record->name;
            }
            listing->found.push_back(found ? 1 : 0);
        }
        listing->count_bytes();
        // The folder stays open for the walk, and the walk enters its
        // subfolders next once it is here: ask for them now, in the order the
        // walk meets them.
        listing->folder = std::make_shared<ReadAheadParent>(std::move(fd), after);
        listing->children.reserve(subfolderCount);
        for (std::size_t i = 0; i < subfolderCount; ++i) {
            auto child = std::make_shared<ReadAheadJob>(listing->folder, subfolderNames[i], job.place.child(i));
            child->known = listing->statuses[subfolders[i]];
            listing->children.push_back(std::move(child));
        }
        return listing;
    }

    static Leftovers reserved_leftovers() {
        Leftovers leftovers;
        leftovers.reserve();
        return leftovers;
    }

    static std::vector<HeldFd> reserved_closes() {
        std::vector<HeldFd> closes;
        closes.reserve(maxDeferredCloses);
        return closes;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    Waiting waiting_;  // guarded by `mutex_`
    // The requests whose listing a worker finished, until the walk takes it
    // or lets it go (`let_descriptors_go` lets go of those left).
    std::vector<std::weak_ptr<ReadAheadJob>> finished_;  // guarded by `mutex_`
    static constexpr std::size_t sweepEvery = 256;
    // Waiting requests a worker held back looks through for one the walk
    // needs soon: those come first in the walk's order but for the folders
    // below the ones listed in front of them.
    static constexpr std::size_t urgentLooks = 64;
    std::size_t sinceSweep_ = 0;                         // guarded by `mutex_`
    std::size_t sleepers_ = 0;                           // guarded by `mutex_`
    std::size_t running_ = 0;                            // guarded by `mutex_`
    // Requests the walk took off the queue to read itself (`read_next_here`):
    // they do not count against the workers allowed, or a worker done with
    // its folder would sleep until the walk was done with its own.
    std::size_t walkReading_ = 0;                        // guarded by `mutex_`
    std::size_t closers_ = 0;                            // guarded by `mutex_`
    bool stopping_ = false;                              // guarded by `mutex_`
    bool heldBack_ = false;                              // guarded by `mutex_`
    bool releasing_ = false;                             // guarded by `mutex_`
    std::vector<HeldFd> toClose_ = reserved_closes();    // guarded by `mutex_`
    std::mutex leftoversMutex_;  // taken after `mutex_` when both are
    Leftovers leftovers_ = reserved_leftovers();  // guarded by `leftoversMutex_`
    std::atomic<bool> leftoversWaiting_{false};   // whether `leftovers_` holds a batch
    std::vector<std::thread> threads_;
};

// Never torn down: an engine call may still be running on another thread
// while the program exits, and it must not find the pool destroyed under it.
// The process's end stops the waiting workers.
ReadAheadWorkers& workers() {
    static ReadAheadWorkers& instance = *new ReadAheadWorkers;
    return instance;
}

// Hands the calling thread's leftovers to the workers; with `now`, lets go
// here of what they cannot take.
void hand_over_leftovers(bool now) noexcept {
    if (walkLeftoversGone) return;
    Leftovers& held = walkLeftovers.held;
    if (held.empty()) return;
    ReadAheadWorkers* pool = runningWorkers.load(std::memory_order_acquire);
    if (pool != nullptr && !in_forked_child() && pool->take_leftovers(held)) return;
    if (now) held.clear();
}

// Keeps `item` among the calling thread's leftovers, or lets it go here when
// there are no workers or no room.
template <class Item>
void keep_for_workers(std::vector<Item>& kind, Item&& item) noexcept {
    if (kind.size() >= kind.capacity() || runningWorkers.load(std::memory_order_relaxed) == nullptr ||
        in_forked_child()) {
        return;  // `item` goes with the caller's copy
    }
    kind.push_back(std::move(item));
    if (walkLeftovers.held.size() >= leftoversPerHandOver) hand_over_leftovers(false);
}

}  // namespace

void let_go(std::unique_ptr<ReadAheadListing> listing) noexcept {
    if (!listing) return;
    // No longer ahead of the walk: the bound on listings has room for the
    // next from now on, not only once a worker frees it.
    listing->retire();
    if (walkLeftoversGone) return;
    keep_for_workers(walkLeftovers.held.listings, std::move(listing));
}

void let_go(std::shared_ptr<ReadAheadParent> folder) noexcept {
    // Held elsewhere too (by its listing, or the requests for its subfolders),
    // it is only one reference less here.
    if (!folder || walkLeftoversGone || folder.use_count() > 1) return;
    keep_for_workers(walkLeftovers.held.folders, std::move(folder));
}

namespace {

void let_go(std::shared_ptr<ReadAheadJob> job) noexcept {
    if (!job || walkLeftoversGone) return;
    keep_for_workers(walkLeftovers.held.jobs, std::move(job));
}

void let_go(std::vector<std::shared_ptr<ReadAheadJob>> jobs) noexcept {
    if (jobs.empty() || walkLeftoversGone) return;
    keep_for_workers(walkLeftovers.held.jobLists, std::move(jobs));
}

}  // namespace

ReadAheadParent::~ReadAheadParent() {
    if (!ofWorker) return;
    if (onWorkerThread || holdingWorkersLock || in_forked_child()) return;
    if (ReadAheadWorkers* pool = runningWorkers.load(std::memory_order_acquire)) pool->close_later(fd);
}

std::shared_ptr<ReadAheadParent> share_with_read_ahead(UniqueFd& fd) noexcept {
    // Past the bound, the folders below this one are not asked for: a
    // request keeps its parent open until it is read.
    if (!fd || !reserve_descriptor()) return nullptr;
    try {
        return std::make_shared<ReadAheadParent>(std::move(fd));
    } catch (const std::bad_alloc&) {
        heldDescriptors.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;  // `fd` stays the stream's
    }
}

int folder_fd(const ReadAheadParent& folder) noexcept {
    return folder.fd.get();
}

void read_ahead_walk_ended() noexcept {
    if (!walkLeftoversGone) walkLeftovers.held.clear();
    // A walk that met a full descriptor table held the read-ahead to fewer
    // for the rest of it; the next starts from the share again.
    descriptorBound.store(descriptorShare.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // A forked child has no workers, and their lock may have been held when
    // it was made.
    if (in_forked_child()) return;
    if (ReadAheadWorkers* pool = runningWorkers.load(std::memory_order_acquire)) {
        pool->let_go_leftovers_here();
        pool->close_deferred();
    }
}

bool made_descriptor_room(int error) noexcept {
    if ((error != EMFILE && error != ENFILE) || onWorkerThread || readingAhead || holdingWorkersLock ||
        in_forked_child()) {
        return false;
    }
    ReadAheadWorkers* pool = runningWorkers.load(std::memory_order_acquire);
    if (pool == nullptr) return false;
    const bool madeRoom = pool->let_descriptors_go();
    errno = error;  // the caller's failure, whatever the closes left there
    return madeRoom;
}

ReadAheadListing::ReadAheadListing() {
    liveListings.fetch_add(1, std::memory_order_relaxed);
}
ReadAheadListing::~ReadAheadListing() {
    drop_children();
    retire();
}

void ReadAheadListing::retire() noexcept {
    if (retired_) return;
    retired_ = true;
    liveListingBytes.fetch_sub(counted_, std::memory_order_relaxed);
    liveListings.fetch_sub(1, std::memory_order_relaxed);
    if (ReadAheadWorkers* pool = runningWorkers.load(std::memory_order_acquire)) pool->listing_released();
}

void ReadAheadListing::count_bytes() noexcept {
    const std::size_t now = records.capacity() + statuses.capacity() * sizeof(Stat) + found.capacity();
    liveListingBytes.fetch_add(now - counted_, std::memory_order_relaxed);
    counted_ = now;
}

void ReadAheadListing::drop_children() noexcept {
    drop_all(children);
    children.clear();
}

void ReadAheadListing::let_children_go() noexcept {
    drop_all(children);
    let_go(std::exchange(children, {}));
}

int ReadAheadListing::folder_fd() const noexcept {
    return folder ? folder->fd.get() : -1;
}

ReadAheadPlace::ReadAheadPlace(const ReadAheadPlace& other) : size_(other.size_) {
    if (other.deep_) {
        deep_ = std::make_unique_for_overwrite<std::uint16_t[]>(size_);
        std::copy_n(other.deep_.get(), size_, deep_.get());
    } else {
        std::copy_n(other.near_.data(), size_, near_.data());
    }
}

ReadAheadPlace::ReadAheadPlace(ReadAheadPlace&& other) noexcept
    : size_(std::exchange(other.size_, 0)), deep_(std::move(other.deep_)) {
    if (!deep_) std::copy_n(other.near_.data(), size_, near_.data());
}

ReadAheadPlace& ReadAheadPlace::operator=(const ReadAheadPlace& other) {
    if (this != &other) *this = ReadAheadPlace(other);
    return *this;
}

ReadAheadPlace& ReadAheadPlace::operator=(ReadAheadPlace&& other) noexcept {
    if (this != &other) {
        size_ = std::exchange(other.size_, 0);
        deep_ = std::move(other.deep_);
        if (!deep_) std::copy_n(other.near_.data(), size_, near_.data());
    }
    return *this;
}

ReadAheadPlace ReadAheadPlace::child(std::size_t index) const {
    const std::span<const std::uint16_t> above = steps();
    ReadAheadPlace below;
    below.size_ = size_ + 1;
    std::uint16_t* into = below.near_.data();
    if (below.size_ > nearSteps) {
        below.deep_ = std::make_unique_for_overwrite<std::uint16_t[]>(below.size_);
        into = below.deep_.get();
    }
    std::copy(above.begin(), above.end(), into);
    into[size_] = static_cast<std::uint16_t>(std::min<std::size_t>(index, UINT16_MAX));
    return below;
}

std::strong_ordering ReadAheadPlace::operator<=>(const ReadAheadPlace& other) const noexcept {
    const std::span<const std::uint16_t> mine = steps();
    const std::span<const std::uint16_t> theirs = other.steps();
    return std::lexicographical_compare_three_way(mine.begin(), mine.end(), theirs.begin(), theirs.end());
}

bool ReadAheadPlace::operator==(const ReadAheadPlace& other) const noexcept {
    return std::ranges::equal(steps(), other.steps());
}

ReadAheadRequests::ReadAheadRequests() noexcept = default;
ReadAheadRequests::ReadAheadRequests(ReadAheadPlace place) noexcept : place_(std::move(place)) {}
ReadAheadRequests::~ReadAheadRequests() {
    clear();
}
ReadAheadRequests::ReadAheadRequests(ReadAheadRequests&&) noexcept = default;
ReadAheadRequests& ReadAheadRequests::operator=(ReadAheadRequests&& other) noexcept {
    if (this != &other) {
        clear();
        parent_ = std::move(other.parent_);
        jobs_ = std::move(other.jobs_);
        place_ = std::move(other.place_);
        adopted_ = other.adopted_;
    }
    return *this;
}

ReadAheadWalkStep::ReadAheadWalkStep() noexcept {
    walk_step_began();
}

ReadAheadWalkStep::~ReadAheadWalkStep() {
    hand_over_leftovers(true);
    walk_step_ended();
}

namespace {

void look_again_at_the_machine() noexcept {
    foldersSinceLook.store(0, std::memory_order_relaxed);
}

// Whether folders read ahead pay right now: the processors the process may
// use have room beside the walk for workers (`workers_with_room_now`: not
// before it has been judged), and as many workers as they have room for may
// read ahead; or the walk waits for the disk, and every worker may. Looked at
// again every `foldersPerLook` folders.
bool read_ahead_pays() noexcept {
    if (!machineLookedAt.load(std::memory_order_relaxed)) return true;
    const std::uint32_t every = roomJudged.load(std::memory_order_relaxed) ? foldersPerLook : foldersPerFirstLook;
    if (foldersSinceLook.fetch_add(1, std::memory_order_relaxed) % every != 0) {
        return machineIdle.load(std::memory_order_relaxed);
    }
    const bool diskBound = this_walk_waits_for_the_disk(
        waitingForTheDisk.load(std::memory_order_relaxed) ? stillDiskBoundShare : diskBoundShare);
    waitingForTheDisk.store(diskBound, std::memory_order_relaxed);
    const std::optional<std::size_t> room = workers_with_room_now();
    roomJudged.store(room.has_value(), std::memory_order_relaxed);
    const bool idle = room.value_or(0) > 0 || diskBound;
    allowedWorkers.store(diskBound ? maxWorkers : room.value_or(0), std::memory_order_relaxed);
    machineIdle.store(idle, std::memory_order_relaxed);
    return idle;
}

}  // namespace

bool ReadAheadRequests::wanted() noexcept {
    if (fault_injection_installed() || in_forked_child()) return false;
    prepare_the_descriptor_table();
    // The workers start the first time read-ahead pays: a process whose
    // walks never need them (one processor and a warm cache) keeps to its
    // own threads, and the kernel then takes no reference on a descriptor
    // for each call made on it, as it must once other threads share them.
    return read_ahead_pays() && workers().available();
}

void ReadAheadRequests::ask(const std::shared_ptr<ReadAheadParent>& folder,
                            std::span<const std::string_view> names) {
    if (adopted_ || !folder || names.empty() || jobs_.size() >= maxRequestsPerFolder) return;
    if (!parent_) parent_ = folder;
    const std::size_t first = jobs_.size();
    const std::size_t count = std::min(names.size(), maxRequestsPerFolder - first);
    for (std::size_t i = 0; i < count; ++i) {
        jobs_.push_back(std::make_shared<ReadAheadJob>(parent_, names[i], place_.child(first + i)));
        // Asked by the walk from the folder it is reading: it needs them soon.
        jobs_.back()->urgent.store(true, std::memory_order_relaxed);
    }
    workers().post(std::span(jobs_).subspan(first, count));
}

std::unique_ptr<ReadAheadListing> ReadAheadRequests::take(std::string_view name,
                                                          const ObjectIdentity& identity,
                                                          ReadAheadPlace& place) {
    const auto found =
        std::find_if(jobs_.begin(), jobs_.end(),
                     [name](const std::shared_ptr<ReadAheadJob>& job) { return job->name == name; });
    if (found == jobs_.end()) {
        place = place_.child(maxRequestsPerFolder);
        return nullptr;
    }
    std::shared_ptr<ReadAheadJob> job = std::move(*found);
    jobs_.erase(found);
    // Let go by a worker, whichever way this ends.
    struct LetGo {
        std::shared_ptr<ReadAheadJob>& job;
        ~LetGo() { let_go(std::move(job)); }
    } letGo{job};
    // A folder a worker is reading now is worth a short wait: it is nearly
    // always done sooner than the walk would read it, and its subfolders are
    // then asked for already. One not begun the walk reads itself.
    // Meanwhile the walk reads the folders not begun, those it comes to
    // soonest after this one, as a worker would: with few workers the folder
    // it needs next is nearly always the one a worker is at, and the walk's
    // processor stood idle for most of the walk. Not while the walk waits
    // for the disk: the worker's read is then one of many waiting beside it,
    // and another would only queue. The reading counts towards the wait, so
    // that a worker taken off its processor holds the walk no longer than
    // before.
    if (job->state.load() == Running) {
        const bool forTheDisk = waitingForTheDisk.load(std::memory_order_relaxed);
        const auto deadline =
            std::chrono::steady_clock::now() + (forTheDisk ? inFlightDiskWait : inFlightWait);
        ReadAheadWorkers* pool = runningWorkers.load(std::memory_order_acquire);
        if (pool != nullptr && !forTheDisk) {
            while (job->state.load() == Running && pool->read_next_here() &&
                   std::chrono::steady_clock::now() < deadline) {
            }
        }
        job->awaited.store(true);
        while (job->state.load() == Running) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds::zero()) break;
            futex_wait(job->state, Running, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
        }
        // A worker still at it was taken off its processor, or waits for
        // the disk: the machine is looked at again before the next folder,
        // and the walk stops asking if it is busy (a worker waiting for the
        // disk does not count as runnable, so a cold cache goes on).
        if (job->state.load() == Running) look_again_at_the_machine();
    }
    const std::uint32_t state = job->state.exchange(Dropped, std::memory_order_acq_rel);
    // Only a finished request has left the workers' queue, which is ordered
    // by place and read under the workers' lock.
    if (state == Done) {
        place = std::move(job->place);
    } else {
        place = job->place;
    }
    const bool ready = state == Done && job->listing && job->listing->identity == identity;
    if (!ready) return nullptr;
    // The request goes with its listing, to be let go with it.
    std::unique_ptr<ReadAheadListing> listing = std::move(job->listing);
    listing->request = std::move(job);
    return listing;
}

void ReadAheadRequests::adopt(ReadAheadListing& listing) noexcept {
    clear();
    // A folder its worker could not keep open has no requests to take over:
    // the walk asks for its subfolders itself.
    if (!listing.folder) return;
    adopted_ = true;
    parent_ = listing.folder;
    jobs_ = std::move(listing.children);
    listing.children.clear();
    // The walk is in this folder now: its subfolders are needed soon, and
    // workers held back by folders further on may go on for those not begun.
    bool notBegun = false;
    for (const std::shared_ptr<ReadAheadJob>& job : jobs_) {
        if (job->state.load(std::memory_order_relaxed) != Open) continue;
        job->urgent.store(true, std::memory_order_relaxed);
        notBegun = true;
    }
    if (notBegun && workersHeldBack.load(std::memory_order_relaxed)) {
        if (ReadAheadWorkers* pool = runningWorkers.load(std::memory_order_acquire)) pool->urgent_requests();
    }
}

void ReadAheadRequests::clear() noexcept {
    drop_all(jobs_);
    let_go(std::exchange(jobs_, {}));
    let_go(std::move(parent_));
}

std::size_t read_ahead_settle() noexcept {
    hand_over_leftovers(true);
    return workers().settle();
}

std::size_t read_ahead_held_descriptors() noexcept {
    return heldDescriptors.load(std::memory_order_relaxed);
}

void read_ahead_hold_workers(bool hold) noexcept {
    workersHeld.store(hold ? 1 : 0);
    if (!hold) futex_wake(workersHeld, INT_MAX);
}

void read_ahead_await_a_held_worker() noexcept {
    for (std::uint32_t held = heldWorkers.load(); held == 0; held = heldWorkers.load()) {
        futex_wait(heldWorkers, held);
    }
}

std::size_t read_ahead_folders_read_by_walk() noexcept {
    return foldersReadByWalk.load(std::memory_order_relaxed);
}

void read_ahead_regardless_of_load(bool regardless, std::size_t workers) noexcept {
    machineLookedAt.store(!regardless, std::memory_order_relaxed);
    allowedWorkers.store(regardless ? std::min(workers, maxWorkers) : maxWorkers, std::memory_order_relaxed);
}

}  // namespace mvengine::platform::internal
