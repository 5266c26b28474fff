// Helpers shared by the engine object's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace mvengine::engine_object_testing {

// The wall-clock second at which the cleanup tests scan their fixture home.
inline constexpr std::int64_t scannedAt = 1'700'000'000;

// Whether something is at `path` itself (a link there is not followed); a
// path whose status cannot be read counts as present.
inline bool present_no_follow(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

}  // namespace mvengine::engine_object_testing
