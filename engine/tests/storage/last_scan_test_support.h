// Records for the last-scan tests: a record with every section filled, and
// small builders of the section answers the store turns into sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MVEngine/LastScan.h"

namespace mvengine::last_scan_testing {

// A record with every section present and every optional value set, with
// strings that need escaping.
inline LastScanRecord full_record() {
    // Built afresh on each call and returned by value, so a test can alter its copy without
    // touching another's.
    LastScanRecord record;
    // Base time of the record: the large-and-old search below is stamped 1'700'000'100, 100
    // seconds later.
    record.completedAtSecs = 1'700'000'000;
    // In memory the second root is /srv/"quoted"\dir, with real quotes and one backslash, and the
    // exclusion holds a real tab before "here". Designated initializers, here and below, must keep
    // the order in which the fields are declared.
    record.scope = LastScanScope{.mode = LastScanMode::Custom,
                                 .roots = {"/home/ana/Pictures", "/srv/\"quoted\"\\dir"},
                                 .exclusions = {"/home/ana/Pictures/tab\there"}};
    // The three counts differ (3, 2, 1), so swapping two of them changes the record.
    record.coverage = LastScanCoverage{.coverage = Coverage::Partial,
                                       .accounting = Accounting::AllocatedUpperBound,
                                       .skippedCount = 3,
                                       .unreadableCount = 2,
                                       .placeholderCount = 1,
                                       .fullDiskAccess = FullDiskAccessStatus::Denied};
    record.totals =
        LastScanTotals{.allocatedBytes = 4096, .sharedBytes = 512, .fileCount = 7, .examinedItems = 9};
    // The categories add up to scannedBytes (4096 + 0), which equals the allocated total above;
    // the zero-byte category is still a row. The volume has a scale of its own: its capacity of
    // 100 is below the bytes scanned, so neither can be derived from the other.
    record.content = LastScanContent{
        .categories = {CategoryBytes{ContentCategory::Media, 4096},
                       CategoryBytes{ContentCategory::Unclassified, 0}},
        .scannedBytes = 4096,
        .volume = VolumeBreakdown{
            .capacityBytes = 100, .availableBytes = 40, .notScannedBytes = 10, .overshootBytes = 0}};
    // One listed group and one omitted make totalCount 2, and totalBytes 300 exceeds what the
    // listed group holds. Two copies of 100 bytes leave 100 redundant once one is kept. The first
    // copy has three paths, two shown and one omitted, and its negative time lies before 1970.
    record.duplicates =
        LastScanDuplicates{.groups = {LastScanDuplicateGroup{
                               .allocatedBytes = 100,
                               .redundantAllocatedBytes = 100,
                               .copies = {LastScanDuplicateCopy{.displayPaths = {"/a/x", "/a/y"},
                                                                .omittedPaths = 1,
                                                                .allocatedBytes = 100,
                                                                .mtimeSecs = -5},
                                          LastScanDuplicateCopy{.displayPaths = {"/b/\u00e9t\u00e9"},
                                                                .omittedPaths = 0,
                                                                .allocatedBytes = 100,
                                                                .mtimeSecs = 10}}}},
                           .totalCount = 2,
                           .totalBytes = 300,
                           .omittedCount = 1,
                           .complete = true};
    // The \x01 escape ends at "m" only because "m" is no hex digit; a name starting with a digit
    // or a to f would be swallowed by it. ageDays is the largest 32-bit unsigned value. Here
    // complete is false with nothing omitted, the reverse of the duplicates, so neither field
    // follows from the other. The row's last use lies outside the query's range of -10 to 20: the
    // row is not a result of running that query.
    record.largeOld =
        LastScanLargeOld{.rows = {LastScanLargeOldRow{.displayPath = "/big/\x01movie.mov",
                                                      .allocatedBytes = 2048,
                                                      .mtimeSecs = -1,
                                                      .lastUsedSecs = 1'600'000'000,
                                                      .ageDays = 4'294'967'295u,
                                                      .uti = "public.movie"}},
                         .totalCount = 1,
                         .totalBytes = 2048,
                         .omittedCount = 0,
                         .complete = false,
                         .query = LargeOldQuery{.minBytes = 1000,
                                                .minAgeDays = 30,
                                                .kinds = {"movie"},
                                                .maxResults = 100,
                                                .dateRule = OldDateRule::WithSpotlight,
                                                .maxBytes = 1'000'000,
                                                .usedFromSecs = -10,
                                                .usedToSecs = 20,
                                                .exclusions = std::vector<std::string>{"/big/skip"},
                                                .controlMarker = "marker"},
                         .searchedAtSecs = 1'700'000'100};
    // recentlyUsed is true beside a last use of 5 seconds after the epoch: the flag is set by
    // hand, not worked out from the time.
    record.developerFiles =
        LastScanDeveloperFiles{.rows = {LastScanDeveloperRow{.kind = DeveloperKind::CargoTarget,
                                                             .displayPath = "/code/target",
                                                             .allocatedBytes = 77,
                                                             .lastUsedSecs = 5,
                                                             .recentlyUsed = true}},
                               .totalCount = 1,
                               .totalBytes = 77,
                               .omittedCount = 0,
                               .unmeasuredCount = 0};
    // The four items not offered stand outside totalCount, which is the one row plus none omitted.
    record.cleanup = LastScanCleanup{.rows = {LastScanCleanupRow{.ruleId = "caches.user",
                                                                 .displayPath = "/home/ana/.cache/x",
                                                                 .allocatedBytes = 9,
                                                                 .review = true}},
                                     .totalCount = 1,
                                     .totalBytes = 9,
                                     .omittedCount = 0,
                                     .notOfferedCount = 4};
    return record;
}

// A record of scan facts only, every section absent.
inline LastScanRecord bare_record() {
    // Starting from the full record keeps the time, scope, coverage and totals identical in both,
    // so they differ only in the sections. A section added to the full record must also be reset
    // here, or this one is no longer bare.
    LastScanRecord record = full_record();
    record.content.reset();
    record.duplicates.reset();
    record.largeOld.reset();
    record.developerFiles.reset();
    record.cleanup.reset();
    return record;
}

}  // namespace mvengine::last_scan_testing
