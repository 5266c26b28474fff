// Helpers for the walk tests: hooks that record what a walk offered and
// refused, by path relative to the test's temporary folder, fixtures of
// nested folders, and folder times set into the past so that any change
// made during a walk shows in a folder's modification time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "scan/derived_scope_test_support.h"

namespace mvengine::derived_scope::testing {

// A result as text for comparisons: the error's case name, "true" or
// "false" for a pruned flag, "ok" for anything else.
template <class T>
std::string outcome(const EngineResult<T>& result) {
    if (!result) return std::string(caseName(result.error()));
    if constexpr (std::is_same_v<T, bool>) {
        return *result ? "true" : "false";
    } else {
        return "ok";
    }
}

// Pins the folders `relativeRoots` of `temp` as one scope.
inline PinnedScopeRef pin_below(const TempDir& temp, const std::vector<std::string>& relativeRoots,
                                const BudgetRef& budget, std::vector<scan_scope::Exclusion> exclusions = {}) {
    std::vector<std::string> roots;
    for (const std::string& root : relativeRoots) roots.push_back(temp / root);
    return pinned_or_throw(roots, budget, std::move(exclusions));
}

// Two fault injectors as one: the first that fails a call decides, and both
// adjust every status.
class BothInjectors final : public platform::FaultInjector {
public:
    BothInjectors(platform::FaultInjector& first, platform::FaultInjector& second) : first_(first), second_(second) {}
    int before_call(const platform::CallSite& site) override {
        const int fault = first_.before_call(site);
        return fault != 0 ? fault : second_.before_call(site);
    }
    void after_status(const platform::CallSite& site, platform::Stat& status) override {
        first_.after_status(site, status);
        second_.after_status(site, status);
    }

private:
    platform::FaultInjector& first_;
    platform::FaultInjector& second_;
};

// What the hooks of one walk saw.
struct WalkLog {
    std::vector<std::string> visited;
    std::vector<std::pair<std::string, PruneReason>> pruned;
    std::vector<RetainedPruneWitness> kept;

    std::size_t times_visited(const std::string& path) const {
        return static_cast<std::size_t>(std::count(visited.begin(), visited.end(), path));
    }
    bool saw(const std::string& path) const { return times_visited(path) > 0; }
};

// `path` without the leading `base` and its separator ("." for `base`).
inline std::string relative_to(const TempDir& base, std::string_view path) {
    const std::string& prefix = base.path();
    if (path == prefix) return ".";
    if (path.starts_with(prefix + "/")) return std::string(path.substr(prefix.size() + 1));
    return std::string(path);
}

// A visit hook that logs every entry and descends everywhere.
inline VisitHook logging_visit(const TempDir& base, WalkLog& log) {
    return [&base, &log](const ScopedEntry& entry) -> EngineResult<bool> {
        log.visited.push_back(relative_to(base, *entry.physical_path));
        return true;
    };
}

// A prune hook that logs and keeps every witness.
inline PruneHook logging_prune(const TempDir& base, WalkLog& log) {
    return [&base, &log](const ScopedPruneWitness& witness) -> EngineResult<void> {
        log.pruned.emplace_back(relative_to(base, witness.lineage->physical_path), witness.reason);
        auto kept = witness.retain();
        if (!kept) return std::unexpected(kept.error());
        log.kept.push_back(std::move(*kept));
        return {};
    };
}

// A sparse entry hook that logs every entry and descends everywhere.
inline SparseEntryHook logging_entry(const TempDir& base, WalkLog& log) {
    return [&base, &log](const ScopedEntry& entry) -> EngineResult<SparseAnswer> {
        log.visited.push_back(relative_to(base, *entry.physical_path));
        return SparseAnswer::Descend;
    };
}

// Creates `depth` nested folders named "d" below `root` (relative to the
// temporary folder); answers the relative path of the deepest.
inline std::string nested_chain(const TempDir& temp, const std::string& root, std::size_t depth) {
    std::string path = root;
    for (std::size_t level = 0; level < depth; ++level) {
        path += "/d";
        temp.folder(path);
    }
    return path;
}

// Sets a folder's modification time into the past, so that a change made
// later always gives it another time, however coarse the clock.
inline void age_folder(const TempDir& temp, const std::string& relative) {
    const struct timespec times[2] = {{946'684'800, 0}, {946'684'800, 0}};
    if (::utimensat(AT_FDCWD, (temp / relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed: " + relative);
    }
}

// The sorted names of the census a walk recorded for `directory`.
inline std::vector<std::string> census_names(const ScopedEntry& directory) {
    if (!directory.path.lineage->directory) return {};
    const DirectoryCensus& node = *directory.path.lineage->directory;
    auto guard = node.observation_mutex.lock();
    const auto* complete = std::get_if<observation::Complete>(&node.observation);
    if (complete == nullptr) return {};
    std::vector<std::string> names;
    for (const CensusMember& member : complete->census->members()) names.push_back(member.name);
    return names;
}

}  // namespace mvengine::derived_scope::testing
