// The sections of the last-scan record, built from the answers of the
// section operations of a finished scan and cut down to the record's
// budgets, and the scan's facts that every write stores with them.
//
// A section is built within what the rest of the record leaves: 8 MiB of
// strings and 12 MiB of text in all (less a reserve of 4096 bytes), at most
// 1000 rows or groups and 20,000 duplicate copies. Rows are taken in a fixed
// order (largest first) and the first row that does not fit ends the list;
// a duplicate group that does not fit is skipped whole and a smaller one may
// still follow. Rows are measured with `ByteCount`, and only the rows that
// are taken are copied.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "MVEngine/Claims.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/LastScan.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvengine::scanner {
class Scanner;
}

namespace mvengine::last_scan {

// What a finished scan contributes to every write of the record.
struct ScanFacts {
    std::uint64_t completedAtSecs = 0;
    LastScanScope scope;
    LastScanCoverage coverage;
    LastScanTotals totals;

    bool operator==(const ScanFacts&) const = default;
};

// The facts of a finished scan, with the Full Disk Access status probed when
// it was admitted; nothing when the scan has no completion time.
std::optional<ScanFacts> facts_of(const scanner::Scanner& scan, FullDiskAccessStatus fullDiskAccess);

// The issues that mean a location could not be read (permission denied,
// unavailable, input/output), summed with saturation. Boundaries the scan
// chose (exclusions, links, other volumes) and unsupported locations are not
// counted.
std::uint64_t unreadable_count(const std::vector<ScanIssue>& issues);

// The one section a write stores, with the answer it is built from. The
// answer is borrowed for the length of the write.
struct ContentUpdate {
    const ContentBreakdown& breakdown;
};
struct DuplicatesUpdate {
    const DuplicatesResult& result;
};
struct LargeOldUpdate {
    // When the search ran; 0 when the clock was before the epoch.
    std::uint64_t searchedAtSecs;
    const LargeOldResult& result;
    const LargeOldQuery& query;
};
struct DeveloperFilesUpdate {
    const DeveloperFilesResult& result;
};
struct CleanupUpdate {
    const std::vector<CleanupCandidate>& candidates;
    // Rule matches the scan could not vouch for.
    std::uint64_t notOfferedCount;
};
using SectionUpdate =
    std::variant<ContentUpdate, DuplicatesUpdate, LargeOldUpdate, DeveloperFilesUpdate, CleanupUpdate>;

// What a record leaves for a new section: strings (8 MiB less the record's
// string bytes) and text (12 MiB less the record's length and 4096 bytes),
// each 0 when nothing is left.
struct Budget {
    std::uint64_t strings = 0;
    std::uint64_t bytes = 0;

    bool operator==(const Budget&) const = default;
};
Budget remaining_budget(const LastScanRecord& record);

// A record with the facts and no section.
LastScanRecord fresh_record(const ScanFacts& facts);

// Replaces the record's completion time, scope, coverage and totals.
void apply_facts(LastScanRecord& record, const ScanFacts& facts);

// Replaces the section the update names with one built from its answer
// within the budgets the rest of the record leaves. The other sections stay.
void put_section(LastScanRecord& record, const SectionUpdate& update);

}  // namespace mvengine::last_scan
