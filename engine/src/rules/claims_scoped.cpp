// The resolution of offered items into owners; see claims_scoped.h.
#include "rules/claims_scoped.h"

#include <algorithm>
#include <functional>

#include "common/checked_arithmetic.h"
#include "common/utf8.h"

namespace mvengine::claims_scoped {

using rules::scoped_contract::ChargedVec;

namespace {

std::unexpected<EngineError> fail(EngineError error) { return std::unexpected(error); }

// The next component of `path` from `position` (skipping separators), and
// where the one after it starts.
std::string_view next_component(std::string_view path, std::size_t& position) noexcept {
    while (position < path.size() && path[position] == '/') ++position;
    // An empty result means only separators were left, which the callers take as the end of the
    // path. Runs of slashes and leading or trailing ones vanish, so "/a//b/" yields "a", "b" and
    // then nothing. Names such as ".." get no special treatment.
    const std::size_t start = position;
    while (position < path.size() && path[position] != '/') ++position;
    return path.substr(start, position - start);
}

// The path without its last component ("/" for a top-level path); nothing
// for the root itself.
std::optional<std::string_view> parent_of(std::string_view path) noexcept {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Repeated calls climb to the root and then stop: "/a/b/" gives "/a", that gives "/", and "/"
    // gives nothing. A relative name without a slash has no parent either. The result is a view
    // into the caller's text, so that text must outlive it.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/") return std::nullopt;
    if (slash == 0) return std::string_view("/");
    return path.substr(0, slash);
}

// The same number serves as the owner mark in the indexes and as the position in the totals.
std::uint8_t section_value(Section section) noexcept { return static_cast<std::uint8_t>(section); }

}  // namespace

// Orders a folder directly before everything below it, which the owner lookup relies on to treat
// descendants as one contiguous range. Plain byte order would break this: "-" sorts before "/", so
// "/a-b" would come before "/a/b", while here "a" is a shorter component than "a-b" and "/a/b"
// comes first. Spellings that differ only in extra slashes compare equal.
int compare_components(std::string_view first, std::string_view second) noexcept {
    // Paths sorted for the owners share long leading parts. Up to the first
    // byte where they differ their components are the same; when that byte
    // lies inside a component of both, those components (and so the paths)
    // are ordered by it. Only a difference at a separator or an end needs
    // the walk component by component.
    const auto [left, right] = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
    if (left == first.end() && right == second.end()) return 0;
    if (left != first.end() && right != second.end() && *left != '/' && *right != '/') {
        // The casts to unsigned keep this shortcut in agreement with the component comparison
        // below, which also orders bytes as unsigned. With signed chars, a non-ASCII byte would
        // sort differently on the two routes and the order would no longer be consistent.
        return static_cast<unsigned char>(*left) < static_cast<unsigned char>(*right) ? -1 : 1;
    }
    std::size_t a = 0;
    std::size_t b = 0;
    while (true) {
        const std::string_view left = next_component(first, a);
        const std::string_view right = next_component(second, b);
        if (left.empty() || right.empty()) {
            if (left.empty() && right.empty()) return 0;
            return left.empty() ? -1 : 1;
        }
        if (const int order = left.compare(right); order != 0) return order < 0 ? -1 : 1;
    }
}

// Walks both paths together until the base runs out; the path is below only if it still has a
// component then. "/a" has "/a/b" below it, but neither "/a" itself nor "/ab". A base of "/" has
// no components, so every path with at least one lies below it.
bool strictly_below(std::string_view base, std::string_view path) noexcept {
    std::size_t a = 0;
    std::size_t b = 0;
    while (true) {
        const std::string_view left = next_component(base, a);
        const std::string_view right = next_component(path, b);
        if (left.empty()) return !right.empty();
        if (left != right) return false;
    }
}

EngineResult<void> resolve_owners(std::span<const std::pair<Section, const Item*>> entries,
                                  const derived_scope::BudgetRef& budget, DescendantOwner descendants,
                                  const std::function<EngineResult<void>()>& beforeResolve,
                                  const std::function<EngineResult<void>(std::size_t, std::uint8_t)>& decided) {
    // 1. Index.
    ChargedVec<PhysicalOwner> physical(budget);
    ChargedVec<PathOwner> paths(budget);
    for (const auto& [section, item] : entries) {
        // Checked while indexing, before anything is decided, so the later steps can use the item
        // pointers without testing them.
        if (item == nullptr) return fail(EngineError::InvalidQuery);
        if (auto pushed = physical.push({item->identity.device, item->identity.inode, noOwner}); !pushed) {
            return fail(pushed.error());
        }
        for (const auto& [device, inode] : item->linkedIdentities) {
            if (auto pushed = physical.push({device, inode, noOwner}); !pushed) return fail(pushed.error());
        }
        if (auto pushed = paths.push({item->path, noOwner}); !pushed) return fail(pushed.error());
    }

    // 2. Sort and drop repeats.
    physical.sort_by([](const PhysicalOwner& a, const PhysicalOwner& b) {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    });
    // Compacts in place: sorting has put equal identities side by side, and the write position
    // never passes the read position. One entry per identity matters because an owner is written
    // to a single entry, and a second copy could still read as unowned.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < physical.size(); ++i) {
        if (kept > 0 && physical[kept - 1].device == physical[i].device &&
            physical[kept - 1].inode == physical[i].inode) {
            continue;
        }
        physical[kept++] = physical[i];
    }
    physical.truncate(kept);
    paths.sort_by([](const PathOwner& a, const PathOwner& b) { return compare_components(a.path, b.path) < 0; });
    kept = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Equality by components, not by bytes, so "/a/b" and "/a//b" share one entry and
        // therefore one owner.
        if (kept > 0 && compare_components(paths[kept - 1].path, paths[i].path) == 0) continue;
        paths[kept++] = paths[i];
    }
    paths.truncate(kept);

    // 3. The owner tree: leaves d..2d-1 over the sorted paths.
    std::size_t leaves = 1;
    // Rounds up to a power of two, with one leaf even when there are no paths. Five paths give
    // eight leaves and sixteen nodes: node 1 is the root, node 0 stays unused, and the path at
    // index 4 sits at node 12 with parents 6, 3 and 1.
    while (leaves < paths.size()) {
        if (leaves > SIZE_MAX / 2) return fail(EngineError::ResourceLimit);
        leaves *= 2;
    }
    if (leaves > SIZE_MAX / 2) return fail(EngineError::ResourceLimit);
    ChargedVec<std::uint8_t> tree(budget);
    if (auto reserved = tree.reserve(2 * leaves); !reserved) return fail(reserved.error());
    for (std::size_t i = 0; i < 2 * leaves; ++i) {
        if (auto pushed = tree.push(noOwner); !pushed) return fail(pushed.error());
    }
    // An inner node holds the smallest owner below it, or the leftmost one.
    const auto combine = [descendants](std::uint8_t left, std::uint8_t right) -> std::uint8_t {
        // Taking the minimum works only while noOwner is greater than every section value, so that
        // an unowned side never hides an owned one.
        if (descendants == DescendantOwner::Smallest) return std::min(left, right);
        return left != noOwner ? left : right;
    };

    // Runs after the indexes are charged to the budget and before the first decision, so the
    // caller can set up whatever its decided callback needs. An error here ends the call with no
    // item decided.
    if (beforeResolve) {
        if (auto ready = beforeResolve(); !ready) return ready;
    }

    const auto find_physical = [&physical](std::uint64_t device, std::uint64_t inode) -> PhysicalOwner* {
        const auto found = std::lower_bound(
            physical.begin(), physical.end(), std::pair(device, inode),
            [](const PhysicalOwner& owner, const std::pair<std::uint64_t, std::uint64_t>& key) {
                return std::pair(owner.device, owner.inode) < key;
            });
        // The binary search gives the first entry not below the key, so a match still has to be
        // confirmed. The pointer is into the index itself, letting callers write the owner through
        // it; the index is not resized after this point.
        if (found == physical.end() || found->device != device || found->inode != inode) return nullptr;
        return found;
    };
    const auto path_index = [&paths](std::string_view path) -> std::optional<std::size_t> {
        const auto found =
            std::lower_bound(paths.begin(), paths.end(), path, [](const PathOwner& owner, std::string_view key) {
                return compare_components(owner.path, key) < 0;
            });
        if (found == paths.end() || compare_components(found->path, path) != 0) return std::nullopt;
        return static_cast<std::size_t>(found - paths.begin());
    };
    // The owner over leaves [first, last): the smallest, or the leftmost.
    const auto range_owner = [&tree, leaves, &combine](std::size_t first, std::size_t last) {
        // Two accumulators keep the path order, which the leftmost rule depends on: nodes taken at
        // the low end are appended on the right, nodes at the high end are put in front. With
        // eight leaves, the range [1, 6) starts as nodes 9 to 14, takes node 9, then node 5 for
        // leaves 2 and 3, then node 6 for leaves 4 and 5.
        std::uint8_t fromLeft = noOwner;
        std::uint8_t fromRight = noOwner;
        std::size_t low = first + leaves;
        std::size_t high = last + leaves;
        while (low < high) {
            if (low & 1U) fromLeft = combine(fromLeft, tree[low++]);
            if (high & 1U) fromRight = combine(tree[--high], fromRight);
            low /= 2;
            high /= 2;
        }
        return combine(fromLeft, fromRight);
    };

    // 5. Resolve, section by section in claim order.
    for (Section section : allSections) {
        // Going through all entries once per section lets an earlier section win wherever its
        // items stand in the list. Within a section the list order decides, so a repeated item is
        // reported as owned by its own section.
        for (std::size_t entryIndex = 0; entryIndex < entries.size(); ++entryIndex) {
            const auto& [offeredBy, item] = entries[entryIndex];
            if (offeredBy != section) continue;
            std::uint8_t owner = noOwner;
            // The object's identity is tried first, then its linked ones, so an item reached under
            // another path still finds its owner.
            if (const PhysicalOwner* own = find_physical(item->identity.device, item->identity.inode)) {
                owner = own->owner;
            }
            for (std::size_t i = 0; owner == noOwner && i < item->linkedIdentities.size(); ++i) {
                const auto& [device, inode] = item->linkedIdentities[i];
                if (const PhysicalOwner* linked = find_physical(device, inode)) owner = linked->owner;
            }
            // Starts with the item's own path and climbs, so the nearest owned path wins. For
            // "/a/b/c" the lookups are "/a/b/c", "/a/b", "/a" and "/".
            for (std::optional<std::string_view> ancestor = item->path; owner == noOwner && ancestor;
                 ancestor = parent_of(*ancestor)) {
                if (const auto index = path_index(*ancestor)) owner = paths[*index].owner;
            }
            if (owner == noOwner) {
                // Looks for owners below the item. The upper bound steps past the item's own path,
                // and the descendants follow without a gap. With "/a", "/a/b", "/a/c", "/a-b"
                // sorted in that order, item "/a" gets the range [1, 3).
                const auto after = std::upper_bound(paths.begin(), paths.end(), std::string_view(item->path),
                                                    [](std::string_view key, const PathOwner& candidate) {
                                                        return compare_components(key, candidate.path) < 0;
                                                    });
                const auto end = std::partition_point(after, paths.end(), [&item](const PathOwner& candidate) {
                    return strictly_below(item->path, candidate.path);
                });
                if (after != end) {
                    owner = range_owner(static_cast<std::size_t>(after - paths.begin()),
                                        static_cast<std::size_t>(end - paths.begin()));
                }
            }

            // Only an unowned item leaves marks. An item that already has an owner adds neither
            // its path nor its identities, so it cannot cause later items to be skipped.
            if (owner == noOwner) {
                PhysicalOwner* own = find_physical(item->identity.device, item->identity.inode);
                if (own == nullptr) return fail(EngineError::InvalidQuery);
                if (own->owner == noOwner) own->owner = section_value(section);
                for (const auto& [device, inode] : item->linkedIdentities) {
                    PhysicalOwner* linked = find_physical(device, inode);
                    if (linked == nullptr) return fail(EngineError::InvalidQuery);
                    if (linked->owner == noOwner) linked->owner = section_value(section);
                }
                const auto index = path_index(item->path);
                if (!index) return fail(EngineError::InvalidQuery);
                paths[*index].owner = section_value(section);
                std::size_t node = *index + leaves;
                tree[node] = section_value(section);
                // Recomputes the parents up to the root at node 1, so the next range query sees
                // this claim. With a single leaf that leaf is the root, and the loop does not run.
                for (node /= 2; node >= 1; node /= 2) tree[node] = combine(tree[2 * node], tree[2 * node + 1]);
            }
            // Called exactly once per entry reached, with noOwner meaning that the item was
            // claimed for its own section. An error from the callback stops the resolution at
            // once.
            if (auto taken = decided(entryIndex, owner); !taken) return taken;
        }
    }
    return {};
}

EngineResult<PreparedClaims> prepare_totals(std::span<const std::pair<Section, const Item*>> entries,
                                            const derived_scope::BudgetRef& budget, bool complete,
                                            std::optional<LargeMetadataCoverage> largeOldMetadata) {
    std::size_t longest = 0;
    for (const auto& [section, item] : entries) {
        // Null items are only passed over here; the resolution refuses them before it asks for the
        // rows to be reserved.
        if (item != nullptr) longest = std::max(longest, item->path.size());
    }
    const std::uint64_t rowLimit = std::min<std::uint64_t>(entries.size(), maxSkipRows);
    std::optional<PreparedClaims> prepared;
    // 4. The skip rows at their worst case, decoded text three times the
    // bytes, reserved once the indexes are built.
    const auto reserve_rows = [&]() -> EngineResult<void> {
        // The factor of three covers text where each invalid byte becomes a replacement character
        // of three UTF-8 bytes. For a longest path of 100 bytes and 10 rows this reserves 3,000 +
        // 320 + 120 = 3,440 bytes. An overflow in the checked steps is reported as a resource
        // limit.
        std::optional<std::uint64_t> reservation = checked::multiply(longest, 3);
        if (reservation) reservation = checked::multiply(*reservation, rowLimit);
        if (reservation) reservation = checked::add(*reservation, 32 * rowLimit + 120);
        if (!reservation) return fail(EngineError::ResourceLimit);
        auto rowLease = budget->reserve_retained_bytes(*reservation);
        if (!rowLease) return fail(EngineError::ResourceLimit);
        // The lease moves into the result, so the bytes stay charged for as long as the rows are
        // held.
        prepared.emplace(PreparedClaims{.result = {}, .rows = std::move(*rowLease)});
        prepared->result.skipped.reserve(rowLimit);
        prepared->result.totals.reserve(5);
        // The totals are later indexed by section value, so the order of allSections must match
        // those values. Sections without items keep a zero row.
        for (Section section : allSections) {
            prepared->result.totals.push_back(SectionClaimTotal{.section = section, .allocatedBytes = 0, .items = 0});
        }
        return {};
    };
    std::uint64_t skippedCount = 0;
    const auto decided = [&](std::size_t entryIndex, std::uint8_t owner) -> EngineResult<void> {
        const auto& [section, item] = entries[entryIndex];
        ClaimsResult& result = prepared->result;
        if (owner != noOwner) {
            ++skippedCount;
            // Beyond the limit a skip is only counted, which keeps the rows within the bytes
            // reserved for them.
            if (result.skipped.size() < rowLimit) {
                result.skipped.push_back(ClaimSkip{.displayPath = utf8::decode_lossy(item->path),
                                                   .offeredBy = section,
                                                   .owner = static_cast<Section>(owner)});
            }
            return {};
        }
        SectionClaimTotal& total = result.totals[section_value(section)];
        // Saturates instead of wrapping, so a huge sum stays at the maximum rather than turning
        // into a small number.
        total.allocatedBytes = checked::saturating_add(total.allocatedBytes, item->allocatedBytes);
        ++total.items;
        return {};
    };
    if (auto resolved = resolve_owners(entries, budget, DescendantOwner::Smallest, reserve_rows, decided);
        !resolved) {
        return fail(resolved.error());
    }

    // 6. The result.
    ClaimsResult& result = prepared->result;
    for (const SectionClaimTotal& total : result.totals) {
        result.overviewBytes = checked::saturating_add(result.overviewBytes, total.allocatedBytes);
    }
    // With 130 skips and room for 100 rows, this reports 30 omitted.
    result.skippedOmitted = skippedCount - result.skipped.size();
    result.complete = complete;
    result.largeOldMetadata = largeOldMetadata;
    return std::move(*prepared);
}

}  // namespace mvengine::claims_scoped
