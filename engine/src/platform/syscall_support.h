// Internals shared by the platform layer's source files: the fault-injection
// check made before each system call, the conversion of a `statx` answer into
// the engine's `Stat`, NUL-terminated copies of names, and the single-name
// rule. Not for use outside engine/src/platform/.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/fault_injection.h"
#include "platform/errors.h"
#include "platform/descriptors.h"
#include "platform/status.h"

namespace mvengine::platform::internal {

// The error number an installed injector wants this call to fail with, or 0.
inline int injected_fault(SystemCall call, int dirfd, std::string_view name) noexcept {
    FaultInjector* injector = detail::installedFaultInjector.load(std::memory_order_acquire);
    if (injector == nullptr) [[likely]]
        return 0;
    return injector->before_call(CallSite{call, dirfd, name});
}

inline bool fault_injection_installed() noexcept {
    return detail::installedFaultInjector.load(std::memory_order_acquire) != nullptr;
}

inline void adjust_status(int dirfd, std::string_view name, Stat& status) noexcept {
    FaultInjector* injector = detail::installedFaultInjector.load(std::memory_order_acquire);
    if (injector == nullptr) [[likely]]
        return;
    injector->after_status(CallSite{SystemCall::Status, dirfd, name}, status);
}

inline void adjust_link_target(int dirfd, std::string_view name, std::span<char> buffer,
                               std::size_t& length) noexcept {
    FaultInjector* injector = detail::installedFaultInjector.load(std::memory_order_acquire);
    if (injector == nullptr) [[likely]]
        return;
    injector->after_read_link(CallSite{SystemCall::ReadLink, dirfd, name}, buffer, length);
}

// The error of the call that just failed.
inline PlatformError last_error() noexcept { return PlatformError::from_errno(errno); }

inline bool has_nul(std::string_view text) noexcept {
    return text.find('\0') != std::string_view::npos;
}

// A NUL-terminated copy of a name or path; names up to 255 bytes (every
// name a Linux file system stores) need no allocation. Not movable: it points
// into itself.
class CString {
public:
    explicit CString(std::string_view text) {
        if (text.size() < sizeof(small_)) {
            std::memcpy(small_, text.data(), text.size());
            small_[text.size()] = '\0';
            pointer_ = small_;
        } else {
            large_.assign(text);
            pointer_ = large_.c_str();
        }
    }
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;

    const char* c_str() const noexcept { return pointer_; }

private:
    char small_[256];
    std::string large_;
    const char* pointer_;
};

// A single component that may be opened or acted on relative to a directory:
// not empty, no "/", no NUL, not "..", and "." only where `allowDot`.
inline bool single_name(std::string_view name, bool allowDot) noexcept {
    if (name.empty() || name == "..") return false;
    if (name == ".") return allowDot;
    return name.find('/') == std::string_view::npos && !has_nul(name);
}

// statx with the fields the engine reads; no automount is triggered.
inline constexpr unsigned statusMask = STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID;

// Opens "/" for reading as a directory.
PlatformResult<UniqueFd> open_root();

// statx of `name` relative to `dirfd` with `flags` (AT_EMPTY_PATH for the
// descriptor itself), through the seam. `name` must hold no NUL byte.
PlatformResult<Stat> status_query(int dirfd, std::string_view name, int flags);

// The same for a name already followed by a NUL byte (a name inside a
// directory record), without copying it.
PlatformResult<Stat> status_query_terminated(int dirfd, std::string_view name, int flags);

// The same, written into `status` where the caller keeps it, which is left
// as it was on a failure. For the walk's queries, one per entry, where
// copying the answer out of a result costs as much as making it.
PlatformResult<void> status_query_into(int dirfd, std::string_view name, int flags, Stat& status) noexcept;

// openat through the seam, always with O_CLOEXEC and O_NOFOLLOW added.
// `name` must hold no NUL byte.
PlatformResult<UniqueFd> open_raw(int dirfd, std::string_view name, int flags, ::mode_t mode);

// Whether a call of the calling thread that failed with `error` is worth
// making again: it ran out of descriptors (EMFILE, ENFILE), and the
// process's read-ahead let go of some of its own (platform/folder_read_ahead.h).
// Never on a thread while it reads ahead itself. `errno` is left as `error`.
bool made_descriptor_room(int error) noexcept;

// The text of a small file of the kernel's (in /proc or /sys), read whole.
// The path is the kernel's, not a user's: it is opened whole.
PlatformResult<std::string> read_kernel_file(std::string_view path);

// `open_raw` of a file whose content is to be read, with O_NOATIME added so
// that reading it leaves its access time as it was (the age rules of old
// files read that time). The system grants the flag only to the file's owner
// (or a holder of CAP_FOWNER) and refuses it for anyone else with EPERM,
// which is answered by a second open without the flag; each open passes the
// seam.
PlatformResult<UniqueFd> open_content_raw(int dirfd, std::string_view name, int flags);

}  // namespace mvengine::platform::internal
