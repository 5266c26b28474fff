// Directory streams read in bulk: one getdents64 call fills 16 KiB with many
// records, and only regular files get a status query here (relative to the
// directory's descriptor, never following a link), so the scanner needs no
// further call for them. The queries of a window of records are made as one
// batch, which the process's status workers share.
#include <dirent.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/descriptors.h"
#include "platform/directory.h"
#include "platform/errors.h"
#include "platform/folder_read_ahead.h"
#include "platform/opens.h"
#include "platform/status.h"
#include "platform/status_batch.h"
#include "platform/syscall_support.h"

namespace mvengine::platform {

namespace {

// The fixed part of a record as the kernel writes it (struct linux_dirent64):
// inode (8 bytes), offset (8), record length (2), type (1), then the name.
constexpr std::size_t recordLengthAt = 16;
constexpr std::size_t recordTypeAt = 18;
constexpr std::size_t recordNameAt = 19;

}  // namespace

PlatformResult<DirectoryRecord> parse_directory_record(std::span<const std::byte> buffer,
                                                       std::size_t offset) {
    if (offset > buffer.size() || buffer.size() - offset < recordNameAt) {
        return std::unexpected(PlatformError::invalid_data());
    }
    const std::byte* record = buffer.data() + offset;
    std::uint16_t length = 0;
    std::memcpy(&length, record + recordLengthAt, sizeof length);
    // At least one name byte and its terminator, all inside the buffer.
    if (length < recordNameAt + 2 || length > buffer.size() - offset) {
        return std::unexpected(PlatformError::invalid_data());
    }
    const char* name = reinterpret_cast<const char*>(record + recordNameAt);
    const std::size_t nameRoom = length - recordNameAt;
    const void* terminator = std::memchr(name, '\0', nameRoom);
    if (terminator == nullptr) return std::unexpected(PlatformError::invalid_data());
    const std::size_t nameLength = static_cast<std::size_t>(static_cast<const char*>(terminator) - name);
    if (nameLength == 0) return std::unexpected(PlatformError::invalid_data());

    DirectoryRecord parsed;
    std::memcpy(&parsed.inode, record, sizeof parsed.inode);
    parsed.type = static_cast<unsigned char>(record[recordTypeAt]);
    parsed.name = std::string_view(name, nameLength);
    parsed.length = length;
    return parsed;
}

// The buffer of the last read, and the window: the names of the records
// (inside the buffer, each followed by its NUL) and, for what may be a
// regular file, the index of its status request; the requests are kept
// together so that they form one batch. Made without clearing: every byte of
// the buffer that is read was written by the kernel first, every record is
// written before it is read, and every request is made as the window is
// filled (a request's type would be cleared when made: for a whole window,
// more than the folder's own records take to read, at every folder a walk
// enters at a new depth).
struct Directory::Storage {
    struct Record {
        const char* name;
        std::uint32_t length;
        std::int32_t request;  // -1: not examined here
    };
    std::byte buffer[bulkBufferSize];
    std::array<Record, statusWindow> records;
    alignas(internal::StatusRequest) std::byte requestRoom[statusWindow * sizeof(internal::StatusRequest)];

    internal::StatusRequest* requests() noexcept {
        return std::launder(reinterpret_cast<internal::StatusRequest*>(requestRoom));
    }
};
static_assert(internal::ReadAheadListing::bufferSize <= Directory::bulkBufferSize);

namespace {

// Set once this thread's spare storage is gone (a stream destroyed while the
// thread's own objects are torn down simply frees its storage).
thread_local bool spareStorageGone = false;

// The storage of streams that ended on this thread, for the next streams it
// opens: a walk ends one directory and opens the next all the time.
class SpareStorage {
public:
    SpareStorage() = default;
    SpareStorage(const SpareStorage&) = delete;
    SpareStorage& operator=(const SpareStorage&) = delete;
    ~SpareStorage() { spareStorageGone = true; }

    std::unique_ptr<Directory::Storage> take() {
        if (spare_.empty()) return std::make_unique_for_overwrite<Directory::Storage>();
        std::unique_ptr<Directory::Storage> storage = std::move(spare_.back());
        spare_.pop_back();
        return storage;
    }
    void give(std::unique_ptr<Directory::Storage> storage) noexcept {
        // A walk needs one at a time; a second covers a stream ending while
        // another is read. More would only hold memory.
        if (spare_.size() < 2) spare_.push_back(std::move(storage));
    }

private:
    std::vector<std::unique_ptr<Directory::Storage>> spare_ = reserved();

    static std::vector<std::unique_ptr<Directory::Storage>> reserved() {
        std::vector<std::unique_ptr<Directory::Storage>> spare;
        spare.reserve(2);
        return spare;
    }
};

thread_local SpareStorage spareStorage;

}  // namespace

Directory::Directory(UniqueFd fd) noexcept : fd_(std::move(fd)) {}
Directory::Directory(Directory&&) noexcept = default;
Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        release_storage();
        fd_ = std::move(other.fd_);
        storage_ = std::move(other.storage_);
        offset_ = other.offset_;
        filled_ = other.filled_;
        windowNext_ = other.windowNext_;
        windowCount_ = other.windowCount_;
        malformed_ = std::move(other.malformed_);
        readAhead_ = std::move(other.readAhead_);
        listing_ = std::move(other.listing_);
        internal::let_go(std::move(folder_));
        folder_ = std::move(other.folder_);
        folderFd_ = std::exchange(other.folderFd_, -1);
        root_ = other.root_;
        listingDelivered_ = other.listingDelivered_;
        listingExamined_ = other.listingExamined_;
        listingInPlace_ = other.listingInPlace_;
    }
    return *this;
}
Directory::~Directory() {
    release_storage();
    internal::let_go(std::move(folder_));
}

void Directory::release_storage() noexcept {
    // The stream has ended (or is going): its requests and listing with it.
    readAhead_.reset();
    internal::let_go(std::move(listing_));
    if (root_ && fd() >= 0) internal::read_ahead_walk_ended();
    if (!storage_) return;
    if (spareStorageGone) {
        storage_.reset();
        return;
    }
    spareStorage.give(std::move(storage_));
}

PlatformResult<Directory> Directory::create(UniqueFd fd) {
    if (!fd) return std::unexpected(PlatformError::invalid_input());
    return Directory(std::move(fd));
}

PlatformResult<Directory> Directory::create_walked(UniqueFd fd, Directory* parent, std::string_view name,
                                                   const ObjectIdentity& identity) {
    auto directory = create(std::move(fd));
    if (!directory) return directory;
    internal::ReadAheadPlace place;
    if (parent != nullptr && parent->readAhead_) {
        directory->listing_ = parent->readAhead_->take(name, identity, place);
    }
    directory->root_ = parent == nullptr;
    directory->start_walked(std::move(place));
    return directory;
}

PlatformResult<Directory> Directory::open_walked(Directory& parent, std::string_view name,
                                                 const Stat& examined) {
    std::unique_ptr<internal::ReadAheadListing> listing;
    internal::ReadAheadPlace place;
    if (parent.readAhead_ && examined.is_directory() && !examined.is_dataless()) {
        listing = parent.readAhead_->take(name, examined.identity(), place);
    }
    std::optional<Directory> directory;
    if (listing && listing->folder_fd() >= 0) {
        // The worker opened it relative to the same parent, without following
        // a link, and its descriptor is of the identity examined.
        directory.emplace(Directory(UniqueFd()));
        directory->folder_ = listing->folder;
        directory->folderFd_ = listing->folder_fd();
    } else {
        auto fd = open_examined_directory_at(parent.fd(), name, examined);
        if (!fd) return std::unexpected(fd.error());
        directory.emplace(Directory(std::move(*fd)));
    }
    directory->listing_ = std::move(listing);
    directory->start_walked(std::move(place));
    return std::move(*directory);
}

void Directory::start_walked(internal::ReadAheadPlace place) {
    if (internal::ReadAheadRequests::wanted()) {
        readAhead_ = std::make_unique<internal::ReadAheadRequests>(std::move(place));
        if (listing_) readAhead_->adopt(*listing_);
    } else if (listing_) {
        listing_->let_children_go();
    }
    // A listing whose subfolders need no asking (its worker asked already, or
    // nobody asks now) is delivered from where the worker left it: no buffer
    // of the stream's own, no copy.
    listingInPlace_ = listing_ && (!readAhead_ || readAhead_->adopted());
}

bool Directory::shared_with_read_ahead() noexcept {
    if (!folder_) {
        folder_ = internal::share_with_read_ahead(fd_);
        if (folder_) folderFd_ = internal::folder_fd(*folder_);
    }
    return folder_ != nullptr;
}

PlatformResult<std::optional<DirectoryEntry>> Directory::next_entry() {
    DirectoryEntry entry;
    auto read = next_entry_into(entry);
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::optional<DirectoryEntry>{};
    return std::optional<DirectoryEntry>(std::move(entry));
}

void Directory::fill_window() {
    windowNext_ = windowCount_ = 0;
    std::size_t asked = 0;
    internal::StatusRequest* const requests = storage_->requests();
    // The window's subfolders, for the read-ahead; made as they are met, as
    // the requests are.
    alignas(std::string_view) std::byte subfolderRoom[statusWindow * sizeof(std::string_view)];
    auto* const subfolders = std::launder(reinterpret_cast<std::string_view*>(subfolderRoom));
    std::size_t subfolderCount = 0;
    while (windowCount_ < statusWindow && offset_ < filled_) {
        auto record = parse_directory_record({storage_->buffer, filled_}, offset_);
        if (!record) {
            // Nothing after a malformed record can be trusted.
            malformed_ = record.error();
            offset_ = filled_;
            break;
        }
        offset_ += record->length;
        if (record->name == "." || record->name == "..") continue;
        Storage::Record& pending = storage_->records[windowCount_++];
        pending.name = record->name.data();
        pending.length = static_cast<std::uint32_t>(record->name.size());
        pending.request = -1;
        if (record->type == DT_DIR && readAhead_) {
            std::construct_at(subfolders + subfolderCount++, record->name);
        }
        // Links and special files are queried again by the caller, so only
        // what may be a regular file is examined here, and folders and links
        // too when a worker read this one ahead (their statuses are then
        // ready).
        if (record->type == DT_REG || record->type == DT_UNKNOWN ||
            (listing_ && internal::examined_ahead(record->type))) {
            std::construct_at(requests + asked, record->name, std::nullopt);
            pending.request = static_cast<std::int32_t>(asked++);
        }
    }
    if (subfolderCount > 0 && shared_with_read_ahead()) {
        readAhead_->ask(folder_, std::span(subfolders, subfolderCount));
    }
    if (asked == 0) return;
    if (listing_) {
        // Read ahead: the worker examined the same records, in this order.
        for (std::size_t i = 0; i < asked; ++i, ++listingExamined_) {
            if (listingExamined_ < listing_->found.size() && listing_->found[listingExamined_]) {
                requests[i].status = listing_->statuses[listingExamined_];
            }
        }
        return;
    }
    internal::status_batch(fd(), std::span(requests, asked));
}

PlatformResult<bool> Directory::next_listed_view(DirectoryEntryView& entry) {
    if (malformed_) return std::unexpected(*malformed_);
    if (!listing_) return false;  // delivered to its end
    const std::span<const std::byte> records(listing_->records);
    while (offset_ < records.size()) {
        auto record = parse_directory_record(records, offset_);
        if (!record) {
            // Nothing after a malformed record can be trusted.
            malformed_ = record.error();
            return std::unexpected(*malformed_);
        }
        offset_ += record->length;
        if (record->name == "." || record->name == "..") continue;
        entry.name = record->name;
        entry.status = nullptr;
        // The worker examined the same records, in this order; a failed
        // query leaves the name alone, as a stream's own does.
        if (internal::examined_ahead(record->type)) {
            const std::size_t examined = listingExamined_++;
            if (examined < listing_->found.size() && listing_->found[examined]) {
                const Stat& status = listing_->statuses[examined];
                if (internal::delivered_ahead(status)) entry.status = &status;
            }
        }
        return true;
    }
    release_storage();
    return false;
}

PlatformResult<bool> Directory::next_entry_into(DirectoryEntry& entry) {
    DirectoryEntryView view;
    auto read = next_entry_view(view);
    if (!read || !*read) return read;
    entry.name.assign(view.name);
    if (view.status != nullptr) {
        entry.status = *view.status;
    } else {
        entry.status.reset();
    }
    return true;
}

PlatformResult<bool> Directory::next_entry_view(DirectoryEntryView& entry) {
    if (listingInPlace_) return next_listed_view(entry);
    while (windowNext_ >= windowCount_) {
        if (malformed_) return std::unexpected(*malformed_);
        if (offset_ >= filled_) {
            if (!storage_) {
                storage_ = spareStorageGone ? std::make_unique_for_overwrite<Storage>() : spareStorage.take();
            }
            ::ssize_t count = 0;
            if (listing_) {
                // A folder read ahead fits in one buffer, which ends it.
                if (!listingDelivered_) {
                    std::memcpy(storage_->buffer, listing_->records.data(), listing_->records.size());
                    count = static_cast<::ssize_t>(listing_->records.size());
                    listingDelivered_ = true;
                }
            } else {
                if (int fault = internal::injected_fault(SystemCall::ReadDirectory, fd(), "")) {
                    return std::unexpected(PlatformError::from_errno(fault));
                }
                count = ::getdents64(fd(), storage_->buffer, bulkBufferSize);
                if (count < 0) return std::unexpected(internal::last_error());
            }
            if (count == 0) {
                release_storage();
                return false;
            }
            filled_ = static_cast<std::size_t>(count);
            offset_ = 0;
        }
        fill_window();
    }
    const Storage::Record& record = storage_->records[windowNext_++];
    entry.name = std::string_view(record.name, record.length);
    entry.status = nullptr;
    // A failed query leaves the name alone: the caller's own query then
    // meets and reports the failure.
    if (record.request >= 0) {
        const std::optional<Stat>& status =
            storage_->requests()[static_cast<std::size_t>(record.request)].status;
        if (status && (listing_ ? internal::delivered_ahead(*status) : status->is_regular()))
            entry.status = &*status;
    }
    return true;
}

}  // namespace mvengine::platform
