/*
 * Pins the wording, sizes, rows and tones that the Empty Trash sheet models make from a plan and
 * from the outcome of a run. planOf builds a plan whose total agrees with its item sizes, and a
 * test may edit it before handing it to a confirm or nothing model. For result models, outcomeOf
 * joins such a plan to a list of outcomes; the two helpers must give items the same identifiers,
 * because sizes are looked up by identifier. Expected texts are compared in full, so a changed
 * word, plural or unit in a model needs the same change here.
 */
#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "MVCore/view_models/LiveTrashSheetModels.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace mvengine;
using namespace Qt::Literals::StringLiterals;

// A plan of `ours` items "t0", "t1", … of 1,000 bytes each (the first
// `unmeasured` of them without a size) and `users` of the user's.
EmptyTrashPlan planOf(std::uint32_t ours, std::uint32_t users, std::uint32_t unmeasured = 0) {
    EmptyTrashPlan plan;
    plan.planId = "p";
    // itemCount covers the app's deletable items alone; the user's items are a bare count with no
    // entries in items, and held items are in neither figure.
    plan.itemCount = ours;
    plan.userCount = users;
    for (std::uint32_t index = 0; index < ours; ++index) {
        EmptyTrashItem item;
        item.itemId = "t" + std::to_string(index);
        // Items below the bound keep allocatedBytes empty and add nothing to totalBytes: planOf(3,
        // 2, 1) leaves t0 without a size and totals 2'000 for t1 and t2.
        if (index >= unmeasured) {
            item.allocatedBytes = 1'000;
            plan.totalBytes += 1'000;
        }
        plan.items.push_back(item);
    }
    return plan;
}

TEST(LiveTrashConfirmModelTest, CountsOwnAndUserItems) {
    // The 5 in the text is 3 + 2, while title and size concern just the 3 items that go: 3 times
    // 1'000 bytes reads as 3 KB, since sizes use decimal units.
    const LiveTrashConfirmModel model(planOf(3, 2));
    EXPECT_EQ(model.title, u"Permanently delete 3 items from the Trash?"_s);
    EXPECT_EQ(model.text, u"The Trash has 5 items: 3 moved there by Morvane and 2 you moved there yourself. Only the "
                          u"3 items Morvane moved (3 KB) will be deleted; your own items stay. About 3 KB will be "
                          u"freed."_s);
    EXPECT_EQ(model.note, std::nullopt);
    EXPECT_EQ(LiveTrashConfirmModel::warning(),
              u"This can\u2019t be undone. Morvane can\u2019t restore permanently deleted items."_s);
}

TEST(LiveTrashConfirmModelTest, SingularCountsAndUnmeasuredItems) {
    EXPECT_EQ(LiveTrashConfirmModel(planOf(1, 0)).text,
              u"The Trash has 1 item: 1 moved there by Morvane and 0 you moved there yourself. Only the 1 item "
              u"Morvane moved (1 KB) will be deleted; your own items stay. About 1 KB will be freed."_s);
    // One unmeasured item among three is enough to turn both sizes into lower bounds: the plan's
    // total of 2'000 covers t1 and t2, so "About 3 KB" becomes "At least 2 KB". The item count
    // stays 3, as the unmeasured item is deleted too.
    const LiveTrashConfirmModel unmeasured(planOf(3, 2, 1));
    EXPECT_EQ(unmeasuredCount(planOf(3, 2, 1)), 1u);
    EXPECT_EQ(unmeasured.text, u"The Trash has 5 items: 3 moved there by Morvane and 2 you moved there yourself. "
                               u"Only the 3 items Morvane moved (at least 2 KB) will be deleted; your own items "
                               u"stay. At least 2 KB will be freed."_s);
}

TEST(LiveTrashConfirmModelTest, UnreadableFoldersNote) {
    EXPECT_EQ(LiveTrashConfirmModel::unreadable(0), std::nullopt);
    EXPECT_EQ(LiveTrashConfirmModel::unreadable(1), u"1 Trash folder could not be read, for example without Full "
                                                    u"Disk Access. Items there are not counted and stay untouched."_s);
    EmptyTrashPlan plan = planOf(1, 0);
    plan.unreadableFolders = 2;
    const std::optional<QString> note = u"2 Trash folders could not be read, for example without Full Disk "
                                        u"Access. Items there are not counted and stay untouched."_s;
    EXPECT_EQ(LiveTrashConfirmModel(plan).note, note);
    EXPECT_EQ(LiveTrashNothingModel(plan).note, note);
}

TEST(LiveTrashNothingModelTest, NamesTheUsersOwnItems) {
    // The sentence on the user's items follows their count, and at 0 it is left out, whereas the
    // confirm text spells out the 0.
    const LiveTrashNothingModel four(planOf(0, 4));
    EXPECT_EQ(four.title, u"Nothing to delete"_s);
    EXPECT_EQ(four.text, u"The Trash holds no items that Morvane moved there, so Morvane deletes nothing. The 4 "
                         u"items you moved there yourself stay untouched."_s);
    EXPECT_EQ(LiveTrashNothingModel(planOf(0, 1)).text,
              u"The Trash holds no items that Morvane moved there, so Morvane deletes nothing. The 1 item you moved "
              u"there yourself stay untouched."_s);
    EXPECT_EQ(LiveTrashNothingModel(planOf(0, 0)).text,
              u"The Trash holds no items that Morvane moved there, so Morvane deletes nothing."_s);
}

// Items of Morvane's held out of the plan count among what the Trash holds
// and what Morvane moved, never among what is deleted or freed, and each is
// listed with why it stays.
TEST(LiveTrashHeldItemsTest, HeldItemsAreCountedApartAndListedWithTheirReason) {
    const EmptyTrashHeldItem outside{.allocatedBytes = 3'000'000,
                                     .isFolder = false,
                                     .reason = EmptyTrashHoldReason::OtherNameOutsideTrash};
    EmptyTrashPlan plan = planOf(2, 1);
    plan.heldItems = {outside, EmptyTrashHeldItem{.allocatedBytes = std::nullopt,
                                                  .isFolder = false,
                                                  .reason = EmptyTrashHoldReason::OtherNameOutsideTrash}};
    // Trace of the counts: 2 planned + 2 held + 1 of the user's make 5 in the Trash, and 2 + 2
    // make the 4 the app moved. Title and size stay with the 2 planned items. The held item
    // without a size does not turn "About" into "At least", since its size is no part of that
    // figure.
    const LiveTrashConfirmModel confirm(plan);
    EXPECT_EQ(confirm.title, u"Permanently delete 2 items from the Trash?"_s);
    EXPECT_EQ(confirm.text, u"The Trash has 5 items: 4 moved there by Morvane and 1 you moved there yourself. Only 2 "
                            u"of the 4 items Morvane moved (2 KB) will be deleted; the others and your own items "
                            u"stay. About 2 KB will be freed."_s);
    const QString reason = u"Another name of this file is outside the Trash; deleting it here frees no space"_s;
    // Nothing is deleted yet: the rows say what will happen.
    const std::vector<LiveTrashIssue> lines{{u"Stays"_s, u"Item 1 of 2"_s, reason, u"3.0 MB"_s, false},
                                            {u"Stays"_s, u"Item 2 of 2"_s, reason, u"Size unknown"_s, false}};
    EXPECT_EQ(confirm.held, lines);
    EXPECT_TRUE(LiveTrashConfirmModel(planOf(2, 1)).held.empty());

    // No planned item but one held: the sheet may not claim that the Trash holds nothing of the
    // app's, so the opening sentence changes to why deleting would be pointless. userCount still
    // supplies the closing sentence.
    EmptyTrashPlan onlyHeld = planOf(0, 3);
    onlyHeld.heldItems = {outside};
    const LiveTrashNothingModel nothing(onlyHeld);
    EXPECT_EQ(nothing.text, u"Deleting the 1 item Morvane moved there would free no space, so Morvane deletes "
                            u"nothing. The 3 items you moved there yourself stay untouched."_s);
    // The parentheses around the braced list are needed: commas inside braces alone would split it
    // into further macro arguments.
    EXPECT_EQ(nothing.held, (std::vector<LiveTrashIssue>{
                                {u"Stays"_s, u"Item 1 of 1"_s, reason, u"3.0 MB"_s, false}}));
}

// A folder that frees less than it takes up, as files in it keep another
// name outside the Trash, gets a line saying so with what deleting it
// frees, at its place in the plan; a folder whose files all go gets none.
TEST(LiveTrashKeptElsewhereTest, AFolderThatFreesLessSaysSoWithWhatItFrees) {
    EmptyTrashPlan plan = planOf(3, 0);
    // Item 1 has kept bytes and item 2 is a folder without them, so a model that went by isFolder
    // alone would list two rows and fail. Index 1 becomes "Folder 2 of 3".
    plan.items[1].isFolder = true;
    plan.items[1].keptElsewhereBytes = 300'000;
    plan.items[2].isFolder = true;
    const LiveTrashConfirmModel model(plan);
    // allocatedBytes already is what deleting frees, so the row shows its 1'000 bytes as "Frees 1
    // KB"; the 300'000 kept bytes are not taken off it a second time.
    EXPECT_EQ(model.keptElsewhere,
              (std::vector<LiveTrashIssue>{{u"Will be deleted"_s, u"Folder 2 of 3"_s,
                                            u"Part of this folder is also stored under another name outside the "
                                            u"Trash; deleting it frees less"_s,
                                            u"Frees 1 KB"_s, false}}));
    // The plan's figures already leave the kept files out.
    EXPECT_EQ(model.text, LiveTrashConfirmModel(planOf(3, 0)).text);
    EXPECT_TRUE(model.held.empty());
    EXPECT_TRUE(LiveTrashConfirmModel(planOf(3, 0)).keptElsewhere.empty());
}

// Pairs outcomes with plan items by position: outcomes[k] goes to the item "t" + k. The list may
// be shorter than the plan, which leaves the later items without a result. freed is passed on as
// the run's own figure and not summed from the plan, so a test that checks freed space must supply
// the matching bytes.
LiveTrashOutcome outcomeOf(EmptyTrashPlan plan, const std::vector<EmptyTrashOutcome>& outcomes,
                           std::uint64_t freed = 0) {
    LiveTrashOutcome outcome{.plan = std::move(plan)};
    outcome.result.freedBytes = freed;
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        outcome.result.items.push_back({"t" + std::to_string(index), outcomes[index]});
    }
    return outcome;
}

TEST(LiveTrashResultModelTest, EverythingDeleted) {
    const LiveTrashResultModel model(
        outcomeOf(planOf(2, 0), {EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeDeleted{}}, 2'000));
    EXPECT_EQ(model.tone, LiveResultTone::ok);
    EXPECT_EQ(model.title, u"Trash emptied"_s);
    EXPECT_EQ(model.text, u"All 2 items were permanently deleted."_s);
    EXPECT_EQ(model.deleted, u"2 of 2 items"_s);
    EXPECT_EQ(model.deletedCount, u"permanently deleted"_s);
    EXPECT_EQ(model.freed, u"2 KB"_s);
    EXPECT_EQ(model.freedNote, u"Allocated size of the items that were deleted."_s);
    EXPECT_TRUE(model.issues.empty());
    EXPECT_EQ(model.stoppedNote, std::nullopt);

    const LiveTrashResultModel one(outcomeOf(planOf(1, 0), {EmptyTrashOutcomeDeleted{}}, 1'000));
    EXPECT_EQ(one.text, u"The item was permanently deleted."_s);
    EXPECT_EQ(one.deleted, u"1 of 1 item"_s);
}

TEST(LiveTrashResultModelTest, AnUnmeasuredDeletedItemMakesALowerBound) {
    // t0 has no size and t1 has 1'000, so the freed figure covers one of the two deleted items. t2
    // has no outcome and plays no part in the note.
    const LiveTrashResultModel model(
        outcomeOf(planOf(3, 0, 1), {EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeDeleted{}}, 1'000));
    EXPECT_EQ(model.freed, u"At least 1 KB"_s);
    EXPECT_EQ(model.freedNote, u"1 deleted item has no measured size, so the total is a lower bound."_s);

    // An identifier the plan lacks counts as unmeasured; a repeated one once.
    LiveTrashOutcome outcome = outcomeOf(planOf(1, 0), {EmptyTrashOutcomeDeleted{}}, 1'000);
    // After these the result holds 4 entries with 3 distinct identifiers: t0, x and y. That gives
    // "3 of 4 items" and 2 unmeasured ones, x and y, although the plan knows just t0.
    outcome.result.items.push_back({"x", EmptyTrashOutcomeDeleted{}});
    outcome.result.items.push_back({"y", EmptyTrashOutcomeDeleted{}});
    outcome.result.items.push_back({"y", EmptyTrashOutcomeDeleted{}});
    const LiveTrashResultModel unplanned(outcome);
    EXPECT_EQ(unplanned.deleted, u"3 of 4 items"_s);
    EXPECT_EQ(unplanned.freedNote, u"2 deleted items have no measured size, so the total is a lower bound."_s);
}

TEST(LiveTrashResultModelTest, NothingSavedMeansNothingDeleted) {
    // Both outcomes are journal trouble, which selects the text about the unsaved record; mixed
    // with ChangedSinceListing, as in the table of the next test, the general sentence is used.
    const LiveTrashResultModel model(outcomeOf(
        planOf(2, 0), {EmptyTrashOutcomeJournalUnavailable{}, EmptyTrashOutcomeJournalUnavailable{}}));
    EXPECT_EQ(model.tone, LiveResultTone::warn);
    EXPECT_EQ(model.title, u"Nothing was deleted"_s);
    EXPECT_EQ(model.text, u"Morvane could not save its record of the delete, so it deleted nothing."_s);
    EXPECT_EQ(model.freed, u"None"_s);
    EXPECT_EQ(model.freedNote, u"Nothing was deleted, so no space was freed."_s);
    const std::vector<LiveTrashResultModel::Issue> issues{
        {u"Left in place"_s, u"Item 1 of 2"_s, u"Nothing was deleted - the history could not be saved"_s, u"1 KB"_s,
         false},
        {u"Left in place"_s, u"Item 2 of 2"_s, u"Nothing was deleted - the history could not be saved"_s, u"1 KB"_s,
         false},
    };
    EXPECT_EQ(model.issues, issues);
}

TEST(LiveTrashResultModelTest, TitleAndTextByWhatHappened) {
    struct Case {
        std::vector<EmptyTrashOutcome> outcomes;
        QString title;
        QString text;
        LiveResultTone tone;
    };
    // The rows show what wins when outcomes are mixed. A cancelled item after a deletion means
    // "Stopped", but with no deletion "Nothing was deleted". Gone is no issue: next to a deletion
    // it leaves title and tone a success, and alone it keeps tone ok though nothing was deleted.
    // Locked and RootChanged count as 2 issues. An empty list gets the same title, text and tone
    // as Gone alone.
    const Case cases[] = {
        {{EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeCancelled{}}, u"Stopped"_s,
         u"You stopped Empty Trash. Items already deleted are gone for good; the rest stay in the Trash."_s,
         LiveResultTone::warn},
        {{EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeGone{}}, u"Trash emptied"_s,
         u"The item was permanently deleted."_s, LiveResultTone::ok},
        {{EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeLocked{}, EmptyTrashOutcomeRootChanged{}},
         u"Finished with 2 issues"_s,
         u"Most items were permanently deleted. The ones below were left in the Trash or could not be fully "
         u"deleted."_s,
         LiveResultTone::warn},
        {{EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeFailed{}}, u"Finished with 1 issue"_s,
         u"Most items were permanently deleted. The ones below were left in the Trash or could not be fully "
         u"deleted."_s,
         LiveResultTone::warn},
        {{EmptyTrashOutcomeCancelled{}}, u"Nothing was deleted"_s,
         u"You stopped Empty Trash before the first item. Everything stays in the Trash."_s, LiveResultTone::warn},
        {{EmptyTrashOutcomeGone{}}, u"Nothing was deleted"_s, u"The items below were left in the Trash."_s,
         LiveResultTone::ok},
        {{EmptyTrashOutcomeJournalUnavailable{}, EmptyTrashOutcomeChangedSinceListing{}}, u"Nothing was deleted"_s,
         u"The items below were left in the Trash."_s, LiveResultTone::warn},
        {{}, u"Nothing was deleted"_s, u"The items below were left in the Trash."_s, LiveResultTone::ok},
    };
    for (const Case& test : cases) {
        // The plan is fixed at 4 items while the lists hold 3 at most, so title and text must come
        // from the outcomes: Deleted plus Gone reads "The item was permanently deleted", whatever
        // the plan's size.
        const LiveTrashResultModel model(outcomeOf(planOf(4, 0), test.outcomes));
        EXPECT_EQ(model.title, test.title) << test.text.toStdString();
        EXPECT_EQ(model.text, test.text);
        EXPECT_EQ(model.tone, test.tone) << test.text.toStdString();
    }
}

TEST(LiveTrashResultModelTest, AStoppedRunListsNoCancelledItem) {
    // 2 deleted + 5 cancelled make the 7 planned items. Cancelled ones are summed up in
    // stoppedNote and get no rows, so a run stopped early does not fill the list with items that
    // simply stay.
    const LiveTrashResultModel model(outcomeOf(
        planOf(7, 0), {EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeCancelled{},
                       EmptyTrashOutcomeCancelled{}, EmptyTrashOutcomeCancelled{}, EmptyTrashOutcomeCancelled{},
                       EmptyTrashOutcomeCancelled{}},
        2'000));
    EXPECT_EQ(model.title, u"Stopped"_s);
    EXPECT_TRUE(model.issues.empty());
    EXPECT_EQ(model.stoppedNote, u"5 items were not processed and are still in the Trash."_s);
    EXPECT_EQ(LiveTrashResultModel(outcomeOf(planOf(1, 0), {EmptyTrashOutcomeCancelled{}})).stoppedNote,
              u"1 item was not processed and is still in the Trash."_s);
}

TEST(LiveTrashResultModelTest, IssuesNameItemsByPosition) {
    EmptyTrashPlan plan = planOf(10, 0);
    plan.items[2].isFolder = true;
    plan.items[2].allocatedBytes = 4'000'000;
    std::vector<EmptyTrashOutcome> outcomes(10, EmptyTrashOutcomeDeleted{});
    outcomes[2] = EmptyTrashOutcomeLocked{};
    outcomes[5] = EmptyTrashOutcomePermissionDenied{true};
    outcomes[9] = EmptyTrashOutcomeGone{};
    LiveTrashOutcome outcome = outcomeOf(plan, outcomes);
    // Renaming the entry breaks its link to the plan: the size turns into "Size unknown", yet it
    // stays "Item 6 of 10", because the number comes from its place in the result list.
    outcome.result.items[5].itemId = "not-planned";
    const LiveTrashResultModel model(outcome);
    // Rows keep the order of the results, and deleted items get none. The last field is true in
    // the "Not deleted" rows and false for the gone item, which matches 2 issues in the title
    // against 3 rows.
    const std::vector<LiveTrashResultModel::Issue> issues{
        {u"Not deleted"_s, u"Folder 3 of 10"_s, u"Locked - unlock it in Finder, then try again"_s, u"4.0 MB"_s, true},
        {u"Not deleted"_s, u"Item 6 of 10"_s, u"Could not be fully deleted - part of it may already be gone"_s,
         u"Size unknown"_s, true},
        {u"Left in place"_s, u"Item 10 of 10"_s, u"Already gone"_s, u"1 KB"_s, false},
    };
    EXPECT_EQ(model.issues, issues);
    EXPECT_EQ(model.title, u"Finished with 2 issues"_s) << "a gone item is listed but is no issue";
}

TEST(LiveTrashResultModelTest, ReasonsByOutcome) {
    // One outcome type can yield two reasons: Locked{} tells the user how to unlock the item,
    // while Locked{true} and Failed{true} share the text about a partial delete, whatever the
    // cause.
    const std::pair<EmptyTrashOutcome, QString> cases[] = {
        {EmptyTrashOutcomeLocked{}, u"Locked - unlock it in Finder, then try again"_s},
        {EmptyTrashOutcomeLocked{true}, u"Could not be fully deleted - part of it may already be gone"_s},
        {EmptyTrashOutcomePermissionDenied{}, u"Permission denied - check Full Disk Access"_s},
        {EmptyTrashOutcomeFailed{}, u"Could not be deleted"_s},
        {EmptyTrashOutcomeFailed{true}, u"Could not be fully deleted - part of it may already be gone"_s},
        {EmptyTrashOutcomeChangedSinceListing{}, u"Changed since it was listed - left in the Trash"_s},
        {EmptyTrashOutcomeRootChanged{}, u"The Trash folder changed - left in place"_s},
        {EmptyTrashOutcomeGone{}, u"Already gone"_s},
    };
    for (const auto& [outcome, reason] : cases) {
        const LiveTrashResultModel model(outcomeOf(planOf(1, 0), {outcome}));
        // ASSERT and not EXPECT, because issues[0] on an empty vector is undefined behaviour.
        ASSERT_EQ(model.issues.size(), 1u);
        EXPECT_EQ(model.issues[0].reason, reason);
    }
}

// notStarted and changed state that nothing was deleted; interrupted may not, because items can be
// gone before a run breaks off, so it sends the user to the Trash and to History.
TEST(LiveTrashFailureTextTest, WordsOfEachFailure) {
    using Failure = LiveTrashModel::Failure;
    EXPECT_EQ(LiveTrashFailureText::title(Failure::notStarted), u"Empty Trash did not start"_s);
    EXPECT_EQ(LiveTrashFailureText::text(Failure::notStarted),
              u"Morvane could not start Empty Trash. Nothing was deleted."_s);
    EXPECT_EQ(LiveTrashFailureText::title(Failure::changed), u"The Trash changed"_s);
    EXPECT_EQ(LiveTrashFailureText::text(Failure::changed),
              u"What the sheet showed is no longer what the Trash holds, so Morvane deleted nothing. Open Empty "
              u"Trash again to see the current state."_s);
    EXPECT_EQ(LiveTrashFailureText::title(Failure::interrupted), u"Empty Trash was interrupted"_s);
    EXPECT_EQ(LiveTrashFailureText::text(Failure::interrupted),
              u"Some items may already be deleted. Check the Trash, then try again. Morvane keeps a record of what "
              u"it deleted in History."_s);
}

}  // namespace
}  // namespace mvcore
