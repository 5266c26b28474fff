// The platform layer on Linux: one open of a whole path without links.
#include "platform/whole_path_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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
    if (int fault = internal::injected_fault(SystemCall::Open, AT_FDCWD, path)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    const internal::CString cpath(path);
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, cpath.c_str(), &how, sizeof how);
    if (opened < 0) {
        const int error = errno;
        // ENOSYS: a kernel before 5.6; EPERM: a seccomp filter that does not
        // know the call. Neither says anything about the path.
        if (error == ENOSYS || error == EPERM) {
            resolvingOpenRefused.store(true, std::memory_order_relaxed);
            return std::unexpected(PlatformError::unsupported());
        }
        return std::unexpected(PlatformError::from_errno(error));
    }
    return UniqueFd(static_cast<int>(opened));
}

}  // namespace mvengine::platform
