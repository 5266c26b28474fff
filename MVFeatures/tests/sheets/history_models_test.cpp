// The history's row and detail texts, made without widgets.
#include <gtest/gtest.h>

#include "MVFeatures/sheets/HistoryModels.h"
#include "sheets/history_support.h"

namespace mvfeatures {
namespace {

using namespace testing;
using mvcore::OperationItem;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;

// Both models must derive the status text, icon and colour from the entry's status alone, and
// agree on them. Completed with issues and interrupted share an icon and a colour, so only the
// text tells those two apart.
TEST(HistoryModels, EachStatusHasItsTextIconAndColour) {
    struct Case {
        HistoryStatus status;
        const char* text;
        MVIcon icon;
        MVColorToken color;
    };
    const Case cases[] = {
        {HistoryStatus::completed, "Completed", MVIcon::check_circle, MVColorToken::ok},
        {HistoryStatus::completedWithIssues, "Completed with issues", MVIcon::error, MVColorToken::warn},
        {HistoryStatus::stopped, "Stopped", MVIcon::pause_circle, MVColorToken::warn},
        {HistoryStatus::cancelled, "Cancelled", MVIcon::cancel, MVColorToken::text2},
        {HistoryStatus::interrupted, "Interrupted", MVIcon::error, MVColorToken::warn},
    };
    for (const Case& each : cases) {
        HistoryEntry entry = cleanup(QStringLiteral("a"), QStringLiteral("Today"));
        // Nothing else in the fixture changes between cases, so a difference in the results can
        // come only from the status.
        entry.status = each.status;
        const HistoryRowModel row(entry);
        const HistoryDetailModel detail(entry);
        EXPECT_EQ(row.status, QString::fromUtf8(each.text));
        EXPECT_EQ(row.statusIcon, each.icon) << each.text;
        EXPECT_EQ(row.statusColor, each.color) << each.text;
        // The detail is compared with the row rather than with the table. As the row was checked
        // against the table just above, this ties both models to the same expected values.
        EXPECT_EQ(detail.status, row.status);
        EXPECT_EQ(detail.statusIcon, row.statusIcon);
        EXPECT_EQ(detail.statusColor, row.statusColor);
    }
}

TEST(HistoryModels, CountsSizesAndTheFirstFact) {
    struct Case {
        const char* name;
        // Held by value, so each case keeps its own copy of the entry, whatever happens to the
        // locals below.
        HistoryEntry entry;
        const char* count;
        const char* size;
        const char* verb;
        const char* moved;
    };
    HistoryEntry scanOnly = cleanup(QStringLiteral("s"), QStringLiteral("Today"));
    // The same fixture left unchanged gives "1" and "1 KB" in the next case, so the dashes,
    // "Changed" and "Nothing" come from this flag overriding the count and size.
    scanOnly.scanOnly = true;
    HistoryEntry thousands = cleanup(QStringLiteral("t"), QStringLiteral("Today"));
    thousands.count = 12'345;
    HistoryEntry estimated = cleanup(QStringLiteral("e"), QStringLiteral("Today"));
    // Sizes use decimal units: 1,500,000 / 1,000,000 gives 1.5 MB, where a divisor of 1,048,576
    // would give about 1.4. The "Estimated" prefix must appear in the row's size and in the
    // detail's text.
    estimated.allocation = AllocationPresentation{AllocationPresentation::Estimated{ByteSize{1'500'000}}};
    HistoryEntry unavailable = cleanup(QStringLiteral("u"), QStringLiteral("Today"));
    // A default-constructed allocation stands for an unknown size and must read "Unavailable", not
    // as zero bytes.
    unavailable.allocation = AllocationPresentation{};
    HistoryEntry deleted = deletionWithIssues(QStringLiteral("d"));
    HistoryEntry deletedAll = deletionWithIssues(QStringLiteral("d"));
    // Only the status differs from the entry above. Count and size stay at 2 and 2.5 MB, but the
    // word "confirmed" drops out once the deletion is complete.
    deletedAll.status = HistoryStatus::completed;
    const Case cases[] = {
        {"scan only", scanOnly, "-", "-", "Changed", "Nothing"},
        {"one item", cleanup(QStringLiteral("c"), QStringLiteral("Today")), "1", "1 KB", "Moved to Trash",
         "1 items \u00B7 1 KB"},
        {"thousands", thousands, "12,345", "1 KB", "Moved to Trash", "12,345 items \u00B7 1 KB"},
        {"estimated", estimated, "1", "Estimated 1.5 MB", "Moved to Trash",
         "1 items \u00B7 Estimated 1.5 MB"},
        {"unavailable", unavailable, "1", "Unavailable", "Moved to Trash", "1 items \u00B7 Unavailable"},
        {"deletion with issues", deleted, "2", "2.5 MB", "Deleted", "2 confirmed items \u00B7 2.5 MB"},
        {"deletion completed", deletedAll, "2", "2.5 MB", "Deleted", "2 items \u00B7 2.5 MB"},
    };
    for (const Case& each : cases) {
        const HistoryRowModel row(each.entry);
        const HistoryDetailModel detail(each.entry);
        // All cases share these four checks, so the case name is streamed to show which one
        // failed.
        EXPECT_EQ(row.count, QString::fromUtf8(each.count)) << each.name;
        EXPECT_EQ(row.size, QString::fromUtf8(each.size)) << each.name;
        EXPECT_EQ(detail.verb, QString::fromUtf8(each.verb)) << each.name;
        EXPECT_EQ(detail.moved, QString::fromUtf8(each.moved)) << each.name;
    }
}

TEST(HistoryModels, APermanentDeletionIsWordedAsOne) {
    const HistoryEntry entry = deletionWithIssues(QStringLiteral("d"));
    const HistoryDetailModel withIssues(entry);
    EXPECT_EQ(withIssues.errorsLabel, QStringLiteral("Deletion issues"));
    EXPECT_EQ(withIssues.issuesHeading, QStringLiteral("DELETION ISSUES"));
    EXPECT_FALSE(withIssues.gone);
    // The 2 is the entry's count: with issues present, the notice vouches only for the items
    // confirmed as deleted, and `gone` stays false.
    EXPECT_EQ(withIssues.deletionNotice,
              mvcore::HistoryDeletionNotice{mvcore::HistoryDeletionNotice::ConfirmedSubset{2}});

    HistoryEntry completed = entry;
    // Changing the status alone flips `gone` to true and turns the notice from a subset into all,
    // so both follow from the status.
    completed.status = HistoryStatus::completed;
    const HistoryDetailModel all(completed);
    EXPECT_TRUE(all.gone);
    EXPECT_EQ(all.deletionNotice,
              mvcore::HistoryDeletionNotice{mvcore::HistoryDeletionNotice::ConfirmedAll{}});

    // The contrast case: a move to Trash sets `inTrash` instead of `gone`, has no deletion notice,
    // and uses its own labels for the issues.
    const HistoryDetailModel moved(cleanup(QStringLiteral("c"), QStringLiteral("Today")));
    EXPECT_EQ(moved.errorsLabel, QStringLiteral("Not moved"));
    EXPECT_EQ(moved.issuesHeading, QStringLiteral("SKIPPED AND NOT MOVED"));
    EXPECT_FALSE(moved.gone);
    EXPECT_TRUE(moved.inTrash);
    EXPECT_EQ(moved.deletionNotice, std::nullopt);
}

TEST(HistoryModels, IssuesListSkippedItemsBeforeFailedOnes) {
    HistoryEntry entry = cleanup(QStringLiteral("c"), QStringLiteral("Today"));
    // Failed lines given first, to show the order is the model's own.
    entry.errors = {line(QStringLiteral("failed"), QStringLiteral("Permission denied"))};
    entry.skipped = {line(QStringLiteral("skipped"))};
    // One line without a reason and one with, to exercise both the fallback text and the reason
    // passed through.
    entry.unconfirmed = {line(QStringLiteral("unknown")),
                         line(QStringLiteral("told"), QStringLiteral("Timed out"))};
    const HistoryDetailModel detail(entry);
    // An ASSERT, because the checks below index into the list and would read past its end if it
    // were shorter. The size of 2 also shows that the two unconfirmed lines are kept out of the
    // issues.
    ASSERT_EQ(detail.issues.size(), 2U);
    EXPECT_EQ(detail.issues[0].name, QStringLiteral("skipped"));
    // A skipped line without a reason stays blank, unlike an unconfirmed one, which gets "Outcome
    // unknown" below.
    EXPECT_EQ(detail.issues[0].reason, QString());
    EXPECT_EQ(detail.issues[0].icon, MVIcon::skip_next);
    EXPECT_EQ(detail.issues[0].color, MVColorToken::text2);
    EXPECT_EQ(detail.issues[1].name, QStringLiteral("failed"));
    EXPECT_EQ(detail.issues[1].icon, MVIcon::error);
    EXPECT_EQ(detail.issues[1].color, MVColorToken::danger);
    EXPECT_EQ(detail.skippedCount, QStringLiteral("1"));
    EXPECT_EQ(detail.errorsCount, QStringLiteral("1"));
    ASSERT_EQ(detail.unconfirmed.size(), 2U);
    EXPECT_EQ(detail.unconfirmed[0].reason, QStringLiteral("Outcome unknown"));
    EXPECT_EQ(detail.unconfirmed[1].reason, QStringLiteral("Timed out"));
    EXPECT_TRUE(detail.unconfirmed[0].recovery.empty());
}

TEST(HistoryModels, TheNoteAndTheItemsNotProcessed) {
    HistoryEntry entry = cleanup(QStringLiteral("c"), QStringLiteral("Today"));
    EXPECT_EQ(HistoryDetailModel(entry).note, std::nullopt);
    // An empty note counts as no note, so the model builds its own sentence from the items not
    // processed. The 1 in that sentence is the size of `notDone`.
    entry.note = QString();
    entry.notDone = {OperationItem{.path = QStringLiteral("/x"), .name = QStringLiteral("x")}};
    EXPECT_EQ(HistoryDetailModel(entry).note,
              QStringLiteral(
                  "1 items were not processed because you stopped the operation. They are still in place."));
    // A note with text wins over the built sentence, even though `notDone` still holds an item.
    entry.note = QStringLiteral("Moved 1 of 2.");
    EXPECT_EQ(HistoryDetailModel(entry).note, QStringLiteral("Moved 1 of 2."));
}

TEST(HistoryModels, AnUnknownIconNameShowsNoIcon) {
    HistoryEntry entry = cleanup(QStringLiteral("c"), QStringLiteral("Today"));
    // Shows first that the fixture's own icon name resolves, so the empty result below is due to
    // the replaced name. An unknown name gives no icon rather than a default one.
    EXPECT_EQ(HistoryRowModel(entry).icon, MVIcon::cleaning_services);
    entry.icon = QStringLiteral("no_such_icon");
    EXPECT_EQ(HistoryRowModel(entry).icon, std::nullopt);
}

}  // namespace
}  // namespace mvfeatures
