// Internals shared by the source files of the Trash listing, its emptying
// and the recovery of a cut-off emptying. Not for use outside them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/path_fold.h"
#include "platform/errors.h"
#include "platform/status.h"

namespace mvengine::trash_bin {

// Folders nested deeper than this below an entry are neither read nor
// entered: each level holds a descriptor open.
inline constexpr std::size_t depthLimit = 256;

inline bool same_components(std::string_view first, std::string_view second) {
    return path_fold::split_components(first) == path_fold::split_components(second);
}

inline bool not_found(const platform::PlatformError& error) {
    return error.kind() == platform::PlatformErrorKind::NotFound;
}

inline std::uint64_t logical_size(const platform::Stat& status) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(status.size, 0));
}

}  // namespace mvengine::trash_bin
