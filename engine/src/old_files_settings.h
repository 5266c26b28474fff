// The Old Files filters as the engine keeps them in the preferences document:
// the defaults a new profile starts with, which the large-and-old search also
// takes when a query carries a date rule but no bounds or exclusions.
#pragma once

#include <string_view>

namespace mvengine::old_files_settings {

// The default exclusion patterns, in the order the presentation shows them.
inline constexpr std::string_view defaultExclusionPatterns[] = {
    ".Trash",
    "Library/Application Support/MobileSync",
    ".git",
    "*.app",
    "*.photolibrary",
    "*.fcpbundle",
    "*.imovielibrary",
    "*.musiclibrary",
    "*.framework",
    "*.bundle",
    "*.plugin",
    "*.kext",
};

}  // namespace mvengine::old_files_settings
