// The Old Files filters: defaults, the stored "old_files" object, its repair
// on load and the check before a save.
#include "storage/old_files_settings.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "MVEngine/EnumText.h"

namespace mvengine {

std::vector<std::string> defaultOldFileExclusions() {
    return {std::begin(old_files_settings::defaultExclusionPatterns),
            std::end(old_files_settings::defaultExclusionPatterns)};
}

// The record's member defaults are the defaults of a new profile.
OldFilesSettings defaultOldFilesSettings() {
    return OldFilesSettings{};
}

}  // namespace mvengine

namespace mvengine::old_files_settings {

namespace {

// The stored forms of the enumerations.
constexpr enum_text::Table<OldDateRule, 4> dateRules = {{
    {OldDateRule::BothAtimeMtime, "both_atime_mtime"},
    {OldDateRule::Mtime, "mtime"},
    {OldDateRule::Atime, "atime"},
    {OldDateRule::WithSpotlight, "with_spotlight"},
}};
static_assert(enum_text::in_declaration_order(dateRules));

constexpr enum_text::Table<OldFilesSort, 5> sorts = {{
    {OldFilesSort::SizeDescending, "size_descending"},
    {OldFilesSort::SizeAscending, "size_ascending"},
    {OldFilesSort::OldestFirst, "oldest_first"},
    {OldFilesSort::NewestFirst, "newest_first"},
    {OldFilesSort::Name, "name"},
}};
static_assert(enum_text::in_declaration_order(sorts));

constexpr enum_text::Table<OldFilesGroup, 3> groups = {{
    {OldFilesGroup::None, "none"},
    {OldFilesGroup::Folder, "folder"},
    {OldFilesGroup::Kind, "kind"},
}};
static_assert(enum_text::in_declaration_order(groups));

std::optional<std::int64_t> signed_value(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

template <class Enum, std::size_t N>
std::optional<Enum> from_stored_form(const Json& value, const enum_text::Table<Enum, N>& table) {
    if (!value.is_string()) return std::nullopt;
    return enum_text::from_name(table, value.get_ref<const std::string&>());
}

bool acceptable_entry(std::string_view entry) noexcept {
    return !entry.empty() && entry.size() <= maxEntryBytes && entry.find('\0') == std::string_view::npos;
}

bool acceptable_list(std::span<const std::string> entries, std::size_t minimum, std::size_t maximum) {
    if (entries.size() < minimum || entries.size() > maximum) return false;
    return std::all_of(entries.begin(), entries.end(),
                       [](const std::string& entry) { return acceptable_entry(entry); });
}

std::optional<std::vector<std::string>> stored_list(const Json& value, std::size_t minimum,
                                                   std::size_t maximum) {
    if (!value.is_array() || value.size() < minimum || value.size() > maximum) return std::nullopt;
    std::vector<std::string> entries;
    entries.reserve(value.size());
    for (const Json& element : value) {
        if (!element.is_string()) return std::nullopt;
        const auto& text = element.get_ref<const std::string&>();
        if (!acceptable_entry(text)) return std::nullopt;
        entries.push_back(text);
    }
    return entries;
}

Json optional_seconds(const std::optional<std::int64_t>& seconds) {
    return seconds ? Json(*seconds) : Json(nullptr);
}

// One stored key: how its value is taken into the settings. `apply` answers
// false when the value is not accepted, leaving the settings as they were.
struct StoredKey {
    std::string_view name;
    // Absent is a value of its own (the window ends), not a default taken.
    bool absentIsValue;
    bool (*apply)(const Json& value, OldFilesSettings& settings);
};

bool apply_window_end(const Json& value, std::optional<std::int64_t>& end) {
    if (value.is_null()) {
        end.reset();
        return true;
    }
    auto seconds = signed_value(value);
    if (!seconds) return false;
    end = *seconds;
    return true;
}

constexpr std::array<StoredKey, 10> storedKeys = {{
    {"age_days", false,
     [](const Json& value, OldFilesSettings& settings) {
         auto days = unsigned_value(value);
         if (!days || *days == 0 || *days > std::numeric_limits<std::uint32_t>::max()) return false;
         settings.ageDays = static_cast<std::uint32_t>(*days);
         return true;
     }},
    {"date_rule", false,
     [](const Json& value, OldFilesSettings& settings) {
         auto rule = from_stored_form(value, dateRules);
         if (!rule) return false;
         settings.dateRule = *rule;
         return true;
     }},
    {"exclusions", false,
     [](const Json& value, OldFilesSettings& settings) {
         auto entries = stored_list(value, 0, maxExclusions);
         if (!entries) return false;
         settings.exclusions = std::move(*entries);
         return true;
     }},
    {"group", false,
     [](const Json& value, OldFilesSettings& settings) {
         auto group = from_stored_form(value, groups);
         if (!group) return false;
         settings.group = *group;
         return true;
     }},
    {"max_bytes", false,
     [](const Json& value, OldFilesSettings& settings) {
         auto bytes = unsigned_value(value);
         if (!bytes) return false;
         settings.maxBytes = *bytes;
         return true;
     }},
    {"min_bytes", false,
     [](const Json& value, OldFilesSettings& settings) {
         auto bytes = unsigned_value(value);
         if (!bytes) return false;
         settings.minBytes = *bytes;
         return true;
     }},
    {"roots", false,
     [](const Json& value, OldFilesSettings& settings) {
         auto entries = stored_list(value, 1, maxRoots);
         if (!entries) return false;
         settings.roots = std::move(*entries);
         return true;
     }},
    {"sort", false,
     [](const Json& value, OldFilesSettings& settings) {
         auto sort = from_stored_form(value, sorts);
         if (!sort) return false;
         settings.sort = *sort;
         return true;
     }},
    {"used_from_secs", true,
     [](const Json& value, OldFilesSettings& settings) {
         return apply_window_end(value, settings.usedFromSecs);
     }},
    {"used_to_secs", true,
     [](const Json& value, OldFilesSettings& settings) {
         return apply_window_end(value, settings.usedToSecs);
     }},
}};

// Size bounds that select something: an upper bound, and not below the lower
// one.
bool size_bounds_hold(const OldFilesSettings& settings) noexcept {
    return settings.maxBytes != 0 && settings.minBytes <= settings.maxBytes;
}

// A window with both ends that ends before it starts.
bool window_reversed(const OldFilesSettings& settings) noexcept {
    return settings.usedFromSecs && settings.usedToSecs && *settings.usedToSecs < *settings.usedFromSecs;
}

bool known_key(std::string_view key) {
    return std::any_of(storedKeys.begin(), storedKeys.end(),
                       [key](const StoredKey& stored) { return stored.name == key; });
}

std::vector<std::string> sorted_unique(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace

std::optional<std::uint64_t> unsigned_value(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

std::string_view stored_form(OldDateRule rule) noexcept {
    return enum_text::name_of(dateRules, rule);
}

std::string_view stored_form(OldFilesSort sort) noexcept {
    return enum_text::name_of(sorts, sort);
}

std::string_view stored_form(OldFilesGroup group) noexcept {
    return enum_text::name_of(groups, group);
}

Json to_value(const OldFilesSettings& settings) {
    Json value = Json::object();
    value["age_days"] = settings.ageDays;
    value["date_rule"] = stored_form(settings.dateRule);
    value["exclusions"] = settings.exclusions;
    value["group"] = stored_form(settings.group);
    value["max_bytes"] = settings.maxBytes;
    value["min_bytes"] = settings.minBytes;
    value["roots"] = settings.roots;
    value["sort"] = stored_form(settings.sort);
    value["used_from_secs"] = optional_seconds(settings.usedFromSecs);
    value["used_to_secs"] = optional_seconds(settings.usedToSecs);
    return value;
}

StoredSettings parse_stored(const Json& value) {
    OldFilesSettings settings;
    if (!value.is_object()) {
        return {std::move(settings), OldFilesLoadReportRepaired{{"old_files"}}};
    }

    std::vector<std::string> repaired;
    std::vector<std::string> defaulted;
    for (const auto& [key, member] : value.items()) {
        if (!known_key(key)) repaired.push_back(key);
    }
    for (const StoredKey& stored : storedKeys) {
        const auto found = value.find(std::string(stored.name));
        if (found == value.end()) {
            if (!stored.absentIsValue) defaulted.emplace_back(stored.name);
            continue;
        }
        if (!stored.apply(*found, settings)) repaired.emplace_back(stored.name);
    }

    // Bounds that select nothing are not the user's intent; reset them as a
    // pair so that the range is whole again.
    const OldFilesSettings defaults;
    if (!size_bounds_hold(settings)) {
        settings.minBytes = defaults.minBytes;
        settings.maxBytes = defaults.maxBytes;
        repaired.emplace_back("max_bytes");
        repaired.emplace_back("min_bytes");
    }
    if (window_reversed(settings)) {
        settings.usedFromSecs.reset();
        settings.usedToSecs.reset();
        repaired.emplace_back("used_from_secs");
        repaired.emplace_back("used_to_secs");
    }

    if (!repaired.empty()) {
        repaired.insert(repaired.end(), defaulted.begin(), defaulted.end());
        return {std::move(settings), OldFilesLoadReportRepaired{sorted_unique(std::move(repaired))}};
    }
    if (!defaulted.empty()) {
        return {std::move(settings), OldFilesLoadReportDefaulted{sorted_unique(std::move(defaulted))}};
    }
    return {std::move(settings), OldFilesLoadReportLoaded{}};
}

std::expected<void, PersistenceError> validate(const OldFilesSettings& settings) {
    const bool valid = size_bounds_hold(settings) && settings.ageDays != 0 && !window_reversed(settings) &&
                       acceptable_list(settings.roots, 1, maxRoots) &&
                       acceptable_list(settings.exclusions, 0, maxExclusions);
    if (!valid) return std::unexpected(PersistenceError::Invalid);
    return {};
}

}  // namespace mvengine::old_files_settings
