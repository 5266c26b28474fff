// Discovery of the startup disk's roots, the widening of exclusions to both
// names of a firmlinked folder, and the startup-disk session.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>

#include "MVEngine/MVEngine.h"
#include "engine_object/sessions.h"
#include "engine_object/startup_discovery.h"
#include "platform/errors.h"
#include "platform/platform_test_support.h"
#include "platform/status.h"
#include "platform/volume.h"
#include "scan/scanner_test_support.h"

namespace mvengine::startup {
namespace {

using platform::MountEntry;
using platform::ObjectIdentity;
using platform::PlatformError;

// A machine described by a table of folders and a mount table.
struct FakeMachine {
    // Keyed by the exact path text, with no normalising. Two paths given equal identities stand
    // for one folder under two names, which is how a firmlink is described here.
    std::map<std::string, ObjectIdentity> folders;
    std::vector<MountEntry> mountTable;

    // Both closures hold `this` and read the tables when called, so the machine must outlive the
    // environment made from it, and a later change to `folders` or `mountTable` is seen.
    Environment environment() const {
        Environment environment;
        environment.identity = [this](std::string_view path) -> platform::PlatformResult<ObjectIdentity> {
            auto found = folders.find(std::string(path));
            // A path missing from the table fails as a missing folder does, so a test takes a
            // folder away simply by not listing it.
            if (found == folders.end()) return std::unexpected(PlatformError::from_errno(ENOENT));
            return found->second;
        };
        environment.mounts = [this]() -> platform::PlatformResult<std::vector<MountEntry>> { return mountTable; };
        return environment;
    }
};

ObjectIdentity folder(std::uint64_t device, std::uint64_t inode) {
    // The creation time is the same for every folder, so two identities differ only by device or
    // inode: folder(2, 10) equals another folder(2, 10) but not folder(2, 99).
    return ObjectIdentity{.device = device, .inode = inode, .creation_seconds = 1'600'000'000,
                          .creation_nanoseconds = 5};
}

// A mount of the file system on `source` (its device follows from the
// source's name, so two mounts of one source share it) showing its folder
// `root`.
MountEntry mount(std::string point, std::string type, std::string source, std::string root = "/") {
    // This device is only ever compared with that of other mount rows. It is unrelated to the
    // small device numbers handed to folder().
    const std::uint64_t device = std::hash<std::string>{}(source);
    return MountEntry{.mount_id = 0, .parent_id = 0, .device = device, .root = std::move(root),
                      .mount_point = std::move(point), .file_system_type = std::move(type),
                      .source = std::move(source), .super_options = "rw"};
}

std::vector<std::string> pathsOf(const Discovery& discovery) {
    std::vector<std::string> paths;
    // The order is kept, since the tests compare the order of the roots as well as their paths.
    for (const auto& root : discovery.roots) paths.push_back(root.path);
    return paths;
}

// A machine with a data volume (device 2) beside the system volume (device 1).
FakeMachine splitVolumes() {
    FakeMachine machine;
    // The mount table stays empty: the data volume is known here only by its folder having an
    // identity. Each firmlinked folder is listed under both names with one identity on device 2,
    // while "/" is on device 1.
    machine.folders["/"] = folder(1, 2);
    machine.folders["/System/Volumes/Data"] = folder(2, 2);
    machine.folders["/Users"] = folder(2, 10);
    machine.folders["/System/Volumes/Data/Users"] = folder(2, 10);
    machine.folders["/usr/local"] = folder(2, 11);
    machine.folders["/System/Volumes/Data/usr/local"] = folder(2, 11);
    return machine;
}

TEST(StartupDiscoveryTest, WithoutADataVolumeTheRootsAreSlashAndTheLocalDiskMounts) {
    FakeMachine machine;
    machine.folders["/"] = folder(1, 2);
    machine.folders["/home"] = folder(3, 2);
    machine.folders["/var/lib/containers"] = folder(4, 2);
    // The stick can be examined and still is no root, so having an identity is not enough: its row
    // in the mount table must qualify as well.
    machine.folders["/media/me/STICK"] = folder(5, 2);
    machine.mountTable = {
        mount("/", "ext4", "/dev/sda1"),
        mount("/proc", "proc", "proc"),
        mount("/sys", "sysfs", "sysfs"),
        mount("/dev", "devtmpfs", "udev"),
        mount("/run", "tmpfs", "tmpfs"),
        mount("/home", "ext4", "/dev/sda2"),
        mount("/home", "ext4", "/dev/sda2"),  // a second listing of one mount point
        mount("/media/me/STICK", "vfat", "/dev/sdb1"),
        mount("/srv/share", "nfs4", "server:/share"),
        mount("/var/lib/containers", "btrfs", "/dev/sda3"),
        mount("/mnt/backup", "ext4", "/dev/sdc1"),
        mount("/gone", "xfs", "/dev/sdd1"),  // cannot be examined: left to the walk of "/"
    };
    const auto discovery = discover(machine.environment()).value();
    EXPECT_EQ(pathsOf(discovery), (std::vector<std::string>{"/", "/home", "/var/lib/containers"}));
    EXPECT_TRUE(discovery.firmlinks.empty());
    // The identity of a root is the one the environment answered for its path, not the device in
    // the mount row, which is a hash.
    EXPECT_EQ(discovery.roots[1].identity, folder(3, 2));
}

// A folder of a file system already walked, shown again by a bind mount or a
// second mount, is the same content under another path: never a root of its
// own, so it is neither counted twice nor a way around an exclusion.
TEST(StartupDiscoveryTest, BindMountsOfWalkedFoldersAreNoRoots) {
    FakeMachine machine;
    machine.folders["/"] = folder(1, 2);
    // Each path gets an inode of its own and all share device 9, so these identities cannot tell
    // which mounts show the same content. Only the device and root of the mount rows can.
    for (const char* path : {"/srv/data", "/home", "/home2", "/srv/home-docs", "/srv/other"}) {
        machine.folders[path] = folder(9, std::hash<std::string>{}(path));
    }
    machine.mountTable = {
        mount("/", "ext4", "/dev/sda1"),
        mount("/srv/data", "ext4", "/dev/sda1", "/var/data"),           // a folder of "/"
        mount("/home", "ext4", "/dev/sda2"),                            // a disk of its own
        mount("/home2", "ext4", "/dev/sda2"),                           // the same disk again
        mount("/srv/home-docs", "ext4", "/dev/sda2", "/ann/Documents"),  // a folder of "/home"
        mount("/srv/other", "ext4", "/dev/sda3", "/part"),              // only this folder of sda3
    };
    // "/srv/other" shows just the folder "/part", yet it is kept: no other row shows sda3, so its
    // content would otherwise be missed. "/home2" falls to the earlier "/home" of the same source.
    EXPECT_EQ(pathsOf(discover(machine.environment()).value()),
              (std::vector<std::string>{"/", "/home", "/srv/other"}));
}

TEST(StartupDiscoveryTest, FirmlinkedFoldersComeFirstThenSlashThenTheDataVolume) {
    FakeMachine machine = splitVolumes();
    // The text mixes what a list may hold: a tab or a space between the names, a carriage return
    // at a line's end, an empty line, and a pair of which neither folder exists.
    const auto discovery = discover_with("/Users\tUsers\r\n\n/usr/local usr/local\n/Missing Missing\n",
                                         machine.environment())
                               .value();
    // The firmlinked folders keep the order of the list. "/Missing" is dropped without failing the
    // pairs around it.
    EXPECT_EQ(pathsOf(discovery),
              (std::vector<std::string>{"/Users", "/usr/local", "/", "/System/Volumes/Data"}));
    ASSERT_EQ(discovery.firmlinks.size(), 2u);
    // The second name is the data volume's path with the relative name of the line joined to it:
    // "Users" becomes "/System/Volumes/Data/Users".
    EXPECT_EQ(discovery.firmlinks[0], (Firmlink{"/Users", "/System/Volumes/Data/Users"}));
    // Only the length of an id can be expected, as each discovery issues new ones.
    for (const auto& root : discovery.roots) EXPECT_EQ(root.id.size(), 36u);
}

TEST(StartupDiscoveryTest, FirmlinkLinesAreCheckedStrictly) {
    const FakeMachine machine = splitVolumes();
    struct Case {
        const char* text;
        EngineError expected;
    };
    // In turn: names differing in case, a second name that is absolute, a third field, a line of
    // blanks alone (an empty line would pass), a missing second name, a "." component, and a pair
    // listed twice. The last two are well formed but leave no firmlink that exists, hence the
    // other error.
    const Case cases[] = {
        {"/usr/local\tusr/Local\n", EngineError::InvalidRoot},
        {"/usr/local /usr/local\n", EngineError::InvalidRoot},
        {"/usr/local usr/local extra\n", EngineError::InvalidRoot},
        {"   \n", EngineError::InvalidRoot},
        {"/ \n", EngineError::InvalidRoot},
        {"/usr/./local usr/./local\n", EngineError::InvalidRoot},
        {"/Users Users\n/Users Users\n", EngineError::InvalidRoot},
        {"/Missing Missing\n", EngineError::RootUnavailable},
        {"", EngineError::RootUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(discover_with(c.text, machine.environment()).error(), c.expected);
    }

    FakeMachine halfMissing = splitVolumes();
    // Now "/Users" exists while its name on the data volume does not, so the only pair of the list
    // cannot be used.
    halfMissing.folders.erase("/System/Volumes/Data/Users");
    EXPECT_EQ(discover_with("/Users Users\n", halfMissing.environment()).error(), EngineError::RootUnavailable);
    FakeMachine otherFolder = splitVolumes();
    // Both names exist but lead to different folders, inode 99 against 10. Existence alone does
    // not make a pair; the identities must agree.
    otherFolder.folders["/Users"] = folder(2, 99);
    EXPECT_EQ(discover_with("/Users Users\n", otherFolder.environment()).error(), EngineError::RootUnavailable);
}

TEST(StartupDiscoveryTest, AtMostThirtyFirmlinksEvenWhenTheirFoldersAreMissing) {
    const FakeMachine machine = splitVolumes();
    // One real pair and the 29 missing ones m1 to m29 make thirty lines. The missing ones give no
    // roots, which leaves "/Users", "/" and the data volume.
    std::string thirty = "/Users Users\n";
    for (int i = 1; i < 30; ++i) thirty += "/m" + std::to_string(i) + " m" + std::to_string(i) + "\n";
    EXPECT_EQ(discover_with(thirty, machine.environment()).value().roots.size(), 3u);
    // The added line names a missing folder too, so the limit counts the lines of the list and not
    // the firmlinks found.
    EXPECT_EQ(discover_with(thirty + "/m30 m30\n", machine.environment()).error(), EngineError::ResourceLimit);
}

TEST(StartupDiscoveryTest, ExclusionsAreWidenedToBothNamesOnce) {
    platform::testing::TempDir temp;
    const std::string target = temp.path() + "/ann";
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    Discovery discovery;
    discovery.firmlinks = {Firmlink{"/Users", "/System/Volumes/Data/Users"}};

    // All four exclusions carry the identity of one real folder, so the differing results below
    // can come only from their paths.
    const auto identity = scanner::testing::identity_of(target);
    std::vector<scan_scope::Exclusion> exclusions;
    exclusions.emplace_back("/System/Volumes/Data/Users/ann", identity, true);
    exclusions.emplace_back("/Users/ann/Movies", identity, true);
    exclusions.emplace_back("/System/Volumes/Data", identity, true);
    exclusions.emplace_back("/Applications", identity, true);
    discovery.expand(exclusions);
    discovery.expand(exclusions);  // again: nothing is added twice

    // The data volume's name of the firmlink is a prefix here: "/System/Volumes/Data/Users" is
    // replaced by "/Users" and the rest, "/ann", is kept. The next exclusion goes the other way.
    EXPECT_EQ(exclusions[0].alias_paths(), (std::vector<std::string>{"/Users/ann"}));
    EXPECT_EQ(exclusions[1].alias_paths(), (std::vector<std::string>{"/System/Volumes/Data/Users/ann/Movies"}));
    // This exclusion lies above the firmlink's folder on the data volume, so all of that folder is
    // excluded and its other name "/Users" must be excluded whole.
    EXPECT_EQ(exclusions[2].alias_paths(), (std::vector<std::string>{"/Users"}));
    EXPECT_TRUE(exclusions[3].alias_paths().empty());
}

class FirmlinksFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test writes the list itself, so the file belongs to whoever runs the test. A skip
        // raised in SetUp keeps the test body from running.
        if (::geteuid() != 0) GTEST_SKIP() << "the list must be owned by the superuser";
        // The closures point into the fixture's own `machine`, which lives as long as
        // `environment` does.
        environment = machine.environment();
        environment.firmlinksFolder = temp.path();
    }
    void writeList(const std::string& text, mode_t mode = 0644) {
        const std::string path = temp.path() + "/firmlinks";
        // Binary mode writes the bytes as given, so sizes are exact. The temporary stream closes
        // at the end of the statement, so the text is on disk before the mode is set.
        std::ofstream(path, std::ios::binary) << text;
        // chmod sets the mode exactly, whereas the mode given when a file is created is narrowed
        // by the umask.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    platform::testing::TempDir temp;
    FakeMachine machine = splitVolumes();
    Environment environment;
};

TEST_F(FirmlinksFileTest, ListIsReadUpToItsLimitAndMustBeTrusted) {
    std::string list = "/Users Users\n";
    // Padded with newlines to exactly the limit. Empty lines are passed over, so the list still
    // holds one firmlink and gives three roots.
    list.resize(maxFirmlinksBytes, '\n');
    writeList(list);
    EXPECT_EQ(discover(environment).value().roots.size(), 3u);

    // One byte more is refused as a whole; the list is not cut at the limit and used.
    writeList(list + "\n");
    EXPECT_EQ(discover(environment).error(), EngineError::RootUnavailable);
    // Mode 0664 lets the group write the list, which is enough to refuse it although its text is
    // valid.
    writeList("/Users Users\n", 0664);
    EXPECT_EQ(discover(environment).error(), EngineError::RootUnavailable);
    // The byte 0xff never occurs in UTF-8. One such line spoils the list even though the pair
    // before it is good.
    writeList("/Users Users\n\xff\n");
    EXPECT_EQ(discover(environment).error(), EngineError::RootUnavailable);
}

TEST(StartupSessionTest, BeginsOverTheDiscoveredRoots) {
    Engine engine;
    FakeMachine machine;
    // The real identity of "/" is used because the session is begun over the real folder, not over
    // the table.
    machine.folders["/"] = scanner::testing::identity_of("/");
    const Environment environment = machine.environment();

    // An empty session name, 129 exclusions and a relative exclusion are each refused. The
    // sessions begun further down show that these refusals leave the engine usable.
    EXPECT_EQ(begin_startup_session(*engine.impl(), "", {}, environment).error(), EngineError::InvalidSession);
    EXPECT_EQ(begin_startup_session(*engine.impl(), "s", std::vector<std::string>(129, "/tmp"), environment).error(),
              EngineError::InvalidSession);
    EXPECT_EQ(begin_startup_session(*engine.impl(), "s", {"relative"}, environment).error(),
              EngineError::InvalidRoot);

    const auto first = begin_startup_session(*engine.impl(), "first", {}, environment).value();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].displayPath, "/");
    const auto second = begin_startup_session(*engine.impl(), "second", {}, environment).value();
    EXPECT_NE(second[0].id, first[0].id);  // every discovery issues new ids

    // Each session is cancelled before it is released, since the release used here is the one for
    // cancelled sessions.
    for (const char* id : {"first", "second"}) {
        ASSERT_TRUE(engine.cancelSession(id).has_value());
        ASSERT_TRUE(engine.releaseCancelledSession(id).has_value());
    }
    // Nothing may remain registered, neither from the two sessions nor from the three refused
    // calls.
    EXPECT_TRUE(engine.lifecycleDomain().snapshot().value().operations.empty());
}

}  // namespace
}  // namespace mvengine::startup
