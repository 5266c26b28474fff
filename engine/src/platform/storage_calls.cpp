// The canonical form of a path, for the private storage and the locations
// the user picks.
#include "platform/storage_calls.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/syscall_support.h"

namespace mvengine::platform {

PlatformResult<std::string> canonical_path(std::string_view path) {
    if (internal::has_nul(path)) return std::unexpected(PlatformError::invalid_input());
    if (int fault = internal::injected_fault(SystemCall::Status, AT_FDCWD, path)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    internal::CString cpath(path);
    // With a null buffer the system allocates one as long as the answer
    // needs, so no length limit of ours can cut the path.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(cpath.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected(internal::last_error());
    return std::string(resolved.get());
}

PlatformResult<std::string> current_directory() {
    if (int fault = internal::injected_fault(SystemCall::Status, AT_FDCWD, ".")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    std::unique_ptr<char, decltype(&std::free)> directory(::getcwd(nullptr, 0), &std::free);
    if (!directory) return std::unexpected(internal::last_error());
    return std::string(directory.get());
}

}  // namespace mvengine::platform
