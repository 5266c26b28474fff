// The Old Files filters as the engine keeps them in the preferences document:
// the defaults a new profile starts with (which the large-and-old search also
// takes when a query carries a date rule but no bounds or exclusions), the
// JSON object stored under "old_files", the key-by-key repair of a stored
// object when it is loaded, and the check that refuses a bad record before
// it is saved.
//
// The preferences store owns the file, its lock and its revision; this module
// only turns the stored value into settings and back. Loading never fails on
// content: every defect is absorbed into defaults and named in the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"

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

// Limits of the stored and saved lists.
inline constexpr std::size_t maxRoots = 256;
inline constexpr std::size_t maxExclusions = 4096;
inline constexpr std::size_t maxEntryBytes = 4096;

using Json = nlohmann::ordered_json;

// A JSON integer written without fraction or exponent and not negative. The
// parser gives "-0" the signed type, and values built in memory may carry it;
// what counts is the number.
std::optional<std::uint64_t> unsigned_value(const Json& value);

// The lower-case forms written in the "old_files" object.
std::string_view stored_form(OldDateRule rule) noexcept;
std::string_view stored_form(OldFilesSort sort) noexcept;
std::string_view stored_form(OldFilesGroup group) noexcept;

// The object stored under "old_files": all ten keys, in byte order of their
// names; an absent window end is written as null.
Json to_value(const OldFilesSettings& settings);

// Settings read from a stored value, with how they were obtained: `Loaded`,
// `Defaulted` or `Repaired`, never another case.
struct StoredSettings {
    OldFilesSettings settings;
    OldFilesLoadReport report;

    bool operator==(const StoredSettings&) const = default;
};

// Reads a stored value key by key, starting from the defaults. Never fails:
// a value that is not an object gives all defaults with `Repaired` naming
// "old_files"; unknown keys are dropped and a present key whose value is not
// accepted keeps its default, both listed as repaired; an absent key keeps its
// default and is listed as defaulted (the window ends excepted). Size bounds
// that cannot hold together, or a window that ends before it starts, are reset
// as a pair.
StoredSettings parse_stored(const Json& value);

// Refuses, with `Invalid`, settings that must not be saved: no upper size
// bound or one below the lower bound, an age of 0 days, a window that ends
// before it starts, 0 or more than 256 roots, more than 4096 exclusions, or a
// root or exclusion that is empty, longer than 4096 bytes or holds a NUL byte.
// Duplicates are allowed.
std::expected<void, PersistenceError> validate(const OldFilesSettings& settings);

}  // namespace mvengine::old_files_settings
