// Decoding, encoding and value rules of the preferences document.
#include "storage/preferences_document.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/strict_json.h"
#include "storage/old_files_settings.h"
#include "storage/persistence.h"

namespace mvengine::preferences_document {

namespace {

// Wrapping the error this way lets one helper serve every return type here, since
// `std::unexpected` converts to a `Result` of whatever value type the caller returns.
std::unexpected<PersistenceError> fail(PersistenceError error) {
    return std::unexpected(error);
}

// A parsed document, with whether any object in it held a key twice (the
// parsed value keeps the last occurrence).
struct Parsed {
    Json value;
    // Only `decode_version_one` acts on this flag; the later schemas accept a repeated key with
    // its last value.
    bool repeatedKey = false;
};

// One JSON value filling the bytes and nothing else (the strict reader's
// rules); a repeated key keeps its last value and is reported.
std::optional<Parsed> parse(std::string_view bytes) {
    // The reason for a failed parse is dropped here, so callers can only tell that there is no
    // usable document. `decode` turns that into `Corrupt`, `written_revision` into no revision.
    auto parsed = strict_json::parse<Json>(bytes, maxNestingDepth, strict_json::RepeatedKeys::KeepLast);
    if (!parsed) return std::nullopt;
    return Parsed{std::move(parsed->value), parsed->repeatedKey};
}

using old_files_settings::unsigned_value;

// The number is read at 64 bits first, so the range is checked before narrowing. Casting straight
// away would turn 4294967296 into 0 and let it pass. `target` keeps its old value on failure.
bool read_unsigned32(const Json& value, std::uint32_t& target) {
    auto number = unsigned_value(value);
    if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return false;
    target = static_cast<std::uint32_t>(*number);
    return true;
}

bool read_unsigned64(const Json& value, std::uint64_t& target) {
    auto number = unsigned_value(value);
    if (!number) return false;
    target = *number;
    return true;
}

bool read_string(const Json& value, std::string& target) {
    if (!value.is_string()) return false;
    target = value.get<std::string>();
    return true;
}

bool read_bool(const Json& value, bool& target) {
    if (!value.is_boolean()) return false;
    target = value.get<bool>();
    return true;
}

// The list is built aside and moved into `target` only after its last element has passed, so one
// element of another type leaves the caller's list as it was. An empty array is accepted and
// empties the list.
bool read_strings(const Json& value, std::vector<std::string>& target) {
    if (!value.is_array()) return false;
    std::vector<std::string> strings;
    strings.reserve(value.size());
    for (const Json& element : value) {
        if (!element.is_string()) return false;
        strings.push_back(element.get<std::string>());
    }
    target = std::move(strings);
    return true;
}

constexpr std::array<std::string_view, 6> locationKeys = {
    "path", "device", "inode", "created_seconds", "created_nanos", "directory"};

// Exactly the six keys, each with its type.
std::optional<RememberedLocation> read_location(const Json& value) {
    // Keys in a parsed object are unique, so an equal count together with the presence check below
    // proves the key set is exactly these six. A seventh key fails here, a misspelt one in the
    // loop.
    if (!value.is_object() || value.size() != locationKeys.size()) return std::nullopt;
    for (std::string_view key : locationKeys) {
        if (!value.contains(std::string(key))) return std::nullopt;
    }
    RememberedLocation location;
    // `at` cannot miss, because the loop above found each key. The chain stops at the first wrong
    // type, and the half-filled location is then thrown away.
    const bool typed = read_string(value.at("path"), location.path) &&
                       read_unsigned64(value.at("device"), location.device) &&
                       read_unsigned64(value.at("inode"), location.inode) &&
                       read_unsigned64(value.at("created_seconds"), location.createdSeconds) &&
                       read_unsigned32(value.at("created_nanos"), location.createdNanos) &&
                       read_bool(value.at("directory"), location.directory);
    if (!typed) return std::nullopt;
    return location;
}

// All or nothing: a single malformed entry refuses the whole list instead of being skipped. Only
// shape and types are judged here; paths, nanoseconds and duplicates are left to
// `valid_locations`.
bool read_locations(const Json& value, std::vector<RememberedLocation>& target) {
    if (!value.is_array()) return false;
    std::vector<RememberedLocation> locations;
    locations.reserve(value.size());
    for (const Json& element : value) {
        auto location = read_location(element);
        if (!location) return false;
        locations.push_back(std::move(*location));
    }
    target = std::move(locations);
    return true;
}

// One key of the settings object. A missing key that is not required keeps
// the value it has in a new profile, which is its absent value.
struct SettingsKey {
    std::string_view name;
    // When false, a document without the key still loads; when true, its absence makes the
    // document `Corrupt`.
    bool required;
    // A plain function pointer is enough because the readers capture nothing, and it lets the
    // table be `constexpr`. False means the value has the wrong type or, for the language, an
    // unknown code.
    bool (*read)(const Json& value, Preferences& preferences);
};

// This table decides both which keys are allowed and how each is read, so it must stay in step
// with `settings_value`: a key written there but absent here would make `decode` refuse the
// engine's own documents. The array size must match too, since a larger one would add an entry
// with an empty name and a null reader.
constexpr std::array<SettingsKey, 19> settingsKeys = {{
    {"app_language", false,
     [](const Json& value, Preferences& preferences) {
         // Null is how `settings_value` stores "no language chosen", so it has to be accepted as a
         // value and not treated as a wrong type.
         if (value.is_null()) {
             preferences.appLanguage.reset();
             return true;
         }
         if (!value.is_string()) return false;
         // `get_ref` reads the string in place without a copy, which is only allowed once the
         // value is known to be a string. An unknown code fails the read and so the whole
         // document; it does not fall back to no language.
         auto language = language_from_code(value.get_ref<const std::string&>());
         if (!language) return false;
         preferences.appLanguage = *language;
         return true;
     }},
    {"scan_mode", false, [](const Json& value, Preferences& p) { return read_string(value, p.scanMode); }},
    {"theme", true, [](const Json& value, Preferences& p) { return read_string(value, p.theme); }},
    {"setup_goals", true, [](const Json& value, Preferences& p) { return read_strings(value, p.setupGoals); }},
    {"cleanup_level", true,
     [](const Json& value, Preferences& p) { return read_string(value, p.cleanupLevel); }},
    {"reminder", true, [](const Json& value, Preferences& p) { return read_string(value, p.reminder); }},
    {"background_scan_choice", false,
     [](const Json& value, Preferences& p) { return read_string(value, p.backgroundScanChoice); }},
    {"background_scan_interval_hours", false,
     [](const Json& value, Preferences& p) { return read_unsigned32(value, p.backgroundScanIntervalHours); }},
    {"skipped_setup", true,
     [](const Json& value, Preferences& p) { return read_bool(value, p.skippedSetup); }},
    {"onboarding_completed", false,
     [](const Json& value, Preferences& p) { return read_bool(value, p.onboardingCompleted); }},
    {"stale_days", true,
     [](const Json& value, Preferences& p) { return read_unsigned32(value, p.staleDays); }},
    {"roots", true, [](const Json& value, Preferences& p) { return read_locations(value, p.roots); }},
    {"exclusions", true,
     [](const Json& value, Preferences& p) { return read_locations(value, p.exclusions); }},
    {"scope_home", false, [](const Json& value, Preferences& p) { return read_bool(value, p.scopeHome); }},
    {"scope_apps", false, [](const Json& value, Preferences& p) { return read_bool(value, p.scopeApps); }},
    {"scope_library", false,
     [](const Json& value, Preferences& p) { return read_bool(value, p.scopeLibrary); }},
    {"scope_external", false,
     [](const Json& value, Preferences& p) { return read_bool(value, p.scopeExternal); }},
    {"confirm_expanded", false,
     [](const Json& value, Preferences& p) { return read_bool(value, p.confirmExpanded); }},
    {"last_scan_secs", false,
     [](const Json& value, Preferences& preferences) {
         // Null and 0 stay distinct: null clears the value, while 0 is kept as a number of
         // seconds.
         if (value.is_null()) {
             preferences.lastScanSecs.reset();
             return true;
         }
         std::uint64_t seconds = 0;
         if (!read_unsigned64(value, seconds)) return false;
         preferences.lastScanSecs = seconds;
         return true;
     }},
}};

// Works in two passes: the first refuses keys the table does not know, the second applies the
// table's readers on top of the defaults. It settles names and types only; whether a value is one
// of the permitted choices is decided later by `validate_preferences`.
Result<Preferences> read_settings(const Json& value) {
    if (!value.is_object()) return fail(PersistenceError::Corrupt);
    // Unknown keys are refused and not ignored, because `encode` writes only the keys it knows and
    // an ignored one would vanish at the next save.
    for (const auto& [key, member] : value.items()) {
        const bool known =
            std::any_of(settingsKeys.begin(), settingsKeys.end(),
                        [&key](const SettingsKey& settingsKey) { return settingsKey.name == key; });
        if (!known) return fail(PersistenceError::Corrupt);
    }
    // Starting from the defaults is what gives a missing optional key its value, as the loop below
    // simply skips it.
    Preferences preferences = default_preferences();
    for (const SettingsKey& settingsKey : settingsKeys) {
        const auto found = value.find(std::string(settingsKey.name));
        if (found == value.end()) {
            if (settingsKey.required) return fail(PersistenceError::Corrupt);
            continue;
        }
        if (!settingsKey.read(*found, preferences)) return fail(PersistenceError::Corrupt);
    }
    return preferences;
}

constexpr std::array<std::string_view, 5> versionOneKeys = {"schema_version", "revision", "theme",
                                                            "skipped_setup", "stale_days"};

// The first version held only three settings; everything else starts as in a
// new profile, and a user who skipped setup then is not asked again.
Result<LoadedDocument> decode_version_one(const Parsed& parsed) {
    const Json& top = parsed.value;
    // The exact count also rules out an "old_files" member, which only the later schemas may
    // carry.
    if (parsed.repeatedKey || top.size() != versionOneKeys.size()) return fail(PersistenceError::Corrupt);
    for (std::string_view key : versionOneKeys) {
        if (!top.contains(std::string(key))) return fail(PersistenceError::Corrupt);
    }
    std::uint32_t schemaVersion = 0;
    LoadedDocument document;
    // The reference writes straight into the document being built, so settings that version 1 did
    // not have keep the values `LoadedDocument` starts with.
    Preferences& preferences = document.preferences;
    // `decode` has already chosen this reader by the version, so the comparison with 1 only
    // restates that precondition. The values themselves, such as the theme, are checked by
    // `decode` afterwards.
    const bool typed = read_unsigned32(top.at("schema_version"), schemaVersion) && schemaVersion == 1 &&
                       read_unsigned64(top.at("revision"), document.revision) &&
                       read_string(top.at("theme"), preferences.theme) &&
                       read_bool(top.at("skipped_setup"), preferences.skippedSetup) &&
                       read_unsigned32(top.at("stale_days"), preferences.staleDays);
    if (!typed) return fail(PersistenceError::Corrupt);
    preferences.onboardingCompleted = preferences.skippedSetup;
    document.origin = PreferencesOrigin::Migrated;
    return document;
}

// "old_files" is deliberately not listed: it is optional, and `decode_current` takes it out before
// comparing against these three.
constexpr std::array<std::string_view, 3> documentKeys = {"schema_version", "revision", "preferences"};

// Reads versions 2 and 3, which share this layout. The tree is taken by value so that the
// old-files part can be moved out and its key erased without touching the caller's copy.
Result<LoadedDocument> decode_current(Json top) {
    LoadedDocument document;
    if (auto oldFiles = top.find("old_files"); oldFiles != top.end()) {
        // Kept as raw JSON without looking inside, so a fault in this part does not make the
        // preferences unreadable; `old_files_load` interprets it later.
        document.oldFiles = std::move(*oldFiles);
        // Moving the value out leaves its key in place, so it must be erased for the count to
        // work: a document with all four members drops to the three that are expected. The
        // iterator is invalid from here on.
        top.erase("old_files");
    }
    if (top.size() != documentKeys.size()) return fail(PersistenceError::Corrupt);
    for (std::string_view key : documentKeys) {
        if (!top.contains(std::string(key))) return fail(PersistenceError::Corrupt);
    }
    std::uint32_t schemaVersion = 0;
    // The version is read again only to confirm that it fits its type; its value is not used,
    // since `decode` has already acted on it.
    if (!read_unsigned32(top.at("schema_version"), schemaVersion) ||
        !read_unsigned64(top.at("revision"), document.revision)) {
        return fail(PersistenceError::Corrupt);
    }
    auto preferences = read_settings(top.at("preferences"));
    if (!preferences) return fail(preferences.error());
    document.preferences = std::move(*preferences);
    // A version 2 document also counts as loaded, not migrated; only version 1 is reported as
    // `Migrated`.
    document.origin = PreferencesOrigin::Loaded;
    return document;
}

// Must write exactly the keys in `locationKeys`, with the types `read_location` expects, or the
// saved document cannot be read back.
Json location_value(const RememberedLocation& location) {
    Json value = Json::object();
    value["path"] = location.path;
    value["device"] = location.device;
    value["inode"] = location.inode;
    value["created_seconds"] = location.createdSeconds;
    value["created_nanos"] = location.createdNanos;
    value["directory"] = location.directory;
    return value;
}

Json locations_value(const std::vector<RememberedLocation>& locations) {
    // Starting from an explicit array makes an empty list come out as `[]`. A default-constructed
    // value would be null, which `read_locations` refuses.
    Json value = Json::array();
    for (const RememberedLocation& location : locations) value.push_back(location_value(location));
    return value;
}

// The writing side of `settingsKeys`. Every key is written, optional ones included, so a saved
// document does not depend on the defaults in force when it is next read.
Json settings_value(const Preferences& preferences) {
    Json value = Json::object();
    value["app_language"] =
        preferences.appLanguage ? Json(storedCode(*preferences.appLanguage)) : Json(nullptr);
    value["scan_mode"] = preferences.scanMode;
    value["theme"] = preferences.theme;
    value["setup_goals"] = preferences.setupGoals;
    value["cleanup_level"] = preferences.cleanupLevel;
    value["reminder"] = preferences.reminder;
    value["background_scan_choice"] = preferences.backgroundScanChoice;
    value["background_scan_interval_hours"] = preferences.backgroundScanIntervalHours;
    value["skipped_setup"] = preferences.skippedSetup;
    value["onboarding_completed"] = preferences.onboardingCompleted;
    value["stale_days"] = preferences.staleDays;
    value["roots"] = locations_value(preferences.roots);
    value["exclusions"] = locations_value(preferences.exclusions);
    value["scope_home"] = preferences.scopeHome;
    value["scope_apps"] = preferences.scopeApps;
    value["scope_library"] = preferences.scopeLibrary;
    value["scope_external"] = preferences.scopeExternal;
    value["confirm_expanded"] = preferences.confirmExpanded;
    value["last_scan_secs"] = preferences.lastScanSecs ? Json(*preferences.lastScanSecs) : Json(nullptr);
    return value;
}

// The match is exact and case-sensitive, so "Dark" is not accepted for "dark".
template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// These lists also judge defaults: a missing optional key keeps its default and is then validated,
// so a default of `Preferences` that is not listed would make such a document `Corrupt`. Removing
// an entry likewise makes documents that already hold it unreadable.
constexpr std::array<std::string_view, 2> scanModes = {"custom_folders", "startup_disk"};
constexpr std::array<std::string_view, 3> themes = {"dark", "system", "light"};
constexpr std::array<std::string_view, 3> cleanupLevels = {"all", "balanced", "safe"};
constexpr std::array<std::string_view, 3> reminders = {"never", "monthly", "weekly"};
constexpr std::array<std::string_view, 3> backgroundScanChoices = {"enabled", "disabled", "not_asked"};
constexpr std::array<std::uint32_t, 5> backgroundScanIntervals = {1, 2, 4, 8, 24};
// Separate choices and not a range: 10 is refused although it lies between 7 and 14. This applies
// to migrated version 1 documents as well.
constexpr std::array<std::uint32_t, 4> staleDayChoices = {3, 7, 14, 30};
constexpr std::array<std::string_view, 6> setupGoalChoices = {"dev",   "dups",   "apps",
                                                              "media", "caches", "downloads"};

bool valid_goals(const std::vector<std::string>& goals) {
    // Checking the length first keeps the pairwise duplicate search below short, whatever the
    // input. An empty list is valid.
    if (goals.size() > maxSetupGoals) return false;
    for (std::size_t index = 0; index < goals.size(); ++index) {
        if (!one_of(goals[index], setupGoalChoices)) return false;
        // Searches only the goals before this one; finding nothing returns the end of that range.
        // For "dev", "apps", "dev" the search at index 2 stops at position 0 instead of 2, so the
        // list is refused.
        if (std::find(goals.begin(), goals.begin() + static_cast<std::ptrdiff_t>(index), goals[index]) !=
            goals.begin() + static_cast<std::ptrdiff_t>(index)) {
            return false;
        }
    }
    return true;
}

// Each path checked, nanoseconds in range, and no path twice within the list.
bool valid_locations(const std::vector<RememberedLocation>& locations) {
    // The views point into the paths of `locations`, which does not change while the set lives, so
    // no path is copied.
    std::unordered_set<std::string_view> seen;
    for (const RememberedLocation& location : locations) {
        if (!persistence::checked_path(location.path)) return false;
        if (location.createdNanos > maxCreatedNanos) return false;
        // Duplicates are judged by path text alone; two entries with different paths but the same
        // device and inode both pass. The same path may also appear once in the roots and once in
        // the exclusions, as each list has its own call.
        if (!seen.insert(location.path).second) return false;
    }
    return true;
}

}  // namespace

// The defaults have a single source, the member initialisers of `Preferences`; the two functions
// below read from it as well, so they cannot drift apart.
Preferences default_preferences() {
    return Preferences{};
}

std::string default_scan_mode() {
    return Preferences{}.scanMode;
}

std::string default_background_scan_choice() {
    return Preferences{}.backgroundScanChoice;
}

std::optional<SavedAppLanguage> language_from_code(std::string_view code) noexcept {
    // Comparing against `storedCode` keeps reading and writing on the same codes. A new language
    // must be added to this list, otherwise its code would be written but refused when the
    // document is read.
    for (SavedAppLanguage language :
         {SavedAppLanguage::En, SavedAppLanguage::De, SavedAppLanguage::Fr, SavedAppLanguage::Es}) {
        if (storedCode(language) == code) return language;
    }
    return std::nullopt;
}

LoadedDocument absent_document() {
    return LoadedDocument{};
}

// Runs from the version probe through the strict parse to the reader for that version, and ends
// with the value check shared by all versions. `UnsupportedVersion` means the schema is not one
// handled here; other refusals are `Corrupt`.
Result<LoadedDocument> decode(std::string_view bytes) {
    // The version is probed before the strict parse: a later schema may nest
    // deeper than this reader allows, and must still be known as later, so
    // that it is refused as unsupported, and so never overwritten, rather than
    // taken for damage. Bytes after the document, or a version that is not
    // one plain number, give no probe; the strict parse then decides.
    if (const auto probed = strict_json::probe_version(bytes, "schema_version");
        probed && (*probed < 1 || *probed > writtenSchemaVersion)) {
        // Version 0 ends here too, so it counts as unsupported and not as damage.
        return fail(PersistenceError::UnsupportedVersion);
    }
    auto parsed = parse(bytes);
    if (!parsed || !parsed->value.is_object()) return fail(PersistenceError::Corrupt);
    const auto version = parsed->value.find("schema_version");
    if (version == parsed->value.end()) return fail(PersistenceError::Corrupt);
    const auto number = unsigned_value(*version);
    if (!number) return fail(PersistenceError::Corrupt);

    // A starting value is needed because the switch assigns the result; each case either replaces
    // it or returns.
    Result<LoadedDocument> document = fail(PersistenceError::UnsupportedVersion);
    // Each version up to `writtenSchemaVersion` needs a case here. Raising that constant alone
    // would make the engine refuse the documents it has just written.
    switch (*number) {
        case 1: document = decode_version_one(*parsed); break;
        case 2: {
            // The language arrived with version 3: a version 2 document that
            // names one was not written by a version that knew its meaning.
            const auto settings = parsed->value.find("preferences");
            // A "preferences" member that is missing or not an object is let through on purpose,
            // since `decode_current` refuses it as `Corrupt` anyway.
            if (settings != parsed->value.end() && settings->is_object() &&
                settings->contains("app_language")) {
                return fail(PersistenceError::Corrupt);
            }
            // The move empties the parsed tree, so `version` and `settings` must not be used after
            // it; the version was copied into `number` beforehand.
            document = decode_current(std::move(parsed->value));
            break;
        }
        case 3: document = decode_current(std::move(parsed->value)); break;
        default: return fail(PersistenceError::UnsupportedVersion);
    }
    if (!document) return document;
    // `validate_preferences` reports `Invalid`, which suits values handed in by a caller. The same
    // fault found in a stored document means the document is bad, so it is reported as `Corrupt`.
    if (!validate_preferences(document->preferences)) return fail(PersistenceError::Corrupt);
    return document;
}

// Values are not checked here: a theme outside the permitted list would be written without
// complaint and then refused by `decode`. Callers should run `validate_preferences` first.
Result<std::string> encode(const Preferences& preferences, std::uint64_t revision,
                           const std::optional<Json>& oldFiles) {
    // `dump` throws when a string is not valid UTF-8, which a file path can be. Catching it here
    // turns that into an ordinary `Invalid` result.
    try {
        Json document = Json::object();
        document["schema_version"] = writtenSchemaVersion;
        document["revision"] = revision;
        document["preferences"] = settings_value(preferences);
        // The old-files part goes back as given, and its key is left out when there is none, so
        // that a later load still reports it as missing.
        if (oldFiles) document["old_files"] = *oldFiles;
        return document.dump();
    } catch (const Json::exception&) {
        return fail(PersistenceError::Invalid);
    }
}

Result<void> validate_preferences(const Preferences& preferences) {
    // The list sizes are tested before the lists are walked. Roots must all be directories, while
    // an exclusion may also be a single file. The language, the last scan time and the plain flags
    // have no rule here, as any value of their type is acceptable.
    const bool valid = one_of(preferences.scanMode, scanModes) && one_of(preferences.theme, themes) &&
                       one_of(preferences.cleanupLevel, cleanupLevels) &&
                       one_of(preferences.reminder, reminders) &&
                       one_of(preferences.backgroundScanChoice, backgroundScanChoices) &&
                       std::find(backgroundScanIntervals.begin(), backgroundScanIntervals.end(),
                                 preferences.backgroundScanIntervalHours) != backgroundScanIntervals.end() &&
                       std::find(staleDayChoices.begin(), staleDayChoices.end(), preferences.staleDays) !=
                           staleDayChoices.end() &&
                       valid_goals(preferences.setupGoals) && preferences.roots.size() <= maxRoots &&
                       preferences.exclusions.size() <= maxExclusions && valid_locations(preferences.roots) &&
                       valid_locations(preferences.exclusions) &&
                       std::all_of(preferences.roots.begin(), preferences.roots.end(),
                                   [](const RememberedLocation& root) { return root.directory; });
    if (!valid) return fail(PersistenceError::Invalid);
    return {};
}

Result<OldFilesSettingsLoad> old_files_load(const Result<LoadedDocument>& read) {
    if (!read) {
        // A damaged document is shown as defaults with the reason, and left
        // exactly as it is on disk.
        if (read.error() == PersistenceError::Corrupt) {
            // The revision is 0 because none could be read from the damaged document.
            return OldFilesSettingsLoad{
                .revision = 0, .settings = OldFilesSettings{}, .report = OldFilesLoadReportCorrupted{}};
        }
        // Other errors, such as an unsupported version or a failed read, are passed on and not
        // shown as defaults.
        return fail(read.error());
    }
    if (!read->oldFiles) {
        // Unlike the damaged case, the document itself is sound here, so its real revision is
        // returned with the default settings.
        return OldFilesSettingsLoad{.revision = read->revision,
                                    .settings = OldFilesSettings{},
                                    .report = OldFilesLoadReportMissing{}};
    }
    auto stored = old_files_settings::parse_stored(*read->oldFiles);
    return OldFilesSettingsLoad{.revision = read->revision,
                                .settings = std::move(stored.settings),
                                .report = std::move(stored.report)};
}

// Reads the revision without checking the version, the other keys or the values, so it can return
// a number for a document that `decode` refuses. Bytes that do not parse, or a revision that is
// missing or not an unsigned number, give nothing.
std::optional<std::uint64_t> written_revision(std::string_view bytes) {
    auto parsed = parse(bytes);
    if (!parsed || !parsed->value.is_object()) return std::nullopt;
    const auto revision = parsed->value.find("revision");
    if (revision == parsed->value.end()) return std::nullopt;
    return unsigned_value(*revision);
}

}  // namespace mvengine::preferences_document
