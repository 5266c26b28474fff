// Tests of what a walk reports instead of counting: unreadable folders (read
// by an unprivileged child process, since the tests run as root), the caps
// on retained locations, failures injected through the platform's seam, byte
// totals that overflow, placeholders, and mount boundaries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/status.h"
#include "platform/volume.h"
#include "scan/scanner_test_support.h"

namespace mvengine::scanner {
namespace {

using namespace testing;
using platform::ScopedFaultInjector;
using platform::SystemCall;

// What the unprivileged child reports back through a pipe.
struct UnreadableSummary {
    // The struct crosses the pipe as raw bytes, so it may hold only plain values. A string or
    // vector would arrive as a pointer into the child's memory.
    std::uint64_t skippedCount = 0;
    // Locations kept with their path; together with `omitted` they make up `skippedCount`.
    std::uint64_t retained = 0;
    std::uint64_t omitted = 0;
    // Rows of the issue list, one for each root and kind, as against `firstIssueCount`, the number
    // of issues gathered in the first row.
    std::uint64_t issueRows = 0;
    std::uint64_t firstIssueCount = 0;
    std::uint64_t fileCount = 0;
    std::uint64_t unreadableRows = 0;
    // Starts as a kind the test does not expect, so a child that saw no issue cannot pass by
    // default.
    IssueKind firstIssueKind = IssueKind::Io;
    bool completed = false;
    bool firstPathIsALockedFolder = false;
};

TEST(ScannerIssuesTest, ThousandUnreadableFoldersKeepTheFirst200Locations) {
    TempDir dir;
    // The child runs as another user and has to be able to enter and list the temporary folder
    // itself; otherwise the root would be the one unreadable folder.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Mode 0 keeps the unprivileged child out. Root would pass straight through, which is why the
    // walk is not run in this process.
    for (int i = 0; i < 1000; ++i) dir.folder("locked" + std::to_string(i), 0);
    dir.file("readable", "r");
    ASSERT_EQ(::chmod((dir / "readable").c_str(), 0644), 0);
    Scanner scanner = make_scanner({dir.path()});

    int channel[2];
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    // The walk runs in a child process, so what it does to `scanner` never shows here. Everything
    // the test checks has to travel through the pipe.
    const int exitCode = platform::testing::run_as_unprivileged([&] {
        const std::atomic<bool> cancel{false};
        run_to_end(scanner, cancel);
        const ScanSnapshot& snapshot = scanner.snapshot();
        UnreadableSummary summary;
        summary.skippedCount = snapshot.skippedCount;
        summary.retained = snapshot.skippedLocations.size();
        summary.omitted = snapshot.skippedLocationsOmitted;
        summary.issueRows = snapshot.issues.size();
        if (!snapshot.issues.empty()) {
            summary.firstIssueCount = snapshot.issues[0].count;
            summary.firstIssueKind = snapshot.issues[0].kind;
        }
        summary.fileCount = snapshot.fileCount;
        summary.completed = scanner.completed();
        summary.firstPathIsALockedFolder =
            !snapshot.skippedLocations.empty() &&
            snapshot.skippedLocations[0].path.starts_with(dir.path() + "/locked");
        auto tree = scanner.ready_tree(cancel);
        if (tree) {
            auto treemap = tree->get().treemap("session", "session:dir:1", 16);
            // The treemap may list just some of its unreadable folders and give the rest as a
            // number, so the two are added to compare with all 1,000.
            if (treemap) summary.unreadableRows = treemap->unreadable.size() + treemap->unreadableOmitted;
        }
        // The summary is far smaller than a pipe's buffer, so the write completes although the
        // parent reads only after the child has ended. A short write turns into a failing exit
        // code.
        return ::write(channel[1], &summary, sizeof summary) == sizeof summary ? 0 : 1;
    });
    ::close(channel[1]);
    // With the parent's own write end closed, a child that ended without writing makes the read
    // return 0 instead of waiting forever.
    UnreadableSummary summary;
    const ::ssize_t received = ::read(channel[0], &summary, sizeof summary);
    ::close(channel[0]);
    ASSERT_EQ(exitCode, 0) << "the child could not drop to the unprivileged user or report";
    ASSERT_EQ(received, static_cast<::ssize_t>(sizeof summary));

    EXPECT_TRUE(summary.completed);
    EXPECT_EQ(summary.skippedCount, 1000u);
    EXPECT_EQ(summary.retained, 200u);
    // 1,000 skipped less the 200 kept. The count of skipped items goes on after the list is full.
    EXPECT_EQ(summary.omitted, 800u);
    EXPECT_EQ(summary.issueRows, 1u);
    EXPECT_EQ(summary.firstIssueKind, IssueKind::PermissionDenied);
    EXPECT_EQ(summary.firstIssueCount, 1000u);
    EXPECT_EQ(summary.fileCount, 1u);
    EXPECT_EQ(summary.unreadableRows, 1000u);
    EXPECT_TRUE(summary.firstPathIsALockedFolder);
}

// Symbolic links lose nothing; where data went missing must stay visible
// however many links came first (a startup disk's "/etc" holds hundreds).
TEST(ScannerIssuesTest, LocationsThatLostDataComeBeforeLinkNotes) {
    TempDir dir;
    Scanner scanner = make_scanner({dir.path()});
    // More links than the list can hold, all noted before the first loss. The issues are fed in
    // directly, without a walk, so their order is exact.
    for (int i = 0; i < 250; ++i) scanner.issue_at(IssueKind::Symlink, "/etc/link" + std::to_string(i));
    scanner.issue_at(IssueKind::PermissionDenied, "/root");
    scanner.issue_at(IssueKind::OtherVolume, "/boot/efi");
    scanner.issue_at(IssueKind::Symlink, "/etc/late-link");
    scanner.issue_at(IssueKind::ResourceLimit, "/var/deep");

    const ScanSnapshot& snapshot = scanner.snapshot();
    ASSERT_EQ(snapshot.skippedLocations.size(), maxRetainedLocations);
    // 250 links, three losses and the late link are 254 locations: 200 kept and 54 left out, but
    // none lost from the count.
    EXPECT_EQ(snapshot.skippedLocations.size() + snapshot.skippedLocationsOmitted, snapshot.skippedCount);
    std::vector<std::string> first;
    for (std::size_t i = 0; i < 3; ++i) first.push_back(snapshot.skippedLocations[i].path);
    // The losses move ahead of the links and keep the order in which they were met among
    // themselves.
    EXPECT_EQ(first, (std::vector<std::string>{"/root", "/boot/efi", "/var/deep"}));
    // The notes kept are the first ones met, in order; the later ones are
    // left out, the one after the losses included.
    EXPECT_EQ(snapshot.skippedLocations[3].path, "/etc/link0");
    // Three places go to the losses, which leaves 197 of the 200 for links: link0 to link196. Each
    // loss that came after the list was full therefore pushed out the last link kept.
    EXPECT_EQ(snapshot.skippedLocations.back().path, "/etc/link196");
}

// A location whose path no longer fits the text budget is left out even with
// fewer than 200 retained, and so is every location after it.
TEST(ScannerIssuesTest, LocationTextBudgetLeavesOutEveryLaterLocation) {
    TempDir dir;
    Scanner scanner = make_scanner({dir.path()});
    // The first path takes 200,001 bytes and fits. The second would bring the text to 270,002 and
    // does not, and "/short" is then refused as well, although it would fit by itself.
    scanner.issue_at(IssueKind::Io, "/" + std::string(200'000, 'a'));
    scanner.issue_at(IssueKind::Io, "/" + std::string(70'000, 'b'));
    scanner.issue_at(IssueKind::Changed, "/short");

    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_EQ(snapshot.skippedLocations.size(), 1u);
    EXPECT_EQ(snapshot.skippedLocationsOmitted, 2u);
    EXPECT_EQ(snapshot.skippedCount, 3u);
    EXPECT_EQ(snapshot.skippedLocations.size() + snapshot.skippedLocationsOmitted, snapshot.skippedCount);
    ASSERT_EQ(snapshot.issues.size(), 2u);
    // The rows count issues and not kept locations, so the left-out "b" path still raises Io to 2
    // and "/short" still has its row.
    EXPECT_EQ(snapshot.issues[0], (ScanIssue{"root-" + dir.path(), IssueKind::Io, 2}));
    EXPECT_EQ(snapshot.issues[1], (ScanIssue{"root-" + dir.path(), IssueKind::Changed, 1}));
    EXPECT_EQ(snapshot.coverage, Coverage::Partial);
}

TEST(ScannerIssuesTest, LocationPathsAreDecodedWithReplacement) {
    TempDir dir;
    Scanner scanner = make_scanner({dir.path()});
    // The byte FF never occurs in valid UTF-8. It becomes EF BF BD, the replacement character
    // U+FFFD, so the path can be shown as text while its other bytes stay as they were.
    scanner.issue_at(IssueKind::Io, std::string("/bad\xFFname"));
    EXPECT_EQ(scanner.snapshot().skippedLocations.at(0).path, "/bad\xEF\xBF\xBDname");
}

TEST(ScannerIssuesTest, IssueRowsArePerRootAndKind) {
    TempDir dir;
    dir.folder("one");
    dir.folder("two");
    // The links point at a name that need not exist: a link is reported as a link and its target
    // plays no part.
    dir.link("/nowhere", "one/link");
    dir.link("/nowhere", "two/link-a");
    dir.link("/nowhere", "two/link-b");
    Scanner scanner = make_scanner({dir / "one", dir / "two"});
    run_to_end(scanner);
    const ScanSnapshot& snapshot = scanner.snapshot();
    ASSERT_EQ(snapshot.issues.size(), 2u);
    // The same kind in two roots gives two rows, in the order of the roots, and not one row with a
    // count of 3.
    EXPECT_EQ(snapshot.issues[0], (ScanIssue{"root-" + (dir / "one"), IssueKind::Symlink, 1}));
    EXPECT_EQ(snapshot.issues[1], (ScanIssue{"root-" + (dir / "two"), IssueKind::Symlink, 2}));
}

TEST(ScannerIssuesTest, IssueKindOfPlatformFailures) {
    using platform::PlatformError;
    // An object that has gone or turned out to be something else is Changed, a refusal is
    // PermissionDenied and a lack of descriptors is ResourceLimit. Errors that fit none of the
    // groups, such as ELOOP, fall to Io.
    const struct {
        PlatformError error;
        IssueKind kind;
    } cases[] = {
        {PlatformError::from_errno(ENOENT), IssueKind::Changed},
        {PlatformError::from_errno(ENOTDIR), IssueKind::Changed},
        {PlatformError::invalid_data(), IssueKind::Changed},
        {PlatformError::not_a_directory(), IssueKind::Changed},
        {PlatformError::from_errno(EACCES), IssueKind::PermissionDenied},
        {PlatformError::from_errno(EPERM), IssueKind::PermissionDenied},
        {PlatformError::unsupported(), IssueKind::CloudOnly},
        {PlatformError::from_errno(EMFILE), IssueKind::ResourceLimit},
        {PlatformError::from_errno(ENFILE), IssueKind::ResourceLimit},
        {PlatformError::from_errno(EIO), IssueKind::Io},
        {PlatformError::from_errno(ELOOP), IssueKind::Io},
        {PlatformError::invalid_input(), IssueKind::Io},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.error));
        EXPECT_EQ(issue_kind(c.error), c.kind);
    }
}

// A failed status query of an entry: the kind follows the failure, and only
// unreadable kinds leave a row in the tree.
TEST(ScannerIssuesTest, FailedStatusOfAnEntry) {
    const struct {
        int errorNumber;
        IssueKind kind;
        bool unreadableRow;
    } cases[] = {
        {EACCES, IssueKind::PermissionDenied, true},
        {EIO, IssueKind::Io, true},
        {ENOENT, IssueKind::Changed, false},
        {EMFILE, IssueKind::ResourceLimit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        TempDir dir;
        dir.file("victim", "v");
        dir.file("fine", "f");
        StatusRewriter injector;
        // Fails only the status query for this name, so "fine" beside it shows that the walk goes
        // on after the failure.
        injector.fail(SystemCall::Status, "victim", c.errorNumber);
        Scanner scanner = make_scanner({dir.path()});
        {
            // Installed for the walk alone; the snapshot and the treemap below are read with the
            // injector gone.
            ScopedFaultInjector installed(injector);
            run_to_end(scanner);
        }
        const ScanSnapshot& snapshot = scanner.snapshot();
        // Only "fine" is counted. The victim is reported with its location but adds nothing to the
        // files.
        EXPECT_EQ(snapshot.fileCount, 1u);
        ASSERT_EQ(snapshot.issues.size(), 1u);
        EXPECT_EQ(snapshot.issues[0].kind, c.kind);
        EXPECT_EQ(snapshot.skippedLocations.at(0).path, dir / "victim");
        const std::atomic<bool> cancel{false};
        auto treemap = scanner.ready_tree(cancel)->get().treemap("session", "session:dir:1", 16);
        ASSERT_TRUE(treemap.has_value());
        EXPECT_EQ(treemap->unreadable.size(), c.unreadableRow ? 1u : 0u);
    }
}

TEST(ScannerIssuesTest, FailedOpenOfAFolder) {
    const struct {
        int errorNumber;
        IssueKind kind;
        bool unreadableRow;
    } cases[] = {
        {EACCES, IssueKind::PermissionDenied, true},
        {EIO, IssueKind::Io, true},
        {EMFILE, IssueKind::ResourceLimit, false},
        {ENOENT, IssueKind::Changed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        TempDir dir;
        dir.folder("sub");
        dir.file("sub/inside", "i");
        StatusRewriter injector;
        // Here the folder's status can be read and it is the open that fails, so the walk knows of
        // the folder but not of what is in it.
        injector.fail(SystemCall::Open, "sub", c.errorNumber);
        Scanner scanner = make_scanner({dir.path()});
        {
            ScopedFaultInjector installed(injector);
            run_to_end(scanner);
        }
        const ScanSnapshot& snapshot = scanner.snapshot();
        // "sub/inside" is the only file and lies behind the failed open, so nothing is counted,
        // and the one issue stands for the whole folder.
        EXPECT_EQ(snapshot.fileCount, 0u);
        ASSERT_EQ(snapshot.issues.size(), 1u);
        EXPECT_EQ(snapshot.issues[0].kind, c.kind);
        const std::atomic<bool> cancel{false};
        auto treemap = scanner.ready_tree(cancel)->get().treemap("session", "session:dir:1", 16);
        ASSERT_TRUE(treemap.has_value());
        // The same split as for a failed status: a folder that was refused or hit an I/O error
        // leaves a row, while a full descriptor table or a vanished folder does not.
        EXPECT_EQ(treemap->unreadable.size(), c.unreadableRow ? 1u : 0u);
    }
}

// Fails the n-th refill of any directory stream.
class NthReadFails final : public platform::FaultInjector {
public:
    // `n` counts from 1, across all streams together and not for each folder.
    explicit NthReadFails(unsigned n) : n_(n) {}
    int before_call(const platform::CallSite& site) override {
        if (site.call != SystemCall::ReadDirectory) return 0;
        // The counter goes up on each refill, and only the one that equals `n_` gets an error; 0
        // lets the call go ahead. With 3, refills one and two pass, the third fails with EIO and
        // later ones pass again.
        return ++reads_ == n_ ? EIO : 0;
    }

private:
    unsigned n_;
    // Atomic, so that the count stays exact if directory reads come from more than one thread.
    std::atomic<unsigned> reads_{0};
};

TEST(ScannerIssuesTest, ReadFailurePartWayKeepsWhatWasRead) {
    TempDir dir;
    dir.folder("big");
    // Long names, so that the folder takes several bulk reads.
    for (int i = 0; i < 1000; ++i) dir.file("big/" + std::string(60, 'n') + std::to_string(i), "x");
    // Reads: the root's first, the big folder's first, then its second fails.
    NthReadFails injector(3);
    // A single root, so that the order of the refills, on which the number 3 rests, is known.
    Scanner scanner = make_scanner({dir.path()});
    {
        ScopedFaultInjector installed(injector);
        run_to_end(scanner);
    }
    const ScanSnapshot& snapshot = scanner.snapshot();
    // How many entries one refill brings depends on the system, so the test asks only for some but
    // not all of the 1,000.
    EXPECT_GT(snapshot.fileCount, 0u);
    EXPECT_LT(snapshot.fileCount, 1000u);
    ASSERT_EQ(snapshot.issues.size(), 1u);
    EXPECT_EQ(snapshot.issues[0].kind, IssueKind::Io);
    EXPECT_EQ(snapshot.skippedLocations.at(0).path, dir / "big");
    // A folder that breaks off part way is an issue in a finished scan and does not stop it.
    EXPECT_TRUE(scanner.completed());
}

TEST(ScannerIssuesTest, UnrepresentableBlockCountMakesTheTotalUnknown) {
    TempDir dir;
    dir.folder("first");
    dir.folder("second");
    dir.file("first/huge", "h");
    dir.file("second/a", "a");
    dir.file("second/b", "b");
    StatusRewriter injector;
    // Counted in 512-byte blocks, 2^55 blocks are 2^55 × 2^9 = 2^64 bytes, one more than 64 bits
    // can hold. The block count itself is valid; only its size in bytes cannot be expressed.
    injector.rewrite({.name = "huge", .inode = std::nullopt, .change = [](platform::Stat& status) {
                          status.blocks = std::int64_t{1} << 55;
                      }});
    // The file that overflows lies in the first root, so the second shows what becomes of files
    // met after the total is lost.
    Scanner scanner = make_scanner({dir / "first", dir / "second"});
    {
        ScopedFaultInjector installed(injector);
        run_to_end(scanner);
    }
    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_EQ(snapshot.fileCount, 3u);
    // Unknown is an absent value and not 0 or a wrapped number, in the snapshot and the running
    // progress alike.
    EXPECT_FALSE(snapshot.allocatedBytes.has_value());
    EXPECT_FALSE(scanner.progress().allocatedBytes.has_value());
    EXPECT_EQ(snapshot.accounting, Accounting::Unknown);
    EXPECT_EQ(snapshot.reclaimableConfidence, ReclaimConfidence::Unknown);
    // Three, although only one file was rewritten, so this figure must not be read as the number
    // of files with a size that cannot be expressed.
    EXPECT_EQ(issue_count(snapshot, IssueKind::AccountingOverflow), 3u);
    ASSERT_FALSE(snapshot.items.empty());
    // The file of unknown size is listed first, ahead of the two whose sizes are known.
    EXPECT_EQ(snapshot.items[0].displayPath, dir / "first/huge");
    EXPECT_FALSE(snapshot.items[0].allocatedBytes.has_value());
    EXPECT_EQ(snapshot.items[0].accounting, Accounting::Unknown);
    // The other files' bytes still reach their category.
    EXPECT_EQ(scanner.content_view().totals.get(ContentCategory::Unclassified),
              allocated_of(dir / "second/a") + allocated_of(dir / "second/b"));
}

TEST(ScannerIssuesTest, PlaceholderWithTwoLinksCountsOnceAndIsReportedTwice) {
    TempDir dir;
    dir.file("cloud", std::string(5000, 'c'));
    hard_link(dir / "cloud", dir / "cloud-link");
    // Matched by inode and not by name, so that the flag shows through both links.
    StatusRewriter injector;
    injector.rewrite({.name = std::nullopt,
                      .inode = inode_of(dir / "cloud"),
                      .change = [](platform::Stat& status) { status.flags |= platform::flagDataless; }});
    Scanner scanner = make_scanner({dir.path()});
    {
        ScopedFaultInjector installed(injector);
        run_to_end(scanner);
    }
    const ScanSnapshot& snapshot = scanner.snapshot();
    // One object under two names: the placeholder is counted once, but each name is a place the
    // user may look, so the issue is reported for both.
    EXPECT_EQ(snapshot.placeholderCount, 1u);
    EXPECT_EQ(issue_count(snapshot, IssueKind::CloudOnly), 2u);
    EXPECT_EQ(snapshot.fileCount, 0u);
    // A known 0, because a placeholder adds nothing to the total. Its own item below has no size
    // at all, which does not make the total unknown.
    EXPECT_EQ(snapshot.allocatedBytes, std::optional<std::uint64_t>(0));
    ASSERT_EQ(snapshot.items.size(), 1u);
    EXPECT_TRUE(snapshot.items[0].placeholder);
    EXPECT_FALSE(snapshot.items[0].allocatedBytes.has_value());
    EXPECT_EQ(snapshot.items[0].accounting, Accounting::Unknown);
}

// The mount id of a mount whose type the platform profile passes over, if
// this machine has one.
std::optional<std::uint64_t> passed_over_mount_id() {
    auto mounts = platform::read_mounts();
    // A mount table that cannot be read gives the same answer as one without such a mount, and the
    // caller skips the test in both cases.
    if (!mounts) return std::nullopt;
    for (const platform::MountEntry& mount : *mounts) {
        if (platform::passes_over_mount(mount.file_system_type, mount.mount_point)) return mount.mount_id;
    }
    return std::nullopt;
}

// Mount boundaries, with the mount or device of one folder rewritten: a
// mount the table does not know is another volume; a mount of a pseudo file
// system is passed over as if absent; a new device in the same mount (a
// btrfs subvolume) is walked.
TEST(ScannerIssuesTest, MountBoundaries) {
    // Has to be the id of a mount that really exists here, because an id missing from the mount
    // table is treated as another volume and not passed over.
    const std::optional<std::uint64_t> pseudoMount = passed_over_mount_id();
    if (!pseudoMount) GTEST_SKIP() << "no pseudo file system is mounted here";

    struct Case {
        const char* name;
        // Chooses whether the rewrite finds the folder by its inode or by its name.
        bool byInode;
        std::function<void(platform::Stat&)> change;
        std::uint64_t files;
        // Counts folders as well as files, the scan root itself left out.
        std::uint64_t examined;
        std::uint64_t otherVolume;
    };
    // Beside the folder "boundary" there is always one file. The unknown mount is examined but not
    // entered: 1 file, 2 items. The pseudo mount leaves no trace: 1 file, 1 item. The subvolume is
    // walked: 2 files and the folder, 3 items. Flipping bits of the device with XOR gives a number
    // that is sure to differ from the real one.
    const Case cases[] = {
        {"unknown mount", false, [](platform::Stat& s) { s.mount_id = 0xFFFF'FFFF'FFFF; }, 1, 2, 1},
        {"pseudo mount", false, [&](platform::Stat& s) { s.mount_id = *pseudoMount; }, 1, 1, 0},
        {"subvolume", true, [](platform::Stat& s) { s.device ^= 0x5A5A; }, 2, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.folder("boundary");
        dir.file("boundary/inside", "i");
        dir.file("beside", "b");
        StatusRewriter injector;
        if (c.byInode) {
            // The inode is read before the injector is installed, so it is the folder's real one.
            injector.rewrite({.name = std::nullopt, .inode = inode_of(dir / "boundary"), .change = c.change});
        } else {
            injector.rewrite({.name = "boundary", .inode = std::nullopt, .change = c.change});
        }
        Scanner scanner = make_scanner({dir.path()});
        {
            ScopedFaultInjector installed(injector);
            run_to_end(scanner);
        }
        const ScanSnapshot& snapshot = scanner.snapshot();
        EXPECT_EQ(snapshot.fileCount, c.files);
        EXPECT_EQ(snapshot.examinedItems, c.examined);
        EXPECT_EQ(issue_count(snapshot, IssueKind::OtherVolume), c.otherVolume);
        // The other volume is the only thing skipped, so a pseudo mount leaves no location behind
        // and coverage stays Complete.
        EXPECT_EQ(snapshot.skippedCount, c.otherVolume);
        EXPECT_EQ(snapshot.coverage, c.otherVolume == 0 ? Coverage::Complete : Coverage::Partial);
    }
}

// In a startup-disk session a mount point that is another root of the
// session is walked as that root and not reported; elsewhere it is another
// volume. Either way its files count once.
TEST(ScannerIssuesTest, MountPointThatIsAnotherRootOfAStartupSession) {
    for (const bool startupDisk : {false, true}) {
        SCOPED_TRACE(startupDisk);
        TempDir dir;
        dir.folder("mounted");
        dir.file("mounted/inside", "i");
        dir.file("beside", "b");
        StatusRewriter injector;
        // An id taken to be missing from the mount table, as in the unknown-mount case above, so
        // "mounted" looks like a separate volume below the first root.
        injector.rewrite({.name = "mounted", .inode = std::nullopt, .change = [](platform::Stat& s) {
                              s.mount_id = 0xFFFF'FFFF'FFFF;
                          }});
        // "mounted" is reached in two ways: as an entry of the first root and as a root of its
        // own.
        Scanner scanner = make_scanner({dir.path(), dir / "mounted"});
        // Set before the walk starts, since it decides how the walk judges the mount point when it
        // meets it.
        scanner.set_startup_disk(startupDisk);
        {
            ScopedFaultInjector installed(injector);
            run_to_end(scanner);
        }
        const ScanSnapshot& snapshot = scanner.snapshot();
        // "beside" and "inside" once each. The first root does not enter the mount point in either
        // mode, so "inside" is counted only through its own root.
        EXPECT_EQ(snapshot.fileCount, 2u);
        EXPECT_EQ(issue_count(snapshot, IssueKind::OtherVolume), startupDisk ? 0u : 1u);
    }
}

TEST(ScannerIssuesTest, PassedOverMountsComeFromTheProfile) {
    // Either the type or the place is enough: "nfs4" is passed over under "/srv", and an "ext4"
    // disk is passed over under "/media" or "/mnt". The last rows guard the edges: "/mntdata" and
    // "/run/mediaplayer" only begin like such places, and "fusion" only begins like a "fuse" type.
    const struct {
        const char* type;
        const char* mountPoint;
        bool passedOver;
    } cases[] = {
        {"proc", "/proc", true},
        {"tmpfs", "/tmp", true},
        {"cgroup2", "/sys/fs/cgroup", true},
        {"fuse.sshfs", "/home/a/remote", true},
        {"nfs4", "/srv/share", true},
        {"cifs", "/home/a/share", true},
        {"ext4", "/media/usb", true},
        {"vfat", "/run/media/a/CARD", true},
        {"ext4", "/mnt", true},
        {"ext4", "/mnt/backup", true},
        {"ext4", "/", false},
        {"btrfs", "/home", false},
        {"xfs", "/mntdata", false},
        {"ext4", "/run/mediaplayer", false},
        {"fusion", "/data", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.mountPoint);
        EXPECT_EQ(platform::passes_over_mount(c.type, c.mountPoint), c.passedOver);
    }
}

}  // namespace
}  // namespace mvengine::scanner
