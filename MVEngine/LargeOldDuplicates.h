// Queries, results and progress of the two read-only searches over a finished
// scan: large and old files (the Large files section and the Old Files tab)
// and duplicate files. The rows carry path-free ids that a later selected
// cleanup plan accepts; display paths authorize nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/RememberedLocations.h"

namespace mvengine {

// Which timestamp set a row's effective date. Equal access and modification
// times count as `Mtime`.
enum class OldDateSource : std::uint8_t {
    Atime,
    Mtime,
    Spotlight,
};

// How far a large-and-old result can be trusted. Only `Complete` lets an
// empty list read as "nothing found".
enum class OldScanState : std::uint8_t {
    Complete,
    Incomplete,
    Blind,
    Cancelled,
};

// The criteria of one large-and-old search. At least one of `minBytes`,
// `minAgeDays`, a non-empty `kinds` or `dateRule` must be given. With a
// `dateRule`, absent size bounds and exclusions take the Old Files defaults;
// without one the legacy rule applies (last use when known, else mtime).
struct LargeOldQuery {
    std::optional<std::uint64_t> minBytes;
    std::optional<std::uint32_t> minAgeDays;
    std::vector<std::string> kinds;
    // Clamped to 1..=1000 by the search.
    std::uint32_t maxResults = 0;
    std::optional<OldDateRule> dateRule;
    std::optional<std::uint64_t> maxBytes;
    std::optional<std::int64_t> usedFromSecs;
    std::optional<std::int64_t> usedToSecs;
    std::optional<std::vector<std::string>> exclusions;
    // A file name a healthy walk must meet; unmet makes the result blind.
    std::optional<std::string> controlMarker;

    bool operator==(const LargeOldQuery&) const = default;
};

// One file found by the large-and-old search.
struct LargeOldRow {
    // The only handle a selected cleanup plan of this session accepts for the
    // file; not stable across sessions.
    std::string selectionId;
    std::string displayPath;
    std::uint64_t allocatedBytes = 0;
    std::int64_t mtimeSecs = 0;
    std::optional<std::int64_t> lastUsedSecs;
    std::uint32_t ageDays = 0;
    std::optional<std::string> uti;
    // Both absent on the legacy rule.
    std::optional<OldDateSource> dateSource;
    std::optional<std::int64_t> dateSecs;

    bool operator==(const LargeOldRow&) const = default;
};

// What the query's exclusions left out. Unknown units are pruned sources that
// were never examined, never a count of matching files.
struct LargeExcludedCoverage {
    std::uint64_t knownMatches = 0;
    std::uint64_t unknownUnits = 0;
    bool complete = false;

    bool operator==(const LargeExcludedCoverage&) const = default;
};

// The metadata lookups (last-use dates, content types) of a search. An answer
// without a value counts as examined; a failed or silent helper as unknown.
struct LargeMetadataCoverage {
    std::uint64_t expected = 0;
    std::uint64_t examined = 0;
    std::uint64_t unknown = 0;
    bool complete = false;

    bool operator==(const LargeMetadataCoverage&) const = default;
};

// The answer of a large-and-old search: the largest rows, counts over every
// match, and the coverage that tells whether the list can be trusted.
struct LargeOldResult {
    std::vector<LargeOldRow> items;
    std::uint64_t matched = 0;
    std::uint64_t omitted = 0;
    std::uint64_t examined = 0;
    std::uint64_t skippedProtected = 0;
    std::uint64_t unreadableRoots = 0;
    bool complete = false;
    // A lower bound when `excludedCoverage.complete` is false.
    std::uint64_t excluded = 0;
    LargeExcludedCoverage excludedCoverage;
    bool preselected = false;
    LargeMetadataCoverage metadataCoverage;
    // Dataless files are counted here only, never listed or summed.
    std::uint32_t cloudOnlySkipped = 0;
    std::uint64_t cloudOnlyLogicalBytes = 0;
    std::uint64_t skippedExcluded = 0;
    std::uint64_t skippedUnreadable = 0;
    std::uint64_t skipped = 0;
    std::uint32_t rootsTotal = 0;
    std::uint32_t rootsReadable = 0;
    // Present exactly when the query carried a control marker.
    std::optional<bool> controlMarkerSeen;
    // Always set by the engine; absent only in a value built by hand.
    std::optional<OldScanState> scanState;

    bool operator==(const LargeOldResult&) const = default;
};

// The engine's single progress cell for large-and-old searches.
struct LargeOldProgress {
    bool running = false;
    std::uint64_t examined = 0;

    bool operator==(const LargeOldProgress&) const = default;
};

// The criteria of a duplicate search. The caller owns the size threshold
// (logical bytes); zero-byte files never count.
struct DuplicatesQuery {
    std::uint64_t minBytes = 0;
    // Clamped to 1..=1000 by the search.
    std::uint32_t maxGroups = 0;

    bool operator==(const DuplicatesQuery&) const = default;
};

// One file (one inode) of a duplicate group, with every name the scan saw.
struct DuplicateCopyRow {
    // Shared by every name of the inode; the keeper choice and selected
    // cleanup plans use it.
    std::string id;
    std::vector<std::string> displayPaths;
    std::uint64_t allocatedBytes = 0;
    std::uint64_t linkCount = 0;
    // Removing the listed names then frees nothing.
    bool hasLinksOutsideScan = false;
    // A clone of the kept copy: removing it frees nothing while the keeper stays.
    bool sharesDataWithKept = false;
    bool isKept = false;
    std::int64_t mtimeSecs = 0;

    bool operator==(const DuplicateCopyRow&) const = default;
};

// Files with equal content: the suggested keeper first, then oldest first.
struct DuplicateSet {
    std::string id;
    std::uint64_t allocatedBytes = 0;
    std::vector<DuplicateCopyRow> copies;
    std::uint64_t redundantAllocatedBytes = 0;

    bool operator==(const DuplicateSet&) const = default;
};

// What a duplicate match proves: equal BLAKE3 digests of the whole content,
// with no byte-for-byte comparison.
inline constexpr std::string_view blake3FullFileProof = "blake3-full-file";

// The answer of a duplicate search: the most reclaimable groups, counts and
// totals over every group found, and what could have hidden a duplicate.
struct DuplicatesResult {
    std::vector<DuplicateSet> groups;
    std::uint64_t matchedGroups = 0;
    std::uint64_t omittedGroups = 0;
    // Saturating upper bound over every group found.
    std::uint64_t redundantAllocatedBytes = 0;
    std::string proof;
    std::uint64_t examined = 0;
    std::uint64_t skippedProtected = 0;
    std::uint64_t unreadableRoots = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t changedDuringScan = 0;
    std::uint64_t omittedOverCap = 0;
    std::uint64_t bytesRead = 0;
    bool complete = false;
    bool preselected = false;

    bool operator==(const DuplicatesResult&) const = default;
};

}  // namespace mvengine
