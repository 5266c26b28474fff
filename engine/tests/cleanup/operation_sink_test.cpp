/*
 * Runs OperationSink against a journal in a temporary directory and checks what reaches
 * journal.jsonl: a begin record, the plan, the outcomes and an end record. The tests call begin,
 * then record for the items, then finish, and read the file back. An installed FaultInjector
 * counts or fails write and flush calls, which shows what gets flushed and what survives a
 * failure. The last test repeats a whole cleanup, cutting it off at each counted call in turn, and
 * compares the reopened journal with the files that had really moved.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cleanup/history.h"
#include "cleanup/journal_test_support.h"
#include "cleanup/operation_sink.h"
#include "platform/fault_injection.h"

namespace mvengine::journal {
namespace {

using journal_testing::journal_dir;
using journal_testing::open_or_fail;
using journal_testing::plan_items;
using journal_testing::planned_file;
using journal_testing::read_file;
using journal_testing::RecordingOperation;
using journal_testing::records_in;
using journal_testing::TempDir;
using journal_testing::trashed_entry;
using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;

// Names each record's body type in file order, so a test can compare a whole journal with one
// list. A body type without a branch of its own comes out as "end", so a new kind needs a branch
// here or it will pass for an end record.
std::vector<std::string> kinds_of(const std::vector<Rec>& records) {
    std::vector<std::string> kinds;
    for (const Rec& record : records) {
        kinds.push_back(std::visit(
            [](const auto& body) -> std::string {
                using T = std::decay_t<decltype(body)>;
                if constexpr (std::is_same_v<T, BeginBody>) return "begin";
                if constexpr (std::is_same_v<T, PlanBody>) return "plan";
                if constexpr (std::is_same_v<T, OutcomeBody>) return "outcome";
                if constexpr (std::is_same_v<T, ReconciledBody>) return "reconciled";
                return "end";
            },
            record.body));
    }
    return kinds;
}

execute::JournalEntry gone(const std::string& id) {
    return execute::JournalEntry{.item_id = id, .outcome = ItemOutcomeGone{}};
}

TEST(OperationSinkTest, PlansAreSplitIntoRecordsOf128Items) {
    struct Case {
        std::size_t items;
        std::vector<std::size_t> chunks;
    };
    // The plan is cut at 128 items: 129 give 128 + 1 and 300 give 128 + 128 + 44. An empty plan
    // gets no plan record, leaving just the begin and the end.
    const Case cases[] = {{0, {}}, {129, {128, 1}}, {300, {128, 128, 44}}};
    for (const Case& c : cases) {
        TempDir root;
        auto journal = open_or_fail(journal_dir(root));
        OperationSink sink(*journal, OperationKind::Cleanup, "plan-op");
        ASSERT_TRUE(sink.begin(plan_items(c.items)));
        ASSERT_TRUE(sink.finish());

        auto scanned = scan(read_file(journal_dir(root) + "/journal.jsonl"));
        ASSERT_TRUE(scanned);
        EXPECT_EQ(scanned->corrupt, 0u) << "every checksum verifies";
        const auto& records = scanned->records;
        ASSERT_EQ(records.size(), 2 + c.chunks.size());
        const auto& begin = std::get<BeginBody>(records[0].body);
        EXPECT_EQ(begin, (BeginBody{"plan-op", static_cast<std::uint32_t>(c.items), OperationKind::Cleanup}));
        for (std::size_t index = 0; index < c.chunks.size(); ++index) {
            EXPECT_EQ(std::get<PlanBody>(records[1 + index].body).items.size(), c.chunks[index]) << c.items;
        }
        EXPECT_EQ(std::get<EndBody>(records.back().body), (EndBody{"plan-op", false}));
    }
}

TEST(OperationSinkTest, PlanRecordsCarryTheItemAsPlanned) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    OperationSink sink(*journal, OperationKind::Uninstall, std::nullopt);
    auto items = plan_items(1);
    // The byte 0xff never occurs in UTF-8, so this path cannot stand as text in JSON; the plan
    // carries it in hex and unhex must return the same bytes.
    items[0].path = "/odd/\xff name";
    ASSERT_TRUE(sink.begin(items));
    ASSERT_TRUE(sink.current());
    EXPECT_EQ(sink.current()->size(), 36u) << "a fresh operation id";
    const auto records = records_in(journal_dir(root));
    EXPECT_EQ(std::get<BeginBody>(records[0].body).op_kind, OperationKind::Uninstall);
    const PlanRec& plan = std::get<PlanBody>(records[1].body).items[0];
    EXPECT_EQ(plan.item, items[0].item_id);
    EXPECT_EQ(unhex(plan.path_hex), items[0].path);
    EXPECT_EQ(plan.planned, items[0].planned);
    EXPECT_EQ(plan.bytes, 4096u);
    // Looks at the raw text because reading the record back would also pass if the encoder and the
    // decoder changed the spelling together.
    EXPECT_NE(read_file(journal_dir(root) + "/journal.jsonl").find("\"op_kind\":\"uninstall\""), std::string::npos);
}

TEST(OperationSinkTest, WithoutAnObserverOutcomesAreWrittenUnflushedAndTheEndFlushed) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    OperationSink sink(*journal, OperationKind::Cleanup, "op");
    EXPECT_EQ(sink.record(gone("a")).error().message, "record before begin");
    EXPECT_EQ(sink.item_guard(), nullptr);
    ASSERT_TRUE(sink.begin(plan_items(3)));

    // Installed after begin, so its write and flush are not counted. The three outcomes then make
    // 3 writes and no flush, and finish adds 1 of each, for 4 writes in all.
    FaultRules rules;
    ScopedFaultInjector installed(rules);
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(sink.record(gone(id)));
    EXPECT_EQ(rules.calls(SystemCall::Write), 3u);
    EXPECT_EQ(rules.calls(SystemCall::Sync), 0u);
    ASSERT_TRUE(sink.finish());
    EXPECT_EQ(rules.calls(SystemCall::Sync), 1u);
    ASSERT_TRUE(sink.finish()) << "a second finish writes nothing";
    EXPECT_EQ(rules.calls(SystemCall::Write), 4u);
    EXPECT_EQ(kinds_of(records_in(journal_dir(root))),
              (std::vector<std::string>{"begin", "plan", "outcome", "outcome", "outcome", "end"}));
}

TEST(OperationSinkTest, WithAnObserverItReportsToTheMutationAndWritesEachOutcomeAtOnce) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    auto operation = std::make_shared<RecordingOperation>();
    OperationSink sink(*journal, OperationKind::Cleanup, "op");
    sink.with_observer(operation);
    ASSERT_TRUE(sink.begin(plan_items(3)));
    EXPECT_TRUE(operation->begun);
    EXPECT_FALSE(journal->commit_pending());

    FaultRules rules;
    ScopedFaultInjector installed(rules);
    for (const char* id : {"a", "b", "c"}) {
        auto guard = sink.item_guard();
        EXPECT_NE(guard, nullptr);
        ASSERT_TRUE(sink.record(gone(id)));
    }
    EXPECT_EQ(operation->guards, 3);
    EXPECT_EQ(operation->retained, (std::vector<std::string>{"a", "b", "c"}));
    // In the file at once, so a crash now keeps them; not flushed one by one.
    EXPECT_EQ(kinds_of(records_in(journal_dir(root))),
              (std::vector<std::string>{"begin", "plan", "outcome", "outcome", "outcome"}));
    EXPECT_EQ(rules.calls(SystemCall::Sync), 0u);
    EXPECT_FALSE(operation->finished);
    ASSERT_TRUE(sink.finish());
    EXPECT_TRUE(operation->finished);
    EXPECT_EQ(rules.calls(SystemCall::Sync), 1u);
    EXPECT_EQ(kinds_of(records_in(journal_dir(root))),
              (std::vector<std::string>{"begin", "plan", "outcome", "outcome", "outcome", "end"}));
}

TEST(OperationSinkTest, AStopBeforeTheBeginWritesNothing) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    auto operation = std::make_shared<RecordingOperation>();
    // Set before begin, so the sink learns of the stop before it has written anything: begin
    // fails, the observer is not told of a begin and the journal stays empty.
    operation->stop = true;
    OperationSink sink(*journal, OperationKind::Cleanup, "op");
    sink.with_observer(operation);
    auto refused = sink.begin(plan_items(1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "stopped before mutation authorization");
    EXPECT_FALSE(operation->begun);
    EXPECT_EQ(read_file(journal_dir(root) + "/journal.jsonl"), "");
    ASSERT_TRUE(sink.finish()) << "nothing begun, nothing to finish";
}

TEST(OperationSinkTest, AnOutcomeThatCouldNotBeWrittenTravelsWithTheEnd) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    auto operation = std::make_shared<RecordingOperation>();
    OperationSink sink(*journal, OperationKind::Cleanup, "op");
    sink.with_observer(operation);
    ASSERT_TRUE(sink.begin(plan_items(2)));
    {
        FaultRules rules;
        rules.fail(SystemCall::Write, ENOSPC, std::nullopt, 1);
        ScopedFaultInjector installed(rules);
        // The call succeeds although its write fails with ENOSPC: the sink keeps the entry and
        // writes it later. So "b" comes before "a" in the file, and both stand ahead of the end
        // record.
        ASSERT_TRUE(sink.record(gone("a")));
    }
    ASSERT_TRUE(sink.record(gone("b")));
    ASSERT_TRUE(sink.finish());
    const auto records = records_in(journal_dir(root));
    EXPECT_EQ(kinds_of(records), (std::vector<std::string>{"begin", "plan", "outcome", "outcome", "end"}));
    EXPECT_EQ(std::get<OutcomeBody>(records[2].body).item, "b");
    EXPECT_EQ(std::get<OutcomeBody>(records[3].body).item, "a");
}

TEST(OperationSinkTest, AFailedFinishIsCommittedByTheMutationsRetry) {
    TempDir root;
    auto journal = open_or_fail(journal_dir(root));
    auto operation = std::make_shared<RecordingOperation>();
    OperationSink sink(*journal, OperationKind::Cleanup, "op");
    sink.with_observer(operation);
    ASSERT_TRUE(sink.begin(plan_items(2)));
    ASSERT_TRUE(sink.record(gone("a")));
    ASSERT_TRUE(sink.record(gone("b")));
    {
        FaultRules rules;
        rules.fail(SystemCall::Sync, EIO);
        ScopedFaultInjector installed(rules);
        // The end record is written but its flush fails, so the operation stays open: current()
        // still names "op" and the journal holds a pending commit. The retry runs outside this
        // block, where flushes work again, and must leave one end record, not two.
        ASSERT_FALSE(sink.finish());
    }
    EXPECT_FALSE(operation->finished);
    ASSERT_EQ(sink.current(), "op");
    ASSERT_TRUE(journal->commit_pending());
    ASSERT_TRUE(journal->retry_pending_commit("op"));
    EXPECT_EQ(kinds_of(records_in(journal_dir(root))),
              (std::vector<std::string>{"begin", "plan", "outcome", "outcome", "end"}));

    // A failed begin is undone by the retry instead.
    ASSERT_TRUE(journal->append({}, true));
    const std::string before = read_file(journal_dir(root) + "/journal.jsonl");
    OperationSink next(*journal, OperationKind::Cleanup, "next");
    next.with_observer(std::make_shared<RecordingOperation>());
    {
        FaultRules rules;
        rules.fail(SystemCall::Sync, EIO);
        ScopedFaultInjector installed(rules);
        ASSERT_FALSE(next.begin(plan_items(1)));
    }
    ASSERT_TRUE(journal->retry_pending_commit("next"));
    EXPECT_EQ(read_file(journal_dir(root) + "/journal.jsonl"), before);
}

// The process dies at one write or flush: that call and everything after it
// never reaches the disk.
class CrashAt final : public platform::FaultInjector {
public:
    // Points count from 0. A negative one never equals seen_, so nothing fails and seen() ends up
    // as the total number of writes and flushes.
    explicit CrashAt(int point) : point_(point) {}
    int before_call(const platform::CallSite& site) override {
        const bool counted = site.call == SystemCall::Write || site.call == SystemCall::Sync;
        // The count goes up for each write or flush, even after the crash. With point 2, the third
        // such call sets crashed.
        if (counted && seen_++ == point_) crashed = true;
        // Truncate and rename are not crash points of their own, but a dead process cannot do them
        // either; letting them through would allow a rollback to tidy the file after the crash.
        const bool writes = counted || site.call == SystemCall::Truncate || site.call == SystemCall::Rename;
        return crashed && writes ? EIO : 0;
    }
    int seen() const { return seen_; }
    bool crashed = false;

private:
    int point_;
    int seen_ = 0;
};

// Three views of one run to hold against each other: the journal's records, the history and the
// files that really moved.
struct CrashRun {
    std::vector<Rec> before;                // what the file held when the process died
    std::vector<HistoryOperation> history;  // after reopening
    std::vector<bool> moved;
    int calls = 0;
};

// Runs one cleanup of three files as the executor does, dying at `point`
// (never, when negative), then reopens the journal.
CrashRun run_until_crash(int point, bool observed) {
    TempDir root;
    root.folder("items", 0700);
    root.folder("trash", 0700);
    std::vector<execute::JournalPlanItem> items;
    for (int index = 0; index < 3; ++index) {
        const std::string name = "file-" + std::to_string(index);
        root.file("items/" + name, "contents");
        items.push_back(planned_file(name, root / ("items/" + name)));
    }
    CrashRun run;
    run.moved.assign(3, false);
    // Opened before the injector is installed, so that whatever opening writes does not shift the
    // numbering of the crash points.
    auto journal = open_or_fail(journal_dir(root));
    {
        CrashAt crash(point);
        ScopedFaultInjector installed(crash);
        OperationSink sink(*journal, OperationKind::Cleanup, "op");
        if (observed) sink.with_observer(std::make_shared<RecordingOperation>());
        if (sink.begin(items) && !crash.crashed) {
            for (int index = 0; index < 3 && !crash.crashed; ++index) {
                auto guard = sink.item_guard();
                const std::string name = "file-" + std::to_string(index);
                const std::string destination = root / ("trash/" + name);
                if (::rename((root / ("items/" + name)).c_str(), destination.c_str()) != 0) break;
                // Set between the move and its record. If the record's write is the crash point,
                // the file has moved and the journal does not say so.
                run.moved[static_cast<std::size_t>(index)] = true;
                (void)sink.record(trashed_entry(name, destination));
            }
            if (!crash.crashed) (void)sink.finish();
        }
        run.calls = crash.seen();
    }
    // Read before the journal is reopened, so that it shows what the dead run left and nothing
    // added by reopening.
    run.before = records_in(journal_dir(root));
    journal.reset();
    auto reopened = open_or_fail(journal_dir(root));
    auto operations = reopened->operations();
    // Throws because gtest's ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    if (!operations) throw std::runtime_error("operations after the crash");
    run.history = history::project(std::move(*operations));
    return run;
}

TEST(OperationSinkTest, EveryCrashPointKeepsEveryJournalledDestination) {
    for (bool observed : {false, true}) {
        // The run at -1 counts the calls and the loop then dies at each. Calls 0 and 1 are the
        // begin, whose one write also carries the plan; 2 to 4 are the outcomes of file-0 to
        // file-2; 5 and 6 are the end.
        const int points = run_until_crash(-1, observed).calls;
        ASSERT_EQ(points, 7) << "begin write and flush, three outcomes, end write and flush";
        for (int point = 0; point < points; ++point) {
            SCOPED_TRACE("observed " + std::to_string(observed) + ", crash at call " + std::to_string(point));
            const CrashRun run = run_until_crash(point, observed);
            bool begun = false;
            bool ended = false;
            std::vector<bool> journalled(3, false);
            for (const Rec& record : run.before) {
                begun = begun || std::holds_alternative<BeginBody>(record.body);
                ended = ended || std::holds_alternative<EndBody>(record.body);
                if (const auto* outcome = std::get_if<OutcomeBody>(&record.body)) {
                    journalled[std::stoul(outcome->item.substr(5))] = true;
                }
            }
            // Point 0 lands here, as the begin's write itself fails. At point 1 only the flush
            // fails, so the records are in the file and the run goes on to the checks below, with
            // no file moved.
            if (!begun) {
                EXPECT_TRUE(run.history.empty());
                EXPECT_EQ(run.moved, std::vector<bool>(3, false)) << "nothing moves before the plan is journalled";
                continue;
            }
            ASSERT_EQ(run.history.size(), 1u);
            const HistoryOperation& row = run.history[0];
            // At point 5 the end's write fails, so the operation is Interrupted although all three
            // outcomes are in the file. At point 6 only the flush fails, the end record is there
            // and the operation is Completed.
            EXPECT_EQ(row.status, ended ? HistoryOperationStatus::Completed : HistoryOperationStatus::Interrupted);
            ASSERT_EQ(row.items.size(), 3u);
            for (std::size_t index = 0; index < 3; ++index) {
                const HistoryItem& item = row.items[index];
                // Point 3 takes all three branches: file-0 moved and has its outcome, file-1 moved
                // but its outcome was lost, so its place is unknown, and file-2 never left its
                // folder.
                if (journalled[index]) {
                    EXPECT_EQ(item.result, HistoryItemResult(HistoryItemResultMoved{})) << index;
                    EXPECT_EQ(item.whereNow, WhereNow::InTrash) << index;
                } else if (run.moved[index]) {
                    EXPECT_EQ(item.result, HistoryItemResult(HistoryItemResultInterrupted{ReconciledState::Missing}));
                    EXPECT_EQ(item.whereNow, WhereNow::Unknown) << index;
                } else {
                    EXPECT_EQ(item.result, HistoryItemResult(HistoryItemResultInterrupted{ReconciledState::InPlace}));
                    EXPECT_EQ(item.whereNow, WhereNow::NotMoved) << index;
                }
            }
            // Every moved item whose outcome call ran before the crash was
            // journalled: the process died at a later call.
            const int outcomeCallsDone = point - 2;
            // Point 4 gives 2, so file-0 and file-1 must have outcomes. Points 1 and 2 give -1 and
            // 0, which check nothing, and point 6 gives 4, which the bound of 3 cuts off.
            for (int index = 0; index < 3 && index < outcomeCallsDone; ++index) {
                EXPECT_TRUE(journalled[static_cast<std::size_t>(index)]) << index;
            }
        }
    }
}

}  // namespace
}  // namespace mvengine::journal
