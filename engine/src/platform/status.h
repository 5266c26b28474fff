// Status queries and object identity: what a file-system object is, compared by device, inode and
// birth time, and the strict form of whole paths.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include "platform/errors.h"
#include "platform/descriptors.h"

namespace mvengine::platform {

// Status and identity

// File flag bits carried in `Stat::flags`. The values are those of the file
// flags the rest of the engine tests. Linux sets only `flagSystemImmutable`
// and `flagSystemAppend` (from the immutable and append-only attributes, which
// only a privileged process may set or clear, as with the system flags);
// the user flags, `flagRestricted` and `flagDataless` are never set by Linux
// and appear only when a test injects them.
inline constexpr std::uint32_t flagUserImmutable = 0x2;
inline constexpr std::uint32_t flagUserAppend = 0x4;
inline constexpr std::uint32_t flagSystemImmutable = 0x20000;
inline constexpr std::uint32_t flagSystemAppend = 0x40000;
inline constexpr std::uint32_t flagRestricted = 0x80000;
inline constexpr std::uint32_t flagDataless = 0x40000000;
// Any of the flags that forbid removal (immutable, append-only, restricted).
inline constexpr std::uint32_t lockingFlagsMask =
    flagUserImmutable | flagUserAppend | flagSystemImmutable | flagSystemAppend | flagRestricted;

// Object type bits of `Stat::mode` (the top four bits).
inline constexpr std::uint16_t modeTypeMask = 0xF000;
inline constexpr std::uint16_t modeDirectory = 0x4000;
inline constexpr std::uint16_t modeRegular = 0x8000;
inline constexpr std::uint16_t modeSymlink = 0xA000;

// The identity of a file-system object. Two statuses denote the same object
// when all four values agree. A file system that records no birth time gives
// 0 and 0, which compare like any other value.
struct ObjectIdentity {
    std::uint64_t device = 0;  // makedev(major, minor)
    std::uint64_t inode = 0;
    std::int64_t creation_seconds = 0;
    std::int64_t creation_nanoseconds = 0;

    bool operator==(const ObjectIdentity&) const = default;
};

// The status of a file-system object, from one `statx` call.
struct Stat {
    std::uint64_t device = 0;     // makedev(major, minor)
    std::uint16_t mode = 0;       // type bits and permission bits
    std::uint16_t nlink = 0;      // link count; 65535 and above read 65535
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_seconds = 0;
    std::int64_t mtime_nanoseconds = 0;
    std::int64_t access_seconds = 0;        // last access, whole seconds
    std::int64_t creation_seconds = 0;      // birth time; 0 when not recorded
    std::int64_t creation_nanoseconds = 0;  // birth time; 0 when not recorded
    std::int64_t change_seconds = 0;        // status-change time
    std::int64_t change_nanoseconds = 0;    // status-change time
    std::int64_t size = 0;                  // logical bytes
    std::int64_t blocks = 0;                // allocated 512-byte blocks
    std::uint32_t flags = 0;                // the flag bits above
    // The mount the object was reached through (STATX_MNT_ID); another mount
    // is another volume. 0 when the kernel did not report it.
    std::uint64_t mount_id = 0;

    ObjectIdentity identity() const noexcept {
        return {device, inode, creation_seconds, creation_nanoseconds};
    }
    std::uint16_t type() const noexcept { return mode & modeTypeMask; }
    bool is_directory() const noexcept { return type() == modeDirectory; }
    bool is_regular() const noexcept { return type() == modeRegular; }
    bool is_symlink() const noexcept { return type() == modeSymlink; }
    bool is_dataless() const noexcept { return (flags & flagDataless) != 0; }

    bool operator==(const Stat&) const = default;
};

// Whether two statuses lie on one volume. Another mount is another volume,
// even of the same file system; a btrfs subvolume has a device of its own
// but lies in the same mount, so it is not. Without mount ids (an old
// kernel) the device decides.
bool on_same_volume(const Stat& first, const Stat& second) noexcept;

// The status of an open descriptor (any kind, including O_PATH).
PlatformResult<Stat> metadata(int fd);

// The status of `name` relative to `dirfd` without following a final symbolic
// link. A name holding a NUL byte is `InvalidInput`. `name` may hold several
// components (the system then resolves the leading ones); callers that must
// not follow links at any level pass single names.
PlatformResult<Stat> metadata_at(int dirfd, std::string_view name);

// The status of the object at the relative `path` below `dirfd`, no
// component resolved through a symbolic link: a link on the way fails with
// ELOOP, a final one answers for itself. One system call walks the whole path, so a deep
// path costs little more than one component. `Unsupported` when the kernel
// cannot resolve that way (before Linux 5.6, or a sandbox that forbids it):
// callers then check the components one at a time. An empty or absolute
// path, or one holding a NUL byte, is `InvalidInput`.
PlatformResult<Stat> metadata_beneath(int dirfd, std::string_view path);

// The status of the absolute or relative `path` as a whole, without
// following a final symbolic link (links in its leading components are
// followed, as the system resolves them). For callers that take a path as
// the user spelled it and canonicalize it afterwards; everything that acts
// on an object walks from a descriptor instead.
PlatformResult<Stat> path_metadata(std::string_view path);

// The status of `name` relative to `dirfd`, following a final symbolic link
// only when `follow` is set.
PlatformResult<Stat> stat_at(int dirfd, std::string_view name, bool follow);

// The flags of the path's status without following a final link; nothing when
// the path holds a NUL byte or cannot be examined.
std::optional<std::uint32_t> file_flags(std::string_view path);

// The target of the symbolic link `name` in `dirfd`, written into `buffer`;
// answers the number of bytes written. The name must be one component (not
// empty, ".", "..", no "/", no NUL, at most 4096 bytes) and the buffer must
// hold 1 to 4096 bytes, else `InvalidInput`.
PlatformResult<std::size_t> readlink_at(int dirfd, std::string_view name, std::span<char> buffer);

// True when `path` is in strict form: absolute; exactly "/" or neither ending
// with "/" nor containing "//"; no "." or ".." component; no NUL byte.
bool strict_path(std::string_view path) noexcept;

// The parent and final name of the strict `path`. "/" has the parent "/" and
// the name ".", so that both can be handed to an open and a status query
// relative to it.
std::pair<std::string_view, std::string_view> parent_and_name(std::string_view path) noexcept;

// The path of `name` inside the directory at `directory`: one "/" between
// them unless `directory` already ends with one ("/" + `name` when
// `directory` is empty).
std::string child_path(std::string_view directory, std::string_view name);

}  // namespace mvengine::platform

template <>
struct std::hash<mvengine::platform::ObjectIdentity> {
    std::size_t operator()(const mvengine::platform::ObjectIdentity& identity) const noexcept;
};
