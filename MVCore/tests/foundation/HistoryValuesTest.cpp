/*
 * Checks the values behind the history table: status texts, allocation sizes, deletion notices and
 * the entries that bring them together. Entries are built through make, which derives the
 * allocation from the size and the sort date from the date text unless the caller gives them. The
 * notice is worked out from an entry's flags, count and status, and sorting reads one key for each
 * column. The tests follow that path from single values to whole sorted lists.
 */
#include <gtest/gtest.h>

#include "MVCore/foundation/HistoryValues.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono;
using Notice = HistoryDeletionNotice;

// Shared by two notices, whose texts must stay identical. The apostrophe is the typographic one, a
// character outside ASCII, so the literal is decoded as UTF-8.
const QString allDeletedText = QString::fromUtf8(
    "These items were permanently deleted and can\u2019t be restored by Morvane. Use a backup, such as Time "
    "Machine, if you need them.");

TEST(HistoryStatusTest, RawValuesAreTheTextsTheHistoryShows) {
    const std::vector<std::pair<HistoryStatus, const char*>> cases = {
        {HistoryStatus::completed, "Completed"},
        {HistoryStatus::completedWithIssues, "Completed with issues"},
        {HistoryStatus::stopped, "Stopped"},
        {HistoryStatus::cancelled, "Cancelled"},
        {HistoryStatus::interrupted, "Interrupted"},
    };
    // Each text is checked in both directions, since the same string is shown and parsed back;
    // rewording one would leave values saved under the old text unreadable.
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(QString(rawValue(status)), QString::fromUtf8(text));
        EXPECT_EQ(fromRawValue<HistoryStatus>(QString::fromUtf8(text)), status);
    }
    // Parsing is exact: the enumerator's lower-case spelling is not a raw value and gives nothing
    // rather than a near match.
    EXPECT_EQ(fromRawValue<HistoryStatus>(u"completed"), std::nullopt);
}

TEST(AllocationPresentationTest, SizesAndTexts) {
    // A measured size of zero is still a size. It must stay distinct from the default,
    // unavailable, which has none.
    const AllocationPresentation measured{AllocationPresentation::Measured{ByteSize{0}}};
    // Units are decimal: 1,500,000 bytes divided by 1,000,000 gives 1.5 MB.
    const AllocationPresentation estimated{AllocationPresentation::Estimated{ByteSize{1'500'000}}};
    const AllocationPresentation unavailable{};
    EXPECT_EQ(measured.text(), QStringLiteral("Zero KB"));
    EXPECT_EQ(measured.size(), ByteSize{0});
    EXPECT_EQ(estimated.text(), QStringLiteral("Estimated 1.5 MB"));
    EXPECT_EQ(estimated.size(), ByteSize{1'500'000});
    EXPECT_EQ(unavailable.text(), QStringLiteral("Unavailable"));
    EXPECT_EQ(unavailable.size(), std::nullopt);
}

TEST(HistoryDeletionNoticeTest, ChosenInOrderFromEmptiedPermanentCountAndStatus) {
    struct Case {
        bool emptied;
        bool permanent;
        std::int64_t count;
        HistoryStatus status;
        std::optional<Notice> notice;
    };
    // The rules apply in order. Emptied wins over everything, even a count of 0 or an interrupted
    // run. Otherwise a notice needs permanent deletion and a count above 0, and the status then
    // picks the wording: completed confirms all, and the other statuses confirm just the counted
    // subset.
    const Case cases[] = {
        {true, false, 0, HistoryStatus::interrupted, Notice{Notice::ExplicitlyEmptied{}}},
        {true, true, 3, HistoryStatus::stopped, Notice{Notice::ExplicitlyEmptied{}}},
        {false, true, 0, HistoryStatus::completed, std::nullopt},
        {false, true, 3, HistoryStatus::completed, Notice{Notice::ConfirmedAll{}}},
        {false, true, 3, HistoryStatus::completedWithIssues, Notice{Notice::ConfirmedSubset{3}}},
        {false, true, 3, HistoryStatus::stopped, Notice{Notice::ConfirmedSubset{3}}},
        {false, true, 3, HistoryStatus::cancelled, Notice{Notice::ConfirmedSubset{3}}},
        {false, true, 3, HistoryStatus::interrupted, Notice{Notice::ConfirmedSubset{3}}},
        {false, false, 5, HistoryStatus::completed, std::nullopt},
    };
    for (const Case& c : cases) {
        const HistoryEntry entry = HistoryEntry::make({.id = "op",
                                                       .count = c.count,
                                                       .status = c.status,
                                                       .permanent = c.permanent,
                                                       .emptied = c.emptied});
        EXPECT_EQ(entry.deletionNotice(), c.notice) << c.emptied << c.permanent << c.count;
    }
}

TEST(HistoryDeletionNoticeTest, TextsWithTypographicApostrophes) {
    EXPECT_EQ(Notice{Notice::ConfirmedAll{}}.text(), allDeletedText);
    EXPECT_EQ(Notice{Notice::ExplicitlyEmptied{}}.text(), allDeletedText);
    // A count of 1 changes the verb, the noun and the closing words, while 1234 below takes the
    // plural and is written without a thousands separator.
    EXPECT_EQ(Notice{Notice::ConfirmedSubset{1}}.text(),
              QString::fromUtf8(
                  "1 item is confirmed permanently deleted and can\u2019t be restored by Morvane. Use a "
                  "backup, such as Time Machine, if you need this item."));
    EXPECT_EQ(Notice{Notice::ConfirmedSubset{1234}}.text(),
              QString::fromUtf8(
                  "1234 items are confirmed permanently deleted and can\u2019t be restored by Morvane. "
                  "Use a backup, such as Time Machine, if you need these items."));
}

TEST(HistoryEntryTest, ConstructionFillsAllocationAndSortDate) {
    // A date text that cannot be parsed leaves the sort date empty instead of failing or falling
    // back to some default day.
    const HistoryEntry bare = HistoryEntry::make({.id = "a", .date = "not a date"});
    EXPECT_EQ(bare.allocation, AllocationPresentation{});
    EXPECT_EQ(bare.size(), std::nullopt);
    EXPECT_EQ(bare.sortDate, std::nullopt);
    EXPECT_EQ(bare.freedNow, std::nullopt);

    const HistoryEntry sized = HistoryEntry::make({.id = "b", .date = "Today at 14:36", .size = ByteSize{0}});
    EXPECT_EQ(sized.allocation, AllocationPresentation{AllocationPresentation::Measured{ByteSize{0}}});
    // Today stands for a fixed day, 26 September 2026, and not the day the test runs on; 14 hours
    // and 36 minutes are added to its midnight.
    EXPECT_EQ(sized.sortDate, Date{sys_days{2026y / September / 26} + 14h + 36min});

    const Date given = Date{sys_days{2020y / January / 1}};
    const AllocationPresentation estimated{AllocationPresentation::Estimated{ByteSize{7}}};
    // Values given outright win over derived ones: the estimate of 7 stands although the size says
    // 9, and the 2020 date stands although the text says Today.
    const HistoryEntry explicitValues = HistoryEntry::make(
        {.id = "c", .date = "Today", .size = ByteSize{9}, .sortDate = given, .allocation = estimated});
    EXPECT_EQ(explicitValues.allocation, estimated);
    EXPECT_EQ(explicitValues.sortDate, given);

    const HistoryLine line = HistoryLine::make({.name = "x", .size = ByteSize{3}});
    EXPECT_EQ(line.size(), ByteSize{3});
    EXPECT_EQ(HistoryLine::make({.name = "y"}).allocation, AllocationPresentation{});
}

// The allocation is passed as empty on purpose, which leaves make to derive it from the size:
// measured when there is one, unavailable when there is none.
HistoryEntry entry(QString id, std::optional<ByteSize> size, std::int64_t count, bool scanOnly = false) {
    return HistoryEntry::make({.id = std::move(id),
                               .count = count,
                               .size = size,
                               .scanOnly = scanOnly,
                               .allocation = std::nullopt});
}

std::vector<QString> ids(const std::vector<HistoryEntry>& entries) {
    std::vector<QString> result;
    for (const HistoryEntry& e : entries) result.push_back(e.id);
    return result;
}

TEST(HistoryEntryTest, SortedPutsScanOnlyAndUnavailableEntriesLast) {
    const std::vector<HistoryEntry> entries = {
        entry("scan", ByteSize{900}, 9, true),
        entry("small", ByteSize{10}, -4),
        entry("none", std::nullopt, 5),
        entry("big", ByteSize{500}, 2),
    };
    // With no sort chosen the entries keep their given order, scan-only ones included.
    EXPECT_EQ(ids(HistoryEntry::sorted(entries, std::nullopt)),
              (std::vector<QString>{"scan", "small", "none", "big"}));
    // Sorting is descending unless false is passed. By count that gives 5, 2 and -4, with the
    // scan-only entry last despite its 9. The key is unsigned, so a bare conversion would turn -4
    // into a huge number and put it first.
    EXPECT_EQ(ids(HistoryEntry::sorted(entries, TableSort(ResultTableColumn::count))),
              (std::vector<QString>{"none", "big", "small", "scan"}));
    EXPECT_EQ(ids(HistoryEntry::sorted(entries, TableSort(ResultTableColumn::count, false))),
              (std::vector<QString>{"small", "big", "none", "scan"}));
    // Two groups stay at the end in both directions: entries without a size, then scan-only ones.
    // The scan entry has the largest size, 900, and still comes last.
    EXPECT_EQ(ids(HistoryEntry::sorted(entries, TableSort(ResultTableColumn::size))),
              (std::vector<QString>{"big", "small", "none", "scan"}));
    EXPECT_EQ(ids(HistoryEntry::sorted(entries, TableSort(ResultTableColumn::size, false))),
              (std::vector<QString>{"small", "big", "none", "scan"}));
}

TEST(HistoryEntryTest, SortKeysOfTheHistoryTable) {
    HistoryEntry e = HistoryEntry::make({.id = "a",
                                         .date = "20260921",
                                         .type = "Cleanup",
                                         .count = 3,
                                         .status = HistoryStatus::completedWithIssues,
                                         .where = "Trash"});
    // The result column sorts by the text on show, not by the order of the enumerators.
    EXPECT_EQ(HistoryEntry::sortValue(e, ResultTableColumn::result),
              TableSortValue{QString("Completed with issues")});
    EXPECT_EQ(HistoryEntry::sortValue(e, ResultTableColumn::operation), TableSortValue{QString("Cleanup")});
    EXPECT_EQ(HistoryEntry::sortValue(e, ResultTableColumn::location), TableSortValue{QString("Trash")});
    // The key is the parsed point in time, not the date text, so differently written dates still
    // sort by time.
    EXPECT_EQ(HistoryEntry::sortValue(e, ResultTableColumn::date), TableSortValue{*e.sortDate});
    EXPECT_EQ(HistoryEntry::sortValue(e, ResultTableColumn::count), TableSortValue{std::uint64_t{3}});
    // No size was given, so there is no key, which differs from a key of zero. The name column has
    // none either, even for an entry that is otherwise filled in.
    EXPECT_EQ(HistoryEntry::sortValue(e, ResultTableColumn::size), std::nullopt);
    EXPECT_EQ(HistoryEntry::sortValue(e, ResultTableColumn::name), std::nullopt);
}

}  // namespace
}  // namespace mvcore
