// The destination observer over fixture folders: identities shared between
// the items of one operation, changed fingerprints, both counting
// conventions, the entry, depth and identity limits, a subtree that changes
// while it is walked, a destination that is not the expected object, and the
// estimate reasons.
#include "scan/destination_observer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "platform/volume.h"

namespace mvengine::allocation {
namespace {

using platform::testing::TempDir;

// The device and inode pair that tells one object from another whatever its path. Hard links share
// it, which is how the tests put one file into two items.
struct Identity {
    std::uint64_t device;
    std::uint64_t inode;
};

// Uses lstat, so a symbolic link would yield its own identity and not its target's. Throwing stops
// a test whose fixture is broken before it compares made-up numbers.
Identity identity_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::uint64_t allocated(const std::string& path) {
    return platform::testing::allocated_of(path);
}

// The estimate reasons of a measurement on the fixture's own volume.
std::vector<ObservationEstimate> fixture_reasons(const TempDir& dir) {
    // The list of reasons is part of the compared value, so the expected one has to follow the
    // volume that holds the temporary folder: one reason on APFS, none elsewhere.
    auto space = platform::volume_space(dir.path());
    if (!space) throw std::runtime_error("volume_space failed");
    if (space->is_apfs) return {ObservationEstimate::ApfsSharedExtents};
    return {};
}

// Reads the identity from the path just before observing, so the expected object is the one that
// is there. Tests of a wrong identity or a missing path call the observer directly, because
// identity_of throws when lstat fails.
FrozenObservation observe(DestinationObserver& observer, const std::string& path,
                          CountingConvention convention = CountingConvention::FilesAndLinks) {
    const Identity identity = identity_of(path);
    return observer.observe(path, identity.device, identity.inode, convention);
}

// `subtree` is what the whole item occupies; `contribution` is the part no earlier item of the
// same observer has already brought in. The two differ only when items share identities.
ObservationValue complete(std::uint64_t subtree, std::uint64_t contribution, std::vector<ObservationEstimate> reasons) {
    return ObservationComplete{subtree, contribution, std::move(reasons)};
}

ObservationValue unavailable(ObservationFailure reason) {
    return ObservationUnavailable{reason};
}

TEST(DestinationObserverTest, AnIdentityAnEarlierItemContributedCountsOnlyInTheSubtree) {
    TempDir dir;
    dir.file("moved-file", std::string(6000, 'a'));
    dir.folder("moved-folder");
    // The hard link gives the first item's inode a second name inside the second item, so the
    // folder's walk meets a file the observer already knows.
    ASSERT_EQ(::link((dir / "moved-file").c_str(), (dir / "moved-folder/link").c_str()), 0);
    dir.file("moved-folder/own", std::string(3000, 'b'));
    const auto reasons = fixture_reasons(dir);
    const std::uint64_t shared = allocated(dir / "moved-file");
    const std::uint64_t own = allocated(dir / "moved-folder/own");

    DestinationObserver observer;
    EXPECT_EQ(observe(observer, dir / "moved-file"),
              (FrozenObservation{CountingConvention::FilesAndLinks, complete(shared, shared, reasons)}));
    // If the shared file occupied 8192 bytes and the folder's own file 4096, the subtree would be
    // 12288 and the contribution 4096. Adding up contributions over an operation therefore counts
    // the shared file once.
    EXPECT_EQ(observe(observer, dir / "moved-folder"),
              (FrozenObservation{CountingConvention::FilesAndLinks, complete(shared + own, own, reasons)}));
    EXPECT_EQ(observer.identities(), 3u);  // the file, the folder and its own file
}

TEST(DestinationObserverTest, AnIdentityMetAgainChangedMakesTheLaterObservationUnavailable) {
    TempDir dir;
    dir.file("first", "one");
    dir.folder("second");
    ASSERT_EQ(::link((dir / "first").c_str(), (dir / "second/again").c_str()), 0);

    DestinationObserver observer;
    ASSERT_TRUE(std::holds_alternative<ObservationComplete>(observe(observer, dir / "first").measurement));
    // Writing through the second name changes the one inode behind both. The size goes from 3 to 7
    // bytes, so the status differs even if a coarse clock gives both writes the same time.
    dir.file("second/again", "changed");  // the shared file, rewritten in between
    EXPECT_EQ(observe(observer, dir / "second").measurement, unavailable(ObservationFailure::MetadataOrIdentity));
    // The failed observation added nothing.
    EXPECT_EQ(observer.identities(), 1u);
}

TEST(DestinationObserverTest, FoldersCountOnlyUnderAllEntries) {
    TempDir dir;
    dir.folder("empty");
    DestinationObserver observer;
    // An empty folder under this convention is a complete measurement of zero bytes, which is not
    // the same as an unavailable one.
    EXPECT_EQ(observe(observer, dir / "empty").measurement, complete(0, 0, fixture_reasons(dir)));
    // A fresh observer, so that nothing the first one remembers about this folder can lower the
    // contribution.
    DestinationObserver uninstall;
    const std::uint64_t own = allocated(dir / "empty");
    EXPECT_EQ(observe(uninstall, dir / "empty", CountingConvention::AllEntries),
              (FrozenObservation{CountingConvention::AllEntries, complete(own, own, fixture_reasons(dir))}));
}

TEST(DestinationObserverTest, TheLimitsBoundEachItemAndTheOperation) {
    TempDir dir;
    dir.folder("three");
    dir.file("three/a", "a");
    dir.file("three/b", "b");

    // The folder itself counts as an entry: with "a" and "b" that makes three, exactly the limit,
    // which still passes. Adding "c" makes four and fails. The other limits stay out of reach so
    // that the reported reason can only be this one.
    DestinationObserver entries(ObserverLimits{.entry_limit = 3, .depth_limit = 64, .identity_limit = 100});
    EXPECT_TRUE(std::holds_alternative<ObservationComplete>(observe(entries, dir / "three").measurement));
    dir.file("three/c", "c");
    EXPECT_EQ(observe(entries, dir / "three").measurement, unavailable(ObservationFailure::EntryLimit));

    // The folder now holds four objects counting itself, one more than the identity limit of 3,
    // while the entry limit of 100 is far off.
    DestinationObserver identities(ObserverLimits{.entry_limit = 100, .depth_limit = 64, .identity_limit = 3});
    EXPECT_EQ(observe(identities, dir / "three").measurement, unavailable(ObservationFailure::IdentityLimit));

    // A file 64 levels below the moved folder is measured; one level more is not.
    std::string nested = "deep";
    dir.folder(nested);
    // Starting at 1 adds 63 folders below "deep", so the file placed in the last of them is at
    // level 64.
    for (int level = 1; level < 64; ++level) {
        nested += "/d";
        dir.folder(nested);
    }
    dir.file(nested + "/file", "f");
    DestinationObserver depth;
    EXPECT_TRUE(std::holds_alternative<ObservationComplete>(observe(depth, dir / "deep").measurement));
    // This folder sits at level 64 and its file at level 65, the first level past the default
    // limit.
    dir.folder(nested + "/d");
    dir.file(nested + "/d/file", "f");
    DestinationObserver deeper;
    EXPECT_EQ(observe(deeper, dir / "deep").measurement, unavailable(ObservationFailure::DepthLimit));
    // The defaults are pinned because the depth checks above build their observers without limits
    // and depend on 64.
    EXPECT_EQ(ObserverLimits{}.entry_limit, 500'000u);
    EXPECT_EQ(ObserverLimits{}.depth_limit, 64u);
    EXPECT_EQ(ObserverLimits{}.identity_limit, 500'000u);
}

// Rewrites the file "inner" when its status is taken for the second time:
// between the walk's first look and its check afterwards.
class RewriteOnSecondLook final : public platform::FaultInjector {
public:
    explicit RewriteOnSecondLook(std::string path) : path_(std::move(path)) {}
    // Runs before the status call it is told about, so the second look at "inner" already sees the
    // appended text: 5 bytes where the first look saw 1. Returning 0 lets the real call go ahead,
    // so the walk meets a changed file and not a failed call.
    int before_call(const platform::CallSite& site) override {
        // The counter comes last in the condition, so only status calls on "inner" advance it.
        // Comparing with exactly 2 makes the append happen once.
        if (site.call == platform::SystemCall::Status && site.name == "inner" && ++looks_ == 2) {
            std::FILE* file = std::fopen(path_.c_str(), "a");
            std::fputs("more", file);
            std::fclose(file);
        }
        return 0;
    }

private:
    std::string path_;
    std::atomic<int> looks_{0};
};

TEST(DestinationObserverTest, ASubtreeThatChangesWhileItIsWalkedIsNotMeasured) {
    TempDir dir;
    dir.folder("moved");
    dir.file("moved/inner", "x");
    DestinationObserver observer;
    const Identity identity = identity_of(dir / "moved");
    // The folder keeps its device and inode throughout, so the expected identity still matches and
    // the refusal comes from the file inside it.
    RewriteOnSecondLook rewrite(dir / "moved/inner");
    platform::ScopedFaultInjector installed(rewrite);
    EXPECT_EQ(observer.observe(dir / "moved", identity.device, identity.inode, CountingConvention::FilesAndLinks)
                  .measurement,
              unavailable(ObservationFailure::MetadataOrIdentity));
    // Neither the folder nor the file is remembered, so a later item would not treat them as
    // already counted.
    EXPECT_EQ(observer.identities(), 0u);
}

TEST(DestinationObserverTest, ADestinationThatIsNotTheMovedObjectIsNotMeasured) {
    TempDir dir;
    dir.file("moved", "x");
    const Identity identity = identity_of(dir / "moved");
    DestinationObserver observer;
    // Takes the identity as arguments, so that each call below can be wrong in one chosen way.
    const auto measured = [&](const std::string& path, std::uint64_t device, std::uint64_t inode) {
        return observer.observe(path, device, inode, CountingConvention::FilesAndLinks).measurement;
    };
    const ObservationValue refused = unavailable(ObservationFailure::MetadataOrIdentity);
    // The first two calls are off by one in the inode or the device. The other three pass the
    // file's true identity with a path that does not lead to it: a missing name, a relative path
    // and the root. All give the same reason.
    EXPECT_EQ(measured(dir / "moved", identity.device, identity.inode + 1), refused);
    EXPECT_EQ(measured(dir / "moved", identity.device + 1, identity.inode), refused);
    EXPECT_EQ(measured(dir / "missing", identity.device, identity.inode), refused);
    EXPECT_EQ(measured("relative/moved", identity.device, identity.inode), refused);
    EXPECT_EQ(measured("/", identity.device, identity.inode), refused);
    EXPECT_EQ(observer.identities(), 0u);
}

TEST(DestinationObserverTest, AVolumeWhoseKindCannotBeLearnedMakesTheFigureAnEstimate) {
    TempDir dir;
    dir.file("moved", "x");
    platform::FaultRules rules;
    rules.fail(platform::SystemCall::Open, EIO, "/proc/self/mountinfo");
    platform::ScopedFaultInjector installed(rules);
    DestinationObserver observer;
    const std::uint64_t bytes = allocated(dir / "moved");
    // The bytes are still reported as complete, with the reason attached. The reason is written
    // out here because fixture_reasons would itself ask about the volume while the fault is
    // installed.
    EXPECT_EQ(observe(observer, dir / "moved").measurement,
              complete(bytes, bytes, {ObservationEstimate::VolumeCapabilityUnavailable}));
}

}  // namespace
}  // namespace mvengine::allocation
