// Which section owns each item the sections offer, so that every physical
// item counts in exactly one section and the section totals add up to the
// Overview total.
//
// Sections claim in priority order (caches, developer files, leftovers,
// large and old files, duplicates). An item is skipped when an earlier claim
// already owns its identity, one of its linked identities, its path or an
// ancestor of it, or anything below it; otherwise its section claims it.
// The resolution reads nothing from disk and never blocks: two sorted
// indexes searched by bisection and a tree of owners over the sorted paths,
// all charged to the scope budget of the claims run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "MVEngine/Claims.h"
#include "rules/registry.h"
#include "rules/scoped_contract.h"

namespace mvengine::claims_scoped {

using rules::Item;

// An absent owner, above every section, so that the smallest of several
// owners is the highest-priority one present.
inline constexpr std::uint8_t noOwner = 255;
// Skip rows kept; the rest are only counted.
inline constexpr std::size_t maxSkipRows = 1000;

// One distinct (device, inode) pair among the offered items.
struct PhysicalOwner {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint8_t owner = noOwner;
};

// One distinct offered path (a view of an item's path).
struct PathOwner {
    std::string_view path;
    std::uint8_t owner = noOwner;
};

// A claims result with the lease on the bytes reserved for its skip rows,
// returned to the scope budget when it is dropped.
struct PreparedClaims {
    ClaimsResult result;
    derived_scope::RetainedBytesLease rows;
};

// How the owner of an item's descendants is read: the highest-priority
// owner among them (the claims), or the owner of the first in path order
// (the settling of overlaps between rules).
enum class DescendantOwner : std::uint8_t { Smallest, Leftmost };

// The resolution of `entries` into owners: indexes them, calls
// `beforeResolve` (when given), then visits every entry, section by section
// in claim order and in input order within a section, and calls `decided`
// with the entry's position and its owner (`noOwner` when its own section
// claimed it). An error of either callable ends the resolution with it.
EngineResult<void> resolve_owners(std::span<const std::pair<Section, const Item*>> entries,
                                  const derived_scope::BudgetRef& budget, DescendantOwner descendants,
                                  const std::function<EngineResult<void>()>& beforeResolve,
                                  const std::function<EngineResult<void>(std::size_t, std::uint8_t)>& decided);

// Resolves `entries` (in the order the producers delivered them) into
// owners, totals and skip rows; `complete` and `largeOldMetadata` are passed
// through. `ResourceLimit` when the budget refuses, `InvalidQuery` on an
// inconsistent index; nothing stays charged after a failure.
EngineResult<PreparedClaims> prepare_totals(std::span<const std::pair<Section, const Item*>> entries,
                                            const derived_scope::BudgetRef& budget, bool complete,
                                            std::optional<LargeMetadataCoverage> largeOldMetadata);

// Compares two absolute paths component by component, byte-wise within a
// component: negative, zero or positive. "a/b" < "a/b/c" < "a/b-c".
int compare_components(std::string_view first, std::string_view second) noexcept;

// Whether `path` lies strictly below `base`, component-wise.
bool strictly_below(std::string_view base, std::string_view path) noexcept;

}  // namespace mvengine::claims_scoped
