// The work that reads file contents for the duplicate searches: a small
// runner that spreads one job per item over a few worker threads and gives
// the results back in item order, and the three fingerprint jobs of the
// finder's passes (head and tail, samples, whole content) with the opening
// and positioned reading they share.
//
// A file is read only after the open file has been proven to be the one the
// walk saw (device, inode, modification time to the nanosecond, logical
// size), and it is proven again after the last read, so a file changed
// between walk and hash is never fingerprinted as if it were the same file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/blake3_hash.h"
#include "platform/descriptors.h"
#include "platform/errors.h"
#include "platform/held_folders.h"

namespace mvengine::parallel {

// Why one file could not be fingerprinted.
enum class Fail : std::uint8_t {
    Stopped,     // the stop flag was raised before a read
    Unreadable,  // could not be opened, examined or read
    Changed,     // not the file the walk saw any more, or it ended early
};

// A file as the walk saw it.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_secs = 0;
    std::int64_t mtime_nanos = 0;
    std::uint64_t size = 0;  // logical bytes

    bool operator==(const Identity&) const = default;
};

// Progress of a search. Called from several worker threads at once.
class Observer {
public:
    virtual ~Observer() = default;
    // After every successful read made for hashing.
    virtual void chunk_read(std::uint64_t bytes) = 0;
    // Once per directory the finder takes from its walk stack.
    virtual void dir_visited() = 0;
};

class NoObserver final : public Observer {
public:
    void chunk_read(std::uint64_t) override {}
    void dir_visited() override {}
};

// Shared by every worker of one pass.
struct ReadContext {
    std::atomic<bool>& stop;
    Observer& observer;
    std::atomic<std::uint64_t>& bytes_read;
};

// The worker threads of a pass are made by a spawner; tests replace it to
// make a start fail.
using Spawner = std::function<std::thread(std::function<void()>)>;
Spawner default_spawner();

// Worker threads for a search: the processors the process may use, at most
// 4; 2 when that is not known.
inline constexpr std::size_t maxWorkers = 4;
std::size_t default_workers();

namespace detail {
// Runs `run_one(i, w)` for i in [0, count) on min(workers, count) threads
// (the caller's own thread when either is at most 1), w being the number of
// the thread running it (below that count), handing items out one at a time
// and taking none once `stop` is raised. Returns after every started thread
// has ended; a job that threw, or a thread that could not start, raises
// `stop` and is rethrown then.
void run_items(std::size_t count, std::size_t workers, std::atomic<bool>& stop,
               const std::function<void(std::size_t, std::size_t)>& run_one, const Spawner& spawn);
}  // namespace detail

// One job per item on up to `workers` threads; the result of item i is in
// slot i, and a slot stays empty only when the pass stopped before its item
// was taken. A job that takes a second argument is also given the number of
// the worker running it (below `workers`), for state of that worker's own.
template <class Item, class Result, class Job>
std::vector<std::optional<Result>> parallel(std::span<const Item> items, std::size_t workers,
                                            std::atomic<bool>& stop, const Job& job,
                                            const Spawner& spawn = default_spawner()) {
    std::vector<std::optional<Result>> slots(items.size());
    std::mutex slotsMutex;
    detail::run_items(
        items.size(), workers, stop,
        [&](std::size_t index, [[maybe_unused]] std::size_t worker) {
            Result result = [&] {
                if constexpr (std::is_invocable_v<const Job&, const Item&, std::size_t>) {
                    return job(items[index], worker);
                } else {
                    return job(items[index]);
                }
            }();
            std::lock_guard lock(slotsMutex);
            slots[index].emplace(std::move(result));
        },
        spawn);
    return slots;
}

// What a fingerprint job is given: an inode's first name and its identity.
struct HashItem {
    std::string path;
    Identity identity;
};

// Opens files by path as `open` does (no link followed at any level). Where
// the kernel resolves a whole path without following links, each file is
// opened in that one call; elsewhere the opener walks to the file's folder
// and keeps it open, so that a worker given the files of one folder in a row
// walks to that folder from "/" once. What is opened is proven by its
// identity all the same. One per thread.
class FolderOpener {
public:
    platform::PlatformResult<platform::UniqueFd> open_file(std::string_view path);

private:
    // The resolving open was refused: folders are walked to instead.
    bool walks_ = false;
    // The folders above the last one, held for the walk to the next.
    static constexpr std::size_t heldLimit = 16;
    platform::HeldFolders folders_{heldLimit};
    std::string folder_;
    int fd_ = -1;  // borrowed from `folders_`
};

// Opens `path` read-only without following a link at any level (through
// `opener` when given), and proves that it is the regular file of `identity`.
std::expected<platform::UniqueFd, Fail> open(const std::string& path, const Identity& identity,
                                             FolderOpener* opener = nullptr);

// Fills `buffer` from `offset`: `Stopped` when the stop flag is raised,
// `Changed` at an early end of the file, `Unreadable` for any other failure.
// Counts the bytes and tells the observer.
std::expected<void, Fail> read_range(int fd, std::uint64_t offset, std::span<std::byte> buffer,
                                     const ReadContext& context);

struct HeadTail {
    blake3_hash::Digest fingerprint{};
    bool whole = false;  // the two ranges covered the file
};
using HeadTailResult = std::expected<HeadTail, Fail>;
using DigestResult = std::expected<blake3_hash::Digest, Fail>;

// The first pass: the first min(size, prefix) bytes followed by the last
// min(prefix, size - head) bytes.
HeadTailResult head_tail_job(const HashItem& item, std::uint64_t prefix, const ReadContext& context,
                             FolderOpener* opener = nullptr);
// The second pass: up to `samples` evenly spaced windows of `prefix` bytes
// between the head and a tail of `prefix` bytes.
DigestResult sample_job(const HashItem& item, std::uint64_t prefix, std::uint64_t samples,
                        const ReadContext& context, FolderOpener* opener = nullptr);
// The third pass: the whole content, in reads of max(chunk, 4096) bytes.
DigestResult full_job(const HashItem& item, std::uint64_t chunk, const ReadContext& context,
                      FolderOpener* opener = nullptr);

// The start of sample window `index` of `count` in a middle span whose last
// window may start at `lastStart`, relative to the end of the head.
std::uint64_t window_start(std::uint64_t index, std::uint64_t count, std::uint64_t lastStart) noexcept;

}  // namespace mvengine::parallel
