// The platform profile: the tables that say what this operating system's
// file systems can do, kept in one place so that the rest of the engine asks
// a question ("can files on this volume share extents?") instead of knowing
// file-system names.
#pragma once

#include <array>
#include <string_view>

namespace mvengine::platform {

// File systems whose files can share extents (copy-on-write clones,
// reflinks), so that removing one file may free less than its allocated
// size. "apfs" keeps the answer right where the engine meets that file
// system; the others are the Linux file systems with reflinks.
inline constexpr std::array<std::string_view, 4> extentSharingFileSystems = {
    "apfs", "btrfs", "xfs", "bcachefs"};

// True when `fileSystemType` (a mount's type, such as "btrfs") is one of
// `extentSharingFileSystems`. Compared exactly.
constexpr bool shares_extents(std::string_view fileSystemType) noexcept {
    for (std::string_view name : extentSharingFileSystems) {
        if (name == fileSystemType) return true;
    }
    return false;
}

// Mounts that a walk passes over as if they were absent (no issue, no skipped
// location, no count): pseudo file systems that describe the running system
// rather than store data, network file systems, and whatever is mounted on the
// folders where removable media appear. Only mount points below a scan root
// are affected; a root the user chose is walked whatever it is.
inline constexpr auto passedOverFileSystems = std::to_array<std::string_view>(
    {// pseudo and memory-backed file systems
     "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2", "securityfs", "debugfs",
     "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl", "autofs", "binfmt_misc",
     "efivarfs", "rpc_pipefs", "nsfs", "selinuxfs",
     // user-space file systems (their subtypes are listed as "fuse.<name>")
     "fuse", "fuseblk",
     // network file systems
     "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "lustre", "ncpfs"});

// Folders whose mounts are removable media; a mount point equal to one of
// them or below one is passed over.
inline constexpr auto removableMediaFolders =
    std::to_array<std::string_view>({"/media", "/run/media", "/mnt"});

// True when a mount of `fileSystemType` at `mountPoint` (the absolute path the
// mount table lists) is passed over by a walk. Types compare exactly; folders
// compare by whole components.
constexpr bool passes_over_mount(std::string_view fileSystemType, std::string_view mountPoint) noexcept {
    if (fileSystemType.starts_with("fuse.")) return true;
    for (std::string_view name : passedOverFileSystems) {
        if (name == fileSystemType) return true;
    }
    for (std::string_view folder : removableMediaFolders) {
        if (mountPoint == folder) return true;
        if (mountPoint.size() > folder.size() && mountPoint.starts_with(folder) &&
            mountPoint[folder.size()] == '/') {
            return true;
        }
    }
    return false;
}

}  // namespace mvengine::platform

namespace mvengine::platform {

// Local disk file systems: a mount of one of these from a block device below
// "/" is part of the startup disk and is walked as a root of its own.
inline constexpr auto localDiskFileSystems =
    std::to_array<std::string_view>({"ext2", "ext3", "ext4", "btrfs", "xfs", "f2fs", "bcachefs", "zfs"});

// True for a local disk file system mounted from a block device ("/dev/…";
// zfs names its dataset instead) that a walk does not pass over.
constexpr bool is_local_disk_mount(std::string_view fileSystemType, std::string_view source,
                                   std::string_view mountPoint) noexcept {
    bool local = false;
    for (std::string_view name : localDiskFileSystems) {
        if (name == fileSystemType) local = true;
    }
    const bool fromDevice = source.starts_with("/dev/") || fileSystemType == "zfs";
    return local && fromDevice && !passes_over_mount(fileSystemType, mountPoint);
}

}  // namespace mvengine::platform
