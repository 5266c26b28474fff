// Building the sections of the last-scan record from the section answers:
// row caps, the order rows are taken in, the budgets that stop a list or skip
// a duplicate group, the totals over everything the answer found, and the
// scan's facts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/last_scan_record.h"
#include "storage/last_scan_sections.h"
#include "storage/last_scan_test_support.h"

namespace mvengine::last_scan {
namespace {

using last_scan_testing::bare_record;

// Pads the index to five digits so that path order and numeric order agree: "/c/" with 9 gives
// "/c/00009", which sorts before "/c/00010". The index must stay below 100,000, because a sixth
// digit would make the unsigned `5 - digits.size()` wrap. The largest index used here is 20,000.
std::string numbered(const std::string& prefix, std::size_t index) {
    std::string digits = std::to_string(index);
    return prefix + std::string(5 - digits.size(), '0') + digits;
}

// A record whose strings leave exactly `left` bytes of the string budget.
LastScanRecord record_leaving_strings(std::uint64_t left) {
    // `left` must not exceed what the record has free once its roots are gone, or the unsigned
    // subtraction below wraps.
    LastScanRecord record = bare_record();
    // The roots are emptied first so that `string_bytes` counts just the record's other strings;
    // the single root added next then takes up everything but `left`.
    record.scope.roots.clear();
    record.scope.roots = {std::string(maxStringBytes - string_bytes(record) - left, 'r')};
    EXPECT_EQ(remaining_budget(record).strings, left);
    return record;
}

// Every copy has the same size, so a test tells copies apart by their names and modification time
// alone.
DuplicateCopyRow copy(std::vector<std::string> paths, std::int64_t mtime) {
    DuplicateCopyRow row;
    row.displayPaths = std::move(paths);
    row.allocatedBytes = 100;
    row.mtimeSecs = mtime;
    return row;
}

// `redundant` is given by the caller and not derived from the copies, so a test can choose the
// order of the groups and their total freely.
DuplicateSet set_of(std::vector<DuplicateCopyRow> copies, std::uint64_t redundant) {
    DuplicateSet set;
    set.allocatedBytes = 100;
    set.copies = std::move(copies);
    set.redundantAllocatedBytes = redundant;
    return set;
}

LargeOldRow large_row(std::string path, std::uint64_t bytes, std::optional<std::string> uti = std::nullopt) {
    LargeOldRow row;
    row.displayPath = std::move(path);
    row.allocatedBytes = bytes;
    row.ageDays = 3;
    row.uti = std::move(uti);
    return row;
}

LargeOldQuery query_of(std::vector<std::string> kinds) {
    LargeOldQuery query;
    query.kinds = std::move(kinds);
    query.maxResults = 1000;
    return query;
}

// The item and rule ids are the same for every candidate, which leaves size and path as the things
// that can order them.
CleanupCandidate candidate(std::string path, std::uint64_t bytes) {
    CleanupCandidate item;
    item.itemId = "i";
    item.ruleId = "caches.user";
    item.displayPath = std::move(path);
    item.allocatedBytes = bytes;
    return item;
}

TEST(LastScanSectionsTest, CleanupKeepsTheLargestThousand) {
    std::vector<CleanupCandidate> candidates;
    // The sizes repeat 0 to 9, so a hundred or more rows tie at each size and the path has to
    // break the tie. Size 9 comes first, starting with index 9 and then 19. Size 0 has 101 rows,
    // indexes 0 to 1000 in tens, and the cap cuts off index 1000.
    for (std::size_t index = 0; index < 1001; ++index) {
        candidates.push_back(candidate(numbered("/c/", index), index % 10));
    }
    LastScanRecord record = bare_record();
    put_section(record, CleanupUpdate{candidates, 6});
    ASSERT_TRUE(record.cleanup.has_value());
    const LastScanCleanup& section = *record.cleanup;
    EXPECT_EQ(section.rows.size(), 1000u);
    EXPECT_EQ(section.totalCount, 1001u);
    EXPECT_EQ(section.omittedCount, 1u);
    EXPECT_EQ(section.notOfferedCount, 6u);
    EXPECT_EQ(section.totalBytes, 4500u);  // 100 of each of 0..9, and one more 0
    EXPECT_EQ(section.rows.front().displayPath, "/c/00009");
    EXPECT_EQ(section.rows[1].displayPath, "/c/00019");
    // The one left out is the last of the smallest: size 0, path last.
    EXPECT_EQ(section.rows.back().displayPath, "/c/00990");
    EXPECT_TRUE(is_valid(record));
}

TEST(LastScanSectionsTest, LargeOldKeepsTheLargestRowsAndTheQueryWhenBothFit) {
    LargeOldResult result;
    for (std::size_t index = 0; index < 1500; ++index) {
        // Integer division gives neighbours the same size: indexes 0 and 1 both get 1500, 2 and 3
        // get 1499. Rows 0 and 1 therefore check the order by path within a tie, and row 999 has
        // size 1500 - 499 = 1001.
        result.items.push_back(large_row(numbered("/f/", index), 1500 - index / 2, "public.data"));
    }
    // Fewer than the 1500 items present, so the stored total has to come from the larger of the
    // two counts; 1500 - 1000 kept rows gives the 500 omitted.
    result.matched = 1200;
    result.complete = true;
    LargeOldQuery query = query_of({"movie"});
    query.minBytes = 10;

    LastScanRecord record = bare_record();
    put_section(record, LargeOldUpdate{.searchedAtSecs = 55, .result = result, .query = query});
    const LastScanLargeOld& section = *record.largeOld;
    ASSERT_EQ(section.rows.size(), 1000u);
    EXPECT_EQ(section.rows[0].displayPath, "/f/00000");
    EXPECT_EQ(section.rows[1].displayPath, "/f/00001");
    EXPECT_EQ(section.rows[999].displayPath, "/f/00999");
    EXPECT_EQ(section.rows[0].uti, "public.data");
    EXPECT_EQ(section.totalCount, 1500u);
    EXPECT_EQ(section.omittedCount, 500u);
    EXPECT_TRUE(section.complete);
    EXPECT_EQ(section.query, query);
    EXPECT_EQ(section.searchedAtSecs, 55u);
    EXPECT_TRUE(is_valid(record));
}

TEST(LastScanSectionsTest, AQueryThatDoesNotFitLeavesQueryAndTimeOutButNotTheRows) {
    LargeOldResult result;
    result.items = {large_row("/a", 9), large_row("/b", 8), large_row("/cc", 7)};
    const LargeOldQuery query = query_of({"a-kind-longer-than-what-is-left"});

    // The kind's name alone is longer than 5 bytes, so the query is dropped. It must use up none
    // of the budget, or the two short paths would no longer fit.
    LastScanRecord record = record_leaving_strings(5);
    put_section(record, LargeOldUpdate{.searchedAtSecs = 1, .result = result, .query = query});
    const LastScanLargeOld& section = *record.largeOld;
    EXPECT_FALSE(section.query.has_value());
    EXPECT_FALSE(section.searchedAtSecs.has_value());
    // Two paths of 2 bytes fit in 5; the third (3 bytes) ends the list.
    ASSERT_EQ(section.rows.size(), 2u);
    EXPECT_EQ(section.totalCount, 3u);
    EXPECT_EQ(section.omittedCount, 1u);
    // 9 + 8 + 7: the row that was left out still counts towards the total.
    EXPECT_EQ(section.totalBytes, 24u);
    EXPECT_TRUE(is_valid(record));
}

TEST(LastScanSectionsTest, DeveloperRowsWithoutASizeComeLastByPath) {
    DeveloperFilesResult result;
    const auto row = [](std::string path, std::optional<std::uint64_t> bytes) {
        DeveloperRow item;
        item.kind = DeveloperKind::NpmCache;
        item.displayPath = std::move(path);
        item.allocatedBytes = bytes;
        return item;
    };
    // Given out of order on purpose: two rows tie at 5 and two have no size, so both ties have to
    // be settled by path.
    result.items = {row("/z", std::nullopt), row("/b", 5), row("/y", std::nullopt), row("/a", 5),
                    row("/c", 9)};
    // More than the five rows given, so here the reported count wins, and 7 - 5 leaves 2 omitted.
    result.matched = 7;
    result.totalAllocatedBytes = 12;  // less than the rows' own sum
    result.unmeasured = 2;

    LastScanRecord record = bare_record();
    put_section(record, DeveloperFilesUpdate{result});
    const LastScanDeveloperFiles& section = *record.developerFiles;
    std::vector<std::string> paths;
    for (const auto& stored : section.rows) paths.push_back(stored.displayPath);
    EXPECT_EQ(paths, (std::vector<std::string>{"/c", "/a", "/b", "/y", "/z"}));
    EXPECT_EQ(section.totalCount, 7u);
    EXPECT_EQ(section.omittedCount, 2u);
    // 9 + 5 + 5, since the rows without a size add nothing; this sum replaces the smaller reported
    // 12.
    EXPECT_EQ(section.totalBytes, 19u);
    EXPECT_EQ(section.unmeasuredCount, 2u);
    EXPECT_TRUE(is_valid(record));
}

TEST(LastScanSectionsTest, DuplicateCopiesKeepTheirFourSmallestNamesOldestFirst) {
    DuplicatesResult result;
    // The names are listed in reverse so that keeping the first four given would fail. Six, five
    // and four names leave 2, 1 and 0 omitted. The two copies with time 10 come before the one
    // with time 30, and "/m1" puts its copy ahead of "/v".
    result.groups = {
        set_of({copy({"/f", "/e", "/d", "/c", "/b", "/a"}, 30), copy({"/z", "/y", "/x", "/w", "/v"}, 10),
                copy({"/m4", "/m3", "/m2", "/m1"}, 10)},
               200),
        set_of({copy({"/alone"}, 1)}, 500),           // one copy: never stored
        set_of({copy({"/p"}, 1), copy({}, 2)}, 400),  // a copy without a name
    };
    result.matchedGroups = 3;
    result.redundantAllocatedBytes = 50;  // less than the sets' own sum
    result.complete = true;

    LastScanRecord record = bare_record();
    put_section(record, DuplicatesUpdate{result});
    const LastScanDuplicates& section = *record.duplicates;
    ASSERT_EQ(section.groups.size(), 1u);
    const auto& copies = section.groups[0].copies;
    ASSERT_EQ(copies.size(), 3u);
    // Equal times are ordered by their kept names.
    EXPECT_EQ(copies[0].displayPaths, (std::vector<std::string>{"/m1", "/m2", "/m3", "/m4"}));
    EXPECT_EQ(copies[0].omittedPaths, 0u);
    EXPECT_EQ(copies[1].displayPaths, (std::vector<std::string>{"/v", "/w", "/x", "/y"}));
    EXPECT_EQ(copies[1].omittedPaths, 1u);
    EXPECT_EQ(copies[2].displayPaths, (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
    EXPECT_EQ(copies[2].omittedPaths, 2u);
    EXPECT_EQ(section.totalCount, 3u);
    EXPECT_EQ(section.omittedCount, 2u);
    // 200 + 500 + 400: the two groups that were not stored count here, as they do in the total and
    // omitted counts.
    EXPECT_EQ(section.totalBytes, 1100u);
    EXPECT_TRUE(section.complete);
    EXPECT_TRUE(is_valid(record));
}

TEST(LastScanSectionsTest, AGroupThatDoesNotFitIsSkippedWholeAndSmallerOnesFollow) {
    std::vector<DuplicateCopyRow> many;
    for (std::size_t index = 0; index < 20'001; ++index) many.push_back(copy({numbered("/m/", index)}, 0));
    DuplicatesResult result;
    // The first group takes 6 of the 12 bytes. The long names need 24 and are passed over, then
    // "/b1" and "/b2" use exactly the 6 that remain. Unlike a list of rows, which ends at the
    // first one that does not fit, the groups go on to the next.
    result.groups = {set_of({copy({"/a1"}, 0), copy({"/a2"}, 0)}, 900),
                     set_of(std::move(many), 800),  // more copies than the whole budget
                     set_of({copy({"/long-name-1"}, 0), copy({"/long-name-2"}, 0)}, 700),
                     set_of({copy({"/b1"}, 0), copy({"/b2"}, 0)}, 600)};

    // Strings for the two short groups only: the long names do not fit.
    LastScanRecord record = record_leaving_strings(12);
    put_section(record, DuplicatesUpdate{result});
    const LastScanDuplicates& section = *record.duplicates;
    ASSERT_EQ(section.groups.size(), 2u);
    EXPECT_EQ(section.groups[0].redundantAllocatedBytes, 900u);
    EXPECT_EQ(section.groups[1].redundantAllocatedBytes, 600u);
    EXPECT_EQ(section.totalCount, 4u);
    EXPECT_EQ(section.omittedCount, 2u);
    EXPECT_TRUE(is_valid(record));
}

TEST(LastScanSectionsTest, ASectionIsReplacedAndTheOthersStay) {
    LastScanRecord record = bare_record();
    ContentBreakdown breakdown;
    breakdown.categories = {CategoryBytes{ContentCategory::Apps, 5}};
    breakdown.scannedBytes = 5;
    put_section(record, ContentUpdate{breakdown});
    const std::vector<CleanupCandidate> first = {candidate("/one", 1)};
    put_section(record, CleanupUpdate{first, 0});
    const std::vector<CleanupCandidate> second = {candidate("/two", 2)};
    // The second write must replace the rows and the not-offered count together; merging would
    // leave "/one" behind.
    put_section(record, CleanupUpdate{second, 1});

    ASSERT_TRUE(record.content.has_value());
    EXPECT_EQ(record.content->categories, breakdown.categories);
    EXPECT_EQ(record.content->scannedBytes, 5u);
    ASSERT_EQ(record.cleanup->rows.size(), 1u);
    EXPECT_EQ(record.cleanup->rows[0].displayPath, "/two");
    EXPECT_EQ(record.cleanup->notOfferedCount, 1u);
    // A section that was not put stays absent, which is distinct from one that is present but
    // empty.
    EXPECT_FALSE(record.duplicates.has_value());
}

TEST(LastScanSectionsTest, BudgetsLeftByARecord) {
    const LastScanRecord record = bare_record();
    const Budget budget = remaining_budget(record);
    EXPECT_EQ(budget.strings, maxStringBytes - string_bytes(record));
    // 4096 bytes of the document are held back and not offered to sections.
    EXPECT_EQ(budget.bytes, maxDocumentBytes - byte_count(record) - 4096);
    EXPECT_EQ(remaining_budget(record_leaving_strings(0)).strings, 0u);

    LastScanRecord full = bare_record();
    // One root as long as the whole document puts the record over its limits, so both budgets must
    // stop at zero and not wrap to a huge value.
    full.scope.roots = {std::string(maxDocumentBytes, 'x')};
    EXPECT_EQ(remaining_budget(full), (Budget{.strings = 0, .bytes = 0}));
}

TEST(LastScanSectionsTest, UnreadableCountsOnlyWhatCouldNotBeRead) {
    const std::vector<ScanIssue> issues = {
        {"r", IssueKind::PermissionDenied, 2},
        {"r", IssueKind::Unavailable, 3},
        {"r", IssueKind::Io, 4},
        {"r", IssueKind::Excluded, 100},
        {"r", IssueKind::Unsupported, 100},
        {"r", IssueKind::Symlink, 100},
        {"q", IssueKind::Io, UINT64_MAX},
    };
    // The first six entries: 2 + 3 + 4 = 9, with the three counts of 100 ignored.
    EXPECT_EQ(unreadable_count({issues.begin(), issues.begin() + 6}), 9u);
    // Adding UINT64_MAX to 9 would wrap to 8, so the sum has to stay at the maximum.
    EXPECT_EQ(unreadable_count(issues), UINT64_MAX);
}

}  // namespace
}  // namespace mvengine::last_scan
