// Tests of the size tree: building under budgets, paging with cursors, the
// top lists, treemap tiles with their remainder, unreadable children, entry
// ids and the lookups of cleanup planning.
#include "common/utf8.h"
#include "scan/aggregate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace mvengine::aggregate {
namespace {

// The prefix of the entry ids in these tests: node 1 is "s1:dir:1", and a file on device 7 with
// inode 44 is "s1:7:44".
const std::string session = "s1";
// Appears in cursors as lower-case hex without a prefix, "c0ffee", which lets the tests below
// write cursors by hand.
constexpr std::uint64_t token = 0xC0FFEE;

// Node 0 is the virtual top above the roots, so `dir_id(0)` is an id too. The number is a node
// index and has nothing to do with the inode.
std::string dir_id(std::uint32_t node) { return session + ":dir:" + std::to_string(node); }

// A tree with one root "/r" (node 1), built by the helpers below.
class TreeTest : public ::testing::Test {
protected:
    // The root gets node 1, since node 0 is already taken by the virtual top. Its arguments are
    // the path, the modification time, the device and the inode.
    explicit TreeTest(Budgets budgets = Budgets::standard()) : tree(budgets, token) {
        root = tree.add_root("/r", 100, 1, 1);
    }

    // Files "f<i>" of (i + 1) * 512 bytes, inodes from `firstInode`.
    void add_files(std::uint32_t node, int count, std::uint64_t firstInode = 1000) {
        // File f0 has 512 bytes and time 10, f1 has 1024 bytes and time 11, and so on, so sorting
        // by size and sorting by time agree. Files are identified by device and inode, so a second
        // batch in one tree needs another `firstInode`.
        for (int i = 0; i < count; ++i) {
            tree.add_file(node, "f" + std::to_string(i), static_cast<std::uint64_t>(i + 1) * 512, 10 + i, 1,
                          firstInode + static_cast<std::uint64_t>(i));
        }
    }

    // Returns the nodes in creation order. These directories start empty, with 0 bytes. The last
    // argument of `add_dir_at` marks them as shallow, which matters only past the node limit.
    std::vector<std::uint32_t> add_dirs(std::uint32_t node, int count, std::uint64_t firstInode = 50'000) {
        std::vector<std::uint32_t> nodes;
        for (int i = 0; i < count; ++i) {
            nodes.push_back(tree.add_dir_at(node, "d" + std::to_string(i), 5, 1,
                                            firstInode + static_cast<std::uint64_t>(i), true));
        }
        return nodes;
    }

    // Fits tests in which the listing must succeed. A failed call is recorded and yields an empty
    // page, so the test carries on to its own checks instead of throwing. Tests of refused
    // requests call `directory_page` themselves.
    DirectoryPage page(std::uint32_t node, ChildSort sort = ChildSort::Size, PageRequest request = {}) {
        auto result = tree.directory_page(session, dir_id(node), sort, request);
        EXPECT_TRUE(result.has_value());
        return result.value_or(DirectoryPage{});
    }

    // Takes entries until `finalize`, after which it answers lookups and refuses additions. The
    // tests therefore build first, finalize once and then ask.
    TreeBuilder tree;
    std::uint32_t root = 0;
};

// --- Paging -----------------------------------------------------------------

TEST_F(TreeTest, ThousandAndTwentyFiveChildrenPageAs512And512And1) {
    // The 1025th child has to be a directory: a directory keeps rows for 512 files at most, so
    // more files would be omitted instead of filling a third page.
    add_dirs(root, 513);
    add_files(root, 512);
    tree.finalize();

    std::vector<std::size_t> sizes;
    std::set<std::string> ids;
    std::optional<std::string> cursor;
    std::uint64_t previousBytes = UINT64_MAX;
    do {
        // A limit of 0 asks for the default of 512 entries. The first round has no cursor and
        // starts at the beginning.
        const DirectoryPage result = page(root, ChildSort::Size, PageRequest{0, cursor});
        EXPECT_EQ(result.totalChildren, 1025u);
        sizes.push_back(result.children.size());
        for (const TreeEntry& child : result.children) {
            // A set, so an entry repeated on a later page would leave fewer than 1025 ids at the
            // end.
            ids.insert(child.id);
            // The order carries on across pages.
            EXPECT_LE(child.allocatedBytes.value_or(0), previousBytes);
            // Carried over to the next page. The 512 files come first by size and the 513 empty
            // directories follow with 0 bytes, so the value may stay equal but must not rise.
            previousBytes = child.allocatedBytes.value_or(0);
        }
        // The loop ends when no cursor comes back. The bound of ten pages keeps a cursor that
        // doesn't advance from looping forever.
        cursor = result.nextCursor;
    } while (cursor && sizes.size() < 10);

    EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 512, 1}));
    EXPECT_EQ(ids.size(), 1025u);
}

TEST_F(TreeTest, PageLimitIsClampedToTheDefaultAndTheMaximum) {
    // More than the maximum of 4096, so even the largest page leaves entries over and a next
    // cursor is expected in each case.
    add_dirs(root, 5000);
    tree.finalize();
    struct Case {
        std::uint32_t limit;
        std::size_t expected;
    };
    // Covers both edges: 0 stands for the default of 512, 4096 is granted in full, and one more is
    // cut back to 4096 without an error.
    for (const Case c : {Case{0, 512}, Case{1, 1}, Case{4096, 4096}, Case{4097, 4096}, Case{100'000, 4096}}) {
        SCOPED_TRACE(c.limit);
        const DirectoryPage result = page(root, ChildSort::Name, PageRequest{c.limit, std::nullopt});
        EXPECT_EQ(result.children.size(), c.expected);
        ASSERT_TRUE(result.nextCursor.has_value());
    }
}

TEST_F(TreeTest, CursorAtOrPastTheEndGivesAnEmptyPageWithoutCursor) {
    add_files(root, 3);
    tree.finalize();
    // With three children, 3 is the first offset past the end. The last value is 2^64 - 1, the
    // largest a cursor can carry; adding the page size of 512 to it in 64 bits would wrap round to
    // 511.
    for (const std::string offset : {"3", "4", "18446744073709551615"}) {
        SCOPED_TRACE(offset);
        const DirectoryPage result =
            page(root, ChildSort::Size, PageRequest{0, "c0ffee." + std::to_string(root) + ".size." + offset});
        EXPECT_TRUE(result.children.empty());
        EXPECT_FALSE(result.nextCursor.has_value());
        // The count describes the directory and not the page, so it stays 3 on an empty page.
        EXPECT_EQ(result.totalChildren, 3u);
    }
}

TEST_F(TreeTest, CursorIsTheTokenInHexTheScopeAndTheOffset) {
    add_files(root, 3);
    tree.finalize();
    // Newest first: the times are 12, 11 and 10 for f2, f1 and f0, so this page holds f2 and f1,
    // and the cursor points at offset 2.
    const DirectoryPage first = page(root, ChildSort::Modified, PageRequest{2, std::nullopt});
    EXPECT_EQ(first.nextCursor, "c0ffee.1.modified.2");
    // A plus sign before the offset is read as part of the number, so "+2" means the same as "2".
    const DirectoryPage second = page(root, ChildSort::Modified, PageRequest{2, "c0ffee.1.modified.+2"});
    ASSERT_EQ(second.children.size(), 1u);
    EXPECT_EQ(second.children[0].name, "f0");  // the oldest
}

TEST_F(TreeTest, CursorNotIssuedForThisListingIsRefused) {
    add_dirs(root, 3);
    add_files(root, 3);
    tree.finalize();
    // The same root as in `tree`, with a token one higher. Its cursor for this listing starts with
    // "c0ffef", so the token is the one thing that tells the two scans apart.
    TreeBuilder otherTree(Budgets::standard(), token + 1);
    otherTree.add_root("/r", 100, 1, 1);
    otherTree.finalize();

    const std::string sizeKey = std::to_string(root) + ".size";
    // Each cursor here departs from "c0ffee.1.size.<offset>" in one respect. The number 2^64 is
    // one above the largest offset accepted as past the end, so it is refused for not fitting, not
    // for its position.
    const std::string cases[] = {
        otherTree.cursor(sizeKey, 1),                     // another scan
        tree.cursor("2.size", 1),                         // another directory
        tree.cursor(std::to_string(root) + ".name", 1),   // another sort order
        tree.cursor("top-files", 1),                      // a top list
        "C0FFEE." + sizeKey + ".1",                       // the token in capitals
        tree.cursor(sizeKey, 1) + "x",                    // an edited offset
        "c0ffee." + sizeKey + ".",                        // no digits
        "c0ffee." + sizeKey + ".+",                       // a lone sign
        "c0ffee." + sizeKey + ".-1",                      // a negative offset
        "c0ffee." + sizeKey + ".18446744073709551616",    // past 64 bits
        "c0ffee." + sizeKey,                              // no offset at all
        "",
    };
    for (const std::string& cursor : cases) {
        SCOPED_TRACE(cursor);
        const auto result = tree.directory_page(session, dir_id(root), ChildSort::Size, PageRequest{0, cursor});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), EngineError::InvalidCursor);
    }
}

TEST_F(TreeTest, TopListCursorsAreBoundToTheirList) {
    // Gives one directory with three below it, so the list of directories has entries of its own
    // and a wrong cursor can't be put down to an empty list.
    add_dirs(add_dirs(root, 1)[0], 3);
    add_files(root, 3);
    tree.finalize();
    // The top list has three files and the page takes one, so a cursor has to follow. Its scope is
    // the name of the list, where a directory's cursor carries the node and the sort order.
    const auto files = tree.top_entries(session, TopKind::Files, PageRequest{1, std::nullopt});
    ASSERT_TRUE(files.has_value());
    ASSERT_TRUE(files->nextCursor.has_value());
    EXPECT_EQ(*files->nextCursor, "c0ffee.top-files.1");

    const auto wrongList = tree.top_entries(session, TopKind::Directories, PageRequest{1, files->nextCursor});
    ASSERT_FALSE(wrongList.has_value());
    EXPECT_EQ(wrongList.error(), EngineError::InvalidCursor);
    // The other direction: a cursor from a top list is no use for paging through a directory
    // either.
    const auto onPage = tree.directory_page(session, dir_id(root), ChildSort::Size, PageRequest{1, files->nextCursor});
    ASSERT_FALSE(onPage.has_value());
    EXPECT_EQ(onPage.error(), EngineError::InvalidCursor);
}

TEST_F(TreeTest, DirectoryIdsOfOtherSessionsOrNodesAreUnknown) {
    tree.finalize();
    const std::uint64_t count = tree.node_count();  // the virtual top and the root
    ASSERT_EQ(count, 2u);
    struct Case {
        std::string id;
        bool accepted;
    };
    // The number must be a node below the count of 2, written in digits with an optional plus
    // sign, and the session must match in full. The value 4294967296 is 2^32: cut to 32 bits it
    // would become 0 and name the virtual top.
    const Case cases[] = {
        {dir_id(0), true},
        {dir_id(1), true},
        {session + ":dir:+1", true},
        {session + ":dir:2", false},  // equal to the node count
        {"s2:dir:1", false},
        {"s:dir:1", false},
        {session + ":dir:", false},
        {session + ":dir:+", false},
        {session + ":dir:x", false},
        {session + ":dir:1 ", false},
        {session + ":dir:-1", false},
        {session + ":dir:4294967296", false},
        {session + ":1:2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto result = tree.directory_page(session, c.id, ChildSort::Size, {});
        EXPECT_EQ(result.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(result.error(), EngineError::UnknownEntry);
            // The treemap has to refuse the same ids as the page does, or the two views would
            // disagree on which directories exist.
            EXPECT_EQ(tree.treemap(session, c.id, 0).error(), EngineError::UnknownEntry);
        }
    }
}

TEST_F(TreeTest, VirtualTopListsTheRoots) {
    // Added second, so it is node 2, yet "/" sorts before "/r" and comes first below. The order is
    // that of the names and not of creation.
    const std::uint32_t second = tree.add_root("/", 7, 2, 2);
    add_files(root, 2);
    tree.finalize();
    // Without an id the page is that of the virtual top, whose children are the roots. Its total
    // is the sum over them, here 512 + 1024 bytes from "/r" and nothing from "/".
    const auto result = tree.directory_page(session, std::nullopt, ChildSort::Name, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->directory.id, dir_id(0));
    EXPECT_EQ(result->directory.name, "");
    EXPECT_EQ(result->directory.displayPath, "");
    EXPECT_EQ(result->directory.allocatedBytes, 3u * 512);
    ASSERT_EQ(result->children.size(), 2u);
    EXPECT_EQ(result->children[0].id, dir_id(second));
    EXPECT_EQ(result->children[0].displayPath, "/");
    EXPECT_EQ(result->children[1].displayPath, "/r");
}

// --- Retained rows ------------------------------------------------------------

// Omitted bytes are a measured sum or nothing: one omitted file of unknown
// size makes the figure absent, whether it was omitted at once or pushed out
// of the retained rows later.
TEST_F(TreeTest, OmittedBytesAreAbsentOnceAnOmittedFileHasNoKnownSize) {
    // In the first two cases one file has to leave the rows, in the last one two: the 512-byte
    // "first" and the unknown "last".
    struct Case {
        const char* name;
        std::optional<std::uint64_t> unknownFirst;  // added before the 512 known files
        bool unknownLast;                            // added after them
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"every size known", 512, false, 512},
        {"an unknown file pushed out of the rows", std::nullopt, false, std::nullopt},
        {"an unknown file omitted at once", 512, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeBuilder builder(Budgets::standard(), token);
        const std::uint32_t top = builder.add_root("/r", 0, 1, 1);
        builder.add_file(top, "first", c.unknownFirst, 0, 1, 2);
        // These 512 files of 1024 bytes are enough to fill the rows by themselves. "first" is
        // smaller, or ranks below them for want of a size, so it is the one that has to go.
        for (std::uint64_t i = 0; i < 512; ++i) builder.add_file(top, "f" + std::to_string(i), 1024, 0, 1, 10 + i);
        if (c.unknownLast) builder.add_file(top, "last", std::nullopt, 0, 1, 9999);
        builder.finalize();
        const DirectoryPage result = builder.directory_page(session, dir_id(top), ChildSort::Size, {}).value();
        // The count of omitted files stays exact even where their bytes can't be given.
        EXPECT_EQ(result.omittedFiles, c.unknownLast ? 2u : 1u);
        // In the last case the 512 known bytes of "first" aren't reported as a partial sum: one
        // unknown file makes the whole figure absent.
        EXPECT_EQ(result.omittedBytes, c.expected);
    }
}


TEST_F(TreeTest, SixHundredFilesKeepTheLargest512AndCountTheRest) {
    add_files(root, 600);  // f<i> has (i + 1) * 512 bytes
    tree.finalize();
    // The page limit is well above 512, so the number of children shows what the tree kept and not
    // what the page cut off.
    const DirectoryPage result = page(root, ChildSort::Size, PageRequest{4096, std::nullopt});
    EXPECT_EQ(result.totalChildren, 512u);
    ASSERT_EQ(result.children.size(), 512u);
    EXPECT_EQ(result.children.front().allocatedBytes, 600u * 512);
    // The files f88 to f599 are kept, and f88 has 89 blocks of 512 bytes. The 88 files below it,
    // of 1 to 88 blocks, are omitted: 88 * 89 / 2 = 3916 blocks, or 2'004'992 bytes.
    EXPECT_EQ(result.children.back().allocatedBytes, 89u * 512);
    EXPECT_EQ(result.omittedFiles, 88u);
    EXPECT_EQ(result.omittedBytes, 512u * (88 * 89 / 2));
    // The directory's own figures cover the omitted files too, 180'300 blocks in 600 files, while
    // `totalChildren` counts the 512 that can be listed.
    EXPECT_EQ(result.directory.allocatedBytes, 512u * (600 * 601 / 2));
    EXPECT_EQ(result.directory.fileCount, 600u);
    EXPECT_EQ(tree.usage().rows, 512u);
}

TEST_F(TreeTest, RowsOfEqualSizeAreKeptByDeviceThenInode) {
    // Two files more than the 512 rows, the same in size and device, so the inode decides. The
    // higher ones win, and inodes 1 and 2 go. The result thus depends on the files and not on the
    // order of their arrival.
    for (std::uint64_t inode = 1; inode <= 514; ++inode) tree.add_file(root, "x" + std::to_string(inode), 512, 0, 9, inode);
    tree.finalize();
    const DirectoryPage result = page(root, ChildSort::Name, PageRequest{4096, std::nullopt});
    std::set<std::string> names;
    for (const auto& child : result.children) names.insert(child.name);
    EXPECT_EQ(names.count("x1"), 0u);
    EXPECT_EQ(names.count("x2"), 0u);
    EXPECT_EQ(names.count("x3"), 1u);
    EXPECT_EQ(result.omittedFiles, 2u);
}

// A missing size must stay recognisable in each view: the row, the totals above it, the list of
// largest files and the treemap. A zero would pass for a measurement.
TEST_F(TreeTest, FileOfUnknownSizeIsNeverShownAsZeroBytes) {
    const std::uint32_t inner = tree.add_dir_at(root, "inner", 5, 1, 2, true);
    // Lies one level below the root, so that the test can follow the missing size up through both
    // directories.
    tree.add_file(inner, "unknown.bin", std::nullopt, 30, 1, 70);
    tree.add_file(inner, "known.bin", 1024, 20, 1, 71);
    tree.add_file(root, "sibling", 2048, 10, 1, 72);
    tree.finalize();

    const DirectoryPage innerPage = page(inner, ChildSort::Name);
    ASSERT_EQ(innerPage.children.size(), 2u);
    EXPECT_EQ(innerPage.children[0].name, "known.bin");
    EXPECT_EQ(innerPage.children[0].allocatedBytes, 1024u);
    // The neighbour of the unknown file keeps its own figure; the missing size spreads upwards to
    // the directories and not sideways.
    EXPECT_EQ(innerPage.children[0].accounting, Accounting::AllocatedUpperBound);
    EXPECT_EQ(innerPage.children[1].name, "unknown.bin");
    EXPECT_FALSE(innerPage.children[1].allocatedBytes.has_value());
    EXPECT_EQ(innerPage.children[1].accounting, Accounting::Unknown);
    // The directory and every ancestor become unknown, still counting files.
    EXPECT_FALSE(innerPage.directory.allocatedBytes.has_value());
    EXPECT_EQ(innerPage.directory.accounting, Accounting::Unknown);
    EXPECT_EQ(innerPage.directory.fileCount, 2u);
    EXPECT_FALSE(page(root).directory.allocatedBytes.has_value());

    // The largest-files list shows it as unknown too.
    const auto top = tree.top_entries(session, TopKind::Files, {});
    ASSERT_TRUE(top.has_value());
    ASSERT_EQ(top->entries.size(), 3u);
    // A file of unknown size ranks after those with known sizes, here after 2048 and 1024 bytes,
    // but it isn't dropped from the list.
    EXPECT_EQ(top->entries.back().name, "unknown.bin");
    EXPECT_FALSE(top->entries.back().allocatedBytes.has_value());

    // No tile for it, and a remainder without bytes.
    const auto map = tree.treemap(session, dir_id(inner), 0);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->tiles.size(), 1u);
    EXPECT_EQ(map->tiles[0].entry.name, "known.bin");
    ASSERT_TRUE(map->remainder.has_value());
    // The unknown file is counted as one entry, so a reader learns that something is left out even
    // though its bytes can't be told.
    EXPECT_EQ(map->remainder->entries, 1u);
    EXPECT_FALSE(map->remainder->allocatedBytes.has_value());
    // The root's treemap has no tile for the unknown subdirectory.
    const auto rootMap = tree.treemap(session, dir_id(root), 0);
    // "inner" has no total, so it can't be given an area, although it holds a file of 1024 known
    // bytes.
    ASSERT_EQ(rootMap->tiles.size(), 1u);
    EXPECT_EQ(rootMap->tiles[0].entry.name, "sibling");
}

TEST_F(TreeTest, FileInADirectoryWhoseTotalOverflowsKeepsItsOwnSize) {
    // Only 10 bytes short of the 64-bit maximum. Adding 512 would wrap the total round to 501, so
    // the directory must report no total at all.
    tree.add_file(root, "huge", UINT64_MAX - 10, 0, 1, 1);
    tree.add_file(root, "small", 512, 0, 1, 2);
    tree.finalize();
    const DirectoryPage result = page(root, ChildSort::Name);
    EXPECT_FALSE(result.directory.allocatedBytes.has_value());
    ASSERT_EQ(result.children.size(), 2u);
    // The overflow belongs to the sum. Both files have sizes of their own and keep them.
    EXPECT_EQ(result.children[0].allocatedBytes, UINT64_MAX - 10);
    EXPECT_EQ(result.children[1].allocatedBytes, 512u);
}

TEST_F(TreeTest, SortOrdersAndTheirTieBreaks) {
    // The directory itself is dated 50, older than "a" and "b" at 60, so its place in the order by
    // time shows which of its times is used.
    const std::uint32_t big = tree.add_dir_at(root, "same", 50, 1, 2, true);
    tree.add_file(big, "inside", 4096, 500, 1, 3);   // makes "same" newest by its descendant
    tree.add_file(root, "same", 4096, 40, 1, 4);     // same name and size as the directory
    tree.add_file(root, "b", 1024, 60, 1, 5);
    tree.add_file(root, "a", 1024, 60, 1, 6);
    tree.add_file(root, "\xC3\xA9", 1024, 1, 1, 7);  // bytes above ASCII sort last by name
    tree.finalize();

    // Adds a slash to directories, since the directory and the file here share both name and size
    // and could not be told apart otherwise.
    auto names = [&](ChildSort sort) {
        std::vector<std::string> out;
        for (const auto& child : page(root, sort).children) out.push_back(child.name + (child.kind == EntryKind::Directory ? "/" : ""));
        return out;
    };
    // The two entries of 4096 bytes tie on size and then on name, so the directory goes first. The
    // three of 1024 bytes follow by name.
    EXPECT_EQ(names(ChildSort::Size), (std::vector<std::string>{"same/", "same", "a", "b", "\xC3\xA9"}));
    EXPECT_EQ(names(ChildSort::Name), (std::vector<std::string>{"a", "b", "same/", "same", "\xC3\xA9"}));
    // "same/" leads through its descendant's time of 500. "a" and "b" tie at 60 and go by name,
    // then come the file "same" at 40 and the last one at 1.
    EXPECT_EQ(names(ChildSort::Modified), (std::vector<std::string>{"same/", "a", "b", "same", "\xC3\xA9"}));
}

TEST_F(TreeTest, EntriesCarryIdsPathsCountsAndTimes) {
    // Root, "a" and "b" become nodes 1, 2 and 3. The files lie on device 7, unlike the
    // directories, so the device in a file's id can be told from its parent's.
    const std::uint32_t a = tree.add_dir_at(root, "a", 50, 1, 2, true);
    const std::uint32_t b = tree.add_dir_at(a, "b", 60, 1, 3, true);
    tree.add_file(b, "Photo.JPG", 2048, 900, 7, 44);
    tree.add_file(a, "note", 512, 70, 7, 45);
    tree.finalize();

    const DirectoryPage result = page(a, ChildSort::Size);
    EXPECT_EQ(result.directory.id, dir_id(a));
    EXPECT_EQ(result.directory.displayPath, "/r/a");
    // Counts reach through the whole subtree: the two files are "note" and the photo inside "b".
    // The directory isn't part of its own count, so "a" has one directory below it.
    EXPECT_EQ(result.directory.fileCount, 2u);
    EXPECT_EQ(result.directory.directoryCount, 1u);
    // The directory's own time stays 50, while the latest time is taken from the photo two levels
    // down. The 2560 bytes are 2048 + 512.
    EXPECT_EQ(result.directory.modifiedSecs, 50);
    EXPECT_EQ(result.directory.latestModifiedSecs, 900);
    EXPECT_EQ(result.directory.allocatedBytes, 2560u);

    const DirectoryPage inner = page(b);
    ASSERT_EQ(inner.children.size(), 1u);
    const TreeEntry& file = inner.children[0];
    // Built from the session, the device and the inode, so a file's id says nothing of its path or
    // its node.
    EXPECT_EQ(file.id, session + ":7:44");
    EXPECT_EQ(file.displayPath, "/r/a/b/Photo.JPG");
    EXPECT_EQ(file.kind, EntryKind::File);
    // Lower-cased for grouping, while the name and the path keep "JPG" as it was found.
    EXPECT_EQ(file.extension, "jpg");
    EXPECT_EQ(file.fileCount, 1u);
    EXPECT_EQ(file.directoryCount, 0u);
    EXPECT_EQ(file.modifiedSecs, 900);
    EXPECT_EQ(file.latestModifiedSecs, 900);

    EXPECT_EQ(page(root).directory.directoryCount, 2u);
}

// A root of "/" already ends in the separator, so joining must not give "//usr". The second
// argument of `path_of` names a child that needs no node of its own, such as a file.
TEST(TreePathTest, RootSlashJoinsWithoutDoubling) {
    TreeBuilder tree(Budgets::standard(), 1);
    const std::uint32_t root = tree.add_root("/", 0, 1, 1);
    const std::uint32_t usr = tree.add_dir_at(root, "usr", 0, 1, 2, true);
    EXPECT_EQ(tree.path_of(usr), "/usr");
    EXPECT_EQ(tree.path_of(usr, "bin"), "/usr/bin");
    EXPECT_EQ(tree.path_of(root, "x"), "/x");
    EXPECT_EQ(tree.path_of(virtualTop), "");
}

TEST(ExtensionTest, TextAfterTheLastFullStop) {
    struct Case {
        std::string name;
        std::optional<std::string> extension;
    };
    // A full stop at the start of the name makes no extension, and neither does one with nothing
    // after it. The limit of 16 counts bytes and not characters: the accented sample has three
    // letters but five bytes.
    const Case cases[] = {
        {"a.txt", "txt"},
        {"archive.tar.GZ", "gz"},
        {".bashrc", std::nullopt},
        {"noext", std::nullopt},
        {"trailing.", std::nullopt},
        {"x.abcdefghijklmnop", "abcdefghijklmnop"},   // 16 bytes
        {"x.abcdefghijklmnopq", std::nullopt},        // 17 bytes
        {"x.\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // "ÉTÉ" lower-cased
        {"..", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extension_of(c.name), c.extension);
    }
}

TEST(Utf8Test, InvalidSequencesAreReplaced) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The literal "a\xFF" "b" is split because a hex escape would otherwise take the b as another
    // digit. The surrogate gives three replacements, as no valid sequence starts with its first
    // two bytes, so each byte is replaced by itself.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                       // a truncated sequence is one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is never valid
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // an overlong form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf8::decode_lossy(c.bytes), c.text);
        // Text is valid exactly when decoding had nothing to replace. Comparing input with output
        // therefore serves as the expected answer without another column in the table.
        EXPECT_EQ(utf8::valid(c.bytes), c.bytes == c.text);
    }
}

TEST(TokenTest, LastEightBytesOfTheUuidBigEndian) {
    // The first eight bytes are filled with high values, so that one of them slipping into the
    // token would show. Of the last eight, 0x81 becomes the highest byte of the token and 0x08 the
    // lowest.
    const std::uint8_t uuid[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x4f, 0xff,
                                   0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(token_from_uuid(uuid), 0x8102030405060708u);
}

// --- Treemap -------------------------------------------------------------------

TEST_F(TreeTest, TreemapOfHundredSizedAndTenEmptyChildren) {
    add_files(root, 100);
    // The inodes start at 9000, clear of the range 1000 to 1099 used by `add_files`, because two
    // files with one identity would not be distinct.
    for (int i = 0; i < 10; ++i) tree.add_file(root, "empty" + std::to_string(i), 0, 0, 1, 9000 + static_cast<std::uint64_t>(i));
    tree.finalize();
    const auto map = tree.treemap(session, dir_id(root), 64);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->tiles.size(), 64u);
    std::uint64_t tiled = 0;
    for (std::size_t i = 0; i < map->tiles.size(); ++i) {
        tiled += *map->tiles[i].entry.allocatedBytes;
        // The sizes are all different, so the order from tile to tile has to fall strictly and not
        // just stay level.
        if (i > 0) {
            EXPECT_GT(map->tiles[i - 1].entry.allocatedBytes, map->tiles[i].entry.allocatedBytes);
        }
    }
    EXPECT_EQ(map->tiles[0].entry.allocatedBytes, 100u * 512);
    ASSERT_TRUE(map->remainder.has_value());
    // Of 110 children 64 have tiles. The rest are the 36 smallest sized files and the 10 empty
    // ones. Their bytes are 36 * 37 / 2 = 666 blocks, or 340'992 bytes.
    EXPECT_EQ(map->remainder->entries, 46u);
    const std::uint64_t total = *map->directory.allocatedBytes;
    EXPECT_EQ(map->remainder->allocatedBytes, total - tiled);
}

TEST_F(TreeTest, TreemapTileLimitDefaultsAndCaps) {
    // Fewer than the 512 rows, so no file is omitted, and more than the cap of 256 tiles, so a
    // remainder exists in each case.
    add_files(root, 300);
    tree.finalize();
    struct Case {
        std::uint32_t maxTiles;
        std::size_t tiles;
    };
    // A request for 0 tiles means the default of 64, and 1000 is cut to 256, which leaves 44 files
    // to the remainder.
    for (const Case c : {Case{0, 64}, Case{1, 1}, Case{256, 256}, Case{1000, 256}}) {
        SCOPED_TRACE(c.maxTiles);
        const auto map = tree.treemap(session, dir_id(root), c.maxTiles);
        ASSERT_TRUE(map.has_value());
        EXPECT_EQ(map->tiles.size(), c.tiles);
        std::uint64_t tiled = 0;
        for (const auto& tile : map->tiles) tiled += *tile.entry.allocatedBytes;
        ASSERT_TRUE(map->remainder.has_value());
        // Tiles and remainder together must give the directory's total, or the areas drawn would
        // not fill the map.
        EXPECT_EQ(tiled + *map->remainder->allocatedBytes, *map->directory.allocatedBytes);
        EXPECT_EQ(map->remainder->entries, 300u - c.tiles);
    }
}

TEST_F(TreeTest, TreemapWithEveryChildTiledHasNoRemainder) {
    const std::uint32_t sub = tree.add_dir_at(root, "sub", 0, 1, 2, true);
    tree.add_file(sub, "a", 1024, 0, 1, 3);
    tree.add_file(root, "b", 4096, 0, 1, 4);
    tree.finalize();
    const auto map = tree.treemap(session, dir_id(root), 0);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->tiles.size(), 2u);
    EXPECT_EQ(map->tiles[0].entry.name, "b");
    EXPECT_EQ(map->tiles[1].entry.kind, EntryKind::Directory);
    // Once the tiles cover each child the remainder is absent, instead of being present with 0
    // entries and 0 bytes.
    EXPECT_FALSE(map->remainder.has_value());
}

TEST(TreeBudgetTest, TreemapRemainderCountsOmittedFilesAndFoldedDirectories) {
    // Budgets not named here keep their defaults. The limit of 3 counts the virtual top and the
    // root, so one directory fits, and without a reserve the next one can't get a node even though
    // it is shallow.
    TreeBuilder small(Budgets{.nodeLimit = 3, .shallowReserve = 0, .rowsPerDirectory = 2}, token);
    const std::uint32_t r = small.add_root("/r", 0, 1, 1);
    const std::uint32_t kept = small.add_dir_at(r, "kept", 0, 1, 2, true);  // node 2: the last one allowed
    // When there is no node left, `add_dir_at` returns the parent. A caller goes on adding to the
    // node it got, and the files of the folded directory land in the parent's rows.
    const std::uint32_t folded = small.add_dir_at(r, "folded", 0, 1, 3, true);
    ASSERT_EQ(folded, r);
    small.add_file(kept, "k", 512, 0, 1, 10);
    small.add_file(folded, "a", 1024, 0, 1, 11);
    small.add_file(folded, "b", 2048, 0, 1, 12);
    small.add_file(folded, "c", 4096, 0, 1, 13);  // pushes "a" out of the two rows
    small.finalize();
    const auto map = small.treemap(session, dir_id(r), 1);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->tiles.size(), 1u);
    EXPECT_EQ(map->tiles[0].entry.name, "c");
    ASSERT_TRUE(map->remainder.has_value());
    // "kept" and "b" without tiles, "a" omitted, "folded" folded.
    EXPECT_EQ(map->remainder->entries, 4u);
    // The root holds 7680 bytes and the tile "c" 4096, which leaves 3584. The folded directory
    // counts as an entry but adds no bytes of its own, since its files are already counted in the
    // root.
    EXPECT_EQ(map->remainder->allocatedBytes, 512u + 1024 + 2048);
    const DirectoryPage result = small.directory_page(session, dir_id(r), ChildSort::Size, {}).value();
    EXPECT_EQ(result.foldedDirectories, 1u);
    EXPECT_EQ(result.omittedFiles, 1u);
    EXPECT_EQ(result.omittedBytes, 1024u);
    // Folding takes away the node and not the count: both "kept" and "folded" are included.
    EXPECT_EQ(result.directory.directoryCount, 2u);
}

// A directory keeps the largest files of each batch of arrivals, whether its
// rows are full or not, and whether the walk reported it done part-way (as
// it does for a directory that a later folded child fills further).
TEST(TreeBudgetTest, DirectoryKeepsItsLargestFilesInAnyArrivalOrder) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> blocks;  // arrival order; the inode is the position
        std::size_t doneAfter;              // directory_done after this many files
    };
    // In the last case the kept blocks are 11, 9, 9 and one of the two 7s. The tie goes to the
    // higher inode, 105 over 101, and seven files of 22 blocks in total are omitted.
    const std::vector<Case> cases = {
        {"fewer than the rows", {5, 1, 9}, 2},
        {"exactly the rows", {3, 8, 1, 6}, 4},
        {"ascending", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3},
        {"descending", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 7},
        {"mixed with ties", {4, 7, 4, 1, 9, 7, 2, 9, 4, 0, 11}, 5},
    };
    constexpr std::uint32_t rows = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeBuilder tree(Budgets{.rowsPerDirectory = rows}, token);
        const std::uint32_t r = tree.add_root("/r", 0, 1, 1);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;  // (bytes, inode)
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const std::uint64_t inode = 100 + i;
            tree.add_file(r, "f" + std::to_string(i), c.blocks[i] * 512, 0, 1, inode);
            expected.emplace_back(c.blocks[i] * 512, inode);
            // Reporting a directory done doesn't close it: the files that follow must still
            // compete with the rows already chosen.
            if (i + 1 == c.doneAfter) tree.directory_done(r);
        }
        tree.directory_done(r);
        tree.finalize();
        // Sorting in reverse puts the largest size first and, among equal sizes, the highest
        // inode, which is the order in which the tree keeps its rows.
        std::sort(expected.rbegin(), expected.rend());
        const std::size_t kept = std::min<std::size_t>(rows, expected.size());
        std::uint64_t omittedBytes = 0;
        // Stays 0 when all files fit the rows. The page must then report 0 omitted bytes and not
        // an absent figure.
        for (std::size_t i = kept; i < expected.size(); ++i) omittedBytes += expected[i].first;

        const DirectoryPage page = tree.directory_page(session, dir_id(r), ChildSort::Size, {}).value();
        // Equal sizes list by name, so the kept rows compare as a set.
        std::set<std::pair<std::uint64_t, std::string>> shown;
        for (const TreeEntry& child : page.children) shown.emplace(child.allocatedBytes.value_or(0), child.id);
        std::set<std::pair<std::uint64_t, std::string>> wanted;
        // The inode in the id tells which of two files of equal size was kept, something the sizes
        // alone could not show.
        for (std::size_t i = 0; i < kept; ++i) wanted.emplace(expected[i].first, file_id(session, 1, expected[i].second));
        EXPECT_EQ(page.children.size(), kept);
        EXPECT_EQ(shown, wanted);
        EXPECT_EQ(page.omittedFiles, expected.size() - kept);
        EXPECT_EQ(page.omittedBytes, omittedBytes);
        EXPECT_EQ(tree.usage().rows, kept);
    }
}

TEST_F(TreeTest, SeventyUnreadableChildrenListSixtyFourInNameOrder) {
    const std::uint32_t other = tree.add_dir_at(root, "other", 0, 1, 2, true);
    // Must not turn up in the root's list, which holds the root's direct children and nothing from
    // deeper down.
    tree.add_unreadable(other, "elsewhere", IssueKind::Io);
    // Added in falling order, so the order of the result must come from sorting. Two digits with a
    // leading zero make the order of the names the same as that of the numbers.
    for (int i = 69; i >= 0; --i) {
        char name[8];
        std::snprintf(name, sizeof name, "u%02d", i);
        tree.add_unreadable(root, name, i % 2 ? IssueKind::Io : IssueKind::PermissionDenied);
    }
    tree.finalize();
    const auto map = tree.treemap(session, dir_id(root), 0);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->unreadable.size(), 64u);
    // Of the 70 names u00 to u69 the first 64 are listed, so the list ends with u63 and the other
    // six are just counted.
    EXPECT_EQ(map->unreadableOmitted, 6u);
    EXPECT_EQ(map->unreadable.front().name, "u00");
    EXPECT_EQ(map->unreadable.front().displayPath, "/r/u00");
    EXPECT_EQ(map->unreadable.front().kind, IssueKind::PermissionDenied);
    EXPECT_EQ(map->unreadable.back().name, "u63");
    const auto otherMap = tree.treemap(session, dir_id(other), 0);
    ASSERT_EQ(otherMap->unreadable.size(), 1u);
    EXPECT_EQ(otherMap->unreadable[0].displayPath, "/r/other/elsewhere");
}

TEST(TreeBudgetTest, UnreadableRowsBeyondTheBudgetAreCountedOnly) {
    // A budget for the whole tree and not for one map: rows past it aren't stored, but they still
    // count in `unreadableOmitted`, here 5 - 3 = 2.
    TreeBuilder tree(Budgets{.unreadableLimit = 3}, token);
    const std::uint32_t r = tree.add_root("/r", 0, 1, 1);
    for (int i = 0; i < 5; ++i) tree.add_unreadable(r, "u" + std::to_string(i), IssueKind::Io);
    tree.finalize();
    const auto map = tree.treemap(session, dir_id(r), 0);
    EXPECT_EQ(map->unreadable.size(), 3u);
    EXPECT_EQ(map->unreadableOmitted, 2u);
    EXPECT_EQ(tree.usage().unreadableRows, 3u);
}

// --- Top lists -----------------------------------------------------------------

TEST_F(TreeTest, TopDirectoriesLargestFirstWithoutRoots) {
    const auto dirs = add_dirs(root, 3);
    tree.add_file(dirs[0], "x", 512, 0, 1, 1);
    tree.add_file(dirs[1], "x", 8192, 0, 1, 2);
    tree.add_file(dirs[2], "x", 512, 0, 1, 3);
    // Its file of 1 MiB makes this root larger than any other directory, so it would head the list
    // if roots were not left out.
    const std::uint32_t secondRoot = tree.add_root("/other", 0, 2, 1);
    tree.add_file(secondRoot, "big", 1 << 20, 0, 2, 2);
    tree.finalize();
    const auto top = tree.top_entries(session, TopKind::Directories, {});
    ASSERT_TRUE(top.has_value());
    ASSERT_EQ(top->entries.size(), 3u);
    EXPECT_EQ(top->entries[0].id, dir_id(dirs[1]));
    EXPECT_EQ(top->entries[1].id, dir_id(dirs[0]));  // equal totals: lower index first
    EXPECT_EQ(top->entries[2].id, dir_id(dirs[2]));
    EXPECT_FALSE(top->nextCursor.has_value());
}

TEST(TreeBudgetTest, TopFilesKeepTheLargestWithinTheLimitAndPage) {
    TreeBuilder tree(Budgets{.topLimit = 10}, token);
    const std::uint32_t r = tree.add_root("/r", 0, 1, 1);
    // As 37 and 50 share no factor, the sizes are the 50 values from 1 to 50 blocks, one each, in
    // mixed order. The large files thus arrive among the small ones and have to displace them.
    for (std::uint64_t i = 1; i <= 50; ++i) tree.add_file(r, "f" + std::to_string(i), ((i * 37) % 50 + 1) * 512, 0, 1, i);
    tree.finalize();
    std::vector<std::uint64_t> bytes;
    std::optional<std::string> cursor;
    do {
        // Pages of 4 from a list of 10 come as 4, 4 and 2. The entries strung together must still
        // run from 50 blocks down to 41.
        const auto top = tree.top_entries(session, TopKind::Files, PageRequest{4, cursor});
        ASSERT_TRUE(top.has_value());
        for (const auto& entry : top->entries) bytes.push_back(*entry.allocatedBytes);
        cursor = top->nextCursor;
    } while (cursor);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t b = 50; b > 40; --b) expected.push_back(b * 512);
    EXPECT_EQ(bytes, expected);
}

// --- Budgets -------------------------------------------------------------------

TEST(TreeBudgetTest, PastTheNodeLimitShallowDirectoriesUseTheReserveAndDeepOnesFold) {
    TreeBuilder tree(Budgets::standard(), token);
    const std::uint32_t r = tree.add_root("/r", 0, 1, 1);
    std::uint64_t inode = 2;
    while (tree.node_count() < Budgets::standard().nodeLimit) tree.add_dir_at(r, "d", 0, 1, inode++, true);
    // The count now stands at the node limit, so a further node can only come from the reserve for
    // shallow directories.
    const std::uint64_t before = tree.node_count();

    // The caller works out whether a directory is shallow: three levels below the root is inside
    // `shallowLevels`, eight levels is not.
    const std::uint32_t shallow = tree.add_dir_at(r, "three-below", 0, 1, inode++, 3 < shallowLevels);
    EXPECT_NE(shallow, r);
    EXPECT_EQ(tree.node_count(), before + 1);

    const std::uint32_t deep = tree.add_dir_at(shallow, "eight-below", 0, 1, inode++, 8 < shallowLevels);
    EXPECT_EQ(deep, shallow);
    // Goes to the node that `add_dir_at` returned, here the folded directory's parent. That is why
    // the path checked at the end has no "eight-below" in it.
    tree.add_file(deep, "inside-folded", 2048, 0, 1, inode++);
    tree.finalize();

    const auto page = tree.directory_page(session, dir_id(shallow), ChildSort::Size, {});
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->foldedDirectories, 1u);
    EXPECT_EQ(page->directory.allocatedBytes, 2048u);
    ASSERT_EQ(page->children.size(), 1u);
    EXPECT_EQ(page->children[0].displayPath, "/r/three-below/inside-folded");
}

TEST(TreeBudgetTest, ShallowReserveIsPerRoot) {
    // The limit of 2 is used up by the virtual top and the first root, so each directory in this
    // test depends on the reserve of its root.
    TreeBuilder tree(Budgets{.nodeLimit = 2, .shallowReserve = 2}, token);
    const std::uint32_t first = tree.add_root("/a", 0, 1, 1);  // node 2 reaches the limit
    EXPECT_NE(tree.add_dir_at(first, "1", 0, 1, 2, true), first);
    EXPECT_NE(tree.add_dir_at(first, "2", 0, 1, 3, true), first);
    // The first root's reserve of two is spent on "1" and "2", so the third directory folds into
    // the root although it is shallow.
    EXPECT_EQ(tree.add_dir_at(first, "3", 0, 1, 4, true), first);
    const std::uint32_t second = tree.add_root("/b", 0, 2, 1);  // a root always gets its node
    // The reserve used up below "/a" doesn't count against "/b", which starts with two of its own.
    EXPECT_NE(tree.add_dir_at(second, "1", 0, 2, 2, true), second);
}

// A synthetic scan far larger than its budgets: every counter stays inside
// them while totals and counts stay exact.
TEST(TreeBudgetTest, LargeTreeStaysWithinItsBudgetsWithExactTotals) {
    // Each budget is set far below what the loops produce, so that several of them are under
    // pressure at once and a limit that works alone is also tried together with the others.
    const Budgets budgets{.nodeLimit = 200,
                          .shallowReserve = 20,
                          .rowLimit = 1'000,
                          .rowsPerDirectory = 16,
                          .topLimit = 25,
                          .nameBytes = 8'000,
                          .unreadableLimit = 50};
    TreeBuilder tree(budgets, token);
    std::uint64_t expectedBytes = 0;
    std::uint64_t expectedFiles = 0;
    std::uint64_t expectedDirs = 0;
    std::uint64_t inode = 1;
    for (int r = 0; r < 3; ++r) {
        const std::uint32_t root = tree.add_root("/root" + std::to_string(r), 0, 1, inode++);
        // A chain of directories, each with fan-out and files: depth doubles
        // as the "levels below the root".
        std::vector<std::pair<std::uint32_t, std::uint32_t>> frontier{{root, 0}};
        // The bound grows by 2'000 for each root because `expectedDirs` runs on across them. The
        // first root alone therefore can't use up the work meant for the other two.
        while (!frontier.empty() && expectedDirs < 2'000 * static_cast<std::uint64_t>(r + 1)) {
            // Taken from the end, so the walk goes deep first. This soon passes `shallowLevels`
            // and brings on folding.
            const auto [node, depth] = frontier.back();
            frontier.pop_back();
            for (int f = 0; f < 20; ++f) {
                // Sizes repeat every 97 inodes and include 0, so the rows have to deal with ties
                // and with empty files.
                const std::uint64_t bytes = (inode % 97) * 512;
                tree.add_file(node, "file-with-a-longish-name-" + std::to_string(f), bytes, static_cast<std::int64_t>(inode), 1, inode);
                ++inode;
                expectedBytes += bytes;
                ++expectedFiles;
            }
            tree.add_unreadable(node, "locked", IssueKind::PermissionDenied);
            for (int d = 0; d < 4 && depth < 12; ++d) {
                // After a fold, `child` is `node` itself and goes on the frontier again. The files
                // made for it later are added to the ancestor that took it in, and the totals have
                // to hold all the same.
                const std::uint32_t child = tree.add_dir_at(node, "dir" + std::to_string(d), 0, 1, inode++, depth + 1 < shallowLevels);
                ++expectedDirs;
                frontier.emplace_back(child, depth + 1);
            }
        }
    }
    tree.finalize();

    const Usage usage = tree.usage();
    // The upper bound is 200 nodes plus a reserve of 20 for each of the three roots, 260 in all.
    EXPECT_LE(usage.nodes, budgets.nodeLimit + 3u * budgets.shallowReserve);
    EXPECT_LE(usage.rows, budgets.rowLimit);
    // Roots always get their node, so their names may pass the budget.
    EXPECT_LE(usage.nameBytes, budgets.nameBytes + 3 * std::string("/root0").size());
    EXPECT_LE(usage.unreadableRows, budgets.unreadableLimit);
    EXPECT_LE(usage.unreadableNameBytes, budgets.nameBytes);
    EXPECT_LE(usage.topFiles, budgets.topLimit);
    EXPECT_LE(usage.topDirectories, budgets.topLimit);

    const auto top = tree.directory_page(session, std::nullopt, ChildSort::Size, {});
    ASSERT_TRUE(top.has_value());
    // Budgets limit what is stored and not what is summed: bytes, files and directories must match
    // the counts kept by the loops exactly.
    EXPECT_EQ(top->directory.allocatedBytes, expectedBytes);
    EXPECT_EQ(top->directory.fileCount, expectedFiles);
    EXPECT_EQ(top->directory.directoryCount, expectedDirs);

    // Everything not kept is accounted for: walking every node, the retained
    // rows and the omitted files add up to the files counted.
    std::uint64_t rows = 0;
    std::uint64_t omitted = 0;
    std::uint64_t folded = 0;
    // Starts at 1 to leave out the virtual top, whose children are the roots and not files. The
    // page limit of 4096 is enough for a node's 16 rows and its child directories, so one page per
    // node suffices.
    for (std::uint32_t n = 1; n < tree.node_count(); ++n) {
        const auto page = tree.directory_page(session, dir_id(n), ChildSort::Size, PageRequest{4096, std::nullopt}).value();
        for (const auto& child : page.children) rows += child.kind == EntryKind::File ? 1 : 0;
        omitted += page.omittedFiles;
        folded += page.foldedDirectories;
    }
    EXPECT_EQ(rows + omitted, expectedFiles);
    // Taking the virtual top and the three roots from the nodes leaves the directories that kept a
    // node. With the folded ones added, this must give the directories created.
    EXPECT_EQ(tree.node_count() - 1 - 3 + folded, expectedDirs);
    // Shows that the run did fold directories; otherwise the sum above would hold without testing
    // anything.
    EXPECT_GT(folded, 0u);
}

// A tree three times wider than its node budget: the nodes stop at the
// budget, the room made for them never runs more than one chunk past the
// nodes held (growing by doubling made room for twice the budget), and the
// folded directories' files still add up to the exact total.
TEST(TreeBudgetTest, NodeStorageStaysWithinTheBudgetOnAWideTree) {
    const Budgets budgets{.nodeLimit = 10'000, .shallowReserve = 300};
    TreeBuilder tree(budgets, token);
    const std::uint32_t root = tree.add_root("/wide", 0, 1, 1);
    std::uint64_t inode = 2;
    std::uint64_t expectedBytes = 0;
    std::vector<std::uint32_t> parents{root};
    for (int d = 0; d < 30'000; ++d) {
        // Each folder below one of the last hundred: wide and deep at once.
        const std::uint32_t parent = parents[parents.size() - 1 - static_cast<std::size_t>(d) % std::min<std::size_t>(parents.size(), 100)];
        // The first 2'000 directories are shallow and arrive long before the 10'000 nodes are used
        // up, so the later ones have no claim on the reserve and fold.
        const bool shallow = d < 2'000;
        const std::uint32_t node = tree.add_dir_at(parent, "d" + std::to_string(d), 0, 1, inode++, shallow);
        const std::uint64_t bytes = static_cast<std::uint64_t>(d % 7 + 1) * 4096;
        tree.add_file(node, "f", bytes, 0, 1, inode++);
        expectedBytes += bytes;
        // A folded directory returns its parent, which is in the list already. Adding it again
        // would fill the last hundred places with repeats.
        if (node != parent) parents.push_back(node);
        const Usage usage = tree.usage();
        ASSERT_LE(usage.nodes, budgets.nodeLimit + budgets.shallowReserve);
        // The right side rounds the nodes held up to whole chunks, so the room made may exceed
        // them by less than one chunk. It is checked after each step, since a brief excess during
        // growth would not show at the end.
        ASSERT_LE(usage.nodeCapacity, (usage.nodes + nodeChunk - 1) / nodeChunk * nodeChunk) << d;
    }
    EXPECT_EQ(tree.usage().nodes, budgets.nodeLimit);  // the shallow folders all came before the limit
    tree.finalize();
    const auto top = tree.directory_page(session, std::nullopt, ChildSort::Size, {});
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->directory.allocatedBytes, expectedBytes);
    // With the virtual top and the root among the 10'000 nodes, 9'998 directories have one and
    // 20'002 are folded. Both kinds are counted here.
    EXPECT_EQ(top->directory.fileCount, 30'000u);
    EXPECT_EQ(top->directory.directoryCount, 30'000u);
}

TEST(TreeBudgetTest, RowLimitAndNameBudgetOmitFiles) {
    // This limit applies to the rows of the whole tree. Five files of equal size compete for three
    // rows.
    TreeBuilder byRows(Budgets{.rowLimit = 3}, token);
    const std::uint32_t a = byRows.add_root("/a", 0, 1, 1);
    for (std::uint64_t i = 0; i < 5; ++i) byRows.add_file(a, "f", 512, 0, 1, 10 + i);
    EXPECT_EQ(byRows.usage().rows, 3u);

    // "/b" costs 2 bytes; the rows may hold 6 more.
    TreeBuilder byNames(Budgets{.nameBytes = 8}, token);
    const std::uint32_t b = byNames.add_root("/b", 0, 1, 1);
    // Brings the names to 5 of 8 bytes. "defg" would make 9 and gets no row, although it is larger
    // than "abc", while "hij" fits exactly and ends at 8.
    byNames.add_file(b, "abc", 512, 0, 1, 2);
    byNames.add_file(b, "defg", 1024, 0, 1, 3);  // would pass the budget
    byNames.add_file(b, "hij", 2048, 0, 1, 4);
    byNames.finalize();
    EXPECT_EQ(byNames.usage().nameBytes, 8u);
    const auto page = byNames.directory_page(session, dir_id(b), ChildSort::Name, {}).value();
    ASSERT_EQ(page.children.size(), 2u);
    EXPECT_EQ(page.omittedFiles, 1u);
    EXPECT_EQ(page.omittedBytes, 1024u);
    // The file without a row still counts: 512 + 1024 + 2048 = 3584.
    EXPECT_EQ(page.directory.allocatedBytes, 3584u);
}

TEST(TreeLifecycleTest, FinalizeIsIdempotentAndEndsBuilding) {
    TreeBuilder tree(Budgets::standard(), token);
    const std::uint32_t r = tree.add_root("/r", 0, 1, 1);
    tree.add_file(r, "a", 512, 0, 1, 2);
    tree.finalize();
    tree.finalize();
    // A second `finalize` must not add the children's bytes to their parents again, which would
    // change this total.
    EXPECT_EQ(tree.directory_page(session, dir_id(r), ChildSort::Size, {})->directory.allocatedBytes, 512u);
    EXPECT_THROW(tree.add_file(r, "b", 512, 0, 1, 3), std::logic_error);
    TreeBuilder open(Budgets::standard(), token);
    // An unfinished tree also throws when the parent isn't one of its nodes. Here the virtual top
    // is the only one, so 5 is out of range.
    EXPECT_THROW(open.add_file(5, "b", 512, 0, 1, 3), std::logic_error);
}

// --- Lookups of cleanup planning --------------------------------------------

class TreeLookupTest : public ::testing::Test {
protected:
    // Two roots overlap: "/data/projects" is a root itself and also a directory below "/data".
    // "old" is held only through the outer root and "docs" only through the inner one, so a result
    // shows which root was used.
    TreeLookupTest() : tree(Budgets::standard(), token) {
        outer = tree.add_root("/data", 10, 1, 1);
        inner = tree.add_root("/data/projects", 20, 1, 2);
        const std::uint32_t outerProjects = tree.add_dir_at(outer, "projects", 0, 1, 2, true);
        old = tree.add_dir_at(outerProjects, "old", 40, 1, 5, true);
        docs = tree.add_dir_at(inner, "docs", 30, 1, 3, true);
        tree.add_file(docs, "a", 1024, 0, 1, 4);
        tree.finalize();
    }
    TreeBuilder tree;
    std::uint32_t outer = 0;
    std::uint32_t inner = 0;
    std::uint32_t docs = 0;
    std::uint32_t old = 0;
};

TEST_F(TreeLookupTest, FindDirPrefersTheLongestRoot) {
    const auto found = tree.find_dir(session, "/data/projects/docs");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->first, dir_id(docs));
    // In order: modification time, bytes, path, device and inode, so a caller can check that the
    // folder on disk is still the one that was scanned.
    EXPECT_EQ(found->second, (DirRef{30, 1024, "/data/projects/docs", 1, 3}));

    const auto rootItself = tree.find_dir(session, "/data/projects");
    ASSERT_TRUE(rootItself.has_value());
    // The path fits the directory held below "/data" as well, but the root of that very path takes
    // precedence.
    EXPECT_EQ(rootItself->first, dir_id(inner));
}

TEST_F(TreeLookupTest, FindDirTriesTheNextRootAndRefusesWhatIsNotThere) {
    // Missing below the inner root, but held below the outer one.
    const auto viaOuter = tree.find_dir(session, "/data/projects/old");
    ASSERT_TRUE(viaOuter.has_value());
    // The inner root is tried first and has no "old", which must not end the search, as the outer
    // root still leads to it.
    EXPECT_EQ(viaOuter->first, dir_id(old));
    EXPECT_FALSE(tree.find_dir(session, "/data/projects/missing").has_value());
    EXPECT_FALSE(tree.find_dir(session, "/elsewhere").has_value());
    EXPECT_FALSE(tree.find_dir(session, "/dat").has_value());  // not a whole component
    EXPECT_FALSE(tree.find_dir(session, "/data/\xFF").has_value());
    EXPECT_FALSE(tree.find_dir(session, "/data/projects/DOCS").has_value());  // exact bytes
}

TEST_F(TreeLookupTest, MissingDepthCountsHeldComponents) {
    struct Case {
        std::string path;
        MissingDepth depth;
    };
    // The flag says whether the path lies at or below a root, and the number counts the components
    // held beneath that root. For "/data/projects" the inner root would give 0, so the 1 shows
    // that the longest root doesn't settle the answer alone.
    const Case cases[] = {
        {"/data/projects/docs/x/y", {true, 1}},
        {"/data/projects", {true, 1}},  // the outer root holds "projects"
        {"/data", {true, 0}},
        {"/data/other/x", {true, 0}},
        {"/data/\xFF", {true, 0}},
        {"/else/where", {false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tree.missing_depth(c.path), c.depth);
    }
}

TEST_F(TreeLookupTest, ResolveDirRefusesTheVirtualTopAndForeignIds) {
    // The page accepts this id and lists the roots for it, but the virtual top has no folder on
    // disk that a cleanup could refer to.
    EXPECT_EQ(tree.resolve_dir(session, dir_id(0)).error(), EngineError::UnknownEntry);
    EXPECT_EQ(tree.resolve_dir(session, "other:dir:1").error(), EngineError::UnknownEntry);
    const auto ref = tree.resolve_dir(session, dir_id(outer));
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(ref->displayPath, "/data");
    EXPECT_EQ(ref->modifiedSecs, 10);
}

}  // namespace
}  // namespace mvengine::aggregate
