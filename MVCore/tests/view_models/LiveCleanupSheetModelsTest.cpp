/*
 * Checks the texts and flags of the three cleanup sheets: the confirmation before a move, the
 * progress while it runs and the result after it. Small helpers build plans and outcomes in
 * memory, a model is constructed from them, and its fields are compared with literal strings. The
 * confirmation depends on the plan and on whether the scan still holds; the result is worked out
 * from the list of item outcomes together with the measured space. No file is moved and no engine
 * runs.
 */
#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "MVCore/view_models/LiveCleanupSheetModels.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace mvengine;
using namespace Qt::Literals::StringLiterals;

const QString home = u"/home/u1"_s;

// Sets just the fields the sheets read here: the id that links a candidate to its result, the rule
// that decides its category, the path that gives name and folder, and the size.
CleanupCandidate plannedCandidate(const std::string& id, const std::string& rule, const std::string& path,
                                  std::uint64_t bytes) {
    return CleanupCandidate{.itemId = id, .ruleId = rule, .displayPath = path, .allocatedBytes = bytes};
}

LiveCleanupPlan planOf(std::vector<CleanupCandidate> items) {
    LiveCleanupPlan plan;
    // Summed before the items are moved into the plan. The total is a field of its own, so a plan
    // built without this step would show a total that does not fit its items.
    for (const CleanupCandidate& item : items) plan.plan.totalBytes += item.allocatedBytes;
    plan.items = std::move(items);
    return plan;
}

// The candidates alternate between two categories on purpose. Groups appear in the order in which
// a category is first met, so the caches come before the Rust output although they are smaller,
// 2.0 + 0.5 = 2.5 MB against 3.0 MB. The item list is not regrouped and keeps the plan's order.
TEST(LiveConfirmModelTest, GroupsFollowTheFirstOccurrenceOfEachCategory) {
    const LiveCleanupPlan plan = planOf({
        plannedCandidate("a1", "caches.user", "/home/u1/.cache/pip", 2'000'000),
        plannedCandidate("b1", "dev.cargo.target", "/home/u1/src/app/target", 3'000'000),
        plannedCandidate("a2", "caches.user", "/home/u1/.cache/npm", 500'000),
    });
    // After the plan come two flags: whether the scan results are out of date, and whether the
    // item list starts expanded.
    const LiveConfirmModel model(plan, false, true, home);

    EXPECT_EQ(model.title, u"Move 3 items to the Trash?"_s);
    EXPECT_EQ(model.text, u"About 5.5 MB will be moved. You can put items back from the Trash until it\u2019s "
                          u"emptied. Space is freed only when the Trash is emptied."_s);
    const std::vector<LiveConfirmModel::Group> groups{
        {u"App caches"_s, u"2 items"_s, u"2.5 MB"_s},
        {u"Rust build output"_s, u"1 item"_s, u"3.0 MB"_s},
    };
    EXPECT_EQ(model.groups, groups);
    EXPECT_EQ(model.count, u"3"_s);
    EXPECT_EQ(model.size, u"5.5 MB"_s);
    const std::vector<LiveConfirmModel::Item> items{
        {u"pip"_s, u"~/.cache"_s, u"2.0 MB"_s},
        {u"target"_s, u"~/src/app"_s, u"3.0 MB"_s},
        {u"npm"_s, u"~/.cache"_s, u"500 KB"_s},
    };
    EXPECT_EQ(model.items, items);
    EXPECT_EQ(model.refusedNote, std::nullopt);
    EXPECT_EQ(model.outOfDateNote, std::nullopt);
    EXPECT_TRUE(model.canMove);
    EXPECT_TRUE(model.initiallyExpanded);
}

// Also covers the fallbacks: a rule without a known category is grouped under "Other", zero bytes
// read "Zero KB", and a path outside the home folder keeps its full form.
TEST(LiveConfirmModelTest, OneItemIsSingular) {
    const LiveConfirmModel model(planOf({plannedCandidate("a", "nobody.knows", "/srv/x", 0)}), false, false,
                                 home);
    EXPECT_EQ(model.title, u"Move 1 item to the Trash?"_s);
    EXPECT_EQ(model.groups, (std::vector<LiveConfirmModel::Group>{{u"Other"_s, u"1 item"_s, u"Zero KB"_s}}));
    EXPECT_EQ(model.items, (std::vector<LiveConfirmModel::Item>{{u"x"_s, u"/srv"_s, u"Zero KB"_s}}));
    EXPECT_FALSE(model.initiallyExpanded);
}

// Refused items are not among the plan's items, so the rest can still be moved and the user is
// merely told. Compare changed items in the next test, which stop the whole move.
TEST(LiveConfirmModelTest, RefusedItemsAreNotedButDoNotBlockTheMove) {
    LiveCleanupPlan plan = planOf({plannedCandidate("a", "caches.user", "/home/u1/.cache/a", 10)});
    plan.refused = {plannedCandidate("r", "caches.user", "/home/u1/.cache/r", 10)};
    LiveConfirmModel model(plan, false, false, home);
    EXPECT_EQ(model.refusedNote, u"1 selected item changed since the scan or is no longer allowed, so it will not "
                                 u"be moved. Scan again to see it."_s);
    EXPECT_TRUE(model.canMove);

    plan.refused.push_back(plannedCandidate("s", "caches.user", "/home/u1/.cache/s", 10));
    model = LiveConfirmModel(plan, false, false, home);
    EXPECT_EQ(model.refusedNote, u"2 selected items changed since the scan or is no longer allowed, so it will not "
                                 u"be moved. Scan again to see it."_s);
}

// Two separate conditions block the move, and each suffices by itself. When both hold, the note
// about changed items is shown, as it is the more specific one.
TEST(LiveConfirmModelTest, ChangedItemsOrOutOfDateResultsBlockTheMove) {
    LiveCleanupPlan plan = planOf({plannedCandidate("a", "caches.user", "/home/u1/.cache/a", 10),
                                   plannedCandidate("b", "caches.user", "/home/u1/.cache/b", 10)});
    LiveConfirmModel model(plan, true, false, home);
    EXPECT_EQ(model.outOfDateNote,
              u"The scan results are out of date, so nothing will be moved. Scan again first."_s);
    EXPECT_FALSE(model.canMove);

    // The out-of-date flag is still set in this call, yet the text is now the one with the count.
    plan.changedIds = {"a", "b"};
    model = LiveConfirmModel(plan, true, false, home);
    EXPECT_EQ(model.outOfDateNote, u"2 items changed since the scan, so nothing will be moved. Scan again to see "
                                   u"what is there now."_s);
    EXPECT_FALSE(model.canMove);

    plan.changedIds = {"a"};
    // Here the flag is off, so a single changed item is what blocks the move.
    model = LiveConfirmModel(plan, false, false, home);
    EXPECT_EQ(model.outOfDateNote, u"1 item changed since the scan, so nothing will be moved. Scan again to see "
                                   u"what is there now."_s);
    EXPECT_FALSE(model.canMove);
}

// The second argument says whether a stop was already requested. It changes the button label, so
// the user can see that the request was taken while the current work ends.
TEST(LiveProgressModelTest, CountsThePlanAndNamesTheStop) {
    const LiveCleanupPlan plan =
        planOf({plannedCandidate("a", "caches.user", "/home/u1/.cache/a", 1'500'000)});
    const LiveProgressModel running(plan, false);
    EXPECT_EQ(running.title, u"Moving items to the Trash"_s);
    EXPECT_EQ(running.detail, u"1 item \u00b7 1.5 MB"_s);
    EXPECT_EQ(running.stopLabel(), u"Stop"_s);
    EXPECT_EQ(LiveProgressModel(plan, true).stopLabel(), u"Stopping\u2026"_s);
}

// A result over planned candidates "c0", "c1", … named "item0", "item1", …,
// each of 1,000 bytes, with one item result per outcome.
LiveCleanupOutcome outcomeOf(ResultKind kind, const std::vector<ItemOutcome>& outcomes,
                             std::optional<std::uint64_t> freed = std::nullopt) {
    LiveCleanupOutcome outcome;
    outcome.kind = kind;
    outcome.result.accounting.freedBytes = freed;
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        const std::string id = "c" + std::to_string(index);
        outcome.items.push_back(
            plannedCandidate(id, "caches.user", "/home/u1/.cache/item" + std::to_string(index), 1'000));
        // The same id goes into the candidate and its result, which is how the model finds an
        // item's name and size. Leaving freed empty means that free space was not reported, which
        // is not the same as a measured zero.
        outcome.result.items.push_back({id, outcomes[index]});
    }
    return outcome;
}

// Moved and freed are separate figures: one is the size of what went to the Trash, the other the
// change in free space. Both are 3,000 bytes here and read "3 KB".
TEST(LiveResultModelTest, ASuccessMovedEverything) {
    LiveCleanupOutcome outcome = outcomeOf(
        ResultKind::Success, {ItemOutcomeTrashed{}, ItemOutcomeTrashed{}, ItemOutcomeTrashed{}}, 3'000);
    outcome.result.accounting.movedAllocation = AllocationAmountMeasured{3'000};
    const LiveResultModel model(outcome);
    EXPECT_EQ(model.kind, ResultKind::Success);
    EXPECT_EQ(model.tone, LiveResultTone::ok);
    EXPECT_EQ(model.title, u"Cleanup complete"_s);
    EXPECT_EQ(model.text, u"All 3 items were moved to the Trash."_s);
    EXPECT_EQ(model.moved, u"3 KB"_s);
    EXPECT_EQ(model.movedCount, u"3 of 3 items"_s);
    EXPECT_EQ(model.freed, u"3 KB"_s);
    EXPECT_EQ(model.freedNote, u"Measured from the free space macOS reports before and after."_s);
    EXPECT_TRUE(model.issues.empty());
    EXPECT_EQ(model.stoppedNote, std::nullopt);
    EXPECT_TRUE(model.movedAny);

    // Everything was moved but no space was gained, the usual case while the items sit in the
    // Trash. The note then explains the zero instead of saying how it was measured.
    const LiveResultModel one(outcomeOf(ResultKind::Success, {ItemOutcomeTrashed{}}, 0));
    EXPECT_EQ(one.text, u"All 1 item was moved to the Trash."_s);
    EXPECT_EQ(one.movedCount, u"1 of 1 items"_s) << "always the plural noun";
    EXPECT_EQ(one.freedNote, u"Items in the Trash still use space on this Mac. Empty the Trash to free it."_s);
}

// Nothing was moved, so zero freed bytes read "None" with a matching note. The moved size is
// "Unavailable" because the helper sets no allocation amount.
TEST(LiveResultModelTest, APartialRunThatMovedNothingBecauseAnAppUsesIt) {
    const LiveResultModel model(outcomeOf(ResultKind::Partial, {ItemOutcomeInUse{}}, 0));
    EXPECT_EQ(model.tone, LiveResultTone::warn);
    EXPECT_EQ(model.title, u"Cleanup partly done"_s);
    EXPECT_EQ(model.text, u"Nothing was moved. The items below were left in place because an app is using them."_s);
    EXPECT_EQ(model.freed, u"None"_s);
    EXPECT_EQ(model.freedNote, u"Nothing was moved, so no space was freed."_s);
    EXPECT_EQ(model.moved, u"Unavailable"_s);
    const std::vector<LiveResultModel::Issue> issues{
        {u"Not moved"_s, u"item0"_s, u"In use by an app - close it and try again"_s, u"1 KB"_s, true}};
    EXPECT_EQ(model.issues, issues);
    EXPECT_FALSE(model.movedAny);

    // The reason "because an app is using them" depends on the in-use outcome; with a denied
    // permission the sentence ends earlier. An item that is already gone is not added to the
    // number confirmed as moved.
    EXPECT_EQ(LiveResultModel(outcomeOf(ResultKind::Partial, {ItemOutcomePermissionDenied{}})).text,
              u"Nothing was moved. The items below were left in place."_s);
    EXPECT_EQ(LiveResultModel(outcomeOf(ResultKind::Partial, {ItemOutcomeTrashed{}, ItemOutcomeGone{}})).text,
              u"1 item confirmed as moved to the Trash."_s);
}

// Seven results: two moved, one timed out, four cancelled. The kinds are reported in different
// places: the moved ones in the text and in "2 of 7", the timed-out one in the text and as an
// issue, and the cancelled ones in the stopped note alone.
TEST(LiveResultModelTest, AStoppedRunWithAnUnknownOutcome) {
    LiveCleanupOutcome outcome = outcomeOf(
        ResultKind::Stopped, {ItemOutcomeTrashed{}, ItemOutcomeTrashed{}, ItemOutcomeTimedOut{},
                              ItemOutcomeCancelled{}, ItemOutcomeCancelled{}, ItemOutcomeCancelled{},
                              ItemOutcomeCancelled{}});
    // An estimated amount is labelled as such, so it cannot be read as a measurement.
    outcome.result.accounting.movedAllocation = AllocationAmountEstimated{2'000};
    const LiveResultModel model(outcome);
    EXPECT_EQ(model.title, u"Cleanup stopped"_s);
    EXPECT_EQ(model.text, u"You stopped the cleanup. 2 items confirmed as moved to the Trash. 1 item has an "
                          u"unknown movement outcome."_s);
    EXPECT_EQ(model.moved, u"Estimated 2 KB"_s);
    EXPECT_EQ(model.movedCount, u"2 of 7 items"_s);
    EXPECT_EQ(model.freed, u"Not measured"_s);
    EXPECT_EQ(model.freedNote, u"macOS did not report free space, so Morvane does not guess. Movement outcomes "
                               u"remain unknown."_s);
    const std::vector<LiveResultModel::Issue> issues{
        {u"Outcome unknown"_s, u"item2"_s, u"No answer from the disk - check the Trash before trying again"_s,
         u"1 KB"_s, true}};
    EXPECT_EQ(model.issues, issues);
    EXPECT_EQ(model.stoppedNote, u"4 items were not processed and are still in place. They stay selected if you "
                                 u"want to continue later."_s);

    // A timeout leaves open whether the item was moved. It therefore counts neither as moved nor
    // as left in place, and the text must not say that nothing was moved.
    const LiveResultModel unknownOnly(outcomeOf(ResultKind::Partial, {ItemOutcomeTimedOut{}, ItemOutcomeTimedOut{}}));
    EXPECT_EQ(unknownOnly.text, u"2 items have unknown movement outcomes."_s);
    EXPECT_EQ(unknownOnly.freed, u"Not measured"_s) << "an unknown move may have freed space";
    // A measured figure does not settle what happened to the item, so the sentence about unknown
    // outcomes is added to the usual note.
    EXPECT_EQ(LiveResultModel(outcomeOf(ResultKind::Partial, {ItemOutcomeTimedOut{}}, 5'000)).freedNote,
              u"Measured from the free space macOS reports before and after. Movement outcomes remain unknown."_s);
}

// No free space was reported here either, but a cancelled item was certainly not moved, so the
// sheet can say "None" where an unknown outcome would require "Not measured".
TEST(LiveResultModelTest, AStoppedRunBeforeAnything) {
    const LiveResultModel model(outcomeOf(ResultKind::Stopped, {ItemOutcomeCancelled{}}));
    EXPECT_EQ(model.text, u"You stopped the cleanup. Items already moved stay in the Trash."_s);
    EXPECT_EQ(model.freed, u"None"_s);
    EXPECT_EQ(model.stoppedNote, u"1 item was not processed and is still in place. They stay selected if you want "
                                 u"to continue later."_s);
    // A stopped run has its note even with no items at all; the count is then zero with the plural
    // noun.
    EXPECT_EQ(LiveResultModel(outcomeOf(ResultKind::Stopped, {})).stoppedNote,
              u"0 items were not processed and are still in place. They stay selected if you want to continue "
              u"later."_s);
}

// An item that had vanished before it could be moved needs nothing from the user, so it is no
// issue, but it was planned and stays in the total.
TEST(LiveResultModelTest, GoneCountsInTheTotalOnly) {
    const LiveResultModel model(outcomeOf(ResultKind::Partial, {ItemOutcomeTrashed{}, ItemOutcomeGone{}}, 7));
    EXPECT_EQ(model.movedCount, u"1 of 2 items"_s);
    EXPECT_TRUE(model.issues.empty());
    // Seven bytes are shown as 1 KB: a small amount that is not zero is raised to the smallest
    // unit instead of looking like nothing.
    EXPECT_EQ(model.freed, u"1 KB"_s);
}

// An estimate is marked with the sign for "approximately". Once the figure itself is removed the
// estimate flag has no say any more, and the note tells that nothing was reported.
TEST(LiveResultModelTest, FreedSpaceEstimated) {
    LiveCleanupOutcome outcome = outcomeOf(ResultKind::Success, {ItemOutcomeTrashed{}}, 2'400'000);
    outcome.result.accounting.freedIsEstimate = true;
    EXPECT_EQ(LiveResultModel(outcome).freed, u"\u2248 2.4 MB"_s);
    outcome.result.accounting.freedBytes.reset();
    EXPECT_EQ(LiveResultModel(outcome).freedNote, u"macOS did not report free space, so Morvane does not guess. "
                                                  u"Items in the Trash still use space until it is emptied."_s);
}

// Every outcome that needs the user's attention, as the result lists it.
TEST(LiveResultModelTest, IssueKindsByOutcome) {
    struct Case {
        ItemOutcome outcome;
        std::optional<LiveResultModel::Issue> issue;
    };
    // Name and size are fixed because every case is a run with one item, which outcomeOf calls
    // "item0" and gives 1,000 bytes.
    const auto issue = [](const char* kind, const char* reason, bool isError) {
        return LiveResultModel::Issue{QString::fromUtf8(kind), u"item0"_s, QString::fromUtf8(reason), u"1 KB"_s,
                                      isError};
    };
    const Case cases[] = {
        {ItemOutcomeTrashed{}, std::nullopt},
        {ItemOutcomeGone{}, std::nullopt},
        {ItemOutcomeCancelled{}, std::nullopt},
        {ItemOutcomeSkipped{SkipReason::UserExcluded}, issue("Skipped", "Excluded by you", false)},
        {ItemOutcomeSkipped{SkipReason::ExclusionsNotChecked},
         issue("Skipped", "Not cleaned - your exclusions could not be checked", false)},
        {ItemOutcomeProtected{}, issue("Skipped", "Protected - never offered for cleaning", false)},
        {ItemOutcomeDeleteFailed{true},
         issue("Not moved", "Could not be fully deleted - part of it may already be gone", true)},
        {ItemOutcomeDeleteFailed{false}, issue("Not moved", "Could not be deleted", true)},
        {ItemOutcomePermissionDenied{},
         issue("Not moved", "Permission denied - check folder access or Full Disk Access", true)},
        {ItemOutcomeChangedSinceScan{}, issue("Not moved", "Changed since the scan - scan again", true)},
        {ItemOutcomeTimedOut{},
         issue("Outcome unknown", "No answer from the disk - check the Trash before trying again", true)},
    };
    for (const Case& test : cases) {
        const LiveResultModel model(outcomeOf(ResultKind::Partial, {test.outcome}));
        const std::vector<LiveResultModel::Issue> expected =
            test.issue ? std::vector<LiveResultModel::Issue>{*test.issue} : std::vector<LiveResultModel::Issue>{};
        // The variant's index is printed on failure, since the loop would otherwise not tell which
        // row of the table went wrong.
        EXPECT_EQ(model.issues, expected) << "outcome " << test.outcome.index();
    }
}

// An item deleted where it should have been moved cannot be put back from
// the Trash: that is a failed move, not a harmless skip.
TEST(LiveResultModelTest, AnItemDeletedInsteadOfMovedIsAnError) {
    const LiveResultModel model(outcomeOf(ResultKind::Partial, {ItemOutcomeDeleted{}}));
    const std::vector<LiveResultModel::Issue> issues{
        {u"Not moved"_s, u"item0"_s, u"Permanently deleted"_s, u"1 KB"_s, true}};
    EXPECT_EQ(model.issues, issues);
    EXPECT_FALSE(model.movedAny);
}

// An item that changed while it moved is in the Trash, but it may not be
// what was planned: the user must hear of it before emptying the Trash.
TEST(LiveResultModelTest, AnItemThatChangedWhileMovingCountsAsMovedAndIsListed) {
    const LiveResultModel model(
        outcomeOf(ResultKind::Partial, {ItemOutcomeTrashed{}, ItemOutcomeChangedDuringClean{"dest"}}, 2'000));
    // Both items count as moved, while the changed one is listed too. Its issue is not flagged as
    // an error, because the move itself took place.
    EXPECT_EQ(model.movedCount, u"2 of 2 items"_s);
    EXPECT_EQ(model.text, u"2 items confirmed as moved to the Trash."_s);
    const std::vector<LiveResultModel::Issue> issues{
        {u"Moved, changed"_s, u"item1"_s,
         u"Moved to Trash, but the file changed while cleaning - check it in the Trash"_s, u"1 KB"_s, false}};
    EXPECT_EQ(model.issues, issues);
}

// Results are matched to candidates by id, and neither side is assumed to be tidy. A result
// without a candidate must still be reported, under a general name and with zero size, since
// dropping it would hide a failure.
TEST(LiveResultModelTest, AResultForAnUnplannedItemIsAnUnnamedItem) {
    LiveCleanupOutcome outcome = outcomeOf(ResultKind::Partial, {ItemOutcomeInUse{}});
    outcome.result.items.push_back({"unknown", ItemOutcomePermissionDenied{}});
    // A repeated candidate: the first one names the item.
    outcome.items.push_back(plannedCandidate("c0", "caches.user", "/home/u1/.cache/second", 9'000'000));
    const LiveResultModel model(outcome);
    // Ends the test if an issue is missing, before the entries are read by index.
    ASSERT_EQ(model.issues.size(), 2u);
    EXPECT_EQ(model.issues[0].name, u"item0"_s);
    // The first candidate's 1,000 bytes, not the 9 MB of the later one with the same id.
    EXPECT_EQ(model.issues[0].size, u"1 KB"_s);
    EXPECT_EQ(model.issues[1].name, u"Item"_s);
    EXPECT_EQ(model.issues[1].size, u"Zero KB"_s);
}

}  // namespace
}  // namespace mvcore
