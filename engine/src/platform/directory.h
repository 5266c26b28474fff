// Directory streams read in bulk.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include "platform/status.h"

namespace mvengine::platform {

namespace internal {
struct ReadAheadListing;
struct ReadAheadParent;
struct ReadAheadPlace;
class ReadAheadRequests;
}  // namespace internal

// Directory streams

// One entry of a directory: its name as stored (never "." or ".."), and its
// status when the read delivered the complete status of a regular file, or
// of a directory or a link (not followed) in a walk's stream read ahead.
// Every other entry (special files, other directories and links, files whose
// status could not be taken) carries the name alone and the caller queries
// it itself.
struct DirectoryEntry {
    std::string name;
    std::optional<Stat> status;

    bool operator==(const DirectoryEntry&) const = default;
};

// The same entry as the stream holds it, without a copy: the name and status
// stay valid until the stream's next read, its end or its destruction (a move
// keeps them).
struct DirectoryEntryView {
    std::string_view name;
    const Stat* status = nullptr;  // as `DirectoryEntry::status`
};

// An open directory stream read in bulk: `getdents64` fills a 16 KiB buffer
// with many records, and the status of each regular file is taken with
// `statx` relative to the directory's descriptor without following links, for
// up to `statusWindow` records at a time (shared with the process's status
// workers when that pays). The buffer and the window are taken at the first
// read and handed back at the end of the stream, to a small store of the
// thread that ends it, so that a walk opening one directory after another
// reuses the same few instead of allocating and clearing them for every
// directory; the descriptor is closed when the stream is destroyed.
// Move-only; used by one thread at a time.
class Directory {
public:
    static constexpr std::size_t bulkBufferSize = 16384;
    // Records whose statuses are taken together, ahead of their delivery: a
    // batch of the size the status workers share (`internal::status_batch`).
    static constexpr std::size_t statusWindow = 256;

    // Takes ownership of an open directory descriptor (read access, not a
    // search-only open); a negative descriptor is `InvalidInput`.
    static PlatformResult<Directory> create(UniqueFd fd);

    // The same for a stream of a depth-first walk, which also asks the
    // process's read-ahead workers to list the subfolders it lists, while
    // the walk is busy elsewhere (platform/folder_read_ahead.h). `parent` is
    // the walk's stream in which `name` was listed, or none for a root; the
    // stream then delivers the listing read ahead for `name` when one is
    // ready and it is of the folder `identity` (which `fd` must be), and
    // reads the folder itself otherwise.
    static PlatformResult<Directory> create_walked(UniqueFd fd, Directory* parent, std::string_view name,
                                                   const ObjectIdentity& identity);

    // Opens the directory `name` of the walk's stream `parent`, whose status
    // `examined` the walk holds, as `open_examined_directory_at` does, and
    // makes it a walk's stream as `create_walked` does. When a worker read
    // it ahead and its listing is of `examined`'s identity, the stream reads
    // through the descriptor the worker opened, and no call is made here.
    static PlatformResult<Directory> open_walked(Directory& parent, std::string_view name,
                                                 const Stat& examined);

    // The next entry, nothing at the end of the stream, or the failure.
    // A malformed record ends the call with `InvalidData` once the records
    // before it have been delivered.
    PlatformResult<std::optional<DirectoryEntry>> next_entry();

    // The same, written into `entry` so that a walk reuses one entry's
    // storage instead of allocating a name per entry: true with the next
    // entry, false at the end of the stream (`entry` is then unspecified).
    PlatformResult<bool> next_entry_into(DirectoryEntry& entry);

    // The same, as a view into the stream's own storage: for a walk, which
    // takes each entry in before it reads the next.
    PlatformResult<bool> next_entry_view(DirectoryEntryView& entry);

    // The directory descriptor, still owned by the stream.
    int fd() const noexcept { return fd_ ? fd_.get() : folderFd_; }

    Directory(Directory&&) noexcept;
    Directory& operator=(Directory&&) noexcept;
    ~Directory();

    // The buffer and window of one stream; `Directory` keeps them together.
    struct Storage;

private:
    explicit Directory(UniqueFd fd) noexcept;
    // Parses the next records of the buffer into the window and examines
    // them.
    void fill_window();
    // Hands the buffer and window back for the next stream.
    void release_storage() noexcept;
    // Asks for read-ahead from a walk's stream at `place` in the walk's
    // order, taking over the requests of its listing read ahead, if any.
    void start_walked(internal::ReadAheadPlace place);
    // The next entry of a listing read ahead, delivered in place.
    PlatformResult<bool> next_listed_view(DirectoryEntryView& entry);
    // Makes the stream's folder one it shares with the requests for its
    // subfolders (`folder_`), unless it is already; false when the
    // read-ahead has no room for it.
    bool shared_with_read_ahead() noexcept;

    UniqueFd fd_;
    std::unique_ptr<Storage> storage_;
    std::size_t offset_ = 0;       // next record in the buffer
    std::size_t filled_ = 0;       // bytes of records from the last read
    std::size_t windowNext_ = 0;   // next record of the window to deliver
    std::size_t windowCount_ = 0;  // records in the window
    // A malformed record met while filling the window, reported once the
    // records before it have been delivered.
    std::optional<PlatformError> malformed_;
    // Read ahead: the requests for the subfolders this stream lists (a walk's
    // stream only), and the listing of this folder when a worker read it.
    std::unique_ptr<internal::ReadAheadRequests> readAhead_;
    std::unique_ptr<internal::ReadAheadListing> listing_;
    // The folder as its worker opened it, or the stream's own once it asked
    // for subfolders, when the stream reads through that descriptor (`fd_`
    // is then empty); shared with the requests for its subfolders, and
    // closed with the last of them.
    std::shared_ptr<internal::ReadAheadParent> folder_;
    int folderFd_ = -1;
    bool root_ = false;                // a walk's root stream: its end closes what the read-ahead holds
    bool listingDelivered_ = false;    // its records are in the buffer
    std::size_t listingExamined_ = 0;  // its statuses delivered so far
    bool listingInPlace_ = false;      // delivered from the listing itself, record by record
};

// One record of a `getdents64` buffer, before its status is taken.
struct DirectoryRecord {
    std::uint64_t inode = 0;
    unsigned char type = 0;  // DT_* value
    std::string_view name;   // without the terminating NUL; refers into the buffer
    std::size_t length = 0;  // bytes of the record
};

// Parses the record at `offset` of `buffer` (the `filled` bytes of the last
// read). The record's length must cover its header and a terminated name and
// lie wholly inside the buffer; the name must not be empty; else
// `InvalidData`.
PlatformResult<DirectoryRecord> parse_directory_record(std::span<const std::byte> buffer, std::size_t offset);

}  // namespace mvengine::platform
