// Tests of the bounded step: the entry and time bounds (with a clock the
// test drives), cancellation between polls, and the re-checks at the start
// of a step that end or abandon a walk whose exclusions, root or open
// folders changed under it.
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scan/scanner_test_support.h"

namespace mvengine::scanner {
namespace {

using namespace testing;

void fill(const TempDir& dir, const std::string& folder, int files) {
    dir.folder(folder);
    for (int i = 0; i < files; ++i) dir.file(folder + "/f" + std::to_string(i), "x");
}

TEST(ScannerStepTest, EachStepReadsAtMost128Entries) {
    TempDir dir;
    fill(dir, "a", 300);
    fill(dir, "b", 200);
    Scanner scanner = make_scanner({dir.path()});  // the clock never moves
    const std::atomic<bool> cancel{false};

    std::vector<std::uint64_t> perStep;
    std::uint64_t before = 0;
    while (!scanner.finished()) {
        scanner.advance(cancel);
        perStep.push_back(scanner.progress().examinedItems - before);
        before = scanner.progress().examinedItems;
        ASSERT_LT(perStep.size(), 100u);
    }
    EXPECT_EQ(before, 502u);  // two folders and 500 files
    for (std::size_t i = 0; i < perStep.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(perStep[i], maxEntriesPerStep);
    }
    // With time standing still only the entry bound ends a step, so every
    // step but the last reads exactly 128.
    EXPECT_EQ(perStep.front(), maxEntriesPerStep);
    EXPECT_EQ(perStep.size(), 502u / maxEntriesPerStep + 1);
}

// A clock that moves 6 ms at every reading: once a step has walked its
// minimum, the bound ends it at the next entry.
TEST(ScannerStepTest, AStepEndsWhenFiveMillisecondsHavePassed) {
    TempDir dir;
    fill(dir, "a", 40);
    auto clock = std::make_shared<ManualClock>();
    clock->perReading = std::chrono::milliseconds(6);
    Scanner scanner = make_scanner({dir.path()}, {}, clock);
    const std::atomic<bool> cancel{false};

    scanner.advance(cancel);
    EXPECT_EQ(scanner.progress().examinedItems, minEntriesPerStep);
    scanner.advance(cancel);
    EXPECT_EQ(scanner.progress().examinedItems, 2 * minEntriesPerStep);
    run_to_end(scanner);
    EXPECT_EQ(scanner.snapshot().fileCount, 40u);

    // Just under the bound the step goes on.
    TempDir other;
    fill(other, "a", 40);
    auto slow = std::make_shared<ManualClock>();
    slow->perReading = std::chrono::microseconds(100);
    Scanner fast = make_scanner({other.path()}, {}, slow);
    fast.advance(cancel);
    EXPECT_TRUE(fast.finished());
}

// Status queries that each cost time (a network or FUSE root, heavy
// input/output pressure): the re-checks at the start of a step must not eat
// the step's time so that it reads one entry, and they must not re-examine a
// deep chain of open folders for every entry.
class SlowStatus final : public platform::FaultInjector {
public:
    explicit SlowStatus(ManualClock& clock) : clock_(clock) {}
    int before_call(const platform::CallSite& site) override {
        if (site.call == platform::SystemCall::Status) {
            ++statusQueries;
            clock_.now += std::chrono::microseconds(20);
        }
        return 0;
    }
    std::uint64_t statusQueries = 0;

private:
    ManualClock& clock_;
};

TEST(ScannerStepTest, ADeepTreeOnSlowMetadataStillWalksWholeSteps) {
    TempDir dir;
    constexpr int depth = 250;
    constexpr int filesPerLevel = 8;
    std::string folder;
    for (int level = 0; level < depth; ++level) {
        folder += (level ? "/d" : "d");
        dir.folder(folder);
        for (int i = 0; i < filesPerLevel; ++i) dir.file(folder + "/f" + std::to_string(i), "x");
    }
    const std::uint64_t entries = depth * (filesPerLevel + 1);

    auto clock = std::make_shared<ManualClock>();
    Scanner scanner = make_scanner({dir.path()}, {}, clock);
    SlowStatus slow(*clock);
    std::uint64_t polls = 0;
    {
        const platform::ScopedFaultInjector installed(slow);
        const std::atomic<bool> cancel{false};
        while (!scanner.finished()) {
            scanner.advance(cancel);
            ASSERT_LT(++polls, entries) << "a step read almost nothing";
        }
    }
    EXPECT_EQ(scanner.progress().examinedItems, entries);
    EXPECT_EQ(scanner.snapshot().fileCount, static_cast<std::uint64_t>(depth * filesPerLevel));
    // Close to one poll per 128 entries, and a bounded number of status
    // queries per entry however deep the walk goes.
    EXPECT_LE(polls, 2 * (entries / maxEntriesPerStep + 1)) << polls << " polls";
    EXPECT_LE(slow.statusQueries, 4 * entries) << slow.statusQueries << " status queries";
}

TEST(ScannerStepTest, CancelBetweenPollsEndsTheWalkWithoutFinalizing) {
    TempDir dir;
    fill(dir, "a", 300);
    Scanner scanner = make_scanner({dir.path()});
    std::atomic<bool> cancel{false};
    scanner.advance(cancel);
    ASSERT_FALSE(scanner.finished());
    ASSERT_GT(scanner.open_directories(), 0u);
    const std::uint64_t examined = scanner.progress().examinedItems;

    cancel.store(true, std::memory_order_release);
    scanner.advance(cancel);
    EXPECT_TRUE(scanner.finished());
    EXPECT_FALSE(scanner.completed());
    EXPECT_EQ(scanner.open_directories(), 0u);
    EXPECT_EQ(scanner.progress().examinedItems, examined);  // not one more entry
    EXPECT_EQ(scanner.ready_tree(cancel).error(), EngineError::InvalidSession);
    EXPECT_EQ(scanner.refine({}, cancel).error(), EngineError::InvalidSession);

    // Once finished, a step does nothing.
    scanner.advance(cancel);
    EXPECT_EQ(scanner.progress().examinedItems, examined);
}

TEST(ScannerStepTest, FinishClosesTheWalk) {
    TempDir dir;
    fill(dir, "a", 300);
    Scanner scanner = make_scanner({dir.path()});
    const std::atomic<bool> cancel{false};
    scanner.advance(cancel);
    scanner.finish();
    EXPECT_TRUE(scanner.finished());
    EXPECT_EQ(scanner.open_directories(), 0u);
    EXPECT_EQ(scanner.ready_tree(cancel).error(), EngineError::NotReady);
}

// Renaming an excluded folder while the walk runs: the next step notices,
// reports the change and completes the scan with what was gathered.
TEST(ScannerStepTest, RenamedExclusionEndsTheWalkAsChanged) {
    TempDir dir;
    fill(dir, "a", 300);
    dir.folder("excluded");
    Scanner scanner = make_scanner({dir.path()}, {exclusion_for(dir / "excluded")});
    const std::atomic<bool> cancel{false};
    scanner.advance(cancel);
    ASSERT_FALSE(scanner.finished());
    const std::uint64_t counted = scanner.snapshot().fileCount;

    ASSERT_EQ(::rename((dir / "excluded").c_str(), (dir / "moved").c_str()), 0);
    scanner.advance(cancel);
    ASSERT_TRUE(scanner.completed());
    const ScanSnapshot& snapshot = scanner.snapshot();
    EXPECT_EQ(issue_count(snapshot, IssueKind::Changed), 1u);
    EXPECT_EQ(snapshot.fileCount, counted);
    EXPECT_EQ(snapshot.reclaimableConfidence, ReclaimConfidence::Preliminary);
    EXPECT_EQ(snapshot.coverage, Coverage::Partial);
    EXPECT_TRUE(scanner.ready_tree(cancel).has_value());
}

// The root's path no longer leads to the authorized folder, whether the
// folder itself was replaced or a folder above it now leads there only
// through a link: the next step ends the walk with one change.
TEST(ScannerStepTest, RootPathChangeEndsTheWalkAsChanged) {
    const struct {
        const char* label;
        std::function<void(const TempDir&)> change;
    } cases[] = {
        {"root replaced",
         [](const TempDir& dir) {
             ASSERT_EQ(::rename((dir / "above/root").c_str(), (dir / "above/old-root").c_str()), 0);
             dir.folder("above/root");
         }},
        {"folder above moved behind a link",
         [](const TempDir& dir) {
             ASSERT_EQ(::rename((dir / "above").c_str(), (dir / "moved").c_str()), 0);
             dir.link("moved", "above");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        dir.folder("above");
        dir.folder("above/root");
        fill(dir, "above/root/a", 300);
        Scanner scanner = make_scanner({dir / "above/root"});
        const std::atomic<bool> cancel{false};
        scanner.advance(cancel);
        ASSERT_FALSE(scanner.finished());

        c.change(dir);
        scanner.advance(cancel);
        ASSERT_TRUE(scanner.completed());
        EXPECT_EQ(issue_count(scanner.snapshot(), IssueKind::Changed), 1u);
        EXPECT_EQ(scanner.open_directories(), 0u);
    }
}

// A folder of the open chain moved away between two steps: the rest of that
// root is abandoned with one change, and the next root is walked in full.
TEST(ScannerStepTest, ChangedChainAbandonsTheRootAndGoesOn) {
    TempDir dir;
    dir.folder("first");
    fill(dir, "first/sub", 300);
    fill(dir, "second", 3);
    Scanner scanner = make_scanner({dir / "first", dir / "second"});
    const std::atomic<bool> cancel{false};
    scanner.advance(cancel);
    ASSERT_EQ(scanner.open_directories(), 2u);

    ASSERT_EQ(::rename((dir / "first/sub").c_str(), (dir / "first/gone").c_str()), 0);
    dir.folder("first/sub");
    run_to_end(scanner);
    ASSERT_TRUE(scanner.completed());
    const ScanSnapshot& snapshot = scanner.snapshot();
    ASSERT_EQ(snapshot.issues.size(), 1u);
    EXPECT_EQ(snapshot.issues[0].kind, IssueKind::Changed);
    EXPECT_EQ(snapshot.issues[0].rootId, "root-" + (dir / "first"));
    EXPECT_EQ(snapshot.fileCount, 127u + 3u);  // the first step's files, then all of the second root
}

// The folder being read is still at its path, but the folder above it was
// moved away and another one put in its place, into which the inner folder
// was moved: the inner folder's entries are where its path says, but the
// rest of the moved folder must not be counted under a path that now leads
// elsewhere. The walk notices on its way back up.
TEST(ScannerStepTest, ParentReplacedAroundTheOpenFolderIsNoticedOnTheWayBack) {
    TempDir dir;
    dir.folder("root");
    fill(dir, "root/a", 50);
    fill(dir, "root/a/b", 300);
    Scanner scanner = make_scanner({dir / "root"});
    const std::atomic<bool> cancel{false};
    scanner.advance(cancel);
    ASSERT_EQ(scanner.open_directories(), 3u) << "the first step ends inside root/a/b";

    ASSERT_EQ(::rename((dir / "root/a").c_str(), (dir / "root/old").c_str()), 0);
    dir.folder("root/a");
    ASSERT_EQ(::rename((dir / "root/old/b").c_str(), (dir / "root/a/b").c_str()), 0);
    run_to_end(scanner);
    ASSERT_TRUE(scanner.completed());
    const ScanSnapshot& snapshot = scanner.snapshot();
    ASSERT_EQ(snapshot.issues.size(), 1u);
    EXPECT_EQ(snapshot.issues[0].kind, IssueKind::Changed);
    EXPECT_GE(snapshot.fileCount, 300u) << "every file of root/a/b, which stayed at its path";
}

}  // namespace
}  // namespace mvengine::scanner
