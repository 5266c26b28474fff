// Durable writes, removals and advisory locks of the engine's own files.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include "platform/status.h"

namespace mvengine::platform {

// Durable writes, removals and locks

// A full flush of the file to the storage medium (fsync).
PlatformResult<void> full_sync(int fd);

// Renames within one directory, or from one directory to another, replacing
// an existing target.
PlatformResult<void> rename_at(int dirfd, std::string_view oldName, std::string_view newName);
PlatformResult<void> rename_at(int fromDirfd, std::string_view oldName, int toDirfd,
                               std::string_view newName);

// Renames and fails (EEXIST) when the target exists (renameat2 with
// RENAME_NOREPLACE). Where the file system refuses the flag the call fails
// with that error; it never falls back to a rename that could replace.
PlatformResult<void> rename_noreplace_at(int dirfd, std::string_view oldName,
                                         std::string_view newName);
PlatformResult<void> rename_noreplace_at(int fromDirfd, std::string_view oldName, int toDirfd,
                                         std::string_view newName);

// Removes the named file (not a directory) relative to `dirfd`.
PlatformResult<void> discard_temp_at(int dirfd, std::string_view name);

// Removes the named empty directory relative to `dirfd`.
PlatformResult<void> remove_directory_at(int dirfd, std::string_view name);

// Creates a directory relative to `dirfd`.
PlatformResult<void> mkdir_at(int dirfd, std::string_view name, ::mode_t mode);

// Creates the strict absolute `path` and every missing ancestor, each with
// mode 0700, one component at a time from "/" without following links.
PlatformResult<void> create_private_dir_all(std::string_view path);

// Marks the file as not to be backed up: the extended attribute
// "user.xdg.robots.backup" = "false". A file system without user attributes
// is not an error.
PlatformResult<void> exclude_from_backup(int fd);

// Blocking exclusive advisory lock; an interrupted call is reported, not retried.
PlatformResult<void> lock_exclusive(int fd);
// Non-blocking exclusive lock; a held lock fails with EWOULDBLOCK.
PlatformResult<void> try_lock_exclusive(int fd);
// Releases the lock; its result is ignored.
void unlock(int fd) noexcept;

// Positional reads that leave the file position alone. `read_at` answers the
// bytes read (0 at the end of the file); `read_exact_at` reads until the
// buffer is full, and an early end of file is `InvalidData`.
PlatformResult<std::size_t> read_at(int fd, std::span<std::byte> buffer, std::uint64_t offset);
PlatformResult<void> read_exact_at(int fd, std::span<std::byte> buffer, std::uint64_t offset);

// One write at the file position: the bytes written.
PlatformResult<std::size_t> write_some(int fd, std::span<const std::byte> bytes);

// Writes every byte at the file position, repeating short and interrupted
// writes; a write that makes no progress is `InvalidData`.
PlatformResult<void> write_all(int fd, std::span<const std::byte> bytes);

// Sets the length of the open file `fd` to `length` bytes (ftruncate).
PlatformResult<void> truncate_to(int fd, std::uint64_t length);

}  // namespace mvengine::platform
