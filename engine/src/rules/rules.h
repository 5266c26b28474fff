// The cleaning rule contract and the operations every user of the rules
// shares: preselection, admission through the deny list and enumeration of a
// rule's units; and the first rule of the registry, the user caches.
//
// A cleaning rule says which locations below the account's home may be
// offered for cleanup and on what terms. Rules are stateless values that only
// read the file system and never change it; every file-system failure inside
// a rule makes its answer a refusal (no match, no candidate, no last use).
// The cleanup candidates, plan preparation, the item executor and the
// developer-files section call the operations declared here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protection/protect.h"
#include "rules/rule_fs.h"
#include "rules/scoped_contract.h"

namespace mvengine::rules {

// How much human attention a rule's units need. A review rule's candidates
// are flagged for review and start selected only at the most permissive
// cleanup level.
enum class RuleLevel : std::uint8_t {
    Standard = 0,
    Review = 1,
};

// The cleanup level the user chose; `All` is the most permissive.
enum class CleanupLevel : std::uint8_t {
    Safe = 0,
    Balanced = 1,
    All = 2,
};

struct RuleMeta {
    std::string_view id;
    // The home-relative locations the rule looks at.
    std::span<const std::string_view> roots;
    RuleLevel level = RuleLevel::Standard;
};

// The contract every cleaning rule implements. Operations that a rule does
// not override keep the defaults written here.
class CleaningRule {
public:
    virtual ~CleaningRule() = default;

    virtual std::string_view id() const = 0;
    virtual RuleMeta meta() const = 0;
    // Whether `path` is one of the rule's units for the account whose home
    // folder is `home` (absolute).
    virtual bool matches(std::string_view home, std::string_view path) const = 0;
    // Paths that may be units (a superset: `matches` decides). By default the
    // entries directly inside each of the rule's roots below `home`, in root
    // order and listing order.
    virtual std::vector<std::string> candidates(std::string_view home) const;
    // How long a unit must have gone unused before it starts selected.
    virtual std::optional<Duration> stale_after() const { return std::nullopt; }
    // When the unit at `path` was last used, when the rule can tell.
    virtual std::optional<Timestamp> last_use(std::string_view path) const {
        (void)path;
        return std::nullopt;
    }
    // Whether everything inside a unit must pass the deny list.
    virtual bool contents_must_be_unprotected() const { return true; }
    // Whether the executor must measure a unit and refuse it when it grew
    // after confirmation.
    virtual bool refuses_growth_since_confirmation() const { return true; }
    // Whether a unit may hold application bundles that the contents check
    // tolerates (build products).
    virtual bool holds_build_products() const { return false; }

protected:
    CleaningRule() = default;
    CleaningRule(const CleaningRule&) = default;
    CleaningRule& operator=(const CleaningRule&) = default;
};

namespace scoped_contract {

// A cleaning rule evaluated inside a pinned scope of a finished scan (the
// rule census): it looks at scoped entries through `ScopedRuleFs` only.
class ScopedCleaningRule : public CleaningRule {
public:
    // Whether the entry has the shape of one of the rule's units.
    virtual EngineResult<bool> shape_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const = 0;
    // How many discovery parents the rule may use, for rules that discover
    // units below project folders.
    virtual std::optional<std::uint64_t> discovery_limit() const { return std::nullopt; }
    // Whether the entry may be a discovery parent.
    virtual EngineResult<bool> discovery_parent_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const {
        (void)fs;
        (void)entry;
        return false;
    }
    // Whether the entry is one of the rule's units.
    virtual ScopedMatch matches_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const = 0;
    // When the unit was last used, as far as the scope can tell.
    virtual ScopedLastUse last_use_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry, Timestamp now) const {
        (void)fs;
        (void)entry;
        (void)now;
        return ScopedLastUse::unknown();
    }

protected:
    ScopedCleaningRule() = default;
    ScopedCleaningRule(const ScopedCleaningRule&) = default;
    ScopedCleaningRule& operator=(const ScopedCleaningRule&) = default;
};

// The entry's path below the validated home, after the home is checked:
// its components (views into the entry's path), or nothing when it does not
// lie below the home.
EngineResult<std::optional<std::vector<std::string_view>>> home_components(const ScopedRuleFs& fs,
                                                                           const ScopedEntry& entry);
// Charges `perByte` bytes per byte of `name` while a rule converts it; the
// charge is returned at once. `ResourceLimit` when refused.
EngineResult<void> charge_name(const ScopedRuleFs& fs, std::string_view name, std::uint64_t perByte);
// The chain of folders from `path` up to the home, then the entry's own
// protection: `Matched`, or the first other answer.
ScopedMatch chain_then_allowed(const ScopedRuleFs& fs, std::string_view path, const ScopedEntry& entry);

}  // namespace scoped_contract

using scoped_contract::ScopedCleaningRule;

// --- Admission -----------------------------------------------------------------
//
// One byte: the deny list's refusal (a `ProtectedClass` value) passed through
// unchanged, or one of these.

// Admitted (contents checks).
inline constexpr std::uint8_t admissionAdmitted = 255;
// The rule does not match the path.
inline constexpr std::uint8_t admissionNotMatched = 14;
// Admitted, as `admit` reports it.
inline constexpr std::uint8_t admissionPathAdmitted = 16;

// The deny-list classes a contents check of the rule's units tolerates:
// application bundles when the rule holds build products, nothing otherwise.
std::span<const protect::ProtectedClass> contents_tolerated(const CleaningRule& rule);

// Whether a candidate of `rule` at `path` starts selected at `level` at the
// time `now`.
bool preselected_at(const CleaningRule& rule, std::string_view path, CleanupLevel level, Timestamp now);

// The rule's match, the deny list's check of the path itself and, when the
// rule demands it, of its contents: `admissionPathAdmitted`,
// `admissionNotMatched` (the deny list is not consulted) or the refusal.
std::uint8_t admit(const CleaningRule& rule, std::string_view home, const protect::DenyList& denyList,
                   std::string_view path);

// The admission of the unit's contents alone: `admissionAdmitted` or the
// refusal.
std::uint8_t admit_contents(const CleaningRule& rule, const protect::DenyList& denyList,
                            std::string_view path);

struct MeasuredAdmission {
    std::uint8_t admission = admissionAdmitted;
    // The unit's allocated bytes, summed by the same walk, when the rule
    // refuses growth and the contents were admitted.
    std::optional<std::uint64_t> allocatedBytes;

    bool operator==(const MeasuredAdmission&) const = default;
};

// `admit_contents`, measuring the unit in the same walk when the rule
// refuses growth since confirmation.
MeasuredAdmission admit_contents_measured(const CleaningRule& rule, const protect::DenyList& denyList,
                                          std::string_view path);

// The rule's candidates that pass `filter` (asked first, so that nothing
// outside the caller's scope is walked), match, and pass the deny list (the
// path, then its contents when the rule demands it); sorted by path order.
std::vector<std::string> enumerate_where(const CleaningRule& rule, std::string_view home,
                                         const protect::DenyList& denyList,
                                         const std::function<bool(std::string_view)>& filter);

// --- Paths ------------------------------------------------------------------------

// Path order: component by component, byte-wise within a component, so that
// "a/b" comes before "a-c".
bool path_order_less(std::string_view first, std::string_view second);

// Sorts `paths` by path order, keeping equal paths in their order.
void sort_by_path(std::vector<std::string>& paths);

// The components of `path` below `base` when the components of `base` are a
// leading part of the path's (compared byte for byte); nothing otherwise.
// The components refer into `path`.
std::optional<std::vector<std::string_view>> components_below(std::string_view base, std::string_view path);

// Whether a component is a plain name: not empty, ".", or "..".
bool plain_name(std::string_view component) noexcept;

// The absolute path of the folder holding `path`, rebuilt from its
// components; nothing when the path has no components.
std::optional<std::string> parent_path(std::string_view path);

// --- The user caches rule ------------------------------------------------------

// "caches.user": a fixed list of cache folders below the account's
// "Library/Caches" and, on Linux, below "~/.cache" with the same meaning;
// every other folder there is left alone. The Homebrew cache is offered only
// while no download is in progress inside it.
class UserCaches final : public ScopedCleaningRule {
public:
    static constexpr std::string_view ruleId = "caches.user";

    std::string_view id() const override { return ruleId; }
    RuleMeta meta() const override;
    bool matches(std::string_view home, std::string_view path) const override;
    std::vector<std::string> candidates(std::string_view home) const override;
    EngineResult<bool> shape_scoped(const scoped_contract::ScopedRuleFs& fs,
                                    const scoped_contract::ScopedEntry& entry) const override;
    scoped_contract::ScopedMatch matches_scoped(const scoped_contract::ScopedRuleFs& fs,
                                                const scoped_contract::ScopedEntry& entry) const override;
};

// One listed cache entry: its components below a cache folder, and whether a
// download may be in progress inside it.
struct ListedCacheEntry {
    std::span<const std::string_view> components;
    bool checksInProgressDownload = false;
};

// The listed entry that the relative path `relative` (below a cache folder)
// equals, component by component and byte for byte; nothing when it equals
// none or holds a component that is not a plain name.
std::optional<ListedCacheEntry> listed_cache_entry(std::string_view relative);

// Whether a download may be in progress inside the folder `directory`: a name
// ending in ".incomplete" somewhere inside, or anything that keeps the walk
// from ruling it out (an unreadable folder or entry, more than 200,000
// entries, folders nested more than 7 levels deep).
bool has_in_progress_download(std::string_view directory);

}  // namespace mvengine::rules
