// Tests of what a walk counts: empty and excluded roots, hard links, nested
// roots, the depth limit, links and special files, the retained sample, the
// allocated total against the system's own block counts, and the tree and
// category totals the walk leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scan/scanner_test_support.h"

namespace mvengine::scanner {
namespace {

using namespace testing;

// A single call to advance must be enough to end this walk, so the test calls it directly instead
// of run_to_end, which would hide any extra steps.
TEST(ScannerWalkTest, EmptyRootCompletesInTheFirstStep) {
    TempDir dir;
    Scanner scanner = make_scanner({dir.path()});
    const std::atomic<bool> cancel{false};
    scanner.advance(cancel);

    ASSERT_TRUE(scanner.finished());
    ASSERT_TRUE(scanner.completed());
    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_EQ(snapshot.fileCount, 0u);
    // The total is a present zero, meaning measured and found empty. An absent value means no
    // accounting took place, as in the lone excluded root's test below.
    EXPECT_EQ(snapshot.allocatedBytes, std::optional<std::uint64_t>(0));
    EXPECT_EQ(snapshot.accounting, Accounting::AllocatedUpperBound);
    EXPECT_EQ(snapshot.coverage, Coverage::Complete);
    EXPECT_EQ(snapshot.reclaimableConfidence, ReclaimConfidence::Preliminary);
    EXPECT_TRUE(snapshot.issues.empty());
    // A finished walk must hold no directory open, or descriptors would pile up for as long as the
    // scanner object lives.
    EXPECT_EQ(scanner.open_directories(), 0u);
    EXPECT_TRUE(scanner.ready_tree(cancel).has_value());
}

// Reads the snapshot before any call to advance. The session id and the roots are already filled
// in, while every measured figure still says unknown, so a caller can't mistake an unstarted walk
// for an empty folder.
TEST(ScannerWalkTest, NewScannerHoldsAnEmptySnapshot) {
    TempDir dir;
    Scanner scanner = make_scanner({dir.path()});
    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_EQ(snapshot.sessionId, "session");
    ASSERT_EQ(snapshot.roots.size(), 1u);
    EXPECT_EQ(snapshot.roots[0].displayPath, dir.path());
    EXPECT_FALSE(snapshot.allocatedBytes.has_value());
    EXPECT_EQ(snapshot.accounting, Accounting::Unknown);
    EXPECT_EQ(snapshot.coverage, Coverage::Unavailable);
    EXPECT_EQ(snapshot.reclaimableConfidence, ReclaimConfidence::Unknown);
    EXPECT_EQ(scanner.progress().elapsedMs, 0u);

    const std::atomic<bool> cancel{false};
    // The tree is refused with an error before the walk has run, not handed out empty.
    EXPECT_EQ(scanner.ready_tree(cancel).error(), EngineError::NotReady);
}

// The exclusion is captured from the same path as the only root, so nothing is left to walk. The
// walk still completes, yet started() stays false and the total stays absent instead of becoming
// zero. The file inside must not show up in any count.
TEST(ScannerWalkTest, LoneExcludedRootNeverStartsAccounting) {
    TempDir dir;
    dir.file("a", "data");
    Scanner scanner = make_scanner({dir.path()}, {exclusion_for(dir.path())});
    run_to_end(scanner);

    ASSERT_TRUE(scanner.completed());
    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_FALSE(scanner.started());
    EXPECT_FALSE(snapshot.allocatedBytes.has_value());
    EXPECT_EQ(snapshot.accounting, Accounting::Unknown);
    EXPECT_EQ(snapshot.coverage, Coverage::Partial);
    EXPECT_EQ(snapshot.reclaimableConfidence, ReclaimConfidence::Unknown);
    ASSERT_EQ(snapshot.issues.size(), 1u);
    EXPECT_EQ(snapshot.issues[0].kind, IssueKind::Excluded);
    EXPECT_EQ(snapshot.issues[0].count, 1u);
    ASSERT_EQ(snapshot.skippedLocations.size(), 1u);
    // The root itself is the skipped location, because the walk never went below it.
    EXPECT_EQ(snapshot.skippedLocations[0].path, dir.path());
    EXPECT_EQ(snapshot.fileCount, 0u);
}

// The excluded folder lies above the root, so comparing the root with the exclusion for equality
// would miss it. The single issue stands for the root as a whole; the file under it adds neither
// an issue nor a count.
TEST(ScannerWalkTest, RootBelowAnExcludedFolderIsExcluded) {
    TempDir dir;
    dir.folder("outer");
    dir.folder("outer/inner");
    dir.file("outer/inner/f", "x");
    Scanner scanner = make_scanner({dir / "outer/inner"}, {exclusion_for(dir / "outer")});
    run_to_end(scanner);
    EXPECT_EQ(issue_count(scanner.snapshot(), IssueKind::Excluded), 1u);
    EXPECT_EQ(scanner.snapshot().fileCount, 0u);
}

// Three names in two folders share one inode. The file must add one to the count, its blocks once
// to the total and one item to the sample, whichever name the walk meets first.
TEST(ScannerWalkTest, FileWithThreeLinksCountsOnce) {
    TempDir dir;
    dir.folder("a");
    dir.folder("b");
    dir.file("a/one", std::string(10000, 'x'));
    hard_link(dir / "a/one", dir / "a/two");
    hard_link(dir / "a/one", dir / "b/three");
    // Measuring one name is enough, since all three lead to the same inode and therefore the same
    // blocks.
    const std::uint64_t bytes = allocated_of(dir / "a/one");

    Scanner scanner = make_scanner({dir.path()});
    run_to_end(scanner);
    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_EQ(snapshot.fileCount, 1u);
    EXPECT_EQ(snapshot.allocatedBytes, bytes);
    EXPECT_EQ(snapshot.items.size(), 1u);
    EXPECT_TRUE(snapshot.issues.empty());

    // The tracker met every link.
    struct stat status {};
    ASSERT_EQ(::stat((dir / "a/one").c_str(), &status), 0);
    // The last argument is the file's link count: one original name plus two hard_link calls makes
    // 3.
    EXPECT_TRUE(scanner.link_tracker().fully_linked(status.st_dev, status.st_ino, 3));

    const std::atomic<bool> cancel{false};
    auto tree = scanner.ready_tree(cancel);
    ASSERT_TRUE(tree.has_value());
    // The tree has to agree with the snapshot: its one child here carries one file and the blocks
    // once, not three times.
    auto page = tree->get().directory_page("session", std::nullopt, ChildSort::Size, {});
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->children.size(), 1u);
    EXPECT_EQ(page->children[0].fileCount, 1u);
    EXPECT_EQ(page->children[0].allocatedBytes, bytes);
}

// Two roots, one inside the other, in either order: every file is counted
// exactly once and neither order reports an issue.
TEST(ScannerWalkTest, NestedRootsCountOnce) {
    TempDir dir;
    dir.folder("inner");
    dir.file("outside", std::string(5000, 'o'));
    dir.file("inner/inside", std::string(9000, 'i'));
    const std::uint64_t total = allocated_of(dir / "outside") + allocated_of(dir / "inner/inside");

    // With the outer folder first, the inner root comes to a file that was already counted; with
    // the inner folder first, the outer walk meets that file again on its way down. A plain sum
    // over the roots would give 3 files in both cases, where 2 is right.
    const std::vector<std::vector<std::string>> orders = {{dir.path(), dir / "inner"},
                                                          {dir / "inner", dir.path()}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order[0]);
        Scanner scanner = make_scanner(order);
        run_to_end(scanner);
        const ScanSnapshot& snapshot = scanner.snapshot();
        EXPECT_EQ(snapshot.fileCount, 2u);
        EXPECT_EQ(snapshot.allocatedBytes, total);
        EXPECT_TRUE(snapshot.issues.empty());
        EXPECT_EQ(snapshot.coverage, Coverage::Complete);
    }
}

// grant_for derives the id from the path, so both grants carry the same root id as well as the
// same directory identity. The repeat must pass silently, without an issue.
TEST(ScannerWalkTest, SameRootTwiceCountsOnce) {
    TempDir dir;
    dir.file("f", "abc");
    Scanner scanner = make_scanner({dir.path(), dir.path()});
    run_to_end(scanner);
    EXPECT_EQ(scanner.snapshot().fileCount, 1u);
    EXPECT_TRUE(scanner.snapshot().issues.empty());
}

// A chain 300 folders deep: the folder met with 256 directories open is
// reported and not entered, and a sibling beside it is still walked.
TEST(ScannerWalkTest, DeepTreeStopsAtTheStackLimit) {
    TempDir dir;
    std::string relative = "d";
    dir.folder(relative);
    std::string at256;
    // Level 1 exists before the loop, so at each pass relative names a folder exactly level
    // folders below the root. The root and levels 1 to 255 make 256 open directories, which is why
    // the folder at level 256 is the first one refused. The sibling file goes into level 255,
    // right beside that folder.
    for (int level = 2; level <= 300; ++level) {
        relative += "/d";
        dir.folder(relative);
        if (level == 256) at256 = dir / relative;
        if (level == 255) dir.file(relative + "/sibling-file", "s");
    }
    dir.file(relative + "/too-deep", "t");

    Scanner scanner = make_scanner({dir.path()});
    run_to_end(scanner);
    ASSERT_TRUE(scanner.completed());
    const ScanSnapshot& snapshot = scanner.snapshot();
    // One issue with a count of 1 covers the whole branch that was cut off; the 44 folders from
    // level 257 to 300 are never met, so they are not reported.
    ASSERT_EQ(snapshot.issues.size(), 1u);
    EXPECT_EQ(snapshot.issues[0].kind, IssueKind::ResourceLimit);
    EXPECT_EQ(snapshot.issues[0].count, 1u);
    ASSERT_EQ(snapshot.skippedLocations.size(), 1u);
    EXPECT_EQ(snapshot.skippedLocations[0].path, at256);
    EXPECT_EQ(snapshot.fileCount, 1u);  // the sibling, never the file below the limit
    EXPECT_EQ(snapshot.coverage, Coverage::Partial);
}

TEST(ScannerWalkTest, LinksAndSpecialFilesAreReportedNotFollowed) {
    TempDir dir;
    dir.folder("target");
    dir.file("target/f", std::string(3000, 'x'));
    dir.link("target", "to-dir");
    dir.link("target/f", "to-file");
    // Opening a FIFO for reading normally blocks until a writer appears, so a walk that opened it
    // like a regular file would hang here.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

    Scanner scanner = make_scanner({dir.path()});
    run_to_end(scanner);
    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_EQ(snapshot.fileCount, 1u);
    EXPECT_EQ(snapshot.allocatedBytes, allocated_of(dir / "target/f"));
    // Both links point inside the root, at a file that is counted anyway, so the file count alone
    // could not show how links are treated. The issue counts and the skipped paths do.
    EXPECT_EQ(issue_count(snapshot, IssueKind::Symlink), 2u);
    EXPECT_EQ(issue_count(snapshot, IssueKind::Unsupported), 1u);
    // The five are target, target/f, to-dir, to-file and pipe: skipped entries count as examined,
    // the root does not.
    EXPECT_EQ(snapshot.examinedItems, 5u);
    std::set<std::string> paths;
    for (const SkippedLocation& location : snapshot.skippedLocations) paths.insert(location.path);
    EXPECT_EQ(paths, (std::set<std::string>{dir / "to-dir", dir / "to-file", dir / "pipe"}));
    // Boundary rules still leave the coverage partial: something was not walked.
    EXPECT_EQ(snapshot.coverage, Coverage::Partial);
}

// The allocated total equals the sum, over distinct regular files, of the
// allocated blocks times 512, with sparse, empty and hard-linked files.
TEST(ScannerWalkTest, AllocatedTotalEqualsTheDistinctFilesBlocks) {
    TempDir dir;
    dir.folder("docs");
    dir.folder("docs/deep");
    dir.folder("media");
    dir.file("empty");
    dir.file("docs/empty-too");
    dir.file("docs/small", "hello");
    dir.file("docs/deep/medium", std::string(70000, 'm'));
    hard_link(dir / "docs/deep/medium", dir / "media/medium-link");
    hard_link(dir / "docs/small", dir / "small-link");
    {
        // Sparse: 64 MiB long, one block written in the middle.
        const int fd = ::open((dir / "media/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data, so only the byte written at 32 MiB needs
        // a block. A walk that summed file lengths would be off by nearly 64 MiB.
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ASSERT_EQ(::pwrite(fd, "z", 1, 32 << 20), 1);
        ::close(fd);
    }

    // Keyed by device and inode, so hard links fall together: the seven names below leave five
    // entries, as medium-link and small-link overwrite the entries of their originals with equal
    // values. The map's size then serves as the expected file count.
    std::map<std::pair<dev_t, ino_t>, std::uint64_t> distinct;
    for (const char* name : {"empty", "docs/empty-too", "docs/small", "docs/deep/medium", "media/medium-link",
                             "small-link", "media/sparse"}) {
        struct stat status {};
        ASSERT_EQ(::lstat((dir / name).c_str(), &status), 0);
        distinct[{status.st_dev, status.st_ino}] = static_cast<std::uint64_t>(status.st_blocks) * 512;
    }
    std::uint64_t expected = 0;
    for (const auto& [identity, bytes] : distinct) expected += bytes;
    // On a file system without holes the file would take up its full length, and the comparison
    // below could no longer tell allocated blocks from length.
    ASSERT_LT(expected, 64u << 20);  // the sparse file really is sparse

    Scanner scanner = make_scanner({dir.path()});
    run_to_end(scanner);
    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_EQ(snapshot.allocatedBytes, expected);
    EXPECT_EQ(snapshot.fileCount, distinct.size());
    EXPECT_EQ(snapshot.accounting, Accounting::AllocatedUpperBound);
    EXPECT_EQ(snapshot.coverage, Coverage::Complete);
}

// Every regular file is counted; only the first 512 are retained as items,
// and an item's id is the one its tree entry carries.
TEST(ScannerWalkTest, The513thFileIsCountedButNotRetained) {
    // One file more than the sample holds: 513 counted, 512 retained, 1 omitted. The count and the
    // sample must stay independent, so a full sample never lowers the totals.
    TempDir dir;
    for (int i = 0; i < 513; ++i) dir.file("f" + std::to_string(i), "x");
    Scanner scanner = make_scanner({dir.path()});
    run_to_end(scanner);
    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_EQ(snapshot.fileCount, 513u);
    EXPECT_EQ(snapshot.items.size(), 512u);
    EXPECT_EQ(snapshot.omittedItems, 1u);

    // Directory order is not fixed, so the test can't know which file comes first. It takes the
    // item's own path and checks the other fields against a fresh lstat of it.
    const ScanItem& item = snapshot.items.front();
    struct stat status {};
    ASSERT_EQ(::lstat(item.displayPath.c_str(), &status), 0);
    // The id joins the session id, which make_scanner sets to "session", with the device and inode
    // numbers. It therefore names the file and not one of its paths.
    EXPECT_EQ(item.id, "session:" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
    EXPECT_EQ(item.rootId, "root-" + dir.path());
    EXPECT_EQ(item.allocatedBytes, static_cast<std::uint64_t>(status.st_blocks) * 512);
    EXPECT_EQ(item.accounting, Accounting::AllocatedUpperBound);
    EXPECT_FALSE(item.placeholder);
}

// The test keeps its own pointer to the clock so that it can move time between steps. perReading
// is zero, so reading the clock adds nothing and the elapsed time comes out at exactly 42 ms.
TEST(ScannerWalkTest, ProgressReportsTheTopLevelEntryAndCounters) {
    TempDir dir;
    dir.folder("only");
    dir.file("only/f", std::string(4096, 'q'));
    auto clock = std::make_shared<ManualClock>();
    Scanner scanner = make_scanner({dir.path()}, {}, clock);
    const std::atomic<bool> cancel{false};
    scanner.advance(cancel);
    // The clock moves after the first step, so the 42 ms fall inside the walk and not before it.
    clock->now += std::chrono::milliseconds(42);
    run_to_end(scanner);

    const ScanProgress progress = scanner.progress();
    EXPECT_EQ(progress.sessionId, "session");
    EXPECT_EQ(progress.currentTopLevel, std::optional<std::string>("only"));
    // The folder and the file in it; the root is not an examined item.
    EXPECT_EQ(progress.examinedItems, 2u);
    EXPECT_EQ(progress.filesCounted, 1u);
    EXPECT_EQ(progress.allocatedBytes, scanner.snapshot().allocatedBytes);
    EXPECT_EQ(progress.elapsedMs, 42u);
    // The completion time is the wall clock's reading, which ManualClock keeps apart from the
    // monotonic one; the 42 ms do not touch it.
    EXPECT_EQ(scanner.completed_at(), std::optional<std::int64_t>(1'700'000'000));
}

// Bytes go to the category of the folder a file lies in.
TEST(ScannerWalkTest, FileBytesGoToTheirFoldersCategory) {
    TempDir dir;
    dir.folder(".cache");
    dir.folder("Videos");
    dir.file(".cache/c", std::string(20000, 'c'));
    dir.file("Videos/v", std::string(40000, 'v'));
    dir.file("loose", std::string(8000, 'l'));

    Scanner scanner = make_scanner({dir.path()});
    // The temporary folder stands in as the home, so .cache and Videos are judged by their place
    // directly below it. It is set before the first step, ahead of any file being counted. The
    // loose file lies in the home itself and falls into no category.
    scanner.with_home(dir.path());
    run_to_end(scanner);
    const ContentView view = scanner.content_view();
    EXPECT_EQ(view.totals.get(ContentCategory::Caches), allocated_of(dir / ".cache/c"));
    EXPECT_EQ(view.totals.get(ContentCategory::Media), allocated_of(dir / "Videos/v"));
    EXPECT_EQ(view.totals.get(ContentCategory::Unclassified), allocated_of(dir / "loose"));
    EXPECT_FALSE(view.totals.overflowed());

    // One root, so one volume: its figures come from the file system.
    ASSERT_TRUE(view.volume.has_value());
    struct statvfs statistics {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &statistics), 0);
    // statvfs counts f_blocks in units of f_frsize, not f_bsize, so f_frsize is the factor that
    // gives bytes.
    EXPECT_EQ(view.volume->capacityBytes,
              static_cast<std::uint64_t>(statistics.f_blocks) * statistics.f_frsize);
}

// No step is run: both scopes come from what the scanner was built with. The cleanup scope
// flattens an exclusion into its own path followed by its aliases, while the other scope keeps it
// as one object.
TEST(ScannerWalkTest, ScopesListRootsAndEveryExcludedPath) {
    TempDir dir;
    dir.folder("x");
    Exclusion exclusion = exclusion_for(dir / "x");
    exclusion.add_alias("/alias/x");
    // The braced list copies the exclusion, so the local one is still intact for the comparison at
    // the end.
    Scanner scanner = make_scanner({dir.path()}, {exclusion});
    const CleanupScope cleanup = scanner.cleanup_scope();
    EXPECT_EQ(cleanup.roots, std::vector<std::string>{dir.path()});
    EXPECT_EQ(cleanup.exclusions, (std::vector<std::string>{dir / "x", "/alias/x"}));
    const Scope scope = scanner.scope();
    ASSERT_EQ(scope.exclusions.size(), 1u);
    EXPECT_EQ(scope.exclusions[0], exclusion);
}

}  // namespace
}  // namespace mvengine::scanner
