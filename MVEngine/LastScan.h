// The display-only copy of the last completed scan that the engine keeps so
// the application can show the overview and the sections of that scan after
// a relaunch, before the user scans again.
//
// Nothing in it is an identifier that any cleanup, plan or file-action
// operation accepts: display paths, counts, byte figures and times only.
// Optional figures are absent rather than zero when unknown, and an absent
// section means "not available for this scan, scan again", never "empty" or
// "still loading".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MVEngine/Claims.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/ScanSessions.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvengine {

enum class LastScanMode : std::uint8_t {
    StartupDisk,  // a session begun over the startup disk
    Custom,       // chosen folders
};

// The scope as admitted when the scan started; never relabelled from the
// current settings.
struct LastScanScope {
    LastScanMode mode = LastScanMode::StartupDisk;
    // Display paths of the scanned roots.
    std::vector<std::string> roots;
    // Display paths of the exclusions the scan honoured.
    std::vector<std::string> exclusions;

    bool operator==(const LastScanScope&) const = default;
};

// What the scan could not see, as kinds and counts.
struct LastScanCoverage {
    Coverage coverage = Coverage::Unavailable;
    Accounting accounting = Accounting::Unknown;
    // Locations the scan did not (fully) cover, as its snapshot counted them.
    std::uint64_t skippedCount = 0;
    // Issues of the kinds that mean "could not be read" (permission denied,
    // unavailable, input/output), summed.
    std::uint64_t unreadableCount = 0;
    // Cloud-only placeholders seen; their bytes are unknown and not in the
    // totals.
    std::uint64_t placeholderCount = 0;
    // Probed when the scan was admitted, not when it ended.
    FullDiskAccessStatus fullDiskAccess = FullDiskAccessStatus::Unknown;

    bool operator==(const LastScanCoverage&) const = default;
};

struct LastScanTotals {
    std::optional<std::uint64_t> allocatedBytes;
    // Shared with clones or other files and therefore not claimed as
    // reclaimable.
    std::optional<std::uint64_t> sharedBytes;
    std::uint64_t fileCount = 0;
    std::uint64_t examinedItems = 0;

    bool operator==(const LastScanTotals&) const = default;
};

// The content breakdown, bytes only: the breakdown's session, accounting and
// coverage are not kept.
struct LastScanContent {
    std::vector<CategoryBytes> categories;
    std::optional<std::uint64_t> scannedBytes;
    std::optional<VolumeBreakdown> volume;

    bool operator==(const LastScanContent&) const = default;
};

// One file of a duplicate group.
struct LastScanDuplicateCopy {
    // At most four names of this one file (its hard links), sorted ascending.
    std::vector<std::string> displayPaths;
    // Further names of the same file that are not stored.
    std::uint64_t omittedPaths = 0;
    std::uint64_t allocatedBytes = 0;
    std::int64_t mtimeSecs = 0;

    bool operator==(const LastScanDuplicateCopy&) const = default;
};

struct LastScanDuplicateGroup {
    // Allocated bytes of one copy.
    std::uint64_t allocatedBytes = 0;
    // What removing all but one copy would free.
    std::uint64_t redundantAllocatedBytes = 0;
    // Oldest first; no copy is marked as the one to keep.
    std::vector<LastScanDuplicateCopy> copies;

    bool operator==(const LastScanDuplicateGroup&) const = default;
};

// Duplicate groups, most reclaimable first. A group is either stored whole
// or counted in `omittedCount`, never cut.
struct LastScanDuplicates {
    std::vector<LastScanDuplicateGroup> groups;
    std::uint64_t totalCount = 0;
    // Upper bound of reclaimable bytes over every group the answer found.
    std::uint64_t totalBytes = 0;
    std::uint64_t omittedCount = 0;
    bool complete = false;

    bool operator==(const LastScanDuplicates&) const = default;
};

struct LastScanLargeOldRow {
    std::string displayPath;
    std::uint64_t allocatedBytes = 0;
    std::int64_t mtimeSecs = 0;
    std::optional<std::int64_t> lastUsedSecs;
    // Age in days as the search answered it.
    std::uint32_t ageDays = 0;
    // The file's uniform type identifier.
    std::optional<std::string> uti;

    bool operator==(const LastScanLargeOldRow&) const = default;
};

// Large and old files, largest first.
struct LastScanLargeOld {
    std::vector<LastScanLargeOldRow> rows;
    std::uint64_t totalCount = 0;
    // Allocated bytes of all rows the answer returned, stored or not.
    std::uint64_t totalBytes = 0;
    std::uint64_t omittedCount = 0;
    bool complete = false;
    // The query behind the rows. Absent means the filters are unknown, and
    // the result is then never presented as current.
    std::optional<LargeOldQuery> query;
    // Present exactly when `query` is.
    std::optional<std::uint64_t> searchedAtSecs;

    bool operator==(const LastScanLargeOld&) const = default;
};

struct LastScanDeveloperRow {
    DeveloperKind kind{};
    std::string displayPath;
    // Absent when unmeasured.
    std::optional<std::uint64_t> allocatedBytes;
    // When the owner last used what the item regenerates, if known.
    std::optional<std::int64_t> lastUsedSecs;
    // Used inside the rule's stale window, or its use is unknown.
    bool recentlyUsed = false;

    bool operator==(const LastScanDeveloperRow&) const = default;
};

// Developer files, largest first with unmeasured rows last.
struct LastScanDeveloperFiles {
    std::vector<LastScanDeveloperRow> rows;
    std::uint64_t totalCount = 0;
    // Over every measured match.
    std::uint64_t totalBytes = 0;
    std::uint64_t omittedCount = 0;
    std::uint64_t unmeasuredCount = 0;

    bool operator==(const LastScanDeveloperFiles&) const = default;
};

struct LastScanCleanupRow {
    // Names the cleaning rule (its category), not an item.
    std::string ruleId;
    std::string displayPath;
    std::uint64_t allocatedBytes = 0;
    // The rule needs a human look.
    bool review = false;

    bool operator==(const LastScanCleanupRow&) const = default;
};

// Cleanup candidates, largest first.
struct LastScanCleanup {
    std::vector<LastScanCleanupRow> rows;
    std::uint64_t totalCount = 0;
    // Over every candidate of the answer, stored or not.
    std::uint64_t totalBytes = 0;
    std::uint64_t omittedCount = 0;
    // Rule matches the scan could not vouch for.
    std::uint64_t notOfferedCount = 0;

    bool operator==(const LastScanCleanup&) const = default;
};

// The last completed scan, for display only.
struct LastScanRecord {
    // The engine's own completion time of the scan.
    std::uint64_t completedAtSecs = 0;
    LastScanScope scope;
    LastScanCoverage coverage;
    LastScanTotals totals;
    std::optional<LastScanContent> content;
    std::optional<LastScanDuplicates> duplicates;
    std::optional<LastScanLargeOld> largeOld;
    std::optional<LastScanDeveloperFiles> developerFiles;
    std::optional<LastScanCleanup> cleanup;

    bool operator==(const LastScanRecord&) const = default;
};

// Why a settlement of the last-scan step of a scan reservation wrote
// nothing. Only `FailedOrCancelled` is checked against the scan's outcome;
// the reason itself is not kept.
enum class LastScanNoop : std::uint8_t {
    NoRepository,
    Ineligible,
    EqualTimestamp,
    NoPresentation,
    FailedOrCancelled,
};

}  // namespace mvengine
