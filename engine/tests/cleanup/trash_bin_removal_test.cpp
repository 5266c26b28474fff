// Empty Trash runs over plans of own items made by the real executor:
// what is deleted (and its ".trashinfo" with it), what each check before a
// deletion refuses, how a failure inside a folder is reported and undone, and
// how the journal and the stop flag bound the run.
#include "cleanup/trash_bin_removal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/trash_test_support.h"
#include "platform/opens.h"

namespace mvengine {
namespace {

using trash_bin::EmptyItem;
using trash_bin::EmptyPlan;
using trash_bin::EmptyRun;
using trash_testing::allocated;
using trash_testing::exists_no_follow;
using trash_testing::occupied;
using trash_testing::StatusRewriter;
using trash_testing::TrashFixture;

// An item's watchdog as the journal sees it: watching from its creation
// until the step is reported finished or the guard is dropped.
class CountedGuard final : public execute::ItemGuard {
public:
    explicit CountedGuard(int& watching) : watching_(watching) { ++watching_; }
    ~CountedGuard() override { (void)finish_step(); }
    bool finish_step() noexcept override {
        if (!std::exchange(finished_, true)) --watching_;
        return false;
    }

private:
    int& watching_;
    bool finished_ = false;
};

// What the run wrote.
class RecordingEmptyJournal final : public trash_bin::EmptyJournal {
public:
    bool refuseBegin = false;
    bool refuseRecords = false;
    std::optional<std::vector<EmptyItem>> begun;
    std::vector<trash_bin::Emptying> emptying;
    // Runs once the plan is journalled, before any item is touched.
    std::function<void()> afterBegin;
    std::vector<std::pair<std::string, EmptyTrashOutcome>> records;
    int finished = 0;
    int guards = 0;
    // Items whose watchdog still watches; and, per record, whether one did
    // while it was written.
    int watching = 0;
    std::vector<bool> watchedRecords;

    std::unique_ptr<execute::ItemGuard> item_guard() override {
        ++guards;
        return std::make_unique<CountedGuard>(watching);
    }
    journal::IoResult begin(const std::vector<EmptyItem>& items,
                            const std::vector<trash_bin::Emptying>& steps) override {
        if (refuseBegin) return std::unexpected(journal::IoError{"refused", std::nullopt});
        begun = items;
        emptying = steps;
        if (afterBegin) afterBegin();
        return {};
    }
    journal::IoResult record(const std::string& itemId, const EmptyTrashOutcome& outcome) override {
        records.emplace_back(itemId, outcome);
        watchedRecords.push_back(watching > 0);
        if (refuseRecords) return std::unexpected(journal::IoError{"refused", std::nullopt});
        return {};
    }
    journal::IoResult finish() override {
        ++finished;
        return {};
    }
};

// Forwards to the production remover, then raises the stop flag.
class StopAfterRemoval final : public trash_bin::PermanentRemover {
public:
    explicit StopAfterRemoval(std::atomic<bool>& stop) : stop_(stop) {}
    trash_bin::RemoveResult remove(const std::string& path, const std::string& temporary,
                                   const journal::IdentRec& identity, const journal::BirthTime& birth,
                                   bool folder) override {
        auto removed = native_.remove(path, temporary, identity, birth, folder);
        stop_.store(true);
        return removed;
    }

private:
    trash_bin::NativePermanentRemover native_;
    std::atomic<bool>& stop_;
};

class EmptyTrashRunTest : public ::testing::Test {
protected:
    TrashFixture fixture;
    std::atomic<bool> stop{false};
    RecordingEmptyJournal journal;

    EmptyPlan plan() { return trash_bin::plan_empty(fixture.listing()); }

    EmptyRun run(const EmptyPlan& plan, trash_bin::PermanentRemover& remover) {
        std::optional<EmptyRun> done = trash_bin::empty_trash_with_remover(
            plan.roots, stop, plan, trash_bin::PermanentDeleteToken{plan.plan_id}, journal, remover);
        if (!done) throw std::runtime_error("the plan's own token was refused");
        return std::move(*done);
    }
    EmptyRun run(const EmptyPlan& plan) {
        trash_bin::NativePermanentRemover remover;
        return run(plan, remover);
    }

    // The outcomes by item name.
    static std::vector<std::pair<std::string, EmptyTrashOutcome>> by_name(const EmptyPlan& plan, const EmptyRun& done) {
        std::vector<std::pair<std::string, EmptyTrashOutcome>> named;
        for (std::size_t index = 0; index < done.results.size(); ++index) {
            EXPECT_EQ(done.results[index].itemId, plan.items[index].item_id);
            named.emplace_back(plan.items[index].name, done.results[index].outcome);
        }
        return named;
    }

    // Nothing is left under a temporary name.
    void expect_no_emptying_leftovers() {
        for (const auto& entry : std::filesystem::directory_iterator(fixture.files())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(trash_bin::emptyingPrefix)) << entry.path();
        }
    }
};

TEST_F(EmptyTrashRunTest, DeletesOwnItemsWithTheirTrashInfoAndNothingElse) {
    const std::string precious = fixture.exec.file("precious.txt", "keep me");
    const std::string report = fixture.exec.file("report.txt", "figures");
    fixture.exec.file("cache/a.bin", "aaaa");
    fixture.exec.file("cache/deeper/b.bin", "bbbb");
    execute_testing::make_link(precious, fixture.exec.root + "/cache/deeper/to-precious");
    const std::string cache = fixture.exec.root + "/cache";
    fixture.trash({report, cache});
    const std::string user = fixture.user_file("letter.txt");

    const EmptyPlan planned = plan();
    ASSERT_EQ(planned.items.size(), 2u);
    EXPECT_EQ(planned.items[0].item_id, "t0");
    EXPECT_EQ(planned.items[1].item_id, "t1");
    std::vector<std::optional<platform::ObjectIdentity>> records;
    for (const EmptyItem& item : planned.items) {
        records.push_back(platform::status_of_final_name(fixture.info_of(item.name))->identity());
    }
    const std::uint64_t total = planned.total_bytes();
    const EmptyRun done = run(planned);

    EXPECT_EQ(by_name(planned, done), (std::vector<std::pair<std::string, EmptyTrashOutcome>>{
                                          {"cache", EmptyTrashOutcomeDeleted{}},
                                          {"report.txt", EmptyTrashOutcomeDeleted{}}}));
    EXPECT_EQ(done.freed_bytes, total);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(done.journal_errors, 0u);
    for (const char* name : {"cache", "report.txt"}) {
        EXPECT_FALSE(exists_no_follow(fixture.in_trash(name))) << name;
        EXPECT_FALSE(exists_no_follow(fixture.info_of(name))) << name;
    }
    // The link inside was removed as a link; its target and the user's item stay.
    EXPECT_EQ(execute_testing::read_text(precious), "keep me");
    EXPECT_TRUE(exists_no_follow(user));
    EXPECT_TRUE(exists_no_follow(fixture.info_of("letter.txt")));
    expect_no_emptying_leftovers();

    ASSERT_TRUE(journal.begun.has_value());
    EXPECT_EQ(*journal.begun, planned.items);
    // With the plan, before anything was touched: the temporary name of each
    // item and its record.
    ASSERT_EQ(journal.emptying.size(), 2u);
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_TRUE(trash_bin::is_emptying_name(journal.emptying[index].temporary_name));
        EXPECT_EQ(journal.emptying[index].record, records[index]);
    }
    EXPECT_NE(journal.emptying[0].temporary_name, journal.emptying[1].temporary_name);
    EXPECT_EQ(journal.records.size(), 2u);
    EXPECT_EQ(journal.finished, 1);
    EXPECT_EQ(journal.guards, 2);
}

// Between planning and the run the Trash changes; every item is proven
// again right before it would be deleted.
TEST_F(EmptyTrashRunTest, EachItemIsProvenAgainJustBeforeItsDeletion) {
    std::vector<std::string> paths;
    for (const char* name : {"fine.txt", "gone.txt", "replaced.txt", "reused.txt"}) {
        paths.push_back(fixture.exec.file(name, "same"));
    }
    fixture.exec.file("grown/inner/late");
    paths.push_back(fixture.exec.root + "/grown");
    fixture.trash(paths);
    const EmptyPlan planned = plan();
    ASSERT_EQ(planned.items.size(), 5u);

    ASSERT_EQ(::unlink(fixture.in_trash("gone.txt").c_str()), 0);
    const std::string replaced = fixture.user_file("replaced.txt", "same");
    // The user's file given the deleted own file's inode number, name, size
    // and time; only its later birth differs.
    const std::string reused = fixture.in_trash("reused.txt");
    const auto own = trash_testing::statx_of(reused);
    ASSERT_EQ(::unlink(reused.c_str()), 0);
    fixture.user_file("reused.txt", "same");
    execute_testing::set_mtime(reused, own.stx_mtime.tv_sec, own.stx_mtime.tv_nsec);
    StatusRewriter rewriter;
    rewriter.rewrite("reused.txt",
                     {.inode = own.stx_ino,
                      .birth = std::pair<std::int64_t, std::int64_t>(own.stx_btime.tv_sec + 1, own.stx_btime.tv_nsec),
                      .later_change_seconds = 0});
    // Something changed deep inside the own folder after it was listed.
    rewriter.rewrite("late", {.inode = std::nullopt, .birth = std::nullopt, .later_change_seconds = 60});
    const platform::ScopedFaultInjector installed(rewriter);

    const EmptyRun done = run(planned);
    EXPECT_EQ(by_name(planned, done), (std::vector<std::pair<std::string, EmptyTrashOutcome>>{
                                          {"fine.txt", EmptyTrashOutcomeDeleted{}},
                                          {"gone.txt", EmptyTrashOutcomeGone{}},
                                          {"grown", EmptyTrashOutcomeChangedSinceListing{}},
                                          {"replaced.txt", EmptyTrashOutcomeChangedSinceListing{}},
                                          {"reused.txt", EmptyTrashOutcomeChangedSinceListing{}}}));
    EXPECT_EQ(done.freed_bytes, planned.items[0].allocated_bytes.value_or(0));
    EXPECT_TRUE(exists_no_follow(replaced));
    EXPECT_TRUE(exists_no_follow(reused));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("grown/inner/late")));
    expect_no_emptying_leftovers();
}

// A file added to or grown in an own folder within the clock tick of its move
// carries the folder's very change time (the seam gives it exactly that); the
// folder is the user's then, and Empty Trash leaves it whole.
TEST_F(EmptyTrashRunTest, AChangeWithinTheTickOfTheMoveKeepsTheFolder) {
    fixture.exec.file("added/box/kept.txt", "old");
    fixture.exec.file("grown/inner/old.txt", "old");
    fixture.trash({fixture.exec.root + "/added", fixture.exec.root + "/grown"});
    const EmptyPlan planned = plan();
    ASSERT_EQ(planned.items.size(), 2u);

    journal_testing::write_file(fixture.in_trash("added") + "/box/new.txt", "the user's");
    trash_testing::append(fixture.in_trash("grown") + "/inner/old.txt", "!");
    const auto added = trash_testing::statx_of(fixture.in_trash("added"));
    const auto grown = trash_testing::statx_of(fixture.in_trash("grown"));
    const auto at = [](const struct ::statx& status) {
        return StatusRewriter::Rewrite{
            .inode = std::nullopt,
            .birth = std::nullopt,
            .later_change_seconds = 0,
            .change = std::pair<std::int64_t, std::int64_t>(status.stx_ctime.tv_sec, status.stx_ctime.tv_nsec)};
    };
    StatusRewriter rewriter;
    rewriter.rewrite("box", at(added));
    rewriter.rewrite("new.txt", at(added));
    rewriter.rewrite("old.txt", at(grown));
    const platform::ScopedFaultInjector installed(rewriter);

    const EmptyRun done = run(planned);
    EXPECT_EQ(by_name(planned, done), (std::vector<std::pair<std::string, EmptyTrashOutcome>>{
                                          {"added", EmptyTrashOutcomeChangedSinceListing{}},
                                          {"grown", EmptyTrashOutcomeChangedSinceListing{}}}));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("added/box/new.txt")));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("grown/inner/old.txt")));
}

// Only the record journalled with the plan may go with its item: an item
// whose record was made anew after the run began is left as it is, so that a
// crash could never leave that unjournalled record behind.
TEST_F(EmptyTrashRunTest, AnItemWhoseRecordChangedAfterThePlanWasJournalledIsKept) {
    fixture.trash({fixture.exec.file("kept.txt", "k"), fixture.exec.file("gone.txt", "g")});
    const EmptyPlan planned = plan();
    journal.afterBegin = [&] {
        const std::string record = fixture.info_of("kept.txt");
        const std::string text = journal_testing::read_file(record);
        ASSERT_EQ(::unlink(record.c_str()), 0);
        journal_testing::write_file(record, text);
    };
    const EmptyRun done = run(planned);
    EXPECT_EQ(by_name(planned, done), (std::vector<std::pair<std::string, EmptyTrashOutcome>>{
                                          {"gone.txt", EmptyTrashOutcomeDeleted{}},
                                          {"kept.txt", EmptyTrashOutcomeChangedSinceListing{}}}));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("kept.txt")));
    EXPECT_TRUE(exists_no_follow(fixture.info_of("kept.txt")));
    EXPECT_FALSE(exists_no_follow(fixture.info_of("gone.txt")));
    expect_no_emptying_leftovers();
}

TEST_F(EmptyTrashRunTest, ATrashFolderReplacedByALinkDeletesNothing) {
    const std::string report = fixture.exec.file("report.txt", "figures");
    fixture.exec.file("cache/a.bin", "aaaa");
    fixture.trash({report, fixture.exec.root + "/cache"});
    const EmptyPlan planned = plan();
    ASSERT_EQ(planned.items.size(), 2u);

    const std::string real = fixture.files() + ".real";
    std::filesystem::rename(fixture.files(), real);
    execute_testing::make_link(real, fixture.files());
    const EmptyRun done = run(planned);
    for (const auto& [name, outcome] : by_name(planned, done)) {
        EXPECT_EQ(outcome, EmptyTrashOutcome(EmptyTrashOutcomeRootChanged{})) << name;
    }
    EXPECT_EQ(done.freed_bytes, 0u);
    EXPECT_TRUE(exists_no_follow(real + "/report.txt"));
    EXPECT_TRUE(exists_no_follow(real + "/cache/a.bin"));
}

// Linux refuses to unlink an immutable file, as root too; the seam stands in
// for the flag, which the fixture's user cannot set.
TEST_F(EmptyTrashRunTest, ALockedFileInsideAFolderLeavesTheRestUnderItsName) {
    fixture.exec.file("locked/a.txt", "a");
    fixture.exec.file("locked/sub/b.txt", "b");
    fixture.exec.file("locked/stuck", "immutable");
    fixture.exec.file("refused/guarded", "no");
    const std::string free = fixture.exec.file("free.txt", "free");
    fixture.trash({fixture.exec.root + "/locked", fixture.exec.root + "/refused", free});
    const EmptyPlan planned = plan();
    ASSERT_EQ(planned.items.size(), 3u);

    platform::FaultRules rules;
    rules.fail(platform::SystemCall::Unlink, EPERM, "stuck");
    rules.add_flags("stuck", platform::flagSystemImmutable);
    rules.fail(platform::SystemCall::Unlink, EACCES, "guarded");
    const platform::ScopedFaultInjector installed(rules);
    const EmptyRun done = run(planned);

    EXPECT_EQ(by_name(planned, done), (std::vector<std::pair<std::string, EmptyTrashOutcome>>{
                                          {"free.txt", EmptyTrashOutcomeDeleted{}},
                                          {"locked", EmptyTrashOutcomeLocked{true}},
                                          {"refused", EmptyTrashOutcomePermissionDenied{true}}}));
    // What is left of each folder is back under its listed name, its
    // ".trashinfo" beside it.
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("locked/stuck")));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("refused/guarded")));
    EXPECT_TRUE(exists_no_follow(fixture.info_of("locked")));
    EXPECT_FALSE(exists_no_follow(fixture.info_of("free.txt")));
    expect_no_emptying_leftovers();
}

TEST_F(EmptyTrashRunTest, AStopBetweenItemsLeavesTheRestUntouched) {
    std::vector<std::string> paths;
    for (const char* name : {"one", "two", "three"}) paths.push_back(fixture.exec.file(name, name));
    fixture.trash(paths);
    const EmptyPlan planned = plan();
    StopAfterRemoval remover(stop);
    const EmptyRun done = run(planned, remover);

    EXPECT_EQ(by_name(planned, done), (std::vector<std::pair<std::string, EmptyTrashOutcome>>{
                                          {"one", EmptyTrashOutcomeDeleted{}},
                                          {"three", EmptyTrashOutcomeCancelled{}},
                                          {"two", EmptyTrashOutcomeCancelled{}}}));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("two")));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("three")));
    EXPECT_EQ(journal.records.size(), 3u);
    EXPECT_EQ(journal.records[2].second, EmptyTrashOutcome(EmptyTrashOutcomeCancelled{}));
    EXPECT_EQ(journal.guards, 1);
}

// Runs `planned` with the production remover and no stop.
EmptyRun run_natively(const EmptyPlan& planned, RecordingEmptyJournal& journal) {
    std::atomic<bool> stop{false};
    trash_bin::NativePermanentRemover remover;
    return trash_bin::empty_trash_with_remover(planned.roots, stop, planned,
                                               trash_bin::PermanentDeleteToken{planned.plan_id}, journal, remover)
        .value();
}

// One object in the Trash under the names "a" and "b" (moved as two items),
// and what happened to its names after the listing: the object is deleted
// under every name it still has, and its space counts once, when its last
// name is gone; a name the plan does not hold keeps it whole.
TEST(EmptyTrashObjectTest, AnObjectUnderSeveralNamesIsDeletedWholeOrNotAtAll) {
    struct Case {
        const char* name;
        // What happens between the plan and the run.
        void (*meanwhile)(TrashFixture&);
        EmptyTrashOutcome a;
        EmptyTrashOutcome b;
        bool freed;
    };
    const Case cases[] = {
        {"both names there", [](TrashFixture&) {}, EmptyTrashOutcomeDeleted{}, EmptyTrashOutcomeDeleted{}, true},
        {"the name that counts the space is gone",
         [](TrashFixture& fixture) { ASSERT_EQ(::unlink(fixture.in_trash("a").c_str()), 0); },
         EmptyTrashOutcomeGone{}, EmptyTrashOutcomeDeleted{}, true},
        {"a name made since the listing",
         [](TrashFixture& fixture) {
             ASSERT_EQ(::link(fixture.in_trash("a").c_str(), (fixture.exec.root + "/later").c_str()), 0);
         },
         EmptyTrashOutcomeChangedSinceListing{}, EmptyTrashOutcomeChangedSinceListing{}, false},
        {"a name that is no longer as listed",
         [](TrashFixture& fixture) {
             ASSERT_EQ(::unlink(fixture.in_trash("b").c_str()), 0);
             fixture.user_file("b");
         },
         EmptyTrashOutcomeChangedSinceListing{}, EmptyTrashOutcomeChangedSinceListing{}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TrashFixture fixture;
        const std::string a = fixture.exec.file("a", std::string(10'000, 'a'));
        const std::string b = fixture.exec.root + "/b";
        ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
        fixture.trash({a, b});
        const std::uint64_t object = allocated(fixture.in_trash("a"));
        const EmptyPlan planned = trash_bin::plan_empty(fixture.listing());
        ASSERT_EQ(planned.items.size(), 2u);
        EXPECT_EQ(planned.total_bytes(), object);
        test.meanwhile(fixture);

        RecordingEmptyJournal journal;
        const EmptyRun done = run_natively(planned, journal);
        ASSERT_EQ(done.results.size(), 2u);
        EXPECT_EQ(done.results[0].outcome, test.a);
        EXPECT_EQ(done.results[1].outcome, test.b);
        EXPECT_EQ(done.freed_bytes, test.freed ? object : 0u);
        EXPECT_EQ(journal.records.size(), 2u);
        EXPECT_EQ(journal.watching, 0);
        if (!test.freed) {
            EXPECT_TRUE(exists_no_follow(fixture.in_trash("a")));
        }
    }
}

// A file of ours with a name outside the Trash (a hard link the cleanup
// did not move) would free nothing if its names here were deleted: the plan
// holds every own name of it out, with its total, and the run deletes the
// rest, freeing exactly what the plan promised.
TEST(EmptyTrashObjectTest, AFileWithANameOutsideTheTrashIsHeldOutOfThePlan) {
    struct Case {
        const char* name;
        std::vector<std::string> trashed;  // names of "a" moved to the Trash
        bool outside;                      // "a" keeps a name beside the scan root
        std::size_t held;
    };
    const Case cases[] = {
        {"one name moved, one kept", {"a"}, true, 1},
        {"two names moved, one kept", {"a", "b"}, true, 2},
        {"every name moved", {"a", "b"}, false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TrashFixture fixture;
        const std::string a = fixture.exec.file("a", std::string(10'000, 'a'));
        std::vector<std::string> moved{a};
        if (test.trashed.size() > 1) {
            moved.push_back(fixture.exec.root + "/b");
            ASSERT_EQ(::link(a.c_str(), moved.back().c_str()), 0);
        }
        const std::string kept = fixture.exec.home.top() + "/kept-name";
        if (test.outside) {
            ASSERT_EQ(::link(a.c_str(), kept.c_str()), 0);
        }
        moved.push_back(fixture.exec.file("other", std::string(5'000, 'o')));
        fixture.trash(moved);
        const std::uint64_t object = allocated(fixture.in_trash("a"));
        const std::uint64_t other = allocated(fixture.in_trash("other"));

        const EmptyPlan planned = trash_bin::plan_empty(fixture.listing());
        ASSERT_EQ(planned.held.size(), test.held);
        for (const EmptyTrashHeldItem& held : planned.held) {
            EXPECT_EQ(held.reason, EmptyTrashHoldReason::OtherNameOutsideTrash);
            EXPECT_FALSE(held.isFolder);
        }
        if (test.held > 0) {
            EXPECT_EQ(planned.held.front().allocatedBytes, object);
        }
        EXPECT_EQ(planned.items.size(), moved.size() - test.held);
        EXPECT_EQ(planned.total_bytes(), other + (test.held > 0 ? 0 : object));

        RecordingEmptyJournal journal;
        const EmptyRun done = run_natively(planned, journal);
        for (const EmptyTrashItemResult& result : done.results) {
            EXPECT_EQ(result.outcome, EmptyTrashOutcome(EmptyTrashOutcomeDeleted{})) << result.itemId;
        }
        EXPECT_EQ(done.freed_bytes, planned.total_bytes());
        EXPECT_EQ(exists_no_follow(fixture.in_trash("a")), test.held > 0);
        EXPECT_FALSE(exists_no_follow(fixture.in_trash("other")));
    }
}

// A folder of ours holds "d/big", a file with other names, and what
// deleting the folder frees depends on where those lie. A name outside the
// plan keeps the file's data: the folder is deleted all the same, frees only
// the rest and says how much it leaves. Names that all lie in the plan's
// items free the file once, whichever of them comes first. Either way the
// plan's total is what the run frees, and what the file system gains.
TEST(EmptyTrashObjectTest, AFolderFreesOnlyTheFilesWhoseEveryNameGoesWithThePlan) {
    struct Case {
        const char* name;
        // Other names of "d/big" below the scan root, each moved with the
        // item at its first component.
        std::vector<std::string> moved;
        bool outside;  // "d/big" keeps a name beside the scan root
        bool freed;    // deleting frees the space of "d/big"
        std::size_t held;
    };
    const Case cases[] = {
        {"a name outside the Trash", {}, true, false, 0},
        {"a name in another folder moved", {"e/big"}, false, true, 0},
        {"a name moved as a file listed before the folder", {"a-big"}, false, true, 0},
        {"a name moved as a file listed after the folder", {"z-big"}, false, true, 0},
        {"a name in another folder moved and one outside", {"e/big"}, true, false, 0},
        {"a name moved as a file and one outside", {"a-big"}, true, false, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TrashFixture fixture;
        const std::string big = fixture.exec.file("d/big", std::string(300'000, 'b'));
        fixture.exec.file("d/small", std::string(5'000, 's'));
        std::vector<std::string> moved;
        for (const std::string& name : test.moved) {
            const std::string path = fixture.exec.root + "/" + name;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            ASSERT_EQ(::link(big.c_str(), path.c_str()), 0);
            moved.push_back(fixture.exec.root + "/" + name.substr(0, name.find('/')));
        }
        const std::string outside = fixture.exec.home.top() + "/outside";
        std::filesystem::create_directories(outside);
        if (test.outside) {
            ASSERT_EQ(::link(big.c_str(), (outside + "/big-out").c_str()), 0);
        }
        // The folder goes last: moving another name of "d/big" changes the
        // file's status, which would make a folder moved before it the
        // user's. The seam dates that change well before the folder's move,
        // as when the other name went in an earlier cleanup.
        moved.push_back(fixture.exec.root + "/d");
        fixture.trash(moved);
        StatusRewriter earlier;
        earlier.rewrite("big", {.inode = std::nullopt, .birth = std::nullopt, .later_change_seconds = -60});
        const platform::ScopedFaultInjector installed(earlier);
        const std::uint64_t bigBytes = allocated(fixture.in_trash("d") + "/big");
        // Everything in the Trash, each object once; its folder stays.
        const std::uint64_t inTrash = occupied({fixture.files()}) - allocated(fixture.files());
        const std::vector<std::string> everywhere{fixture.files(), fixture.exec.root, outside};
        const std::uint64_t before = occupied(everywhere);

        const EmptyPlan planned = trash_bin::plan_empty(fixture.listing());
        ASSERT_EQ(planned.held.size(), test.held);
        ASSERT_EQ(planned.items.size(), moved.size() - test.held);
        EXPECT_EQ(planned.total_bytes(), inTrash - (test.freed ? 0 : bigBytes));
        for (const EmptyItem& item : planned.items) {
            EXPECT_EQ(item.kept_bytes, item.folder && !test.freed ? bigBytes : 0u) << item.name;
        }

        RecordingEmptyJournal journal;
        const EmptyRun done = run_natively(planned, journal);
        for (const EmptyTrashItemResult& result : done.results) {
            EXPECT_EQ(result.outcome, EmptyTrashOutcome(EmptyTrashOutcomeDeleted{})) << result.itemId;
        }
        EXPECT_EQ(done.freed_bytes, planned.total_bytes());
        EXPECT_EQ(before - occupied(everywhere), done.freed_bytes);
        EXPECT_FALSE(exists_no_follow(fixture.in_trash("d")));
        if (test.outside) {
            EXPECT_EQ(std::filesystem::file_size(outside + "/big-out"), 300'000u);
        }
        EXPECT_EQ(exists_no_follow(fixture.in_trash("a-big")), test.held > 0);
    }
}

// Folders that hold names of one file are checked together before either
// is deleted: when one changed since the listing, both stay, as deleting the
// other would free less than it promised.
TEST(EmptyTrashObjectTest, FoldersSharingAFileStayTogetherWhenOneOfThemChanged) {
    TrashFixture fixture;
    const std::string big = fixture.exec.file("d/big", std::string(100'000, 'b'));
    ASSERT_EQ(::link(big.c_str(), (fixture.exec.folder("e") + "/big").c_str()), 0);
    fixture.trash({fixture.exec.root + "/d", fixture.exec.root + "/e"});
    const EmptyPlan planned = trash_bin::plan_empty(fixture.listing());
    ASSERT_EQ(planned.items.size(), 2u);
    journal_testing::write_file(fixture.in_trash("e") + "/later", "put in since");

    RecordingEmptyJournal journal;
    const EmptyRun done = run_natively(planned, journal);
    for (const EmptyTrashItemResult& result : done.results) {
        EXPECT_EQ(result.outcome, EmptyTrashOutcome(EmptyTrashOutcomeChangedSinceListing{})) << result.itemId;
    }
    EXPECT_EQ(done.freed_bytes, 0u);
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("d") + "/big"));
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("e") + "/big"));
}

// A record stuck on a frozen volume must reach the item's deadline too: the
// watchdog lets go of an item only once its record is written.
TEST_F(EmptyTrashRunTest, EachItemsRecordIsWrittenUnderItsWatchdog) {
    fixture.trash({fixture.exec.file("one", "1"), fixture.exec.file("two", "2")});
    const EmptyRun done = run(plan());
    ASSERT_EQ(done.results.size(), 2u);
    EXPECT_EQ(journal.watchedRecords, (std::vector<bool>{true, true}));
    EXPECT_EQ(journal.watching, 0);
}

TEST_F(EmptyTrashRunTest, NothingIsDeletedWithoutAJournalledPlan) {
    const std::string report = fixture.exec.file("report.txt", "figures");
    fixture.trash({report});
    const EmptyPlan planned = plan();
    journal.refuseBegin = true;
    const EmptyRun done = run(planned);
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0].outcome, EmptyTrashOutcome(EmptyTrashOutcomeJournalUnavailable{}));
    EXPECT_EQ(done.freed_bytes, 0u);
    EXPECT_EQ(done.journal_errors, 0u);
    EXPECT_EQ(journal.finished, 0);
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("report.txt")));
}

TEST_F(EmptyTrashRunTest, OutcomeWritesThatFailChangeNoOutcome) {
    const std::string report = fixture.exec.file("report.txt", "figures");
    fixture.trash({report});
    const EmptyPlan planned = plan();
    journal.refuseRecords = true;
    const EmptyRun done = run(planned);
    EXPECT_EQ(done.results[0].outcome, EmptyTrashOutcome(EmptyTrashOutcomeDeleted{}));
    EXPECT_EQ(done.journal_errors, 1u);
}

TEST_F(EmptyTrashRunTest, AnotherPlansTokenRunsNothing) {
    const std::string report = fixture.exec.file("report.txt", "figures");
    fixture.trash({report});
    const EmptyPlan planned = plan();
    trash_bin::NativePermanentRemover remover;
    EXPECT_FALSE(trash_bin::empty_trash_with_remover(planned.roots, stop, planned,
                                                     trash_bin::PermanentDeleteToken{"another"}, journal, remover)
                     .has_value());
    EXPECT_FALSE(journal.begun.has_value());
    EXPECT_TRUE(exists_no_follow(fixture.in_trash("report.txt")));
}

TEST(EmptyTrashErrorsTest, ErrorsMapToOutcomes) {
    const std::string nowhere = "/nonexistent-morvane-path/item";
    EXPECT_EQ(trash_bin::map_error(platform::PlatformError::from_errno(ENOENT), nowhere, std::nullopt, true),
              EmptyTrashOutcome(EmptyTrashOutcomeGone{}));
    EXPECT_EQ(trash_bin::map_error(platform::PlatformError::from_errno(EACCES), nowhere, std::nullopt, false),
              EmptyTrashOutcome(EmptyTrashOutcomePermissionDenied{false}));
    platform::Stat immutable;
    immutable.flags = platform::flagUserImmutable;
    EXPECT_EQ(trash_bin::map_error(platform::PlatformError::from_errno(EPERM), nowhere, immutable, true),
              EmptyTrashOutcome(EmptyTrashOutcomeLocked{true}));
    EXPECT_EQ(trash_bin::map_error(platform::PlatformError::from_errno(EIO), nowhere, std::nullopt, true),
              EmptyTrashOutcome(EmptyTrashOutcomeFailed{true}));
}

TEST(EmptyTrashPlanTest, TheEchoMustMatchExactly) {
    EmptyPlan plan{.plan_id = "p", .roots = {}, .items = {}, .held = {}};
    for (const std::optional<std::uint64_t> bytes :
         {std::optional<std::uint64_t>(4096), std::optional<std::uint64_t>(),
          std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max())}) {
        EmptyItem item;
        item.item_id = "t" + std::to_string(plan.items.size());
        item.allocated_bytes = bytes;
        plan.items.push_back(item);
    }
    EXPECT_EQ(plan.total_bytes(), std::numeric_limits<std::uint64_t>::max());
    plan.items.pop_back();
    EXPECT_EQ(plan.total_bytes(), 4096u);
    EXPECT_TRUE(plan.confirm(EmptyTrashAck{"p", 2, 4096}).has_value());
    EXPECT_FALSE(plan.confirm(EmptyTrashAck{"p", 2, 4095}).has_value());
    EXPECT_FALSE(plan.confirm(EmptyTrashAck{"p", 1, 4096}).has_value());
    EXPECT_FALSE(plan.confirm(EmptyTrashAck{"q", 2, 4096}).has_value());
}

}  // namespace
}  // namespace mvengine
