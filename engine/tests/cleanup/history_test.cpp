/*
 * Checks how journal operations become history rows: their status, names, results, amounts, and
 * where each item is now. Most tests build records by hand with the three helpers below and change
 * only the field under test, so an expected value usually depends on a helper's defaults. The
 * location tests work on real files instead, because an item is recognised by its recorded device
 * and inode wherever it has been renamed to. In those tests each step starts from the files the
 * step before left behind, so their order matters. One test drives a whole cleanup, the history
 * and Empty Trash through a fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cleanup/history.h"
#include "cleanup/journal_slot.h"
#include "cleanup/journal_test_support.h"
#include "cleanup/trash_bridge.h"
#include "cleanup/trash_test_support.h"
#include "platform/fault_injection.h"

namespace mvengine::history {
namespace {

using journal::ItemRecord;
using journal::OperationRecord;
using journal::ReconState;
using journal_testing::identity_of;
using journal_testing::TempDir;

// The defaults matter to later tests: the path yields the bare name "clip.mov", and 4096 planned
// bytes become the estimate when no allocation was observed. Reconciliation state, destination
// identity and allocation stay unset, so a record without an outcome reads as not recorded until a
// test sets its state.
ItemRecord item_with(std::optional<ItemOutcome> outcome, std::optional<std::uint64_t> bytes = 4096) {
    ItemRecord item;
    item.item = "id";
    item.path = "/Users/someone/Movies/clip.mov";
    item.bytes = bytes;
    item.outcome = std::move(outcome);
    return item;
}

// Start and end are both set, so the operation counts as finished. Tests that need an interrupted
// one reset the end or set the reconciled flag afterwards.
OperationRecord ended_with(std::vector<ItemRecord> items, OperationKind kind = OperationKind::Cleanup) {
    OperationRecord operation;
    operation.op = "op";
    operation.kind = kind;
    operation.started = 10;
    operation.ended = 20;
    operation.items = std::move(items);
    return operation;
}

// The two figures go to different places: the subtree size is shown for the item, while the
// contribution is added to the operation's total. A single estimate reason is enough to turn a
// measured amount into an estimated one.
allocation::FrozenObservation complete(std::uint64_t subtree, std::uint64_t contribution, bool estimated = false) {
    allocation::ObservationComplete measurement{subtree, contribution, {}};
    if (estimated) measurement.estimate_reasons.push_back(allocation::ObservationEstimate::ApfsSharedExtents);
    return allocation::FrozenObservation{allocation::CountingConvention::FilesAndLinks, measurement};
}

// Success is judged against the kind of operation: a trashed item completes a cleanup but is an
// issue in a permanent delete. A cancelled item makes the operation stopped even beside other
// failures, and an operation with no items is completed.
TEST(HistoryTest, StatusOfAnOperation) {
    const ItemOutcome trashed = ItemOutcomeTrashed{"/t/a"};
    struct Case {
        const char* name;
        OperationRecord operation;
        HistoryOperationStatus status;
    };
    // Its only item was trashed, which would otherwise give Completed, so the missing end alone
    // must make it interrupted.
    OperationRecord running = ended_with({item_with(trashed)});
    running.ended.reset();
    // The end time stays at 20 here. An end written by reconciliation does not prove that the run
    // finished, so the flag outweighs it.
    OperationRecord interrupted = ended_with({item_with(trashed)});
    interrupted.reconciled = true;
    const Case cases[] = {
        {"every item trashed", ended_with({item_with(trashed), item_with(trashed)}),
         HistoryOperationStatus::Completed},
        {"no items", ended_with({}), HistoryOperationStatus::Completed},
        {"one skipped", ended_with({item_with(trashed), item_with(ItemOutcomeSkipped{SkipReason::OtherVolume})}),
         HistoryOperationStatus::CompletedWithIssues},
        {"changed during clean", ended_with({item_with(ItemOutcomeChangedDuringClean{"/t"})}),
         HistoryOperationStatus::CompletedWithIssues},
        {"an item without outcome", ended_with({item_with(std::nullopt)}),
         HistoryOperationStatus::CompletedWithIssues},
        {"one cancelled among failures",
         ended_with({item_with(ItemOutcomeProtected{}), item_with(ItemOutcomeCancelled{})}),
         HistoryOperationStatus::Stopped},
        {"no end", running, HistoryOperationStatus::Interrupted},
        {"ended by reconciliation", interrupted, HistoryOperationStatus::Interrupted},
        {"permanent delete, all deleted",
         ended_with({item_with(ItemOutcomeDeleted{})}, OperationKind::PermanentDelete),
         HistoryOperationStatus::Completed},
        {"permanent delete, one trashed", ended_with({item_with(trashed)}, OperationKind::PermanentDelete),
         HistoryOperationStatus::CompletedWithIssues},
    };
    for (const Case& c : cases) EXPECT_EQ(status_of(c.operation), c.status) << c.name;
}

// Both operations start at 10, so the order cannot come from the times: the one later in the input
// becomes the first row.
TEST(HistoryTest, RowsComeNewestFirstWithBareNames) {
    std::vector<OperationRecord> operations = {ended_with({item_with(ItemOutcomeGone{})}), ended_with({})};
    operations[0].op = "older";
    operations[1].op = "newer";
    operations[1].kind = OperationKind::Uninstall;
    // An absent end must reach the row as absent, not as zero, which would read as a real time.
    operations[1].ended.reset();
    const auto rows = project(operations);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].operationId, "newer");
    EXPECT_EQ(rows[0].kind, OperationKind::Uninstall);
    EXPECT_EQ(rows[0].endedSecs, std::nullopt);
    EXPECT_EQ(rows[1].operationId, "older");
    EXPECT_EQ(rows[1].startedSecs, 10u);
    EXPECT_EQ(rows[1].endedSecs, 20u);
    ASSERT_EQ(rows[1].items.size(), 1u);
    EXPECT_EQ(rows[1].items[0].name, "clip.mov");
    EXPECT_EQ(rows[1].items[0].itemId, "id");
    EXPECT_EQ(rows[1].items[0].result, HistoryItemResult(HistoryItemResultGone{}));

    // The bare name is the last path component, and a trailing slash is ignored. When there is no
    // usable component, as in "/" or a path ending in "..", the whole path is shown. The byte FF
    // is not valid UTF-8 and becomes the replacement character, whose bytes are EF BF BD.
    EXPECT_EQ(name_of("/"), "/");
    EXPECT_EQ(name_of("/a/b/"), "b");
    EXPECT_EQ(name_of("/a/.."), "/a/..");
    EXPECT_EQ(name_of("/a/\xff.txt"), "\xef\xbf\xbd.txt");
}

// A recorded outcome maps to the result of the same kind and takes its details along, here the
// partial flag and the skip reason. Without an outcome the reconciliation state decides, and
// without either the result is "not recorded".
TEST(HistoryTest, ResultsMirrorOutcomesOrReconciliation) {
    EXPECT_EQ(project({ended_with({item_with(ItemOutcomeDeleteFailed{true})})})[0].items[0].result,
              HistoryItemResult(HistoryItemResultDeleteFailed{true}));
    EXPECT_EQ(project({ended_with({item_with(ItemOutcomeSkipped{SkipReason::UserExcluded})})})[0].items[0].result,
              HistoryItemResult(HistoryItemResultSkipped{SkipReason::UserExcluded}));
    ItemRecord reconciled = item_with(std::nullopt);
    reconciled.state = ReconState::Replaced;
    EXPECT_EQ(project({ended_with({reconciled})})[0].items[0].result,
              HistoryItemResult(HistoryItemResultInterrupted{ReconciledState::Replaced}));
    EXPECT_EQ(project({ended_with({item_with(std::nullopt)})})[0].items[0].result,
              HistoryItemResult(HistoryItemResultNotRecorded{}));
}

TEST(HistoryTest, WhereAMovedItemIsNow) {
    TempDir root;
    root.folder("trash", 0700);
    root.file("trash/a", "a");
    // The identity is taken while the file is in the trash folder, as a cleanup would record it.
    // The renames below stay inside one folder tree, so device and inode do not change.
    const journal::IdentRec moved = identity_of(root / "trash/a");

    // The outcome holds the destination and the path holds the original place. These are the two
    // places where the item can be recognised.
    ItemRecord item = item_with(ItemOutcomeTrashed{root / "trash/a"});
    item.path = root / "a";
    item.dest_identity = journal::DestIdentity{moved.dev, moved.ino};
    const HistoryItemResult result = HistoryItemResultMoved{};
    EXPECT_EQ(where_now(item, result), WhereNow::InTrash);

    ASSERT_EQ(::rename((root / "trash/a").c_str(), (root / "a").c_str()), 0);
    // Nothing is left at the destination, and the file at the original path has the recorded
    // inode, so it was put back.
    EXPECT_EQ(where_now(item, result), WhereNow::PutBack);

    // Another file took its place (made before the old one went, so that
    // it cannot get the freed inode number).
    root.file("other", "another file");
    ASSERT_EQ(::rename((root / "other").c_str(), (root / "a").c_str()), 0);
    // The original path exists again but with another inode. A check by path alone would wrongly
    // report the item as put back.
    EXPECT_EQ(where_now(item, result), WhereNow::Gone);
    ASSERT_EQ(::unlink((root / "a").c_str()), 0);
    EXPECT_EQ(where_now(item, result), WhereNow::Gone);

    {
        // Both paths are empty by now, so the answer without the fault is Gone, as just checked.
        // The refused status call must change it to Unknown, since a failed look does not prove
        // absence. The injector is scoped so that the checks after the block see the real file
        // system again.
        platform::FaultRules rules;
        rules.fail(platform::SystemCall::Status, EACCES, root / "trash/a");
        platform::ScopedFaultInjector installed(rules);
        EXPECT_EQ(where_now(item, result), WhereNow::Unknown) << "a look that fails cannot tell";
    }
    // Without an identity no file can be matched, so even two empty paths give Unknown rather than
    // Gone.
    ItemRecord noIdentity = item;
    noIdentity.dest_identity.reset();
    EXPECT_EQ(where_now(noIdentity, result), WhereNow::Unknown);
    // "Trash" is a display name and not an absolute path, so there is no place to look.
    ItemRecord displayOnly = item;
    displayOnly.outcome = ItemOutcomeChangedDuringClean{"Trash"};
    EXPECT_EQ(where_now(displayOnly, HistoryItemResultMovedChanged{}), WhereNow::Unknown);
}

// A destination recorded only as display text, without its exact bytes,
// is looked at only when that text is a whole path that stands for itself:
// a replacement character may stand for bytes the text lost.
TEST(HistoryTest, ADestinationTextThatMayHaveLostBytesCannotTell) {
    TempDir root;
    root.folder("trash", 0700);
    root.file("trash/\xff", "a");
    const journal::IdentRec moved = identity_of(root / "trash/\xff");
    // The file's real name is the single byte FF, while this text holds the three bytes of the
    // replacement character. Looking the text up would find nothing, and the item would be called
    // gone although it still lies in the folder.
    const std::string lossy = root / "trash/\xef\xbf\xbd";

    ItemRecord item = item_with(ItemOutcomeTrashed{lossy});
    item.path = root / "\xff";
    item.dest_identity = journal::DestIdentity{moved.dev, moved.ino};
    const HistoryItemResult result = HistoryItemResultMoved{};
    EXPECT_EQ(where_now(item, result), WhereNow::Unknown);
    // The same doubt applies to an item that changed during the clean, whose destination is also
    // kept as text.
    item.outcome = ItemOutcomeChangedDuringClean{lossy};
    EXPECT_EQ(where_now(item, HistoryItemResultMovedChanged{}), WhereNow::Unknown);
    // This text has the exact byte but is relative, so what it names would depend on the working
    // directory of the process.
    item.outcome = ItemOutcomeTrashed{"trash/\xff"};
    EXPECT_EQ(where_now(item, result), WhereNow::Unknown) << "not a whole path";
}

// An item whose name is not UTF-8 is found by the exact bytes the journal
// keeps of its destination, from the cleanup until the Trash is emptied.
TEST(HistoryTest, AnItemNamedInBytesThatAreNotUtf8IsFollowedByItsExactPath) {
    trash_testing::TrashFixture fixture;
    const std::string name = "report-\xff.txt";
    const std::string original = fixture.exec.file(name, "figures");
    const std::string operation = fixture.trash({original});
    const std::string inTrash = fixture.in_trash(name);
    ASSERT_TRUE(trash_testing::exists_no_follow(inTrash));

    // The history is read anew on each call, so the location reflects the disk at that moment.
    // Failures throw because a fatal gtest assertion can only be used in a function that returns
    // void.
    const auto row_of = [&](const std::string& op) {
        auto rows = cleanup::history(*fixture.slot, fixture.config);
        if (!rows) throw std::runtime_error("history failed");
        for (const HistoryOperation& row : *rows) {
            if (row.operationId == op) return row;
        }
        throw std::runtime_error("no row " + op);
    };
    // The size check only records a failure and goes on, so the checked access is what stops the
    // test on an empty row.
    const auto where = [&] {
        const HistoryOperation row = row_of(operation);
        EXPECT_EQ(row.items.size(), 1u);
        return row.items.at(0).whereNow;
    };
    // The shown name loses the odd byte, yet the checks below still find the file, so the lookup
    // cannot be using this text.
    EXPECT_EQ(row_of(operation).items.at(0).name, "report-\xef\xbf\xbd.txt");
    EXPECT_EQ(where(), WhereNow::InTrash);

    ASSERT_EQ(::rename(inTrash.c_str(), original.c_str()), 0);
    EXPECT_EQ(where(), WhereNow::PutBack);
    // Moving the file back shows that an earlier PutBack does not stick. It also gives Empty Trash
    // below something to delete.
    ASSERT_EQ(::rename(original.c_str(), inTrash.c_str()), 0);
    EXPECT_EQ(where(), WhereNow::InTrash);

    // The Trash listing proves it the engine's by the same bytes, so Empty
    // Trash deletes it.
    trash_bridge::TrashPlans plans;
    // Emptying takes three steps in a fixed order: plan, confirm with an echo of that plan, then
    // execute with the plan id and token the confirmation returned. The same plans object must be
    // passed to all three.
    const EmptyTrashPlan plan = trash_bridge::plan(plans, *fixture.slot, fixture.config).value();
    ASSERT_EQ(plan.itemCount, 1u);
    const EmptyTrashConfirmation confirmation =
        trash_bridge::confirm(plans, trash_testing::echo_of(plan)).value();
    const EmptyTrashResult emptied =
        trash_bridge::execute(plans, *fixture.slot, confirmation.planId, confirmation.token, nullptr).value();
    ASSERT_EQ(emptied.items.size(), 1u);
    EXPECT_EQ(emptied.items[0].outcome, EmptyTrashOutcome(EmptyTrashOutcomeDeleted{}));
    EXPECT_FALSE(trash_testing::exists_no_follow(inTrash));
    EXPECT_EQ(where(), WhereNow::Gone);
    // Empty Trash writes an operation of its own, so the deleted file now appears in two rows, and
    // both must say that it is gone.
    EXPECT_EQ(row_of(emptied.operationId).items.at(0).whereNow, WhereNow::Gone);
}

// These results carry no destination to look at, so the answer follows from the result. Skipped,
// cancelled and found in place mean that the item never moved. A timeout, a failed delete or a
// missing record leaves it open what happened, so they give Unknown.
TEST(HistoryTest, WhereOtherItemsAreNow) {
    ItemRecord item = item_with(std::nullopt);
    struct Case {
        HistoryItemResult result;
        std::optional<ReconState> state;
        WhereNow whereNow;
    };
    const Case cases[] = {
        {HistoryItemResultDeleted{}, std::nullopt, WhereNow::Gone},
        {HistoryItemResultTimedOut{}, std::nullopt, WhereNow::Unknown},
        {HistoryItemResultDeleteFailed{false}, std::nullopt, WhereNow::Unknown},
        {HistoryItemResultNotRecorded{}, std::nullopt, WhereNow::Unknown},
        {HistoryItemResultSkipped{SkipReason::OtherVolume}, std::nullopt, WhereNow::NotMoved},
        {HistoryItemResultCancelled{}, std::nullopt, WhereNow::NotMoved},
        {HistoryItemResultInterrupted{ReconciledState::InPlace}, ReconState::InPlace, WhereNow::NotMoved},
        {HistoryItemResultInterrupted{ReconciledState::Missing}, ReconState::Missing, WhereNow::Unknown},
        {HistoryItemResultInterrupted{ReconciledState::Unverifiable}, ReconState::Unverifiable, WhereNow::Unknown},
    };
    for (const Case& c : cases) {
        // The state is set to agree with the result, as it would in a projected record.
        item.state = c.state;
        // The index is the position of the result type in the variant. The three interrupted cases
        // share one index, so a failure among them must be told apart by the values.
        EXPECT_EQ(where_now(item, c.result), c.whereNow) << c.result.index();
    }
}

// An item shows its observed subtree size, or else its planned bytes as an estimate; zero planned
// bytes count as no figure. The total is only as good as its weakest part: one estimate makes it
// estimated, and one moved item of unknown size makes it unavailable.
TEST(HistoryTest, AllocationsAreTheFrozenFiguresOrMarkedEstimates) {
    ItemRecord observed = item_with(ItemOutcomeTrashed{"/t/a"});
    observed.allocation = complete(8192, 4096);
    // Planned bytes are zero here, so the expected 100 can only come from the observation.
    ItemRecord estimated = item_with(ItemOutcomeTrashed{"/t/b"}, 0);
    estimated.allocation = complete(100, 50, true);
    ItemRecord unobserved = item_with(ItemOutcomeTrashed{"/t/c"});
    ItemRecord skipped = item_with(ItemOutcomeSkipped{SkipReason::TrashUnavailable}, 0);

    // The first item shows 8192 but adds 4096, the second shows 100 but adds 50, and the third
    // falls back to its planned 4096, for a total of 8242. The skipped item has no amount of its
    // own but moved nothing, so it does not spoil the total.
    const auto row = project({ended_with({observed, estimated, unobserved, skipped})})[0];
    EXPECT_EQ(row.items[0].allocatedAmount, AllocationAmount(AllocationAmountMeasured{8192}));
    EXPECT_EQ(row.items[1].allocatedAmount, AllocationAmount(AllocationAmountEstimated{100}));
    EXPECT_EQ(row.items[2].allocatedAmount, AllocationAmount(AllocationAmountEstimated{4096}));
    EXPECT_EQ(row.items[3].allocatedAmount, AllocationAmount(AllocationAmountUnavailable{}));
    // The operation's total adds contributions, never subtree sizes.
    EXPECT_EQ(row.movedAllocation, AllocationAmount(AllocationAmountEstimated{4096 + 50 + 4096}));

    struct Case {
        const char* name;
        std::vector<ItemRecord> items;
        AllocationAmount moved;
    };
    // Items that surely moved nothing add an exact zero, while a timeout or a partial delete has
    // an unknown effect and makes the whole total unavailable, even beside an exact 4096. In the
    // overflow case the largest 64-bit value plus 1 would wrap to 0, which must not be shown as a
    // total.
    const Case cases[] = {
        {"no items", {}, AllocationAmountMeasured{0}},
        {"exact", {observed}, AllocationAmountMeasured{4096}},
        {"no observation, planned bytes", {item_with(ItemOutcomeTrashed{"/t"})}, AllocationAmountEstimated{4096}},
        {"no observation, no planned bytes", {item_with(ItemOutcomeTrashed{"/t"}, 0)}, AllocationAmountUnavailable{}},
        {"skipped and cancelled", {skipped, item_with(ItemOutcomeCancelled{})}, AllocationAmountMeasured{0}},
        {"timed out", {observed, item_with(ItemOutcomeTimedOut{})}, AllocationAmountUnavailable{}},
        {"partial delete failure", {item_with(ItemOutcomeDeleteFailed{true})}, AllocationAmountUnavailable{}},
        {"whole delete failure", {item_with(ItemOutcomeDeleteFailed{false})}, AllocationAmountMeasured{0}},
        {"deleted", {item_with(ItemOutcomeDeleted{})}, AllocationAmountEstimated{4096}},
        {"no outcome", {item_with(std::nullopt)}, AllocationAmountUnavailable{}},
        {"overflow",
         {item_with(ItemOutcomeDeleted{}, ~0ull), item_with(ItemOutcomeDeleted{}, 1)},
         AllocationAmountUnavailable{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project({ended_with(c.items)})[0].movedAllocation, c.moved) << c.name;
    }
    // The same single item gives a measured 4096 in the "exact" case above, so the reconciled flag
    // alone withholds the total.
    OperationRecord interrupted = ended_with({observed});
    interrupted.reconciled = true;
    EXPECT_EQ(project({interrupted})[0].movedAllocation, AllocationAmount(AllocationAmountUnavailable{}));
}

}  // namespace
}  // namespace mvengine::history
