// The cleaning rule contract's shared operations and the user caches rule;
// see rules.h.
#include "rules/rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/checked_arithmetic.h"
#include "common/path_fold.h"

namespace mvengine::rules {

using path_fold::split_components;

// --- Paths ------------------------------------------------------------------------

bool plain_name(std::string_view component) noexcept {
    return !component.empty() && component != "." && component != "..";
}

std::optional<std::string> parent_path(std::string_view path) {
    const std::vector<std::string_view> components = split_components(path);
    if (components.empty()) return std::nullopt;
    std::string parent = "/";
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        parent = rule_fs::join(parent, components[index]);
    }
    return parent;
}

bool path_order_less(std::string_view first, std::string_view second) {
    const std::vector<std::string_view> a = split_components(first);
    const std::vector<std::string_view> b = split_components(second);
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void sort_by_path(std::vector<std::string>& paths) {
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string& a, const std::string& b) { return path_order_less(a, b); });
}

std::optional<std::vector<std::string_view>> components_below(std::string_view base, std::string_view path) {
    const std::vector<std::string_view> baseComponents = split_components(base);
    std::vector<std::string_view> components = split_components(path);
    if (components.size() < baseComponents.size() ||
        !std::equal(baseComponents.begin(), baseComponents.end(), components.begin())) {
        return std::nullopt;
    }
    components.erase(components.begin(),
                     components.begin() + static_cast<std::ptrdiff_t>(baseComponents.size()));
    return components;
}

// --- The contract's shared operations --------------------------------------------

std::vector<std::string> CleaningRule::candidates(std::string_view home) const {
    std::vector<std::string> paths;
    for (std::string_view root : meta().roots) {
        const std::string folder = rule_fs::join(home, root);
        const std::optional<std::vector<std::string>> names = rule_fs::list_names(folder);
        if (!names) continue;
        for (const std::string& name : *names) paths.push_back(rule_fs::join(folder, name));
    }
    return paths;
}

std::span<const protect::ProtectedClass> contents_tolerated(const CleaningRule& rule) {
    static constexpr std::array<protect::ProtectedClass, 1> buildProducts = {
        protect::ProtectedClass::ApplicationBundle};
    if (rule.holds_build_products()) return buildProducts;
    return {};
}

namespace {

std::uint8_t refusal_byte(protect::ProtectedClass refused) noexcept {
    return static_cast<std::uint8_t>(refused);
}

// Whether at least `span` has passed from `earlier` to `later` (not before
// `earlier`).
bool at_least_elapsed(Timestamp earlier, Timestamp later, Duration span) {
    std::int64_t seconds = 0;
    // A difference too large to represent is longer than any span.
    if (__builtin_sub_overflow(later.seconds, earlier.seconds, &seconds)) return true;
    std::int64_t nanoseconds = later.nanoseconds - earlier.nanoseconds;
    if (nanoseconds < 0) {
        nanoseconds += 1'000'000'000;
        seconds -= 1;
    }
    return Timestamp{seconds, nanoseconds} >= span;
}

}  // namespace

bool preselected_at(const CleaningRule& rule, std::string_view path, CleanupLevel level, Timestamp now) {
    if (level != CleanupLevel::All && rule.meta().level == RuleLevel::Review) return false;
    const std::optional<Duration> staleAfter = rule.stale_after();
    if (!staleAfter) return true;
    // An unknown use never preselects a rule that has a stale window.
    const std::optional<Timestamp> lastUse = rule.last_use(path);
    if (!lastUse || *lastUse > now) return false;
    return at_least_elapsed(*lastUse, now, *staleAfter);
}

std::uint8_t admit(const CleaningRule& rule, std::string_view home, const protect::DenyList& denyList,
                   std::string_view path) {
    if (!rule.matches(home, path)) return admissionNotMatched;
    if (const protect::Judgement refused = denyList.check(path)) return refusal_byte(*refused);
    if (rule.contents_must_be_unprotected()) {
        if (const protect::Judgement refused =
                denyList.check_contents_allowing(path, contents_tolerated(rule))) {
            return refusal_byte(*refused);
        }
    }
    return admissionPathAdmitted;
}

std::uint8_t admit_contents(const CleaningRule& rule, const protect::DenyList& denyList,
                            std::string_view path) {
    if (!rule.contents_must_be_unprotected()) return admissionAdmitted;
    const protect::Judgement refused = denyList.check_contents_allowing(path, contents_tolerated(rule));
    return refused ? refusal_byte(*refused) : admissionAdmitted;
}

MeasuredAdmission admit_contents_measured(const CleaningRule& rule, const protect::DenyList& denyList,
                                          std::string_view path) {
    if (rule.contents_must_be_unprotected() && rule.refuses_growth_since_confirmation()) {
        const protect::SizedJudgement sized =
            denyList.check_contents_allowing_sized(path, contents_tolerated(rule));
        if (sized.judgement) return {refusal_byte(*sized.judgement), std::nullopt};
        return {admissionAdmitted, sized.allocatedBytes};
    }
    return {admit_contents(rule, denyList, path), std::nullopt};
}

std::vector<std::string> enumerate_where(const CleaningRule& rule, std::string_view home,
                                         const protect::DenyList& denyList,
                                         const std::function<bool(std::string_view)>& filter) {
    std::vector<std::string> kept;
    for (std::string& candidate : rule.candidates(home)) {
        // The caller's scope first: nothing outside it is matched or walked.
        if (!filter(candidate)) continue;
        if (!rule.matches(home, candidate)) continue;
        if (denyList.check(candidate)) continue;
        if (rule.contents_must_be_unprotected() &&
            denyList.check_contents_allowing(candidate, contents_tolerated(rule))) {
            continue;
        }
        kept.push_back(std::move(candidate));
    }
    sort_by_path(kept);
    return kept;
}

// --- The user caches rule ------------------------------------------------------

namespace {

// The folders below the home whose listed entries the rule offers: the
// original location, then its Linux counterpart, which holds the same tools'
// caches under the same names.
constexpr std::array<std::string_view, 1> originalCacheRoots = {"Library/Caches"};
// Linux: the user's cache folder of the XDG base directories, at its default
// place (the environment is not read).
constexpr std::array<std::string_view, 1> linuxCacheRoots = {".cache"};
constexpr std::array<std::string_view, 2> cacheRoots = {originalCacheRoots[0], linuxCacheRoots[0]};

constexpr std::array<std::string_view, 1> nodeGyp = {"node-gyp"};
constexpr std::array<std::string_view, 1> typescript = {"typescript"};
constexpr std::array<std::string_view, 1> pip = {"pip"};
constexpr std::array<std::string_view, 1> pnpm = {"pnpm"};
constexpr std::array<std::string_view, 1> homebrew = {"Homebrew"};
constexpr std::array<std::string_view, 2> googleChrome = {"Google", "Chrome"};

// Names compare as exact bytes: case matters.
constexpr std::array<ListedCacheEntry, 6> listedCacheEntries = {{
    {nodeGyp, false},
    {typescript, false},
    {pip, false},
    {pnpm, false},
    {homebrew, true},
    {googleChrome, false},
}};

// Past this many entries, or below this folder depth, a download can no
// longer be ruled out.
constexpr std::size_t inProgressEntryLimit = 200'000;
constexpr std::size_t inProgressDepthLimit = 7;
constexpr std::string_view incompleteSuffix = ".incomplete";

std::optional<ListedCacheEntry> listed_entry_of(std::span<const std::string_view> components) {
    if (!std::all_of(components.begin(), components.end(), plain_name)) return std::nullopt;
    for (const ListedCacheEntry& entry : listedCacheEntries) {
        if (std::equal(entry.components.begin(), entry.components.end(), components.begin(),
                       components.end())) {
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ListedCacheEntry> listed_cache_entry(std::string_view relative) {
    // A root is not a plain name.
    if (relative.starts_with('/')) return std::nullopt;
    const std::vector<std::string_view> components = split_components(relative);
    return listed_entry_of(components);
}

RuleMeta UserCaches::meta() const {
    return {ruleId, cacheRoots, RuleLevel::Standard};
}

std::vector<std::string> UserCaches::candidates(std::string_view home) const {
    std::vector<std::string> paths;
    for (std::string_view root : cacheRoots) {
        const std::string folder = rule_fs::join(home, root);
        if (const std::optional<std::vector<std::string>> names = rule_fs::list_names(folder)) {
            for (const std::string& name : *names) paths.push_back(rule_fs::join(folder, name));
        }
        // Entries that sit deeper are offered whether they exist or not.
        for (const ListedCacheEntry& entry : listedCacheEntries) {
            if (entry.components.size() < 2) continue;
            std::string path = folder;
            for (std::string_view name : entry.components) path = rule_fs::join(path, name);
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

bool UserCaches::matches(std::string_view home, std::string_view path) const {
    if (!home.starts_with('/')) return false;
    for (std::string_view component : split_components(path)) {
        if (component == "." || component == "..") return false;
    }
    for (std::string_view root : cacheRoots) {
        const std::string folder = rule_fs::join(home, root);
        const std::optional<std::vector<std::string_view>> relative = components_below(folder, path);
        if (!relative) continue;
        const std::optional<ListedCacheEntry> entry = listed_entry_of(*relative);
        if (!entry) return false;
        const std::span<const std::string_view> intermediates =
            std::span(entry->components).first(entry->components.size() - 1);
        if (!rule_fs::chain_is_real_dirs(folder, intermediates)) return false;
        if (!rule_fs::chain_is_real_dirs(home, split_components(root))) return false;
        if (!rule_fs::is_real_directory(path)) return false;
        if (protect::DenyList(home).check(path)) return false;
        if (entry->checksInProgressDownload && has_in_progress_download(path)) return false;
        return true;
    }
    return false;
}

bool has_in_progress_download(std::string_view directory) {
    struct Pending {
        std::string path;
        std::size_t depth = 0;
    };
    std::vector<Pending> stack = {{std::string(directory), 0}};
    std::size_t counted = 0;
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        bool inProgress = false;
        const bool listed = rule_fs::visit_entries(
            current.path, [&](std::string_view name, const platform::PlatformResult<platform::Stat>& status) {
                if (++counted > inProgressEntryLimit || name.ends_with(incompleteSuffix) || !status) {
                    inProgress = true;
                    return false;
                }
                if (status->is_directory()) {
                    if (current.depth + 1 > inProgressDepthLimit) {
                        inProgress = true;
                        return false;
                    }
                    stack.push_back({rule_fs::join(current.path, name), current.depth + 1});
                }
                return true;
            });
        if (!listed || inProgress) return true;
    }
    return false;
}

// --- Scoped operations -------------------------------------------------------

namespace scoped_contract {

EngineResult<std::optional<std::vector<std::string_view>>> home_components(const ScopedRuleFs& fs,
                                                                           const ScopedEntry& entry) {
    auto home = fs.home();
    if (!home) return std::unexpected(home.error());
    return components_below(*home, *entry.physical_path);
}

EngineResult<void> charge_name(const ScopedRuleFs& fs, std::string_view name, std::uint64_t perByte) {
    const std::optional<std::uint64_t> bytes = checked::multiply(name.size(), perByte);
    if (!bytes) return std::unexpected(EngineError::ResourceLimit);
    auto lease = fs.budget()->reserve_retained_bytes(*bytes);
    if (!lease) return std::unexpected(EngineError::ResourceLimit);
    return {};
}

ScopedMatch chain_then_allowed(const ScopedRuleFs& fs, std::string_view path, const ScopedEntry& entry) {
    if (const ScopedMatch chain = fs.directory_chain(path); chain != ScopedMatch::matched()) return chain;
    const ScopedMatch own = fs.allowed(entry);
    if (own.value == ScopedMatch::Value::Protected || own.value == ScopedMatch::Value::Ineligible || own.failed()) {
        return own;
    }
    return ScopedMatch::matched();
}

}  // namespace scoped_contract

namespace {

// The listed entry the entry is, below one of the cache folders.
EngineResult<std::optional<ListedCacheEntry>> scoped_listed_entry(const scoped_contract::ScopedRuleFs& fs,
                                                                  const scoped_contract::ScopedEntry& entry) {
    auto below = scoped_contract::home_components(fs, entry);
    if (!below) return std::unexpected(below.error());
    if (!*below) return std::optional<ListedCacheEntry>();
    const std::vector<std::string_view>& components = **below;
    for (std::string_view root : cacheRoots) {
        const std::vector<std::string_view> rootComponents = split_components(root);
        if (components.size() <= rootComponents.size() ||
            !std::equal(rootComponents.begin(), rootComponents.end(), components.begin())) {
            continue;
        }
        return listed_entry_of(std::span(components).subspan(rootComponents.size()));
    }
    return std::optional<ListedCacheEntry>();
}

}  // namespace

EngineResult<bool> UserCaches::shape_scoped(const scoped_contract::ScopedRuleFs& fs,
                                            const scoped_contract::ScopedEntry& entry) const {
    auto listed = scoped_listed_entry(fs, entry);
    if (!listed) return std::unexpected(listed.error());
    return listed->has_value() && entry.kind == derived_scope::ScopedKind::Directory;
}

scoped_contract::ScopedMatch UserCaches::matches_scoped(const scoped_contract::ScopedRuleFs& fs,
                                                        const scoped_contract::ScopedEntry& entry) const {
    using scoped_contract::ScopedMatch;
    auto listed = scoped_listed_entry(fs, entry);
    if (!listed) return ScopedMatch::failure(listed.error());
    if (!*listed || entry.kind != derived_scope::ScopedKind::Directory) return ScopedMatch::not_matched();
    if (const ScopedMatch verdict = scoped_contract::chain_then_allowed(fs, *entry.physical_path, entry);
        verdict != ScopedMatch::matched()) {
        return verdict;
    }
    // The home is taken again: the listed entry is judged against it.
    auto again = scoped_listed_entry(fs, entry);
    if (!again) return ScopedMatch::failure(again.error());
    if (!*again) return ScopedMatch::not_matched();
    if (!(*again)->checksInProgressDownload) return ScopedMatch::matched();
    const scoped_contract::SuffixProbe probe =
        fs.name_suffix_present(entry, incompleteSuffix, inProgressDepthLimit + 1, inProgressEntryLimit);
    switch (probe.value) {
        case scoped_contract::SuffixProbe::Value::Absent: return ScopedMatch::matched();
        case scoped_contract::SuffixProbe::Value::Present: return ScopedMatch::not_matched();
        case scoped_contract::SuffixProbe::Value::Undecided: return ScopedMatch::ineligible(7);
        case scoped_contract::SuffixProbe::Value::Failed: break;
    }
    return ScopedMatch::failure(probe.error());
}

}  // namespace mvengine::rules
