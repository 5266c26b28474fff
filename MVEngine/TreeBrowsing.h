// The records of browsing a completed scan: directory pages, the largest files
// and directories, treemap tiles, the breakdown by content category and the
// refinement of the reclaimable estimate; and the vocabulary of estimated
// figures that cleanup accounting shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "MVEngine/ScanSessions.h"

namespace mvengine {

enum class EntryKind : std::uint8_t {
    Directory,
    File,
};

// One directory or file of a completed scan. A directory's figures are its
// subtree totals; absent bytes mean unknown, never zero.
struct TreeEntry {
    std::string id;
    std::string name;
    std::string displayPath;
    EntryKind kind = EntryKind::Directory;
    std::optional<std::string> extension;
    std::optional<std::uint64_t> allocatedBytes;
    Accounting accounting = Accounting::Unknown;
    std::uint64_t fileCount = 0;
    std::uint64_t directoryCount = 0;
    std::optional<std::int64_t> modifiedSecs;
    std::optional<std::int64_t> latestModifiedSecs;

    bool operator==(const TreeEntry&) const = default;
};

// One page of a listing: `limit` 0 means 512, above 4,096 means 4,096; the
// cursor is the previous page's `nextCursor`, unchanged.
struct PageRequest {
    std::uint32_t limit = 0;
    std::optional<std::string> cursor;

    bool operator==(const PageRequest&) const = default;
};

// The order of a directory's children.
enum class ChildSort : std::uint8_t {
    Size,
    Name,
    Modified,
};

// The sort's name inside a cursor: "size", "name", "modified".
std::string_view sortName(ChildSort sort) noexcept;

// Aggregate totals and one page of a directory's retained children.
struct DirectoryPage {
    std::string sessionId;
    TreeEntry directory;
    std::vector<TreeEntry> children;
    std::uint64_t totalChildren = 0;
    std::uint64_t omittedFiles = 0;
    // The omitted files' allocated bytes; absent when one of them has a size
    // that is not known.
    std::optional<std::uint64_t> omittedBytes = 0;
    std::uint64_t foldedDirectories = 0;
    std::optional<std::string> nextCursor;

    bool operator==(const DirectoryPage&) const = default;
};

// Which of the scan's lists of largest entries to page through.
enum class TopKind : std::uint8_t {
    Files,
    Directories,
};

// The list's scope key inside a cursor: "top-files", "top-dirs".
std::string_view scopeKey(TopKind kind) noexcept;

// One page of the largest entries, largest first.
struct TopPage {
    std::string sessionId;
    std::vector<TreeEntry> entries;
    std::optional<std::string> nextCursor;

    bool operator==(const TopPage&) const = default;
};

// One drawable rectangle: a retained child with known, non-zero bytes.
struct TreemapTile {
    TreeEntry entry;

    bool operator==(const TreemapTile&) const = default;
};

// Everything in the directory without a tile of its own. When the directory's
// total is known, the tiles' bytes plus `allocatedBytes` equal it exactly.
struct TreemapRemainder {
    std::uint64_t entries = 0;
    std::optional<std::uint64_t> allocatedBytes;

    bool operator==(const TreemapRemainder&) const = default;
};

// A direct child the scan could not read; it has no measured bytes and no tile.
struct TreemapUnreadable {
    std::string name;
    std::string displayPath;
    IssueKind kind = IssueKind::PermissionDenied;

    bool operator==(const TreemapUnreadable&) const = default;
};

// The bounded tiles of one directory.
struct Treemap {
    std::string sessionId;
    TreeEntry directory;
    std::vector<TreemapTile> tiles;
    std::optional<TreemapRemainder> remainder;
    std::vector<TreemapUnreadable> unreadable;
    std::uint64_t unreadableOmitted = 0;

    bool operator==(const Treemap&) const = default;
};

// What a byte of the scan is attributed to; Unclassified is an explicit
// remainder, never merged into another category.
enum class ContentCategory : std::uint8_t {
    System,
    Apps,
    Caches,
    Developer,
    Documents,
    Media,
    Downloads,
    Trash,
    AppData,
    Unclassified,
};

// Every category in the fixed order of a breakdown.
inline constexpr ContentCategory allContentCategories[] = {
    ContentCategory::System,    ContentCategory::Apps,  ContentCategory::Caches,
    ContentCategory::Developer, ContentCategory::Documents,
    ContentCategory::Media,     ContentCategory::Downloads,
    ContentCategory::Trash,     ContentCategory::AppData,
    ContentCategory::Unclassified,
};

// The stored text of a category, as the last-scan record keeps it ("System",
// ..., "AppData", "Unclassified").
std::string_view storedName(ContentCategory category) noexcept;

// The bytes of one category: no path, name or count.
struct CategoryBytes {
    ContentCategory category = ContentCategory::System;
    std::uint64_t allocatedBytes = 0;

    bool operator==(const CategoryBytes&) const = default;
};

// The scanned volume. Invariant: categories + `notScannedBytes` +
// `availableBytes` = `capacityBytes` + `overshootBytes`.
struct VolumeBreakdown {
    std::uint64_t capacityBytes = 0;
    std::uint64_t availableBytes = 0;
    std::uint64_t notScannedBytes = 0;
    std::uint64_t overshootBytes = 0;

    bool operator==(const VolumeBreakdown&) const = default;
};

// The breakdown of a completed scan by category: every category once in the
// fixed order, or none when the accounting is unknown.
struct ContentBreakdown {
    std::string sessionId;
    std::vector<CategoryBytes> categories;
    std::optional<std::uint64_t> scannedBytes;
    std::optional<VolumeBreakdown> volume;
    Accounting accounting = Accounting::Unknown;
    Coverage coverage = Coverage::Unavailable;

    bool operator==(const ContentBreakdown&) const = default;
};

// The result of measuring the exclusive size of given candidates. Any
// unresolved candidate leaves the figures absent and the confidence unknown.
struct ReclaimRefinement {
    std::string sessionId;
    std::optional<std::uint64_t> reclaimableBytes;
    std::optional<std::uint64_t> sharedBytes;
    ReclaimConfidence confidence = ReclaimConfidence::Unknown;
    std::uint64_t examinedItems = 0;
    std::uint64_t unresolvedItems = 0;

    bool operator==(const ReclaimRefinement&) const = default;
};

// The presentation label of a reclaimable figure: "unknown", "(not yet
// estimated)" or "(estimate)". An exact figure is never claimed.
std::string_view reclaimableLabel(ReclaimConfidence confidence) noexcept;

// Why a figure is an estimate and not a measurement.
enum class EstimateReason : std::uint8_t {
    ApfsSharedExtents,
    PurgeableSpace,
    FreeSpaceUnavailable,
    MoveOutcomeUncertain,
};

// Observed at the destination.
struct AllocationAmountMeasured {
    std::uint64_t bytes = 0;

    bool operator==(const AllocationAmountMeasured&) const = default;
};

// An explicitly estimated fallback.
struct AllocationAmountEstimated {
    std::uint64_t bytes = 0;

    bool operator==(const AllocationAmountEstimated&) const = default;
};

// No safe number.
struct AllocationAmountUnavailable {
    bool operator==(const AllocationAmountUnavailable&) const = default;
};

// The allocation observed after a move.
using AllocationAmount =
    std::variant<AllocationAmountMeasured, AllocationAmountEstimated, AllocationAmountUnavailable>;

}  // namespace mvengine
