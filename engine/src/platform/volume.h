// Private (unshared) sizes, clone identity, volume space and the mount table.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include "platform/status.h"

namespace mvengine::platform {

// Sizes, clones and volumes

// The bytes of `name` (a regular file, not followed) that no other file or
// snapshot shares: allocated bytes minus the bytes of extents that
// FS_IOC_FIEMAP flags shared. Nothing whenever that cannot be known: the file
// cannot be opened for reading, is not the object examined, the file system
// has no extent map, a shared extent is encoded (its stored size is not its
// length), or the shared bytes exceed the allocated ones. Never a guessed 0.
std::optional<std::uint64_t> private_size_at(int dirfd, std::string_view name);

// Clone identity of a file. Linux file systems expose none: always nothing.
std::optional<std::uint64_t> clone_id(std::string_view path);
std::optional<std::uint64_t> clone_id_fd(int fd);

struct VolumeSpace {
    std::uint64_t device = 0;           // the path's status device
    std::uint64_t available_bytes = 0;  // blocks free to unprivileged users x block size
    // The volume's file system can share extents between files (copy-on-write
    // clones): "apfs" or one of the Linux file systems with reflinks, from
    // `extentSharingFileSystems` in profile.h.
    bool is_apfs = false;

    bool operator==(const VolumeSpace&) const = default;
};

// Samples the volume of `path` (opened for status only; a final link is
// followed, as a volume query does). The file-system type comes from the
// mount the path is on. A product that overflows 64 bits is `InvalidData`.
PlatformResult<VolumeSpace> volume_space(std::string_view path);

// Whether the volume of the descriptor can share extents (see `is_apfs`).
PlatformResult<bool> volume_is_apfs_fd(int fd);

// available blocks x block size, or `InvalidData` when it overflows 64 bits.
PlatformResult<std::uint64_t> available_bytes(std::uint64_t availableBlocks,
                                              std::uint64_t blockSize);

// The raw file-system statistics of the volume an open descriptor lies on.
struct VolumeStatistics {
    std::uint64_t total_blocks = 0;
    std::uint64_t available_blocks = 0;  // blocks free to unprivileged users
    std::uint64_t block_size = 0;        // the fragment size the counts are in

    bool operator==(const VolumeStatistics&) const = default;
};

// File-system statistics (fstatvfs) of the volume `fd` lies on; the caller
// multiplies, so it decides how an overflowing product is treated.
PlatformResult<VolumeStatistics> volume_statistics_fd(int fd);

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::uint64_t mount_id = 0;
    std::uint64_t parent_id = 0;
    std::uint64_t device = 0;     // makedev(major, minor)
    std::string root;             // the root of the mount within its file system
    std::string mount_point;      // unescaped
    std::string file_system_type; // as the kernel lists it: "ext4", "btrfs", "fuse.sshfs"
    std::string source;           // unescaped; "none" and the like for pseudo file systems
    std::string super_options;    // the file system's own options: "rw,cpu,cpuacct" for a control group's

    bool operator==(const MountEntry&) const = default;
};

// Parses the text of a mountinfo file. Octal escapes (\040 and the like) are
// decoded. A line that does not have the kernel's shape is `InvalidData`.
PlatformResult<std::vector<MountEntry>> parse_mountinfo(std::string_view text);

// The mounts of this process's mount namespace.
PlatformResult<std::vector<MountEntry>> read_mounts();

// The mount the descriptor's object was reached through (by its mount id);
// `NotFound` when the mount is no longer listed.
PlatformResult<MountEntry> mount_of_fd(int fd);

// The mount `path` is on, without following a final link.
PlatformResult<MountEntry> mount_of_path(std::string_view path);

}  // namespace mvengine::platform
