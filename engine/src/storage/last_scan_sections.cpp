// Building the sections of the last-scan record within its budgets.
#include "storage/last_scan_sections.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "common/checked_arithmetic.h"
#include "common/utf8.h"
#include "scan/scanner.h"
#include "storage/last_scan_record.h"

namespace mvengine::last_scan {

namespace {

// Kept free of every section so the envelope and a rewrite always fit.
constexpr std::uint64_t documentReserve = 4096;
// Kept beside a saved query for the key and separators around it.
constexpr std::uint64_t queryReserve = 64;

using checked::saturating_add;

// Unsigned subtraction would wrap, so an overdrawn budget or count becomes 0 instead of a huge
// number: 10 less 4096 gives 0.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept {
    return a > b ? a - b : 0;
}

// The stored form must be UTF-8 to be read back; a name that is not is kept
// with its ill-formed bytes replaced.
std::string text_of(std::string_view bytes) {
    return utf8::valid(bytes) ? std::string(bytes) : utf8::decode_lossy(bytes);
}

std::vector<std::string> texts_of(const std::vector<std::string>& list) {
    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (const std::string& item : list) texts.push_back(text_of(item));
    return texts;
}

// Sums the plain text lengths only, without quotes, commas or escapes. Those belong to the
// document length that byte_count measures.
std::uint64_t bytes_of(const std::vector<std::string>& texts) {
    std::uint64_t sum = 0;
    for (const std::string& text : texts) sum = saturating_add(sum, text.size());
    return sum;
}

// Charges `strings` and `bytes` to the budget when both fit.
bool charge(Budget& budget, std::uint64_t strings, std::uint64_t bytes) {
    // Both limits are tested before either is reduced, so a refused charge leaves the budget as it
    // was and the caller may try a smaller item. With 10 string bytes and 100 text bytes left, a
    // charge of 10 and 101 is refused and both numbers stay. An exact fit is accepted, and neither
    // subtraction can wrap.
    if (strings > budget.strings || bytes > budget.bytes) return false;
    budget.strings -= strings;
    budget.bytes -= bytes;
    return true;
}

// Pointers to the answer's rows in storing order, so that only the rows
// taken are copied.
template <class Row, class Before>
std::vector<const Row*> ordered(const std::vector<Row>& rows, Before before) {
    // The pointers lead into `rows`, so the answer must outlive the returned list. Rows that
    // compare equal keep the order they have in the answer.
    std::vector<const Row*> order;
    order.reserve(rows.size());
    for (const Row& row : rows) order.push_back(&row);
    std::stable_sort(order.begin(), order.end(), [&](const Row* a, const Row* b) { return before(*a, *b); });
    return order;
}

// Larger allocated bytes first, then display path ascending by bytes (a
// prefix first).
template <class Row>
bool largest_first(const Row& a, const Row& b) {
    if (a.allocatedBytes != b.allocatedBytes) return a.allocatedBytes > b.allocatedBytes;
    return a.displayPath < b.displayPath;
}

// Takes rows in order: stops at 1000 rows or at the first row whose strings
// or text (plus its comma) do not fit what is left. A row without a display
// path is passed over, since it would make the whole record unreadable.
template <class Stored, class Source, class Convert, class Strings>
std::vector<Stored> take_rows(const std::vector<const Source*>& order, Budget& budget, Convert convert,
                              Strings strings_of) {
    std::vector<Stored> rows;
    for (const Source* source : order) {
        // Rows passed over for lack of a path do not count towards this limit; only stored rows
        // do.
        if (rows.size() == maxSectionRows) break;
        // Nothing is charged for such a row. It still belongs to the section's total, so it ends
        // up in the omitted count.
        if (source->displayPath.empty()) continue;
        // The row is converted before it is measured, because replacing ill-formed bytes can
        // change the length of its text.
        Stored row = convert(*source);
        // One byte for the comma is added for every row, the first included, so the charge errs on
        // the high side. Stopping here rather than trying later rows means that a smaller row is
        // never kept while a larger one is left out for space. `budget` is the section's own copy,
        // taken by reference, so each row lowers what the next one finds.
        if (!charge(budget, strings_of(row), saturating_add(byte_count(row), 1))) break;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::uint64_t omitted(std::uint64_t total, std::size_t stored) {
    return saturating_sub(total, static_cast<std::uint64_t>(stored));
}

// The breakdown goes in as it is: no budget is passed, no rows are cut and no omitted count is
// kept.
LastScanContent content_section(const ContentBreakdown& breakdown) {
    return LastScanContent{
        .categories = breakdown.categories,
        .scannedBytes = breakdown.scannedBytes,
        .volume = breakdown.volume,
    };
}

// The query is charged first and the rows share what is left. `budget` is taken by value, so these
// charges do not reach the caller; the next section is measured against the record itself.
LastScanLargeOld large_old_section(const LargeOldUpdate& update, Budget budget) {
    LastScanLargeOld section;
    // These values are given by position, so their order must follow the field order of
    // LargeOldQuery. The texts are converted here because the query is stored and read back like
    // any row.
    LargeOldQuery query{update.query.minBytes,
                        update.query.minAgeDays,
                        texts_of(update.query.kinds),
                        update.query.maxResults,
                        update.query.dateRule,
                        update.query.maxBytes,
                        update.query.usedFromSecs,
                        update.query.usedToSecs,
                        std::nullopt,
                        std::nullopt};
    // The optional is copied only when it is set, so a query without exclusions stays distinct
    // from one with an empty list.
    if (update.query.exclusions) query.exclusions = texts_of(*update.query.exclusions);
    if (update.query.controlMarker) query.controlMarker = text_of(*update.query.controlMarker);
    // A query that does not fit is left out together with its search time, and costs the rows
    // nothing. The rows, totals and completeness are still stored.
    if (charge(budget, string_bytes(query), saturating_add(byte_count(query), queryReserve))) {
        section.query = std::move(query);
        section.searchedAtSecs = update.searchedAtSecs;
    }

    const std::vector<LargeOldRow>& items = update.result.items;
    section.rows = take_rows<LastScanLargeOldRow>(
        ordered(items, largest_first<LargeOldRow>), budget,
        [](const LargeOldRow& row) {
            return LastScanLargeOldRow{
                .displayPath = text_of(row.displayPath),
                .allocatedBytes = row.allocatedBytes,
                .mtimeSecs = row.mtimeSecs,
                .lastUsedSecs = row.lastUsedSecs,
                .ageDays = row.ageDays,
                .uti = row.uti ? std::optional<std::string>(text_of(*row.uti)) : std::nullopt,
            };
        },
        [](const LastScanLargeOldRow& row) {
            return saturating_add(row.displayPath.size(), row.uti ? row.uti->size() : 0);
        });

    // The search may have matched more rows than it returned, and the larger number is used so
    // that the total is never below the rows at hand. With 5000 matched, 2000 returned and 1000
    // stored, the total is 5000 and 4000 are omitted.
    section.totalCount = std::max<std::uint64_t>(update.result.matched, items.size());
    // This sum covers the rows returned, stored or not. Matches beyond the returned rows add to
    // the count above but not to these bytes.
    for (const LargeOldRow& row : items)
        section.totalBytes = saturating_add(section.totalBytes, row.allocatedBytes);
    section.omittedCount = omitted(section.totalCount, section.rows.size());
    section.complete = update.result.complete;
    return section;
}

// Measured rows first, larger first; rows of equal size and unmeasured rows
// by display path.
bool developer_order(const DeveloperRow& a, const DeveloperRow& b) {
    // A row measured as 0 bytes still comes before one without a measurement. Sizes 10, none, 0
    // and 30 are ordered 30, 10, 0, none.
    if (a.allocatedBytes.has_value() != b.allocatedBytes.has_value()) return a.allocatedBytes.has_value();
    // Past the test above both rows are measured or neither is, so checking `a` alone is enough to
    // read both values.
    if (a.allocatedBytes && *a.allocatedBytes != *b.allocatedBytes)
        return *a.allocatedBytes > *b.allocatedBytes;
    return a.displayPath < b.displayPath;
}

LastScanDeveloperFiles developer_section(const DeveloperFilesResult& result, Budget budget) {
    LastScanDeveloperFiles section;
    section.rows = take_rows<LastScanDeveloperRow>(
        ordered(result.items, developer_order), budget,
        [](const DeveloperRow& row) {
            return LastScanDeveloperRow{
                .kind = row.kind,
                .displayPath = text_of(row.displayPath),
                .allocatedBytes = row.allocatedBytes,
                .lastUsedSecs = row.lastUsedSecs,
                .recentlyUsed = row.recentlyUsed,
            };
        },
        [](const LastScanDeveloperRow& row) { return static_cast<std::uint64_t>(row.displayPath.size()); });

    // Unmeasured rows add nothing to this sum. It is the floor for the total below: if the result
    // states 100 bytes and its rows add up to 120, 120 is stored.
    std::uint64_t measured = 0;
    for (const DeveloperRow& row : result.items) {
        if (row.allocatedBytes) measured = saturating_add(measured, *row.allocatedBytes);
    }
    section.totalCount = std::max<std::uint64_t>(result.matched, result.items.size());
    section.totalBytes = std::max(result.totalAllocatedBytes, measured);
    section.omittedCount = omitted(section.totalCount, section.rows.size());
    section.unmeasuredCount = result.unmeasured;
    return section;
}

LastScanCleanup cleanup_section(const CleanupUpdate& update, Budget budget) {
    LastScanCleanup section;
    section.rows = take_rows<LastScanCleanupRow>(
        ordered(update.candidates, largest_first<CleanupCandidate>), budget,
        [](const CleanupCandidate& candidate) {
            return LastScanCleanupRow{
                .ruleId = text_of(candidate.ruleId),
                .displayPath = text_of(candidate.displayPath),
                .allocatedBytes = candidate.allocatedBytes,
                .review = candidate.review,
            };
        },
        [](const LastScanCleanupRow& row) {
            // Both the rule id and the path count as strings, so a long rule id also shortens the
            // list.
            return saturating_add(row.ruleId.size(), row.displayPath.size());
        });

    // There is no separate matched number here; the candidates are the whole answer. With 1200
    // candidates and 1000 stored rows, 200 are omitted, and the byte total still covers all 1200.
    section.totalCount = update.candidates.size();
    for (const CleanupCandidate& candidate : update.candidates) {
        section.totalBytes = saturating_add(section.totalBytes, candidate.allocatedBytes);
    }
    section.omittedCount = omitted(section.totalCount, section.rows.size());
    section.notOfferedCount = update.notOfferedCount;
    return section;
}

// One copy of a duplicate group as it would be stored: its smallest display
// paths (by bytes) and the number of the others.
struct CopyCandidate {
    // These point into the DuplicatesResult the group was built from, so a candidate must not
    // outlive that result.
    std::vector<const std::string*> paths;
    std::uint64_t omittedPaths = 0;
    std::uint64_t allocatedBytes = 0;
    std::int64_t mtimeSecs = 0;
};

// Groups are sorted in this light form, with no path text copied, and only those that reach
// `materialise` become stored groups.
struct GroupCandidate {
    std::vector<CopyCandidate> copies;
    std::uint64_t allocatedBytes = 0;
    std::uint64_t redundantAllocatedBytes = 0;
};

// Kept path lists compared element by element by bytes; a prefix first.
bool paths_before(const std::vector<const std::string*>& a, const std::vector<const std::string*>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const std::string* x, const std::string* y) { return *x < *y; });
}

// Every set of two or more copies, each with a display path, as a candidate
// group with its copies oldest first.
std::vector<GroupCandidate> build_duplicates(const DuplicatesResult& result) {
    std::vector<GroupCandidate> groups;
    groups.reserve(result.groups.size());
    for (const DuplicateSet& set : result.groups) {
        // One copy without a usable path rules out the whole set; the set is not stored with that
        // copy missing. The test also guarantees that each group built below has a first copy with
        // at least one path, which the group order relies on. Sets refused here still count in the
        // totals of duplicates_section.
        const bool storable = set.copies.size() >= 2 &&
                              std::none_of(set.copies.begin(), set.copies.end(), [](const auto& copy) {
                                  return copy.displayPaths.empty() ||
                                         std::all_of(copy.displayPaths.begin(), copy.displayPaths.end(),
                                                     [](const std::string& path) { return path.empty(); });
                              });
        if (!storable) continue;
        GroupCandidate group{.copies = {},
                             .allocatedBytes = set.allocatedBytes,
                             .redundantAllocatedBytes = set.redundantAllocatedBytes};
        group.copies.reserve(set.copies.size());
        for (const DuplicateCopyRow& copy : set.copies) {
            // An empty name could not be shown and would make the record
            // unreadable; it is not counted among the copy's names.
            std::vector<const std::string*> paths;
            for (const std::string& path : copy.displayPaths) {
                if (!path.empty()) paths.push_back(&path);
            }
            const std::size_t kept = std::min(paths.size(), maxCopyPaths);
            // Only the kept names need sorting; the rest stay behind them in no particular order.
            // If the limit were 3, five names would leave the three smallest in front and two
            // counted as others.
            std::partial_sort(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(kept), paths.end(),
                              [](const std::string* x, const std::string* y) { return *x < *y; });
            // Taken before the resize, which discards the names being counted.
            const std::uint64_t others = paths.size() - kept;
            paths.resize(kept);
            group.copies.push_back(CopyCandidate{.paths = std::move(paths),
                                                 .omittedPaths = others,
                                                 .allocatedBytes = copy.allocatedBytes,
                                                 .mtimeSecs = copy.mtimeSecs});
        }
        // The copies must be in order before the groups are sorted, since the last tie between
        // groups is decided by the paths of their first, oldest copy.
        std::stable_sort(group.copies.begin(), group.copies.end(),
                         [](const CopyCandidate& a, const CopyCandidate& b) {
                             if (a.mtimeSecs != b.mtimeSecs) return a.mtimeSecs < b.mtimeSecs;
                             return paths_before(a.paths, b.paths);
                         });
        groups.push_back(std::move(group));
    }
    // The group with the most redundant bytes comes first, then the one with the most allocated
    // bytes, so the budget goes first to the groups that waste the most space.
    std::stable_sort(groups.begin(), groups.end(), [](const GroupCandidate& a, const GroupCandidate& b) {
        if (a.redundantAllocatedBytes != b.redundantAllocatedBytes) {
            return a.redundantAllocatedBytes > b.redundantAllocatedBytes;
        }
        if (a.allocatedBytes != b.allocatedBytes) return a.allocatedBytes > b.allocatedBytes;
        return paths_before(a.copies.front().paths, b.copies.front().paths);
    });
    return groups;
}

LastScanDuplicateGroup materialise(const GroupCandidate& candidate) {
    LastScanDuplicateGroup group{.allocatedBytes = candidate.allocatedBytes,
                                 .redundantAllocatedBytes = candidate.redundantAllocatedBytes,
                                 .copies = {}};
    group.copies.reserve(candidate.copies.size());
    for (const CopyCandidate& copy : candidate.copies) {
        LastScanDuplicateCopy stored{.displayPaths = {},
                                     .omittedPaths = copy.omittedPaths,
                                     .allocatedBytes = copy.allocatedBytes,
                                     .mtimeSecs = copy.mtimeSecs};
        // Paths are converted only now, so the order and the choice of kept names rest on the
        // original bytes, not on the replaced text.
        for (const std::string* path : copy.paths) stored.displayPaths.push_back(text_of(*path));
        group.copies.push_back(std::move(stored));
    }
    return group;
}

std::uint64_t group_string_bytes(const LastScanDuplicateGroup& group) {
    std::uint64_t sum = 0;
    for (const LastScanDuplicateCopy& copy : group.copies)
        sum = saturating_add(sum, bytes_of(copy.displayPaths));
    return sum;
}

LastScanDuplicates duplicates_section(const DuplicatesResult& result, Budget budget) {
    LastScanDuplicates section;
    // A third limit beside strings and text, counted in copies over all groups of the section.
    std::uint64_t copiesLeft = maxDuplicateCopies;
    for (const GroupCandidate& candidate : build_duplicates(result)) {
        if (section.groups.size() == maxSectionRows) break;
        // A group that does not fit is skipped whole; a smaller one may.
        if (candidate.copies.size() > copiesLeft) continue;
        LastScanDuplicateGroup group = materialise(candidate);
        // A refusal changes neither the budget nor `copiesLeft`, which is lowered only once the
        // group is certain to be stored.
        if (!charge(budget, group_string_bytes(group), saturating_add(byte_count(group), 1))) continue;
        copiesLeft -= candidate.copies.size();
        section.groups.push_back(std::move(group));
    }

    // Summed over every set of the answer, including those that could not be stored, so the total
    // does not shrink with the budget.
    std::uint64_t redundant = 0;
    for (const DuplicateSet& set : result.groups)
        redundant = saturating_add(redundant, set.redundantAllocatedBytes);
    section.totalCount = std::max<std::uint64_t>(result.matchedGroups, result.groups.size());
    section.totalBytes = std::max(result.redundantAllocatedBytes, redundant);
    section.omittedCount = omitted(section.totalCount, section.groups.size());
    section.complete = result.complete;
    return section;
}

// Joins several lambdas into one callable for std::visit. A new alternative in SectionUpdate
// without a matching lambda in put_section fails to compile.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

std::uint64_t unreadable_count(const std::vector<ScanIssue>& issues) {
    std::uint64_t count = 0;
    for (const ScanIssue& issue : issues) {
        if (issue.kind == IssueKind::PermissionDenied || issue.kind == IssueKind::Unavailable ||
            issue.kind == IssueKind::Io) {
            // An issue stands for `count` places, so the counts are added rather than the entries:
            // two entries of 3 and 4 give 7.
            count = saturating_add(count, issue.count);
        }
    }
    return count;
}

std::optional<ScanFacts> facts_of(const scanner::Scanner& scan, FullDiskAccessStatus fullDiskAccess) {
    const std::optional<std::int64_t> completedAt = scan.completed_at();
    // A negative time is treated like a missing one, because the cast below would turn -1 into an
    // enormous unsigned value. Zero is accepted.
    if (!completedAt || *completedAt < 0) return std::nullopt;
    const ScanSnapshot& snapshot = scan.snapshot();
    ScanFacts facts;
    facts.completedAtSecs = static_cast<std::uint64_t>(*completedAt);
    facts.scope.mode = scan.startup_disk() ? LastScanMode::StartupDisk : LastScanMode::Custom;
    // Roots and exclusions are stored as text, with the same replacement of ill-formed bytes as
    // the rows.
    for (const scan_scope::RootGrant& root : scan.roots()) facts.scope.roots.push_back(text_of(root.path));
    for (const scan_scope::Exclusion& exclusion : scan.exclusions()) {
        facts.scope.exclusions.push_back(text_of(exclusion.path()));
    }
    facts.coverage = LastScanCoverage{
        .coverage = snapshot.coverage,
        .accounting = snapshot.accounting,
        .skippedCount = snapshot.skippedCount,
        .unreadableCount = unreadable_count(snapshot.issues),
        .placeholderCount = snapshot.placeholderCount,
        .fullDiskAccess = fullDiskAccess,
    };
    facts.totals = LastScanTotals{
        .allocatedBytes = snapshot.allocatedBytes,
        .sharedBytes = snapshot.sharedBytes,
        .fileCount = snapshot.fileCount,
        .examinedItems = snapshot.examinedItems,
    };
    return facts;
}

// Measures the record as it stands, so a section about to be replaced must be removed first. For a
// record of 1000 bytes the text left is 12582912 - (1000 + 4096) = 12577816 bytes.
Budget remaining_budget(const LastScanRecord& record) {
    return Budget{
        .strings = saturating_sub(maxStringBytes, string_bytes(record)),
        .bytes = saturating_sub(maxDocumentBytes, saturating_add(byte_count(record), documentReserve)),
    };
}

LastScanRecord fresh_record(const ScanFacts& facts) {
    LastScanRecord record;
    apply_facts(record, facts);
    return record;
}

// The sections are left alone. put_section measures the record at the moment it runs, so facts
// applied after it are not reflected in the budget it used.
void apply_facts(LastScanRecord& record, const ScanFacts& facts) {
    record.completedAtSecs = facts.completedAtSecs;
    record.scope = facts.scope;
    record.coverage = facts.coverage;
    record.totals = facts.totals;
}

void put_section(LastScanRecord& record, const SectionUpdate& update) {
    std::visit(Overloaded{
                   [&](const ContentUpdate& content) {
                       record.content.reset();
                       record.content = content_section(content.breakdown);
                   },
                   [&](const DuplicatesUpdate& duplicates) {
                       // The old section is dropped before the budget is taken, otherwise its
                       // bytes would count against its own replacement, and a large old section
                       // could leave the new one almost no room. The same order holds for the
                       // sections below.
                       record.duplicates.reset();
                       record.duplicates = duplicates_section(duplicates.result, remaining_budget(record));
                   },
                   [&](const LargeOldUpdate& largeOld) {
                       record.largeOld.reset();
                       record.largeOld = large_old_section(largeOld, remaining_budget(record));
                   },
                   [&](const DeveloperFilesUpdate& developer) {
                       record.developerFiles.reset();
                       record.developerFiles = developer_section(developer.result, remaining_budget(record));
                   },
                   [&](const CleanupUpdate& cleanup) {
                       record.cleanup.reset();
                       record.cleanup = cleanup_section(cleanup, remaining_budget(record));
                   },
               },
               update);
}

}  // namespace mvengine::last_scan
