/*
 * Checks how history entries turn into the rows, subtitle and detail pane of the history screen.
 * The tests build a `HistoryViewModel` either from a plain list of entries, through a helper that
 * can name the current entry and a table sort, or from a preset `AppState`, and compare its
 * finished texts, icons and tones. Many expectations lean on the shared demo history of five
 * entries, so an edit to that data shifts the ids, counts and sizes here. Tests that need other
 * entries copy the list or build their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/preset_view_models/HistoryViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {
namespace preset_history_view_model_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

// Hands out the shared pointer by const reference, so the demo data is common to the tests; a test
// that alters entries works on its own copy of the list.
const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

// Leaves `current` unset unless a test names an id, and the view then falls back to the first
// entry. The fixed `false` gives the wide layout; the empty-history test passes `true` and gets
// `isWide` false.
HistoryViewModel model(const std::vector<HistoryEntry>& entries,
                       const std::optional<QString>& current = std::nullopt,
                       const std::optional<TableSort>& sort = std::nullopt) {
    return HistoryViewModel(entries, HistoryUI{.current = current}, false, sort);
}

// Returns a reference into `view`, so the view must outlive the result. A missing id records a
// failure without stopping the test and yields a default row, which keeps the caller's next reads
// valid.
const HistoryRowModel& rowOf(const HistoryViewModel& view, const QString& id) {
    const auto found = std::find_if(view.rows.begin(), view.rows.end(),
                                    [&](const HistoryRowModel& row) { return row.id == id; });
    if (found != view.rows.end()) return *found;
    ADD_FAILURE() << "no row " << id.toStdString();
    static const HistoryRowModel missing;
    return missing;
}

// Collects ids in row order, so a single comparison catches a missing, a wrong and a second
// current row alike.
std::vector<QString> currentIDs(const HistoryViewModel& view) {
    std::vector<QString> ids;
    for (const HistoryRowModel& row : view.rows) {
        if (row.isCurrent) ids.push_back(row.id);
    }
    return ids;
}

// With no current id, h1 is both marked in the rows and shown in the detail. The row carries "44"
// and "15.0 GB" apart, while the detail joins them into one text.
TEST(PresetHistoryViewModelTest, TheDemoHistoryDetailsItsFirstEntry) {
    const HistoryViewModel view = model(demo()->history);
    EXPECT_EQ(view.subtitle, u"5 operations"_s);
    EXPECT_FALSE(view.isEmpty);
    EXPECT_TRUE(view.isWide);
    ASSERT_EQ(view.rows.size(), 5U);
    EXPECT_EQ(currentIDs(view), std::vector<QString>{u"h1"_s});
    // Ends the test when there is no detail, since the next line dereferences the optional.
    ASSERT_TRUE(view.detail.has_value());
    const HistoryDetailModel& detail = *view.detail;
    EXPECT_EQ(detail.type, u"Emptied Trash"_s);
    EXPECT_EQ(detail.verb, u"Deleted"_s);
    EXPECT_EQ(detail.moved, u"44 items · 15.0 GB"_s);
    EXPECT_TRUE(detail.gone);
    EXPECT_EQ(detail.note, *demo()->history.front().note);
    EXPECT_EQ(detail.status, HistoryStatusModel(HistoryStatus::completed));
    EXPECT_EQ(detail.deletionNotice, demo()->history.front().deletionNotice());
    EXPECT_EQ(rowOf(view, u"h1"_s).count, u"44"_s);
    EXPECT_EQ(rowOf(view, u"h1"_s).size, u"15.0 GB"_s);
}

// A cancelled entry shows a dash for count and size in its row, but words in the detail: "Changed"
// with "Nothing" after it.
TEST(PresetHistoryViewModelTest, TheCancelledScanChangedNothing) {
    const HistoryViewModel view = model(demo()->history, u"h3"_s);
    const HistoryRowModel& row = rowOf(view, u"h3"_s);
    EXPECT_EQ(row.count, u"-"_s);
    EXPECT_EQ(row.size, u"-"_s);
    EXPECT_EQ(row.status, (HistoryStatusModel(HistoryStatus::cancelled)));
    EXPECT_EQ(row.status.label, u"Cancelled"_s);
    EXPECT_EQ(row.status.icon, u"cancel"_s);
    EXPECT_EQ(row.status.tone, Tone::secondary);
    ASSERT_TRUE(view.detail.has_value());
    EXPECT_EQ(view.detail->verb, u"Changed"_s);
    EXPECT_EQ(view.detail->moved, u"Nothing"_s);
    EXPECT_FALSE(view.detail->gone);
}

TEST(PresetHistoryViewModelTest, ASkippedLineIsAnIssueWithoutRecovery) {
    const HistoryViewModel view = model(demo()->history, u"h4"_s);
    ASSERT_TRUE(view.detail.has_value());
    ASSERT_EQ(view.detail->issues.size(), 1U);
    EXPECT_EQ(view.detail->issues[0], (HistoryIssueModel{.name = u"Invoice_0824.pdf (copy on Desktop)"_s,
                                                         .reason = u"No longer at this location."_s,
                                                         .icon = u"skip_next"_s,
                                                         .tone = Tone::secondary,
                                                         .recovery = {}}));
    EXPECT_EQ(view.detail->skippedCount, u"1"_s);
    EXPECT_EQ(view.detail->errorCount, u"0"_s);
    EXPECT_EQ(view.detail->verb, u"Moved to Trash"_s);
    // `gone` is true although the verb says "Moved to Trash", so it can't be derived from the verb
    // alone.
    EXPECT_TRUE(view.detail->gone) << "the Trash was emptied since";
    EXPECT_EQ(view.detail->items.size(), 3U);
}

// Uses a hand-made entry with one skipped and one failed line, because the order and the recovery
// can be pinned only when both kinds are present.
TEST(PresetHistoryViewModelTest, SkippedLinesComeBeforeErrorsWhichKeepTheirRecovery) {
    const RecoveryAction openSettings{
        RecoveryAction::OpenPrivacySettings{.pane = PrivacyPane::fullDiskAccess}};
    const HistoryEntry entry = HistoryEntry::make({
        .id = u"x"_s,
        .type = u"Cleanup"_s,
        .count = 1,
        .status = HistoryStatus::completedWithIssues,
        .skipped = {HistoryLine::make({.name = u"skipped"_s})},
        .errors = {HistoryLine::make(
            {.name = u"failed"_s, .reason = u"Denied"_s, .recovery = {openSettings}})},
        .allocation = AllocationPresentation{AllocationPresentation::Estimated{ByteSize{1500000}}},
    });
    const HistoryViewModel view = model({entry});
    ASSERT_EQ(view.detail->issues.size(), 2U);
    EXPECT_EQ(view.detail->issues[0].name, u"skipped"_s);
    // The skipped line was made without a reason, and the issue leaves it empty instead of filling
    // in a stock text.
    EXPECT_EQ(view.detail->issues[0].reason, QString());
    EXPECT_EQ(view.detail->issues[1], (HistoryIssueModel{.name = u"failed"_s,
                                                         .reason = u"Denied"_s,
                                                         .icon = u"error"_s,
                                                         .tone = Tone::danger,
                                                         .recovery = {openSettings}}));
    // Sizes use decimal units: 1,500,000 bytes divided by 1,000,000 gives 1.5 MB. An estimated
    // allocation puts its word before the amount in the row and in the detail.
    EXPECT_EQ(view.rows[0].size, u"Estimated 1.5 MB"_s);
    EXPECT_EQ(view.detail->moved, u"1 items · Estimated 1.5 MB"_s);
    EXPECT_EQ(view.subtitle, u"1 operations"_s);
}

TEST(PresetHistoryViewModelTest, APermanentDeletionWithIssuesConfirmsOnlyPartAndIsNotGone) {
    // A copy, so changing the first entry leaves the shared demo data as it was for the other
    // tests.
    std::vector<HistoryEntry> entries = demo()->history;
    entries.front().status = HistoryStatus::completedWithIssues;
    const HistoryViewModel view = model(entries);
    EXPECT_EQ(view.detail->moved, u"44 confirmed items · 15.0 GB"_s);
    EXPECT_FALSE(view.detail->gone);

    // A default allocation means that no size is known, which reads "Unavailable" and not a zero
    // size.
    entries.front().allocation = AllocationPresentation{};
    EXPECT_EQ(model(entries).rows[0].size, u"Unavailable"_s);
}

TEST(PresetHistoryViewModelTest, TheStatusTable) {
    struct Case {
        HistoryStatus status;
        QString label;
        QString icon;
        Tone tone;
    };
    // Completed with issues and interrupted share icon and tone, so their label alone tells them
    // apart. A status added to the enum needs its own line here to be covered.
    const Case cases[] = {
        {HistoryStatus::completed, u"Completed"_s, u"check_circle"_s, Tone::ok},
        {HistoryStatus::completedWithIssues, u"Completed with issues"_s, u"error"_s, Tone::warn},
        {HistoryStatus::stopped, u"Stopped"_s, u"pause_circle"_s, Tone::warn},
        {HistoryStatus::cancelled, u"Cancelled"_s, u"cancel"_s, Tone::secondary},
        {HistoryStatus::interrupted, u"Interrupted"_s, u"error"_s, Tone::warn},
    };
    for (const Case& c : cases) {
        const HistoryStatusModel status(c.status);
        EXPECT_EQ(status.label, c.label);
        EXPECT_EQ(status.icon, c.icon);
        EXPECT_EQ(status.tone, c.tone);
    }
}

// Covers two ways to have no detail: no entries at all, and a current id that matches none of
// them.
TEST(PresetHistoryViewModelTest, AnEmptyHistoryOrAnUnknownCurrentHasNoDetail) {
    const HistoryViewModel empty(AppState::preset(P::historyEmpty, demo()), {}, true, std::nullopt);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_FALSE(empty.detail.has_value());
    EXPECT_TRUE(empty.isEmpty);
    EXPECT_FALSE(empty.isWide);
    EXPECT_EQ(empty.subtitle, QString());

    // An unknown id doesn't fall back to the first entry as an unset one does: the five rows stay,
    // but none is current.
    const HistoryViewModel unknown = model(demo()->history, u"gone"_s);
    EXPECT_EQ(unknown.rows.size(), 5U);
    EXPECT_TRUE(currentIDs(unknown).empty());
    EXPECT_FALSE(unknown.detail.has_value());
}

// The default current entry is taken from the list as given, not from the sorted rows. Ascending
// by size moves h1 to the end, yet it stays current and keeps the detail.
TEST(PresetHistoryViewModelTest, SortingKeepsTheFirstEntryOfTheListCurrent) {
    const HistoryViewModel view =
        model(demo()->history, std::nullopt, TableSort(ResultTableColumn::size, false));
    EXPECT_NE(view.rows.front().id, u"h1"_s) << "the largest entry comes last";
    EXPECT_EQ(currentIDs(view), std::vector<QString>{u"h1"_s});
    EXPECT_EQ(view.detail->type, u"Emptied Trash"_s);
}

// Builds from the whole state, not from the demo list: the stopped operation stands in front of
// the five demo entries, which makes six, and as the first entry it gets the detail.
TEST(PresetHistoryViewModelTest, AStoppedOperationNotesWhatItLeftInPlace) {
    const AppState state = AppState::preset(P::resultStopped, demo());
    const HistoryViewModel view(state, {}, false, std::nullopt);
    EXPECT_EQ(view.subtitle, u"6 operations"_s);
    ASSERT_TRUE(view.detail.has_value());
    EXPECT_EQ(view.rows.front().id, u"op5"_s);
    EXPECT_EQ(view.detail->note,
              u"24 items were not processed because you stopped the operation. They are still in place."_s);
}

}  // namespace preset_history_view_model_test
}  // namespace
}  // namespace mvcore::preset
