/*
 * Checks how recorded history operations become the lists, notes and labels a user reads. Small
 * builders make items and operations with fixed amounts and times, mapped() sends them through
 * LiveHistoryMapper, and tables of cases compare the resulting HistoryEntry with exact English
 * text. Zone, formatter and present moment are shared constants, so the expected dates do not
 * depend on the clock or time zone of the machine. The wording itself is under test: a sentence
 * changed in the mapper has to change here too.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <chrono>
#include <string>
#include <vector>

#include "MVCore/operations/HistoryDateFormatter.h"
#include "MVCore/operations/LiveHistoryMapper.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace mvengine;

// One hour east of UTC, with no daylight saving: needs no time zone data.
const QTimeZone mapperZone(3600);

// Reads its arguments as wall-clock time in mapperZone, so 15:00 here is 14:00 UTC. Dates before
// 1970 cannot be used: their negative seconds would wrap to huge values in the unsigned result.
std::uint64_t epochAt(int year, int month, int day, int hour, int minute) {
    return static_cast<std::uint64_t>(
        QDateTime(QDate(year, month, day), QTime(hour, minute), mapperZone).toSecsSinceEpoch());
}

// Goes through epochAt(), so a start time and a Date built from the same arguments are exactly
// equal; the check of sortDate relies on this.
Date dateAt(int year, int month, int day, int hour, int minute) {
    return Date{std::chrono::seconds(epochAt(year, month, day, hour, minute))};
}

// Must stay below mapperZone: constants of one source file are initialised from top to bottom, and
// both this formatter and mapperNow, through epochAt(), read the zone while they are built.
const HistoryDateFormatter englishDates(QLocale(QLocale::English, QLocale::UnitedStates), mapperZone);
const Date mapperNow = dateAt(2024, 3, 10, 15, 0);

// The defaults describe an item that was not moved and is not the app itself. The id matters: in
// an uninstall, a denied item called "bundle" gets another reason and other recovery actions than
// one called "r0".
HistoryItem historyItem(const char* name, HistoryItemResult result, WhereNow where = WhereNow::NotMoved,
                        const char* id = "r0") {
    HistoryItem made;
    made.itemId = id;
    made.name = name;
    made.allocatedAmount = AllocationAmountMeasured{1000};
    made.result = std::move(result);
    made.whereNow = where;
    return made;
}

HistoryOperation historyOperation(OperationKind kind, HistoryOperationStatus status,
                                  std::vector<HistoryItem> items) {
    HistoryOperation made;
    made.operationId = "op-1";
    made.kind = kind;
    // Five hours and 55 minutes before mapperNow on the same day, hence "Today at 9:05 AM" in the
    // entries.
    made.startedSecs = epochAt(2024, 3, 10, 9, 5);
    made.status = status;
    made.items = std::move(items);
    return made;
}

HistoryEntry mapped(const HistoryOperation& operation) {
    return LiveHistoryMapper::entry(operation, englishDates, mapperNow);
}

// Today and Yesterday go by calendar days in the formatter's zone, not by elapsed hours. 8 March
// 23:59 is 39 hours before mapperNow but two calendar days back, so it gets its date. With now at
// 00:30 on 10 March, 23:50 on 9 March is forty minutes old and already Yesterday, although both
// moments fall on 9 March in UTC. A start on a later day also gets its plain date.
TEST(HistoryDateFormatterTest, TodayYesterdayOrTheMediumDateInTheFormattersZone) {
    struct Case {
        std::uint64_t started;
        Date now;
        const char* expected;
    };
    const Case cases[] = {
        {epochAt(2024, 3, 10, 9, 5), mapperNow, "Today at 9:05 AM"},
        {epochAt(2024, 3, 9, 20, 15), mapperNow, "Yesterday at 8:15 PM"},
        {epochAt(2024, 3, 7, 9, 5), mapperNow, "Mar 7, 2024 at 9:05 AM"},
        {epochAt(2024, 3, 8, 23, 59), mapperNow, "Mar 8, 2024 at 11:59 PM"},
        // Just after midnight here is still the day before in UTC.
        {epochAt(2024, 3, 10, 0, 10), dateAt(2024, 3, 10, 0, 30), "Today at 12:10 AM"},
        {epochAt(2024, 3, 9, 23, 50), dateAt(2024, 3, 10, 0, 30), "Yesterday at 11:50 PM"},
        // The day before the first of a month, and a date after now.
        {epochAt(2024, 2, 29, 18, 0), dateAt(2024, 3, 1, 8, 0), "Yesterday at 6:00 PM"},
        {epochAt(2024, 3, 11, 9, 5), mapperNow, "Mar 11, 2024 at 9:05 AM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(englishDates.label(c.started, c.now), QString::fromUtf8(c.expected));
    }
}

// The locale supplies the date and time patterns, here 07.03.2024 and a 24-hour clock. The words
// "Today" and "at" do not come from the QLocale, so they stay English in this test.
TEST(HistoryDateFormatterTest, OtherLanguagesUseTheirOwnFormsAndFarDatesStayDates) {
    const HistoryDateFormatter german(QLocale(QLocale::German, QLocale::Germany), mapperZone);
    EXPECT_EQ(german.label(epochAt(2024, 3, 7, 9, 5), mapperNow), QStringLiteral("07.03.2024 at 09:05"));
    EXPECT_EQ(german.label(epochAt(2024, 3, 10, 21, 5), mapperNow), QStringLiteral("Today at 21:05"));
    // The largest start time must end at a far but printable date instead of overflowing.
    // Converted to a signed count it would be -1, one second before the epoch, and read as Jan 1,
    // 1970 at 12:59 AM in this zone.
    const QString far = englishDates.label(UINT64_MAX, mapperNow);
    EXPECT_EQ(far, QStringLiteral("Jan 1, 9999 at 12:59 AM"));
}

// Maps one item per case and checks its list, reason and recovery actions. The result alone does
// not decide them: a denied "r0" offers no action in a cleanup and the Full Disk Access settings
// in an uninstall, while a denied "bundle" offers App Management, Finder and a retry, in that
// order.
TEST(LiveHistoryMapperTest, EachResultGoesToItsListWithItsReason) {
    const std::vector<RecoveryAction> none;
    const std::vector<RecoveryAction> tryAgain{RecoveryAction{RecoveryAction::TryAgain{}}};
    const std::vector<RecoveryAction> fullDiskAccess{
        RecoveryAction{RecoveryAction::OpenPrivacySettings{PrivacyPane::fullDiskAccess}}};
    const std::vector<RecoveryAction> bundleDenied{
        RecoveryAction{RecoveryAction::OpenPrivacySettings{PrivacyPane::appManagement}},
        RecoveryAction{RecoveryAction::ShowInFinder{}}, RecoveryAction{RecoveryAction::TryAgain{}}};
    // The values index the lists array in the loop below, so both must keep the same order: items
    // 0, skipped 1, errors 2, unconfirmed 3.
    enum class List { items, skipped, errors, unconfirmed };
    struct Case {
        const char* name;
        OperationKind kind;
        const char* itemId;
        HistoryItemResult result;
        List list;
        // Empty for the items that were moved or deleted, since a success needs no explanation.
        std::optional<QString> reason;
        std::vector<RecoveryAction> recovery;
    };
    const Case cases[] = {
        {"a blocked bundle", OperationKind::Uninstall, "bundle",
         HistoryItemResultSkipped{SkipReason::UninstallBlocked}, List::skipped,
         QStringLiteral("Not removed - the app changed or was opened"), tryAgain},
        {"a blocked cleanup item", OperationKind::Cleanup, "bundle",
         HistoryItemResultSkipped{SkipReason::UninstallBlocked}, List::skipped,
         QStringLiteral("Not removed - the app changed or was opened"), none},
        {"a cleanup item whose exclusions could not be checked", OperationKind::Cleanup, "r0",
         HistoryItemResultSkipped{SkipReason::ExclusionsNotChecked}, List::skipped,
         QStringLiteral("Not cleaned - your exclusions could not be checked"), none},
        {"a denied cleanup item", OperationKind::Cleanup, "r0", HistoryItemResultPermissionDenied{},
         List::errors, QStringLiteral("Permission denied - check folder access or Full Disk Access"), none},
        {"a denied uninstall item", OperationKind::Uninstall, "r0", HistoryItemResultPermissionDenied{},
         List::errors, QStringLiteral("Permission denied - check folder access or Full Disk Access"),
         fullDiskAccess},
        {"a denied bundle", OperationKind::Uninstall, "bundle", HistoryItemResultPermissionDenied{},
         List::errors,
         QStringLiteral(
             "Permission denied - allow Morvane under App Management in Privacy & Security, or remove "
             "the app in Finder"),
         bundleDenied},
        {"a bundle in use", OperationKind::Uninstall, "bundle", HistoryItemResultInUse{}, List::errors,
         QStringLiteral("In use by an app - close it and try again"), tryAgain},
        {"an excluded item", OperationKind::Cleanup, "r0", HistoryItemResultSkipped{SkipReason::UserExcluded},
         List::skipped, QStringLiteral("Excluded by you"), none},
        {"without a journal", OperationKind::Cleanup, "r0",
         HistoryItemResultSkipped{SkipReason::JournalUnavailable}, List::skipped,
         QStringLiteral("Not cleaned - the cleanup history could not be saved"), none},
        {"left with its bundle", OperationKind::Uninstall, "r0",
         HistoryItemResultSkipped{SkipReason::BundleNotRemoved}, List::skipped,
         QStringLiteral("Left in place - the app itself was not removed"), none},
        {"partly deleted", OperationKind::PermanentDelete, "r0", HistoryItemResultDeleteFailed{true},
         List::errors, QStringLiteral("Could not be fully deleted - part of it may already be gone"), none},
        {"not deleted", OperationKind::PermanentDelete, "r0", HistoryItemResultDeleteFailed{false},
         List::errors, QStringLiteral("Could not be deleted"), none},
        {"gone", OperationKind::Cleanup, "r0", HistoryItemResultGone{}, List::errors,
         QStringLiteral("Already gone"), none},
        {"changed", OperationKind::Cleanup, "r0", HistoryItemResultChangedSinceScan{}, List::errors,
         QStringLiteral("Changed since the scan - scan again"), none},
        {"protected", OperationKind::Cleanup, "r0", HistoryItemResultProtected{}, List::errors,
         QStringLiteral("Protected - never offered for cleaning"), none},
        {"timed out", OperationKind::Cleanup, "r0", HistoryItemResultTimedOut{}, List::unconfirmed,
         QStringLiteral("No answer from the disk - check the Trash before trying again"), none},
        {"interrupted", OperationKind::Cleanup, "r0", HistoryItemResultInterrupted{ReconciledState::Missing},
         List::unconfirmed, QStringLiteral("Outcome unknown"), none},
        {"not recorded", OperationKind::Uninstall, "bundle", HistoryItemResultNotRecorded{},
         List::unconfirmed, QStringLiteral("Outcome unknown"), none},
        {"moved", OperationKind::Cleanup, "r0", HistoryItemResultMoved{}, List::items, std::nullopt, none},
        {"deleted", OperationKind::PermanentDelete, "r0", HistoryItemResultDeleted{}, List::items,
         std::nullopt, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The item reports InTrash whatever its result, so a list or count taken from its
        // whereabouts instead of its result would fail here.
        const HistoryEntry entry =
            mapped(historyOperation(c.kind, HistoryOperationStatus::CompletedWithIssues,
                                    {historyItem("A", c.result, WhereNow::InTrash, c.itemId)}));
        const std::vector<HistoryLine>* lists[] = {&entry.items, &entry.skipped, &entry.errors,
                                                   &entry.unconfirmed};
        // Looks at the empty lists too, so an item that lands in two lists is caught. It has to be
        // ASSERT, because front() on an empty vector is undefined; a failure ends the whole test,
        // later cases included.
        for (int list = 0; list < 4; ++list) {
            ASSERT_EQ(lists[list]->size(), list == static_cast<int>(c.list) ? 1u : 0u) << "list " << list;
        }
        const HistoryLine& line = lists[static_cast<int>(c.list)]->front();
        EXPECT_EQ(line,
                  (HistoryLine{
                      .name = QStringLiteral("A"),
                      .allocation = AllocationPresentation{AllocationPresentation::Measured{ByteSize{1000}}},
                      .reason = c.reason,
                      .path = std::nullopt,
                      .recovery = c.recovery}));
        EXPECT_EQ(entry.total, 1);
        // The total covers the items of the operation, the count just those that were moved or
        // deleted: a denied item gives total 1 and count 0.
        EXPECT_EQ(entry.count, c.list == List::items ? 1 : 0);
    }
}

// The note is built from parts joined by a space. A stopped operation reports its cancelled items,
// an interrupted one tallies the reconciled states, and an item that changed while being moved
// adds a sentence under its own name. The last but one case has all its parts in sequence: one
// cancelled item, then A, then B. Ordinary issues alone give no note.
TEST(LiveHistoryMapperTest, NotesOfStoppedInterruptedAndChangedOperations) {
    const auto cancelled = [](const char* name) { return historyItem(name, HistoryItemResultCancelled{}); };
    // The tally has a fixed order, whatever the order of the items: in place, no longer there,
    // replaced, not checked. States without items are left out, so InPlace, Unverifiable, InPlace
    // gives "2 still in place, 1 could not be checked".
    const auto interrupted = [](ReconciledState state) {
        return historyItem("x", HistoryItemResultInterrupted{state});
    };
    using enum HistoryOperationStatus;
    using enum ReconciledState;
    struct Case {
        const char* name;
        HistoryOperation operation;
        std::optional<QString> note;
        // An interrupted operation with no known move reads "Outcome unknown", not "Nothing was
        // moved". Items that changed while being moved count as moved and cancelled ones do not: A
        // in the Trash, B gone and one cancelled item give 1 of 2, not 1 of 3.
        QString where;
    };
    const Case cases[] = {
        {"three cancelled",
         historyOperation(OperationKind::Cleanup, Stopped, {cancelled("a"), cancelled("b"), cancelled("c")}),
         QStringLiteral(
             "3 items were not processed because you stopped the operation. They are still in place."),
         QStringLiteral("Nothing was moved")},
        {"one cancelled", historyOperation(OperationKind::Cleanup, Stopped, {cancelled("a")}),
         QStringLiteral("1 item was not processed because you stopped the operation. It is still in place."),
         QStringLiteral("Nothing was moved")},
        {"stopped before any was cancelled", historyOperation(OperationKind::Cleanup, Stopped, {}),
         QStringLiteral(
             "0 items were not processed because you stopped the operation. They are still in place."),
         QStringLiteral("Nothing was moved")},
        {"interrupted, two in place and one unchecked",
         historyOperation(OperationKind::Cleanup, Interrupted,
                          {interrupted(InPlace), interrupted(Unverifiable), interrupted(InPlace)}),
         QStringLiteral(
             "This cleanup was interrupted. Some item outcomes could not be confirmed. Items: 2 still in "
             "place, 1 could not be checked."),
         QStringLiteral("Outcome unknown")},
        {"interrupted, each state once",
         historyOperation(
             OperationKind::Uninstall, Interrupted,
             {interrupted(Unverifiable), interrupted(Replaced), interrupted(Missing), interrupted(InPlace)}),
         QStringLiteral(
             "This cleanup was interrupted. Some item outcomes could not be confirmed. Items: 1 still in "
             "place, 1 no longer at their original location, 1 replaced by a different file, 1 could not "
             "be checked."),
         QStringLiteral("Outcome unknown")},
        {"interrupted without reconciled items",
         historyOperation(OperationKind::Cleanup, Interrupted,
                          {historyItem("x", HistoryItemResultNotRecorded{})}),
         QStringLiteral("This cleanup was interrupted. Some item outcomes could not be confirmed."),
         QStringLiteral("Outcome unknown")},
        {"one changed while moved",
         historyOperation(OperationKind::Cleanup, Completed,
                          {historyItem("A", HistoryItemResultMovedChanged{}, WhereNow::InTrash)}),
         QStringLiteral("A: Moved to Trash, but the file changed while cleaning - check it in the Trash"),
         QStringLiteral("In the Trash")},
        {"stopped with a changed item",
         historyOperation(
             OperationKind::Cleanup, Stopped,
             {historyItem("A", HistoryItemResultMovedChanged{}, WhereNow::InTrash), cancelled("b"),
              historyItem("B", HistoryItemResultMovedChanged{}, WhereNow::Gone)}),
         QStringLiteral(
             "1 item was not processed because you stopped the operation. It is still in place. A: Moved "
             "to Trash, but the file changed while cleaning - check it in the Trash B: Moved to Trash, but "
             "the file changed while cleaning - check it in the Trash"),
         QStringLiteral("1 of 2 still in the Trash")},
        {"completed with issues",
         historyOperation(OperationKind::Cleanup, CompletedWithIssues,
                          {historyItem("a", HistoryItemResultGone{})}),
         std::nullopt, QStringLiteral("Nothing was moved")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HistoryEntry entry = mapped(c.operation);
        EXPECT_EQ(entry.note, c.note);
        EXPECT_EQ(entry.where, c.where);
    }
    // Needs the case with three cancelled items to stay first in the table.
    const HistoryEntry stopped = mapped(cases[0].operation);
    EXPECT_EQ(stopped.total, 3) << "cancelled items count in the total";
    EXPECT_TRUE(stopped.items.empty() && stopped.skipped.empty() && stopped.errors.empty() &&
                stopped.unconfirmed.empty())
        << "but get no line";
}

// One item found in the Trash is enough for inTrash, and the others turn the text into a fraction:
// one there and one unknown reads "1 of 2 still in the Trash". With none found there, unknown
// items outweigh those put back, because they might still be in the Trash; without unknown items
// the text says that they are no longer there.
TEST(LiveHistoryMapperTest, WhereTheMovedItemsAreNow) {
    using enum WhereNow;
    struct Case {
        std::vector<WhereNow> places;
        const char* where;
        bool inTrash;
    };
    const Case cases[] = {
        {{InTrash, InTrash, Gone, Gone, Gone}, "2 of 5 still in the Trash", true},
        {{Gone, Gone, Gone, Gone, Gone}, "No longer in the Trash", false},
        {{PutBack, PutBack, PutBack, Unknown, Unknown}, "Could not be checked", false},
        {{PutBack, Gone}, "No longer in the Trash", false},
        {{Unknown, Unknown}, "Could not be checked", false},
        {{InTrash, InTrash}, "In the Trash", true},
        {{InTrash, Unknown}, "1 of 2 still in the Trash", true},
    };
    for (const Case& c : cases) {
        std::vector<HistoryItem> items;
        // The items share one name and id, so the counts below also show that equal items are not
        // merged.
        for (WhereNow place : c.places) items.push_back(historyItem("i", HistoryItemResultMoved{}, place));
        const HistoryEntry entry =
            mapped(historyOperation(OperationKind::Cleanup, HistoryOperationStatus::Completed, items));
        EXPECT_EQ(entry.where, QString::fromUtf8(c.where));
        EXPECT_EQ(entry.inTrash, c.inTrash) << c.where;
        // Counts what was moved, not what is still there: five items gone from the Trash still
        // give 5.
        EXPECT_EQ(entry.count, static_cast<std::int64_t>(c.places.size()));
    }
}

// The text depends on the number deleted, on partial failures and on whether the outcome is known.
// Two deleted and one plain failure give "2 of 3 items"; if that failure was partial, the fraction
// gives way to a warning. An operation without items reads as unknown when it was interrupted, but
// as "Nothing was deleted" when it completed.
TEST(LiveHistoryMapperTest, WhatAPermanentDeleteLeft) {
    // InTrash contradicts the deletion; the check of inTrash below needs it to show that the
    // mapper does not go by it for this kind of operation.
    const auto deleted = [] { return historyItem("d", HistoryItemResultDeleted{}, WhereNow::InTrash); };
    const auto failed = [](bool partial) { return historyItem("f", HistoryItemResultDeleteFailed{partial}); };
    using enum HistoryOperationStatus;
    struct Case {
        HistoryOperationStatus status;
        std::vector<HistoryItem> items;
        const char* where;
    };
    const Case cases[] = {
        {CompletedWithIssues, {deleted(), deleted(), failed(false)}, "2 of 3 items permanently deleted"},
        {CompletedWithIssues,
         {deleted(), deleted(), failed(true)},
         "2 items permanently deleted. Some items may have been partially deleted"},
        {CompletedWithIssues,
         {deleted(), failed(true)},
         "1 item permanently deleted. Some items may have been partially deleted"},
        {Completed, {deleted(), deleted()}, "Permanently deleted"},
        {CompletedWithIssues, {failed(false)}, "Nothing was deleted"},
        {Interrupted, {}, "Deletion outcome unknown"},
        {Completed, {}, "Nothing was deleted"},
        {Interrupted,
         {deleted(), historyItem("t", HistoryItemResultTimedOut{})},
         "1 item permanently deleted. Deletion outcome unknown"},
        {Interrupted, {historyItem("n", HistoryItemResultNotRecorded{})}, "Deletion outcome unknown"},
    };
    for (const Case& c : cases) {
        const HistoryEntry entry =
            mapped(historyOperation(OperationKind::PermanentDelete, c.status, c.items));
        EXPECT_EQ(entry.where, QString::fromUtf8(c.where));
        EXPECT_FALSE(entry.inTrash) << "deleted items are never in the Trash, whatever they report";
        EXPECT_TRUE(entry.permanent);
    }
}

// Covers the entry fields that the tables above leave out. It uses entries() with two operations,
// so it also shows that the result keeps the order in which they were passed.
TEST(LiveHistoryMapperTest, TheEntryOfAnOperation) {
    HistoryOperation uninstall =
        historyOperation(OperationKind::Uninstall, HistoryOperationStatus::Completed,
                         {historyItem("Editor.app", HistoryItemResultMoved{}, WhereNow::InTrash, "bundle")});
    uninstall.operationId = "op-9";
    // The item itself holds a measured 1000, so expecting an estimate of 4096 shows that the
    // amount of the entry comes from the operation and is not summed from its items.
    uninstall.movedAllocation = AllocationAmountEstimated{4096};
    HistoryOperation cleanup = historyOperation(OperationKind::Cleanup, HistoryOperationStatus::Stopped, {});
    cleanup.movedAllocation = AllocationAmountUnavailable{};

    const std::vector<HistoryEntry> entries =
        LiveHistoryMapper::entries({uninstall, cleanup}, englishDates, mapperNow);
    ASSERT_EQ(entries.size(), 2u);
    const HistoryEntry& first = entries[0];
    EXPECT_EQ(first.id, QStringLiteral("op-9"));
    EXPECT_EQ(first.type, QStringLiteral("Uninstall"));
    EXPECT_EQ(first.icon, QStringLiteral("apps"));
    EXPECT_EQ(first.date, QStringLiteral("Today at 9:05 AM"));
    // The unformatted start time goes along with the label, because texts such as "Today" and "Mar
    // 7" do not sort by date.
    EXPECT_EQ(first.sortDate, dateAt(2024, 3, 10, 9, 5));
    EXPECT_EQ(first.allocation, AllocationPresentation{AllocationPresentation::Estimated{ByteSize{4096}}});
    EXPECT_EQ(first.status, HistoryStatus::completed);
    EXPECT_EQ(first.where, QStringLiteral("In the Trash"));
    EXPECT_TRUE(first.inTrash);
    EXPECT_FALSE(first.permanent || first.emptied || first.scanOnly);
    EXPECT_TRUE(first.notDone.empty());
    EXPECT_EQ(first.freedNow, std::nullopt);
    EXPECT_EQ(entries[1].type, QStringLiteral("Cleanup"));
    EXPECT_EQ(entries[1].icon, QStringLiteral("cleaning_services"));
    EXPECT_EQ(entries[1].status, HistoryStatus::stopped);
    EXPECT_EQ(entries[1].allocation, AllocationPresentation{});

    // Needs no items, as type and icon follow from the kind.
    HistoryOperation permanent =
        historyOperation(OperationKind::PermanentDelete, HistoryOperationStatus::Completed, {});
    EXPECT_EQ(mapped(permanent).type, QStringLiteral("Permanent delete"));
    EXPECT_EQ(mapped(permanent).icon, QStringLiteral("delete_forever"));
}

}  // namespace
}  // namespace mvcore
