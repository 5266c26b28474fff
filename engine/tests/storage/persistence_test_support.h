// Helpers for the tests of what the engine keeps on disk: readable names for
// the persistence errors, and the identity a remembered location must carry.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"

namespace mvengine {
// gtest prints the case name instead of a byte dump.
inline void PrintTo(PersistenceError error, std::ostream* out) {
    *out << caseName(error);
}
}  // namespace mvengine

namespace mvengine::persistence_testing {

inline struct ::statx statxOf(const std::string& path) {
    struct ::statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
        throw std::runtime_error("statx failed: " + path);
    }
    return status;
}

// What remembering `path` must give: the item's identity as the system
// reports it.
inline RememberedLocation expectedLocation(const std::string& path, bool directory) {
    const struct ::statx status = statxOf(path);
    const bool birth = (status.stx_mask & STATX_BTIME) != 0 && status.stx_btime.tv_sec > 0;
    return RememberedLocation{
        .path = path,
        .device = makedev(status.stx_dev_major, status.stx_dev_minor),
        .inode = status.stx_ino,
        .createdSeconds = birth ? static_cast<std::uint64_t>(status.stx_btime.tv_sec) : 0,
        .createdNanos = birth ? status.stx_btime.tv_nsec : 0,
        .directory = directory,
    };
}

}  // namespace mvengine::persistence_testing
