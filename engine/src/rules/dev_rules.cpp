// The developer rules; see dev_rules.h.
#include "rules/dev_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/path_fold.h"
#include "common/utf8.h"

namespace mvengine::dev_rules {

namespace rule_fs = rules::rule_fs;
using path_fold::split_components;
using rules::RuleLevel;

namespace {

// Finds folders that developer tools can rebuild or that pile up, and judges when each was last
// used. One rule type covers fixed locations below the home; the other searches a few project
// roots for build outputs. Each offers candidates by walking the disk, then accepts a path only
// after testing its shape, its chain of folders, any markers and the deny list, so a candidate
// counts for nothing until it matches. The scoped methods put the same questions through a scope
// that charges a budget and can fail, and there an error stays distinct from a plain no.
constexpr Duration thirtyDays{2'592'000, 0};
// 90 × 86,400 seconds; of the rules below only the archives use this longer window.
constexpr Duration ninetyDays{7'776'000, 0};

constexpr std::array<std::string_view, 1> derivedDataPaths = {"Library/Developer/Xcode/DerivedData"};
constexpr std::array<std::string_view, 1> archivesPaths = {"Library/Developer/Xcode/Archives"};
constexpr std::array<std::string_view, 1> npmPaths = {".npm/_cacache"};
constexpr std::array<std::string_view, 2> pnpmPaths = {"Library/pnpm/store", ".pnpm-store"};
constexpr std::array<std::string_view, 1> gradleCachePaths = {".gradle/caches"};
constexpr std::array<std::string_view, 2> cargoRegistryPaths = {".cargo/registry/cache",
                                                                ".cargo/registry/src"};

// The number after the paths is how many levels below each location a unit lies. With 0 the
// location itself is the unit; with 1 each entry in DerivedData is one; with 2 a unit is an entry
// inside a folder of Archives, and its name must also end in .xcarchive.
const std::array<DevPathRule, 6> devPathRules = {{
    {"dev.xcode.derived", derivedDataPaths, 1, std::nullopt, RuleLevel::Standard, thirtyDays, true, true},
    {"dev.xcode.archives", archivesPaths, 2, ".xcarchive", RuleLevel::Review, ninetyDays, true, true},
    {"dev.npm.cache", npmPaths, 0, std::nullopt, RuleLevel::Standard, std::nullopt, false, false},
    {"dev.pnpm.store", pnpmPaths, 0, std::nullopt, RuleLevel::Review, std::nullopt, false, false},
    {"dev.gradle.caches", gradleCachePaths, 0, std::nullopt, RuleLevel::Review, std::nullopt, false, false},
    {"dev.cargo.registry", cargoRegistryPaths, 1, std::nullopt, RuleLevel::Review, std::nullopt, false,
     false},
}};

// Home-relative, in discovery order; each has depth 1.
constexpr std::array<std::string_view, 6> projectRoots = {"Developer", "Projects", "Code",
                                                          "src",       "dev",      "workspace"};

// The second field is the exact folder name looked for inside a project, the third the kind of
// project whose marker file must stand beside it. Projects/app/target thus needs
// Projects/app/Cargo.toml.
const std::array<ProjectOutputRule, 2> projectOutputRules = {{
    {"dev.cargo.target", "target", ProjectKind::Cargo, true},
    {"dev.gradle.build", "build", ProjectKind::Gradle, true},
}};

// A project folder lies 2 to 5 components below the home, so its output has
// 3 to 6; discovery never visits a folder at depth 6 or more.
constexpr std::uint32_t discoveryDepthLimit = 6;
// A root, one project folder and the output, as in Code/app/build; discovery offers nothing
// shorter, because it starts looking for outputs at depth 2.
constexpr std::size_t fewestOutputComponents = 3;
// The deepest folder discovery visits has 5 components, and the output adds one. This must move
// together with discoveryDepthLimit, or discovery and matching would disagree.
constexpr std::size_t mostOutputComponents = 6;
constexpr std::uint32_t sourceActivityDepth = 2;

// Both output names are listed here, so discovery never searches inside an output it has just
// offered. Tests of a whole path must therefore leave out its last component.
constexpr std::array<std::string_view, 6> skippedNames = {"Pods",   "build",   "target",
                                                          "vendor", "Library", "node_modules"};

// An absent time is no evidence, not an early time: the other one wins, and the result is absent
// only when both are.
std::optional<Timestamp> newest(std::optional<Timestamp> a, std::optional<Timestamp> b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

// `newest_bounded` of an entry whose status is already known.
std::optional<Timestamp> bounded_from(std::string_view path, const platform::Stat& status,
                                      std::uint32_t depth, std::uint64_t& budget) {
    // At depth 0, or for anything that is not a directory, the entry's own time is the whole
    // answer. A symbolic link falls under this too and is not walked into.
    const Timestamp own = rule_fs::mtime_of(status);
    if (depth == 0 || !status.is_directory()) return own;
    Timestamp newestSeen = own;
    const bool listed = rule_fs::visit_entries(
        path, [&](std::string_view name, const platform::PlatformResult<platform::Stat>& child) {
            // The budget is shared by the whole recursion and pays one unit per entry met, even
            // one whose status cannot be read. Once it is spent, every level still open stops at
            // its next entry.
            if (budget == 0) return false;
            --budget;
            // A child without a time is passed over.
            if (!child) return true;
            // Nothing comes back for a subfolder that cannot be listed, and it is passed over like
            // a child without a time. Only a failed listing of the starting folder reaches the
            // first caller as no answer.
            const std::optional<Timestamp> time =
                bounded_from(rule_fs::join(path, name), *child, depth - 1, budget);
            if (time && *time > newestSeen) newestSeen = *time;
            return true;
        });
    if (!listed) return std::nullopt;
    return newestSeen;
}

// Compares bytes exactly, so a folder named "projects" is not taken for the root "Projects".
bool is_project_root(std::string_view name) {
    return std::find(projectRoots.begin(), projectRoots.end(), name) != projectRoots.end();
}

bool skipped_as_text(std::string_view name) {
    return skipped_component(utf8::decode_lossy(name));
}

}  // namespace

// --- Shared helpers -----------------------------------------------------------------

std::optional<Timestamp> mtime(std::string_view path) {
    const std::optional<platform::Stat> status = rule_fs::status_no_follow(path);
    if (!status) return std::nullopt;
    return rule_fs::mtime_of(*status);
}

// Takes the newest of the folder's own time and those of its direct entries, without going deeper.
// Unlike bounded_from it gives no answer when a single entry cannot be examined, because that
// entry might be the newest. For a rule with a stale window, recently_used reads a missing answer
// as recent use.
std::optional<Timestamp> newest_shallow(std::string_view directory,
                                        std::optional<std::string_view> excludedChild) {
    const std::optional<Timestamp> own = mtime(directory);
    if (!own) return std::nullopt;
    std::optional<std::vector<std::string_view>> excluded;
    if (excludedChild) excluded = split_components(*excludedChild);
    Timestamp newestSeen = *own;
    bool unreadable = false;
    const bool listed = rule_fs::visit_entries(
        directory, [&](std::string_view name, const platform::PlatformResult<platform::Stat>& status) {
            // The exclusion is tested before the status, so an excluded child that cannot be
            // examined does not spoil the answer for the others.
            if (excluded && split_components(rule_fs::join(directory, name)) == *excluded) return true;
            if (!status) {
                unreadable = true;
                return false;
            }
            newestSeen = std::max(newestSeen, rule_fs::mtime_of(*status));
            return true;
        });
    if (!listed || unreadable) return std::nullopt;
    return newestSeen;
}

// The caller owns the budget and gets it back reduced, so several calls can share one allowance.
// The starting entry itself costs nothing.
std::optional<Timestamp> newest_bounded(std::string_view path, std::uint32_t depth, std::uint64_t& budget) {
    const std::optional<platform::Stat> status = rule_fs::status_no_follow(path);
    if (!status) return std::nullopt;
    return bounded_from(path, *status, depth, budget);
}

bool chain_is_real_dirs(std::string_view base, std::span<const std::string_view> names) {
    return rule_fs::chain_is_real_dirs(base, names);
}

bool is_symlink_free_dir(std::string_view path) {
    return rule_fs::is_real_directory(path);
}

// Hidden names and the listed ones are skipped, in exact case. An empty name is not skipped here;
// refusing it is left to the plain-name tests.
bool skipped_component(std::string_view name) {
    if (name.empty()) return false;
    if (name.starts_with('.')) return true;
    return std::find(skippedNames.begin(), skippedNames.end(), name) != skippedNames.end();
}

// One component that is not a plain name voids the whole path. The names returned are views, so
// the text behind `relative` must outlive them.
std::optional<std::vector<std::string_view>> normal_names(std::string_view relative) {
    if (relative.starts_with('/')) return std::nullopt;
    std::vector<std::string_view> components = split_components(relative);
    if (!std::all_of(components.begin(), components.end(), rules::plain_name)) return std::nullopt;
    return components;
}

namespace {

// The components of `path` below `home`, each a plain name; nothing when the
// home is not absolute or the path does not lie below it.
std::optional<std::vector<std::string_view>> home_relative_names(std::string_view home,
                                                                 std::string_view path) {
    // The home itself is refused as well as anything outside it, so callers may use the first and
    // last component without checking for an empty list.
    if (!home.starts_with('/')) return std::nullopt;
    std::optional<std::vector<std::string_view>> components = rules::components_below(home, path);
    if (!components || components->empty()) return std::nullopt;
    if (!std::all_of(components->begin(), components->end(), rules::plain_name)) return std::nullopt;
    return components;
}

}  // namespace

// --- Fixed developer locations ----------------------------------------------------------

std::vector<std::string> DevPathRule::candidates(std::string_view home) const {
    std::vector<std::string> paths;
    // Each step replaces the level with the entries of its folders, so the folders in between are
    // never offered. For Archives the level goes from the location to its folders and then to
    // their entries. A folder that cannot be listed drops out alone. With depth 0 the location is
    // offered without checking that it exists; matches() settles that.
    for (std::string_view location : paths_) {
        std::vector<std::string> level = {rule_fs::join(home, location)};
        for (std::uint32_t step = 0; step < depth_; ++step) {
            std::vector<std::string> next;
            for (const std::string& folder : level) {
                const std::optional<std::vector<std::string>> names = rule_fs::list_names(folder);
                if (!names) continue;
                for (const std::string& name : *names) next.push_back(rule_fs::join(folder, name));
            }
            level = std::move(next);
        }
        for (std::string& path : level) paths.push_back(std::move(path));
    }
    return paths;
}

// The tests on text come first, and the disk is touched only for a path of the right shape.
bool DevPathRule::matches(std::string_view home, std::string_view path) const {
    const std::optional<std::vector<std::string_view>> components = home_relative_names(home, path);
    if (!components) return false;
    const bool located = std::any_of(paths_.begin(), paths_.end(), [&](std::string_view location) {
        // The length must match exactly: DerivedData has 4 components and depth 1, so only paths
        // of 5 fit, neither the location itself nor anything inside a unit. Checking it first also
        // keeps std::equal from reading past the end of the components.
        const std::vector<std::string_view> locationComponents = split_components(location);
        return locationComponents.size() + depth_ == components->size() &&
               std::equal(locationComponents.begin(), locationComponents.end(), components->begin());
    });
    if (!located) return false;
    // Only the last component is tested, so a folder above it may have any name.
    if (suffix_ && !utf8::decode_lossy(components->back()).ends_with(*suffix_)) return false;
    if (!chain_is_real_dirs(home, *components)) return false;
    return !protect::DenyList(home).check(path);
}

// Rules without activity give no time at all. They also have no stale window in the table, so
// recently_used answers no for them before it looks at the time.
std::optional<Timestamp> DevPathRule::last_use(std::string_view path) const {
    if (!lastUseFromActivity_) return std::nullopt;
    return newest_shallow(path);
}

std::span<const DevPathRule> dev_path_rules() {
    return devPathRules;
}

// --- Project build outputs ------------------------------------------------------------------

rules::RuleMeta ProjectOutputRule::meta() const {
    return {id_, projectRoots, RuleLevel::Review};
}

std::optional<Duration> ProjectOutputRule::stale_after() const {
    return thirtyDays;
}

// One budget serves all roots in turn, so the order of projectRoots decides which are searched
// first when it runs short. A root that is missing or is a symbolic link is passed over.
std::vector<std::string> ProjectOutputRule::candidates(std::string_view home) const {
    std::uint64_t budget = discoveryVisitLimit;
    std::vector<std::string> outputs;
    for (std::string_view root : projectRoots) {
        const std::string folder = rule_fs::join(home, root);
        if (rule_fs::is_real_directory(folder)) discover(folder, 1, budget, outputs);
    }
    return outputs;
}

// Walks depth first, with a root at depth 1, and pays one unit per folder visited. Outputs are
// offered on their name alone; whether the folder is a project at all is left to matches(), which
// looks for the marker.
void ProjectOutputRule::discover(std::string_view folder, std::uint32_t depth, std::uint64_t& budget,
                                 std::vector<std::string>& outputs) const {
    if (budget == 0 || depth >= discoveryDepthLimit) return;
    --budget;
    // An output directly inside a project root is not offered.
    if (depth >= 2) {
        std::string output = rule_fs::join(folder, outputName_);
        if (rule_fs::is_real_directory(output)) outputs.push_back(std::move(output));
    }
    std::optional<std::vector<std::string>> names = rule_fs::list_names(folder);
    if (!names) return;
    // Sorting fixes the order in which the budget is spent, so the same tree yields the same
    // outputs even when the budget runs out partway.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        if (skipped_as_text(name)) continue;
        const std::string child = rule_fs::join(folder, name);
        if (rule_fs::is_real_directory(child)) discover(child, depth + 1, budget, outputs);
    }
}

// The marker must be a regular file itself, since its status is read without following links.
// Either of the two Gradle build files is enough.
bool ProjectOutputRule::marker_ok(std::string_view project) const {
    auto regular = [&](std::string_view name) {
        const std::optional<platform::Stat> status = rule_fs::status_no_follow(rule_fs::join(project, name));
        return status && status->is_regular();
    };
    switch (kind_) {
        case ProjectKind::Cargo: return regular("Cargo.toml");
        case ProjectKind::Gradle: return regular("build.gradle") || regular("build.gradle.kts");
    }
    return false;
}

// A Cargo output must carry a tag file that begins with the expected signature. A Gradle output
// has no such proof, so it rests on its name, its place and the marker beside it.
bool ProjectOutputRule::output_ok(std::string_view output) const {
    switch (kind_) {
        case ProjectKind::Gradle: return true;
        case ProjectKind::Cargo:
            return rule_fs::regular_file_begins_with(rule_fs::join(output, "CACHEDIR.TAG"),
                                                     cacheDirectorySignature);
    }
    return false;
}

bool ProjectOutputRule::matches(std::string_view home, std::string_view path) const {
    const std::optional<std::vector<std::string_view>> components = home_relative_names(home, path);
    if (!components) return false;
    const std::size_t count = components->size();
    if (count < fewestOutputComponents || count > mostOutputComponents) return false;
    if (components->back() != outputName_ || !is_project_root(components->front())) return false;
    // Covers only the folders between root and output. Including the last component would refuse
    // every path, as "target" and "build" are both skipped names. Code/vendor/app/build is refused
    // here, just as discovery would never enter Code/vendor.
    for (std::size_t index = 1; index + 1 < count; ++index) {
        if (skipped_as_text((*components)[index])) return false;
    }
    const std::optional<std::string> projectFolder = rules::parent_path(path);
    if (!projectFolder) return false;
    if (!chain_is_real_dirs(home, *components)) return false;
    if (!marker_ok(*projectFolder) || !output_ok(path)) return false;
    return !protect::DenyList(home).check(path);
}

// The times of the project folder and of the output are both required, and losing either gives no
// answer. The rest can only make the result newer.
std::optional<Timestamp> ProjectOutputRule::last_use(std::string_view path) const {
    const std::optional<std::string> parent = rules::parent_path(path);
    if (!parent) return std::nullopt;
    const std::string_view project = *parent;
    // The output is left out of the project's listing because it is judged next, together with its
    // own entries.
    std::optional<Timestamp> newestSeen = newest_shallow(project, path);
    if (!newestSeen) return std::nullopt;
    const std::optional<Timestamp> output = newest_shallow(path);
    if (!output) return std::nullopt;
    newestSeen = newest(newestSeen, output);
    // Optional signs of activity: the repository's index and head, and the
    // sources a little way down.
    newestSeen = newest(newestSeen, mtime(rule_fs::join(project, ".git/index")));
    newestSeen = newest(newestSeen, mtime(rule_fs::join(project, ".git/HEAD")));
    // The walk reaches src, its entries and theirs: the time of src/a/b counts, that of src/a/b/c
    // does not. A missing src changes nothing.
    std::uint64_t budget = sourceActivityBudget;
    newestSeen =
        newest(newestSeen, newest_bounded(rule_fs::join(project, "src"), sourceActivityDepth, budget));
    return newestSeen;
}

std::span<const ProjectOutputRule> project_output_rules() {
    return projectOutputRules;
}

// --- Scoped operations ----------------------------------------------------------------

namespace {

using rules::scoped_contract::charge_name;
using rules::scoped_contract::home_components;
using derived_scope::ScopedKind;

// Whether every component is a plain name, each converted under a charge of
// 3 bytes per byte.
EngineResult<bool> plain_charged(const ScopedRuleFs& fs, std::span<const std::string_view> components) {
    for (std::string_view component : components) {
        if (!rules::plain_name(component)) return false;
        // A component is charged only once it has passed as plain, so a refusal partway leaves the
        // earlier ones charged. False means an unsuitable name, an error means the charge was
        // refused.
        if (auto charged = charge_name(fs, component, 3); !charged) return std::unexpected(charged.error());
    }
    return true;
}

// The answer of an activity probe folded into the newest time so far;
// false when the probe ends the judgement.
bool fold_activity(const ScopedLastUse& probe, std::optional<Timestamp>& newestTime, bool& unknown,
                   std::optional<ScopedLastUse>& answer) {
    // Only a failure ends the judgement, and only then is `answer` set, so callers may read it
    // just when this returns false. An unknown is merely noted, so that a failure in a later probe
    // is still reported.
    if (probe.failed()) {
        answer = probe;
        return false;
    }
    if (probe.value == ScopedLastUse::Value::Unknown) {
        unknown = true;
        return true;
    }
    newestTime = newest(newestTime, probe.time);
    return true;
}

}  // namespace

// The counterpart of the text tests in matches(). An entry that is not a directory or not below
// the home is a plain no, while an error from the scope is passed up.
EngineResult<bool> DevPathRule::shape_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const {
    if (entry.kind != ScopedKind::Directory) return false;
    auto below = home_components(fs, entry);
    if (!below) return std::unexpected(below.error());
    if (!*below) return false;
    const std::vector<std::string_view>& components = **below;
    if (!std::all_of(components.begin(), components.end(), rules::plain_name)) return false;
    for (std::string_view location : paths_) {
        const std::vector<std::string_view> locationComponents = split_components(location);
        if (locationComponents.size() + depth_ != components.size() ||
            !std::equal(locationComponents.begin(), locationComponents.end(), components.begin())) {
            continue;
        }
        if (!suffix_) return true;
        const std::string_view name = components.back();
        // Charged before the decoding makes its copy, so a refused charge stops the work first.
        // The first location that fits decides: a wrong suffix is a final no.
        if (auto charged = charge_name(fs, name, 3); !charged) return std::unexpected(charged.error());
        return utf8::decode_lossy(name).ends_with(*suffix_);
    }
    return false;
}

ScopedMatch DevPathRule::matches_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const {
    auto shaped = shape_scoped(fs, entry);
    if (!shaped) return ScopedMatch::failure(shaped.error());
    if (!*shaped) return ScopedMatch::not_matched();
    return rules::scoped_contract::chain_then_allowed(fs, *entry.physical_path, entry);
}

ScopedLastUse DevPathRule::last_use_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry, Timestamp now) const {
    if (!lastUseFromActivity_) return ScopedLastUse::unknown();
    return fs.activity(entry, 1, std::nullopt, std::nullopt, now);
}

// The length check comes before the last two tests because they need it: with at least 3
// components, the range between the first and the last is never empty or reversed.
EngineResult<bool> ProjectOutputRule::shape_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const {
    if (entry.kind != ScopedKind::Directory) return false;
    auto below = home_components(fs, entry);
    if (!below) return std::unexpected(below.error());
    if (!*below) return false;
    const std::vector<std::string_view>& components = **below;
    if (components.size() < fewestOutputComponents || components.size() > mostOutputComponents) return false;
    auto plain = plain_charged(fs, components);
    if (!plain) return std::unexpected(plain.error());
    if (!*plain || components.back() != outputName_) return false;
    if (std::find(projectRoots.begin(), projectRoots.end(), components.front()) == projectRoots.end()) return false;
    return std::none_of(components.begin() + 1, components.end() - 1, skipped_component);
}

// Tells whether discovery could visit this folder, which allows 1 to 5 components. Unlike in
// shape_scoped the last name is tested for skipping too, because the folder is one to pass through
// and not an output: Projects/app passes, Projects/app/target does not.
EngineResult<bool> ProjectOutputRule::discovery_parent_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const {
    auto below = home_components(fs, entry);
    if (!below) return std::unexpected(below.error());
    if (!*below) return false;
    const std::vector<std::string_view>& components = **below;
    if (components.empty() || components.size() + 1 > discoveryDepthLimit) return false;
    auto plain = plain_charged(fs, components);
    if (!plain) return std::unexpected(plain.error());
    if (!*plain) return false;
    if (std::find(projectRoots.begin(), projectRoots.end(), components.front()) == projectRoots.end()) return false;
    return std::none_of(components.begin() + 1, components.end(), skipped_component);
}

ScopedMatch ProjectOutputRule::matches_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const {
    auto shaped = shape_scoped(fs, entry);
    if (!shaped) return ScopedMatch::failure(shaped.error());
    if (!*shaped) return ScopedMatch::not_matched();
    const std::string& path = *entry.physical_path;
    // Anything but a match is handed back unchanged, so a failure is not mistaken for a plain no.
    if (const ScopedMatch verdict = rules::scoped_contract::chain_then_allowed(fs, path, entry);
        verdict != ScopedMatch::matched()) {
        return verdict;
    }
    const std::optional<std::string> project = rules::parent_path(path);
    if (!project) return ScopedMatch::not_matched();
    if (kind_ == ProjectKind::Gradle) {
        const ScopedMatch groovy = fs.regular_marker(*project, "build.gradle");
        // Only a clear absence of the first build file leads to the second; a match or a failure
        // is already the answer.
        if (groovy != ScopedMatch::not_matched()) return groovy;
        return fs.regular_marker(*project, "build.gradle.kts");
    }
    if (const ScopedMatch marker = fs.regular_marker(*project, "Cargo.toml"); marker != ScopedMatch::matched()) {
        return marker;
    }
    return fs.cargo_tag(path, cacheDirectorySignature);
}

ScopedLastUse ProjectOutputRule::last_use_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry,
                                                 Timestamp now) const {
    const std::optional<std::string> project = rules::parent_path(*entry.physical_path);
    if (!project) return ScopedLastUse::failure(EngineError::InvalidQuery);
    auto resolved = fs.scope().resolve_with_partition(&fs.partition(), *project, fs.stop());
    if (!resolved) return ScopedLastUse::failure(resolved.error());
    // A project folder that does not resolve to an entry gives an unknown time, whereas an error
    // while resolving is a failure.
    const auto* parent = std::get_if<derived_scope::resolution::Found>(&*resolved);
    if (parent == nullptr) return ScopedLastUse::unknown();

    std::optional<Timestamp> newestTime;
    bool unknown = false;
    std::optional<ScopedLastUse> answer;
    const ScopedLastUse first =
        fs.activity(parent->entry, 1, std::string_view(*entry.physical_path), std::nullopt, now);
    // Without a known time for the project folder no later probe could make the answer known, so
    // they are not run.
    if (first.value != ScopedLastUse::Value::Known) return first;
    newestTime = first.time;
    if (!fold_activity(fs.activity(entry, 1, std::nullopt, std::nullopt, now), newestTime, unknown, answer)) {
        return *answer;
    }
    struct Optional {
        std::string_view name;
        std::uint32_t depth;
        std::optional<std::uint64_t> bound;
    };
    // Only src has a bound and goes below its own entry; the two git files are probed at depth 0.
    for (const Optional& child : {Optional{".git/index", 0, std::nullopt}, Optional{".git/HEAD", 0, std::nullopt},
                                  Optional{"src", sourceActivityDepth, sourceActivityBudget}}) {
        const std::optional<ScopedLastUse> probe = fs.optional_activity(*project, child.name, child.depth, child.bound, now);
        // An absent file or folder adds nothing, while one that is present with an unknown time
        // makes the whole answer unknown. This is stricter than last_use, which ignores an
        // optional sign it cannot read.
        if (!probe) continue;
        if (!fold_activity(*probe, newestTime, unknown, answer)) return *answer;
    }
    if (unknown || !newestTime) return ScopedLastUse::unknown();
    return ScopedLastUse::known(*newestTime);
}

}  // namespace mvengine::dev_rules
