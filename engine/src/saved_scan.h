// Saved scan settings as the engine reads them to begin a session from the
// preferences: the scan area of a saved root, which decides the scope switch
// that governs it.
#pragma once

#include <string_view>

namespace mvengine::saved_scan {

// The area of a saved path: "apps" for "/Applications", "lib" for
// "/Library/Caches", "ext" for "/Volumes" and the Linux mount points of
// external volumes ("/media", "/run/media", "/mnt"), each with everything
// below it; "home" for anything else. Decided on the text by whole
// components, so "/Applications2" is "home". Reads no file system.
std::string_view scanArea(std::string_view path) noexcept;

}  // namespace mvengine::saved_scan
