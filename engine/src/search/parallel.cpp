// The runner and the fingerprint jobs; see parallel.h.
#include "search/parallel.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include "common/checked_arithmetic.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/services.h"
#include "platform/status.h"
#include "platform/whole_path_open.h"

namespace mvengine::parallel {

namespace {

// The floor keeps a `chunk` of 0 from giving `full_job` an empty buffer, whose zero-byte reads
// would look like an early end of the file.
constexpr std::uint64_t minimumChunk = 4096;

std::unexpected<Fail> fail(Fail reason) {
    return std::unexpected(reason);
}

// The sign of the size is tested before the cast, since a negative size would otherwise turn into
// a huge unsigned one.
bool same_file(const platform::Stat& status, const Identity& identity) noexcept {
    return status.is_regular() && status.device == identity.device && status.inode == identity.inode &&
           status.mtime_seconds == identity.mtime_secs && status.mtime_nanoseconds == identity.mtime_nanos &&
           status.size >= 0 && static_cast<std::uint64_t>(status.size) == identity.size;
}

// The status after the last read still shows the walk's file; a file that
// grew, shrank or was rewritten meanwhile is `Changed`.
std::expected<void, Fail> still_same(int fd, const Identity& identity) {
    auto status = platform::metadata(fd);
    // A status that cannot be read counts as `Changed` too: after the reads nothing proves the
    // file any more, so its digest is dropped.
    if (!status || !same_file(*status, identity)) return fail(Fail::Changed);
    return {};
}

// A job's read buffer: every byte hashed from it was read into it first, so
// it is not cleared when made.
class Buffer {
public:
    explicit Buffer(std::uint64_t size)
        : size_(static_cast<std::size_t>(size)), bytes_(std::make_unique_for_overwrite<std::byte[]>(size_)) {}
    std::size_t size() const noexcept { return size_; }
    // The length is not checked against `size()`; callers pass at most the size they built the
    // buffer with.
    std::span<std::byte> first(std::size_t length) const noexcept { return {bytes_.get(), length}; }

private:
    // Declared before `bytes_`, because members are initialized in this order and the allocation
    // takes its length from it.
    std::size_t size_;
    std::unique_ptr<std::byte[]> bytes_;
};

std::span<std::byte> bytes_of(const Buffer& buffer, std::size_t length) {
    return buffer.first(length);
}

// `length` must be what the last read filled, since the bytes after it are uninitialized or left
// from an earlier read.
void feed(blake3_hash::Hasher& hasher, const Buffer& buffer, std::size_t length) {
    hasher.update(std::string_view(reinterpret_cast<const char*>(buffer.first(length).data()), length));
}

}  // namespace

Spawner default_spawner() {
    return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

std::size_t default_workers() {
    const std::optional<unsigned> processors = platform::usable_processors();
    if (!processors) return 2;
    // A count of 0 becomes 1, and 16 processors give 4 workers.
    return std::clamp<std::size_t>(*processors, 1, maxWorkers);
}

namespace detail {

void run_items(std::size_t count, std::size_t workers, std::atomic<bool>& stop,
               const std::function<void(std::size_t, std::size_t)>& run_one, const Spawner& spawn) {
    // Each `fetch_add` gives an index to one worker alone. At the end the counter runs past
    // `count`, once for each worker that finds no item left.
    std::atomic<std::size_t> next{0};
    std::mutex faultMutex;
    std::exception_ptr fault;
    const auto work = [&](std::size_t number) {
        try {
            // The flag is looked at between items only; a job already running has to notice it by
            // itself, as the reading code below does.
            while (!stop.load()) {
                const std::size_t index = next.fetch_add(1);
                if (index >= count) return;
                run_one(index, number);
            }
        } catch (...) {
            // Raised before the lock is taken, so that the other workers stop taking items at
            // once. The flag belongs to the caller and stays raised after the return.
            stop.store(true);
            std::lock_guard lock(faultMutex);
            if (!fault) fault = std::current_exception();
        }
    };
    // This also covers 0 workers, where the caller's thread does all the items, and 0 items, where
    // `work` returns at once.
    if (workers <= 1 || count <= 1) {
        work(0);
    } else {
        std::vector<std::thread> threads;
        const std::size_t wanted = std::min(workers, count);
        // With the room reserved, `push_back` cannot fail on an allocation after a thread has
        // started; destroying a joinable thread would end the process.
        threads.reserve(wanted);
        try {
            for (std::size_t started = 0; started < wanted; ++started) {
                // `started` is copied because the loop changes it while the thread runs; `work`
                // may be borrowed because every thread is joined before this function returns.
                threads.push_back(spawn([&work, started] { work(started); }));
            }
        } catch (...) {
            // The threads already running take no new item and end.
            stop.store(true);
            std::lock_guard lock(faultMutex);
            if (!fault) fault = std::current_exception();
        }
        // The joins come before the rethrow, since the workers use `next`, `fault` and the mutex
        // on this stack frame.
        for (std::thread& thread : threads) {
            if (thread.joinable()) thread.join();
        }
    }
    // No lock is needed here: the threads that could write `fault` have ended.
    if (fault) std::rethrow_exception(fault);
}

}  // namespace detail

platform::PlatformResult<platform::UniqueFd> FolderOpener::open_file(std::string_view path) {
    if (!platform::strict_path(path) || path == "/") return platform::open_read_nofollow_nonblock(path);
    // One resolving call opens the file wherever it lies, with no folder
    // walked to or held; only a kernel without it makes the opener walk.
    if (!walks_) {
        auto opened = platform::open_read_no_links(path);
        // Only `Unsupported` leads to walking; any other error is the answer for this path.
        // `walks_` is never reset, so the refused call is made once per opener.
        if (opened || opened.error().kind() != platform::PlatformErrorKind::Unsupported) return opened;
        walks_ = true;
    }
    const auto [parentPath, name] = platform::parent_and_name(path);
    // For "/a/b/x" followed by "/a/b/y" the parent is the same, and the second file is opened
    // straight from `fd_`.
    if (fd_ < 0 || parentPath != folder_) {
        // The borrowed descriptor and its name are forgotten before the walk, so that a walk that
        // fails leaves no pair behind that a later call could take for a match.
        fd_ = -1;
        folder_.clear();
        folders_.trim();
        auto parent = folders_.open_directory(parentPath);
        if (!parent) return std::unexpected(parent.error());
        fd_ = *parent;
        folder_ = parentPath;
    }
    return platform::open_readonly_nofollow_at(fd_, name);
}

std::expected<platform::UniqueFd, Fail> open(const std::string& path, const Identity& identity,
                                             FolderOpener* opener) {
    auto file = opener != nullptr ? opener->open_file(path) : platform::open_read_nofollow_nonblock(path);
    if (!file) {
        switch (file.error().kind()) {
            // Gone, a link now, a folder on the way replaced, or another
            // object swapped in between the status and the open.
            case platform::PlatformErrorKind::NotFound:
            case platform::PlatformErrorKind::NotADirectory:
            case platform::PlatformErrorKind::InvalidData: return fail(Fail::Changed);
            default: break;
        }
        // `ELOOP` is what a no-follow open reports for a link, so a file replaced by a link counts
        // as changed and not as unreadable.
        if (file.error().error_number() == ELOOP) return fail(Fail::Changed);
        return fail(Fail::Unreadable);
    }
    // The status is taken from the open descriptor and not from the path, so the proof holds for
    // the very object that the reads will use.
    auto status = platform::metadata(file->get());
    if (!status) return fail(Fail::Unreadable);
    if (!same_file(*status, identity)) return fail(Fail::Changed);
    return std::move(*file);
}

std::expected<void, Fail> read_range(int fd, std::uint64_t offset, std::span<std::byte> buffer,
                                     const ReadContext& context) {
    // Checked once per range; a range that has begun is read to its end.
    if (context.stop.load()) return fail(Fail::Stopped);
    auto read = platform::read_exact_at(fd, buffer, offset);
    if (!read) {
        if (read.error().own_condition() == platform::PlatformError::Condition::InvalidData) {
            return fail(Fail::Changed);
        }
        return fail(Fail::Unreadable);
    }
    // Counted only when the whole range was read, so a failed range adds nothing.
    context.bytes_read.fetch_add(buffer.size());
    context.observer.chunk_read(buffer.size());
    return {};
}

HeadTailResult head_tail_job(const HashItem& item, std::uint64_t prefix, const ReadContext& context,
                             FolderOpener* opener) {
    auto file = open(item.path, item.identity, opener);
    if (!file) return fail(file.error());
    const std::uint64_t size = item.identity.size;
    const std::uint64_t head = std::min(size, prefix);
    // With a prefix of 4096, a file of 10000 bytes has a head of 4096 and a tail of 4096 from
    // offset 5904; one of 6000 bytes has a tail of 1904, and the two cover it; one of 3000 bytes
    // is all head, with no tail.
    const std::uint64_t tail = std::min(prefix, size - head);
    // A tail that starts where the head ends makes the two one range of the
    // whole file, read at once; hashing runs over the same bytes in order.
    if (tail != 0 && head + tail == size) {
        const Buffer whole(size);
        blake3_hash::Hasher hasher;
        if (auto read = read_range(file->get(), 0, bytes_of(whole, size), context); !read) return fail(read.error());
        feed(hasher, whole, size);
        if (auto same = still_same(file->get(), item.identity); !same) return fail(same.error());
        return HeadTail{.fingerprint = hasher.finalize(), .whole = true};
    }
    const Buffer buffer(std::max(head, tail));
    blake3_hash::Hasher hasher;
    if (auto read = read_range(file->get(), 0, bytes_of(buffer, head), context); !read) return fail(read.error());
    feed(hasher, buffer, head);
    if (tail != 0) {
        if (auto read = read_range(file->get(), size - tail, bytes_of(buffer, tail), context); !read) {
            return fail(read.error());
        }
        feed(hasher, buffer, tail);
    }
    if (auto same = still_same(file->get(), item.identity); !same) return fail(same.error());
    return HeadTail{.fingerprint = hasher.finalize(), .whole = size == head + tail};
}

std::uint64_t window_start(std::uint64_t index, std::uint64_t count, std::uint64_t lastStart) noexcept {
    // A single window sits in the middle of the span. Returning here also keeps `d` below from
    // being 0.
    if (count <= 1) return lastStart / 2;
    // index * lastStart / (count - 1) without overflow: with index at most
    // count - 1, index * (lastStart / d) fits, and so does the remainder's
    // part for any window count a search uses.
    const std::uint64_t d = count - 1;
    // For 4 windows and a `lastStart` of 100, `d` is 3, the quotient 33 and the remainder 1: the
    // starts are 0, 33, 66 and 99 + 3 / 3 = 100, so the last window ends exactly where the middle
    // does.
    const std::uint64_t whole = index * (lastStart / d);
    const std::uint64_t remainder = lastStart % d;
    if (auto product = checked::multiply(index, remainder)) return whole + *product / d;
    return whole + static_cast<std::uint64_t>(static_cast<long double>(index) * remainder / d);
}

DigestResult sample_job(const HashItem& item, std::uint64_t prefix, std::uint64_t samples,
                        const ReadContext& context, FolderOpener* opener) {
    const std::uint64_t size = item.identity.size;
    const std::uint64_t head = std::min(size, prefix);
    // The comparison comes first because the unsigned subtraction would wrap for a file with no
    // room for a middle between head and tail.
    const std::uint64_t middle = size - head < prefix ? 0 : size - head - prefix;
    const std::uint64_t window = std::min(middle, prefix);
    blake3_hash::Hasher hasher;
    // Without a middle, or with a prefix of 0, the result is the digest of no bytes, the same for
    // each such file, and the file is not opened. It also guards the division by `window` below.
    if (window == 0) return hasher.finalize();

    auto file = open(item.path, item.identity, opener);
    if (!file) return fail(file.error());
    // The division rounds up, so small middles get fewer windows than `samples`. For 20000 bytes
    // and a prefix of 4096 the middle is 11808 and at most 3 windows are read, at offsets 4096,
    // 7952 and 11808; they may overlap.
    const std::uint64_t count = std::min((middle + window - 1) / window, samples);
    const std::uint64_t lastStart = middle - window;
    const Buffer buffer(window);
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t offset = head + window_start(index, count, lastStart);
        if (auto read = read_range(file->get(), offset, bytes_of(buffer, window), context); !read) {
            return fail(read.error());
        }
        feed(hasher, buffer, window);
    }
    if (auto same = still_same(file->get(), item.identity); !same) return fail(same.error());
    return hasher.finalize();
}

DigestResult full_job(const HashItem& item, std::uint64_t chunk, const ReadContext& context,
                      FolderOpener* opener) {
    auto file = open(item.path, item.identity, opener);
    if (!file) return fail(file.error());
    const std::uint64_t size = item.identity.size;
    // A file smaller than a read is read whole at once all the same, so its
    // buffer need not be larger than the file.
    const Buffer buffer(std::min(std::max(chunk, minimumChunk), std::max<std::uint64_t>(size, 1)));
    blake3_hash::Hasher hasher;
    std::uint64_t hashed = 0;
    while (hashed < size) {
        if (context.stop.load()) return fail(Fail::Stopped);
        // Reads never go past the size the walk saw; a file that has grown is found by the status
        // check after the loop.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - hashed));
        auto read = platform::read_at(file->get(), bytes_of(buffer, want), hashed);
        if (!read) {
            // An interrupted read moved nothing forward, so the same offset is tried again, after
            // another look at the stop flag.
            if (read.error().error_number() == EINTR) continue;
            return fail(Fail::Unreadable);
        }
        // The file ended before its recorded size; going on would loop forever, as `hashed` could
        // not grow.
        if (*read == 0) return fail(Fail::Changed);
        // A short read is fine: only the bytes that arrived are hashed, and the next read starts
        // right after them.
        feed(hasher, buffer, *read);
        hashed += *read;
        context.bytes_read.fetch_add(*read);
        context.observer.chunk_read(*read);
    }
    if (auto same = still_same(file->get(), item.identity); !same) return fail(same.error());
    return hasher.finalize();
}

}  // namespace mvengine::parallel
