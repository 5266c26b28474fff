// Directory streams read in bulk: one getdents64 call fills 16 KiB with many
// records, and only regular files get a status query here (relative to the
// directory's descriptor, never following a link), so the scanner needs no
// further call for them.
#include <dirent.h>
#include <fcntl.h>

#include <cstring>

#include "platform/syscall_support.h"
#include "platform/unix.h"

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

PlatformResult<Directory> Directory::create(UniqueFd fd) {
    if (!fd) return std::unexpected(PlatformError::invalid_input());
    return Directory(std::move(fd));
}

PlatformResult<std::optional<DirectoryEntry>> Directory::next_entry() {
    DirectoryEntry entry;
    auto read = next_entry_into(entry);
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::optional<DirectoryEntry>{};
    return std::optional<DirectoryEntry>(std::move(entry));
}

PlatformResult<bool> Directory::next_entry_into(DirectoryEntry& entry) {
    while (true) {
        if (offset_ >= filled_) {
            // Every byte read is written by the kernel first: no need to
            // clear the buffer.
            if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::byte[]>(bulkBufferSize);
            if (int fault = internal::injected_fault(SystemCall::ReadDirectory, fd_.get(), "")) {
                return std::unexpected(PlatformError::from_errno(fault));
            }
            const ::ssize_t count = ::getdents64(fd_.get(), buffer_.get(), bulkBufferSize);
            if (count < 0) return std::unexpected(internal::last_error());
            if (count == 0) {
                buffer_.reset();
                offset_ = filled_ = 0;
                return false;
            }
            filled_ = static_cast<std::size_t>(count);
            offset_ = 0;
        }

        auto record = parse_directory_record({buffer_.get(), filled_}, offset_);
        if (!record) return std::unexpected(record.error());
        offset_ += record->length;
        if (record->name == "." || record->name == "..") continue;

        entry.name.assign(record->name);
        entry.status.reset();
        // Directories, links and special files are always queried again by
        // the caller, so only what may be a regular file is examined here. A
        // failed query leaves the name alone: the caller's own query then
        // meets and reports the failure.
        if (record->type == DT_REG || record->type == DT_UNKNOWN) {
            auto status = internal::status_query(fd_.get(), record->name, AT_SYMLINK_NOFOLLOW);
            if (status && status->is_regular()) entry.status = *status;
        }
        return true;
    }
}

}  // namespace mvengine::platform
