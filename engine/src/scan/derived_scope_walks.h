// Internals shared by the source files that walk a derived scope (the full
// walk, the sparse walk and the facts of a path): the charges and limits of a
// walk and its volume boundary. Not for use outside the derived scope.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace mvengine::derived_scope {

// Charged for each open directory of a walk.
inline constexpr std::uint64_t frameCharge = 65'536;
// Open directories of one walk.
inline constexpr std::size_t maxFrames = 256;
// Block counts from 2^55 on would not fit as bytes.
inline constexpr std::int64_t blockLimit = std::int64_t{1} << 55;

// Another mount, even of the same file system, is not the root's volume: a
// mount point is never crossed. A btrfs subvolume inside the root's mount
// has a device number of its own but is the same volume, and is walked.
inline bool on_other_volume(const platform::Stat& child, const platform::Stat& root) noexcept {
    return !platform::on_same_volume(child, root);
}

}  // namespace mvengine::derived_scope
