// Content categories: which category every byte of a scan is attributed to,
// decided by location while the scanner walks, and the breakdown of a
// finished scan's totals against the volume's capacity and free space.
//
// The `Classifier` is a trie of folded location names. The scanner keeps one
// `ClassifierState` per open directory (`state_for_path` for a root, `child`
// for every directory it enters) and adds each regular file's known bytes to
// the category of the directory the file lies in (`ContentTotals`). Files
// cost no lookup; directories cost one map lookup while the walk is still on
// a path of the trie and nothing once it has left it.
//
// Also here: the stored JSON forms of `ContentCategory`, `CategoryBytes` and
// `VolumeBreakdown` that the last-scan record keeps.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "MVEngine/ScanSessions.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvengine::content_class {

inline constexpr std::size_t categoryCount = std::size(allContentCategories);

// The classifier state of one open directory.
struct ClassifierState {
    bool inTrie = false;  // the directory's path is still on a path of the trie
    std::uint32_t node = 0;
    ContentCategory category = ContentCategory::Unclassified;

    bool operator==(const ClassifierState&) const = default;
};

// A name as the trie holds it: decoded as UTF-8 with invalid sequences
// replaced, canonically decomposed and fully lower-cased.
std::string fold(std::string_view name);

// The location rules (the platform's tables, then one table of the Linux
// locations beside them) live in content_class.cpp. A deeper location always
// wins over a shallower one; a later rule for the very same location
// replaces an earlier one.
class Classifier {
public:
    // The system-wide rules, plus the home-folder rules when `home` is an
    // absolute path (a relative home adds none).
    explicit Classifier(const std::optional<std::string>& home = std::nullopt);

    // Adds a location (its folded components), creating missing nodes, and
    // sets the category of its last node, replacing an earlier one.
    void insert(const std::vector<std::string>& folded_components, ContentCategory category);

    // The state of a root directory: walks the trie along the root's path
    // from "/" with the category Unclassified.
    ClassifierState state_for_path(std::string_view path) const;

    // One level down with an already folded name.
    ClassifierState step(const ClassifierState& state, std::string_view foldedName) const;

    // The state of a child directory with the raw name read from the disk:
    // the trie step, then the name rules where the category allows them.
    ClassifierState child(const ClassifierState& parent, std::string_view rawName) const;

    std::size_t node_count() const noexcept { return nodes_.size(); }

private:
    struct TrieNode {
        std::map<std::string, std::uint32_t, std::less<>> children;
        std::optional<ContentCategory> category;
    };

    // Inserts `path` (a rule's path, split at "/") below the folded `prefix`.
    void insert_below(const std::vector<std::string>& prefix, std::string_view path, ContentCategory category);

    std::vector<TrieNode> nodes_;
};

// The category a name rule gives a directory named `rawName`, if any: the
// bundle suffixes and ".Trashes" compare ASCII case-insensitively and need a
// character before a suffix; "node_modules" compares exactly.
std::optional<ContentCategory> name_rule(std::string_view rawName) noexcept;

// Allocated bytes per category, with an overflow flag: a sum that would pass
// 64 bits sets the flag and leaves that total unchanged.
class ContentTotals {
public:
    void add(ContentCategory category, std::uint64_t bytes) noexcept;
    std::uint64_t get(ContentCategory category) const noexcept;
    bool overflowed() const noexcept { return overflow_; }

    bool operator==(const ContentTotals&) const = default;

private:
    std::array<std::uint64_t, categoryCount> totals_{};
    bool overflow_ = false;
};

// Capacity and available bytes of the scanned volume, when every root lies
// on one volume and it could be sampled.
struct VolumeFigures {
    std::uint64_t capacityBytes = 0;
    std::uint64_t availableBytes = 0;

    bool operator==(const VolumeFigures&) const = default;
};

// The breakdown of a finished scan. Constant time. The categories are listed
// only when the totals are exact and the scan's own accounting is known: a
// scan whose accounting is unknown left out bytes it could not measure, so
// its category sum would be presented as the scanned total while short.
ContentBreakdown breakdown(const std::string& sessionId, const ContentTotals& totals, Accounting accounting,
                           Coverage coverage, const std::optional<VolumeFigures>& volume);

// --- Stored forms -----------------------------------------------------------
// Readers take a value parsed by the strict reader (`strict_json::parse_strict`),
// which refuses an object that holds a key twice: a parsed object cannot show
// the repeat any more. The error text says what was wrong.

nlohmann::ordered_json write_category(ContentCategory category);
std::expected<ContentCategory, std::string> read_category(const nlohmann::ordered_json& value);

// {"category": ..., "allocated_bytes": ...}, written in that order.
nlohmann::ordered_json write_category_bytes(const CategoryBytes& bytes);
// Also accepts the two-element array [category, allocated_bytes]; other keys
// are ignored; a missing member is refused.
std::expected<CategoryBytes, std::string> read_category_bytes(const nlohmann::ordered_json& value);

// The four unsigned members "capacity_bytes", "available_bytes",
// "not_scanned_bytes", "overshoot_bytes"; all required, others ignored.
nlohmann::ordered_json write_volume_breakdown(const VolumeBreakdown& volume);
std::expected<VolumeBreakdown, std::string> read_volume_breakdown(const nlohmann::ordered_json& value);

}  // namespace mvengine::content_class
