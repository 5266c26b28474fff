// The platform layer on Linux: one open of a whole path without links.
#include "platform/whole_path_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/status.h"
#include "platform/syscall_support.h"

namespace mvengine::platform {

namespace {
// Set once the kernel (or a sandbox around the process) has refused the
// resolving open: every later call answers `Unsupported` at once.
std::atomic<bool> resolvingOpenRefused{false};
}  // namespace

PlatformResult<UniqueFd> open_read_no_links(std::string_view path) {
    if (!strict_path(path)) return std::unexpected(PlatformError::invalid_input());
    if (resolvingOpenRefused.load(std::memory_order_relaxed)) {
        return std::unexpected(PlatformError::unsupported());
    }
    const internal::CString cpath(path);
    // One open through the seam: the descriptor, or the error number (an
    // injected one marked as such).
    bool injected = false;
    const auto attempt = [&](std::uint64_t flags) -> long {
        if (int fault = internal::injected_fault(SystemCall::Open, AT_FDCWD, path)) {
            injected = true;
            errno = fault;
            return -1;
        }
        injected = false;
        open_how how{};
        how.flags = flags | O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long opened = ::syscall(SYS_openat2, AT_FDCWD, cpath.c_str(), &how, sizeof how);
        if (opened < 0 && internal::made_descriptor_room(errno)) {
            return ::syscall(SYS_openat2, AT_FDCWD, cpath.c_str(), &how, sizeof how);
        }
        return opened;
    };
    // Reading leaves the access time alone; only the file's owner may ask
    // that, anyone else is refused with EPERM and opens without it.
    long opened = attempt(O_NOATIME);
    if (opened < 0 && errno == EPERM) opened = attempt(0);
    if (opened < 0) {
        const int error = errno;
        if (injected) return std::unexpected(PlatformError::from_errno(error));
        // ENOSYS: a kernel before 5.6; EPERM (again without O_NOATIME): a
        // seccomp filter that does not know the call. Neither says anything
        // about the path.
        if (error == ENOSYS || error == EPERM) {
            resolvingOpenRefused.store(true, std::memory_order_relaxed);
            return std::unexpected(PlatformError::unsupported());
        }
        return std::unexpected(PlatformError::from_errno(error));
    }
    return UniqueFd(static_cast<int>(opened));
}

}  // namespace mvengine::platform
