// The platform profile: the tables that say what this operating system's
// file systems can do, kept in one place so that the rest of the engine asks
// a question ("can files on this volume share extents?") instead of knowing
// file-system names.
#pragma once

#include <array>
#include <string_view>

namespace mvengine::platform {

// File systems whose files can share extents (copy-on-write clones,
// reflinks), so that removing one file may free less than its allocated
// size. "apfs" keeps the answer right where the engine meets that file
// system; the others are the Linux file systems with reflinks.
inline constexpr std::array<std::string_view, 4> extentSharingFileSystems = {
    "apfs", "btrfs", "xfs", "bcachefs"};

// True when `fileSystemType` (a mount's type, such as "btrfs") is one of
// `extentSharingFileSystems`. Compared exactly.
constexpr bool shares_extents(std::string_view fileSystemType) noexcept {
    for (std::string_view name : extentSharingFileSystems) {
        if (name == fileSystemType) return true;
    }
    return false;
}

}  // namespace mvengine::platform
