// The item executor over fixture folders: moves into the home's Trash with
// their journal entries, every re-check before a move (exclusions, deny list,
// rule, keeper, in use, Trash, links and volumes on the way, identity), stops,
// the journal's refusals, the moved allocation, and races in which a link is
// swapped into the path between the check and the move.
#include "cleanup/execute.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cleanup/execute_test_support.h"
#include "cleanup/journal_test_support.h"
#include "cleanup/journalled_run.h"
#include "cleanup/operation_sink.h"
#include "lifecycle/mutation_lifecycle.h"
#include "lifecycle/mutation_test_support.h"
#include "platform/fault_injection.h"

namespace mvengine::execute {
namespace {

using execute_testing::ExecutorFixture;
using execute_testing::RecordingJournal;
using execute_testing::StubMover;
using execute_testing::entry_for;
using execute_testing::exists_no_follow;
using execute_testing::make_link;
using execute_testing::outcomes_of;
using execute_testing::read_text;
using execute_testing::set_mtime;
using platform::testing::OtherVolume;

// Reads the inode with lstat, so a symbolic link answers for itself and not for its target. A
// failed call throws instead of returning 0, which keeps a missing file from being compared as if
// it had an inode.
std::uint64_t inode_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return status.st_ino;
}

// Counts disk space and not length: st_blocks is in units of 512 bytes whatever the file system's
// block size. A 10000-byte file stored in three 4096-byte blocks reports 24 units, so the answer
// is 12288. This is the same sum that entry_for uses for an entry's planned bytes.
std::uint64_t allocated(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}


// An in-use gate that calls back while an item is checked.
class CallbackGate final : public InUseGate {
public:
    // Must be set before the gate is used, because calling an empty std::function throws. The
    // tests capture their locals by reference and the fixture keeps a raw pointer to the gate, so
    // both have to outlive the run.
    std::function<std::optional<ItemOutcomeInUse>(std::string_view)> answer;
    // Passes on the path alone and drops the first argument. An engaged answer is the outcome the
    // gate wants for the item; nullopt means that the gate has no objection.
    std::optional<ItemOutcomeInUse> outcome(std::string_view, std::string_view path) const override {
        return answer(path);
    }
};

TEST(ExecuteTest, MovesAFileAndAFolderIntoTheHomeTrashAndJournalsWhereTheyWent) {
    ExecutorFixture fixture;
    const std::string file = fixture.file("notes.txt", "some notes");
    const std::string folder = fixture.folder("build");
    fixture.file("build/a.o", std::string(10000, 'a'));
    fixture.file("build/sub/b.o", "b");
    // Taken before the run, since the source paths are gone afterwards. The sum is also handed to
    // by_rule as the folder's planned bytes; without it entry_for would put in the blocks of the
    // folder object itself, which say nothing about a.o and b.o.
    const std::uint64_t childBytes = allocated(folder + "/a.o") + allocated(folder + "/sub/b.o");
    const std::vector<ExecItem> items = {fixture.by_rule("f", file), fixture.by_rule("d", folder, childBytes)};

    RecordingJournal journal;
    const RunResult run = fixture.run(items, journal);

    const std::string fileDestination = fixture.trash_files() + "/notes.txt";
    const std::string folderDestination = fixture.trash_files() + "/build";
    EXPECT_EQ(outcomes_of(run), (std::vector<ItemOutcome>{ItemOutcomeTrashed{fileDestination},
                                                          ItemOutcomeTrashed{folderDestination}}));
    EXPECT_FALSE(exists_no_follow(file));
    EXPECT_FALSE(exists_no_follow(folder));
    // A rename within one file system keeps the inode, so equal inodes show that the planned
    // objects themselves arrived, and not copies of them with the same names.
    EXPECT_EQ(inode_of(fileDestination), items[0].entry.inode);
    EXPECT_EQ(inode_of(folderDestination), items[1].entry.inode);
    EXPECT_EQ(run.journal_errors, 0u);
    // Files and links count; the folders themselves do not.
    const std::uint64_t movedBytes = allocated(fileDestination) + childBytes;
    // The amount is the same either way; what differs is how firmly it can be stated. Where
    // extents may be shared, moved blocks need not belong to these files alone, so the run has to
    // call the sum estimated instead of measured.
    const bool sharing = execute_testing::shares_extents(fixture.root);
    EXPECT_EQ(run.moved_allocation, sharing ? AllocationAmount(AllocationAmountEstimated{movedBytes})
                                            : AllocationAmount(AllocationAmountMeasured{movedBytes}));

    ASSERT_TRUE(journal.begun.has_value());
    ASSERT_EQ(journal.begun->size(), 2u);
    EXPECT_EQ((*journal.begun)[1].item_id, "d");
    EXPECT_EQ((*journal.begun)[1].path, folder);
    EXPECT_EQ((*journal.begun)[1].planned_bytes, childBytes);
    EXPECT_EQ(journal.finished, 1);
    // One guard for each of the two items.
    EXPECT_EQ(journal.guards, 2);
    ASSERT_EQ(journal.entries.size(), 2u);
    const JournalEntry& moved = journal.entries[1];
    EXPECT_EQ(moved.item_id, "d");
    // The identity seen by the executor's own walk has to equal the planned one field by field:
    // device, inode, both halves of the modification time, and size.
    EXPECT_EQ(moved.observed, (journal::IdentRec{items[1].entry.device, items[1].entry.inode,
                                                 items[1].entry.mtimeSeconds, items[1].entry.mtimeNanoseconds,
                                                 items[1].entry.size}));
    // struct stat carries no birth time on Linux, so statx is asked for it here. It is read from
    // the object at its destination without following a link, and is compared with what the
    // journal entry says arrived there.
    struct ::statx arrived {};
    ASSERT_EQ(::statx(AT_FDCWD, folderDestination.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &arrived), 0);
    EXPECT_EQ(moved.dest_identity,
              (journal::DestIdentity{items[1].entry.device, items[1].entry.inode,
                                     journal::BirthTime{arrived.stx_btime.tv_sec, arrived.stx_btime.tv_nsec}}));
    EXPECT_EQ(moved.destination_kind, journal::DestinationKind::Directory);
    EXPECT_EQ(journal.entries[0].destination_kind, journal::DestinationKind::RegularFile);
    ASSERT_TRUE(moved.allocation.has_value());
    EXPECT_EQ(moved.allocation->convention, allocation::CountingConvention::FilesAndLinks);
    // Stays empty where extents are not shared. The comparison below then also fails if the
    // measurement gives a reason for being an estimate on a file system that offers none.
    std::vector<allocation::ObservationEstimate> reasons;
    if (sharing) reasons.push_back(allocation::ObservationEstimate::ApfsSharedExtents);
    EXPECT_EQ(moved.allocation->measurement,
              allocation::ObservationValue(allocation::ObservationComplete{childBytes, childBytes, reasons}));
}

TEST(ExecuteTest, AnEmptyRunStillBeginsAndFinishes) {
    ExecutorFixture fixture;
    RecordingJournal journal;
    const RunResult run = fixture.run({}, journal);
    EXPECT_TRUE(run.results.empty());
    EXPECT_EQ(run.moved_allocation, AllocationAmount(AllocationAmountMeasured{0}));
    // begun is an optional so that a begin with an empty plan can be told from no begin at all:
    // the first leaves an engaged, empty vector and the second leaves nullopt.
    ASSERT_TRUE(journal.begun.has_value());
    EXPECT_TRUE(journal.begun->empty());
    EXPECT_EQ(journal.finished, 1);
}

TEST(ExecuteTest, NothingMovesWithoutTheJournalAndFailedWritesAreCounted) {
    ExecutorFixture fixture;
    const std::string a = fixture.file("a");
    const std::string b = fixture.file("b");
    const std::vector<ExecItem> items = {fixture.selected("a", a), fixture.selected("b", b)};

    RecordingJournal refusing;
    refusing.refuseBegin = true;
    // A refused begin ends the run before any item is tried. Both items still get a result, but
    // the refusal counts as one error and not one per item, and finish is not called for a journal
    // that was never begun.
    const RunResult refused = fixture.run(items, refusing);
    const ItemOutcome unjournalled = ItemOutcomeSkipped{SkipReason::JournalUnavailable};
    EXPECT_EQ(outcomes_of(refused), (std::vector<ItemOutcome>{unjournalled, unjournalled}));
    EXPECT_EQ(refused.journal_errors, 1u);
    EXPECT_EQ(refused.moved_allocation, AllocationAmount(AllocationAmountMeasured{0}));
    EXPECT_TRUE(refusing.entries.empty());
    EXPECT_EQ(refusing.finished, 0);
    EXPECT_TRUE(exists_no_follow(a) && exists_no_follow(b));

    // Outcomes and the end that cannot be written change no outcome.
    RecordingJournal failing;
    failing.refuseRecords = true;
    failing.refuseFinish = true;
    // The same items can be used again because the refused run left both files untouched, so their
    // planned identities still hold.
    const RunResult run = fixture.run(items, failing);
    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(run.results[0].outcome));
    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(run.results[1].outcome));
    // Two refused outcome records and one refused finish make three. The moves had already
    // happened when their records failed, so the results keep saying trashed.
    EXPECT_EQ(run.journal_errors, 3u);
}

TEST(ExecuteTest, ExclusionsAreHonouredAndFailClosed) {
    ExecutorFixture fixture;
    const std::string inside = fixture.file("kept/inner/file");
    const std::string holder = fixture.folder("holder");
    fixture.file("holder/private/file");
    const std::string free = fixture.file("free");
    // The two exclusions meet the items from opposite sides: the first item lies inside an
    // excluded folder, while the second is a folder with an excluded one inside it. Moving the
    // holder would carry its private folder along, so it has to be refused as well.
    fixture.exclusions = {fixture.root + "/kept", fixture.root + "/holder/private"};

    const std::vector<ExecItem> items = {fixture.selected("inside", inside), fixture.by_rule("holder", holder, 1 << 20),
                                         fixture.selected("free", free)};
    const ItemOutcome excluded = ItemOutcomeSkipped{SkipReason::UserExcluded};
    RunResult run = fixture.run(items);
    EXPECT_EQ(run.results[0].outcome, excluded);
    EXPECT_EQ(run.results[1].outcome, excluded);
    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(run.results[2].outcome));

    // One exclusion that cannot be resolved leaves every item unmoved, and
    // says that the exclusions could not be checked: the item is not in one.
    const std::string other = fixture.file("other");
    // Replaces the earlier list. A relative path names no fixed place, so the executor cannot tell
    // whether an item lies within it and refuses instead of ignoring the entry.
    fixture.exclusions = {"relative/exclusion"};
    run = fixture.run({fixture.selected("other", other)});
    EXPECT_EQ(run.results[0].outcome, ItemOutcome(ItemOutcomeSkipped{SkipReason::ExclusionsNotChecked}));
    EXPECT_TRUE(exists_no_follow(other));
}

TEST(ExecuteTest, EachRecheckBeforeTheMoveRefusesWithItsOwnOutcome) {
    ExecutorFixture fixture;
    // Protected: the home's documents, planned under a root holding the home.
    const std::string document = fixture.home.file("Documents/letter.txt", "x");
    // The entry's root is the folder above the home, so the document does lie below its root. That
    // leaves the protection of the home's documents as the reason for the refusal, and not a path
    // outside the root.
    const ExecItem protectedItem{.id = "protected",
                                 .entry = entry_for(document, fixture.home.top()),
                                 .authority = ExecAuthoritySelected{SelectionSource::LargeOld}};
    // A rule that no longer claims the path.
    const std::string unclaimed = fixture.file("unclaimed");
    ExecItem noRule = fixture.by_rule("no-rule", unclaimed);
    // BelowRule compares the start of the path with its base, so a rule for /elsewhere cannot
    // claim a file below the fixture's root. The file itself is unchanged since it was planned.
    noRule.authority = ExecAuthorityRule{std::make_shared<execute_testing::BelowRule>("/elsewhere")};
    // A folder whose contents now hold an application bundle.
    const std::string withBundle = fixture.folder("with-bundle");
    fixture.folder("with-bundle/Tool.app/Contents");
    // A folder that grew since it was planned, under a rule that refuses growth.
    const std::string grown = fixture.folder("grown");
    // The file is written before by_rule takes the entry, so the folder's identity and time
    // already match. Only the planned bytes differ: 0 in the plan against the 8192 bytes of
    // contents, which the rule built with true refuses as growth.
    fixture.file("grown/new", std::string(8192, 'g'));
    ExecItem grownItem = fixture.by_rule("grown", grown, 0);
    grownItem.authority = ExecAuthorityRule{std::make_shared<execute_testing::BelowRule>(fixture.root, true)};
    // A selection that is a folder.
    const std::string selectedFolder = fixture.folder("selected-folder");
    // A file rewritten with the same size but a new time.
    const std::string rewritten = fixture.file("rewritten", "1234");
    // The entry has to be taken before the rewrite. Rewriting truncates the file in place, so
    // inode and size stay the same, and the time is moved on by ten seconds because two quick
    // writes could otherwise fall on the same timestamp.
    const ExecItem rewrittenItem = fixture.selected("rewritten", rewritten);
    fixture.file("rewritten", "abcd");
    set_mtime(rewritten, rewrittenItem.entry.mtimeSeconds + 10);
    // Gone before its turn.
    const std::string gone = fixture.file("gone");
    // entry_for throws for a path that does not exist, so the item is planned while the file is
    // still there and the file is removed afterwards.
    const ExecItem goneItem = fixture.selected("gone", gone);
    std::filesystem::remove(gone);

    const std::vector<ExecItem> items = {protectedItem,
                                         noRule,
                                         fixture.by_rule("with-bundle", withBundle, 1 << 20),
                                         grownItem,
                                         fixture.selected("selected-folder", selectedFolder),
                                         rewrittenItem,
                                         goneItem};
    RecordingJournal journal;
    const RunResult run = fixture.run(items, journal);
    // Outcomes are compared by position, in the order of the items above. One refusal does not end
    // the run: the items after it are still checked and get outcomes of their own.
    EXPECT_EQ(outcomes_of(run), (std::vector<ItemOutcome>{ItemOutcomeProtected{},
                                                          ItemOutcomeSkipped{SkipReason::RuleNoLongerMatches},
                                                          ItemOutcomeProtected{}, ItemOutcomeChangedSinceScan{},
                                                          ItemOutcomeChangedSinceScan{}, ItemOutcomeChangedSinceScan{},
                                                          ItemOutcomeGone{}}));
    for (const ExecItem& item : items) EXPECT_TRUE(exists_no_follow(item.entry.path) || item.id == "gone") << item.id;
    // The walk's identity is journalled also when it does not match.
    ASSERT_EQ(journal.entries.size(), items.size());
    // Index 5 is the rewritten file. Its entry holds the time found on disk, ten seconds after the
    // planned one, and the unchanged size of 4.
    EXPECT_EQ(journal.entries[5].observed->mtime_secs, rewrittenItem.entry.mtimeSeconds + 10);
    EXPECT_EQ(journal.entries[5].observed->size, 4u);
    // The protected item is refused without an identity being journalled for it, unlike the
    // rewritten one.
    EXPECT_EQ(journal.entries[0].observed, std::nullopt);
    EXPECT_EQ(run.moved_allocation, AllocationAmount(AllocationAmountMeasured{0}));
}

TEST(ExecuteTest, AFolderWhoseSizeFieldAloneChangedStillMoves) {
    ExecutorFixture fixture;
    const std::string folder = fixture.folder("listing");
    const ExecItem item = fixture.by_rule("listing", folder, 1 << 20);
    // Enough names to grow the folder's own size; then its time is put back.
    for (int index = 0; index < 300; ++index) {
        // The 300 names come to 12790 characters, more than a directory block of 4096 bytes can
        // list. The files are empty, so the folder's contents add no data that could count against
        // the planned size.
        fixture.file("listing/" + std::string(40, 'n') + std::to_string(index), "");
    }
    // Creating each file also changed the folder's modification time. Seconds and nanoseconds are
    // both put back, so that size is the one field of the identity that differs from the plan.
    set_mtime(folder, item.entry.mtimeSeconds, item.entry.mtimeNanoseconds);
    // Guards the test's own premise: on a file system where the folder's size did not change, the
    // test stops here instead of passing without having tried anything.
    ASSERT_NE(entry_for(folder, fixture.root).size, item.entry.size);
    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(fixture.run({item}).results[0].outcome));
}

TEST(ExecuteTest, ADuplicateCopyMovesOnlyWhileItsKeeperIsIntact) {
    ExecutorFixture fixture;
    const std::string keeperPath = fixture.file("keeper", "same");
    auto keeper = std::make_shared<Keeper>(Keeper{{keeperPath}, {}});
    const plan::PlanEntry keeperEntry = entry_for(keeperPath, fixture.root);
    // Taken once, while the keeper is intact, and shared through the pointer by each copy made
    // below. Later changes to the file therefore show up as a difference from this record.
    keeper->identity = {keeperEntry.device, keeperEntry.inode, keeperEntry.mtimeSeconds,
                        keeperEntry.mtimeNanoseconds, keeperEntry.size};
    // Creates the copy and plans it at the moment of the call, so each copy matches its own entry
    // and a refusal can come only from the state of the keeper.
    const auto copy = [&](const std::string& name) {
        return ExecItem{.id = name,
                        .entry = entry_for(fixture.file(name, "same"), fixture.root),
                        .authority = ExecAuthorityDuplicateCopy{keeper}};
    };

    EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(fixture.run({copy("copy-1")}).results[0].outcome));

    // Content, size and inode stay as they were; a new modification time is enough for the keeper
    // to stop counting as intact.
    set_mtime(keeperPath, keeperEntry.mtimeSeconds + 5);  // modified
    const ExecItem second = copy("copy-2");
    EXPECT_EQ(fixture.run({second}).results[0].outcome, ItemOutcome(ItemOutcomeChangedSinceScan{}));
    EXPECT_TRUE(exists_no_follow(second.entry.path));

    std::filesystem::remove(keeperPath);  // deleted
    const ExecItem third = copy("copy-3");
    // The outcome describes the copy, which is still in place, so a missing keeper gives changed
    // since scan and not gone. Moving the copy now could remove the last file with this content.
    EXPECT_EQ(fixture.run({third}).results[0].outcome, ItemOutcome(ItemOutcomeChangedSinceScan{}));
    EXPECT_TRUE(exists_no_follow(third.entry.path));
}

TEST(ExecuteTest, LinksAndOtherVolumesOnTheWayAreNeverCrossed) {
    ExecutorFixture fixture;
    // A stub takes the place of the real Trash because it notes each path it is asked to move. The
    // empty list at the end then shows that these items were refused before the mover was asked,
    // not that a move was tried and failed.
    StubMover mover;
    mover.into = fixture.folder("stub-trash");
    const auto run = [&](const ExecItem& item) {
        RecordingJournal journal;
        return execute_plan(fixture.context(mover), std::vector<ExecItem>{item}, journal).results[0].outcome;
    };

    // A link on the way from the root to the item.
    fixture.file("real/linked");
    make_link(fixture.root + "/real", fixture.root + "/via");
    // As text this path lies below the root, so comparing prefixes would accept it. The link shows
    // itself only when the folders on the way are examined one by one.
    EXPECT_EQ(run(fixture.selected("via-link", fixture.root + "/via/linked")),
              ItemOutcome(ItemOutcomeSkipped{SkipReason::SymlinkInPath}));

    // Planned outside its root: through a link when its real path differs.
    const std::string outside = fixture.home.file("outside/file", "x");
    fixture.home.link(fixture.home.at("outside"), "alias");
    // Neither this path nor the next lies below the entry's root. This one goes through the alias,
    // so its real path differs and the link is named as the reason; the next one involves no link
    // and is reported as changed since the scan.
    ExecItem throughAlias = fixture.selected("alias", fixture.home.at("alias/file"));
    EXPECT_EQ(run(throughAlias), ItemOutcome(ItemOutcomeSkipped{SkipReason::SymlinkInPath}));
    ExecItem notBelow = fixture.selected("not-below", outside);
    EXPECT_EQ(run(notBelow), ItemOutcome(ItemOutcomeChangedSinceScan{}));

    // Another volume mounted between the root and the item.
    const std::string mounted = fixture.file("vol/file");
    // Planned before the injector is installed, so the entry holds the file's true device and the
    // other volume appears only during the run. The inner scope removes the injector before the
    // next case is set up.
    const ExecItem onVolume = fixture.selected("volume", mounted);
    {
        OtherVolume otherVolume("vol");
        platform::ScopedFaultInjector installed(otherVolume);
        EXPECT_EQ(run(onVolume), ItemOutcome(ItemOutcomeSkipped{SkipReason::OtherVolume}));
    }
    // The item itself on another volume.
    const ExecItem mountPoint = fixture.selected("mount-point", fixture.file("point"));
    {
        OtherVolume otherVolume("point");
        platform::ScopedFaultInjector installed(otherVolume);
        EXPECT_EQ(run(mountPoint), ItemOutcome(ItemOutcomeSkipped{SkipReason::OtherVolume}));
    }
    EXPECT_TRUE(mover.moved.empty());
    EXPECT_TRUE(exists_no_follow(outside) && exists_no_follow(mounted));
}

TEST(ExecuteTest, WhatTheMoverSaysDecidesTheOutcome) {
    ExecutorFixture fixture;
    StubMover mover;
    mover.into = fixture.folder("stub-trash");
    // Creates the file anew for each run and plans it with the given bytes, so a name can be used
    // again after a failed move has left its file in place.
    const auto run = [&](const std::string& name, std::uint64_t bytes = 4096) {
        RecordingJournal journal;
        const std::vector<ExecItem> items = {fixture.by_rule(name, fixture.file(name), bytes)};
        return execute_plan(fixture.context(mover), items, journal);
    };

    mover.available = false;
    EXPECT_EQ(run("no-trash").results[0].outcome, ItemOutcome(ItemOutcomeSkipped{SkipReason::TrashUnavailable}));
    // The mover's trash_available answer is enough to refuse the item; trash itself is not called.
    EXPECT_TRUE(mover.moved.empty());
    mover.available = true;

    const struct {
        MoveErrorKind error;
        ItemOutcome outcome;
    } errors[] = {
        {MoveErrorKind::NotFound, ItemOutcomeGone{}},
        {MoveErrorKind::PermissionDenied, ItemOutcomePermissionDenied{}},
        {MoveErrorKind::Busy, ItemOutcomeInUse{}},
        {MoveErrorKind::Unsupported, ItemOutcomeSkipped{SkipReason::TrashUnavailable}},
        {MoveErrorKind::TimedOut, ItemOutcomeTimedOut{}},
        {MoveErrorKind::Other, ItemOutcomeSkipped{SkipReason::TrashUnavailable}},
    };
    // Each kind of error has a fixed outcome. Unsupported and Other share one: either way the item
    // is reported as skipped because the Trash was unavailable.
    for (const auto& c : errors) {
        mover.error = MoveError{c.error, "stub"};
        EXPECT_EQ(run("error").results[0].outcome, c.outcome);
    }
    mover.error.reset();

    // Moved, but the mover cannot say where: not provably the planned object.
    mover.reportDestination = false;
    RunResult unproven = run("unproven");
    // With no path to report, the outcome carries the plain word Trash in its place. The amount
    // falls back on the planned 4096 bytes and is called an estimate, since the arrived object
    // could not be measured.
    EXPECT_EQ(unproven.results[0].outcome, ItemOutcome(ItemOutcomeChangedDuringClean{"Trash"}));
    EXPECT_EQ(unproven.moved_allocation, AllocationAmount(AllocationAmountEstimated{4096}));
    // An explicit 0 is kept by entry_for, whose value_or replaces only a missing value. A planned
    // size of 0 gives no basis for an estimate, so the moved amount is unavailable and not zero.
    unproven = run("unproven-unknown-size", 0);
    EXPECT_EQ(unproven.moved_allocation, AllocationAmount(AllocationAmountUnavailable{}));
}

TEST(ExecuteTest, AStopDuringAnItemsChecksCancelsItAndEveryLaterItem) {
    ExecutorFixture fixture;
    const std::string first = fixture.file("first");
    const std::string second = fixture.file("second");
    CallbackGate gate;
    // Raises the stop from inside the first item's checks, after the run has begun. Returning
    // nullopt keeps the gate itself from refusing, so the cancellation can come only from the flag
    // being looked at again before the move.
    gate.answer = [&](std::string_view) -> std::optional<ItemOutcomeInUse> {
        fixture.stop.store(true);
        return std::nullopt;
    };
    fixture.inUse = &gate;
    RecordingJournal journal;
    const RunResult run = fixture.run({fixture.selected("first", first), fixture.selected("second", second)}, journal);
    EXPECT_EQ(outcomes_of(run), (std::vector<ItemOutcome>{ItemOutcomeCancelled{}, ItemOutcomeCancelled{}}));
    EXPECT_TRUE(exists_no_follow(first) && exists_no_follow(second));
    // The first item's walk is not journalled once it was cancelled before its move.
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].observed, std::nullopt);
    EXPECT_EQ(journal.guards, 1);  // none is taken once the stop is seen
    EXPECT_EQ(journal.finished, 1);
}

TEST(ExecuteTest, TheInUseGateKeepsARunningApplicationsItems) {
    ExecutorFixture fixture;
    const std::string path = fixture.file("app-data");
    CallbackGate gate;
    gate.answer = [&](std::string_view asked) -> std::optional<ItemOutcomeInUse> {
        // Compares with the item's full path, so this also checks that the gate is asked about the
        // planned path.
        if (asked == path) return ItemOutcomeInUse{};
        return std::nullopt;
    };
    fixture.inUse = &gate;
    EXPECT_EQ(fixture.run({fixture.selected("app", path)}).results[0].outcome, ItemOutcome(ItemOutcomeInUse{}));
    EXPECT_TRUE(exists_no_follow(path));
}

// Holds the journal's first write after its begin (the first item's outcome
// record, as on a volume that froze) until the run's item watchdog has
// fired, and notes the stage the run was in when the write came. A write
// that no watchdog watches any more is let through at once: nothing would
// ever end its wait.
class FrozenRecordWrite final : public platform::FaultInjector {
public:
    explicit FrozenRecordWrite(const mutation_lifecycle::Operation& run) : run_(run) {}
    std::optional<MutationStage> stageAtRecord;

    // Returns 0 on each way out, which lets the real write go ahead: the injector delays a call
    // and does not make it fail. Setting stageAtRecord makes it act once, so later journal writes
    // pass straight through.
    int before_call(const platform::CallSite& site) override {
        if (site.call != platform::SystemCall::Write || stageAtRecord || !writes_journal(site.dirfd)) return 0;
        const MutationStage stage = run_.status().stage;
        if (stage == MutationStage::Admitting) return 0;  // the begin and the plan
        // Noted before the wait, so the test can still tell which stage the write came in after
        // the wait has moved the run on to another one.
        stageAtRecord = stage;
        if (stage != MutationStage::Reconciling) mutation_testing::await_stage(run_, MutationStage::PhysicalPending);
        return 0;
    }

private:
    // Finds out which file a descriptor is open on by reading its link under /proc/self/fd.
    // readlink adds no terminating zero, so the length bounds the view, and the check for a
    // positive length keeps a failure of -1 from being cast to a huge size. The leading slash in
    // the suffix makes the whole file name match.
    static bool writes_journal(int fd) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        char target[4096];
        const ::ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        return length > 0 &&
               std::string_view(target, static_cast<std::size_t>(length)).ends_with("/journal.jsonl");
    }

    // A reference, so the operation has to outlive the injector. The test sees to that by holding
    // the operation in a shared pointer declared before it.
    const mutation_lifecycle::Operation& run_;
};

// The write of an item's record is part of its step: a record stuck on a
// frozen volume reaches the deadline like a stuck move, and the caller hears
// of the item as timed out while the journal keeps what the move did.
TEST(ExecuteTest, TheItemWatchdogAlsoWatchesTheWriteOfTheItemsRecord) {
    using namespace std::chrono_literals;
    ExecutorFixture fixture;
    const std::string path = fixture.file("notes.txt");
    const ExecItem item = fixture.selected("notes", path);
    const journal_testing::TempDir folder;
    auto journal = journal_testing::open_or_fail(journal_testing::journal_dir(folder));
    // Short, so that the held write meets it; usually longer than the move.
    auto operation = std::make_shared<mutation_lifecycle::Operation>(mutation_lifecycle::OperationIdentity{
        .operationId = "op",
        .kind = MutationKind::Cleanup,
        .planId = "plan",
        .token = "token",
        .itemDeadline = 10ms,
        .engineToken = nullptr,
        .reservation = LifecycleReservation(nullptr),
        .stopFlag = std::make_shared<std::atomic<bool>>(false),
        .restore = [] {},
    });
    journal::OperationSink sink(*journal, OperationKind::Cleanup, "op");
    // Ties the sink's journalling to the operation whose stage the injector waits on, so that the
    // item's progress reaches the watchdog.
    sink.with_observer(std::make_shared<cleanup::RunningMutation>(operation));

    FrozenRecordWrite frozen(*operation);
    RunResult run;
    {
        // Installed for the run alone. The scope ends before the journal is read back, so the
        // reads below go without the injector.
        const platform::ScopedFaultInjector installed(frozen);
        run = run_items(fixture.context(fixture.mover), std::vector<ExecItem>{item}, sink, nullptr);
    }
    ASSERT_TRUE(frozen.stageAtRecord.has_value());
    EXPECT_NE(*frozen.stageAtRecord, MutationStage::Reconciling) << "the record was written unwatched";
    // Together with the next checks this fixes both sides of the timeout: the caller is told timed
    // out, yet the file has left its place and the journal holds the tag trashed. Whoever needs to
    // know where the file went has to go by the journal.
    EXPECT_TRUE(operation->status().deadlineExceeded);
    EXPECT_EQ(outcomes_of(run), std::vector<ItemOutcome>{ItemOutcomeTimedOut{}});
    EXPECT_FALSE(exists_no_follow(path));
    bool journalled = false;
    for (const journal::Rec& record : journal_testing::records_in(journal_testing::journal_dir(folder))) {
        if (const auto* outcome = std::get_if<journal::OutcomeBody>(&record.body)) {
            EXPECT_EQ(outcome->outcome.tag, "trashed");
            journalled = true;
        }
    }
    // Without this flag the loop would pass just as well if the journal held no outcome record at
    // all.
    EXPECT_TRUE(journalled);
}

// Acts once, just before the first rename the platform layer makes.
class BeforeRename final : public platform::FaultInjector {
public:
    explicit BeforeRename(std::function<void()> act) : act_(std::move(act)) {}
    int before_call(const platform::CallSite& site) override {
        // std::exchange empties act_ before the old function runs, so the action cannot run twice,
        // even if it led to another rename through the platform layer. The tests' actions use
        // std::filesystem, which calls the system directly and does not come back here.
        if (site.call == platform::SystemCall::Rename && act_) std::exchange(act_, nullptr)();
        return 0;
    }

private:
    std::function<void()> act_;
};

TEST(ExecuteTest, AFolderSwappedForALinkAfterTheCheckRedirectsNothing) {
    ExecutorFixture fixture;
    const std::string planned = fixture.file("dir/victim", "planned");
    const std::string outsideFolder = fixture.home.folder("precious");
    const std::string outsideFile = fixture.home.file("precious/victim", "precious");
    const ExecItem item = fixture.selected("victim", planned);

    BeforeRename swap([&] {
        // Renaming a folder does not disturb descriptors already open on it. A move made relative
        // to the walked folder's descriptor therefore still finds the planned victim under
        // dir.moved, while a move by full path would now follow the link into precious.
        std::filesystem::rename(fixture.root + "/dir", fixture.root + "/dir.moved");
        std::filesystem::create_directory_symlink(outsideFolder, fixture.root + "/dir");
    });
    platform::ScopedFaultInjector installed(swap);
    const RunResult run = fixture.run({item});

    // The move acted on the folder that was walked, not on the link's target.
    EXPECT_TRUE(exists_no_follow(outsideFile));
    EXPECT_EQ(read_text(outsideFile), "precious");
    EXPECT_FALSE(exists_no_follow(fixture.root + "/dir.moved/victim"));
    // Both files are called victim, so the name in the Trash proves nothing by itself; the inode
    // shows that the planned one arrived.
    EXPECT_EQ(inode_of(fixture.trash_files() + "/victim"), item.entry.inode);
    // The folder it left is no longer the one on the planned path.
    EXPECT_EQ(run.results[0].outcome, ItemOutcome(ItemOutcomeChangedDuringClean{fixture.trash_files() + "/victim"}));
}

TEST(ExecuteTest, AnItemSwappedForALinkAfterTheCheckMovesOnlyTheLink) {
    ExecutorFixture fixture;
    const std::string planned = fixture.file("item", "planned");
    const std::string outsideFile = fixture.home.file("precious-file", "precious");
    const ExecItem item = fixture.selected("item", planned);

    // This time the last name on the path is replaced and its folder stays the same, so holding
    // the folder open does not help. A rename acts on the link itself and does not follow it,
    // which keeps the file it points to where it is.
    BeforeRename swap([&] {
        std::filesystem::remove(planned);
        std::filesystem::create_symlink(outsideFile, planned);
    });
    platform::ScopedFaultInjector installed(swap);
    RecordingJournal journal;
    const RunResult run = fixture.run({item}, journal);

    EXPECT_EQ(read_text(outsideFile), "precious");
    struct stat moved {};
    ASSERT_EQ(::lstat((fixture.trash_files() + "/item").c_str(), &moved), 0);
    EXPECT_TRUE(S_ISLNK(moved.st_mode));
    EXPECT_EQ(run.results[0].outcome, ItemOutcome(ItemOutcomeChangedDuringClean{fixture.trash_files() + "/item"}));
    // The object in the Trash is not the planned one, so its kind and allocation are left out of
    // the entry. Its identity is still recorded, with the link's own inode, so the journal can
    // name what was really moved.
    EXPECT_EQ(journal.entries[0].destination_kind, std::nullopt);
    EXPECT_EQ(journal.entries[0].allocation, std::nullopt);
    EXPECT_EQ(journal.entries[0].dest_identity->ino, static_cast<std::uint64_t>(moved.st_ino));
}


// The folders a run walks through stay open from one item to the next; every
// name on the way is still examined for each item, so what changed between
// two items is met as it would be by a first walk.
TEST(ExecuteTest, AFolderReplacedOrSwappedForALinkBetweenTwoItemsIsMetByTheNextWalk) {
    ExecutorFixture fixture;
    const std::string outsideFolder = fixture.home.folder("precious");
    // Has the same name as the second item on purpose: a walk that followed the swapped link would
    // find a file called second here and could move it.
    const std::string outsideFile = fixture.home.file("precious/second", "precious");
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> change;
        ItemOutcome second;
    };
    const Case cases[] = {
        {"replaced by a new folder",
         [](const std::string& dir) {
             std::filesystem::rename(dir, dir + ".moved");
             std::filesystem::create_directory(dir);
         },
         ItemOutcomeGone{}},
        {"swapped for a link",
         [&](const std::string& dir) {
             std::filesystem::rename(dir, dir + ".moved");
             std::filesystem::create_directory_symlink(outsideFolder, dir);
         },
         ItemOutcomeSkipped{SkipReason::SymlinkInPath}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index comes from the element's address, so the loop has to go by reference. The
        // cases get dir-0 and dir-1, which keeps the second from meeting the renamed folder left
        // by the first.
        const std::string dir = fixture.folder(std::string("dir-") + std::to_string(&c - cases));
        // file() puts the root in front again, so the root and its slash are cut off here: with a
        // root of /r/data, the folder /r/data/dir-0 becomes dir-0.
        const std::string first = fixture.file(dir.substr(fixture.root.size() + 1) + "/first", "first");
        const std::string second = fixture.file(dir.substr(fixture.root.size() + 1) + "/second", "planned");
        const std::vector<ExecItem> items = {fixture.selected("first", first), fixture.selected("second", second)};
        RecordingJournal journal;
        journal.afterRecord = [&] {
            // The journal adds the entry before calling back, so a size of 1 means that the first
            // item is done and the second has not started. After the second record the size is 2
            // and nothing more is changed.
            if (journal.entries.size() == 1) c.change(dir);
        };
        const RunResult run = fixture.run(items, journal);

        ASSERT_EQ(run.results.size(), 2u);
        // Checks the kind of outcome and not the destination: in the second case the Trash already
        // holds a file called first from the case before.
        EXPECT_TRUE(std::holds_alternative<ItemOutcomeTrashed>(run.results[0].outcome));
        EXPECT_EQ(run.results[1].outcome, c.second);
        // The second item stayed in the folder that was moved away, and
        // nothing outside the plan moved.
        EXPECT_EQ(read_text(dir + ".moved/second"), "planned");
        EXPECT_EQ(read_text(outsideFile), "precious");
        EXPECT_FALSE(exists_no_follow(fixture.trash_files() + "/second"));
    }
}

}  // namespace
}  // namespace mvengine::execute
