// The platform layer on Linux: errors, descriptors, status queries, opens
// relative to a descriptor, durable writes, locks and the small process
// services. Directory streams, the helper process and volumes have files of
// their own (directory.cpp, process.cpp, volume.cpp).
#include "platform/unix.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/syscall_support.h"

namespace mvengine::platform {

using internal::CString;
using internal::has_nul;
using internal::injected_fault;
using internal::last_error;
using internal::open_raw;
using internal::single_name;

// ---------------------------------------------------------------------------
// Errors

PlatformError PlatformError::from_errno(int errorNumber) noexcept {
    // An error number of 0 would read as "no error"; a failure whose number
    // was lost is an I/O error.
    return PlatformError(errorNumber != 0 ? errorNumber : EIO, 0);
}

// The condition is stored one above its enum value, so that a stored 0 can mean "this error is an
// errno" even for a condition whose own value is 0. own_condition() takes the one off again.
PlatformError PlatformError::condition(Condition condition) noexcept {
    return PlatformError(0, static_cast<std::uint8_t>(static_cast<std::uint8_t>(condition) + 1));
}

// For each error exactly one of error_number() and own_condition() holds a value. Comparing the
// result with an errno constant is therefore false for the layer's own conditions, which
// create_private_dir_all relies on when it looks for ENOENT.
std::optional<int> PlatformError::error_number() const noexcept {
    if (condition_ != 0) return std::nullopt;
    return errorNumber_;
}

std::optional<PlatformError::Condition> PlatformError::own_condition() const noexcept {
    if (condition_ == 0) return std::nullopt;
    return static_cast<Condition>(condition_ - 1);
}

// The layer's own conditions are decided first, because their error number is 0 and would fall
// through to Other. Numbers with no case of their own, such as EEXIST or EINTR, also become Other,
// so callers that must tell those apart compare error_number() instead.
PlatformErrorKind PlatformError::kind() const noexcept {
    if (auto own = own_condition()) {
        switch (*own) {
            case Condition::InvalidInput: return PlatformErrorKind::InvalidInput;
            case Condition::InvalidData: return PlatformErrorKind::InvalidData;
            case Condition::Unsupported: return PlatformErrorKind::Unsupported;
            case Condition::NotADirectory: return PlatformErrorKind::NotADirectory;
        }
    }
    switch (errorNumber_) {
        case ENOENT: return PlatformErrorKind::NotFound;
        case EPERM:
        case EACCES: return PlatformErrorKind::PermissionDenied;
        case ENOTDIR: return PlatformErrorKind::NotADirectory;
        case EINVAL: return PlatformErrorKind::InvalidInput;
        case ENOSYS:
        case EOPNOTSUPP:  // the same value as ENOTSUP on Linux
            return PlatformErrorKind::Unsupported;
        default: return PlatformErrorKind::Other;
    }
}

// ENFILE is the system-wide limit and EMFILE the limit of this process.
bool PlatformError::is_descriptor_exhaustion() const noexcept {
    return condition_ == 0 && (errorNumber_ == ENFILE || errorNumber_ == EMFILE);
}

std::string describe(const PlatformError& error) {
    if (auto own = error.own_condition()) {
        switch (*own) {
            case PlatformError::Condition::InvalidInput: return "invalidInput";
            case PlatformError::Condition::InvalidData: return "invalidData";
            case PlatformError::Condition::Unsupported: return "unsupported";
            case PlatformError::Condition::NotADirectory: return "notADirectory";
        }
    }
    // The dereference holds because a missing own condition means the error number is present.
    const int number = *error.error_number();
    std::string text = "errno " + std::to_string(number);
    // strerrordesc_np answers null for a number it does not know, and the text then stays at the
    // bare number. ENOENT gives "errno 2 (No such file or directory)".
    if (const char* description = ::strerrordesc_np(number)) {
        text += " (";
        text += description;
        text += ")";
    }
    return text;
}

// ---------------------------------------------------------------------------
// Descriptors

void UniqueFd::reset(int fd) noexcept {
    // A negative value means that no descriptor is held.
    if (fd_ >= 0) {
        // On Linux the descriptor is released even when close reports an
        // error, so retrying could close someone else's descriptor.
        (void)::close(fd_);
    }
    // From here this object owns `fd` and will close it; a negative `fd` leaves it empty.
    fd_ = fd;
}

namespace internal {

// O_NOFOLLOW guards the last component of `name` only. The functions that walk a path therefore
// pass one component at a time, so that a link at any depth is refused. `mode` matters only when
// `flags` can create a file.
PlatformResult<UniqueFd> open_raw(int dirfd, std::string_view name, int flags, ::mode_t mode) {
    if (int fault = injected_fault(SystemCall::Open, dirfd, name)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    CString cname(name);
    const int fd = ::openat(dirfd, cname.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return std::unexpected(last_error());
    return UniqueFd(fd);
}

// ---------------------------------------------------------------------------
// Status

Stat to_stat(const struct statx& answer) noexcept {
    Stat status;
    // statx reports the device as two halves; makedev joins them into the single number that
    // identities and on_same_volume compare.
    status.device = makedev(answer.stx_dev_major, answer.stx_dev_minor);
    status.mode = answer.stx_mode;
    // The count is capped before it is narrowed to 16 bits: 70000 links become 65535, where a
    // plain cast would wrap to 4464.
    status.nlink = static_cast<std::uint16_t>(std::min<std::uint32_t>(answer.stx_nlink, 65535));
    status.uid = answer.stx_uid;
    status.gid = answer.stx_gid;
    status.inode = answer.stx_ino;
    status.mtime_seconds = answer.stx_mtime.tv_sec;
    status.mtime_nanoseconds = answer.stx_mtime.tv_nsec;
    // Not every file system records a birth time. Without the mask bit the answer's field means
    // nothing, so the creation fields keep the values Stat starts with.
    if ((answer.stx_mask & STATX_BTIME) != 0) {
        status.creation_seconds = answer.stx_btime.tv_sec;
        status.creation_nanoseconds = answer.stx_btime.tv_nsec;
    }
    // Sizes and block counts arrive unsigned and are kept signed; capping them at the largest
    // signed value keeps a huge count from turning negative.
    constexpr std::uint64_t int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    status.size = static_cast<std::int64_t>(std::min<std::uint64_t>(answer.stx_size, int64Max));
    status.blocks = static_cast<std::int64_t>(std::min<std::uint64_t>(answer.stx_blocks, int64Max));
    if ((answer.stx_attributes & STATX_ATTR_IMMUTABLE) != 0) status.flags |= flagSystemImmutable;
    if ((answer.stx_attributes & STATX_ATTR_APPEND) != 0) status.flags |= flagSystemAppend;
    // A kernel that does not report mount ids leaves this field untouched, and on_same_volume
    // reads 0 as unknown.
    if ((answer.stx_mask & STATX_MNT_ID) != 0) status.mount_id = answer.stx_mnt_id;
    return status;
}

// Hands `name.data()` straight to the kernel, which reads up to the NUL and ignores the view's
// length. The byte just after the view must therefore be a NUL, or the query would examine a
// longer name than the one given to the seam.
PlatformResult<Stat> status_query_terminated(int dirfd, std::string_view name, int flags) {
    if (int fault = injected_fault(SystemCall::Status, dirfd, name)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    struct statx answer {};
    if (::statx(dirfd, name.data(), flags | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, statusMask,
                &answer) != 0) {
        return std::unexpected(last_error());
    }
    // Without type and inode there is neither a kind nor an identity to check.
    constexpr unsigned required = STATX_TYPE | STATX_INO;
    // statx can succeed and still leave fields out, so success alone does not prove that these two
    // were filled in.
    if ((answer.stx_mask & required) != required) {
        return std::unexpected(PlatformError::invalid_data());
    }
    Stat status = to_stat(answer);
    // The injector sees the status after conversion and may change it, so tests can produce states
    // the file system at hand does not have.
    internal::adjust_status(dirfd, name, status);
    return status;
}

PlatformResult<Stat> status_query(int dirfd, std::string_view name, int flags) {
    CString cname(name);
    // The view over the copy keeps the original length, so the injector is shown the name without
    // its terminator.
    return status_query_terminated(dirfd, std::string_view(cname.c_str(), name.size()), flags);
}

}  // namespace internal

bool on_same_volume(const Stat& first, const Stat& second) noexcept {
    // Mount ids decide when both are known. Two bind mounts of one file system share a device yet
    // count as different volumes, while subvolumes with differing device numbers inside one mount
    // count as the same. If either id is unknown, the devices have to do.
    if (first.mount_id != 0 && second.mount_id != 0) return first.mount_id == second.mount_id;
    return first.device == second.device;
}

// An empty name with AT_EMPTY_PATH asks about the descriptor itself, so the answer stays with the
// opened object even if its name has since been moved or replaced. It works on O_PATH descriptors
// too.
PlatformResult<Stat> metadata(int fd) { return internal::status_query(fd, "", AT_EMPTY_PATH); }

// A link in the last place is described rather than followed. `name` may also be a longer path,
// and links in its earlier components are followed as usual.
PlatformResult<Stat> metadata_at(int dirfd, std::string_view name) {
    // The kernel would stop at the first NUL and quietly answer for a shorter name.
    if (has_nul(name)) return std::unexpected(PlatformError::invalid_input());
    return internal::status_query(dirfd, name, AT_SYMLINK_NOFOLLOW);
}

PlatformResult<Stat> stat_at(int dirfd, std::string_view name, bool follow) {
    if (has_nul(name)) return std::unexpected(PlatformError::invalid_input());
    return internal::status_query(dirfd, name, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

// An absent result means that the query failed, for whatever reason; a file without flags gives a
// present value instead.
std::optional<std::uint32_t> file_flags(std::string_view path) {
    auto status = metadata_at(AT_FDCWD, path);
    if (!status) return std::nullopt;
    return status->flags;
}

namespace {
constexpr std::size_t maxLinkBytes = 4096;
}

// The target is written without a terminating NUL, and the kernel cuts one that does not fit
// without reporting an error. A result equal to `buffer.size()` may thus be incomplete.
PlatformResult<std::size_t> readlink_at(int dirfd, std::string_view name, std::span<char> buffer) {
    if (!single_name(name, false) || name.size() > maxLinkBytes || buffer.empty() ||
        buffer.size() > maxLinkBytes) {
        return std::unexpected(PlatformError::invalid_input());
    }
    if (int fault = injected_fault(SystemCall::ReadLink, dirfd, name)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    CString cname(name);
    const ::ssize_t length = ::readlinkat(dirfd, cname.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(length);
}

// Accepts only an absolute path with a single spelling: "/" and "/a/b" pass, while "a/b", "/a/",
// "/a//b" and "/a/../b" do not. The text alone is judged; nothing is looked up on disk.
bool strict_path(std::string_view path) noexcept {
    if (path.empty() || path.front() != '/' || has_nul(path)) return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    std::string_view rest = path.substr(1);
    while (true) {
        const std::size_t slash = rest.find('/');
        // Without a further slash `slash` is npos and substr takes all that remains, which makes
        // the last component pass the same test before the loop ends.
        const std::string_view component = rest.substr(0, slash);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

// Expects an absolute path: "/a/b" gives "/a" and "b", "/a" gives "/" and "a". The root has no
// name of its own and is given as "." within itself. Apart from that case both views point into
// `path`, whose text must outlive them.
std::pair<std::string_view, std::string_view> parent_and_name(std::string_view path) noexcept {
    if (path == "/") return {"/", "."};
    const std::size_t slash = path.rfind('/');
    // A slash at position 0 is itself the parent, so it is kept; cutting before it would leave an
    // empty parent.
    const std::string_view parent = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    return {parent, path.substr(slash + 1)};
}

std::string child_path(std::string_view directory, std::string_view name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path.append(directory);
    // The root already ends in a slash, so "/" and "a" give "/a" rather than "//a". An empty
    // directory is treated as the root.
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// ---------------------------------------------------------------------------
// Opens

namespace {

PlatformResult<UniqueFd> open_root() {
    return open_raw(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
}

// Opens the directory `name` whose status `before` was just taken: a dataless
// or non-directory status is refused with no open attempted; the descriptor's
// status must show `before`'s identity, no dataless flag and the `expected`
// identity when one is given, else it is closed and the call is `InvalidData`.
PlatformResult<UniqueFd> open_directory_examined_as(int dirfd, std::string_view name, const Stat& before,
                                                    const std::optional<ObjectIdentity>& expected,
                                                    int extraFlags) {
    // Opening a placeholder would make the system fetch it; a link or a file
    // is not what the caller walks into.
    if (before.is_dataless()) return std::unexpected(PlatformError::unsupported());
    if (!before.is_directory()) return std::unexpected(PlatformError::not_a_directory());

    // O_DIRECTORY makes the kernel refuse anything that became a non-directory since `before` was
    // taken, and the added O_NOFOLLOW refuses a link put in its place.
    auto fd = open_raw(dirfd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | extraFlags, 0);
    if (!fd) return std::unexpected(fd.error());
    auto after = metadata(fd->get());
    if (!after) return std::unexpected(after.error());
    // Another process can swap the name for a different directory between the status and the open.
    // Comparing what the descriptor really refers to with what was examined catches this. On a
    // mismatch `fd` closes itself as the function returns.
    const ObjectIdentity opened = after->identity();
    if (opened != before.identity() || after->is_dataless() ||
        (expected.has_value() && opened != *expected)) {
        return std::unexpected(PlatformError::invalid_data());
    }
    return fd;
}

}  // namespace

// An O_PATH descriptor needs no read permission on the directory. It can serve as the base of
// further lookups and status queries, but its entries cannot be listed through it.
int search_open_flags() noexcept { return O_PATH; }

// Takes a fresh status and lets open_directory_examined_as compare it with the opened object.
// `expected` adds the demand that this is also the object the caller met earlier. "." is allowed,
// which dup_directory_fd needs.
PlatformResult<UniqueFd> open_directory_at_mode(int dirfd, std::string_view name,
                                                const std::optional<ObjectIdentity>& expected,
                                                int extraFlags) {
    if (!single_name(name, true)) return std::unexpected(PlatformError::invalid_input());
    auto before = metadata_at(dirfd, name);
    if (!before) return std::unexpected(before.error());
    return open_directory_examined_as(dirfd, name, *before, expected, extraFlags);
}

// For a caller that already holds the entry's status: this saves one query, and the directory must
// still be the one that was examined. No separate `expected` is needed, as `examined` supplies the
// identity.
PlatformResult<UniqueFd> open_examined_directory_at(int dirfd, std::string_view name, const Stat& examined) {
    if (!single_name(name, true)) return std::unexpected(PlatformError::invalid_input());
    return open_directory_examined_as(dirfd, name, examined, std::nullopt, 0);
}

PlatformResult<UniqueFd> open_directory_at(int dirfd, std::string_view name,
                                           const std::optional<ObjectIdentity>& expected) {
    return open_directory_at_mode(dirfd, name, expected, 0);
}

// Walks down from "/" one component at a time, each opened relative to the one before, so a link
// anywhere in the path fails the call. "/a/b" opens "/", then "a", then "b"; "/" alone skips the
// loop. Every directory on the way is opened for reading, so search permission alone is not
// enough.
PlatformResult<UniqueFd> open_directory(std::string_view path) {
    if (!strict_path(path)) return std::unexpected(PlatformError::invalid_input());
    auto current = open_root();
    if (!current) return current;
    std::string_view rest = path.substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        auto next = open_directory_at_mode(current->get(), component, std::nullopt, 0);
        if (!next) return std::unexpected(next.error());
        *current = std::move(*next);
        // This was the last component, so `current` is already the directory asked for.
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return current;
}

// Only the last directory is opened with search_open_flags(), so that one may be unreadable; its
// ancestors go through open_directory and must be readable. The root is refused.
PlatformResult<UniqueFd> open_directory_search(std::string_view path) {
    if (!strict_path(path) || path == "/") return std::unexpected(PlatformError::invalid_input());
    const auto [parentPath, name] = parent_and_name(path);
    auto parent = open_directory(parentPath);
    if (!parent) return parent;
    return open_directory_at_mode(parent->get(), name, std::nullopt, search_open_flags());
}

// Opens "." afresh instead of calling dup, because descriptors made by dup share one read position
// and listing through one would move the other. The identity check confirms that both refer to the
// same directory.
PlatformResult<UniqueFd> dup_directory_fd(int fd) {
    auto status = metadata(fd);
    if (!status) return std::unexpected(status.error());
    return open_directory_at_mode(fd, ".", status->identity(), 0);
}

// The caller supplies the access mode and any creation flags in `extraFlags`. O_NONBLOCK keeps the
// open from hanging when the name turns out to be a FIFO with nobody at its other end.
PlatformResult<UniqueFd> open_private_at(int dirfd, std::string_view name, int extraFlags,
                                         ::mode_t mode) {
    if (!single_name(name, false)) return std::unexpected(PlatformError::invalid_input());
    return open_raw(dirfd, name, extraFlags | O_NONBLOCK, mode);
}

// Only links are refused. A FIFO, a device or a directory opens as well, so a caller that needs a
// regular file has to check the descriptor's status.
PlatformResult<UniqueFd> open_readonly_nofollow_at(int dirfd, std::string_view name) {
    if (!single_name(name, false)) return std::unexpected(PlatformError::invalid_input());
    return open_raw(dirfd, name, O_RDONLY | O_NONBLOCK, 0);
}

// The parent is walked without following links and the last name is opened relative to it. "/" has
// no parent to walk and is opened directly.
PlatformResult<UniqueFd> open_read_nofollow_nonblock(std::string_view path) {
    if (!strict_path(path)) return std::unexpected(PlatformError::invalid_input());
    if (path == "/") return open_root();
    const auto [parentPath, name] = parent_and_name(path);
    auto parent = open_directory(parentPath);
    if (!parent) return parent;
    return open_readonly_nofollow_at(parent->get(), name);
}

// Unlike metadata_at on the whole path, this refuses links among the parent directories. A link as
// the last name is itself described.
PlatformResult<Stat> status_of_final_name(std::string_view path) {
    const auto [parentPath, name] = parent_and_name(path);
    auto parent = open_directory(parentPath);
    if (!parent) return std::unexpected(parent.error());
    return metadata_at(parent->get(), name);
}

// ---------------------------------------------------------------------------
// Durable writes, removals and locks

PlatformResult<void> full_sync(int fd) {
    if (int fault = injected_fault(SystemCall::Sync, fd, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    if (::fsync(fd) != 0) return std::unexpected(last_error());
    return {};
}

namespace {

// All renames pass through here. The seam is told of the old name and its directory only, so an
// injector cannot single out a rename by its target.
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

// With flags 0 this removes any entry but a directory, and with AT_REMOVEDIR only an empty
// directory. A link is removed itself, never its target.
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

// An existing `newName` is replaced in one step, so others see either the old object or the new
// one.
PlatformResult<void> rename_at(int dirfd, std::string_view oldName, std::string_view newName) {
    return rename_with(dirfd, oldName, dirfd, newName, 0);
}

PlatformResult<void> rename_at(int fromDirfd, std::string_view oldName, int toDirfd,
                               std::string_view newName) {
    return rename_with(fromDirfd, oldName, toDirfd, newName, 0);
}

// Fails with EEXIST when `newName` is taken. The kernel checks and renames in one step, which a
// status query followed by a rename could not do. A file system without support for the flag
// answers EINVAL, which kind() reports as InvalidInput.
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

// The process's umask can take bits away from `mode`. A name that exists, whatever its kind, fails
// with EEXIST.
PlatformResult<void> mkdir_at(int dirfd, std::string_view name, ::mode_t mode) {
    if (!single_name(name, false)) return std::unexpected(PlatformError::invalid_input());
    if (int fault = injected_fault(SystemCall::MakeDirectory, dirfd, name)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    CString cname(name);
    if (::mkdirat(dirfd, cname.c_str(), mode) != 0) return std::unexpected(last_error());
    return {};
}

// Follows the same link-refusing walk as open_directory and creates what is absent. Only
// directories made here get mode 0700; existing ones keep theirs. If a later step fails, those
// already created remain.
PlatformResult<void> create_private_dir_all(std::string_view path) {
    if (!strict_path(path)) return std::unexpected(PlatformError::invalid_input());
    auto current = open_root();
    if (!current) return std::unexpected(current.error());
    std::string_view rest = path.substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        auto next = open_directory_at_mode(current->get(), component, std::nullopt, 0);
        // Only a missing name leads to a creation. Any other failure, such as a link or a file in
        // the way, is returned as it is.
        if (!next && next.error().error_number() == ENOENT) {
            auto made = mkdir_at(current->get(), component, 0700);
            // Another process may have created it in between; the open below
            // then checks what is there.
            if (!made && made.error().error_number() != EEXIST) return made;
            next = open_directory_at_mode(current->get(), component, std::nullopt, 0);
        }
        if (!next) return std::unexpected(next.error());
        *current = std::move(*next);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return {};
}

PlatformResult<void> exclude_from_backup(int fd) {
    static constexpr char attributeName[] = "user.xdg.robots.backup";
    static constexpr char attributeValue[] = "false";
    // An injected fault takes the same path as a real one, so an injected ENOTSUP also ends in
    // success.
    int error = injected_fault(SystemCall::ExtendedAttribute, fd, attributeName);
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
// The lock belongs to the open file description: copies made by dup share it, while a second open
// of the same file competes for it even within this process. It ends with unlock or when the last
// such descriptor is closed.
PlatformResult<void> flock_with(int fd, int operation) {
    if (int fault = injected_fault(SystemCall::Lock, fd, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    if (::flock(fd, operation) != 0) return std::unexpected(last_error());
    return {};
}
}  // namespace

// Waits as long as another holder keeps the lock. A signal handler can interrupt the wait, and the
// caller then receives EINTR.
PlatformResult<void> lock_exclusive(int fd) { return flock_with(fd, LOCK_EX); }

// A lock held elsewhere is reported at once as EWOULDBLOCK, which kind() gives as Other.
PlatformResult<void> try_lock_exclusive(int fd) { return flock_with(fd, LOCK_EX | LOCK_NB); }

void unlock(int fd) noexcept { (void)::flock(fd, LOCK_UN); }

// Reads at `offset` without moving the descriptor's own position. It may return fewer bytes than
// asked, and 0 at the end of the file.
PlatformResult<std::size_t> read_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
    // A larger offset would turn negative in the cast to the signed off_t.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<::off_t>::max())) {
        return std::unexpected(PlatformError::invalid_input());
    }
    const ::ssize_t count = ::pread(fd, buffer.data(), buffer.size(), static_cast<::off_t>(offset));
    if (count < 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(count);
}

// Repeats read_at until the buffer is full: if 100 bytes are wanted and 60 arrive, the next round
// asks for 40 at `offset` + 60. An empty buffer succeeds without a read. After a failure the
// buffer may be partly filled.
PlatformResult<void> read_exact_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
    while (!buffer.empty()) {
        auto count = read_at(fd, buffer, offset);
        if (!count) {
            if (count.error().error_number() == EINTR) continue;
            return std::unexpected(count.error());
        }
        // The file ended before the buffer was full. Without this test the loop would never
        // finish.
        if (*count == 0) return std::unexpected(PlatformError::invalid_data());
        buffer = buffer.subspan(*count);
        offset += *count;
    }
    return {};
}

// One write at the descriptor's current position, which may take only part of `bytes`. The caller
// continues from the returned count and also deals with EINTR.
PlatformResult<std::size_t> write_some(int fd, std::span<const std::byte> bytes) {
    const ::ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(count);
}

// ---------------------------------------------------------------------------
// The process and small services

::uid_t effective_uid() noexcept { return ::geteuid(); }

// A failed query counts as not owned. For a link in the last place, the link's own owner is
// compared.
bool owned_by_current_user(std::string_view path) {
    auto status = metadata_at(AT_FDCWD, path);
    return status && status->uid == ::geteuid();
}

bool can_write_and_search(std::string_view path) {
    if (has_nul(path)) return false;
    CString cpath(path);
    // AT_EACCESS tests the effective user, the one later calls will act as, where the default
    // would test the real one. The answer can be outdated by the time it is used, so a later
    // operation may still fail.
    return ::faccessat(AT_FDCWD, cpath.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// getrandom may deliver less than asked or be interrupted by a signal, so the loop continues with
// the unfilled rest. After a failure the buffer may be partly filled.
PlatformResult<void> random_bytes(std::span<std::byte> buffer) {
    if (buffer.size() > maxRandomBytes) return std::unexpected(PlatformError::invalid_input());
    while (!buffer.empty()) {
        const ::ssize_t count = ::getrandom(buffer.data(), buffer.size(), 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        buffer = buffer.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

// Takes the home directory from the account database for the effective user, so the HOME variable
// has no influence on it.
PlatformResult<std::string> account_home() {
    if (int fault = injected_fault(SystemCall::AccountLookup, AT_FDCWD, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    // Entries are small; the bound only stops a lookup that keeps asking for
    // more from growing without end.
    constexpr std::size_t initialBuffer = 16 * 1024;
    // The buffer doubles from 16 KiB and reaches this bound after ten doublings. If that size is
    // still too small, the call fails with ERANGE.
    constexpr std::size_t maxBuffer = 16 * 1024 * 1024;
    std::vector<char> buffer(initialBuffer, '\0');
    while (true) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        // getpwuid_r returns its error number instead of setting errno, so `result` is what gets
        // examined and reported.
        const int result = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE) {
            if (buffer.size() >= maxBuffer) return std::unexpected(PlatformError::from_errno(ERANGE));
            buffer.assign(buffer.size() * 2, '\0');
            continue;
        }
        if (result != 0) return std::unexpected(PlatformError::from_errno(result));
        // A return of 0 with no entry means that the user has no account record, which is reported
        // as not found.
        if (found == nullptr) return std::unexpected(PlatformError::from_errno(ENOENT));
        // `pw_dir` points into `buffer`, so the text must be copied into a string before the
        // function returns.
        const std::string_view home = entry.pw_dir != nullptr ? entry.pw_dir : "";
        if (home.empty() || home.front() != '/') return std::unexpected(PlatformError::invalid_data());
        return std::string(home);
    }
}

// The cut counts bytes, so it can fall inside a multi-byte character.
std::string system_thread_name(std::string_view name) {
    return std::string(name.substr(0, std::min(name.size(), maxThreadNameBytes)));
}

PlatformResult<void> set_current_thread_name(std::string_view name) {
    const std::string cut = system_thread_name(name);
    // Checked after the cut, so a NUL in the part that was dropped does no harm. One that remains
    // would end the name early.
    if (has_nul(cut)) return std::unexpected(PlatformError::invalid_input());
    // The pthread call returns its error number and does not report through errno.
    if (int result = ::pthread_setname_np(::pthread_self(), cut.c_str()); result != 0) {
        return std::unexpected(PlatformError::from_errno(result));
    }
    return {};
}

}  // namespace mvengine::platform

std::size_t std::hash<mvengine::platform::ObjectIdentity>::operator()(
    const mvengine::platform::ObjectIdentity& identity) const noexcept {
    // Inodes differ most; mixing keeps devices and birth times in play.
    std::size_t seed = std::hash<std::uint64_t>{}(identity.inode);
    // Each step mixes the value with shifted copies of the seed so far, so the order of the fields
    // matters and equal values in two fields do not cancel out as they would under a plain XOR.
    const auto mix = [&seed](std::uint64_t value) {
        seed ^= std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(identity.device);
    // Times before 1970 are negative. The conversion to unsigned wraps in a defined way and keeps
    // distinct times distinct.
    mix(static_cast<std::uint64_t>(identity.creation_seconds));
    mix(static_cast<std::uint64_t>(identity.creation_nanoseconds));
    return seed;
}
