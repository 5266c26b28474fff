#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cleanup/journal.h"
#include "cleanup/journal_test_support.h"
#include "platform/fault_injection.h"

namespace mvengine::journal {
namespace {

using journal_testing::identity_of;
using journal_testing::journal_dir;
using journal_testing::open_or_fail;
using journal_testing::records_in;
using journal_testing::TempDir;
using journal_testing::TestClock;

PlanRec plan_rec(const std::string& item, const std::string& path, IdentRec planned) {
    return PlanRec{item, hex(path), planned, 4096};
}

OutcomeBody outcome_of(const std::string& op, const std::string& item, const ItemOutcome& outcome) {
    return OutcomeBody{.op = op, .item = item, .outcome = outcome_rec(outcome)};
}

// Appends a whole operation: begin, plan, the given outcomes and an end.
void completed(DurableJournal& journal, const std::string& op, std::vector<ItemOutcome> outcomes = {}) {
    std::vector<Body> bodies{BeginBody{op, static_cast<std::uint32_t>(outcomes.size()), OperationKind::Cleanup}};
    PlanBody plan{op, {}};
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        plan.items.push_back(plan_rec(std::to_string(index), "/nowhere/" + std::to_string(index), {}));
    }
    if (!plan.items.empty()) bodies.push_back(plan);
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        bodies.push_back(outcome_of(op, std::to_string(index), outcomes[index]));
    }
    bodies.push_back(EndBody{op, false});
    ASSERT_TRUE(journal.append(bodies, true));
}

void unended(DurableJournal& journal, const std::string& op) {
    ASSERT_TRUE(journal.append({BeginBody{op, 0, OperationKind::Cleanup}}, true));
}

std::vector<std::string> ids_of(const std::vector<OperationRecord>& operations) {
    std::vector<std::string> ids;
    for (const OperationRecord& operation : operations) ids.push_back(operation.op);
    return ids;
}

TEST(JournalRecoveryTest, ReconciliationLooksAtEveryUnfinishedItemWithoutMovingAnything) {
    TempDir root;
    root.file("kept", "k");
    root.file("deleted", "d");
    root.file("replaced", "r");
    root.file("hidden", "h");
    root.folder("grown", 0700);
    root.file("done", "x");
    IdentRec grown = identity_of(root / "grown");
    grown.size += 4096;  // a folder's size may change; its identity did not
    const IdentRec replaced = identity_of(root / "replaced");
    {
        auto journal = open_or_fail(journal_dir(root));
        ASSERT_TRUE(journal->append(
            {BeginBody{"op", 6, OperationKind::Cleanup},
             PlanBody{"op",
                      {plan_rec("kept", root / "kept", identity_of(root / "kept")),
                       plan_rec("deleted", root / "deleted", identity_of(root / "deleted")),
                       plan_rec("replaced", root / "replaced", replaced),
                       plan_rec("hidden", root / "hidden", identity_of(root / "hidden")),
                       plan_rec("grown", root / "grown", grown),
                       plan_rec("done", root / "done", identity_of(root / "done"))}},
             outcome_of("op", "done", ItemOutcomeGone{})},
            true));
    }
    ASSERT_EQ(::unlink((root / "deleted").c_str()), 0);
    ASSERT_EQ(::rename((root / "replaced").c_str(), (root / "moved-away").c_str()), 0);
    root.file("replaced", "a new file of the same name");

    OpenReport report;
    {
        platform::FaultRules rules;
        rules.fail(platform::SystemCall::Status, EACCES, root / "hidden");
        platform::ScopedFaultInjector installed(rules);
        open_or_fail(journal_dir(root), {}, system_clock, &report);
    }
    ASSERT_EQ(report.reconciled.size(), 1u);
    EXPECT_EQ(report.reconciled[0].op, "op");
    using Items = std::vector<std::pair<std::string, ReconState>>;
    EXPECT_EQ(report.reconciled[0].items, (Items{{"kept", ReconState::InPlace},
                                                 {"deleted", ReconState::Missing},
                                                 {"replaced", ReconState::Replaced},
                                                 {"hidden", ReconState::Unverifiable},
                                                 {"grown", ReconState::InPlace}}));
    EXPECT_EQ(journal_testing::read_file(root / "kept"), "k");

    // The findings and an end were journalled: the next open looks at nothing.
    const auto records = records_in(journal_dir(root));
    EXPECT_EQ(std::get<EndBody>(records.back().body), (EndBody{"op", true}));
    auto again = open_or_fail(journal_dir(root), {}, system_clock, &report);
    EXPECT_TRUE(report.reconciled.empty());
    const auto operations = again->operations();
    ASSERT_TRUE(operations);
    ASSERT_EQ(operations->size(), 1u);
    EXPECT_TRUE((*operations)[0].reconciled);
    EXPECT_EQ((*operations)[0].items[0].state, ReconState::InPlace);
    EXPECT_EQ((*operations)[0].items[5].outcome, ItemOutcome(ItemOutcomeGone{}));
}

TEST(JournalRecoveryTest, AnUnendedOperationWithEveryOutcomeIsClosedWithNoItems) {
    TempDir root;
    {
        auto journal = open_or_fail(journal_dir(root));
        ASSERT_TRUE(journal->append({BeginBody{"op", 1, OperationKind::Cleanup},
                                     PlanBody{"op", {plan_rec("a", "/nowhere/a", {})}},
                                     outcome_of("op", "a", ItemOutcomeCancelled{})},
                                    true));
    }
    OpenReport report;
    open_or_fail(journal_dir(root), {}, system_clock, &report);
    ASSERT_EQ(report.reconciled.size(), 1u);
    EXPECT_TRUE(report.reconciled[0].items.empty());
}

TEST(JournalRecoveryTest, AFailedReconciliationFailsTheOpenAndIsTriedAgain) {
    TempDir root;
    {
        auto journal = open_or_fail(journal_dir(root));
        unended(*journal, "op");
    }
    {
        platform::FaultRules rules;
        rules.fail(platform::SystemCall::Write, ENOSPC);
        platform::ScopedFaultInjector installed(rules);
        auto opened = DurableJournal::open(journal_dir(root), {});
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, JournalError::Kind::Io);
    }
    OpenReport report;
    open_or_fail(journal_dir(root), {}, system_clock, &report);
    EXPECT_EQ(report.reconciled.size(), 1u);
}

TEST(JournalRecoveryTest, RetentionKeepsTheNewestCompletedAndEveryInterrupted) {
    TempDir root;
    {
        auto journal = open_or_fail(journal_dir(root));
        unended(*journal, "interrupted-0");
        for (int index = 0; index < 101; ++index) completed(*journal, "done-" + std::to_string(index));
        unended(*journal, "interrupted-1");
        unended(*journal, "interrupted-2");
    }
    const RetentionPolicy production{std::nullopt, 100};
    OpenReport report;
    auto journal = open_or_fail(journal_dir(root), production, system_clock, &report);
    EXPECT_EQ(report.dropped_by_retention, 1u);
    EXPECT_EQ(report.reconciled.size(), 3u);
    auto operations = journal->operations();
    ASSERT_TRUE(operations);
    auto ids = ids_of(*operations);
    ASSERT_EQ(ids.size(), 103u);
    EXPECT_EQ(ids.front(), "interrupted-0");
    EXPECT_EQ(ids[1], "done-1") << "the oldest completed one went";
    EXPECT_EQ(ids.back(), "interrupted-2");

    journal.reset();
    open_or_fail(journal_dir(root), production, system_clock, &report);
    EXPECT_EQ(report.dropped_by_retention, 0u);
}

TEST(JournalRecoveryTest, AgeRetentionDropsEndedOperationsOlderThanTheLimit) {
    TempDir root;
    TestClock clock;
    {
        auto journal = open_or_fail(journal_dir(root), {}, clock.clock());
        completed(*journal, "old");
        unended(*journal, "cut-off");
    }
    clock.now->fetch_add(5);
    {
        // The cut-off operation ends (interrupted) at this open.
        auto journal = open_or_fail(journal_dir(root), {}, clock.clock());
        clock.now->fetch_add(6);
        completed(*journal, "young");
    }
    OpenReport report;
    auto journal = open_or_fail(journal_dir(root), RetentionPolicy{10, std::nullopt}, clock.clock(), &report);
    EXPECT_EQ(report.dropped_by_retention, 1u);
    auto operations = journal->operations();
    ASSERT_TRUE(operations);
    EXPECT_EQ(ids_of(*operations), (std::vector<std::string>{"cut-off", "young"}));

    clock.now->fetch_add(100);
    journal.reset();
    journal = open_or_fail(journal_dir(root), RetentionPolicy{10, std::nullopt}, clock.clock(), &report);
    EXPECT_EQ(report.dropped_by_retention, 2u) << "age applies to interrupted operations too";
}

TEST(JournalRecoveryTest, ClearingRemovesCompletedOperationsOnly) {
    TempDir root;
    {
        auto journal = open_or_fail(journal_dir(root));
        completed(*journal, "first", {ItemOutcomeTrashed{"/t/a"}});
        unended(*journal, "interrupted");
    }
    auto journal = open_or_fail(journal_dir(root));
    completed(*journal, "second");
    unended(*journal, "running");
    EXPECT_EQ(journal->clear_completed(), 2u);
    auto operations = journal->operations();
    ASSERT_TRUE(operations);
    EXPECT_EQ(ids_of(*operations), (std::vector<std::string>{"interrupted", "running"}));
    EXPECT_EQ(journal->clear_completed(), 0u);
}

TEST(JournalRecoveryTest, ProjectionLeavesOutWhatItCannotPlace) {
    const std::vector<Rec> records = {
        Rec{1, 1, 10, BeginBody{"op", 2, OperationKind::Uninstall}},
        Rec{1, 2, 10, PlanBody{"op", {plan_rec("a", "/a", {}), PlanRec{"bad", "2", {}, std::nullopt}}}},
        Rec{1, 3, 11, BeginBody{"op", 9, OperationKind::Cleanup}},  // ignored
        Rec{1, 4, 11, PlanBody{"op", {plan_rec("b", "/b", {})}}},     // still adds items
        Rec{1, 5, 12, outcome_of("op", "unplanned", ItemOutcomeGone{})},
        Rec{1, 6, 12, OutcomeBody{.op = "op", .item = "a", .outcome = OutcomeRec{"trashed", std::nullopt}}},
        Rec{1, 7, 12, outcome_of("elsewhere", "a", ItemOutcomeGone{})},
        Rec{1, 8, 12, outcome_of("op", "b", ItemOutcomeInUse{})},
        Rec{1, 9, 13, outcome_of("op", "b", ItemOutcomeProtected{})},  // a later outcome replaces
        Rec{1, 10, 14, EndBody{"op", false}},
    };
    const auto operations = project(records);
    ASSERT_EQ(operations.size(), 1u);
    const OperationRecord& operation = operations[0].record;
    EXPECT_EQ(operation.kind, OperationKind::Uninstall);
    EXPECT_EQ(operation.started, 10u);
    EXPECT_EQ(operation.ended, 14u);
    ASSERT_EQ(operation.items.size(), 2u);
    EXPECT_EQ(operation.items[0].item, "a");
    EXPECT_EQ(operation.items[0].outcome, std::nullopt);
    EXPECT_EQ(operation.items[1].path, "/b");
    EXPECT_EQ(operation.items[1].outcome, ItemOutcome(ItemOutcomeProtected{}));
}

}  // namespace
}  // namespace mvengine::journal
