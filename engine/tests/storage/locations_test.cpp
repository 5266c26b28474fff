// Remembered locations: what is captured for a path (and what is refused),
// how a later check tells the same item from a replacement, the exclusion
// rule by whole components with a malformed path failing the whole call, and
// the scan-area switches of saved roots.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"
#include "lifecycle/lifecycle.h"
#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "platform/status.h"
#include "storage/locations.h"
#include "storage/persistence_test_support.h"

namespace mvengine::locations {
namespace {

using persistence_testing::expectedLocation;
using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;
using platform::testing::TempDir;

// ---------------------------------------------------------------------------
// Capture

TEST(RememberLocationTest, CapturesTheIdentityOfFoldersAndFiles) {
    TempDir dir;
    dir.folder("Movies");
    dir.file("notes.txt", "x");
    EXPECT_EQ(rememberLocation(dir / "Movies").value(), expectedLocation(dir / "Movies", true));
    EXPECT_EQ(rememberLocation(dir / "notes.txt").value(), expectedLocation(dir / "notes.txt", false));
    EXPECT_EQ(rememberLocation("/").value(), expectedLocation("/", true));
}

TEST(RememberLocationTest, RefusesWhatCannotBeAnIdentityCandidate) {
    TempDir dir;
    dir.folder("real");
    dir.link(dir / "real", "link");
    dir.link(dir.path(), "parent-link");
    dir.pipe("pipe");
    dir.socket("socket");

    struct Case {
        std::string path;
        PersistenceError expected;
    };
    const Case cases[] = {
        {dir / "link", PersistenceError::UnsafeStorage},
        // A link on the way is no folder to open without following it.
        {dir / "parent-link/real", PersistenceError::LocationUnavailable},
        {dir / "missing", PersistenceError::LocationUnavailable},
        {dir / "missing/child", PersistenceError::LocationUnavailable},
        {dir / "pipe", PersistenceError::LocationNotAFolderOrFile},
        {dir / "socket", PersistenceError::LocationNotAFolderOrFile},
        {"/dev/null", PersistenceError::LocationNotAFolderOrFile},
        {dir / "real/", PersistenceError::Invalid},
        {"relative/path", PersistenceError::Invalid},
        {dir / "real/../real", PersistenceError::Invalid},
        {dir.path() + "//real", PersistenceError::Invalid},
        {"", PersistenceError::Invalid},
    };
    for (const Case& c : cases) {
        auto remembered = rememberLocation(c.path);
        ASSERT_FALSE(remembered.has_value()) << c.path;
        EXPECT_EQ(remembered.error(), c.expected) << c.path;
    }
}

TEST(RememberLocationTest, ADatalessItemIsUnavailable) {
    TempDir dir;
    dir.folder("placeholder");
    FaultRules rules;
    rules.add_flags("placeholder", platform::flagDataless);
    ScopedFaultInjector installed(rules);
    EXPECT_EQ(rememberLocation(dir / "placeholder").error(), PersistenceError::Unavailable);
}

TEST(RememberLocationTest, BirthTimesOutsideTheirRangeAreKeptAsUnknown) {
    platform::Stat status;
    status.mode = platform::modeDirectory | 0700;
    status.device = 5;
    status.inode = 9;
    struct Case {
        std::int64_t seconds, nanoseconds;
        std::uint64_t keptSeconds;
        std::uint32_t keptNanos;
    };
    const Case cases[] = {
        {1'700'000'000, 123, 1'700'000'000, 123},
        {1'700'000'000, 999'999'999, 1'700'000'000, 999'999'999},
        {0, 5, 0, 0},
        {-1, 5, 0, 0},
        {1'700'000'000, 1'000'000'000, 0, 0},
    };
    for (const Case& c : cases) {
        status.creation_seconds = c.seconds;
        status.creation_nanoseconds = c.nanoseconds;
        auto location = remembered_location_from_metadata("/x", status).value();
        EXPECT_EQ(location.createdSeconds, c.keptSeconds) << c.seconds << "." << c.nanoseconds;
        EXPECT_EQ(location.createdNanos, c.keptNanos) << c.seconds << "." << c.nanoseconds;
        EXPECT_EQ(location.device, 5u);
        EXPECT_EQ(location.inode, 9u);
    }
}

TEST(RememberSelectedLocationTest, FollowsLinksToTheCanonicalPath) {
    TempDir dir;
    dir.folder("real");
    dir.link(dir / "real", "link");
    dir.link(dir.path(), "parent-link");
    EXPECT_EQ(rememberSelectedLocation(dir / "link").value(), expectedLocation(dir / "real", true));
    EXPECT_EQ(rememberSelectedLocation(dir / "parent-link/real").value(),
              expectedLocation(dir / "real", true));
}

// A pipe or a socket chosen to be excluded is refused for what it is, not
// for its name; chosen through a link, for what the link leads to; chosen
// to be scanned, as no folder.
TEST(RememberSelectedLocationTest, APipeOrASocketIsNeitherAFolderNorAFile) {
    TempDir dir;
    dir.pipe("Pipe");
    dir.socket("Socket");
    dir.link(dir / "Pipe", "to-pipe");
    for (const std::string& path : {dir / "Pipe", dir / "Socket", dir / "to-pipe"}) {
        EXPECT_EQ(rememberSelectedLocation(path), std::unexpected(PersistenceError::LocationNotAFolderOrFile))
            << path;
        EXPECT_EQ(rememberSelectedFolder(path), std::unexpected(PersistenceError::LocationNotAFolder)) << path;
    }
}

TEST(RememberSelectedLocationTest, RefusesMalformedUnresolvableAndNonUtf8Paths) {
    TempDir dir;
    const std::string latin1 = dir / "caf\xe9";
    ASSERT_EQ(::mkdir(latin1.c_str(), 0700), 0);
    dir.link(latin1, "to-latin1");
    dir.link(dir / "nowhere", "dangling");

    struct Case {
        std::string path;
        PersistenceError expected;
    };
    const Case cases[] = {
        {dir / "missing", PersistenceError::LocationUnavailable},
        {dir / "dangling", PersistenceError::LocationUnavailable},
        {dir / "notes.txt/inside", PersistenceError::LocationUnavailable},
        {dir / "to-latin1", PersistenceError::Invalid},
        {latin1, PersistenceError::Invalid},
        {dir.path() + "/", PersistenceError::Invalid},
        {"relative", PersistenceError::Invalid},
    };
    dir.file("notes.txt", "x");
    for (const Case& c : cases) {
        EXPECT_EQ(rememberSelectedLocation(c.path).error(), c.expected) << c.path;
    }
}

TEST(RememberSelectedLocationTest, ALinkLoopAndAPathTooLongAreTheChoicesOwnFault) {
    TempDir dir;
    dir.link(dir / "loop-b", "loop-a");
    dir.link(dir / "loop-a", "loop-b");
    // A real path longer than the system's limit, reached through links
    // whose targets are each short enough to be stored: every path made here
    // is given to the system through the link to the first half, and so
    // stays within the limit.
    const std::string name(200, 'd');
    std::vector<std::string> levels;
    std::string half;
    for (int level = 0; level < 12; ++level) {
        half += "/" + name;
        levels.push_back(half);
    }
    dir.folder("deep");
    for (const std::string& level : levels) dir.folder("deep" + level);
    dir.link(dir / ("deep" + half), "first-half");
    for (const std::string& level : levels) dir.folder("first-half" + level);
    dir.link(half.substr(1), "first-half/second-half");
    const std::string longPath = dir / "first-half/second-half";
    struct stat there {};
    ASSERT_EQ(::stat(longPath.c_str(), &there), 0) << "the kernel follows the links";
    ASSERT_TRUE(S_ISDIR(there.st_mode));
    // The temporary folder's removal takes whole paths, too long below the
    // first half.
    const auto removeSecondHalf = [&] {
        ::unlink((dir / "first-half/second-half").c_str());
        for (auto level = levels.rbegin(); level != levels.rend(); ++level)
            ::rmdir((dir / ("first-half" + *level)).c_str());
    };
    for (const std::string& path : {dir / "loop-a", dir / "loop-a/inside", longPath}) {
        EXPECT_EQ(rememberSelectedLocation(path), std::unexpected(PersistenceError::LocationUnresolvable))
            << path;
        EXPECT_EQ(rememberSelectedFolder(path), std::unexpected(PersistenceError::LocationUnresolvable))
            << path;
    }
    removeSecondHalf();
}

// A folder chosen to be scanned must be a folder, and one this account can
// open and list; a location chosen to be excluded need be neither.
TEST(RememberSelectedFolderTest, AFileOrAFolderThatCannotBeReadIsNoScanFolder) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.folder("open", 0755);
    dir.folder("closed", 0);
    // Another account's private folder.
    dir.folder("private", 0700);
    dir.file("notes.txt", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    dir.link(dir / "notes.txt", "to-notes");

    EXPECT_EQ(rememberSelectedFolder(dir / "open").value(), expectedLocation(dir / "open", true));
    EXPECT_EQ(rememberSelectedFolder("/").value(), expectedLocation("/", true));
    for (const std::string& path : {dir / "notes.txt", dir / "to-notes", dir / "pipe"}) {
        EXPECT_EQ(rememberSelectedFolder(path), std::unexpected(PersistenceError::LocationNotAFolder))
            << path;
    }
    EXPECT_EQ(rememberSelectedLocation(dir / "to-notes").value(), expectedLocation(dir / "notes.txt", false));

    // Root reads every folder: the choices are made as an ordinary user.
    const int outcome = platform::testing::run_as_unprivileged([&]() -> int {
        for (const std::string& path : {dir / "closed", dir / "private"}) {
            if (rememberSelectedFolder(path) != std::unexpected(PersistenceError::LocationUnreadable))
                return 1;
            // Excluded, it is harmless: a scan leaves it out.
            if (rememberSelectedLocation(path) != expectedLocation(path, true)) return 2;
        }
        if (rememberSelectedFolder(dir / "open") != expectedLocation(dir / "open", true)) return 3;
        return 0;
    });
    EXPECT_EQ(outcome, 0) << "1: an unreadable folder not refused as such; 2: its exclusion refused; "
                             "3: a readable folder refused; 100: could not drop privileges";
}

// Every failure of every step of remembering a chosen path: the chosen
// path's own failures (gone, closed on the way, stopped being a folder,
// links in a loop, a name or path too long, and for a scan folder its own
// refusal to be opened or listed) refuse that choice alone; a failure of the
// engine's means to look (the disk, memory, descriptors) is not the choice's
// fault and answers `Unavailable` as before.
TEST(RememberSelectedLocationTest, EachFailureOfEachStepIsTheChoicesOwnOrTheEngines) {
    TempDir dir;
    dir.folder("picked");
    const std::string picked = dir / "picked";
    const std::string parentName = dir.path().substr(dir.path().rfind('/') + 1);

    constexpr PersistenceError gone = PersistenceError::LocationUnavailable;
    constexpr PersistenceError unresolvable = PersistenceError::LocationUnresolvable;
    constexpr PersistenceError unreadable = PersistenceError::LocationUnreadable;
    constexpr PersistenceError engine = PersistenceError::Unavailable;
    constexpr int errorNumbers[] = {ENOENT, EACCES, EPERM, ENOTDIR, ELOOP, ENAMETOOLONG, EIO, ENOMEM, EMFILE};
    // Path steps: the canonical form, the open of the folder that holds the
    // choice, the status of the choice itself.
    constexpr PersistenceError onThePath[] = {gone,         gone,   gone,   gone,  unresolvable,
                                              unresolvable, engine, engine, engine};
    // The open and the listing of a chosen scan folder: a refusal is this
    // account's, which cannot read the folder.
    constexpr PersistenceError onTheFolder[] = {gone,         unreadable, unreadable, gone,  unresolvable,
                                                unresolvable, engine,     engine,     engine};

    struct Step {
        const char* name;
        SystemCall call;
        std::optional<std::string> at;
        const PersistenceError* answers;
        bool folderOnly;  // a step of a scan folder's remembering only
    };
    const Step steps[] = {
        {"making the path canonical", SystemCall::Status, picked, onThePath, false},
        {"opening the parent", SystemCall::Open, parentName, onThePath, false},
        {"examining the choice", SystemCall::Status, "picked", onThePath, false},
        {"opening the folder", SystemCall::Open, "picked", onTheFolder, true},
        {"listing the folder", SystemCall::ReadDirectory, std::nullopt, onTheFolder, true},
    };
    using Remember = std::expected<RememberedLocation, PersistenceError> (*)(const std::string&);
    const std::pair<const char*, Remember> ways[] = {
        {"an exclusion", &rememberSelectedLocation},
        {"a scan folder", &rememberSelectedFolder},
    };
    for (const Step& step : steps) {
        for (std::size_t index = 0; index < std::size(errorNumbers); ++index) {
            for (const auto& [way, remember] : ways) {
                SCOPED_TRACE(std::string(way) + ", " + step.name + ", errno " +
                             std::to_string(errorNumbers[index]));
                FaultRules rules;
                rules.fail(step.call, errorNumbers[index], step.at, 1);
                ScopedFaultInjector installed(rules);
                const auto remembered = remember(picked);
                if (step.folderOnly && remember == &rememberSelectedLocation) {
                    EXPECT_EQ(remembered, expectedLocation(picked, true)) << "an exclusion is not opened";
                    continue;
                }
                ASSERT_FALSE(remembered.has_value());
                EXPECT_EQ(remembered.error(), step.answers[index]);
            }
        }
    }
    // The folder itself was never touched.
    EXPECT_EQ(rememberSelectedFolder(picked).value(), expectedLocation(picked, true));
}

TEST(RememberSelectedLocationTest, UnderALeaseEachStepWaitsForTheOperationToGoOn) {
    TempDir dir;
    dir.folder("picked");
    {
        const LifecycleDomain domain;
        auto lease = lifecycle::scoped(domain.impl(), LifecycleOperationKind::Preferences).value();
        EXPECT_EQ(remember_selected_folder_entered(dir / "picked", lease).value(),
                  expectedLocation(dir / "picked", true));
        // A malformed path is refused before anything else.
        EXPECT_EQ(remember_selected_folder_entered("relative", lease).error(), PersistenceError::Invalid);
    }
    struct Case {
        const char* name;
        std::function<void(const LifecycleDomain&, const LifecycleReservation&)> refuse;
        PersistenceError expected;
    };
    const Case cases[] = {
        {"draining", [](const LifecycleDomain& d, const LifecycleReservation&) { (void)d.beginDrain(); },
         PersistenceError::Unavailable},
        {"stopped", [](const LifecycleDomain& d, const LifecycleReservation& r) { (void)d.requestStop(r); },
         PersistenceError::Unavailable},
        {"busy registry",
         [](const LifecycleDomain& d, const LifecycleReservation&) { d.impl()->registryMutex.mark_failed(); },
         PersistenceError::LifecycleBusy},
    };
    for (const Case& c : cases) {
        const LifecycleDomain domain;
        const LifecycleReservation reservation = domain.reserve(LifecycleOperationKind::Preferences).value();
        auto lease =
            lifecycle::enter(domain.impl(), reservation, LifecycleOperationKind::Preferences).value();
        c.refuse(domain, reservation);
        EXPECT_EQ(remember_selected_folder_entered(dir / "picked", lease).error(), c.expected) << c.name;
    }

    // A stop that comes while the choice itself is examined is seen before
    // the folder is opened.
    struct StopWhenExamined final : platform::FaultInjector {
        std::function<void()> stop;
        int before_call(const platform::CallSite& site) override {
            if (site.call == SystemCall::Status && site.name == "picked" && stop)
                std::exchange(stop, nullptr)();
            return 0;
        }
    };
    const LifecycleDomain domain;
    const LifecycleReservation reservation = domain.reserve(LifecycleOperationKind::Preferences).value();
    auto lease = lifecycle::enter(domain.impl(), reservation, LifecycleOperationKind::Preferences).value();
    StopWhenExamined stopping;
    stopping.stop = [&] { (void)domain.requestStop(reservation); };
    ScopedFaultInjector installed(stopping);
    EXPECT_EQ(remember_selected_folder_entered(dir / "picked", lease),
              std::unexpected(PersistenceError::Unavailable));
    EXPECT_FALSE(stopping.stop) << "the choice was examined";
}

// ---------------------------------------------------------------------------
// Revalidation

TEST(RevalidateLocationTest, TellsTheSameItemFromAReplacement) {
    TempDir dir;
    dir.folder("Movies");
    dir.folder("Projects");
    const RememberedLocation movies = rememberLocation(dir / "Movies").value();
    const RememberedLocation projects = rememberLocation(dir / "Projects").value();
    ASSERT_GT(movies.createdSeconds, 0u) << "the fixture's file system records no birth times";

    EXPECT_EQ(revalidateLocation(movies), LocationValidity::UnchangedCandidate);

    ASSERT_EQ(::rmdir((dir / "Movies").c_str()), 0);
    EXPECT_EQ(revalidateLocation(movies), LocationValidity::Unavailable);
    dir.folder("Movies");
    EXPECT_EQ(revalidateLocation(movies), LocationValidity::Replaced);

    // A folder moved away and another moved into its place.
    ASSERT_EQ(::rename((dir / "Projects").c_str(), (dir / "Old").c_str()), 0);
    ASSERT_EQ(::rename((dir / "Movies").c_str(), (dir / "Projects").c_str()), 0);
    EXPECT_EQ(revalidateLocation(projects), LocationValidity::Replaced);

    // A symbolic link now at the path cannot be inspected as the item.
    ASSERT_EQ(::rename((dir / "Projects").c_str(), (dir / "Elsewhere").c_str()), 0);
    dir.link(dir / "Old", "Projects");
    EXPECT_EQ(revalidateLocation(projects), LocationValidity::Unavailable);
}

TEST(RevalidateLocationTest, ComparesEveryPartOfTheIdentity) {
    TempDir dir;
    dir.folder("Movies");
    const RememberedLocation current = rememberLocation(dir / "Movies").value();
    ASSERT_GT(current.createdSeconds, 0u) << "the fixture's file system records no birth times";

    struct Case {
        const char* name;
        std::function<void(RememberedLocation&)> change;
        LocationValidity expected;
    };
    const Case cases[] = {
        {"another device", [](RememberedLocation& l) { l.device += 1; }, LocationValidity::Replaced},
        {"another inode", [](RememberedLocation& l) { l.inode += 1; }, LocationValidity::Replaced},
        {"another kind", [](RememberedLocation& l) { l.directory = false; }, LocationValidity::Replaced},
        {"another birth second", [](RememberedLocation& l) { l.createdSeconds += 1; },
         LocationValidity::Replaced},
        {"another birth nanosecond",
         [](RememberedLocation& l) { l.createdNanos = (l.createdNanos + 1) % 1'000'000'000; },
         LocationValidity::Replaced},
        {"no birth time remembered",
         [](RememberedLocation& l) {
             l.createdSeconds = 0;
             l.createdNanos = 0;
         },
         LocationValidity::RevalidationRequired},
        {"a malformed stored path", [](RememberedLocation& l) { l.path += "/"; },
         LocationValidity::Unavailable},
        {"a parent that is gone", [&](RememberedLocation& l) { l.path = dir / "gone/Movies"; },
         LocationValidity::Unavailable},
    };
    for (const Case& c : cases) {
        RememberedLocation stored = current;
        c.change(stored);
        EXPECT_EQ(revalidateLocation(stored), c.expected) << c.name;
    }
}

// A volume without birth times: device and inode are the identity.
TEST(RevalidateLocationTest, WithoutBirthTimesDeviceAndInodeAreTheIdentity) {
    TempDir dir;
    dir.folder("Movies");
    platform::testing::NoBirthTimes noBirthTimes;
    ScopedFaultInjector installed(noBirthTimes);
    const RememberedLocation remembered = rememberLocation(dir / "Movies").value();
    EXPECT_EQ(remembered.createdSeconds, 0u);
    EXPECT_EQ(remembered.createdNanos, 0u);
    EXPECT_EQ(revalidateLocation(remembered), LocationValidity::UnchangedCandidate);

    // "/" is examined as "." inside itself; ext4 keeps no birth time for it.
    const RememberedLocation root = rememberLocation("/").value();
    EXPECT_EQ(revalidateLocation(root), LocationValidity::UnchangedCandidate);

    RememberedLocation otherInode = remembered;
    otherInode.inode += 1;
    EXPECT_EQ(revalidateLocation(otherInode), LocationValidity::Replaced);
}

// The root folder as the machine has it, birth time or not.
TEST(RevalidateLocationTest, TheRootFolderChecksAsUnchanged) {
    const RememberedLocation root = rememberSelectedLocation("/").value();
    EXPECT_EQ(root.path, "/");
    EXPECT_TRUE(root.directory);
    EXPECT_EQ(revalidateLocation(root), LocationValidity::UnchangedCandidate);
}

// A saved scan folder is checked as a scan would enter it: one this account
// can no longer read is told apart from one that is gone or replaced, and
// the same folder saved as an exclusion is still the same exclusion.
TEST(RevalidateScanFolderTest, AFolderThatCannotBeReadIsUnreadable) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.folder("open", 0755);
    dir.folder("closed", 0755);
    dir.folder("removed", 0755);
    dir.folder("replaced", 0755);
    dir.folder("made-a-file", 0755);
    RememberedLocation saved[5];
    const char* names[] = {"open", "closed", "removed", "replaced", "made-a-file"};
    for (int index = 0; index < 5; ++index) saved[index] = rememberSelectedFolder(dir / names[index]).value();
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);
    ASSERT_EQ(::rmdir((dir / "removed").c_str()), 0);
    ASSERT_EQ(::rmdir((dir / "replaced").c_str()), 0);
    dir.folder("replaced", 0);
    ASSERT_EQ(::rmdir((dir / "made-a-file").c_str()), 0);
    dir.file("made-a-file", "x");

    const int outcome = platform::testing::run_as_unprivileged([&]() -> int {
        const LocationValidity expected[] = {LocationValidity::UnchangedCandidate, LocationValidity::Unreadable,
                                             LocationValidity::Unavailable, LocationValidity::Replaced,
                                             LocationValidity::Replaced};
        for (int index = 0; index < 5; ++index) {
            if (revalidateScanFolder(saved[index]) != expected[index]) return 10 + index;
        }
        // Excluded, an unreadable folder is harmless: a scan leaves it out.
        if (revalidateLocation(saved[1]) != LocationValidity::UnchangedCandidate) return 2;
        return 0;
    });
    EXPECT_EQ(outcome, 0) << "10 + n: folder n (open, closed, removed, replaced, made a file) checked wrongly; "
                             "2: the unreadable exclusion not unchanged; 100: could not drop privileges";
}

// The open and the listing of a saved scan folder: a refusal is this
// account's, any other failure says nothing can be read there now.
TEST(RevalidateScanFolderTest, AFailureToOpenOrListIsUnreadableOnlyWhenRefused) {
    TempDir dir;
    dir.folder("saved");
    const RememberedLocation saved = rememberSelectedFolder(dir / "saved").value();
    ASSERT_GT(saved.createdSeconds, 0u) << "the fixture's file system records no birth times";
    struct Case {
        SystemCall call;
        std::optional<std::string> at;
        int error;
        LocationValidity expected;
    };
    const Case cases[] = {
        {SystemCall::Open, "saved", EACCES, LocationValidity::Unreadable},
        {SystemCall::Open, "saved", EPERM, LocationValidity::Unreadable},
        {SystemCall::ReadDirectory, std::nullopt, EACCES, LocationValidity::Unreadable},
        {SystemCall::Open, "saved", ENOENT, LocationValidity::Unavailable},
        {SystemCall::Open, "saved", EIO, LocationValidity::Unavailable},
        {SystemCall::ReadDirectory, std::nullopt, EIO, LocationValidity::Unavailable},
        {SystemCall::Open, "saved", EMFILE, LocationValidity::Unavailable},
    };
    for (const Case& c : cases) {
        FaultRules rules;
        rules.fail(c.call, c.error, c.at, 1);
        ScopedFaultInjector installed(rules);
        EXPECT_EQ(revalidateScanFolder(saved), c.expected) << static_cast<int>(c.call) << ", errno " << c.error;
    }
    EXPECT_EQ(revalidateScanFolder(saved), LocationValidity::UnchangedCandidate);
    // The identity is judged as for any location.
    RememberedLocation otherInode = saved;
    otherInode.inode += 1;
    EXPECT_EQ(revalidateScanFolder(otherInode), LocationValidity::Replaced);
    RememberedLocation noBirthTime = saved;
    noBirthTime.createdSeconds = 0;
    noBirthTime.createdNanos = 0;
    EXPECT_EQ(revalidateScanFolder(noBirthTime), LocationValidity::RevalidationRequired);
    EXPECT_EQ(revalidateScanFolder(rememberSelectedFolder("/").value()), LocationValidity::UnchangedCandidate);
}

// ---------------------------------------------------------------------------
// Exclusions

RememberedLocation exclusion(std::string path, bool directory) {
    return RememberedLocation{.path = std::move(path), .directory = directory};
}

TEST(ExcludedFlagsTest, ExcludesAPathAndWhatLiesBelowADirectoryByWholeComponents) {
    const std::vector<std::string> paths = {"/a/b", "/a/b/c", "/a/b/c/d", "/a/bc",
                                            "/a",   "/A/b",   "/a/b.d",   "/x"};
    struct Case {
        const char* name;
        std::vector<RememberedLocation> exclusions;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        // "/A/b" folds to "/a/b": exclusions over-match rather than let a
        // differently cased name through.
        {"directory /a/b", {exclusion("/a/b", true)}, {true, true, true, false, false, true, false, false}},
        {"file /a/b", {exclusion("/a/b", false)}, {true, false, false, false, false, true, false, false}},
        {"directory /", {exclusion("/", true)}, {true, true, true, true, true, true, true, true}},
        {"file /", {exclusion("/", false)}, {false, false, false, false, false, false, false, false}},
        {"none", {}, {false, false, false, false, false, false, false, false}},
        {"two",
         {exclusion("/x", true), exclusion("/a/bc", false)},
         {false, false, false, true, false, false, false, true}},
    };
    for (const Case& c : cases) {
        auto flags = excludedFlags(paths, c.exclusions);
        ASSERT_TRUE(flags.has_value()) << c.name;
        EXPECT_EQ(*flags, c.expected) << c.name;
    }
    // "/" is excluded by a directory exclusion of itself and by nothing below.
    EXPECT_EQ(excludedFlags({"/"}, {exclusion("/", true)}).value(), std::vector<bool>{true});
    EXPECT_EQ(excludedFlags({"/"}, {exclusion("/a", true)}).value(), std::vector<bool>{false});
}

TEST(ExcludedFlagsTest, OneMalformedPathFailsTheWholeCall) {
    const std::vector<RememberedLocation> exclusions = {exclusion("/Users/ann/Movies", true)};
    const std::vector<std::string> malformed = {
        "/Users/ann/", "relative", "/a//b", "/a/./b", "/a/../b", std::string("/a\0b", 4), "/caf\xe9"};
    for (const std::string& bad : malformed) {
        const std::vector<std::string> paths = {"/Users/ann/Movies/a.mov", bad, "/Users/ann/Music"};
        EXPECT_EQ(excludedFlags(paths, exclusions).error(), PersistenceError::Invalid);
        EXPECT_EQ(excludedFlags({bad}, {}).error(), PersistenceError::Invalid);
    }
}

// Every exclusion is checked before any answer: a malformed one fails the
// call even when an earlier exclusion already matched, or no path is asked.
TEST(ExcludedFlagsTest, AMalformedExclusionFailsTheCallWhateverMatchedBefore) {
    const std::vector<RememberedLocation> exclusions = {exclusion("/Users/ann/Movies", true),
                                                        exclusion("/Users/ann/Music/", true)};
    EXPECT_EQ(excludedFlags({"/Users/ann/Movies/a.mov"}, exclusions).error(), PersistenceError::Invalid);
    EXPECT_EQ(excludedFlags({"/Users/ann/Documents"}, exclusions).error(), PersistenceError::Invalid);
    EXPECT_EQ(excludedFlags({}, exclusions).error(), PersistenceError::Invalid);
    EXPECT_EQ(path_is_excluded("/Users/ann/Movies", exclusions).error(), PersistenceError::Invalid);
    EXPECT_TRUE(excludedFlags({}, {exclusions.front()}).value().empty());
}

// ---------------------------------------------------------------------------
// Scan areas

TEST(ScopeEnabledTest, ASavedRootFollowsTheSwitchOfItsArea) {
    struct Case {
        const char* path;
        bool home, apps, library, external;
        bool expected;
    };
    const Case cases[] = {
        {"/Library/Caches/com.example", true, true, false, true, false},
        {"/Library", true, true, false, true, true},
        {"/Library/CachesOld", true, true, false, true, true},
        {"/Applications/Xcode.app", true, false, true, true, false},
        {"/Applicationsx", true, false, true, true, true},
        {"/Volumes/Backup", true, true, true, false, false},
        {"/media/ann/stick", true, true, true, false, false},
        {"/home/ann", false, true, true, true, false},
        {"/home/ann", true, false, false, false, true},
    };
    for (const Case& c : cases) {
        Preferences preferences;
        preferences.scopeHome = c.home;
        preferences.scopeApps = c.apps;
        preferences.scopeLibrary = c.library;
        preferences.scopeExternal = c.external;
        EXPECT_EQ(scope_enabled(preferences, c.path), c.expected) << c.path;
    }
}

}  // namespace
}  // namespace mvengine::locations
