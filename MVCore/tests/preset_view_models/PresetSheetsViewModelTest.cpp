/*
 * Checks the titles, counts, sizes and tones that SheetsViewModel derives from an AppState for the
 * confirm, progress, result and permanent sheets. Most tests take a preset state, replace its
 * operation or edit its result, and read the optional model that belongs to the open sheet. Two
 * tests also run an AppStore over mock services. One empties the Trash; the other follows an
 * uninstall from the selected app through confirmation and scheduler steps to the result and the
 * history.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/AppsViewModel.h"
#include "MVCore/preset_view_models/HistoryViewModel.h"
#include "MVCore/preset_view_models/SheetsViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {
namespace preset_sheets_view_model_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

// How far the manual scheduler is advanced per step. The uninstall test takes five steps for five
// items, so one step has to be enough to move one item.
constexpr double operationTick = 0.26;

const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

// Returns a fresh state by value, which lets the tests below edit its operation, result or sheet
// freely.
AppState preset(ScreenPreset screen) {
    return AppState::preset(screen, demo());
}

// Sizes are decimal: 1 means 1,000,000 bytes, and 1000 is shown as 1.00 GB. The path is built from
// the name, so items need different names to have different paths. The overlap flag marks an item
// found in more than one section.
OperationItem item(const QString& name, const QString& group, double megabytes, bool overlap = false) {
    return OperationItem{.path = u"~/"_s + name,
                         .name = name,
                         .size = ByteSize{static_cast<std::uint64_t>(megabytes * 1000 * 1000)},
                         .module = Module::cleanup,
                         .group = group,
                         .overlap = overlap};
}

// The confirm preset only supplies the surrounding state. Sheet and operation are both replaced,
// so this serves the progress sheet as well.
AppState withOperation(Sheet sheet, Operation operation) {
    AppState state = preset(P::confirm);
    state.sheet = sheet;
    state.operation = std::move(operation);
    return state;
}

// Choice of the sheet.

TEST(PresetSheetsViewModelTest, OnlyTheOpenSheetsModelIsBuilt) {
    // No sheet is open in this preset, so the model must equal one built from nothing.
    EXPECT_EQ(SheetsViewModel(preset(P::apps)), SheetsViewModel());

    const SheetsViewModel confirm(preset(P::confirm));
    EXPECT_EQ(confirm.sheet(), Sheet::confirm);
    EXPECT_TRUE(confirm.confirm().has_value());
    // The other three models have to stay empty while the confirmation is open.
    EXPECT_FALSE(confirm.progress() || confirm.result() || confirm.permanent());

    // Without an operation the sheet is still reported as open, but there is no model for its
    // content.
    AppState progress = preset(P::progress);
    progress.operation.reset();
    EXPECT_EQ(SheetsViewModel(progress).sheet(), Sheet::progress);
    EXPECT_FALSE(SheetsViewModel(progress).progress().has_value());

    AppState result = preset(P::resultSuccess);
    result.result.reset();
    EXPECT_FALSE(SheetsViewModel(result).result().has_value());

    // The confirmation differs from the progress sheet here: without an operation it still has a
    // model, with a count of 0 and no groups.
    AppState bare = preset(P::confirm);
    bare.operation.reset();
    ASSERT_TRUE(SheetsViewModel(bare).confirm().has_value());
    EXPECT_EQ(SheetsViewModel(bare).confirm()->title, u"Move 0 items to the Trash?"_s);
    EXPECT_TRUE(SheetsViewModel(bare).confirm()->groups.empty());
}

// Confirmation.

TEST(PresetSheetsViewModelTest, TheConfirmationGroupsTheDemoOperationBySection) {
    // The model is copied out of the temporary SheetsViewModel, so it stays valid for the rest of
    // the test.
    const ConfirmSheetModel confirm = *SheetsViewModel(preset(P::confirm)).confirm();
    EXPECT_EQ(confirm.title, u"Move 33 items to the Trash?"_s);
    EXPECT_EQ(confirm.count, u"33"_s);
    // The group counts add up to the 33 items in the title: 12 + 6 + 6 + 9. Their rounded sizes
    // add up to about 47.2 GB, the total that the progress sheet shows.
    const std::vector<SheetGroupModel> groups{
        {.label = u"Cleanup"_s, .count = u"12 items"_s, .size = u"7.08 GB"_s},
        {.label = u"Duplicates"_s, .count = u"6 items"_s, .size = u"3.33 GB"_s},
        {.label = u"Leftovers"_s, .count = u"6 items"_s, .size = u"6.33 GB"_s},
        {.label = u"Developer Files"_s, .count = u"9 items"_s, .size = u"30.5 GB"_s},
    };
    EXPECT_EQ(confirm.groups, groups);
    EXPECT_FALSE(confirm.isExpanded);
    EXPECT_EQ(confirm.expandLabel, u"Show all 33 items"_s);
    // The items are present even while the list is collapsed. Expanding changes the flag and the
    // label, not the data.
    EXPECT_EQ(confirm.items.size(), 33U);
    EXPECT_EQ(confirm.overlapNote,
              u"1 item was found in more than one section. It is listed and counted once."_s);
    // Only the start of the text is compared, and its size is taken from the model, so text and
    // size field cannot drift apart.
    EXPECT_TRUE(confirm.text.startsWith(u"About "_s + confirm.size + u" will be moved."_s))
        << confirm.text.toStdString();
    EXPECT_FALSE(confirm.isStale);

    const ConfirmSheetModel expanded = *SheetsViewModel(preset(P::confirmExpanded)).confirm();
    EXPECT_TRUE(expanded.isExpanded);
    EXPECT_EQ(expanded.expandLabel, u"Hide items"_s);
    EXPECT_TRUE(SheetsViewModel(preset(P::confirmStale)).confirm()->isStale);
}

TEST(PresetSheetsViewModelTest, GroupsKeepTheirFirstPositionAndCountsTheirWording) {
    // The fourth item returns to the first section after two others. It must join that group
    // instead of opening a new one at the end.
    Operation operation{.title = u"Cleanup"_s,
                        .list = {item(u"a"_s, u"Cleanup"_s, 1), item(u"b"_s, u"Duplicates"_s, 2, true),
                                 item(u"c"_s, u"Leftovers"_s, 3, true), item(u"d"_s, u"Cleanup"_s, 4)}};
    const ConfirmSheetModel confirm = *SheetsViewModel(withOperation(Sheet::confirm, operation)).confirm();
    ASSERT_EQ(confirm.groups.size(), 3U);
    // Items a and d, 1 MB and 4 MB, are merged into 2 items and 5.0 MB, and the group keeps the
    // position of a.
    EXPECT_EQ(confirm.groups[0],
              (SheetGroupModel{.label = u"Cleanup"_s, .count = u"2 items"_s, .size = u"5.0 MB"_s}));
    EXPECT_EQ(confirm.groups[1].count, u"1 item"_s);
    EXPECT_EQ(confirm.overlapNote,
              u"2 item was found in more than one section. It is listed and counted once."_s);

    operation.list = {item(u"a"_s, u"Cleanup"_s, 1)};
    const ConfirmSheetModel one = *SheetsViewModel(withOperation(Sheet::confirm, operation)).confirm();
    EXPECT_EQ(one.title, u"Move 1 items to the Trash?"_s);
    EXPECT_EQ(one.expandLabel, u"Show all 1 items"_s);
    // With no overlapping item the note is empty, which is how the model says that there is
    // nothing to show.
    EXPECT_EQ(one.overlapNote, QString());
}

TEST(PresetSheetsViewModelTest, AnUninstallIsTitledByItsOperationAndCountsTheRelatedItems) {
    // A scoped operation with an app ID is worded as an uninstall. The related items are counted
    // without the app itself, so two items give 1, while the size covers both: 1000 MB + 500 MB =
    // 1.50 GB.
    const Operation operation{
        .title = u"Uninstall Blender"_s,
        .list = {item(u"Blender.app"_s, u"Applications"_s, 1000), item(u"Caches"_s, u"Applications"_s, 500)},
        .scoped = true,
        .appID = u"blender"_s};
    const ConfirmSheetModel confirm = *SheetsViewModel(withOperation(Sheet::confirm, operation)).confirm();
    EXPECT_EQ(confirm.title, u"Uninstall Blender?"_s);
    EXPECT_EQ(confirm.text,
              u"The app and the 1 related items you selected will be moved to the Trash (1.50 GB). You "
              u"can put them back from the Trash until it’s emptied."_s);
    const ProgressSheetModel progress =
        *SheetsViewModel(withOperation(Sheet::progress, operation)).progress();
    // The progress sheet uses the operation's title without the question mark. The demo operation
    // in the next test gets a general title instead.
    EXPECT_EQ(progress.title, u"Uninstall Blender"_s);
}

// Progress.

TEST(PresetSheetsViewModelTest, TheProgressOfTheDemoOperation) {
    const ProgressSheetModel progress = *SheetsViewModel(preset(P::progress)).progress();
    EXPECT_EQ(progress.title, u"Moving items to the Trash"_s);
    EXPECT_EQ(progress.done, u"14"_s);
    EXPECT_EQ(progress.total, u"33"_s);
    // The fraction is rounded to three decimals: 14 / 33 = 0.42424… becomes 0.424.
    EXPECT_DOUBLE_EQ(progress.fraction, 0.424);
    EXPECT_EQ(progress.sizeLabel, u"9.18 GB of 47.2 GB"_s);
    // The index counts finished items and also picks the current one. Positions start at 0, so
    // with 14 done this is the fifteenth item.
    EXPECT_EQ(progress.current, u"Q3 Review.key"_s);
    EXPECT_EQ(progress.group, u"Duplicates"_s);
    EXPECT_FALSE(progress.isStopping);
    EXPECT_EQ(progress.stopLabel, u"Stop"_s);

    // Asking to stop only changes the label at first; the sheet stays open with its progress until
    // the operation ends.
    AppState stopping = preset(P::progress);
    stopping.operation->stopping = true;
    EXPECT_EQ(SheetsViewModel(stopping).progress()->stopLabel, u"Stopping…"_s);
}

// The index is held within the list before anything is derived from it. Index 9 of four items
// becomes 3, which gives 3 / 4 = 0.75, the current item d, and 1 + 2 + 3 = 6 MB of 10 MB done.
TEST(PresetSheetsViewModelTest, TheProgressPositionStaysWithinTheItems) {
    const Operation four{.list = {item(u"a"_s, u"Cleanup"_s, 1), item(u"b"_s, u"Cleanup"_s, 2),
                                  item(u"c"_s, u"Cleanup"_s, 3), item(u"d"_s, u"Cleanup"_s, 4)}};
    struct Case {
        const char* name;
        Operation operation;
        std::int64_t index;
        QString done;
        double fraction;
        QString current;
        QString sizeLabel;
    };
    // Three items give a fraction that does not end, so this case shows the rounding: 1 / 3
    // becomes 0.333.
    Operation three = four;
    three.list.pop_back();
    const Case cases[] = {
        {"start", four, 0, u"0"_s, 0.0, u"a"_s, u"Zero KB of 10 MB"_s},
        {"past the end", four, 9, u"3"_s, 0.75, u"d"_s, u"6.0 MB of 10 MB"_s},
        {"one third", three, 1, u"1"_s, 0.333, u"b"_s, u"1.0 MB of 6.0 MB"_s},
        // Over no items the position is held at 0 instead of −1.
        {"no items", Operation{}, 0, u"0"_s, 0.0, QString(), u"Zero KB of Zero KB"_s},
    };
    // Each case is copied because the table is const and the index still has to be written into
    // the operation.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.operation.index = c.index;
        const ProgressSheetModel progress =
            *SheetsViewModel(withOperation(Sheet::progress, c.operation)).progress();
        EXPECT_EQ(progress.done, c.done);
        // This comparison allows only a few units in the last place, so an unrounded 1 / 3 would
        // fail against 0.333.
        EXPECT_DOUBLE_EQ(progress.fraction, c.fraction);
        EXPECT_EQ(progress.current, c.current);
        // Without a current item there is no section to name either, so both texts must be empty.
        EXPECT_EQ(progress.group, c.current.isEmpty() ? QString() : u"Cleanup"_s);
        EXPECT_EQ(progress.sizeLabel, c.sizeLabel);
    }
}

// Results.

TEST(PresetSheetsViewModelTest, TheDemoResults) {
    const ResultSheetModel success = *SheetsViewModel(preset(P::resultSuccess)).result();
    EXPECT_EQ(success.title, u"Moved to the Trash"_s);
    EXPECT_EQ(success.text, u"All 33 items were moved to the Trash."_s);
    EXPECT_EQ(success.tone, Tone::ok);
    // Moving items to the Trash frees no space yet. That happens only on emptying it, which this
    // sheet therefore offers.
    EXPECT_EQ(success.freed, u"Zero KB"_s);
    EXPECT_TRUE(success.canEmptyTrash);
    EXPECT_TRUE(success.issues.empty());
    // The header is filled in even without issues, so whether to show it has to be decided by the
    // list, not by this text.
    EXPECT_EQ(success.issuesHeader, u"LEFT IN PLACE"_s);
    EXPECT_EQ(success.stoppedNote, QString());

    const ResultSheetModel partial = *SheetsViewModel(preset(P::resultPartial)).result();
    EXPECT_EQ(partial.title, u"Finished with 4 issues"_s);
    EXPECT_EQ(partial.tone, Tone::warn);
    // The numbers fit together: 30 items moved and 4 issues make up the 34 items of the operation.
    EXPECT_EQ(partial.movedCount, u"30 of 34 items"_s);
    ASSERT_EQ(partial.issues.size(), 4U);
    // Errors come first and skipped items after them, two of each. Kind, icon and tone all depend
    // on which of the two lists an issue comes from.
    for (std::size_t i = 0; i < 4; ++i) {
        const bool error = i < 2;
        EXPECT_EQ(partial.issues[i].kind, error ? u"Not moved"_s : u"Skipped"_s) << i;
        EXPECT_EQ(partial.issues[i].icon, error ? u"error"_s : u"skip_next"_s);
        EXPECT_EQ(partial.issues[i].tone, error ? Tone::danger : Tone::secondary);
    }

    // A stopped operation has a title and a note of its own. The items not reached are counted in
    // the note.
    const ResultSheetModel stopped = *SheetsViewModel(preset(P::resultStopped)).result();
    EXPECT_EQ(stopped.title, u"Stopped"_s);
    EXPECT_EQ(stopped.tone, Tone::warn);
    EXPECT_TRUE(stopped.isStopped);
    EXPECT_EQ(stopped.stoppedNote,
              u"24 items were not processed and are still in place. They stay selected if you "
              u"want to continue later."_s);
}

TEST(PresetSheetsViewModelTest, OneIssueIsSingularAndNoTrashMeansNoEmptying) {
    AppState state = preset(P::resultSuccess);
    // The preset has no issues, so this single error brings the count to one and selects the
    // singular title. The line has no size on purpose.
    state.result->errors = {HistoryLine::make({.name = u"Locked.pdf"_s, .reason = u"In use"_s})};
    ResultSheetModel result = *SheetsViewModel(state).result();
    EXPECT_EQ(result.title, u"Finished with 1 issue"_s);
    ASSERT_EQ(result.issues.size(), 1U);
    EXPECT_EQ(result.issues[0].reason, u"In use"_s);
    EXPECT_EQ(result.issues[0].size, MVFormat::size(std::nullopt))
        << "an unavailable size shows the placeholder";

    // With nothing added and the Trash marked as emptied, the sheet no longer offers to empty it,
    // although the result itself is unchanged.
    state.trashAdded = TrashTotals::zero;
    state.trashEmptied = true;
    EXPECT_FALSE(SheetsViewModel(state).result()->canEmptyTrash);
}

TEST(PresetSheetsViewModelTest, EmptyingTheTrashAsksAndThenReportsTheFreedSpace) {
    // The Trash holds more than this operation moved: 33 items from today and 6 others make the 39
    // in the title, and the size covers all of them.
    const PermanentSheetModel permanent = *SheetsViewModel(preset(P::permanent)).permanent();
    EXPECT_EQ(permanent.title, u"Permanently delete 39 items in the Trash?"_s);
    EXPECT_EQ(permanent.text,
              u"The Trash has 39 items (47.9 GB): 33 moved by Morvane today and 6 you moved there "
              u"yourself. About 47.9 GB will be freed."_s);

    auto scheduler = std::make_shared<ManualScheduler>();
    AppStore store(
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()), demo(),
        P::permanent);
    // The scheduler is never advanced in this test, so the store has to reach the result sheet
    // within this call.
    store.emptyTrashConfirm();
    const ResultSheetModel result = *SheetsViewModel(store.state()).result();
    EXPECT_EQ(result.title, u"Trash emptied"_s);
    EXPECT_EQ(result.icon, u"delete_forever"_s);
    EXPECT_EQ(result.tone, Tone::ok);
    // The freed space matches the size announced before the deletion, and the offer to empty the
    // Trash is gone.
    EXPECT_EQ(result.freed, u"≈ 47.9 GB"_s);
    EXPECT_EQ(result.freedNote, u"Available space is now 174 GB."_s);
    EXPECT_FALSE(result.canEmptyTrash);

    // Right after emptying nothing is left; the base items count again once
    // another operation finishes.
    AppState emptied = store.state();
    // The sheet is reopened by hand on a copy of the state, which leaves the store untouched and
    // shows the count at that moment.
    emptied.sheet = Sheet::permanent;
    EXPECT_EQ(SheetsViewModel(emptied).permanent()->title, u"Permanently delete 0 items in the Trash?"_s);
}

// End to end.

TEST(PresetSheetsViewModelTest, UninstallingTheSelectedAppThroughTheStore) {
    auto scheduler = std::make_shared<ManualScheduler>();
    AppStore store(
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()), demo(),
        P::apps);
    // A fixed locale keeps the number formats and the sorting in the apps model independent of the
    // machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const AppsViewModel apps(store.state(), {}, false, std::nullopt, std::nullopt, english);
    ASSERT_TRUE(apps.detail.has_value());
    const AppDetailModel detail = *apps.detail;
    // Passes on exactly what the apps screen offers for its selected app. Without the app ID the
    // confirmation and the history would lack their link to the app.
    store.openReview(detail.paths, detail.reviewTitle, detail.appID);

    const ConfirmSheetModel confirm = *SheetsViewModel(store.state()).confirm();
    // The detail lists five paths, the app and four related items, which is why the text says 4
    // while the result below counts 5.
    EXPECT_EQ(confirm.title, u"Uninstall "_s + detail.name + u"?"_s);
    EXPECT_TRUE(confirm.text.startsWith(
        u"The app and the 4 related items you selected will be moved to the Trash (2.61 GB). "_s))
        << confirm.text.toStdString();

    // Starting only begins the operation; the items move as the scheduler advances. After the
    // fifth step the result must already be open, with no extra step to finish.
    store.confirmStart();
    for (int i = 0; i < 5; ++i) scheduler->advance(operationTick);
    const ResultSheetModel result = *SheetsViewModel(store.state()).result();
    EXPECT_EQ(result.text, u"All 5 items were moved to the Trash."_s);
    EXPECT_EQ(result.movedCount, u"5 of 5 items"_s);

    // The first apps model is a snapshot from before the uninstall, so a new one is needed to see
    // that the app has gone.
    const AppsViewModel after(store.state(), {}, false, std::nullopt, std::nullopt, english);
    EXPECT_TRUE(std::none_of(after.apps.begin(), after.apps.end(),
                             [&](const AppRowModel& row) { return row.id == detail.appID; }));
    EXPECT_FALSE(after.detail.has_value());
    // The selection has to be cleared in the store itself, or it would keep naming an app that is
    // no longer in the list.
    EXPECT_FALSE(store.state().appSelection.has_value());

    const HistoryViewModel history(store.state(), {}, false, std::nullopt);
    EXPECT_EQ(history.subtitle, u"6 operations"_s);
    // Calling front() on an empty list is undefined, so the test has to stop here if there are no
    // rows.
    ASSERT_FALSE(history.rows.empty());
    // The new operation heads the list and is the current row, although no history selection was
    // passed in.
    EXPECT_EQ(history.rows.front().id, u"op5"_s);
    EXPECT_EQ(history.rows.front().icon, u"apps"_s);
    EXPECT_EQ(history.rows.front().location, u"In the Trash"_s);
    EXPECT_TRUE(history.rows.front().isCurrent);
}

}  // namespace preset_sheets_view_model_test
}  // namespace
}  // namespace mvcore::preset
