// The platform layer on Linux: durable writes, removals and locks.
#include "platform/durable_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/opens.h"
#include "platform/syscall_support.h"

namespace mvengine::platform {

using internal::CString;
using internal::injected_fault;
using internal::last_error;
using internal::open_root;
using internal::single_name;

// Wraps the Linux calls that change, lock and read files, turning each failure into a
// `PlatformError` inside the result. The wrappers share one order: check the arguments, ask
// `injected_fault`, then make the system call, so an injected failure leaves the file system as it
// was. `rename_with`, `unlink_with` and `flock_with` hold the common part and their public callers
// differ only in flags; `read_exact_at` and `write_all` loop over the single-call versions.
// Nothing here flushes by itself: a caller that needs written bytes or a rename to survive a crash
// must call `full_sync` on the file, and on the directory, in the order it needs.
PlatformResult<void> full_sync(int fd) {
    if (int fault = injected_fault(SystemCall::Sync, fd, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    if (::fsync(fd) != 0) return std::unexpected(last_error());
    return {};
}

namespace {

// Both names must pass `single_name` before anything else happens, so a rename stays within the
// two directories given. The fault check receives the source directory and old name only, not the
// target.
PlatformResult<void> rename_with(int fromDirfd, std::string_view oldName, int toDirfd,
                                 std::string_view newName, unsigned flags) {
    if (!single_name(oldName, false) || !single_name(newName, false)) {
        return std::unexpected(PlatformError::invalid_input());
    }
    if (int fault = injected_fault(SystemCall::Rename, fromDirfd, oldName)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    CString from(oldName);
    CString to(newName);
    if (::renameat2(fromDirfd, from.c_str(), toDirfd, to.c_str(), flags) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

// `flags` decides what may be removed: 0 takes a file or link and refuses a directory,
// `AT_REMOVEDIR` takes only an empty directory.
PlatformResult<void> unlink_with(int dirfd, std::string_view name, int flags) {
    if (!single_name(name, false)) return std::unexpected(PlatformError::invalid_input());
    if (int fault = injected_fault(SystemCall::Unlink, dirfd, name)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    CString cname(name);
    if (::unlinkat(dirfd, cname.c_str(), flags) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace

PlatformResult<void> rename_at(int dirfd, std::string_view oldName, std::string_view newName) {
    return rename_with(dirfd, oldName, dirfd, newName, 0);
}

PlatformResult<void> rename_at(int fromDirfd, std::string_view oldName, int toDirfd,
                               std::string_view newName) {
    return rename_with(fromDirfd, oldName, toDirfd, newName, 0);
}

// The kernel checks for the target and renames in one step. Looking for the target first and then
// calling `rename_at` would leave a gap in which another process could create it and lose it.
PlatformResult<void> rename_noreplace_at(int dirfd, std::string_view oldName,
                                         std::string_view newName) {
    return rename_with(dirfd, oldName, dirfd, newName, RENAME_NOREPLACE);
}

PlatformResult<void> rename_noreplace_at(int fromDirfd, std::string_view oldName, int toDirfd,
                                         std::string_view newName) {
    return rename_with(fromDirfd, oldName, toDirfd, newName, RENAME_NOREPLACE);
}

PlatformResult<void> discard_temp_at(int dirfd, std::string_view name) {
    return unlink_with(dirfd, name, 0);
}

PlatformResult<void> remove_directory_at(int dirfd, std::string_view name) {
    return unlink_with(dirfd, name, AT_REMOVEDIR);
}

// The kernel clears the process's umask bits from `mode`, so the directory may get fewer
// permissions than asked for, not more.
PlatformResult<void> mkdir_at(int dirfd, std::string_view name, ::mode_t mode) {
    if (!single_name(name, false)) return std::unexpected(PlatformError::invalid_input());
    if (int fault = injected_fault(SystemCall::MakeDirectory, dirfd, name)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    CString cname(name);
    if (::mkdirat(dirfd, cname.c_str(), mode) != 0) return std::unexpected(last_error());
    return {};
}

// Descends with one directory open at a time, each component opened relative to the one before.
// For "/a/b" it handles "a" with "b" still to come, then "b", and stops. Directories that already
// exist keep their mode, and a failure part way leaves those already created in place.
PlatformResult<void> create_private_dir_all(std::string_view path) {
    if (!strict_path(path)) return std::unexpected(PlatformError::invalid_input());
    auto current = open_root();
    if (!current) return std::unexpected(current.error());
    std::string_view rest = path.substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        auto next = open_directory_at_mode(current->get(), component, std::nullopt, 0);
        // Only a missing component is created. A condition of the layer has no error number, so it
        // does not compare equal to `ENOENT` and is returned below like any other failure.
        if (!next && next.error().error_number() == ENOENT) {
            auto made = mkdir_at(current->get(), component, 0700);
            // Another process may have created it in between; the open below
            // then checks what is there.
            if (!made && made.error().error_number() != EEXIST) return made;
            next = open_directory_at_mode(current->get(), component, std::nullopt, 0);
        }
        if (!next) return std::unexpected(next.error());
        *current = std::move(*next);
        // The last component has no slash after it. Without this break, `npos + 1` would wrap to
        // 0, nothing would be removed from `rest`, and the loop would look for the same name
        // inside itself.
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return {};
}

PlatformResult<void> exclude_from_backup(int fd) {
    static constexpr char attributeName[] = "user.xdg.robots.backup";
    static constexpr char attributeValue[] = "false";
    int error = injected_fault(SystemCall::ExtendedAttribute, fd, attributeName);
    // The size leaves out the terminating NUL, so the stored value is the five bytes of "false".
    // Flags of 0 create the attribute or replace an existing one, so marking a file twice
    // succeeds. An injected error skips the call but meets the same `ENOTSUP` test as a real one.
    if (error == 0 &&
        ::fsetxattr(fd, attributeName, attributeValue, sizeof(attributeValue) - 1, 0) != 0) {
        error = errno;
    }
    // A file system without user attributes cannot carry the mark; the file
    // is then simply not marked.
    if (error == 0 || error == ENOTSUP) return {};
    return std::unexpected(PlatformError::from_errno(error));
}

namespace {
// A flock lock belongs to the open file description: duplicated descriptors share it, while a
// second open of the same file competes with it, even in one process.
PlatformResult<void> flock_with(int fd, int operation) {
    if (int fault = injected_fault(SystemCall::Lock, fd, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    if (::flock(fd, operation) != 0) return std::unexpected(last_error());
    return {};
}
}  // namespace

PlatformResult<void> lock_exclusive(int fd) { return flock_with(fd, LOCK_EX); }

PlatformResult<void> try_lock_exclusive(int fd) { return flock_with(fd, LOCK_EX | LOCK_NB); }

void unlock(int fd) noexcept { (void)::flock(fd, LOCK_UN); }

PlatformResult<std::size_t> read_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
    // `off_t` is signed, so a larger offset would turn negative in the cast below.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<::off_t>::max())) {
        return std::unexpected(PlatformError::invalid_input());
    }
    if (int fault = injected_fault(SystemCall::Read, fd, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    const ::ssize_t count = ::pread(fd, buffer.data(), buffer.size(), static_cast<::off_t>(offset));
    if (count < 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(count);
}

// Each short read moves the buffer and the offset on together: with 10 bytes wanted at offset 100,
// a read of 4 leaves 6 wanted at 104. An empty buffer succeeds without any call. After a failure
// the front of the buffer may already be overwritten.
PlatformResult<void> read_exact_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
    while (!buffer.empty()) {
        auto count = read_at(fd, buffer, offset);
        if (!count) {
            if (count.error().error_number() == EINTR) continue;
            return std::unexpected(count.error());
        }
        // At the end of the file every further read answers 0, so going on would loop for ever.
        if (*count == 0) return std::unexpected(PlatformError::invalid_data());
        buffer = buffer.subspan(*count);
        offset += *count;
    }
    return {};
}

PlatformResult<std::size_t> write_some(int fd, std::span<const std::byte> bytes) {
    if (int fault = injected_fault(SystemCall::Write, fd, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    const ::ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(count);
}

// The kernel advances the file position with each write, so only the span has to shrink here. A
// failure does not undo the bytes written before it.
PlatformResult<void> write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        auto count = write_some(fd, bytes);
        if (!count) {
            if (count.error().error_number() == EINTR) continue;
            return std::unexpected(count.error());
        }
        if (*count == 0) return std::unexpected(PlatformError::invalid_data());
        bytes = bytes.subspan(*count);
    }
    return {};
}

// Shrinking discards the bytes past `length`, and growing adds bytes that read as zero. The file
// position does not move, so a following `write_some` goes on from the old position.
PlatformResult<void> truncate_to(int fd, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<::off_t>::max())) {
        return std::unexpected(PlatformError::invalid_input());
    }
    if (int fault = injected_fault(SystemCall::Truncate, fd, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    if (::ftruncate(fd, static_cast<::off_t>(length)) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace mvengine::platform
