// Folders read ahead of a depth-first walk.
//
// A walk that lists a folder learns the names of the subfolders it will enter
// next. While it walks the first of them, a few read-ahead workers of the
// process list the others and take the status of their files, so that when
// the walk gets there the listing and the statuses are ready: on a warm cache
// the status queries then run side by side with the walk, and on a cold one
// the disk serves several folders at once instead of one query at a time.
//
// The walk never waits for a worker. It takes a listing only once it is
// complete; a folder whose listing is not ready yet (not begun, or begun by a
// worker that is still at it or was taken off its processor) the walk reads
// itself, and the worker's late result is dropped; nor does it wait for the
// workers' lock. Workers sleep between folders, never spin, and keep at most
// a fixed number of finished listings waiting; they list only folders of one
// buffer's size and only on the parent's mount. A process limited to one
// processor starts no workers; the walk asks only while the machine has
// processors to spare (few runnable threads), and while it finds too few
// listings ready it stops asking for a while. Not for use outside engine/src/platform/.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace mvengine::platform::internal {

// The listing of one folder as a worker read it: the records of one
// `getdents64` that reached the end of the folder, and the status of every
// record that may be a regular file (DT_REG or DT_UNKNOWN), in record order.
struct ReadAheadListing {
    static constexpr std::size_t bufferSize = 16384;

    ReadAheadListing();
    ~ReadAheadListing();
    ReadAheadListing(const ReadAheadListing&) = delete;
    ReadAheadListing& operator=(const ReadAheadListing&) = delete;

    ObjectIdentity identity;
    std::size_t filled = 0;
    std::vector<Stat> statuses;
    std::vector<std::uint8_t> found;  // per examined record: 1 when its query succeeded
    std::byte buffer[bufferSize];
};

struct ReadAheadJob;
struct ReadAheadParent;

// The read-ahead requests of one open folder of the walk: the subfolders it
// asked for, until the folder's stream ends. Dropping it drops every request
// not taken yet. Used by the walking thread only.
class ReadAheadRequests {
public:
    ReadAheadRequests() noexcept;
    ~ReadAheadRequests();
    ReadAheadRequests(ReadAheadRequests&&) noexcept;
    ReadAheadRequests& operator=(ReadAheadRequests&&) noexcept;

    // Whether a walk should ask at all now: workers exist, no fault injector
    // is installed (its calls must stay on the walking thread, in walk
    // order), and the walk has not been finding too few listings ready.
    static bool wanted() noexcept;

    // Asks for the subfolders `names` of the folder open as `dirfd`, the one
    // the walk will enter first first. Requests beyond a folder's limit are
    // not made.
    void ask(int dirfd, std::span<const std::string_view> names);

    // The listing of `name` when a worker finished it and it is the folder
    // `identity`; nothing otherwise (then the caller reads the folder
    // itself). The request is gone either way.
    std::unique_ptr<ReadAheadListing> take(std::string_view name, const ObjectIdentity& identity);

    // Drops every request.
    void clear() noexcept;

private:
    std::shared_ptr<ReadAheadParent> parent_;
    std::vector<std::shared_ptr<ReadAheadJob>> jobs_;
};

// For tests: blocks until the workers have taken every request they can and
// none is reading a folder, then answers how many read-ahead requests and
// listings are still alive. The pacing starts afresh (not paused).
std::size_t read_ahead_settle() noexcept;

// For tests: asks for read-ahead whether or not the machine's processors are
// busy with other work (the walk then still judges how many listings are
// ready).
void read_ahead_regardless_of_load(bool regardless) noexcept;

}  // namespace mvengine::platform::internal
