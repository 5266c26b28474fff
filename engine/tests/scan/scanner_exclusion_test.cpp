// Tests of exclusions: capturing one from a path or from saved settings,
// matching paths by whole folded components, re-validating the captured
// object, and leaving excluded entries out of a walk by path or identity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mount_namespace_test_support.h"
#include "scan/scanner_test_support.h"
#include "storage/persistence_test_support.h"

namespace mvengine::scanner {
namespace {

using namespace testing;
using mount_namespace::bind_mount;
using mount_namespace::NamespaceReport;
using mount_namespace::run_in_private_mount_namespace;
using persistence_testing::expectedLocation;

TEST(ExclusionTest, CaptureFromAPath) {
    TempDir dir;
    dir.folder("folder");
    dir.file("file", "f");
    dir.link("folder", "link");
    // `directory` matters only in rows without an error. A link is refused and not followed, a
    // path with nothing behind it is RootUnavailable, and a path that is relative or has a
    // trailing slash, a doubled slash, "." or ".." is InvalidRoot. The bare "/" is accepted
    // although it ends in a slash.
    const struct {
        std::string path;
        std::optional<EngineError> error;
        bool directory;
    } cases[] = {
        {dir / "folder", std::nullopt, true},
        {dir / "file", std::nullopt, false},
        {"/", std::nullopt, true},
        {dir / "link", EngineError::InvalidRoot, false},
        {dir / "missing", EngineError::RootUnavailable, false},
        {dir / "missing/below", EngineError::RootUnavailable, false},
        {"relative/path", EngineError::InvalidRoot, false},
        {dir.path() + "/", EngineError::InvalidRoot, false},
        {dir.path() + "//folder", EngineError::InvalidRoot, false},
        {dir.path() + "/./folder", EngineError::InvalidRoot, false},
        {dir.path() + "/../folder", EngineError::InvalidRoot, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto exclusion = Exclusion::create(c.path);
        // A refused capture holds no exclusion, so the loop moves on before anything reads its
        // path or kind.
        if (c.error) {
            ASSERT_FALSE(exclusion.has_value());
            EXPECT_EQ(exclusion.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(exclusion.has_value());
        EXPECT_EQ(exclusion->path(), c.path);
        EXPECT_EQ(exclusion->directory(), c.directory);
        // Capturing a path adds no second spelling by itself; aliases come from add_alias, as in
        // the next test.
        EXPECT_TRUE(exclusion->alias_paths().empty());
    }
}

TEST(ExclusionTest, MatchesWholeFoldedComponents) {
    // Built straight from text, with nothing captured from the disk, so these paths need not exist
    // and only the matching rule is tested.
    const Exclusion folder("/Users/Ann/Caches", {}, true);
    Exclusion aliased("/data/x", {}, true);
    // An alias counts as much as the path itself: the folder matches under both, while the alias's
    // parent does not.
    aliased.add_alias("/System/Volumes/Data/x");
    const Exclusion file("/tmp/one.log", {}, false);
    // The near misses matter most. "Caches2" and "CachesX" begin with the excluded name, so a
    // plain prefix test would wrongly match them, while "Cache" and "one.lo" are cut one character
    // short.
    const struct {
        const Exclusion* exclusion;
        std::string path;
        bool matches;
    } cases[] = {
        {&folder, "/Users/Ann/Caches", true},
        {&folder, "/Users/Ann/Caches/deep/file", true},
        {&folder, "/users/ann/caches/deep", true},  // folded
        {&folder, "/Users/Ann/Caches2", false},     // not a component boundary
        {&folder, "/Users/Ann/CachesX/f", false},
        {&folder, "/Users/Ann", false},
        {&folder, "/Users/Ann/Cache", false},
        {&aliased, "/System/Volumes/Data/x/y", true},
        {&aliased, "/data/x", true},
        {&aliased, "/System/Volumes/Data", false},
        {&file, "/tmp/one.log", true},
        {&file, "/tmp/one.log/below", false},  // a file has nothing below it
        {&file, "/tmp/one.lo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.exclusion->matches(c.path), c.matches);
    }
    // Decomposed and precomposed spellings fold alike.
    const Exclusion accented("/home/a/caf\xC3\xA9", {}, true);
    // C3 A9 is é as one code point, and 65 CC 81 is a plain e followed by a combining accent. The
    // bytes differ, so this matches only if both sides are brought to one form before they are
    // compared.
    EXPECT_TRUE(accented.matches("/home/a/cafe\xCC\x81/x"));
    // The exclusion's own path comes first, then its aliases.
    EXPECT_EQ(aliased.paths(), (std::vector<std::string>{"/data/x", "/System/Volumes/Data/x"}));
}

TEST(ExclusionTest, ValidateTypedNoticesReplacementAndLinks) {
    TempDir dir;
    dir.folder("kept");
    dir.folder("replaced");
    dir.folder("linked");
    // All three are captured before anything is changed on disk, since validation compares the
    // present object with the one captured here.
    const Exclusion kept = exclusion_for(dir / "kept");
    const Exclusion replaced = exclusion_for(dir / "replaced");
    const Exclusion linked = exclusion_for(dir / "linked");
    EXPECT_TRUE(kept.validate_typed().has_value());

    // The new folder has the old one's name and type, so nothing in the path shows the change; the
    // captured identity has to.
    ASSERT_EQ(::rmdir((dir / "replaced").c_str()), 0);
    dir.folder("replaced");
    EXPECT_EQ(replaced.validate_typed().error(), EngineError::StaleScan);

    // The link leads to the very folder that was captured, so a check that followed it would find
    // the right identity. StaleScan shows that the link itself is judged.
    ASSERT_EQ(::rename((dir / "linked").c_str(), (dir / "elsewhere").c_str()), 0);
    dir.link("elsewhere", "linked");
    EXPECT_EQ(linked.validate_typed().error(), EngineError::StaleScan);

    // This comes last because the injector stays installed until the test ends. Running out of
    // descriptors says nothing about the folder, so the answer is ResourceLimit and not StaleScan,
    // though `kept` is unchanged.
    StatusRewriter injector;
    injector.fail(platform::SystemCall::Status, "kept", EMFILE);
    platform::ScopedFaultInjector installed(injector);
    EXPECT_EQ(kept.validate_typed().error(), EngineError::ResourceLimit);
}

TEST(ExclusionTest, CaptureFromSavedSettings) {
    TempDir dir;
    dir.folder("folder");
    dir.file("file", "f");
    dir.folder("gone");
    const RememberedLocation folder = expectedLocation(dir / "folder", true);
    // Without a birth time even the unchanged folder would be refused with IdentityUnavailable,
    // and the rows that expect success could not hold.
    if (folder.createdSeconds == 0) GTEST_SKIP() << "this file system records no birth times";
    // Has to be taken before the folder is removed, as it describes the one that is about to go.
    const RememberedLocation goneBefore = expectedLocation(dir / "gone", true);
    ASSERT_EQ(::rmdir((dir / "gone").c_str()), 0);
    dir.folder("gone");

    // Each variant below starts from a location that is accepted and alters one field, so the
    // error can come only from that field.
    RememberedLocation noBirth = folder;
    noBirth.createdSeconds = 0;
    RememberedLocation otherInode = folder;
    otherInode.inode += 1;
    RememberedLocation notStrict = folder;
    notStrict.path += "/";
    RememberedLocation missing = folder;
    missing.path = dir / "missing";
    // The parent is a regular file, so the lookup fails because of what the parent is and not
    // because a name is missing. That is expected as LocationChanged, where a plain missing name
    // gives LocationUnavailable.
    RememberedLocation throughFile = expectedLocation(dir / "file", false);
    throughFile.path = dir / "file/below";

    const struct {
        const char* label;
        RememberedLocation location;
        std::optional<SavedScanError> error;
    } cases[] = {
        {"same folder", folder, std::nullopt},
        {"same file", expectedLocation(dir / "file", false), std::nullopt},
        {"file saved as a folder", expectedLocation(dir / "file", true), SavedScanError::LocationChanged},
        {"folder saved as a file", expectedLocation(dir / "folder", false), SavedScanError::LocationChanged},
        {"replaced", goneBefore, SavedScanError::LocationChanged},
        {"other inode", otherInode, SavedScanError::LocationChanged},
        {"no birth time saved", noBirth, SavedScanError::IdentityUnavailable},
        {"not strict", notStrict, SavedScanError::InvalidScope},
        {"missing", missing, SavedScanError::LocationUnavailable},
        {"below a file", throughFile, SavedScanError::LocationChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto exclusion = Exclusion::from_saved(c.location);
        if (c.error) {
            ASSERT_FALSE(exclusion.has_value());
            EXPECT_EQ(exclusion.error(), *c.error);
        } else {
            ASSERT_TRUE(exclusion.has_value());
            EXPECT_EQ(exclusion->directory(), c.location.directory);
            // An exclusion taken from settings must carry an identity that holds against the disk
            // at once, not just the saved path.
            EXPECT_TRUE(exclusion->validate_typed().has_value());
        }
    }
}

TEST(ExclusionTest, ExcludedEntriesAreLeftOutByPathAndByIdentity) {
    TempDir dir;
    dir.folder("Keep");
    dir.folder("Skip");
    dir.folder("Keep/sub");
    dir.file("Keep/sub/counted", std::string(3000, 'c'));
    dir.file("Skip/hidden", std::string(3000, 'h'));
    dir.file("Keep/secret", std::string(3000, 's'));
    // Gives the file a second name in another folder. Only "Keep/secret" is excluded below, so
    // path matching alone would still count this one.
    hard_link(dir / "Keep/secret", dir / "Keep/sub/secret-again");

    // A file whose second link carries another name is excluded by its
    // identity.
    const Exclusion skip = exclusion_for(dir / "Skip");
    // "Skip" is not excluded in this first scan, so "Skip/hidden" is one of the two files counted,
    // beside "counted".
    Scanner scanner = make_scanner({dir.path()}, {exclusion_for(dir / "Keep/secret")});
    run_to_end(scanner);
    ScanSnapshot snapshot = scanner.snapshot();
    EXPECT_EQ(issue_count(snapshot, IssueKind::Excluded), 2u);  // both links of the file
    EXPECT_EQ(snapshot.fileCount, 2u);
    EXPECT_EQ(snapshot.allocatedBytes,
              allocated_of(dir / "Keep/sub/counted") + allocated_of(dir / "Skip/hidden"));

    Scanner both = make_scanner({dir.path()}, {skip, exclusion_for(dir / "Keep/secret")});
    run_to_end(both);
    snapshot = both.snapshot();
    // Two links of the secret file and the folder "Skip" make three. The folder is reported once,
    // and the file in it gets no row of its own because the walk does not enter.
    EXPECT_EQ(issue_count(snapshot, IssueKind::Excluded), 3u);
    EXPECT_EQ(snapshot.fileCount, 1u);
    EXPECT_EQ(snapshot.allocatedBytes, allocated_of(dir / "Keep/sub/counted"));
    EXPECT_EQ(snapshot.coverage, Coverage::Partial);
}

// A bind mount is a second path to the same folders: an excluded folder
// reached through it is still left out, by its identity.
TEST(ExclusionTest, AnExclusionHoldsThroughABindMount) {
    TempDir dir;
    dir.folder("src");
    dir.folder("src/ex");
    dir.file("src/ex/secret", std::string(8192, 's'));
    dir.file("src/kept", std::string(4096, 'k'));
    dir.folder("dst");
    // Captured under "src", while the scan below starts at "dst". No path met in the walk lies
    // under the captured one, so only the identity can match.
    const Exclusion excluded = exclusion_for(dir / "src/ex");
    const std::uint64_t kept = allocated_of(dir / "src/kept");

    // In a mount namespace of the test's own, so the bind mount never
    // outlives the test or shows elsewhere.
    const NamespaceReport report = run_in_private_mount_namespace([&] {
        // bind_mount answers with an empty string on success and otherwise with the reason. A
        // machine that does not allow the mount skips the test and does not fail it.
        if (auto why = bind_mount(dir / "src", dir / "dst"); !why.empty()) return NamespaceReport::skipped(why);
        Scanner scanner = make_scanner({dir / "dst"}, {excluded});
        run_to_end(scanner);
        const ScanSnapshot snapshot = scanner.snapshot();
        // All three are needed: the file count and bytes show that "secret" was not counted, and
        // the one Excluded issue shows that the folder was left out on purpose and not missed.
        const bool left_out = snapshot.fileCount == 1 && snapshot.allocatedBytes == kept &&
                              issue_count(snapshot, IssueKind::Excluded) == 1;
        return left_out ? NamespaceReport::passed()
                        : NamespaceReport::failed("the excluded folder was counted through the bind mount");
    });
    if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << report.message;
}

// What the settings show as excluded is what a scan leaves out: both judge
// through the scan scope's one rule, folded, by whole components.
TEST(ExclusionTest, ExcludedFlagsAgreeWithTheWalk) {
    // Needs a file system that tells upper from lower case, as "Photos" and "photos" have to be
    // two folders.
    TempDir dir;
    dir.folder("Photos");
    dir.folder("photos");
    dir.folder("photos2");
    dir.file("Photos/a", std::string(3000, 'a'));
    dir.file("photos/x", std::string(3000, 'x'));
    dir.file("photos2/y", std::string(3000, 'y'));
    const RememberedLocation saved = expectedLocation(dir / "Photos", true);

    const std::vector<std::string> files = {dir / "Photos/a", dir / "photos/x", dir / "photos2/y"};
    const std::vector<bool> flags = excludedFlags(files, {saved}).value();
    // Only "Photos" was saved, yet "photos/x" is flagged too because names are folded; "photos2"
    // is a different component and is not.
    EXPECT_EQ(flags, (std::vector<bool>{true, true, false}));

    Scanner scanner = make_scanner({dir.path()}, {Exclusion::from_saved(saved).value()});
    run_to_end(scanner);
    const ScanSnapshot snapshot = scanner.snapshot();
    // The expected totals are built from the flags themselves, so the test fails whenever the
    // settings and the walk disagree. Here only "photos2/y" is unflagged, giving one file.
    std::uint64_t expectedBytes = 0;
    std::uint64_t expectedFiles = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (flags[i]) continue;
        expectedBytes += allocated_of(files[i]);
        ++expectedFiles;
    }
    EXPECT_EQ(snapshot.fileCount, expectedFiles);
    EXPECT_EQ(snapshot.allocatedBytes, expectedBytes);
}

}  // namespace
}  // namespace mvengine::scanner
