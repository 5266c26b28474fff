// The developer rules: fixed locations of developer tools' caches and build
// data below the account's home (`DevPathRule`), and the build outputs of
// Cargo and Gradle projects found below conventional project folders
// (`ProjectOutputRule`); with the file-system helpers both share. Nothing
// here follows a symbolic link.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rules.h"

namespace mvengine::dev_rules {

using rules::Duration;
using rules::Timestamp;
using rules::scoped_contract::ScopedEntry;
using rules::scoped_contract::ScopedLastUse;
using rules::scoped_contract::ScopedMatch;
using rules::scoped_contract::ScopedRuleFs;

// --- Shared helpers -----------------------------------------------------------------

// The modification time of `path` from its status without following links;
// nothing on any failure.
std::optional<Timestamp> mtime(std::string_view path);

// The newest modification time of the folder `directory` and its direct
// entries, leaving out the entry `excludedChild` (compared component by
// component); nothing when the folder, its listing or any entry's status
// cannot be read.
std::optional<Timestamp> newest_shallow(std::string_view directory,
                                        std::optional<std::string_view> excludedChild = std::nullopt);

// The newest modification time in the subtree of `path` down to `depth`
// levels, visiting no more entries than `budget` allows across all levels
// (the walk decrements it); nothing when `path` itself or a listing it needs
// cannot be read. Entries without a time are passed over.
std::optional<Timestamp> newest_bounded(std::string_view path, std::uint32_t depth, std::uint64_t& budget);

// Whether `base`/name1, `base`/name1/name2, … down to all `names` are each a
// real directory; true for no names.
bool chain_is_real_dirs(std::string_view base, std::span<const std::string_view> names);

// Whether the status of `path` without following links says directory.
bool is_symlink_free_dir(std::string_view path);

// Whether discovery passes over a folder of this name: hidden names and
// dependency or output folders ("Pods", "build", "target", "vendor",
// "Library", "node_modules"); never an empty name. Case matters.
bool skipped_component(std::string_view name);

// The components of the relative path `relative` when every one is a plain
// name; nothing otherwise.
std::optional<std::vector<std::string_view>> normal_names(std::string_view relative);

// --- Fixed developer locations ----------------------------------------------------------

// One rule naming fixed locations below the home; a unit sits `depth`
// components below a location (0: the location is the unit).
class DevPathRule final : public rules::ScopedCleaningRule {
public:
    constexpr DevPathRule(std::string_view id, std::span<const std::string_view> paths, std::uint32_t depth,
                          std::optional<std::string_view> suffix, rules::RuleLevel level,
                          std::optional<Duration> staleAfter, bool lastUseFromActivity,
                          bool holdsBuildProducts)
        : id_(id),
          paths_(paths),
          depth_(depth),
          suffix_(suffix),
          level_(level),
          staleAfter_(staleAfter),
          lastUseFromActivity_(lastUseFromActivity),
          holdsBuildProducts_(holdsBuildProducts) {}

    std::string_view id() const override { return id_; }
    rules::RuleMeta meta() const override { return {id_, paths_, level_}; }
    bool matches(std::string_view home, std::string_view path) const override;
    std::vector<std::string> candidates(std::string_view home) const override;
    std::optional<Duration> stale_after() const override { return staleAfter_; }
    std::optional<Timestamp> last_use(std::string_view path) const override;
    bool holds_build_products() const override { return holdsBuildProducts_; }
    EngineResult<bool> shape_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const override;
    ScopedMatch matches_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const override;
    ScopedLastUse last_use_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry, Timestamp now) const override;

private:
    std::string_view id_;
    std::span<const std::string_view> paths_;
    std::uint32_t depth_;
    std::optional<std::string_view> suffix_;
    rules::RuleLevel level_;
    std::optional<Duration> staleAfter_;
    bool lastUseFromActivity_;
    bool holdsBuildProducts_;
};

// The six fixed-location rules in registry order: "dev.xcode.derived",
// "dev.xcode.archives", "dev.npm.cache", "dev.pnpm.store",
// "dev.gradle.caches", "dev.cargo.registry".
std::span<const DevPathRule> dev_path_rules();

// --- Project build outputs ------------------------------------------------------------------

enum class ProjectKind : std::uint8_t { Cargo, Gradle };

// The build output folder of a Cargo ("target") or Gradle ("build") project
// found below one of the conventional project folders of the home. A folder
// counts only when its project carries the tool's marker file and, for
// Cargo, the output carries the cache-directory tag.
class ProjectOutputRule final : public rules::ScopedCleaningRule {
public:
    // Folders visited by one discovery, over all project roots.
    static constexpr std::uint64_t discoveryVisitLimit = 20'000;
    // Entries visited below a project's "src" when judging its last use.
    static constexpr std::uint64_t sourceActivityBudget = 2'000;

    constexpr ProjectOutputRule(std::string_view id, std::string_view outputName, ProjectKind kind,
                                bool holdsBuildProducts)
        : id_(id), outputName_(outputName), kind_(kind), holdsBuildProducts_(holdsBuildProducts) {}

    std::string_view id() const override { return id_; }
    rules::RuleMeta meta() const override;
    bool matches(std::string_view home, std::string_view path) const override;
    std::vector<std::string> candidates(std::string_view home) const override;
    std::optional<Duration> stale_after() const override;
    std::optional<Timestamp> last_use(std::string_view path) const override;
    bool holds_build_products() const override { return holdsBuildProducts_; }
    EngineResult<bool> shape_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const override;
    std::optional<std::uint64_t> discovery_limit() const override { return discoveryVisitLimit; }
    EngineResult<bool> discovery_parent_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const override;
    ScopedMatch matches_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const override;
    ScopedLastUse last_use_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry, Timestamp now) const override;

    // Walks `folder` (at `depth` home-relative components) for output
    // folders, appending them to `outputs` in discovery order; every folder
    // visited takes one from `budget`, and the walk ends for good when it is
    // spent.
    void discover(std::string_view folder, std::uint32_t depth, std::uint64_t& budget,
                  std::vector<std::string>& outputs) const;
    // Whether the project folder carries the tool's marker file.
    bool marker_ok(std::string_view project) const;
    // Whether the output folder carries what the tool leaves in its output.
    bool output_ok(std::string_view output) const;

private:
    std::string_view id_;
    std::string_view outputName_;
    ProjectKind kind_;
    bool holdsBuildProducts_;
};

// The two project output rules in registry order: "dev.cargo.target",
// "dev.gradle.build".
std::span<const ProjectOutputRule> project_output_rules();

// The first line of a cache-directory tag, which a Cargo output's
// "CACHEDIR.TAG" must begin with.
inline constexpr std::string_view cacheDirectorySignature = "Signature: 8a477f597d28d172789f06886806bc55";

}  // namespace mvengine::dev_rules
