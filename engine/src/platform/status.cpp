// The platform layer on Linux: status queries and identity.
#include "platform/status.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include "platform/syscall_support.h"

namespace mvengine::platform {

using internal::CString;
using internal::has_nul;
using internal::injected_fault;
using internal::last_error;
using internal::single_name;

namespace internal {

namespace {

// Every field is written, so a status reused for another object keeps
// nothing of the last one.
void fill_stat(const struct statx& answer, Stat& status) noexcept {
    status.device = makedev(answer.stx_dev_major, answer.stx_dev_minor);
    status.mode = answer.stx_mode;
    // Held at the top of the 16-bit range: a plain cast would turn 70,000 links into 4,464.
    status.nlink = static_cast<std::uint16_t>(std::min<std::uint32_t>(answer.stx_nlink, 65535));
    status.uid = answer.stx_uid;
    status.gid = answer.stx_gid;
    status.inode = answer.stx_ino;
    status.mtime_seconds = answer.stx_mtime.tv_sec;
    status.mtime_nanoseconds = answer.stx_mtime.tv_nsec;
    status.access_seconds = answer.stx_atime.tv_sec;
    status.change_seconds = answer.stx_ctime.tv_sec;
    status.change_nanoseconds = answer.stx_ctime.tv_nsec;
    // The kernel sets this bit only when the file system gave a birth time. Without it both parts
    // become 0, so that repeated queries of one object yield equal identities.
    const bool born = (answer.stx_mask & STATX_BTIME) != 0;
    status.creation_seconds = born ? answer.stx_btime.tv_sec : 0;
    status.creation_nanoseconds = born ? answer.stx_btime.tv_nsec : 0;
    constexpr std::uint64_t int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A larger unsigned value would turn negative in the cast, so size and blocks stop at the
    // greatest signed one.
    status.size = static_cast<std::int64_t>(std::min<std::uint64_t>(answer.stx_size, int64Max));
    status.blocks = static_cast<std::int64_t>(std::min<std::uint64_t>(answer.stx_blocks, int64Max));
    status.flags = 0;
    if ((answer.stx_attributes & STATX_ATTR_IMMUTABLE) != 0) status.flags |= flagSystemImmutable;
    if ((answer.stx_attributes & STATX_ATTR_APPEND) != 0) status.flags |= flagSystemAppend;
    // 0 marks an id that was not reported; on_same_volume then falls back to the device.
    status.mount_id = (answer.stx_mask & STATX_MNT_ID) != 0 ? answer.stx_mnt_id : 0;
}

}  // namespace

// `name` must be followed by a NUL byte, because statx gets only its pointer and the view's length
// does not bound it. In return nothing is copied, which suits batches whose names already end that
// way. On failure `status` is left as it was.
PlatformResult<void> status_query_into(int dirfd, std::string_view name, int flags, Stat& status) noexcept {
    if (int fault = injected_fault(SystemCall::Status, dirfd, name)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    // Not cleared first: a successful call writes the whole structure (it
    // costs as much to clear it as to read the fields out of it), and it is
    // read only then.
    struct statx answer;
    if (::statx(dirfd, name.data(), flags | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, statusMask,
                &answer) != 0) {
        return std::unexpected(last_error());
    }
    // Without type and inode there is neither a kind nor an identity to check.
    constexpr unsigned required = STATX_TYPE | STATX_INO;
    // The kernel may answer with fewer fields than the mask asked for, and says so in stx_mask.
    if ((answer.stx_mask & required) != required) {
        return std::unexpected(PlatformError::invalid_data());
    }
    fill_stat(answer, status);
    // Comes last because fill_stat writes every field and would undo a change made before it.
    internal::adjust_status(dirfd, name, status);
    return {};
}

PlatformResult<Stat> status_query_terminated(int dirfd, std::string_view name, int flags) {
    Stat status;
    auto queried = status_query_into(dirfd, name, flags, status);
    if (!queried) return std::unexpected(queried.error());
    return status;
}

// For names with no NUL byte after them: a terminated copy is made, and the view handed on points
// into it while keeping the original length. Callers refuse names holding a NUL byte first, since
// the system would read only up to it.
PlatformResult<Stat> status_query(int dirfd, std::string_view name, int flags) {
    CString cname(name);
    return status_query_terminated(dirfd, std::string_view(cname.c_str(), name.size()), flags);
}

}  // namespace internal

bool on_same_volume(const Stat& first, const Stat& second) noexcept {
    // One unknown id is enough to go by device. Mounts 30 and 30 with devices 50 and 51 are one
    // volume; with mounts 30 and 0 the same devices are two.
    if (first.mount_id != 0 && second.mount_id != 0) return first.mount_id == second.mount_id;
    return first.device == second.device;
}

// AT_EMPTY_PATH with an empty name makes statx answer for the descriptor itself.
PlatformResult<Stat> metadata(int fd) { return internal::status_query(fd, "", AT_EMPTY_PATH); }

PlatformResult<Stat> metadata_at(int dirfd, std::string_view name) {
    // An empty name passes this check and fails in the kernel with ENOENT, whereas path_metadata
    // refuses it as invalid input.
    if (has_nul(name)) return std::unexpected(PlatformError::invalid_input());
    return internal::status_query(dirfd, name, AT_SYMLINK_NOFOLLOW);
}

namespace {
// Set once the kernel (or a sandbox around the process) has refused the
// resolving open: every later call answers `Unsupported` at once.
std::atomic<bool> beneathRefused{false};
}  // namespace

PlatformResult<Stat> metadata_beneath(int dirfd, std::string_view path) {
    // The empty test comes first because front() needs a character. An absolute path would make
    // the kernel ignore `dirfd`.
    if (path.empty() || path.front() == '/' || has_nul(path)) {
        return std::unexpected(PlatformError::invalid_input());
    }
    // The flag only goes from false to true and guards no other data, so relaxed order is enough:
    // a thread that misses the change makes one more refused call.
    if (beneathRefused.load(std::memory_order_relaxed)) return std::unexpected(PlatformError::unsupported());
    // The lookup is an open (of the object itself, for status only), then a
    // status query of what it found; each passes its own seam.
    if (int fault = injected_fault(SystemCall::Open, dirfd, path)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    CString cpath(path);
    // Zeroed because openat2 refuses a mode when no file is created, and unknown bits in any
    // field.
    open_how how{};
    // O_PATH needs no read permission and does not open a device or pipe for use. Together with
    // O_NOFOLLOW it yields a final link itself, even though the resolve flags refuse links on the
    // way.
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long opened = ::syscall(SYS_openat2, dirfd, cpath.c_str(), &how, sizeof how);
    // Tried again once only, so a second failure is reported like any other.
    if (opened < 0 && internal::made_descriptor_room(errno)) {
        opened = ::syscall(SYS_openat2, dirfd, cpath.c_str(), &how, sizeof how);
    }
    if (opened < 0) {
        // Saved at once, since later calls may change errno.
        const int error = errno;
        // ENOSYS: a kernel before 5.6; EPERM: a seccomp filter that does not
        // know the call. Neither says anything about the path.
        if (error == ENOSYS || error == EPERM) {
            beneathRefused.store(true, std::memory_order_relaxed);
            return std::unexpected(PlatformError::unsupported());
        }
        return std::unexpected(PlatformError::from_errno(error));
    }
    // Held until the query is done, so the status is that of the object opened, even if the path
    // is renamed in between.
    const UniqueFd held(static_cast<int>(opened));
    // The literal is already terminated, so the variant that makes no copy serves.
    return internal::status_query_terminated(held.get(), "", AT_EMPTY_PATH);
}

PlatformResult<Stat> path_metadata(std::string_view path) {
    if (path.empty() || has_nul(path)) return std::unexpected(PlatformError::invalid_input());
    return internal::status_query(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW);
}

PlatformResult<Stat> stat_at(int dirfd, std::string_view name, bool follow) {
    if (has_nul(name)) return std::unexpected(PlatformError::invalid_input());
    return internal::status_query(dirfd, name, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

std::optional<std::uint32_t> file_flags(std::string_view path) {
    auto status = metadata_at(AT_FDCWD, path);
    if (!status) return std::nullopt;
    return status->flags;
}

namespace {
constexpr std::size_t maxLinkBytes = 4096;
}

PlatformResult<std::size_t> readlink_at(int dirfd, std::string_view name, std::span<char> buffer) {
    // An empty buffer is refused here because readlinkat fails on a size of zero.
    if (!single_name(name, false) || name.size() > maxLinkBytes || buffer.empty() ||
        buffer.size() > maxLinkBytes) {
        return std::unexpected(PlatformError::invalid_input());
    }
    if (int fault = injected_fault(SystemCall::ReadLink, dirfd, name)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    CString cname(name);
    // readlinkat adds no NUL byte and cuts a long target without an error. A length equal to the
    // buffer's size may therefore mean a target that was cut.
    const ::ssize_t length = ::readlinkat(dirfd, cname.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::unexpected(last_error());
    auto answer = static_cast<std::size_t>(length);
    internal::adjust_link_target(dirfd, name, buffer, answer);
    return answer;
}

bool strict_path(std::string_view path) noexcept {
    if (path.empty() || path.front() != '/' || has_nul(path)) return false;
    // Accepted before the next test, which would refuse the root for its final slash.
    if (path == "/") return true;
    if (path.back() == '/') return false;
    std::string_view rest = path.substr(1);
    // Takes one component per round. "/a//b" gives "a", then an empty component, and fails; "/a/b"
    // gives "a" and "b" and passes when no slash is left.
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

// Needs a strict path: one without a slash would come back whole as both parent and name. Apart
// from the root's, the views point into `path` and are valid only as long as its text.
std::pair<std::string_view, std::string_view> parent_and_name(std::string_view path) noexcept {
    if (path == "/") return {"/", "."};
    const std::size_t slash = path.rfind('/');
    // "/a" has its slash at 0 and keeps it as the parent "/"; "/a/b" has it at 2 and gives "/a"
    // and "b".
    const std::string_view parent = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    return {parent, path.substr(slash + 1)};
}

// Puts together what parent_and_name took apart, except for the root, whose "/" and "." give "/.".
// The name is not checked, so strict form is up to the caller.
std::string child_path(std::string_view directory, std::string_view name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path.append(directory);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

}  // namespace mvengine::platform

// Uses the same four values that equality compares, so equal identities hash alike. A value added
// here but not to the comparison would break lookups in hashed containers.
std::size_t std::hash<mvengine::platform::ObjectIdentity>::operator()(
    const mvengine::platform::ObjectIdentity& identity) const noexcept {
    // Inodes differ most; mixing keeps devices and birth times in play.
    std::size_t seed = std::hash<std::uint64_t>{}(identity.inode);
    const auto mix = [&seed](std::uint64_t value) {
        // The shifted seed carries the earlier values into each step, so the order of the calls
        // below is part of the result.
        seed ^= std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(identity.device);
    // Times before 1970 are negative; the cast wraps them in a defined way, and equal times stay
    // equal.
    mix(static_cast<std::uint64_t>(identity.creation_seconds));
    mix(static_cast<std::uint64_t>(identity.creation_nanoseconds));
    return seed;
}
