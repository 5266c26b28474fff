// Opens relative to an already open directory that never follow a symbolic link and re-check the
// identity of what they opened.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include "platform/status.h"

namespace mvengine::platform {

// Opens relative to a descriptor. Every open carries O_CLOEXEC and
// O_NOFOLLOW. Names are single components: empty names, names with "/" or a
// NUL byte, and ".." are `InvalidInput` (a name with "/" would let the system
// follow a link in its leading components); "." is accepted where a
// directory is opened.

// Extra open flags for a directory that is only searched or used as the base
// of further *at calls: execute permission suffices, read permission is not
// needed. Such a descriptor cannot be read as a stream or flushed.
int search_open_flags() noexcept;

// Opens the absolute, strict `path` from "/" one directory at a time with
// `open_directory_at_mode` (no expected identity, no extra flags), closing
// each step's descriptor as it goes. Not strict: `InvalidInput`.
PlatformResult<UniqueFd> open_directory(std::string_view path);

// `open_directory_at_mode` with no extra flags.
PlatformResult<UniqueFd> open_directory_at(int dirfd, std::string_view name,
                                           const std::optional<ObjectIdentity>& expected);

// Status of `name` without following (a failure is returned); dataless is
// `Unsupported` and anything but a directory `NotADirectory`, with no open
// attempted; then opens read-only, directory, no-follow, non-blocking,
// close-on-exec plus `extraFlags`; the descriptor's status must show the same
// identity, no dataless flag, and the `expected` identity when one is given,
// else the descriptor is closed and the call is `InvalidData`.
PlatformResult<UniqueFd> open_directory_at_mode(int dirfd, std::string_view name,
                                                const std::optional<ObjectIdentity>& expected,
                                                int extraFlags);

// `open_directory_at_mode` (no extra flags, `examined`'s identity expected)
// for a walker that has just taken the status of `name` itself: that status
// stands in for the layer's own status query before the open. A dataless or
// non-directory `examined` is refused without an open; the descriptor's
// status must still show `examined`'s identity and no dataless flag, else
// `InvalidData`.
PlatformResult<UniqueFd> open_examined_directory_at(int dirfd, std::string_view name, const Stat& examined);

// Splits the strict `path` into parent and final name (either missing:
// `InvalidInput`), opens the parent with `open_directory`, then the final name
// with `open_directory_at_mode` and `search_open_flags()`.
PlatformResult<UniqueFd> open_directory_search(std::string_view path);

// An independent open of the directory `fd` (its own read position): opens
// "." relative to it, expecting the identity of `fd`.
PlatformResult<UniqueFd> dup_directory_fd(int fd);

// Opens `name` with `extraFlags` plus non-blocking, no-follow and
// close-on-exec, creating it with `mode` when the flags ask for creation.
PlatformResult<UniqueFd> open_private_at(int dirfd, std::string_view name, int extraFlags,
                                         ::mode_t mode);

// Read-only, non-blocking, no-follow, and with O_NOATIME so that reading
// through the descriptor leaves the access time alone; on a file of another
// owner, for whom the system refuses that flag (EPERM), opened without it.
PlatformResult<UniqueFd> open_readonly_nofollow_at(int dirfd, std::string_view name);

// Read-only, non-blocking, no-follow open of the strict absolute `path`: its
// parent is opened with `open_directory` and the final name relative to it
// with `open_readonly_nofollow_at`, so no link is followed at any level and
// the access time is kept as that open keeps it.
PlatformResult<UniqueFd> open_read_nofollow_nonblock(std::string_view path);

// The status of the strict `path`'s final name, reached from "/" without
// following a link at any level: the parent from `parent_and_name` is opened
// with `open_directory` and the name examined with `metadata_at` ("/" is
// therefore examined as "." inside itself).
PlatformResult<Stat> status_of_final_name(std::string_view path);

}  // namespace mvengine::platform
