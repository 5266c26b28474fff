/*
 * Exercises how a journal directory is put in order when it is opened after an operation was cut
 * off, and how finished operations are later dropped or projected. A test writes records, or runs
 * a real move or cleanup and stops it partway, then lets the journal object go and opens the same
 * directory again. The open compares unfinished items with the file system, journals what it found
 * together with an end, and hands back a report; the tests check that report, then the stored
 * operations, then the files. Faults are installed for a limited scope, so that they hit the step
 * under test and not its setup.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cleanup/execute_test_support.h"
#include "cleanup/history.h"
#include "cleanup/journal.h"
#include "cleanup/journal_test_support.h"
#include "cleanup/native_trash.h"
#include "cleanup/operation_sink.h"
#include "cleanup/trash_bin.h"
#include "platform/fault_injection.h"
#include "platform/opens.h"

namespace mvengine::journal {
namespace {

using journal_testing::identity_of;
using journal_testing::journal_dir;
using journal_testing::open_or_fail;
using journal_testing::records_in;
using journal_testing::TempDir;
using journal_testing::TestClock;

// The path is stored as hex text, not as plain characters, so a record whose path is not valid hex
// cannot be placed; the projection test at the end of the file relies on that.
PlanRec plan_rec(const std::string& item, const std::string& path, IdentRec planned) {
    return PlanRec{item, hex(path), planned, 4096};
}

OutcomeBody outcome_of(const std::string& op, const std::string& item, const ItemOutcome& outcome) {
    return OutcomeBody{.op = op, .item = item, .outcome = outcome_rec(outcome)};
}

// Appends a whole operation: begin, plan, the given outcomes and an end.
void completed(DurableJournal& journal, const std::string& op, std::vector<ItemOutcome> outcomes = {}) {
    // The begin announces as many items as there are outcomes, and the plan below numbers them
    // from "0", so two outcomes give items "0" and "1" with one outcome each and nothing left for
    // reconciliation.
    std::vector<Body> bodies{BeginBody{op, static_cast<std::uint32_t>(outcomes.size()), OperationKind::Cleanup}};
    PlanBody plan{op, {}};
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        plan.items.push_back(plan_rec(std::to_string(index), "/nowhere/" + std::to_string(index), {}));
    }
    // Without outcomes the operation is only a begin and an end, with no plan record at all.
    if (!plan.items.empty()) bodies.push_back(plan);
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        bodies.push_back(outcome_of(op, std::to_string(index), outcomes[index]));
    }
    bodies.push_back(EndBody{op, false});
    // A failed ASSERT in a helper returns from the helper only; the calling test carries on with
    // its own checks.
    ASSERT_TRUE(journal.append(bodies, true));
}

// Leaves a begin announcing no items and no end. The next open of the directory sees the operation
// as interrupted and writes the end itself.
void unended(DurableJournal& journal, const std::string& op) {
    ASSERT_TRUE(journal.append({BeginBody{op, 0, OperationKind::Cleanup}}, true));
}

std::vector<std::string> ids_of(const std::vector<OperationRecord>& operations) {
    std::vector<std::string> ids;
    for (const OperationRecord& operation : operations) ids.push_back(operation.op);
    return ids;
}

// Six files are planned and one has its outcome journalled, then the tree is changed behind the
// journal's back. The next open has to give each of the other five the state that matches what is
// now on disk.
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
    // Taken before the file is swapped below, because the plan must hold the identity of the
    // original and not that of its successor.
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
    // The original is moved aside instead of deleted: while it exists its inode number stays in
    // use, so the new file of the same name cannot be given the same one and pass for the
    // original.
    ASSERT_EQ(::rename((root / "replaced").c_str(), (root / "moved-away").c_str()), 0);
    root.file("replaced", "a new file of the same name");

    OpenReport report;
    {
        platform::FaultRules rules;
        // Only the status call on this one path fails. A refused look must be reported as
        // Unverifiable, because it does not prove that the file is Missing.
        rules.fail(platform::SystemCall::Status, EACCES, root / "hidden");
        platform::ScopedFaultInjector installed(rules);
        open_or_fail(journal_dir(root), {}, system_clock, &report);
    }
    ASSERT_EQ(report.reconciled.size(), 1u);
    EXPECT_EQ(report.reconciled[0].op, "op");
    using Items = std::vector<std::pair<std::string, ReconState>>;
    // "done" is absent although it was planned, since its outcome was already in the journal. The
    // remaining items come in plan order.
    EXPECT_EQ(report.reconciled[0].items, (Items{{"kept", ReconState::InPlace},
                                                 {"deleted", ReconState::Missing},
                                                 {"replaced", ReconState::Replaced},
                                                 {"hidden", ReconState::Unverifiable},
                                                 {"grown", ReconState::InPlace}}));
    EXPECT_EQ(journal_testing::read_file(root / "kept"), "k");

    // The findings and an end were journalled: the next open looks at nothing.
    const auto records = records_in(journal_dir(root));
    // The true marks an end written for an interrupted operation; an operation that ran to its end
    // writes false, as completed() does.
    EXPECT_EQ(std::get<EndBody>(records.back().body), (EndBody{"op", true}));
    auto again = open_or_fail(journal_dir(root), {}, system_clock, &report);
    EXPECT_TRUE(report.reconciled.empty());
    const auto operations = again->operations();
    ASSERT_TRUE(operations);
    ASSERT_EQ(operations->size(), 1u);
    EXPECT_TRUE((*operations)[0].reconciled);
    EXPECT_EQ((*operations)[0].items[0].state, ReconState::InPlace);
    // Index 5 is "done", the last planned item. Reconciliation leaves its journalled outcome as it
    // was and gives states only to the others.
    EXPECT_EQ((*operations)[0].items[5].outcome, ItemOutcome(ItemOutcomeGone{}));
}

// Here just the end record is missing. The operation still counts as reconciled and appears in the
// report, but with an empty item list because no item lacks an outcome.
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
        // Reconciliation has to append an end, so failing writes stop it. The open then returns an
        // Io error instead of a journal whose interrupted operation is still unclosed.
        rules.fail(platform::SystemCall::Write, ENOSPC);
        platform::ScopedFaultInjector installed(rules);
        auto opened = DurableJournal::open(journal_dir(root), {});
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, JournalError::Kind::Io);
    }
    OpenReport report;
    // With the fault gone the same operation is reported again, which shows that the failed
    // attempt did not leave it marked as closed.
    open_or_fail(journal_dir(root), {}, system_clock, &report);
    EXPECT_EQ(report.reconciled.size(), 1u);
}

TEST(JournalRecoveryTest, ManyInterruptedOperationsAreClosedByOneFlush) {
    TempDir root;
    constexpr std::size_t count = 10'000;
    {
        // The file is written directly: appending each operation durably
        // would itself take the time this test guards against.
        auto journal = open_or_fail(journal_dir(root));
    }
    std::string image;
    for (std::size_t index = 0; index < count; ++index) {
        // Sequence numbers start at 1 and rise by one. The operations announce no items, so
        // closing them needs no look at the file system.
        image += encode(Rec{schemaVersion, index + 1, 10,
                            BeginBody{"op" + std::to_string(index), 0, OperationKind::Cleanup}});
    }
    journal_testing::write_file(journal_dir(root) + "/journal.jsonl", image);

    OpenReport report;
    // No rule is added, so no call is made to fail; the object is installed only to count the
    // calls made during the open.
    platform::FaultRules rules;
    {
        platform::ScopedFaultInjector installed(rules);
        open_or_fail(journal_dir(root), {}, system_clock, &report);
    }
    EXPECT_EQ(report.reconciled.size(), count);
    // The bound does not depend on count: a flush for each operation would come to 10,000 syncs,
    // while closing them all in one batch stays within a handful.
    EXPECT_LE(rules.calls(platform::SystemCall::Sync), 4u);
    EXPECT_LE(rules.calls(platform::SystemCall::Write), 4u);

    // The same records as before: each operation's end, written by reconciliation.
    const auto records = records_in(journal_dir(root));
    // The begins come first and the ends follow in the same order, so operation 0 has its begin at
    // index 0 and its end at index 10,000.
    ASSERT_EQ(records.size(), 2 * count);
    for (std::size_t index = 0; index < count; ++index) {
        EXPECT_EQ(std::get<EndBody>(records[count + index].body), (EndBody{"op" + std::to_string(index), true}));
    }
}

// A cleanup of the one file at `path` cut off after its plan was journalled:
// the journal holds its begin and plan, and the move is made by `mover`
// (under whatever faults the caller installed) with nothing journalled after.
execute::MoveResult cut_off_move(const std::string& dir, execute::TrashMover& mover, const std::string& path,
                                 platform::FaultInjector* faults = nullptr) {
    {
        auto journal = open_or_fail(dir);
        EXPECT_TRUE(journal->append({BeginBody{"op", 1, OperationKind::Cleanup},
                                     PlanBody{"op", {plan_rec("item", path, identity_of(path))}}},
                                    true));
    }
    const auto [parentPath, name] = platform::parent_and_name(path);
    auto parent = platform::open_directory(parentPath);
    if (!parent) throw std::runtime_error("cannot open " + std::string(parentPath));
    // Optional, so that an injector is installed only when faults are given. It goes in after the
    // journal was written and the parent folder opened, which confines the faults to the move, and
    // it lasts until the function returns.
    std::optional<platform::ScopedFaultInjector> installed;
    if (faults != nullptr) installed.emplace(*faults);
    return mover.trash(execute::MoveSubject{path, parent->get(), name});
}

// Passes the home folder along, which the plain opens above leave out, so that reconciliation
// looks into that home's Trash. Only the report is returned; the journal itself is released again
// before the caller goes on.
OpenReport reopen(const std::string& dir, const std::string& home) {
    auto opened = DurableJournal::open(dir, {}, system_clock, home);
    if (!opened) throw std::runtime_error("journal open failed: " + opened.error().message());
    return opened->report;
}

TEST(JournalRecoveryTest, AMoveCutOffBeforeItsRenameLeavesNoRecordInTheTrash) {
    TempDir root;
    execute_testing::ExecutorFixture fixture;
    const std::string file = fixture.file("victim", "v");
    // An earlier object of the same path, put into the Trash by the user, whose
    // record must stay: the cut-off move took the next name.
    fixture.home.file(".local/share/Trash/files/victim", "earlier");
    const std::string earlier = "[Trash Info]\nPath=" + file + "\nDeletionDate=2020-01-01T00:00:00\n";
    fixture.home.file(".local/share/Trash/info/victim.trashinfo", earlier);

    // The rename fails and the record is not taken back, as when the process
    // is killed between the two.
    platform::FaultRules rules;
    rules.fail(platform::SystemCall::Rename, EIO);
    // Without this the mover could take its own record back after the failed rename, and there
    // would be no orphan to find.
    rules.fail(platform::SystemCall::Unlink, EIO);
    execute::NativeTrash mover(fixture.home.home());
    ASSERT_FALSE(cut_off_move(journal_dir(root), mover, file, &rules));
    // The name "victim" is taken by the earlier object, so the new record got the suffix 2. It now
    // stands in the info folder without an object beside it in the files folder.
    ASSERT_TRUE(execute_testing::exists_no_follow(fixture.trash_info() + "/victim.2.trashinfo"));

    const OpenReport report = reopen(journal_dir(root), fixture.home.home());
    ASSERT_EQ(report.reconciled.size(), 1u);
    using Items = std::vector<std::pair<std::string, ReconState>>;
    EXPECT_EQ(report.reconciled[0].items, (Items{{"item", ReconState::InPlace}}));
    EXPECT_EQ(journal_testing::read_file(file), "v");
    // Only the record without an object goes. The earlier one names the same original path, so
    // matching by path alone would have deleted the user's record as well.
    EXPECT_FALSE(execute_testing::exists_no_follow(fixture.trash_info() + "/victim.2.trashinfo"));
    EXPECT_EQ(journal_testing::read_file(fixture.trash_info() + "/victim.trashinfo"), earlier);
    EXPECT_EQ(journal_testing::read_file(fixture.trash_files() + "/victim"), "earlier");

    // The next cleanup of the item takes the freed name: no orphan is left.
    execute::NativeTrash next(fixture.home.home());
    // A second journal directory keeps this move apart from the operation reconciled above, and no
    // faults are installed, so the move succeeds.
    ASSERT_TRUE(cut_off_move(root / "second", next, file));
    EXPECT_EQ(journal_testing::read_file(fixture.trash_files() + "/victim.2"), "v");
}

// The file has moved but no outcome was journalled. Reconciliation must find it in the Trash and
// record it as trashed, not report it as missing from its old place.
TEST(JournalRecoveryTest, AMoveCutOffBeforeItsOutcomeIsFoundInTheTrash) {
    TempDir root;
    execute_testing::ExecutorFixture fixture;
    const std::string file = fixture.file("victim", "v");
    const IdentRec planned = identity_of(file);
    execute::NativeTrash mover(fixture.home.home());
    ASSERT_TRUE(cut_off_move(journal_dir(root), mover, file));
    const std::string moved = fixture.trash_files() + "/victim";

    const OpenReport report = reopen(journal_dir(root), fixture.home.home());
    ASSERT_EQ(report.reconciled.size(), 1u);
    // The item is settled with an outcome, so it is not listed among those that only received a
    // state.
    EXPECT_TRUE(report.reconciled[0].items.empty());

    // Opened without the home folder: what follows is read from the records the previous open
    // wrote, not found by a new search of the Trash.
    auto journal = open_or_fail(journal_dir(root));
    const auto operations = journal->operations();
    ASSERT_TRUE(operations);
    ASSERT_EQ(operations->size(), 1u);
    EXPECT_TRUE((*operations)[0].reconciled);
    const ItemRecord& item = (*operations)[0].items[0];
    EXPECT_EQ(item.outcome, ItemOutcome(ItemOutcomeTrashed{moved}));
    EXPECT_EQ(item.dest_path, moved);
    EXPECT_FALSE(item.state);
    // History sees it in the Trash; nothing saw it arrive, so no birth time
    // and no destination kind make it an object this system may remove.
    ASSERT_TRUE(item.dest_identity);
    // A rename within one file system keeps device and inode, which is why the destination can be
    // matched against the identity planned before the move.
    EXPECT_EQ(item.dest_identity->dev, planned.dev);
    EXPECT_EQ(item.dest_identity->ino, planned.ino);
    EXPECT_FALSE(item.dest_identity->birth);
    EXPECT_FALSE(item.destination_kind);
    const std::vector<HistoryOperation> rows = history::project(*operations);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].items.size(), 1u);
    EXPECT_EQ(rows[0].items[0].whereNow, WhereNow::InTrash);
    EXPECT_TRUE(std::holds_alternative<HistoryItemResultMoved>(rows[0].items[0].result));
    const trash_bin::TrashListing listing = trash_bin::list_trash({fixture.trash_files()}, *operations);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_FALSE(listing.entries[0].own);
    EXPECT_EQ(journal_testing::read_file(moved), "v");
    EXPECT_TRUE(execute_testing::exists_no_follow(fixture.trash_info() + "/victim.trashinfo"));
}

// Ends the process, as a kill would, just before the `at`th call of `call`.
class KillBefore final : public platform::FaultInjector {
public:
    KillBefore(platform::SystemCall call, unsigned at) : call_(call), at_(at) {}
    int before_call(const platform::CallSite& site) override {
        // Calls of other kinds are not counted, because the comparison fails before the increment.
        // With at_ = 3 two matching calls go through and the process ends before the third is
        // made. _exit runs no destructors, so nothing is tidied up on the way out, and status 0
        // tells the parent that the kill happened.
        if (site.call == call_ && ++seen_ == at_) ::_exit(0);
        return 0;
    }

private:
    platform::SystemCall call_;
    unsigned at_;
    unsigned seen_ = 0;
};

// Whether a cleanup of every file below the fixture's root, journalled in
// `dir`, was killed just before the `at`th call of `call` (false: it ran to
// its end before that call came).
bool killed_cleanup(const execute_testing::ExecutorFixture& fixture, const std::vector<std::string>& paths,
                    const std::string& dir, platform::SystemCall call, unsigned at) {
    std::vector<execute::ExecItem> items;
    // The ids are "i0", "i1" and so on in the order of the paths. The sweep below turns the digits
    // after the "i" back into a file index, so the two must stay in step.
    for (const std::string& path : paths) items.push_back(fixture.selected("i" + std::to_string(items.size()), path));
    // The kill needs a process of its own, since _exit would otherwise end the whole test program.
    const ::pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        auto opened = DurableJournal::open(dir, {});
        if (!opened) ::_exit(2);
        execute::NativeTrash mover(fixture.home.home());
        KillBefore kill(call, at);
        // Installed only after the journal is open, so the writes made by opening do not count as
        // kill points.
        platform::ScopedFaultInjector installed(kill);
        OperationSink sink(*opened->journal, OperationKind::Cleanup, "op");
        (void)execute::execute_plan(fixture.context(mover), items, sink);
        ::_exit(1);
    }
    int status = 0;
    // Status 0 means killed and 1 means the cleanup ended first. A signal or another status, such
    // as the 2 for a journal that did not open, throws, so that a broken child is not mistaken for
    // the end of the sweep.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        throw std::runtime_error("the cleanup failed otherwise");
    }
    return WEXITSTATUS(status) == 0;
}

// The kill points of one sweep: every `step`th call of `call`, from `first`.
struct KillPoints {
    platform::SystemCall call;
    unsigned first;
    unsigned step;
};

// GoogleTest finds this function through the argument's type and uses it to describe the parameter
// of a failing instance.
void PrintTo(const KillPoints& points, std::ostream* out) {
    *out << (points.call == platform::SystemCall::Write ? "write " : "rename ") << points.first << " + k*"
         << points.step;
}

// Every journal write and every rename of the cleanup is a kill point; the
// points are shared out between instances (each takes those congruent to its
// index) so that the whole sweep runs on every core the suite has.
std::vector<KillPoints> every_kill_point() {
    constexpr unsigned writeClasses = 8;
    constexpr unsigned renameClasses = 4;
    std::vector<KillPoints> classes;
    // Counting starts at 1, as KillBefore does. With eight classes the third write class takes
    // calls 3, 11, 19 and so on, and together the classes cover each call number once.
    for (unsigned first = 1; first <= writeClasses; ++first) {
        classes.push_back({platform::SystemCall::Write, first, writeClasses});
    }
    for (unsigned first = 1; first <= renameClasses; ++first) {
        classes.push_back({platform::SystemCall::Rename, first, renameClasses});
    }
    return classes;
}

// The sweep runs on one thread, where the thread sanitizer finds nothing and
// makes every point several times slower: there it takes every eighth point
// of each class, which still reaches both sides of every kind of call.
#if defined(__SANITIZE_THREAD__)
constexpr unsigned sanitizerStride = 8;
#else
// The stride multiplies the step of a class: the first write class visits 1, 9, 17 with stride 1,
// but 1, 65, 129 with stride 8.
constexpr unsigned sanitizerStride = 1;
#endif

class CleanupKilledAtEachPointTest : public testing::TestWithParam<KillPoints> {};

// Kills a cleanup of 300 files at one point after another, reopens the journal, and holds three
// views against each other: the files on disk, the Trash records and the history. Each point gets
// a fresh tree, so nothing carries over from the one before.
TEST_P(CleanupKilledAtEachPointTest, EveryFileIsInPlaceOrInTheTrashWithOneRecordAndHistorySaysWhich) {
    constexpr std::size_t fileCount = 300;
    const KillPoints points = GetParam();
    for (unsigned at = points.first;; at += points.step * sanitizerStride) {
        SCOPED_TRACE(testing::Message() << (points.call == platform::SystemCall::Write ? "write " : "rename ")
                                        << at);
        TempDir root;
        execute_testing::ExecutorFixture fixture;
        std::vector<std::string> paths;
        for (std::size_t index = 0; index < fileCount; ++index) {
            paths.push_back(fixture.file("f" + std::to_string(index), std::to_string(index)));
        }
        // The number of calls is not known in advance. The sweep ends at the first point the
        // cleanup does not reach, where it ran to its end unharmed.
        if (!killed_cleanup(fixture, paths, journal_dir(root), points.call, at)) break;

        auto reopened = DurableJournal::open(journal_dir(root), {}, system_clock, fixture.home.home());
        ASSERT_TRUE(reopened) << reopened.error().message();
        const auto operations = reopened->journal->operations();
        ASSERT_TRUE(operations);
        ASSERT_LE(operations->size(), 1u);
        // Killed before the plan was durable: nothing may have moved.
        const std::vector<ItemRecord> none;
        const std::vector<ItemRecord>& items = operations->empty() ? none : (*operations)[0].items;
        // The plan is found whole or not at all: either no items or all 300, never a part of them.
        if (!items.empty()) {
            ASSERT_EQ(items.size(), fileCount);
        }
        const std::vector<HistoryOperation> rows = history::project(*operations);
        std::vector<WhereNow> whereNow(fileCount, WhereNow::Unknown);
        for (const HistoryOperation& row : rows) {
            ASSERT_EQ(row.items.size(), items.size());
            // An id such as "i17" gives index 17. at() throws if the number lies outside the
            // planned files.
            for (const HistoryItem& line : row.items) whereNow.at(std::stoul(line.itemId.substr(1))) = line.whereNow;
        }

        std::size_t records = 0;
        // A kill may come before the mover has created this folder, and the iterator below would
        // throw on a missing one.
        std::filesystem::create_directories(fixture.trash_info());
        for (const auto& entry : std::filesystem::directory_iterator(fixture.trash_info())) {
            const std::string name = entry.path().filename();
            ASSERT_TRUE(name.ends_with(".trashinfo")) << name;
            // No record without its object.
            EXPECT_TRUE(execute_testing::exists_no_follow(fixture.trash_files() + "/" +
                                                          name.substr(0, name.size() - 10)))
                << name;
            ++records;
        }
        std::size_t moved = 0;
        for (std::size_t index = 0; index < fileCount; ++index) {
            const std::string name = "f" + std::to_string(index);
            const std::string inTrash = fixture.trash_files() + "/" + name;
            const bool inPlace = execute_testing::exists_no_follow(paths[index]);
            // Two booleans that differ mean the file exists in exactly one of the places: neither
            // lost nor present twice.
            ASSERT_NE(inPlace, execute_testing::exists_no_follow(inTrash)) << name;
            if (inPlace) {
                EXPECT_FALSE(execute_testing::exists_no_follow(fixture.trash_info() + "/" + name + ".trashinfo"));
                // When the kill came before the plan was durable there is no item to compare, and
                // only the files themselves can be checked.
                if (!items.empty()) {
                    EXPECT_EQ(items[index].state, ReconState::InPlace) << name;
                    EXPECT_EQ(whereNow[index], WhereNow::NotMoved) << name;
                }
                continue;
            }
            ++moved;
            EXPECT_EQ(journal_testing::read_file(inTrash), std::to_string(index));
            // The header "[Trash Info]" and its newline take 13 characters, so position 13 puts
            // the Path line directly after the header.
            EXPECT_EQ(journal_testing::read_file(fixture.trash_info() + "/" + name + ".trashinfo")
                          .find("Path=" + execute::percent_encoded(paths[index]) + "\n"),
                      std::size_t{13})
                << name;
            // A file may move only once the plan naming it is in the journal; otherwise a reopened
            // journal would know nothing of the move.
            ASSERT_FALSE(items.empty()) << name;
            EXPECT_EQ(items[index].outcome, ItemOutcome(ItemOutcomeTrashed{inTrash})) << name;
            EXPECT_EQ(whereNow[index], WhereNow::InTrash) << name;
        }
        // Each record was shown above to have its object, so equal counts mean that each moved
        // file has one record and no more.
        EXPECT_EQ(records, moved);
        // The EXPECT checks do not leave the loop by themselves. Stopping here keeps one fault
        // from being reported again at the points that follow.
        if (testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWriteAndRename, CleanupKilledAtEachPointTest, testing::ValuesIn(every_kill_point()));

TEST(JournalRecoveryTest, RetentionKeepsTheNewestCompletedAndEveryInterrupted) {
    TempDir root;
    {
        auto journal = open_or_fail(journal_dir(root));
        unended(*journal, "interrupted-0");
        for (int index = 0; index < 101; ++index) completed(*journal, "done-" + std::to_string(index));
        unended(*journal, "interrupted-1");
        unended(*journal, "interrupted-2");
    }
    // The first field limits age and the second the number of completed operations, so this policy
    // sets no age limit and keeps 100.
    const RetentionPolicy production{std::nullopt, 100};
    OpenReport report;
    auto journal = open_or_fail(journal_dir(root), production, system_clock, &report);
    // Of 104 operations 101 completed, one more than the limit, so only "done-0" goes and 103
    // remain. The three interrupted ones do not count towards the 100.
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
    // The interrupted operations have ends by now, yet they still do not count as completed, so a
    // second open finds nothing over the limit.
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
    // Calling the starting time T, "old" ended at T, "cut-off" at T+5 and "young" at T+11, which
    // is now. Their ages are 11, 6 and 0 against a limit of 10. Measured from its begin at T,
    // "cut-off" would be 11 old and would go too, so the age runs from the end.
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
    // "first" and "second" go. "interrupted" stays although the open gave it an end, and "running"
    // stays because it has none.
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
    // Works on records in memory, with no directory involved. Outcomes for an item that was not
    // planned or for an operation that was not begun are passed over and create no entry.
    const auto operations = project(records);
    ASSERT_EQ(operations.size(), 1u);
    const OperationRecord& operation = operations[0].record;
    EXPECT_EQ(operation.kind, OperationKind::Uninstall);
    // The first begin decides kind and start; the repeated one at time 11 changes neither.
    EXPECT_EQ(operation.started, 10u);
    EXPECT_EQ(operation.ended, 14u);
    // "a" comes from the first plan and "b" from the second. "bad" is left out, because a single
    // hex digit does not make up a byte of a path.
    ASSERT_EQ(operation.items.size(), 2u);
    EXPECT_EQ(operation.items[0].item, "a");
    // The stored "trashed" outcome lacks the path that such an outcome carries, so it is not
    // accepted, and the item stays listed without an outcome.
    EXPECT_EQ(operation.items[0].outcome, std::nullopt);
    EXPECT_EQ(operation.items[1].path, "/b");
    EXPECT_EQ(operation.items[1].outcome, ItemOutcome(ItemOutcomeProtected{}));
}

}  // namespace
}  // namespace mvengine::journal
