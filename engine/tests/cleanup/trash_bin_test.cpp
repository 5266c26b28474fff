// The Trash listing: which Trash folders are searched, and which of their
// entries the journal proves the engine's own. Own items are made by the
// real executor and Trash mover under a real journal; the user's are put
// into the Trash by hand.
#include "cleanup/trash_bin.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cleanup/trash_test_support.h"
#include "platform/platform_test_support.h"

namespace mvengine {
namespace {

using platform::testing::TempDir;
using trash_bin::TrashEntry;
using trash_bin::TrashListing;
using trash_testing::allocated;
using trash_testing::append;
using trash_testing::entry_named;
using trash_testing::StatusRewriter;
using trash_testing::TrashFixture;

std::vector<std::string> names_of(const TrashListing& listing) {
    std::vector<std::string> names;
    for (const TrashEntry& entry : listing.entries) names.push_back(entry.name);
    return names;
}

TEST(TrashListingTest, AnEmptyOrMissingTrashListsNothingAndNothingUnreadable) {
    TrashFixture fixture;
    auto missing = trash_bridge::list(*fixture.slot, fixture.config);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->roots.empty());
    EXPECT_EQ(missing->unreadable_folders, 0u);

    std::filesystem::create_directories(fixture.files());
    auto empty = trash_bridge::list(*fixture.slot, fixture.config);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->roots, std::vector<std::string>{fixture.files()});
    EXPECT_TRUE(empty->listing.entries.empty());
    EXPECT_EQ(empty->listing.ours_count(), 0u);
    EXPECT_EQ(empty->listing.user_count(), 0u);
    EXPECT_EQ(empty->listing.ours_bytes(), 0u);
    EXPECT_EQ(empty->unreadable_folders, 0u);
}

TEST(TrashListingTest, OwnItemsAreThoseTheJournalMovedAndTheRestAreTheUsers) {
    TrashFixture fixture;
    const std::string report = fixture.exec.file("report.txt", "quarterly");
    fixture.exec.file("cache/a.bin", "aaaa");
    fixture.exec.file("cache/deeper/b.bin", "bbbbbbbb");
    const std::string cache = fixture.exec.folder("cache");
    const std::string operation = fixture.trash({report, cache});
    fixture.user_file("holiday.jpg");

    const TrashListing listing = fixture.listing();
    EXPECT_EQ(names_of(listing), (std::vector<std::string>{"cache", "holiday.jpg", "report.txt"}));
    EXPECT_EQ(entry_named(listing, "report.txt").own, operation);
    EXPECT_EQ(entry_named(listing, "cache").own, operation);
    EXPECT_TRUE(entry_named(listing, "cache").folder);
    EXPECT_FALSE(entry_named(listing, "holiday.jpg").own.has_value());
    EXPECT_EQ(listing.ours_count(), 2u);
    EXPECT_EQ(listing.user_count(), 1u);

    // Every node of an own folder counts once, the folders too.
    const std::string moved = fixture.in_trash("cache");
    const std::uint64_t cacheBytes = allocated(moved) + allocated(moved + "/a.bin") + allocated(moved + "/deeper") +
                                     allocated(moved + "/deeper/b.bin");
    EXPECT_EQ(entry_named(listing, "cache").allocated_bytes, cacheBytes);
    EXPECT_EQ(entry_named(listing, "report.txt").allocated_bytes, allocated(fixture.in_trash("report.txt")));
    EXPECT_EQ(listing.ours_bytes(), cacheBytes + allocated(fixture.in_trash("report.txt")));
}

// What happened to an own item after its move decides whether it is still
// the engine's.
TEST(TrashListingTest, AnOwnItemChangedOrReplacedAfterTheMoveIsTheUsers) {
    TrashFixture fixture;
    const std::string kept = fixture.exec.file("kept.txt", "same");
    const std::string replaced = fixture.exec.file("replaced.txt", "same");
    const std::string grown = fixture.exec.file("grown.txt", "same");
    const std::string touched = fixture.exec.file("touched.txt", "same");
    const std::string filled = fixture.exec.folder("filled");
    fixture.exec.file("filled/old.txt");
    // Its own time lies in the past, so that an entry added now changes it.
    execute_testing::set_mtime(filled, 1'600'000'000);
    fixture.trash({kept, replaced, grown, touched, filled});

    // The user's own file of the same name, size and time in its place.
    const auto planned = trash_testing::statx_of(fixture.in_trash("replaced.txt"));
    fixture.user_file("replaced.txt", "same");
    execute_testing::set_mtime(fixture.in_trash("replaced.txt"), planned.stx_mtime.tv_sec, planned.stx_mtime.tv_nsec);
    append(fixture.in_trash("grown.txt"), "!");
    execute_testing::set_mtime(fixture.in_trash("touched.txt"), 1'500'000'000);
    journal_testing::write_file(fixture.in_trash("filled") + "/added.txt", "the user's");

    const TrashListing listing = fixture.listing();
    EXPECT_TRUE(entry_named(listing, "kept.txt").own.has_value());
    for (const char* name : {"replaced.txt", "grown.txt", "touched.txt", "filled"}) {
        EXPECT_FALSE(entry_named(listing, name).own.has_value()) << name;
    }
    EXPECT_EQ(listing.ours_count(), 1u);
    EXPECT_EQ(listing.user_count(), 4u);
}

// A change deep inside an own folder leaves the folder's own time alone; the
// status-change time of what changed tells. The seam gives the changed entry
// a later change time than the move, as a change a moment later would.
TEST(TrashListingTest, AnOwnFolderChangedDeepInsideAfterTheMoveIsTheUsers) {
    TrashFixture fixture;
    fixture.exec.file("quiet/inner/file");
    fixture.exec.file("busy/inner/later");
    fixture.trash({fixture.exec.root + "/quiet", fixture.exec.root + "/busy"});
    ASSERT_TRUE(entry_named(fixture.listing(), "busy").own.has_value());

    StatusRewriter rewriter;
    rewriter.rewrite("later", {.inode = std::nullopt, .birth = std::nullopt, .later_change_seconds = 60});
    const platform::ScopedFaultInjector installed(rewriter);
    const TrashListing listing = fixture.listing();
    EXPECT_TRUE(entry_named(listing, "quiet").own.has_value());
    EXPECT_FALSE(entry_named(listing, "busy").own.has_value());
}

// The file system stamps times from a coarse clock, so a change made within
// the tick of the move carries the very change time of the moved folder. Such
// a change must still count: the seam gives what the user wrote (a file added
// deep inside, a file grown) exactly the folder's change time.
TEST(TrashListingTest, AChangeWithinTheTickOfTheMoveMakesTheFolderTheUsers) {
    struct Case {
        const char* what;
        std::vector<std::string> rewritten;  // the names whose change time equals the folder's
    };
    const Case cases[] = {
        {"added", {"inner", "added.txt"}},
        {"grown", {"grown.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrashFixture fixture;
        fixture.exec.file("folder/inner/grown.txt", "same");
        fixture.trash({fixture.exec.root + "/folder"});
        ASSERT_TRUE(entry_named(fixture.listing(), "folder").own.has_value());

        const std::string inner = fixture.in_trash("folder") + "/inner";
        if (std::string(c.what) == "added") {
            journal_testing::write_file(inner + "/added.txt", "the user's");
        } else {
            append(inner + "/grown.txt", "!");
        }
        const auto moved = trash_testing::statx_of(fixture.in_trash("folder"));
        StatusRewriter rewriter;
        for (const std::string& name : c.rewritten) {
            rewriter.rewrite(name, {.inode = std::nullopt,
                                    .birth = std::nullopt,
                                    .later_change_seconds = 0,
                                    .change = std::pair<std::int64_t, std::int64_t>(moved.stx_ctime.tv_sec,
                                                                                    moved.stx_ctime.tv_nsec)});
        }
        const platform::ScopedFaultInjector installed(rewriter);
        EXPECT_FALSE(entry_named(fixture.listing(), "folder").own.has_value());
    }
}

// An own file deleted from the Trash and a later file of the user's given the
// same inode number, name, size and time: only the birth time tells them
// apart. The seam stands in for the file system's reuse of the number.
TEST(TrashListingTest, AnInodeNumberReusedByTheUsersFileIsNeverTheEngines) {
    TrashFixture fixture;
    const std::string report = fixture.exec.file("report.txt", "figures");
    fixture.trash({report});
    const std::string moved = fixture.in_trash("report.txt");
    const auto own = trash_testing::statx_of(moved);
    ASSERT_NE(own.stx_mask & STATX_BTIME, 0u) << "the fixture's file system records no birth times";
    ASSERT_EQ(::unlink(moved.c_str()), 0);
    fixture.user_file("report.txt", "figures");
    execute_testing::set_mtime(moved, own.stx_mtime.tv_sec, own.stx_mtime.tv_nsec);

    StatusRewriter rewriter;
    const platform::ScopedFaultInjector installed(rewriter);
    // With every part of the identity the journal recorded, the seam's
    // stand-in would pass for the moved file ...
    rewriter.rewrite("report.txt", {.inode = own.stx_ino,
                                    .birth = std::pair<std::int64_t, std::int64_t>(own.stx_btime.tv_sec, own.stx_btime.tv_nsec),
                                    .later_change_seconds = 0});
    EXPECT_TRUE(entry_named(fixture.listing(), "report.txt").own.has_value());
    // ... but a reused number comes with a later birth.
    rewriter.rewrite("report.txt", {.inode = own.stx_ino,
                                    .birth = std::pair<std::int64_t, std::int64_t>(own.stx_btime.tv_sec + 1, own.stx_btime.tv_nsec),
                                    .later_change_seconds = 0});
    const TrashListing listing = fixture.listing();
    EXPECT_FALSE(entry_named(listing, "report.txt").own.has_value());
    EXPECT_EQ(listing.ours_count(), 0u);
}

TEST(TrashListingTest, OnlyTrashedItemsWithABirthTimeAndAKindAreAttributed) {
    journal::ItemRecord item{.item = "a",
                             .path = "/data/a",
                             .planned = {.dev = 1, .ino = 2, .mtime_secs = 3, .mtime_nsec = 4, .size = 5},
                             .bytes = 4096,
                             .outcome = ItemOutcomeTrashed{"/t/files/a"},
                             .observed = std::nullopt,
                             .dest_identity = journal::DestIdentity{1, 2, journal::BirthTime{7, 8}},
                             .destination_kind = journal::DestinationKind::RegularFile,
                             .allocation = std::nullopt,
                             .state = std::nullopt,
                             .dest_path = std::nullopt,
                             .emptying = std::nullopt};
    const auto attributed = [&](const journal::ItemRecord& record) {
        journal::OperationRecord operation{.op = "op", .kind = OperationKind::Cleanup, .started = 1,
                                           .ended = 2, .reconciled = false, .items = {record}};
        return trash_bin::attribution({operation});
    };
    const trash_bin::Attribution found = attributed(item);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found.at(platform::ObjectIdentity{1, 2, 7, 8}).size(), 1u);
    const trash_bin::Moved& moved = found.at(platform::ObjectIdentity{1, 2, 7, 8}).front();
    EXPECT_EQ(moved.operation_id, "op");
    EXPECT_EQ(moved.destination, "/t/files/a");
    EXPECT_EQ(moved.ended_secs, 2u);

    struct Case {
        const char* name;
        void (*change)(journal::ItemRecord&);
    };
    const Case cases[] = {
        {"recorded before birth times were kept", [](journal::ItemRecord& r) { r.dest_identity->birth.reset(); }},
        {"no birth time on its file system", [](journal::ItemRecord& r) { r.dest_identity->birth = journal::BirthTime{}; }},
        {"no destination identity", [](journal::ItemRecord& r) { r.dest_identity.reset(); }},
        {"no destination kind", [](journal::ItemRecord& r) { r.destination_kind.reset(); }},
        {"moved but changed", [](journal::ItemRecord& r) { r.outcome = ItemOutcomeChangedDuringClean{"/t/files/a"}; }},
        {"not moved", [](journal::ItemRecord& r) { r.outcome = ItemOutcomeGone{}; }},
        {"no outcome", [](journal::ItemRecord& r) { r.outcome.reset(); }},
    };
    for (const Case& test : cases) {
        journal::ItemRecord changed = item;
        test.change(changed);
        EXPECT_TRUE(attributed(changed).empty()) << test.name;
    }
}

// Own items stay visible where their folder can be opened but not read; the
// folder counts as unreadable.
TEST(TrashListingTest, AnUnreadableTrashFolderStillShowsItsOwnItems) {
    TrashFixture fixture;
    const std::string report = fixture.exec.file("report.txt", "figures");
    const std::string operation = fixture.trash({report});
    fixture.user_file("photo.png");

    platform::FaultRules refusing;
    refusing.fail(platform::SystemCall::ReadDirectory, EACCES);
    const platform::ScopedFaultInjector installed(refusing);
    auto listed = trash_bridge::list(*fixture.slot, fixture.config);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(names_of(listed->listing), std::vector<std::string>{"report.txt"});
    EXPECT_EQ(listed->listing.entries[0].own, operation);
    EXPECT_EQ(listed->unreadable_folders, 1u);
}

// The roots: the home trash first, then each volume's, searched as the
// freedesktop.org Trash places them.
TEST(TrashRootsTest, EachVolumeOffersItsUsersTrashFolders) {
    TempDir top;
    const std::string uid = std::to_string(::geteuid());
    const std::string other = std::to_string(::geteuid() + 1);
    const auto at = [&](const std::string& relative) { return top / relative; };
    top.folder("home");
    for (const char* volume : {"b", "a", "c", "d", "e"}) top.folder(volume);
    // a: the user's private Trash; b: the shared one and the private one;
    // e: only a Trash named for another user.
    for (const std::string& trash : {"a/.Trash-" + uid, "b/.Trash-" + uid, "e/.Trash-" + other}) {
        std::filesystem::create_directories(at(trash + "/files"));
    }
    top.folder("b/.Trash", 01777);
    std::filesystem::create_directories(at("b/.Trash/" + uid + "/files"));
    // c: a shared folder that is not sticky is passed over; d: a Trash that
    // is a link is not followed.
    top.folder("c/.Trash", 0777);
    std::filesystem::create_directories(at("c/.Trash/" + uid + "/files"));
    top.link(at("a/.Trash-" + uid), "d/.Trash-" + uid);

    const std::vector<std::string> roots = trash_bin::resolve_trash_roots(
        at("home"), ::geteuid(), {at("b"), at("e"), at("d"), at("c"), at("a"), at("a")});
    EXPECT_EQ(roots, (std::vector<std::string>{at("a/.Trash-" + uid + "/files"), at("b/.Trash/" + uid + "/files"),
                                               at("b/.Trash-" + uid + "/files")}));
    // A Trash folder named for a user but owned by another is not that user's.
    EXPECT_TRUE(trash_bin::resolve_trash_roots(at("home"), ::geteuid() + 1, {at("e")}).empty());

    // The home trash comes first once it exists.
    std::filesystem::create_directories(at("home/.local/share/Trash/files"));
    EXPECT_EQ(trash_bin::resolve_trash_roots(at("home"), ::geteuid(), {at("a")}),
              (std::vector<std::string>{at("home/.local/share/Trash/files"), at("a/.Trash-" + uid + "/files")}));
}

// An object moved under two names (hard links) is in the Trash under both;
// each is the engine's, and the object's space counts once.
TEST(TrashListingTest, EveryNameAnObjectWasMovedUnderIsOwnAndItsSpaceCountsOnce) {
    TrashFixture fixture;
    const std::string first = fixture.exec.file("first", std::string(10'000, 'f'));
    const std::string second = fixture.exec.root + "/second";
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    const std::string operation = fixture.trash({first, second});

    const TrashListing listing = fixture.listing();
    EXPECT_EQ(names_of(listing), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(entry_named(listing, "first").own, operation);
    EXPECT_EQ(entry_named(listing, "second").own, operation);
    EXPECT_EQ(entry_named(listing, "first").link_count, 2u);
    EXPECT_EQ(entry_named(listing, "first").allocated_bytes, allocated(fixture.in_trash("first")));
    EXPECT_EQ(entry_named(listing, "second").allocated_bytes, 0u);
    EXPECT_EQ(listing.ours_count(), 2u);
    EXPECT_EQ(listing.ours_bytes(), allocated(fixture.in_trash("first")));
}

TEST(TrashListingTest, EntriesKeepRootOrderThenNameOrder) {
    TempDir top;
    for (const char* path : {"first/files", "second/files"}) std::filesystem::create_directories(top / path);
    for (const char* path : {"second/files/same", "first/files/zeta", "first/files/same"}) top.file(path);
    const TrashListing listing = trash_bin::list_trash({top / "first/files", top / "second/files"}, {});
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(names_of(listing), (std::vector<std::string>{"same", "zeta", "same"}));
    EXPECT_EQ(listing.entries[2].root_index, 1u);
    EXPECT_EQ(listing.user_count(), 3u);
}

}  // namespace
}  // namespace mvengine
