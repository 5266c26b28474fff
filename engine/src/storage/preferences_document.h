// The preferences document "preferences.json": its three readable schema
// versions, the migration of the first, the strict reading of every key and
// type, the exact byte form written, the value rules every loaded and every
// saved setting must pass, and the hand-over of the uninterpreted "old_files"
// member to the Old Files settings.
//
// Everything here is a pure computation on bytes and values the caller owns:
// no lock is taken and no file touched. The preferences store calls these
// under its own locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"

namespace mvengine::preferences_document {

template <class T>
using Result = std::expected<T, PersistenceError>;

using Json = nlohmann::ordered_json;

inline constexpr std::uint32_t writtenSchemaVersion = 3;
// The largest document read or written, in bytes.
inline constexpr std::size_t maxDocumentBytes = 1'048'576;
inline constexpr std::size_t maxSetupGoals = 6;
inline constexpr std::size_t maxRoots = 256;
inline constexpr std::size_t maxExclusions = 4096;
inline constexpr std::uint32_t maxCreatedNanos = 999'999'999;
// Documents this system writes nest four levels deep. The JSON writer and the
// copies of a value recurse once per level, so a hand-made document nested
// deeper than this is refused as damaged rather than allowed to exhaust the
// stack when its "old_files" member is carried over.
inline constexpr std::size_t maxNestingDepth = 64;

// The settings of a profile without a document.
Preferences default_preferences();
// The values that a missing "scan_mode" and "background_scan_choice" take.
std::string default_scan_mode();
std::string default_background_scan_choice();

// The stored two-letter code of a language, and its reading (exact,
// case-sensitive).
std::optional<SavedAppLanguage> language_from_code(std::string_view code) noexcept;

// A decoded document: the settings, the revision, where they came from and
// the "old_files" member exactly as it was stored, when there was one.
struct LoadedDocument {
    Preferences preferences;
    std::uint64_t revision = 0;
    PreferencesOrigin origin = PreferencesOrigin::Defaults;
    std::optional<Json> oldFiles;
};

// What an absent file reads as: the defaults at revision 0.
LoadedDocument absent_document();

// Reads the bytes of a stored document. Version 1 is migrated (origin
// `Migrated`), versions 2 and 3 are read (origin `Loaded`), any other version
// is `UnsupportedVersion`; every defect of form, type or value is `Corrupt`.
// The version is found before the document is parsed, so a later one is
// `UnsupportedVersion` however deep it nests; bytes after the document make
// any version `Corrupt`.
// A key written twice keeps its last value, except in a version 1 document,
// which must hold each of its five keys exactly once.
Result<LoadedDocument> decode(std::string_view bytes);

// The compact bytes of a version 3 document: "schema_version", "revision",
// "preferences" with its nineteen keys in their fixed order, and "old_files"
// when given. A value that cannot be written (a path that is not UTF-8) is
// `Invalid`. The size is not checked here.
Result<std::string> encode(const Preferences& preferences, std::uint64_t revision,
                           const std::optional<Json>& oldFiles);

// The value rules, in their fixed order; the first broken rule is `Invalid`.
Result<void> validate_preferences(const Preferences& preferences);

// The Old Files settings from the outcome of a document read: a damaged
// document gives the defaults with `Corrupted` and revision 0; any other
// failed read is returned; a document without "old_files" gives the defaults
// with `Missing`; otherwise the stored value is repaired key by key.
Result<OldFilesSettingsLoad> old_files_load(const Result<LoadedDocument>& read);

// The revision written in serialised document bytes, when they parse and it
// is a non-negative integer.
std::optional<std::uint64_t> written_revision(std::string_view bytes);

}  // namespace mvengine::preferences_document
