// The Empty Trash plan registry: its states under admissions, claims,
// rollbacks, runs and releases, the limit of four plans, and how a run's
// outcomes are journalled.
#include "cleanup/trash_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup/trash_test_support.h"
#include "platform/platform_test_support.h"

namespace mvengine {
namespace {

using trash_testing::echo_of;
using trash_testing::exists_no_follow;
using trash_testing::TrashFixture;

// Takes the Empty Trash plan registry through the order its calls need: plan, confirm by echoing
// the plan, prepare an admission with the confirmed token, claim it, then execute. The fixture
// tests share one journal slot and one registry, and start with a single item, report.txt, moved
// into the Trash by the engine. They check which calls each state refuses and with which error.
// The remaining tests need no registry: they check how a run's outcomes translate into journal
// outcomes and how DeleteJournal writes them.
class TrashPlansTest : public ::testing::Test {
protected:
    TrashFixture fixture;
    // Shared because prepare_admission takes the pointer itself, while the other calls take a
    // plain reference: the admission it returns acts on the registry later, through claim() and
    // restore().
    std::shared_ptr<trash_bridge::TrashPlans> plans = std::make_shared<trash_bridge::TrashPlans>();

    void SetUp() override {
        const std::string report = fixture.exec.file("report.txt", "figures");
        fixture.trash({report});
    }

    // Each call registers a further plan over the same unchanged Trash, which is how the limit
    // test fills the registry.
    EmptyTrashConfirmation confirmed_plan() {
        const EmptyTrashPlan plan = trash_bridge::plan(*plans, *fixture.slot, fixture.config).value();
        return trash_bridge::confirm(*plans, echo_of(plan)).value();
    }
    EngineResult<EmptyTrashResult> execute(const EmptyTrashConfirmation& confirmation) {
        return trash_bridge::execute(*plans, *fixture.slot, confirmation.planId, confirmation.token, nullptr);
    }
};

TEST_F(TrashPlansTest, AClaimedPlanBelongsToItsRunAndARollbackConfirmsItAgain) {
    const EmptyTrashConfirmation confirmation = confirmed_plan();
    // The two refusals differ: a known plan with a wrong token is NotConfirmed, an unknown plan is
    // InvalidPlan even with a good token.
    EXPECT_EQ(trash_bridge::prepare_admission(plans, confirmation.planId, "other").error(), EngineError::NotConfirmed);
    EXPECT_EQ(trash_bridge::prepare_admission(plans, "unknown", confirmation.token).error(), EngineError::InvalidPlan);
    auto admission = trash_bridge::prepare_admission(plans, confirmation.planId, confirmation.token);
    ASSERT_TRUE(admission.has_value());
    EXPECT_EQ(admission->operationId, confirmation.planId);
    ASSERT_TRUE(admission->claim().has_value());
    // A claim is used once.
    EXPECT_EQ(admission->claim().error(), EngineError::NotConfirmed);

    const EmptyTrashAck echo{confirmation.planId, confirmation.itemCount, confirmation.totalBytes};
    // While claimed, the plan can be neither confirmed nor released, yet cancel() succeeds: it
    // sets the stop flag, which is looked at after the rollback.
    EXPECT_EQ(trash_bridge::confirm(*plans, echo).error(), EngineError::InvalidPlan);
    EXPECT_EQ(trash_bridge::release(*plans, confirmation.planId).error(), EngineError::Busy);
    EXPECT_TRUE(trash_bridge::cancel(*plans, confirmation.planId).has_value());

    // Rolled back, the plan is confirmed with the same token again, and
    // still marked stopped.
    admission->restore();
    auto again = trash_bridge::prepare_admission(plans, confirmation.planId, confirmation.token);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(plans->plans.at(confirmation.planId).stop->load());
    // A claim fits only the very token it was prepared with, not a later one.
    const EmptyTrashConfirmation renewed = trash_bridge::confirm(*plans, echo).value();
    // The token is compared again at the claim, not only at preparation. This admission was
    // prepared successfully, but confirming anew has since replaced its token.
    EXPECT_EQ(again->claim().error(), EngineError::NotConfirmed);
    // The refused claim left the plan confirmed, so an admission prepared with the new token can
    // still claim it.
    EXPECT_TRUE(trash_bridge::prepare_admission(plans, renewed.planId, renewed.token)->claim().has_value());
}

TEST_F(TrashPlansTest, ARunSpendsItsPlanWhateverTheResult) {
    const EmptyTrashConfirmation confirmation = confirmed_plan();
    // A wrong token is refused without spending the plan, which is claimed and run below.
    EXPECT_EQ(trash_bridge::execute(*plans, *fixture.slot, confirmation.planId, "wrong", nullptr).error(),
              EngineError::NotConfirmed);
    // A claimed plan runs as the confirmed plan it was.
    auto admission = trash_bridge::prepare_admission(plans, confirmation.planId, confirmation.token);
    ASSERT_TRUE(admission.has_value() && admission->claim().has_value());
    const EmptyTrashResult result = execute(confirmation).value();
    EXPECT_EQ(result.items, (std::vector<EmptyTrashItemResult>{{"t0", EmptyTrashOutcomeDeleted{}}}));
    EXPECT_FALSE(exists_no_follow(fixture.in_trash("report.txt")));
    EXPECT_TRUE(plans->plans.empty());
    // A finished run removes its plan, so repeating it meets an unknown plan, not an unconfirmed
    // one.
    EXPECT_EQ(execute(confirmation).error(), EngineError::InvalidPlan);
}

TEST_F(TrashPlansTest, ARunWhoseJournalCannotBeOpenedDeletesNothingAndIsSpent) {
    const EmptyTrashConfirmation confirmation = confirmed_plan();
    // A journal locked by another holder cannot be opened by the run.
    cleanup::JournalSlot elsewhere;
    {
        // SetUp's move left the journal open in the fixture's slot. It is closed here so that the
        // other slot can open it, and the inner scope unlocks the slot before the run needs it.
        cleanup::JournalSlot::Locked held = fixture.slot->lock();
        held->journal.reset();
    }
    cleanup::JournalSlot::Locked other = elsewhere.lock();
    ASSERT_TRUE(cleanup::ensure_open(other, fixture.config).has_value());
    EXPECT_EQ(execute(confirmation).error(), EngineError::JournalUnavailable);
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("report.txt")));
    // The plan is spent although nothing was deleted; another attempt needs a new plan and
    // confirmation.
    EXPECT_TRUE(plans->plans.empty());
}

TEST_F(TrashPlansTest, AtMostFourPlansAndNoneEvictedThatARunOwns) {
    std::vector<EmptyTrashConfirmation> confirmations;
    for (int index = 0; index < 4; ++index) confirmations.push_back(confirmed_plan());
    std::vector<mutation_lifecycle::PreparedAdmission> claims;
    for (const EmptyTrashConfirmation& confirmation : confirmations) {
        claims.push_back(trash_bridge::prepare_admission(plans, confirmation.planId, confirmation.token).value());
        ASSERT_TRUE(claims.back().claim().has_value());
    }
    // All four places hold claimed plans, so none can be evicted and a fifth is refused.
    EXPECT_EQ(trash_bridge::plan(*plans, *fixture.slot, fixture.config).error(), EngineError::ResourceLimit);
    // Only the plan at index 2 becomes evictable. The fifth plan takes its place, so the count
    // stays at 4 - 1 + 1 = 4.
    claims[2].restore();
    const EmptyTrashPlan fifth = trash_bridge::plan(*plans, *fixture.slot, fixture.config).value();
    EXPECT_EQ(plans->plans.size(), 4u);
    EXPECT_FALSE(plans->plans.contains(confirmations[2].planId));
    EXPECT_TRUE(plans->plans.contains(fifth.planId));
}

TEST_F(TrashPlansTest, ABusyRegistryAnswersBusy) {
    const EmptyTrashConfirmation confirmation = confirmed_plan();
    const EmptyTrashAck echo{confirmation.planId, confirmation.itemCount, confirmation.totalBytes};
    // Held by this same thread until the test ends, so a call that waited for the mutex would hang
    // here. The confirmation has to be obtained first, since it needs the registry too.
    auto held = plans->mutex.lock();
    EXPECT_EQ(trash_bridge::plan(*plans, *fixture.slot, fixture.config).error(), EngineError::Busy);
    EXPECT_EQ(trash_bridge::confirm(*plans, echo).error(), EngineError::Busy);
    EXPECT_EQ(trash_bridge::prepare_admission(plans, confirmation.planId, confirmation.token).error(),
              EngineError::Busy);
    EXPECT_EQ(trash_bridge::cancel(*plans, confirmation.planId).error(), EngineError::Busy);
    EXPECT_EQ(trash_bridge::release(*plans, confirmation.planId).error(), EngineError::Busy);
}

TEST(DeleteJournalTest, OutcomesAreJournalledInTheJournalsVocabulary) {
    struct Case {
        EmptyTrashOutcome outcome;
        ItemOutcome journalled;
    };
    // For Locked and PermissionDenied the flag picks the journal outcome: true gives
    // DeleteFailed{true}, false gives PermissionDenied. The journal therefore no longer tells the
    // two apart, whereas Failed keeps its flag either way. RootChanged and JournalUnavailable both
    // become Skipped and differ only in the reason.
    const Case cases[] = {
        {EmptyTrashOutcomeDeleted{}, ItemOutcomeDeleted{}},
        {EmptyTrashOutcomeGone{}, ItemOutcomeGone{}},
        {EmptyTrashOutcomeChangedSinceListing{}, ItemOutcomeChangedSinceScan{}},
        {EmptyTrashOutcomeRootChanged{}, ItemOutcomeSkipped{SkipReason::TrashUnavailable}},
        {EmptyTrashOutcomeLocked{true}, ItemOutcomeDeleteFailed{true}},
        {EmptyTrashOutcomeLocked{false}, ItemOutcomePermissionDenied{}},
        {EmptyTrashOutcomePermissionDenied{true}, ItemOutcomeDeleteFailed{true}},
        {EmptyTrashOutcomePermissionDenied{false}, ItemOutcomePermissionDenied{}},
        {EmptyTrashOutcomeFailed{true}, ItemOutcomeDeleteFailed{true}},
        {EmptyTrashOutcomeFailed{false}, ItemOutcomeDeleteFailed{false}},
        {EmptyTrashOutcomeCancelled{}, ItemOutcomeCancelled{}},
        {EmptyTrashOutcomeJournalUnavailable{}, ItemOutcomeSkipped{SkipReason::JournalUnavailable}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(trash_bridge::journalled_outcome(test.outcome), test.journalled) << test.outcome.index();
    }
}

TEST(DeleteJournalTest, WritesAPermanentDeleteAndRefusesUnplannedItems) {
    platform::testing::TempDir folder;
    auto opened = journal::DurableJournal::open(folder / "journal", {});
    ASSERT_TRUE(opened.has_value());
    journal::OperationSink sink(*opened->journal, OperationKind::PermanentDelete, "op-1");
    trash_bridge::DeleteJournal deletes(sink);
    trash_bin::EmptyItem item;
    item.item_id = "t0";
    item.name = "a";
    item.path = "/t/files/a";
    // begin() names the planned items, with one Emptying for the one item; record() then accepts
    // only their ids.
    ASSERT_TRUE(
        deletes.begin({item}, {trash_bin::Emptying{trash_bin::emptying_name(), std::nullopt}}).has_value());
    // The refusal does not end the operation: t0 is still recorded afterwards, and t9 leaves no
    // item behind.
    EXPECT_EQ(deletes.record("t9", EmptyTrashOutcomeDeleted{}).error().message,
              "record for an item that was not planned");
    ASSERT_TRUE(deletes.record("t0", EmptyTrashOutcomeDeleted{}).has_value());
    ASSERT_TRUE(deletes.finish().has_value());

    const std::vector<journal::OperationRecord> operations = opened->journal->operations().value();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].op, "op-1");
    EXPECT_EQ(operations[0].kind, OperationKind::PermanentDelete);
    ASSERT_EQ(operations[0].items.size(), 1u);
    EXPECT_EQ(operations[0].items[0].path, "/t/files/a");
    EXPECT_EQ(operations[0].items[0].bytes, std::nullopt);
    EXPECT_EQ(operations[0].items[0].outcome, ItemOutcome(ItemOutcomeDeleted{}));
    EXPECT_TRUE(operations[0].completed());
}

}  // namespace
}  // namespace mvengine
