// Folders read ahead of a depth-first walk.
//
// A walk that lists a folder learns the names of the subfolders it will enter
// next. While it walks the first of them, the process's read-ahead workers
// (one for each processor it may use but the walk's, up to a bound) list the
// others and take the status of their files, and each folder a worker lists
// has its own subfolders asked for in turn, so the workers run ahead of the
// walk through the tree in the order the walk will come, nearest first. When
// the walk gets to a folder its listing and statuses are ready, the statuses
// of its subfolders too, and the folder itself is open: on a warm cache the
// walk then makes no system call for a folder but the close, and on a cold
// one the disk serves several folders at once instead of one query at a time.
// What the walk is done with (the requests, the listings, the folders their
// workers opened) it hands back to the workers to let go.
//
// The walk takes a listing only once it is complete and of the folder it
// enters (the identity of the status it holds for the name). It waits,
// briefly and without spinning, only for a folder a worker is reading at that
// moment, and meanwhile reads the next folders not begun, as a worker would;
// a folder not begun (or one whose worker is still at it after the wait:
// taken off its processor) the walk reads itself, and the worker's late
// result is dropped; nor does it wait for the workers' lock but to hand back
// a folder it read ahead. Workers sleep between folders, never spin, keep at
// most a fixed number and size of finished listings (past a share of the
// bound only for the folders the walk is in), and list only folders of one
// buffer's size and only on the parent's mount.
//
// Every descriptor the read-ahead holds (the folders its workers opened, the
// walk's own folders while requests still use them, those waiting to be
// closed) counts against one bound, a share of the process's limit on open
// files, so that the walk's own opens find room; and an open of the walk that
// meets a full table all the same has the read-ahead let go at once of all
// it can (`made_descriptor_room`) and is made again, so that no folder is
// left out for the read-ahead's sake.
//
// The walk asks while the processors the process may use have room beside
// it for workers (two processors or more, and some of them idle but for its
// own work: platform/machine_look.h), and as many workers read ahead as they
// have room for; or while it waits for the disk itself, whatever the
// processors (then the workers' reads wait beside the walk's); it looks again
// every few hundred folders and whenever a wait outlasts a worker. Not for
// use outside engine/src/platform/.
#pragma once

#include <dirent.h>

#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptors.h"
#include "platform/status.h"

namespace mvengine::platform::internal {

struct ReadAheadJob;
struct ReadAheadParent;

// Where a folder comes in the walk's order: the positions, among the
// subfolders listed, of the folders that lead to it from the walk's root.
// Folders the walk comes to sooner compare smaller. The steps of a place
// within the usual depth of a tree are kept in the place itself: one is made
// for every folder asked for, on a worker, and let go on the walk's thread.
class ReadAheadPlace {
public:
    ReadAheadPlace() noexcept = default;
    ReadAheadPlace(const ReadAheadPlace& other);
    ReadAheadPlace(ReadAheadPlace&& other) noexcept;
    ReadAheadPlace& operator=(const ReadAheadPlace& other);
    ReadAheadPlace& operator=(ReadAheadPlace&& other) noexcept;
    ~ReadAheadPlace() = default;

    ReadAheadPlace child(std::size_t index) const;
    std::span<const std::uint16_t> steps() const noexcept {
        return {deep_ ? deep_.get() : near_.data(), size_};
    }
    std::strong_ordering operator<=>(const ReadAheadPlace& other) const noexcept;
    bool operator==(const ReadAheadPlace& other) const noexcept;

private:
    static constexpr std::size_t nearSteps = 26;
    std::uint32_t size_ = 0;
    std::array<std::uint16_t, nearSteps> near_{};
    std::unique_ptr<std::uint16_t[]> deep_;  // the steps, when more than `nearSteps`
};

// Whether a worker takes the status of a record of type `type` (a DT_*
// value): what may be a regular file, and folders and links, whose status
// the walk would otherwise query itself (a folder before entering it, a
// link to tell what it is).
inline bool examined_ahead(unsigned char type) noexcept {
    return type == DT_REG || type == DT_UNKNOWN || type == DT_DIR || type == DT_LNK;
}

// Whether a status a worker took is delivered with its entry: that of a
// regular file, a folder or a link (none followed). Any other kind is left
// to the walk's own query, as in a stream read by the walk.
inline bool delivered_ahead(const Stat& status) noexcept {
    return status.is_regular() || status.is_directory() || status.is_symlink();
}

// The listing of one folder as a worker read it: the records of one
// `getdents64` that reached the end of the folder, and the status of every
// record `examined_ahead`, in record order.
struct ReadAheadListing {
    static constexpr std::size_t bufferSize = 16384;

    ReadAheadListing();
    ~ReadAheadListing();
    ReadAheadListing(const ReadAheadListing&) = delete;
    ReadAheadListing& operator=(const ReadAheadListing&) = delete;

    // Lets go of the requests for the subfolders (the walk does not take
    // them over).
    void drop_children() noexcept;
    // The same on the walk's thread: the requests are let go by a worker
    // (`let_go`).
    void let_children_go() noexcept;

    // Counts the memory its records and statuses take towards the bound on
    // listings (again when they grew since).
    void count_bytes() noexcept;
    // Counts it out of the bound on listings: the walk is done with it.
    void retire() noexcept;

    // The folder's descriptor, held open by the worker that listed it (of
    // `identity`, opened relative to its parent without following a link),
    // or -1 when it had none to spare.
    int folder_fd() const noexcept;

    ObjectIdentity identity;
    // The records of the folder's one read, kept at their own size (most
    // folders fill a small part of a buffer): many listings ahead of the walk
    // then take little memory.
    std::vector<std::byte> records;
    std::vector<Stat> statuses;
    std::vector<std::uint8_t> found;  // per examined record: 1 when its query succeeded
    // The folder itself, open: the walk's stream of it reads through this
    // descriptor instead of opening the folder again, and the requests for
    // its subfolders open them relative to it.
    std::shared_ptr<ReadAheadParent> folder;
    // The subfolders the worker asked for in turn, listed ahead while the
    // walk is still elsewhere; the walk's stream of this folder takes them
    // over (see `ReadAheadRequests::adopt`).
    std::vector<std::shared_ptr<ReadAheadJob>> children;
    // The request this listing answers, once the walk took it: let go with
    // it.
    std::shared_ptr<ReadAheadJob> request;

private:
    std::size_t counted_ = 0;  // bytes counted by `count_bytes`
    bool retired_ = false;
};

// The read-ahead requests of one open folder of the walk: the subfolders it
// asked for, until the folder's stream ends. Dropping it drops every request
// not taken yet. Used by the walking thread only.
class ReadAheadRequests {
public:
    ReadAheadRequests() noexcept;
    // The requests of the folder at `place` in the walk's order.
    explicit ReadAheadRequests(ReadAheadPlace place) noexcept;
    ~ReadAheadRequests();
    ReadAheadRequests(ReadAheadRequests&&) noexcept;
    ReadAheadRequests& operator=(ReadAheadRequests&&) noexcept;

    // Whether a walk should ask at all now: workers exist, no fault injector
    // is installed (its calls must stay on the walking thread, in walk
    // order), and the machine has processors to spare.
    static bool wanted() noexcept;

    // Asks for the subfolders `names` of the walk's folder `folder`
    // (`share_with_read_ahead`), the one the walk will enter first first.
    // Requests beyond a folder's limit are not made, nor any once the
    // requests were adopted from a listing (its worker asked for the same
    // subfolders already).
    void ask(const std::shared_ptr<ReadAheadParent>& folder, std::span<const std::string_view> names);

    // Takes over the requests a worker made for the subfolders of `listing`'s
    // folder, which the walk is entering.
    void adopt(ReadAheadListing& listing) noexcept;
    // Whether the requests were taken over from a listing: the walk asks for
    // no subfolder of that folder itself.
    bool adopted() const noexcept { return adopted_; }

    // The listing of `name` when a worker finished it and it is the folder
    // `identity`; nothing otherwise (then the caller reads the folder
    // itself). The request is gone either way.
    // `place` becomes the subfolder's place in the walk's order either way.
    std::unique_ptr<ReadAheadListing> take(std::string_view name, const ObjectIdentity& identity,
                                           ReadAheadPlace& place);

    // Drops every request.
    void clear() noexcept;

private:
    std::shared_ptr<ReadAheadParent> parent_;
    std::vector<std::shared_ptr<ReadAheadJob>> jobs_;
    ReadAheadPlace place_;
    bool adopted_ = false;
};

// The walk's folder open as `fd`, taken over to be shared with the requests
// for its subfolders, which open them relative to it once the walk's stream
// of it is done; nothing, with `fd` left as it was, while the read-ahead
// holds as many descriptors as its bound allows.
std::shared_ptr<ReadAheadParent> share_with_read_ahead(UniqueFd& fd) noexcept;
// The descriptor of a folder shared with the read-ahead.
int folder_fd(const ReadAheadParent& folder) noexcept;

// Closes the descriptors of folders the walk let go that still wait for a
// worker to close them, and lets go of whatever the calling thread's walk
// still holds for the workers; called on the calling thread when a walk's
// root stream ends.
void read_ahead_walk_ended() noexcept;

// Hands a listing, or a folder a worker opened, that the walk is done with
// to the workers, who let it go: freeing what another thread made, and
// closing a folder, cost the walk's thread more than they cost a worker.
// Whatever is still held when a step of the walk ends is handed over then,
// or let go on the spot; without workers, at once.
void let_go(std::unique_ptr<ReadAheadListing> listing) noexcept;
void let_go(std::shared_ptr<ReadAheadParent> folder) noexcept;

// For tests: blocks until the workers have taken every request they can and
// none is reading a folder, then answers how many read-ahead requests and
// listings are still alive.
std::size_t read_ahead_settle() noexcept;

// For tests: how many descriptors the read-ahead holds open now.
std::size_t read_ahead_held_descriptors() noexcept;

// For tests: while held, a worker that begins a folder stays in it, before
// reading it, until the workers are let go (the walk then finds that folder
// being read); `read_ahead_await_a_held_worker` blocks until one stays.
// Let go before `read_ahead_settle`.
void read_ahead_hold_workers(bool hold) noexcept;
void read_ahead_await_a_held_worker() noexcept;
// For tests: how many folders the walk has read itself, as a worker would,
// while it waited for one.
std::size_t read_ahead_folders_read_by_walk() noexcept;

// For tests: asks for read-ahead whether or not the machine's processors are
// busy with other work, with at most `workers` workers reading at once.
void read_ahead_regardless_of_load(bool regardless, std::size_t workers = SIZE_MAX) noexcept;

// Marks a step of the walk on the calling thread, from its construction to
// its destruction: the time between two steps is left out of the look at
// whether the walk waits for the disk (platform/machine_look.h), and what
// the step let go is handed to the workers at its end.
class ReadAheadWalkStep {
public:
    ReadAheadWalkStep() noexcept;
    ~ReadAheadWalkStep();
    ReadAheadWalkStep(const ReadAheadWalkStep&) = delete;
    ReadAheadWalkStep& operator=(const ReadAheadWalkStep&) = delete;
};

}  // namespace mvengine::platform::internal
