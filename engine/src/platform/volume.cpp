// Sizes and volumes: a file's private (unshared) bytes from its extent map,
// free space of a volume, and the mount table that says which file system a
// path is on.
#include "platform/volume.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/descriptors.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/status.h"
#include "platform/syscall_support.h"

namespace mvengine::platform {

using internal::last_error;

// The platform layer stands apart from the engine's common helpers, so its
// few overflow checks compare against the largest value directly.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// ---------------------------------------------------------------------------
// Private size

namespace {

constexpr std::size_t extentsPerCall = 128;

// The bytes of the file's extents that are flagged shared, or nothing when
// the file system has no extent map or a shared extent's stored size is not
// its length (compressed or otherwise encoded).
std::optional<std::uint64_t> shared_extent_bytes(int fd) {
    // std::uint64_t storage keeps the ioctl's records aligned.
    const std::size_t bytes = sizeof(struct fiemap) + extentsPerCall * sizeof(struct fiemap_extent);
    std::vector<std::uint64_t> storage((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* map = reinterpret_cast<struct fiemap*>(storage.data());

    std::uint64_t shared = 0;
    std::uint64_t start = 0;
    while (true) {
        std::memset(storage.data(), 0, bytes);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = 0;
        map->fm_extent_count = extentsPerCall;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return std::nullopt;
        if (map->fm_mapped_extents == 0) return shared;

        std::uint64_t next = start;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const struct fiemap_extent& extent = map->fm_extents[i];
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) {
                if ((extent.fe_flags & FIEMAP_EXTENT_ENCODED) != 0) return std::nullopt;
                if (extent.fe_length > largest - shared) return std::nullopt;
                shared += extent.fe_length;
            }
            if (extent.fe_length > largest - extent.fe_logical) return std::nullopt;
            next = extent.fe_logical + extent.fe_length;
            if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) return shared;
        }
        // A map that does not move forward would loop for ever.
        if (next <= start) return std::nullopt;
        start = next;
    }
}

}  // namespace

std::optional<std::uint64_t> private_size_at(int dirfd, std::string_view name) {
    if (!internal::single_name(name, false)) return std::nullopt;
    auto before = metadata_at(dirfd, name);
    if (!before || !before->is_regular() || before->is_dataless()) return std::nullopt;
    // The extent map needs a readable descriptor; a status-only open has none.
    auto fd = internal::open_raw(dirfd, name, O_RDONLY | O_NONBLOCK, 0);
    if (!fd) return std::nullopt;
    auto after = metadata(fd->get());
    if (!after || !after->is_regular() || after->identity() != before->identity()) return std::nullopt;
    if (after->blocks < 0) return std::nullopt;
    const auto blocks = static_cast<std::uint64_t>(after->blocks);
    if (blocks > largest / 512) return std::nullopt;
    const std::uint64_t allocated = blocks * 512;
    const auto shared = shared_extent_bytes(fd->get());
    if (!shared || *shared > allocated) return std::nullopt;
    return allocated - *shared;
}

std::optional<std::uint64_t> clone_id(std::string_view) { return std::nullopt; }

std::optional<std::uint64_t> clone_id_fd(int) { return std::nullopt; }

// ---------------------------------------------------------------------------
// Mount table

namespace {

// Decodes the octal escapes (\040 for a space and the like) the kernel
// writes for bytes that would break the line's fields.
std::string unescape(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                text.push_back(static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0')));
                i += 3;
                continue;
            }
        }
        text.push_back(field[i]);
    }
    return text;
}

template <class Number>
bool parse_number(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        fields.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return fields;
}

std::optional<MountEntry> parse_mount_line(std::string_view line) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const std::vector<std::string_view> fields = split_fields(line);
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // The separator must be followed by at least the type and the source.
    if (fields.size() < 6 || separator >= fields.size() || fields.size() - separator < 3) {
        return std::nullopt;
    }
    MountEntry entry;
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    unsigned int major = 0, minor = 0;
    if (!parse_number(fields[0], entry.mount_id) || !parse_number(fields[1], entry.parent_id) ||
        colon == std::string_view::npos || !parse_number(device.substr(0, colon), major) ||
        !parse_number(device.substr(colon + 1), minor)) {
        return std::nullopt;
    }
    entry.device = makedev(major, minor);
    entry.root = unescape(fields[3]);
    entry.mount_point = unescape(fields[4]);
    entry.file_system_type = unescape(fields[separator + 1]);
    entry.source = unescape(fields[separator + 2]);
    if (fields.size() - separator > 3) entry.super_options = unescape(fields[separator + 3]);
    if (entry.file_system_type.empty() || entry.root.empty() || entry.mount_point.empty()) {
        return std::nullopt;
    }
    return entry;
}

PlatformResult<MountEntry> mount_by_id(std::uint64_t mountId) {
    if (mountId == 0) return std::unexpected(PlatformError::unsupported());
    auto mounts = read_mounts();
    if (!mounts) return std::unexpected(mounts.error());
    for (MountEntry& mount : *mounts) {
        if (mount.mount_id == mountId) return std::move(mount);
    }
    return std::unexpected(PlatformError::from_errno(ENOENT));
}

}  // namespace

PlatformResult<std::vector<MountEntry>> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        if (!line.empty()) {
            auto entry = parse_mount_line(line);
            if (!entry) return std::unexpected(PlatformError::invalid_data());
            mounts.push_back(std::move(*entry));
        }
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return mounts;
}

PlatformResult<std::vector<MountEntry>> read_mounts() {
    // The process's own view of the kernel's table; nothing an unprivileged
    // user controls lies on this path.
    auto text = internal::read_kernel_file("/proc/self/mountinfo");
    if (!text) return std::unexpected(text.error());
    return parse_mountinfo(*text);
}

PlatformResult<MountEntry> mount_of_fd(int fd) {
    auto status = metadata(fd);
    if (!status) return std::unexpected(status.error());
    return mount_by_id(status->mount_id);
}

PlatformResult<MountEntry> mount_of_path(std::string_view path) {
    if (path.empty()) return std::unexpected(PlatformError::invalid_input());
    auto status = metadata_at(AT_FDCWD, path);
    if (!status) return std::unexpected(status.error());
    return mount_by_id(status->mount_id);
}

// ---------------------------------------------------------------------------
// Volume space

PlatformResult<std::uint64_t> available_bytes(std::uint64_t availableBlocks, std::uint64_t blockSize) {
    if (blockSize != 0 && availableBlocks > largest / blockSize) {
        return std::unexpected(PlatformError::invalid_data());
    }
    return availableBlocks * blockSize;
}

PlatformResult<bool> volume_is_apfs_fd(int fd) {
    auto mount = mount_of_fd(fd);
    if (!mount) return std::unexpected(mount.error());
    return shares_extents(mount->file_system_type);
}

namespace {

// fstatvfs of the descriptor, with the counts in the fragment size they are
// given in. Callers make their own fault check.
PlatformResult<VolumeStatistics> statistics_of(int fd) {
    struct statvfs statistics {};
    if (::fstatvfs(fd, &statistics) != 0) return std::unexpected(last_error());
    return VolumeStatistics{
        .total_blocks = statistics.f_blocks,
        .available_blocks = statistics.f_bavail,
        .block_size = statistics.f_frsize != 0 ? statistics.f_frsize : statistics.f_bsize,
    };
}

}  // namespace

PlatformResult<VolumeStatistics> volume_statistics_fd(int fd) {
    if (int fault = internal::injected_fault(SystemCall::Volume, fd, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    return statistics_of(fd);
}

PlatformResult<VolumeSpace> volume_space(std::string_view path) {
    if (path.empty() || internal::has_nul(path)) return std::unexpected(PlatformError::invalid_input());
    if (int fault = internal::injected_fault(SystemCall::Volume, AT_FDCWD, path)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    // One status-only open, so that the statistics, the device and the mount
    // all describe the same object even if the path changes meanwhile.
    internal::CString cpath(path);
    int raw = ::openat(AT_FDCWD, cpath.c_str(), O_PATH | O_CLOEXEC);
    if (raw < 0 && internal::made_descriptor_room(errno)) raw = ::openat(AT_FDCWD, cpath.c_str(), O_PATH | O_CLOEXEC);
    if (raw < 0) return std::unexpected(last_error());
    UniqueFd fd(raw);
    auto statistics = statistics_of(fd.get());
    if (!statistics) return std::unexpected(statistics.error());
    auto status = metadata(fd.get());
    if (!status) return std::unexpected(status.error());
    auto bytes = available_bytes(statistics->available_blocks, statistics->block_size);
    if (!bytes) return std::unexpected(bytes.error());
    auto mount = mount_by_id(status->mount_id);
    if (!mount) return std::unexpected(mount.error());
    return VolumeSpace{.device = status->device,
                       .available_bytes = *bytes,
                       .is_apfs = shares_extents(mount->file_system_type)};
}

}  // namespace mvengine::platform
