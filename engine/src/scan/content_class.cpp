// Content categories: the location tables, the trie walk of the classifier,
// the per-category totals, the breakdown and the stored JSON forms.
#include "scan/content_class.h"

#include <utility>

#include "common/checked_arithmetic.h"
#include "common/path_fold.h"

namespace mvengine::content_class {

namespace {

using enum ContentCategory;

// A path (absolute, relative to the home folder, or "~/"-prefixed in the
// Linux table) and the category of everything below it.
struct LocationRule {
    std::string_view path;
    ContentCategory category;
};

// Folds only A to Z, independent of locale, and compares all other bytes exactly, so accented
// letters match only in identical encoding. The length test comes first because the loop indexes
// both views by the size of `a`.
bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A suffix with at least one character before it.
bool has_suffix(std::string_view name, std::string_view suffix) noexcept {
    // The strict comparison keeps a bare ".app" from counting as a bundle, while "Foo.APP" matches
    // from offset 3.
    return name.size() > suffix.size() && ascii_iequal(name.substr(name.size() - suffix.size()), suffix);
}

constexpr std::string_view categoryKey = "category";
constexpr std::string_view allocatedKey = "allocated_bytes";
// The order matters: the writer and reader below address these keys by index, and it has to match
// the field order of `VolumeBreakdown`.
constexpr std::string_view volumeKeys[] = {"capacity_bytes", "available_bytes", "not_scanned_bytes",
                                           "overshoot_bytes"};

// The list of expected names is built from `allContentCategories`, so it follows that list without
// a second copy to maintain.
std::string unknown_variant(std::string_view name) {
    std::string text = "unknown variant `";
    text.append(name);
    text.append("`, expected one of ");
    bool first = true;
    for (const ContentCategory category : allContentCategories) {
        if (!first) text.append(", ");
        first = false;
        text.push_back('`');
        text.append(storedName(category));
        text.push_back('`');
    }
    return text;
}

std::expected<ContentCategory, std::string> category_named(std::string_view name) {
    // The match is exact, including case; a differently spelled name ends in the error that lists
    // the accepted ones.
    for (const ContentCategory category : allContentCategories) {
        if (storedName(category) == name) return category;
    }
    return std::unexpected(unknown_variant(name));
}

std::expected<std::uint64_t, std::string> read_unsigned(const nlohmann::ordered_json& value, std::string_view key) {
    // Refuses negative numbers, fractions and numeric strings. `key` serves only to name the field
    // in the error.
    if (!value.is_number_unsigned()) {
        return std::unexpected("\"" + std::string(key) + "\" is not an unsigned 64-bit number");
    }
    return value.get<std::uint64_t>();
}

// System-wide rules, always present.
constexpr LocationRule systemRules[] = {
    {"/System", System},
    {"/usr", System},
    {"/bin", System},
    {"/sbin", System},
    {"/Library", System},
    {"/etc", System},
    {"/cores", System},
    {"/private/etc", System},
    {"/private/var/db", System},
    {"/private/var/root", System},
    {"/private/var/vm", System},
    {"/usr/local", Unclassified},
    {"/private/var/folders", Caches},
    {"/Library/Caches", Caches},
    {"/Library/Developer", Developer},
    {"/Applications", Apps},
};

// Home-folder rules, relative to the account's home folder. The last five
// are the protected home locations whose protection class has a category.
constexpr LocationRule homeRules[] = {
    {"Desktop", Documents},
    {"Downloads", Downloads},
    {"Pictures", Media},
    {"Movies", Media},
    {"Music", Media},
    {"Applications", Apps},
    {"Library", AppData},
    {"Library/Caches", Caches},
    {"Library/Developer", Developer},
    {".cache", Caches},
    {".npm", Developer},
    {".cargo", Developer},
    {".rustup", Developer},
    {".gradle", Developer},
    {".m2", Developer},
    {".cocoapods", Developer},
    {"Documents", Documents},
    {"Library/Mobile Documents", Documents},
    {"Music/Music", Media},
    {"Music/iTunes", Media},
    {".Trash", Trash},
};

// ===== Linux locations ======================================================
// Where the same kinds of content live on Linux, added beside the tables
// above and inserted after them. A path starting with "~/" is relative to the
// home folder and present only with one. More specific rows win over less
// specific ones by the trie itself: "/usr/local" stays Unclassified inside
// "/usr", "/var/lib/flatpak" is Apps inside System "/var/lib", and
// "~/.local/share/Trash" is Trash inside AppData "~/.local/share".
// "/lib*" stands for the library roots distributions use.
constexpr LocationRule linuxRules[] = {
    {"/usr", System},
    {"/lib", System},
    {"/lib32", System},
    {"/lib64", System},
    {"/libx32", System},
    {"/bin", System},
    {"/sbin", System},
    {"/boot", System},
    {"/etc", System},
    {"/var/lib", System},
    {"/opt", Apps},
    {"/snap", Apps},
    {"/var/lib/flatpak", Apps},
    {"~/.local/share/flatpak", Apps},
    {"/var/cache", Caches},
    {"~/.cache", Caches},
    {"~/.local/share/Trash", Trash},
    {"~/.local/share", AppData},
    {"~/.config", AppData},
    {"~/Videos", Media},
    {"~/Music", Media},
    {"~/Pictures", Media},
    {"~/Downloads", Downloads},
    {"~/Documents", Documents},
    {"~/Desktop", Documents},
};
// ============================================================================

}  // namespace

// Lookup form of a single name. It has to agree with what `path_fold::lossy_components` produces
// for the rule paths, since the trie compares the two for equality.
std::string fold(std::string_view name) { return path_fold::fold_lossy(name); }

// Takes the name as found on disk, not the folded one. The suffixes and ".Trashes" ignore ASCII
// case, whereas "node_modules" must match exactly.
std::optional<ContentCategory> name_rule(std::string_view rawName) noexcept {
    if (has_suffix(rawName, ".photoslibrary")) return Media;
    if (has_suffix(rawName, ".musiclibrary")) return Media;
    if (has_suffix(rawName, ".app")) return Apps;
    if (ascii_iequal(rawName, ".Trashes")) return Trash;
    if (rawName == "node_modules") return Developer;
    return std::nullopt;
}

// Builds the trie from the tables in a fixed order: system, home, Linux. `insert` overwrites, so
// when two rows name the same path the later one decides; order between a path and its subpaths
// makes no difference, since each has its own node.
Classifier::Classifier(const std::optional<std::string>& home) {
    // The root, node 0, must exist before any insertion because every walk starts there.
    nodes_.emplace_back();
    // A home that is missing or not absolute counts as no home. The flag has to guard the home
    // rows: with an empty prefix they would land at the root, and "Library" would overwrite the
    // category of "/Library".
    const bool withHome = home && home->starts_with('/');
    const std::vector<std::string> homeComponents =
        withHome ? path_fold::lossy_components(*home) : std::vector<std::string>{};
    for (const LocationRule& rule : systemRules) insert_below({}, rule.path, rule.category);
    if (withHome) {
        for (const LocationRule& rule : homeRules) insert_below(homeComponents, rule.path, rule.category);
    }
    for (const LocationRule& rule : linuxRules) {
        if (!rule.path.starts_with("~/")) {
            insert_below({}, rule.path, rule.category);
        } else if (withHome) {
            // Drops the two characters of "~/" so that the rest hangs below the home components.
            insert_below(homeComponents, rule.path.substr(2), rule.category);
        }
    }
}

void Classifier::insert_below(const std::vector<std::string>& prefix, std::string_view path,
                              ContentCategory category) {
    // Works on a copy because the constructor passes the same home components for each home row.
    auto components = prefix;
    for (auto& component : path_fold::lossy_components(path)) components.push_back(std::move(component));
    insert(components, category);
}

// Walks down from the root and creates the nodes that are missing. Nodes created on the way get no
// category of their own: "/private/var/folders" creates "private" and "var" as mere passages,
// which other rows may pass through or label later.
void Classifier::insert(const std::vector<std::string>& folded_components, ContentCategory category) {
    std::uint32_t node = 0;
    for (const std::string& name : folded_components) {
        const auto found = nodes_[node].children.find(name);
        if (found != nodes_[node].children.end()) {
            node = found->second;
            continue;
        }
        // The size before the append is the index of the new node. Nodes are linked by index and
        // `nodes_[node]` is looked up afresh after the append, so growth of the container cannot
        // leave a stale reference behind.
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
        nodes_[node].children.emplace(name, index);
        node = index;
    }
    // Replaces any category set earlier for the same path.
    nodes_[node].category = category;
}

// Moves one component down. The category is inherited first and replaced only when the node
// reached has its own. A name without a node leaves the trie for good, and everything deeper keeps
// the last category: "/Library/Fonts" stays System, while "/Library/Developer" turns to Developer.
ClassifierState Classifier::step(const ClassifierState& state, std::string_view foldedName) const {
    ClassifierState next{false, 0, state.category};
    if (!state.inTrie) return next;
    const auto& children = nodes_[state.node].children;
    const auto found = children.find(foldedName);
    if (found == children.end()) return next;
    next.inTrie = true;
    next.node = found->second;
    if (nodes_[found->second].category) next.category = *nodes_[found->second].category;
    return next;
}

// Classifies by location alone; the name rules are applied only in `child`. For "/usr/local/bin"
// the walk gives System at "usr", Unclassified at "local", and then leaves the trie at "bin" still
// Unclassified.
ClassifierState Classifier::state_for_path(std::string_view path) const {
    ClassifierState state{true, 0, Unclassified};
    for (std::string_view component : path_fold::split_components(path)) state = step(state, fold(component));
    return state;
}

ClassifierState Classifier::child(const ClassifierState& parent, std::string_view rawName) const {
    // Outside the trie no lookup can succeed, so the cost of folding the name is saved.
    ClassifierState state = parent.inTrie ? step(parent, fold(rawName)) : ClassifierState{false, 0, parent.category};
    // Name rules refine only these three broad categories; a more telling location wins.
    // "node_modules" in Downloads becomes Developer, but inside Caches it stays Caches. The
    // returned state carries the new category to the descendants, so an ".app" inside that
    // "node_modules" remains Developer.
    if (state.category == Downloads || state.category == AppData || state.category == Unclassified) {
        if (const auto named = name_rule(rawName)) state.category = *named;
    }
    return state;
}

void ContentTotals::add(ContentCategory category, std::uint64_t bytes) noexcept {
    // The enumerator's value is the index, so each category needs a slot in `totals_`.
    auto& total = totals_[static_cast<std::size_t>(category)];
    const auto sum = checked::add(total, bytes);
    if (sum) {
        total = *sum;
    } else {
        // The total keeps its last value, which is now too low; the flag tells `breakdown` not to
        // report any figures.
        overflow_ = true;
    }
}

std::uint64_t ContentTotals::get(ContentCategory category) const noexcept {
    return totals_[static_cast<std::size_t>(category)];
}

// Session and coverage are filled in on every path. When the totals overflowed, the accounting is
// unknown or the categories do not add up in 64 bits, the result carries no categories and no
// volume, and its accounting stays Unknown.
ContentBreakdown breakdown(const std::string& sessionId, const ContentTotals& totals, Accounting accounting,
                           Coverage coverage, const std::optional<VolumeFigures>& volume) {
    ContentBreakdown result;
    result.sessionId = sessionId;
    result.coverage = coverage;
    result.accounting = Accounting::Unknown;
    if (totals.overflowed() || accounting == Accounting::Unknown) return result;

    std::uint64_t scanned = 0;
    // Summed in a pass of its own before anything is appended, so that an overflow returns with
    // the category list still empty.
    for (const ContentCategory category : allContentCategories) {
        const auto sum = checked::add(scanned, totals.get(category));
        if (!sum) return result;
        scanned = *sum;
    }
    for (const ContentCategory category : allContentCategories) {
        // Categories with zero bytes are listed too, so the rows follow `allContentCategories` one
        // for one.
        result.categories.push_back(CategoryBytes{category, totals.get(category)});
    }
    result.scannedBytes = scanned;
    result.accounting = accounting;
    if (volume) {
        const std::uint64_t capacity = volume->capacityBytes;
        const std::uint64_t available = volume->availableBytes;
        // Guards the unsigned subtraction, which would wrap to a huge number if more were reported
        // available than the capacity.
        const std::uint64_t used = available > capacity ? 0 : capacity - available;
        // At most one of the last two figures is above zero. With capacity 1000 and available 400,
        // used is 600: a scan of 450 leaves 150 not scanned and no overshoot, a scan of 700 leaves
        // 0 not scanned and an overshoot of 100.
        result.volume = VolumeBreakdown{
            .capacityBytes = capacity,
            .availableBytes = available,
            .notScannedBytes = scanned > used ? 0 : used - scanned,
            .overshootBytes = used > scanned ? 0 : scanned - used,
        };
    }
    return result;
}

// --- Stored forms -----------------------------------------------------------

nlohmann::ordered_json write_category(ContentCategory category) { return std::string(storedName(category)); }

// Accepts two forms: the name as a string, or an object whose single key is the name and whose
// value is null. The size is tested before `begin()` is dereferenced, so an empty object is
// refused cleanly.
std::expected<ContentCategory, std::string> read_category(const nlohmann::ordered_json& value) {
    if (value.is_string()) return category_named(value.get_ref<const std::string&>());
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        return category_named(value.begin().key());
    }
    return std::unexpected("a content category is a case name");
}

nlohmann::ordered_json write_category_bytes(const CategoryBytes& bytes) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object[std::string(categoryKey)] = write_category(bytes.category);
    object[std::string(allocatedKey)] = bytes.allocatedBytes;
    return object;
}

// Accepts an object with keys in any order or an array read by position, category first. Keys that
// are not recognised are skipped. Presence is settled before the values are parsed, so a missing
// field is reported ahead of a malformed one.
std::expected<CategoryBytes, std::string> read_category_bytes(const nlohmann::ordered_json& value) {
    const nlohmann::ordered_json* category = nullptr;
    const nlohmann::ordered_json* allocated = nullptr;
    if (value.is_array()) {
        if (value.size() != 2) return std::unexpected("category bytes as an array hold exactly two elements");
        category = &value[0];
        allocated = &value[1];
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Points at the variable the key belongs to, so one duplicate check and one assignment
            // serve both fields. A variable that is already set means the key was seen before.
            const nlohmann::ordered_json** slot = it.key() == categoryKey   ? &category
                                                  : it.key() == allocatedKey ? &allocated
                                                                             : nullptr;
            if (!slot) continue;
            if (*slot) return std::unexpected("duplicate field `" + it.key() + "`");
            *slot = &it.value();
        }
        if (!category) return std::unexpected("missing field `category`");
        if (!allocated) return std::unexpected("missing field `allocated_bytes`");
    } else {
        return std::unexpected("category bytes are an object or a two-element array");
    }
    const auto parsedCategory = read_category(*category);
    if (!parsedCategory) return std::unexpected(parsedCategory.error());
    const auto parsedBytes = read_unsigned(*allocated, allocatedKey);
    if (!parsedBytes) return std::unexpected(parsedBytes.error());
    return CategoryBytes{*parsedCategory, *parsedBytes};
}

nlohmann::ordered_json write_volume_breakdown(const VolumeBreakdown& volume) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object[std::string(volumeKeys[0])] = volume.capacityBytes;
    object[std::string(volumeKeys[1])] = volume.availableBytes;
    object[std::string(volumeKeys[2])] = volume.notScannedBytes;
    object[std::string(volumeKeys[3])] = volume.overshootBytes;
    return object;
}

std::expected<VolumeBreakdown, std::string> read_volume_breakdown(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return std::unexpected("a volume breakdown is an object");
    // Optionals record which keys were seen, since zero is a valid figure and could not mark
    // absence. A key matching none of `volumeKeys` is passed over.
    std::optional<std::uint64_t> figures[std::size(volumeKeys)];
    for (auto it = value.begin(); it != value.end(); ++it) {
        for (std::size_t k = 0; k < std::size(volumeKeys); ++k) {
            if (it.key() != volumeKeys[k]) continue;
            if (figures[k]) return std::unexpected("duplicate field `" + it.key() + "`");
            const auto figure = read_unsigned(it.value(), volumeKeys[k]);
            if (!figure) return std::unexpected(figure.error());
            figures[k] = *figure;
        }
    }
    // The missing field reported is the first in `volumeKeys` order, whatever the order of the
    // input.
    for (std::size_t k = 0; k < std::size(volumeKeys); ++k) {
        if (!figures[k]) return std::unexpected("missing field `" + std::string(volumeKeys[k]) + "`");
    }
    // Filled by position, so reordering the struct's fields or `volumeKeys` alone would swap
    // figures without a compile error. The four numbers are not checked against each other.
    return VolumeBreakdown{*figures[0], *figures[1], *figures[2], *figures[3]};
}

}  // namespace mvengine::content_class
