// The platform layer on Linux: errors and descriptors.
#include "platform/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "MVEngine/EnumText.h"
#include "platform/descriptors.h"
#include "platform/syscall_support.h"

namespace mvengine::platform {

using internal::CString;
using internal::injected_fault;
using internal::last_error;
using internal::open_raw;

// Builds and classifies the layer's errors, and holds the basic steps for opening, reading and
// closing descriptors. An error carries either an error number or a condition, with a `condition_`
// of 0 marking the former; the accessors, `kind` and `describe` all rely on that split. `open_raw`
// is the common way to a descriptor here: `read_kernel_file` and `open_content_raw` go through it,
// and the `UniqueFd` it returns owns the result.
PlatformError PlatformError::from_errno(int errorNumber) noexcept {
    // An error number of 0 would read as "no error"; a failure whose number
    // was lost is an I/O error.
    return PlatformError(errorNumber != 0 ? errorNumber : EIO, 0);
}

// Stored one higher because `InvalidInput` is 0 and would otherwise read as "an error number":
// `InvalidData`, 1, is stored as 2, and `own_condition` subtracts the 1 again.
PlatformError PlatformError::condition(Condition condition) noexcept {
    return PlatformError(0, static_cast<std::uint8_t>(static_cast<std::uint8_t>(condition) + 1));
}

std::optional<int> PlatformError::error_number() const noexcept {
    if (condition_ != 0) return std::nullopt;
    return errorNumber_;
}

std::optional<PlatformError::Condition> PlatformError::own_condition() const noexcept {
    if (condition_ == 0) return std::nullopt;
    return static_cast<Condition>(condition_ - 1);
}

// The condition is looked at first, since `errorNumber_` is 0 beside it. An `ENOTDIR` and the
// layer's own `NotADirectory` share a kind, yet the two errors do not compare equal.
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

// `kind` answers `Other` for both numbers, so a caller must ask here to tell them apart.
bool PlatformError::is_descriptor_exhaustion() const noexcept {
    return condition_ == 0 && (errorNumber_ == ENFILE || errorNumber_ == EMFILE);
}

namespace {

// A new condition needs a row here, a larger count and a case in `kind`.
constexpr enum_text::Table<PlatformError::Condition, 4> conditionNames = {{
    {PlatformError::Condition::InvalidInput, "invalidInput"},
    {PlatformError::Condition::InvalidData, "invalidData"},
    {PlatformError::Condition::Unsupported, "unsupported"},
    {PlatformError::Condition::NotADirectory, "notADirectory"},
}};
static_assert(enum_text::in_declaration_order(conditionNames));

}  // namespace

std::string describe(const PlatformError& error) {
    if (auto own = error.own_condition()) return std::string(enum_text::name_of(conditionNames, *own));
    // Without a condition there is always a number, so the optional can be read unchecked.
    const int number = *error.error_number();
    std::string text = "errno " + std::to_string(number);
    // Null for a number the C library does not know; the text is then just the number.
    if (const char* description = ::strerrordesc_np(number)) {
        text += " (";
        text += description;
        text += ")";
    }
    return text;
}

// Takes ownership of `fd`, a negative one leaving the object empty. It must not be the descriptor
// already held, which is closed first.
void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        // On Linux the descriptor is released even when close reports an
        // error, so retrying could close someone else's descriptor.
        (void)::close(fd_);
    }
    fd_ = fd;
}

namespace internal {

PlatformResult<UniqueFd> open_raw(int dirfd, std::string_view name, int flags, ::mode_t mode) {
    if (int fault = injected_fault(SystemCall::Open, dirfd, name)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    CString cname(name);
    int fd = ::openat(dirfd, cname.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    // A full descriptor table may be the read-ahead's doing: once it has let some go, the open is
    // tried one more time. `made_descriptor_room` leaves `errno` as it was when it declines, so
    // the error below is still that of the first open.
    if (fd < 0 && made_descriptor_room(errno)) fd = ::openat(dirfd, cname.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return std::unexpected(last_error());
    return UniqueFd(fd);
}

// Reads until a read answers 0 instead of asking for the size first, because files under /proc
// commonly report a size of 0.
PlatformResult<std::string> read_kernel_file(std::string_view path) {
    auto fd = open_raw(AT_FDCWD, path, O_RDONLY, 0);
    if (!fd) return std::unexpected(fd.error());
    std::string text;
    char chunk[16384];
    while (true) {
        const ::ssize_t count = ::read(fd->get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (count == 0) return text;
        text.append(chunk, static_cast<std::size_t>(count));
    }
}

// Linux answers `EPERM` to `O_NOATIME` when the caller neither owns the file nor has the privilege
// to act as its owner. Only that error leads to a second open, which consults the fault injector
// again.
PlatformResult<UniqueFd> open_content_raw(int dirfd, std::string_view name, int flags) {
    auto opened = open_raw(dirfd, name, flags | O_NOATIME, 0);
    if (opened || opened.error().error_number() != EPERM) return opened;
    // Another owner's file: read it even though its access time then moves.
    return open_raw(dirfd, name, flags, 0);
}

}  // namespace internal

}  // namespace mvengine::platform
