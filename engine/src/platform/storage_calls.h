// System calls of the engine's private storage that the rest of the platform
// layer has no use for: the canonical form of a path, which the private
// storage, the folder-picker locations and the fresh captures of derived
// scopes take before they walk a path without following links, and the
// current directory that a relative spelling is joined to.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors.h"

namespace mvengine::platform {

// The absolute path of `path` with every symbolic link, "." and ".."
// resolved (realpath). The object must exist. A path holding a NUL byte is
// `InvalidInput`. Goes through the fault-injection seam as a status query of
// the whole path.
PlatformResult<std::string> canonical_path(std::string_view path);

// The process's current directory (getcwd), for making a caller's relative
// spelling absolute. Goes through the seam as a status query of ".".
PlatformResult<std::string> current_directory();

}  // namespace mvengine::platform
