/*
 * Tests a slot that holds one open journal for its users, using real journal folders under
 * temporary homes. A test goes either through open_journal, history and clear_history, which are
 * handed the slot itself, or takes the slot with lock and passes the held lock to ensure_open,
 * retry_pending_commit and commit_pending. The slot's state outlives a lock: its writer, the
 * report of its first opening and a commit still to be retried are found again by the next holder.
 * Injected system call failures drive the cases where opening or syncing goes wrong.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <thread>

#include "cleanup/journal_slot.h"
#include "cleanup/journal_test_support.h"
#include "platform/fault_injection.h"

namespace mvengine::cleanup {
namespace {

using journal_testing::open_or_fail;
using journal_testing::records_in;
using journal_testing::TempDir;
using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;

// The journal folder of a fixture home, as the engine names it.
std::string journal_folder(const TempDir& home) { return home / ".local/share/Morvane/journal"; }

// Leaves a begin record with no end, as a crash in the middle of an operation would. The writer is
// destroyed on return, so a slot can open the same folder afterwards. A failed ASSERT leaves only
// this helper, and the calling test carries on.
void interrupted_operation(const TempDir& home, const std::string& op) {
    auto journal = open_or_fail(journal_folder(home));
    ASSERT_TRUE(journal->append({journal::BeginBody{op, 0, OperationKind::Cleanup}}, true));
}

TEST(JournalSlotTest, TheJournalLivesInTheEngineDataFolder) {
    TempDir home;
    JournalSlot slot;
    ASSERT_TRUE(open_journal(slot, CleanupConfig::with_home(home.path())));
    struct stat status {};
    for (const char* folder : {".local", ".local/share", ".local/share/Morvane", ".local/share/Morvane/journal"}) {
        ASSERT_EQ(::stat((home / folder).c_str(), &status), 0) << folder;
        // The mask keeps the setuid, setgid and sticky bits as well, so a folder with one of those
        // set fails too.
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
    }
    EXPECT_EQ(::stat((journal_folder(home) + "/journal.jsonl").c_str(), &status), 0);
    EXPECT_EQ(journal_directory("/home/someone"), "/home/someone/.local/share/Morvane/journal");
}

TEST(JournalSlotTest, TheFirstReportIsKept) {
    TempDir home;
    interrupted_operation(home, "crashed");
    JournalSlot slot;
    const CleanupConfig config = CleanupConfig::with_home(home.path());
    auto first = open_journal(slot, config);
    ASSERT_TRUE(first);
    // The begin record written before the slot existed has no end, so opening reconciles exactly
    // that operation.
    ASSERT_EQ(first->reconciled.size(), 1u);
    EXPECT_EQ(first->reconciled[0].operationId, "crashed");
    {
        // The block ends the lock before open_journal is handed the slot again.
        auto locked = slot.lock();
        auto journal = ensure_open(locked, config);
        ASSERT_TRUE(journal);
        ASSERT_TRUE((*journal)->append({journal::BeginBody{"later", 0, OperationKind::Cleanup}}, true));
    }
    // "later" is unfinished by now, yet the answer still equals the first report: the slot is
    // already open, so nothing is reconciled anew.
    EXPECT_EQ(open_journal(slot, config), first);
}

TEST(JournalSlotTest, AFailedOpeningIsNotRemembered) {
    TempDir home;
    JournalSlot slot;
    const CleanupConfig config = CleanupConfig::with_home(home.path());
    {
        // This second slot stands for another engine on the same home. Its lifetime is the block,
        // and its journal lock goes with it, which is what lets the last open_journal succeed.
        JournalSlot other;
        ASSERT_TRUE(open_journal(other, config));
        EXPECT_EQ(open_journal(slot, config).error(), EngineError::JournalUnavailable);
        EXPECT_EQ(history(slot, config).error(), EngineError::JournalUnavailable);
        EXPECT_EQ(clear_history(slot, config).error(), EngineError::JournalUnavailable);
    }
    EXPECT_TRUE(open_journal(slot, config)) << "the other engine let go of the lock";
}

TEST(JournalSlotTest, AHomeThatCannotBeFoundIsUnsupported) {
    FaultRules rules;
    rules.fail(SystemCall::AccountLookup, ENOENT);
    ScopedFaultInjector installed(rules);
    JournalSlot slot;
    CleanupConfig production = CleanupConfig::production();
    EXPECT_EQ(open_journal(slot, production).error(), EngineError::Unsupported);
    EXPECT_EQ(production.account_home().error(), EngineError::Unsupported);

    // A configuration with a home never looks it up.
    EXPECT_EQ(CleanupConfig::with_home("/srv/home").account_home(), "/srv/home");
    // One lookup comes from open_journal and one from account_home on the production
    // configuration. The configuration with a home adds none.
    EXPECT_EQ(rules.calls(SystemCall::AccountLookup), 2u);
}

TEST(JournalSlotTest, ConfigurationValues) {
    const CleanupConfig production = CleanupConfig::production();
    EXPECT_EQ(production.max_age_secs, std::nullopt);
    EXPECT_EQ(production.max_completed, 100u);
    EXPECT_EQ(production.volumes_root, "/Volumes");
    EXPECT_EQ(production.watchdog, std::chrono::seconds(60));
    EXPECT_EQ(production.home, std::nullopt);
    const CleanupConfig withHome = CleanupConfig::with_home("/h");
    EXPECT_EQ(withHome.volumes_root, std::nullopt);
    EXPECT_EQ(withHome.max_completed, 100u);

    CleanupConfig fixed = production;
    fixed.fixed_now_secs = 42;
    EXPECT_EQ(fixed.now_secs(), 42u);
    // With no fixed time set, the value has to come from a running clock, so only a lower bound
    // can be checked.
    EXPECT_GT(production.now_secs(), 1'600'000'000u);
}

TEST(JournalSlotTest, HistoryAndClearing) {
    TempDir home;
    JournalSlot slot;
    const CleanupConfig config = CleanupConfig::with_home(home.path());
    // Nothing has opened the journal yet: clearing works on a fresh slot and counts zero removed
    // operations.
    EXPECT_EQ(clear_history(slot, config), 0u);
    {
        auto locked = slot.lock();
        auto journal = ensure_open(locked, config);
        ASSERT_TRUE(journal);
        for (const char* op : {"one", "two"}) {
            ASSERT_TRUE((*journal)->append(
                {journal::BeginBody{op, 0, OperationKind::Cleanup}, journal::EndBody{op, false}}, true));
        }
        // The true in the end record marks the operation as interrupted, where "one" and "two"
        // ended with false.
        ASSERT_TRUE((*journal)->append({journal::BeginBody{"cut", 0, OperationKind::Cleanup},
                                        journal::EndBody{"cut", true}},
                                       true));
    }
    auto rows = history(slot, config);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    // Rows come newest first: "cut" was appended last and is row 0, while "one" is row 2.
    EXPECT_EQ((*rows)[0].operationId, "cut");
    EXPECT_EQ((*rows)[0].status, HistoryOperationStatus::Interrupted);
    EXPECT_EQ((*rows)[2].status, HistoryOperationStatus::Completed);
    // Clearing removes the two completed operations and keeps the interrupted one, so one of three
    // rows is left.
    EXPECT_EQ(clear_history(slot, config), 2u);
    rows = history(slot, config);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].operationId, "cut");
}

TEST(JournalSlotTest, AWriterThatFailedWithNothingToRetryIsReopened) {
    TempDir home;
    JournalSlot slot;
    const CleanupConfig config = CleanupConfig::with_home(home.path());
    auto locked = slot.lock();
    auto opened = ensure_open(locked, config);
    ASSERT_TRUE(opened);
    // A borrowed pointer to the slot's writer. It is not used after the second ensure_open, which
    // puts another writer in its place.
    journal::DurableJournal* first = *opened;
    {
        // The fault lasts for this block only, so the syncs of the later reopening and append go
        // through.
        FaultRules rules;
        rules.fail(SystemCall::Sync, EIO, std::nullopt, 1);
        ScopedFaultInjector installed(rules);
        ASSERT_FALSE(first->append({journal::BeginBody{"failed", 0, OperationKind::Cleanup}}, true));
    }
    ASSERT_TRUE(first->poisoned());
    // Poisoned with no commit pending is the combination that lets ensure_open replace the writer.
    // With a commit pending it keeps the writer, as the next test shows.
    ASSERT_FALSE(first->commit_pending());

    auto reopened = ensure_open(locked, config);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE((*reopened)->poisoned());
    ASSERT_TRUE((*reopened)->append({journal::BeginBody{"next", 0, OperationKind::Cleanup}}, true));
    const auto records = records_in(journal_folder(home));
    // The begin of "failed" reached the file although its sync failed. Reopening added the
    // interrupted end, and "next" is the third record.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].body, journal::Body(journal::EndBody{"failed", true})) << "reconciled on reopening";
    // The first opening found an empty journal, so its report lists nothing. The reopening did
    // reconcile "failed", but that does not replace the report.
    EXPECT_TRUE(locked->report->reconciled.empty()) << "the first report stays";
}

TEST(JournalSlotTest, AWriterWithATransactionToRetryIsKept) {
    TempDir home;
    JournalSlot slot;
    const CleanupConfig config = CleanupConfig::with_home(home.path());
    {
        auto locked = slot.lock();
        // Before any opening there is no writer, so a retry answers with an error and no commit
        // counts as pending.
        EXPECT_EQ(retry_pending_commit(locked, "op").error().message, "closed journal");
        EXPECT_FALSE(commit_pending(locked));
        auto opened = ensure_open(locked, config);
        ASSERT_TRUE(opened);
        FaultRules rules;
        rules.fail(SystemCall::Sync, EIO, std::nullopt, 1);
        ScopedFaultInjector installed(rules);
        // The same sync failure as in the test before, but append_owned leaves a transaction that
        // can be retried under its operation's name.
        ASSERT_FALSE((*opened)->append_owned({journal::BeginBody{"op", 0, OperationKind::Cleanup}}));
    }
    auto locked = slot.lock();
    journal::DurableJournal* held = locked->journal.get();
    EXPECT_TRUE(commit_pending(locked));
    // The same pointer shows that the writer was not reopened, which would have lost the
    // transaction waiting in it.
    EXPECT_EQ(ensure_open(locked, config), held);
    // Joined at once, so the try runs while this thread still holds the slot.
    std::thread([&] { EXPECT_FALSE(slot.try_lock()) << "held by this test"; }).join();
    ASSERT_TRUE(retry_pending_commit(locked, "op"));
    EXPECT_FALSE(commit_pending(locked));
}

// A run holds the slot while it calls back into the engine: the slot knows
// its holder, so a try from that same thread is answered as busy, as one from
// another thread is, and the slot is free again once let go.
TEST(JournalSlotTest, ATryFromTheHoldingThreadIsBusy) {
    JournalSlot slot;
    {
        auto held = slot.lock();
        EXPECT_FALSE(slot.try_lock()) << "held by this thread";
        std::thread([&] { EXPECT_FALSE(slot.try_lock()) << "held by another thread"; }).join();
        // The hold passes to the new object. Both objects end with the block, and the slot must
        // then be free.
        JournalSlot::Locked moved = std::move(held);
        EXPECT_FALSE(slot.try_lock()) << "still held after a move";
    }
    {
        auto tried = slot.try_lock();
        ASSERT_TRUE(tried);
        EXPECT_FALSE(slot.try_lock()) << "held by this thread through a try";
    }
    // The lock gained here is a temporary that ends with its statement, so the try after the join
    // finds the slot free.
    std::thread([&] { EXPECT_TRUE(slot.try_lock()) << "free for another thread"; }).join();
    EXPECT_TRUE(slot.try_lock()) << "free again";
}

}  // namespace
}  // namespace mvengine::cleanup
