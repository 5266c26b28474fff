#include "MVCore/sections/SectionExclusions.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace mvcore {

namespace {

std::uint64_t lessOrNothing(std::uint64_t value, std::uint64_t minus) {
    return value < minus ? 0 : value - minus;
}

std::uint64_t plusOrMost(std::uint64_t value, std::uint64_t plus) {
    return plus > std::numeric_limits<std::uint64_t>::max() - value ? std::numeric_limits<std::uint64_t>::max()
                                                                    : value + plus;
}

// The paths of `items` as `path` reads them, in order.
template <class Item, class Path>
std::vector<std::string> pathsOf(const std::vector<Item>& items, Path path) {
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const Item& item : items) paths.push_back(path(item));
    return paths;
}

// Splits `items` into those the flags leave and the identifiers of the
// others; `id` reads an item's identifier.
template <class Item, class Id>
std::set<std::string> eraseFlagged(std::vector<Item>& items, const std::vector<bool>& flags, Id id) {
    std::set<std::string> hidden;
    std::vector<Item> kept;
    kept.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (flags[index]) {
            hidden.insert(id(items[index]));
        } else {
            kept.push_back(std::move(items[index]));
        }
    }
    items = std::move(kept);
    return hidden;
}

// The redundant bytes of `groups`, added up.
std::uint64_t redundantOf(const std::vector<mvengine::DuplicateSet>& groups) {
    std::uint64_t sum = 0;
    for (const mvengine::DuplicateSet& group : groups) sum = plusOrMost(sum, group.redundantAllocatedBytes);
    return sum;
}

// `group` without the copies in `gone`, counted again as the engine counts a
// group. One copy is kept: the marked one while it stays, else the first
// copy left (the copies stand oldest first, as the engine chooses). Every
// other copy frees its bytes unless it shares its data with the kept one or
// keeps names outside the scan, and clones of one another free their shared
// blocks once. The rows tell only which copies were clones of the kept copy:
// when it went and the new kept copy is not one of them, they count once
// together. Other clone families cannot be told from the rows, so the count
// is held to the most the group can free now: never more than before while
// the kept copy stays; when it went, less what the new kept copy freed and
// plus what the former one's clones now free.
mvengine::DuplicateSet recounted(mvengine::DuplicateSet group, const std::set<std::string>& gone) {
    using mvengine::DuplicateCopyRow;
    const auto marked = std::find_if(group.copies.begin(), group.copies.end(),
                                     [](const DuplicateCopyRow& copy) { return copy.isKept; });
    const bool suggested = marked != group.copies.end();
    const std::string keeperId =
        suggested ? marked->id : (group.copies.empty() ? std::string() : group.copies.front().id);
    std::erase_if(group.copies, [&](const DuplicateCopyRow& copy) { return gone.contains(copy.id); });
    if (group.copies.empty()) {
        group.redundantAllocatedBytes = 0;
        return group;
    }
    const auto frees = [](const DuplicateCopyRow& copy) {
        return copy.sharesDataWithKept || copy.hasLinksOutsideScan ? std::uint64_t{0} : copy.allocatedBytes;
    };
    std::uint64_t most = group.redundantAllocatedBytes;
    // Copies that shared their data with the kept copy that went, and not
    // with the new one: one family.
    std::vector<bool> family(group.copies.size(), false);
    std::size_t keeper = 0;
    const auto stays = std::find_if(group.copies.begin(), group.copies.end(),
                                    [&](const DuplicateCopyRow& copy) { return copy.id == keeperId; });
    if (stays != group.copies.end()) {
        keeper = static_cast<std::size_t>(stays - group.copies.begin());
    } else {
        DuplicateCopyRow& next = group.copies.front();
        const bool cloneOfFormer = next.sharesDataWithKept;
        most = lessOrNothing(most, frees(next));
        next.isKept = suggested;
        next.sharesDataWithKept = false;
        std::uint64_t largest = 0;
        for (std::size_t index = 1; index < group.copies.size(); ++index) {
            DuplicateCopyRow& copy = group.copies[index];
            if (cloneOfFormer || !copy.sharesDataWithKept) continue;
            copy.sharesDataWithKept = false;
            family[index] = true;
            largest = std::max(largest, frees(copy));
        }
        most = plusOrMost(most, largest);
    }
    std::uint64_t freed = 0;
    std::uint64_t largest = 0;
    for (std::size_t index = 0; index < group.copies.size(); ++index) {
        if (index == keeper) continue;
        const std::uint64_t bytes = frees(group.copies[index]);
        if (family[index]) {
            largest = std::max(largest, bytes);
        } else {
            freed = plusOrMost(freed, bytes);
        }
    }
    group.redundantAllocatedBytes = std::min(plusOrMost(freed, largest), most);
    return group;
}

// `path` is `location`, or lies below it when `location` is a folder,
// compared byte for byte by whole components ("/a/bc" is not below "/a/b").
bool atOrBelow(std::string_view path, std::string_view location, bool folder) {
    if (path == location) return true;
    if (!folder || !path.starts_with(location)) return false;
    return location.ends_with('/') || path[location.size()] == '/';
}

}  // namespace

ExclusionFilter::ExclusionFilter(std::vector<mvengine::RememberedLocation> exclusions)
    : exclusions_(std::move(exclusions)) {}

std::vector<bool> ExclusionFilter::covered(const std::vector<std::string>& paths, Unjudged unjudged) const {
    if (exclusions_.empty()) return std::vector<bool>(paths.size(), false);
    const auto flags = mvengine::excludedFlags(paths, exclusions_);
    if (flags && flags->size() == paths.size()) return *flags;
    std::vector<bool> alone;
    alone.reserve(paths.size());
    for (const std::string& path : paths) {
        const auto flag = mvengine::excludedFlags({path}, exclusions_);
        if (flag && flag->size() == 1) {
            alone.push_back(flag->front());
        } else if (unjudged == Unjudged::covered) {
            alone.push_back(true);
        } else {
            alone.push_back(std::any_of(exclusions_.begin(), exclusions_.end(),
                                        [&](const mvengine::RememberedLocation& exclusion) {
                                            return atOrBelow(path, exclusion.path, exclusion.directory);
                                        }));
        }
    }
    return alone;
}

std::vector<bool> ExclusionFilter::reached(const std::vector<std::string>& paths) const {
    std::vector<bool> flags = covered(paths);
    if (exclusions_.empty()) return flags;
    std::vector<std::string> excluded;
    excluded.reserve(exclusions_.size());
    for (const mvengine::RememberedLocation& exclusion : exclusions_) excluded.push_back(exclusion.path);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (flags[index]) continue;
        // The path taken as a folder excluded: does a saved exclusion lie in it?
        const std::string& path = paths[index];
        const auto holds =
            mvengine::excludedFlags(excluded, {mvengine::RememberedLocation{.path = path, .directory = true}});
        if (holds && holds->size() == excluded.size()) {
            flags[index] = std::find(holds->begin(), holds->end(), true) != holds->end();
        } else {
            flags[index] = std::any_of(excluded.begin(), excluded.end(), [&](const std::string& exclusion) {
                return atOrBelow(exclusion, path, true);
            });
        }
    }
    return flags;
}

Filtered<mvengine::CleanupCandidates> withoutExcluded(mvengine::CleanupCandidates candidates,
                                                      const ExclusionFilter& filter) {
    if (filter.coversNothing()) return {std::move(candidates), {}};
    const std::vector<bool> flags = filter.reached(
        pathsOf(candidates.items, [](const mvengine::CleanupCandidate& item) { return item.displayPath; }));
    std::set<std::string> hidden =
        eraseFlagged(candidates.items, flags, [](const mvengine::CleanupCandidate& item) { return item.itemId; });
    return {std::move(candidates), std::move(hidden)};
}

mvengine::LargeOldResult withoutRows(mvengine::LargeOldResult result, const std::set<std::string>& selectionIds) {
    if (selectionIds.empty()) return result;
    const std::size_t before = result.items.size();
    std::erase_if(result.items,
                  [&](const mvengine::LargeOldRow& row) { return selectionIds.contains(row.selectionId); });
    result.matched = lessOrNothing(result.matched, before - result.items.size());
    return result;
}

Filtered<mvengine::LargeOldResult> withoutExcluded(mvengine::LargeOldResult result, const ExclusionFilter& filter) {
    if (filter.coversNothing()) return {std::move(result), {}};
    const std::vector<bool> flags =
        filter.covered(pathsOf(result.items, [](const mvengine::LargeOldRow& row) { return row.displayPath; }));
    std::set<std::string> hidden;
    for (std::size_t index = 0; index < flags.size(); ++index) {
        if (flags[index]) hidden.insert(result.items[index].selectionId);
    }
    result = withoutRows(std::move(result), hidden);
    result.excluded = plusOrMost(result.excluded, hidden.size());
    result.excludedCoverage.knownMatches = plusOrMost(result.excludedCoverage.knownMatches, hidden.size());
    return {std::move(result), std::move(hidden)};
}

mvengine::DuplicatesResult withoutCopies(mvengine::DuplicatesResult result, const std::set<std::string>& copyIds) {
    const auto touched = [&](const mvengine::DuplicateSet& group) {
        return std::any_of(group.copies.begin(), group.copies.end(),
                           [&](const mvengine::DuplicateCopyRow& copy) { return copyIds.contains(copy.id); });
    };
    if (copyIds.empty() || std::none_of(result.groups.begin(), result.groups.end(), touched)) return result;
    // The total covers every group found, also those beyond the listed ones:
    // their part is what the listed groups do not explain. Nothing tells
    // which of their copies an exclusion covers, so that part stays, as
    // their count stays in `matchedGroups`.
    const std::uint64_t unlisted = lessOrNothing(result.redundantAllocatedBytes, redundantOf(result.groups));
    std::vector<mvengine::DuplicateSet> groups;
    groups.reserve(result.groups.size());
    for (mvengine::DuplicateSet& group : result.groups) {
        if (!touched(group)) {
            groups.push_back(std::move(group));
            continue;
        }
        mvengine::DuplicateSet left = recounted(std::move(group), copyIds);
        if (left.copies.size() < 2) {
            result.matchedGroups = lessOrNothing(result.matchedGroups, 1);
            continue;
        }
        groups.push_back(std::move(left));
    }
    result.groups = std::move(groups);
    result.redundantAllocatedBytes = plusOrMost(redundantOf(result.groups), unlisted);
    return result;
}

Filtered<mvengine::DuplicatesResult> withoutExcluded(mvengine::DuplicatesResult result,
                                                     const ExclusionFilter& filter) {
    if (filter.coversNothing()) return {std::move(result), {}};
    // Every name of every copy, asked in one call.
    std::vector<std::string> names;
    std::vector<const std::string*> owners;
    for (const mvengine::DuplicateSet& group : result.groups) {
        for (const mvengine::DuplicateCopyRow& copy : group.copies) {
            for (const std::string& name : copy.displayPaths) {
                names.push_back(name);
                owners.push_back(&copy.id);
            }
        }
    }
    const std::vector<bool> flags = filter.covered(names);
    std::set<std::string> hidden;
    for (std::size_t index = 0; index < flags.size(); ++index) {
        if (flags[index]) hidden.insert(*owners[index]);
    }
    // The copies that leave with a group emptied below two go as well.
    std::set<std::string> gone = hidden;
    for (const mvengine::DuplicateSet& group : result.groups) {
        const auto left = std::count_if(group.copies.begin(), group.copies.end(),
                                         [&](const mvengine::DuplicateCopyRow& copy) { return !hidden.contains(copy.id); });
        if (left >= 2 || left == static_cast<std::ptrdiff_t>(group.copies.size())) continue;
        for (const mvengine::DuplicateCopyRow& copy : group.copies) gone.insert(copy.id);
    }
    return {withoutCopies(std::move(result), hidden), std::move(gone)};
}

Filtered<mvengine::DeveloperFilesResult> withoutExcluded(mvengine::DeveloperFilesResult result,
                                                         const ExclusionFilter& filter) {
    if (filter.coversNothing()) return {std::move(result), {}};
    const std::vector<bool> flags =
        filter.reached(pathsOf(result.items, [](const mvengine::DeveloperRow& row) { return row.displayPath; }));
    std::vector<mvengine::DeveloperRow> kept;
    std::set<std::string> hidden;
    for (std::size_t index = 0; index < flags.size(); ++index) {
        mvengine::DeveloperRow& row = result.items[index];
        if (!flags[index]) {
            kept.push_back(std::move(row));
            continue;
        }
        hidden.insert(row.id);
        result.matched = lessOrNothing(result.matched, 1);
        if (row.allocatedBytes) {
            result.totalAllocatedBytes = lessOrNothing(result.totalAllocatedBytes, *row.allocatedBytes);
        } else {
            result.unmeasured = lessOrNothing(result.unmeasured, 1);
        }
    }
    result.items = std::move(kept);
    return {std::move(result), std::move(hidden)};
}

Filtered<mvengine::LeftoversResult> withoutExcluded(mvengine::LeftoversResult result, const ExclusionFilter& filter) {
    if (filter.coversNothing()) return {std::move(result), {}};
    const std::vector<bool> flags =
        filter.reached(pathsOf(result.items, [](const mvengine::LeftoverRow& row) { return row.displayPath; }));
    std::uint64_t bytes = 0;
    for (std::size_t index = 0; index < flags.size(); ++index) {
        if (flags[index]) bytes = plusOrMost(bytes, result.items[index].allocatedBytes);
    }
    std::set<std::string> hidden =
        eraseFlagged(result.items, flags, [](const mvengine::LeftoverRow& row) { return row.id; });
    result.matched = lessOrNothing(result.matched, hidden.size());
    result.totalAllocatedBytes = lessOrNothing(result.totalAllocatedBytes, bytes);
    return {std::move(result), std::move(hidden)};
}

Filtered<mvengine::InstalledAppsResult> withoutExcluded(mvengine::InstalledAppsResult result,
                                                        const ExclusionFilter& filter) {
    if (filter.coversNothing()) return {std::move(result), {}};
    const std::vector<bool> flags =
        filter.reached(pathsOf(result.apps, [](const mvengine::InstalledAppRow& row) { return row.displayPath; }));
    std::set<std::string> hidden =
        eraseFlagged(result.apps, flags, [](const mvengine::InstalledAppRow& row) { return row.id; });
    result.matched = lessOrNothing(result.matched, hidden.size());
    return {std::move(result), std::move(hidden)};
}

Filtered<OldFilesResult> withoutExcluded(OldFilesResult result, const ExclusionFilter& filter) {
    if (filter.coversNothing()) return {std::move(result), {}};
    const std::vector<bool> flags =
        filter.covered(pathsOf(result.rows, [](const OldFilesRow& row) { return row.displayPath; }));
    std::set<std::string> hidden = eraseFlagged(result.rows, flags, [](const OldFilesRow& row) {
        return row.selectionId.empty() ? row.displayPath : row.selectionId;
    });
    result.matched = lessOrNothing(result.matched, hidden.size());
    return {std::move(result), std::move(hidden)};
}

}  // namespace mvcore
