/*
 * Runs DurableJournal on real files in temporary folders and checks what opening, appending,
 * retrying and rewriting leave on disk. A typical test opens a journal, appends bodies and then
 * compares the raw bytes or the parsed records, often after closing the journal and opening it
 * again. Closing comes first because an open journal holds a lock, and reopening cuts a torn tail
 * and ends operations that were left begun. Failures are injected by rules that hold for a scope.
 * A failed write that can be undone leaves the journal usable and a failed flush poisons it, while
 * a failed owned append stays pending until its own operation retries it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cleanup/journal.h"
#include "cleanup/journal_test_support.h"
#include "platform/fault_injection.h"

namespace mvengine::journal {
namespace {

using journal_testing::journal_dir;
using journal_testing::open_or_fail;
using journal_testing::read_file;
using journal_testing::records_in;
using journal_testing::TempDir;
using journal_testing::TestClock;
using journal_testing::write_file;
using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;

::mode_t mode_of(const std::string& path) {
    struct stat status {};
    // Uses lstat, so a link would report its own mode and not that of its target. A missing path
    // gives 0, which equals none of the expected modes. The mask drops the file type and keeps the
    // permission and special bits.
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// The item count announces how many items the operation may still record. The journal keeps room
// for them, so a large count can be refused at the begin.
std::vector<Body> begin_bodies(const std::string& op, std::uint32_t items = 0) {
    return {BeginBody{op, items, OperationKind::Cleanup}};
}

Body end_of(const std::string& op) { return EndBody{op, false}; }

std::string journal_file(const TempDir& root) { return journal_dir(root) + "/journal.jsonl"; }

TEST(DurableJournalTest, OpeningCreatesAPrivateFolderAndFiles) {
    TempDir root;
    const std::string dir = root / "deep/er/journal";
    OpenReport report;
    auto journal = open_or_fail(dir, {}, system_clock, &report);
    // None of the three levels existed, and each created one is checked, because a parent open to
    // others would expose what lies below it.
    EXPECT_EQ(mode_of(root / "deep"), 0700u);
    EXPECT_EQ(mode_of(root / "deep/er"), 0700u);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir + "/journal.jsonl"), 0600u);
    EXPECT_EQ(mode_of(dir + "/journal.lock"), 0600u);
    EXPECT_EQ(report.truncated_tail_bytes, 0u);
    EXPECT_EQ(report.corrupt_records, 0u);
    EXPECT_TRUE(report.reconciled.empty());
}

TEST(DurableJournalTest, ASecondWriterIsRefused) {
    TempDir root;
    auto first = open_or_fail(journal_dir(root));
    // Both writers live in one process, so a lock owned by the process as a whole would let the
    // second one in.
    auto second = DurableJournal::open(journal_dir(root), {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, JournalError::Kind::Locked);
    EXPECT_EQ(second.error().message(), "the journal is open in another writer");
    // Destroying the journal is what gives up the lock, and tests that reopen a folder rely on
    // this order.
    first.reset();
    EXPECT_TRUE(DurableJournal::open(journal_dir(root), {})) << "the lock goes with the journal";
}

TEST(DurableJournalTest, StorageOthersCanReachIsRefusedUnchanged) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> arrange;
        JournalError::Kind kind;
        std::string message;
    };
    // Each case spoils one thing in a folder that is otherwise private, so the message names that
    // flaw. The case with another owner needs the right to give a folder away, which an ordinary
    // Linux user does not have.
    const Case cases[] = {
        {"journal readable by others",
         [](const TempDir& root) { write_file(journal_file(root), "", 0644); }, JournalError::Kind::Insecure,
         "journal storage is not private to this user: file is accessible by others"},
        {"lock file writable by the group",
         [](const TempDir& root) { write_file(journal_dir(root) + "/journal.lock", "", 0620); },
         JournalError::Kind::Insecure, "journal storage is not private to this user: file is accessible by others"},
        {"folder open to others",
         [](const TempDir& root) { ::chmod(journal_dir(root).c_str(), 0755); }, JournalError::Kind::Insecure,
         "journal storage is not private to this user: directory is accessible by others"},
        {"folder owned by another user",
         [](const TempDir& root) { ASSERT_EQ(::chown(journal_dir(root).c_str(), 65534, 65534), 0); },
         JournalError::Kind::Insecure, "journal storage is not private to this user: directory owned by another user"},
        {"journal is a pipe",
         [](const TempDir& root) { ASSERT_EQ(::mkfifo(journal_file(root).c_str(), 0600), 0); },
         JournalError::Kind::Insecure, "journal storage is not private to this user: not a regular file"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps the flaw of one from being reported in the next.
        TempDir root;
        root.folder("journal", 0700);
        c.arrange(root);
        auto opened = DurableJournal::open(journal_dir(root), {});
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error().kind, c.kind) << c.name;
        EXPECT_EQ(opened.error().message(), c.message) << c.name;
    }

    // Nothing is repaired.
    TempDir root;
    root.folder("journal", 0700);
    write_file(journal_file(root), "x", 0644);
    EXPECT_FALSE(DurableJournal::open(journal_dir(root), {}));
    // The wrong mode and the lone "x", which has no newline and would count as a torn tail, are
    // both still there after the refusal.
    EXPECT_EQ(mode_of(journal_file(root)), 0644u);
    EXPECT_EQ(read_file(journal_file(root)), "x");

    // A symbolic link in place of the journal is never followed, and a
    // folder that is a link is not a folder.
    TempDir linked;
    linked.folder("journal", 0700);
    linked.file("elsewhere");
    linked.link(linked / "elsewhere", "journal/journal.jsonl");
    auto throughLink = DurableJournal::open(journal_dir(linked), {});
    ASSERT_FALSE(throughLink);
    // The link is reported as an I/O failure and not as insecure storage, unlike the pipe above.
    EXPECT_EQ(throughLink.error().kind, JournalError::Kind::Io);
    linked.folder("real", 0700);
    linked.link(linked / "real", "aliased");
    // The target is a real folder with mode 0700 that would pass the checks, so the refusal shows
    // that the link itself was examined.
    auto aliased = DurableJournal::open(linked / "aliased", {});
    ASSERT_FALSE(aliased);
    EXPECT_EQ(aliased.error().message(), "journal storage is not private to this user: not a directory");
}

TEST(DurableJournalTest, AFileAboveTheLimitIsNeitherReadNorCut) {
    TempDir root;
    root.folder("journal", 0700);
    write_file(journal_file(root), "", 0600);
    // Extending the file by truncate puts it one byte over the limit without writing that much
    // data. The file has to exist first, which is why it is written empty above.
    ASSERT_EQ(::truncate(journal_file(root).c_str(), static_cast<::off_t>(maxJournalBytes + 1)), 0);
    auto opened = DurableJournal::open(journal_dir(root), {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "journal is larger than the supported maximum");
    struct stat status {};
    ::stat(journal_file(root).c_str(), &status);
    // The file holds no newline, so by the torn tail rule all of it could be cut. The unchanged
    // size shows that the limit is checked before any repair.
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), maxJournalBytes + 1);
}

TEST(DurableJournalTest, ANewerSchemaFailsTheOpenAndChangesNothing) {
    TempDir root;
    root.folder("journal", 0700);
    const std::string json = R"({"v":2,"seq":1,"ts":1,"kind":"end","op":"x"})";
    // A journal line is the checksum, a tab, the JSON and a newline. The trailing "torn" has no
    // newline and would normally be cut on opening, but the newer version must stop the open
    // before that happens.
    const std::string image = checksum(json) + "\t" + json + "\ntorn";
    write_file(journal_file(root), image);
    auto opened = DurableJournal::open(journal_dir(root), {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "journal was written by a newer schema version");
    EXPECT_EQ(read_file(journal_file(root)), image);
}

TEST(DurableJournalTest, ANewerSchemaThisVersionCannotParseStillFailsTheOpen) {
    TempDir root;
    {
        auto journal = open_or_fail(journal_dir(root));
        // The begin is left without an end, so an ordinary open would append a reconciliation end.
        // The final comparison shows that the refused open added none.
        ASSERT_TRUE(journal->append(begin_bodies("ours"), true));
    }
    // Nested deeper and with a key repeated, as this version would refuse.
    const std::string json =
        R"({"v":2,"seq":2,"ts":1,"kind":"end","op":"x","op":"x","more":)" + std::string(64, '[') +
        std::string(64, ']') + "}";
    // The checksum matches the JSON, so the line cannot be passed over as damaged. Its version has
    // to be recognised even though the rest cannot be parsed, or a newer journal would be taken
    // for a corrupt one.
    const std::string image = read_file(journal_file(root)) + checksum(json) + "\t" + json + "\n";
    write_file(journal_file(root), image);
    auto opened = DurableJournal::open(journal_dir(root), {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "journal was written by a newer schema version");
    EXPECT_EQ(read_file(journal_file(root)), image);
}

TEST(DurableJournalTest, OnlyATornTailIsCutAndDamagedLinesStay) {
    TempDir root;
    {
        auto journal = open_or_fail(journal_dir(root));
        ASSERT_TRUE(journal->append({BeginBody{"a", 0, OperationKind::Cleanup}, end_of("a")}, true));
    }
    std::string image = read_file(journal_file(root));
    // A complete line whose checksum fails, then a write cut short.
    const std::string damaged = "0123456789abcdef\t{\"v\":1}\n";
    const std::string torn = "ab12\t{\"v\":1,\"se";
    write_file(journal_file(root), image + damaged + torn);
    OpenReport report;
    auto journal = open_or_fail(journal_dir(root), {}, system_clock, &report);
    // The torn piece is 15 bytes: four characters, a tab and ten characters of JSON. The damaged
    // line ends in a newline, so it is counted as corrupt and kept instead.
    EXPECT_EQ(report.truncated_tail_bytes, torn.size());
    EXPECT_EQ(report.corrupt_records, 1u);
    EXPECT_EQ(read_file(journal_file(root)), image + damaged);

    // Appends follow the kept line, and the next open counts it again.
    ASSERT_TRUE(journal->append(begin_bodies("b"), true));
    // The old journal has to go before the assignment below, because its lock would make the
    // second open fail.
    journal.reset();
    journal = open_or_fail(journal_dir(root), {}, system_clock, &report);
    EXPECT_EQ(report.truncated_tail_bytes, 0u);
    EXPECT_EQ(report.corrupt_records, 1u);
    // The four are the begin and end of a, the begin of b and the end added when b was found
    // unfinished. The damaged line is not a record and is not counted.
    EXPECT_EQ(records_in(journal_dir(root)).size(), 4u) << "b's reconciliation end was appended";
}

TEST(DurableJournalTest, AppendsNumberRecordsAndStampThemWithTheClock) {
    TempDir root;
    TestClock clock;
    auto journal = open_or_fail(journal_dir(root), {}, clock.clock());
    ASSERT_TRUE(journal->append({BeginBody{"a", 0, OperationKind::Cleanup}, end_of("a")}, true));
    // The journal reads this shared value at each append, so the next record is stamped 100
    // seconds later than the first two.
    clock.now->store(1'700'000'100);
    ASSERT_TRUE(journal->append({}, true)) << "an empty append writes nothing";
    ASSERT_TRUE(journal->append(begin_bodies("b"), false));
    const auto records = records_in(journal_dir(root));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].seq, 1u);
    EXPECT_EQ(records[1].seq, 2u);
    EXPECT_EQ(records[2].seq, 3u);
    EXPECT_EQ(records[0].ts, 1'700'000'000u);
    EXPECT_EQ(records[1].ts, 1'700'000'000u);
    EXPECT_EQ(records[2].ts, 1'700'000'100u);
}

TEST(DurableJournalTest, DurableAppendsFlushAndOthersDoNot) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    FaultRules rules;
    // Installed after the open, so the calls made while opening are not counted.
    ScopedFaultInjector installed(rules);
    ASSERT_TRUE(journal->append(begin_bodies("a"), false));
    EXPECT_EQ(rules.calls(SystemCall::Sync), 0u);
    ASSERT_TRUE(journal->append({end_of("a")}, true));
    EXPECT_EQ(rules.calls(SystemCall::Sync), 1u);
    // Two appends make two writes but a single flush, so the number of writes does not depend on
    // whether an append is durable.
    EXPECT_EQ(rules.calls(SystemCall::Write), 2u);
}

TEST(DurableJournalTest, AFailedWriteIsUndoneAndTheJournalStaysUsable) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    ASSERT_TRUE(journal->append(begin_bodies("a"), true));
    const std::string before = read_file(journal_file(root));
    {
        FaultRules rules;
        rules.fail(SystemCall::Write, ENOSPC, std::nullopt, 1);
        ScopedFaultInjector installed(rules);
        auto failed = journal->append({end_of("a")}, true);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().cause->error_number(), ENOSPC);
    }
    EXPECT_FALSE(journal->poisoned());
    // The file is byte for byte what it was before the append, so no part of the failed record is
    // left for later appends to follow.
    EXPECT_EQ(read_file(journal_file(root)), before);
    ASSERT_TRUE(journal->append({end_of("a")}, true));
    // The failed end did not use up its number: the begin has 1 and the end that succeeds has 2.
    EXPECT_EQ(records_in(journal_dir(root)).back().seq, 2u);
}

TEST(DurableJournalTest, AFailedFlushPoisonsUntilReopened) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    {
        FaultRules rules;
        rules.fail(SystemCall::Sync, EIO, std::nullopt, 1);
        ScopedFaultInjector installed(rules);
        // After a failed flush it is unknown which bytes reached the disk, so the journal refuses
        // further appends. A write that failed cleanly, as in the test before, does not poison it.
        ASSERT_FALSE(journal->append(begin_bodies("a"), true));
    }
    EXPECT_TRUE(journal->poisoned());
    EXPECT_FALSE(journal->commit_pending());
    auto refused = journal->append({end_of("a")}, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "journal is poisoned by an earlier failure");
    // The failed append was a plain one and left no transaction behind, so reopening is the way
    // out shown here.
    EXPECT_EQ(journal->retry_pending_commit("a").error().message, "no owned transaction to retry");

    // Reopened, the operation whose begin reached the file is reconciled.
    journal.reset();
    OpenReport report;
    journal = open_or_fail(journal_dir(root), {}, system_clock, &report);
    ASSERT_EQ(report.reconciled.size(), 1u);
    EXPECT_EQ(report.reconciled[0].op, "a");
}

TEST(DurableJournalTest, AFailedOwnedBeginIsUndoneByItsRetry) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    // A complete operation first gives the file a durable part, which the undo of the later begin
    // must leave alone.
    ASSERT_TRUE(journal->append({BeginBody{"old", 0, OperationKind::Cleanup}, end_of("old")}, true));
    const std::string before = read_file(journal_file(root));
    {
        FaultRules rules;
        rules.fail(SystemCall::Sync, EIO, std::nullopt, 1);
        ScopedFaultInjector installed(rules);
        ASSERT_FALSE(journal->append_owned(begin_bodies("a", 0)));
    }
    EXPECT_TRUE(journal->commit_pending());
    EXPECT_TRUE(journal->poisoned());
    EXPECT_NE(read_file(journal_file(root)), before) << "the begin reached the file, unflushed";

    // While a transaction is pending, even a record of the same operation is refused. It has to be
    // settled through the retry.
    EXPECT_EQ(journal->append({end_of("a")}, true).error().message, "owned transaction already pending");
    const auto foreign = journal->retry_pending_commit("b");
    // Naming the wrong operation changes nothing, and the rightful one can still retry afterwards.
    EXPECT_EQ(foreign.error().message, "transaction belongs to a different operation");
    EXPECT_TRUE(journal->commit_pending());

    ASSERT_TRUE(journal->retry_pending_commit("a"));
    EXPECT_FALSE(journal->commit_pending());
    EXPECT_FALSE(journal->poisoned());
    EXPECT_EQ(read_file(journal_file(root)), before) << "a begin nobody was told of is removed";
    ASSERT_TRUE(journal->append(begin_bodies("c"), true));
    // "old" used 1 and 2 and the undone begin had 3, so c receives 3 again and the sequence has no
    // gap.
    EXPECT_EQ(records_in(journal_dir(root)).back().seq, 3u) << "the undone seq is given again";
}

TEST(DurableJournalTest, AFailedOwnedFinishIsCompletedByItsRetry) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    // This begin is durable, so its operation is known to have started. That is why the retry
    // below completes the end, whereas a begin that failed itself is removed.
    ASSERT_TRUE(journal->append_owned(begin_bodies("a", 0)));
    {
        FaultRules rules;
        rules.fail(SystemCall::Write, EIO);
        // With truncation failing as well, the journal cannot take back the failed write and has
        // to stay poisoned. The rules end with the scope, so the retry meets a working disk.
        rules.fail(SystemCall::Truncate, EIO);
        ScopedFaultInjector installed(rules);
        ASSERT_FALSE(journal->append_owned({end_of("a")}));
    }
    EXPECT_TRUE(journal->commit_pending());
    EXPECT_TRUE(journal->poisoned());
    ASSERT_TRUE(journal->retry_pending_commit("a"));
    const auto records = records_in(journal_dir(root));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].body, Body(end_of("a")));
    EXPECT_EQ(records[1].seq, 2u);
    ASSERT_TRUE(journal->append(begin_bodies("b"), true));
    EXPECT_EQ(records_in(journal_dir(root)).back().seq, 3u);
}

TEST(DurableJournalTest, ARetryRefusesBytesItDidNotWrite) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    ASSERT_TRUE(journal->append_owned(begin_bodies("a", 0)));
    {
        FaultRules rules;
        rules.fail(SystemCall::Sync, EIO, std::nullopt, 1);
        ScopedFaultInjector installed(rules);
        // The end is written but not flushed, so the file consists of a durable begin followed by
        // the pending suffix. The tampering below goes for the suffix, the prefix and the length
        // in turn.
        ASSERT_FALSE(journal->append_owned({end_of("a")}));
    }
    // Someone else writes behind the journal's back.
    const std::string written = read_file(journal_file(root));
    std::string tampered = written;
    // Flips one bit just before the closing brace and leaves the length alone, so nothing but a
    // comparison of the content can notice it.
    tampered[tampered.size() - 3] ^= 1;
    write_file(journal_file(root), tampered);
    EXPECT_EQ(journal->retry_pending_commit("a").error().message, "unowned transaction suffix");
    // Built from the untouched image, so the suffix is right again and the first byte of the
    // durable begin is the one difference.
    write_file(journal_file(root), "x" + written.substr(1));
    EXPECT_EQ(journal->retry_pending_commit("a").error().message, "durable prefix changed");
    // An empty file is shorter than the durable part, so the length alone is enough to refuse it.
    write_file(journal_file(root), "");
    EXPECT_EQ(journal->retry_pending_commit("a").error().message, "unexpected transaction extent");
    // All three refusals leave the transaction pending, so a refused retry does not give up the
    // operation's end.
    EXPECT_TRUE(journal->commit_pending());
}

TEST(DurableJournalTest, AnOwnedAppendStartsAtTheDurableBoundaryOrOnItsOwnTail) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    ASSERT_TRUE(journal->append_owned(begin_bodies("a", 0)));
    // This append is not flushed, so the file now extends beyond the durable boundary with a
    // record of another operation.
    ASSERT_TRUE(journal->append(begin_bodies("other"), false));
    auto refused = journal->append_owned({end_of("a")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "retryable transaction must start at durable boundary");
    // Even an owned append refused before it started is remembered as pending, and the retry can
    // complete it.
    ASSERT_TRUE(journal->retry_pending_commit("a")) << "the refused transaction stays pending";

    // Records of the transaction's own operation written since the boundary
    // become part of it.
    TempDir second;
    auto own = open_or_fail(journal_dir(second));
    ASSERT_TRUE(own->append_owned(begin_bodies("a", 0)));
    // Also unflushed, but it belongs to a, so the owned end can take it into its transaction. The
    // result is three records: begin, reconciled and end.
    ASSERT_TRUE(own->append({ReconciledBody{"a", "x", ReconState::Missing}}, false));
    ASSERT_TRUE(own->append_owned({end_of("a")}));
    EXPECT_EQ(records_in(journal_dir(second)).size(), 3u);
}

TEST(DurableJournalTest, AFailedOwnedFinishAfterItsOwnTailIsCompletedWhole) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    ASSERT_TRUE(journal->append_owned(begin_bodies("a", 2)));
    ASSERT_TRUE(journal->append({ReconciledBody{"a", "x", ReconState::Missing}}, false));
    {
        FaultRules rules;
        // Flushes fail for the whole scope. The reconciled record and the end are both in the file
        // but not durable, and both belong to the pending transaction.
        rules.fail(SystemCall::Sync, EIO);
        ScopedFaultInjector installed(rules);
        ASSERT_FALSE(journal->append_owned({end_of("a")}));
    }
    ASSERT_TRUE(journal->commit_pending());
    // The unflushed tail and end are rewritten and flushed by the retry.
    const std::string image = read_file(journal_file(root));
    // Keeps the first line with its newline and nine bytes of the second: with the newline at
    // index 50 the cut is at 60. This stands for a tail that was partly lost. What remains is
    // still a beginning of the journal's own bytes, so the retry accepts it and writes the rest.
    write_file(journal_file(root), image.substr(0, image.find('\n') + 10));
    ASSERT_TRUE(journal->retry_pending_commit("a"));
    const auto records = records_in(journal_dir(root));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].body, Body(end_of("a")));
}

TEST(DurableJournalTest, RewritingKeepsSequenceNumbersAndDamagedLines) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    ASSERT_TRUE(journal->append({BeginBody{"a", 0, OperationKind::Cleanup}, end_of("a")}, true));
    journal.reset();
    // Added while the journal is closed, so the line sits between the records of a and those of b.
    // It ends in a newline and is therefore kept as damaged and not cut as torn.
    write_file(journal_file(root), read_file(journal_file(root)) + "damaged line\n");
    journal = open_or_fail(journal_dir(root));
    ASSERT_TRUE(journal->append({BeginBody{"b", 0, OperationKind::Cleanup}, end_of("b")}, true));

    EXPECT_EQ(journal->drop_operations({}), 0u);
    // The result counts operations and not records: a has two records and the answer is 1.
    EXPECT_EQ(journal->drop_operations({"a"}), 1u);
    const std::string image = read_file(journal_file(root));
    auto scanned = scan(image);
    ASSERT_TRUE(scanned);
    ASSERT_EQ(scanned->records.size(), 2u);
    // The records of b keep 3 and 4 although they are now the first ones in the file. Numbering
    // goes on from there, so c gets 5 below.
    EXPECT_EQ(scanned->records[0].seq, 3u);
    EXPECT_EQ(scanned->corrupt, 1u);
    EXPECT_TRUE(image.starts_with("damaged line\n"));
    ASSERT_TRUE(journal->append(begin_bodies("c"), true));
    EXPECT_EQ(records_in(journal_dir(root)).back().seq, 5u);
    // The rewrite puts a new file in place of the old one, and it has to be as private as the
    // first.
    EXPECT_EQ(mode_of(journal_file(root)), 0600u);
}

TEST(DurableJournalTest, ARewriteThatFailsBeforeTheRenameChangesNothing) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    ASSERT_TRUE(journal->append({BeginBody{"a", 0, OperationKind::Cleanup}, end_of("a")}, true));
    const std::string before = read_file(journal_file(root));
    {
        FaultRules rules;
        rules.fail(SystemCall::Rename, EIO);
        ScopedFaultInjector installed(rules);
        // The rename is the step that makes the rewrite take effect. Until it succeeds the old
        // file stays in place, so the journal can go on using it.
        ASSERT_FALSE(journal->drop_operations({"a"}));
    }
    EXPECT_EQ(read_file(journal_file(root)), before);
    EXPECT_FALSE(journal->poisoned());
    ASSERT_TRUE(journal->append(begin_bodies("b"), true));

    // After the rename the old handle must never be appended to.
    {
        platform::testing::FailFlushAfterRename failAfterRename;
        ScopedFaultInjector installed(failAfterRename);
        // The call reports failure although the rename has already happened. The journal poisons
        // itself, because its open handle may no longer belong to the file under that name.
        ASSERT_FALSE(journal->drop_operations({"a"}));
    }
    EXPECT_TRUE(journal->poisoned());
    EXPECT_FALSE(journal->append(begin_bodies("c"), true));
}

TEST(DurableJournalTest, TheJournalNeverGrowsPastWhatCanBeRead) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    // An operation whose later records could not fit does not begin.
    const auto tooMany = static_cast<std::uint32_t>(maxJournalBytes / reservedBytesPerItem);
    auto refused = journal->append(begin_bodies("a", tooMany), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "journal is larger than the supported maximum");
    // The check comes before the write, so not even the begin of the refused operation reaches the
    // file.
    EXPECT_EQ(read_file(journal_file(root)), "");
    // The refusal does not poison the journal, and an operation whose reserved room fits can begin
    // right after it.
    ASSERT_TRUE(journal->append(begin_bodies("a", 4096), true));
}

}  // namespace
}  // namespace mvengine::journal
