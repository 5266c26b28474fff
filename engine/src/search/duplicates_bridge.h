// The duplicates section: a duplicate search over a finished scan turned
// into the interface's answer and into the copies offered for a later
// cleanup plan. Groups and copies are named by digests, never by paths, so
// a plan can only be built from copies this section offered; the display
// paths never authorise a cleanup. Nothing is preselected: the engine only
// suggests a keeper.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MVEngine/LargeOldDuplicates.h"
#include "cleanup/cleanup_offered.h"
#include "scan/scan_scope.h"
#include "search/duplicates.h"
#include "search/duplicates_scoped.h"

namespace mvengine::duplicates_bridge {

inline constexpr std::uint32_t maxReturnedGroups = 1000;

// What one search answers and what it offers, by copy id.
struct Outcome {
    DuplicatesResult result;
    std::vector<std::pair<std::string, cleanup::SelectedFile>> offered;
};

// The section's search over `roots` leaving out the scan's `exclusions`;
// `Cancelled` once `stop` is raised. The clone ids and the observer are the
// engine's (none on Linux, and no progress).
EngineResult<Outcome> run(std::span<const std::string> roots, std::span<const scan_scope::Exclusion> exclusions,
                          std::string_view home, std::uint64_t minBytes, std::uint32_t maxGroups,
                          std::atomic<bool>& stop, const duplicates::CloneIds& cloneIds,
                          duplicates::Observer& observer);

// The copy id of the inode (device, inode) in the group `groupId`: 32
// hexadecimal digits of the digest of the group id's bytes followed by the
// device and the inode as 8 little-endian bytes each.
std::string copy_id(std::string_view groupId, std::uint64_t device, std::uint64_t inode);

// The claims' entry: every group inside the pinned scope, whatever the
// query's group limit.
EngineResult<duplicates::ScopedReport> find_all_with_publication_provisional(
    duplicates::ScopePublication publication, std::uint64_t minBytes, const duplicates::CloneIds& cloneIds);

}  // namespace mvengine::duplicates_bridge
