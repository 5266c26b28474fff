// System calls of the engine's private storage that the rest of the platform
// layer has no use for: the canonical form of a path, which the private
// storage and the folder-picker locations take before they walk a path
// without following links.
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

}  // namespace mvengine::platform
