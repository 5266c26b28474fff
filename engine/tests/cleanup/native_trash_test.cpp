// The freedesktop.org Trash mover: the ".trashinfo" text and the names it
// picks, moves into a fixture home's Trash, names already taken, a failed
// move taking its record back, the errno table, and volumes of their own: a
// real second file system where one can be mounted (its own Trash, relative
// locations, the shared sticky folder, read-only with no usable Trash), a
// home Trash that is a link on the home's own volume, and the
// fault-injection seam where an object only reads as a mount point.
#include "cleanup/native_trash.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cleanup/execute_test_support.h"
#include "cleanup/trash_location.h"
#include "mount_namespace_test_support.h"
#include "platform/fault_injection.h"
#include "platform/opens.h"

namespace mvengine::execute {
namespace {

using execute_testing::exists_no_follow;
using execute_testing::ExecutorFixture;
using execute_testing::read_text;
using execute_testing::RecordingJournal;
using mount_namespace::ChildChecks;
using mount_namespace::mount_tmpfs;
using mount_namespace::NamespaceReport;
using mount_namespace::run_in_private_mount_namespace;
using platform::testing::TempDir;

// Moves `path` with `mover` as the executor would, by its parent folder;
// answers where the object went, or the error.
std::expected<std::string, MoveError> move(TrashMover& mover, const std::string& path) {
    const auto [parentPath, name] = platform::parent_and_name(path);
    auto parent = platform::open_directory(parentPath);
    if (!parent) throw std::runtime_error("cannot open " + std::string(parentPath));
    const MoveResult moved = mover.trash(MoveSubject{path, parent->get(), name});
    if (!moved) return std::unexpected(moved.error());
    if (!*moved) throw std::runtime_error("no destination");
    // The folder handed back holds what arrived.
    const auto [folder, arrived] = platform::parent_and_name((*moved)->path);
    EXPECT_EQ(platform::metadata_at((*moved)->folder_fd, arrived)->inode,
              platform::status_of_final_name((*moved)->path)->inode);
    return (*moved)->path;
}

using Moved = std::expected<std::string, MoveError>;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a ".trashinfo" without its deletion date, which is checked
// for its form only.
std::string without_date(const std::string& text) {
    const std::size_t at = text.find("DeletionDate=");
    if (at == std::string::npos) return text;
    const std::string date = text.substr(at + 13, 19);
    EXPECT_EQ(date.size(), 19u);
    EXPECT_EQ(date[4], '-');
    EXPECT_EQ(date[10], 'T');
    EXPECT_EQ(date[13], ':');
    EXPECT_EQ(text.substr(at + 13 + 19), "\n");
    return text.substr(0, at);
}

std::uint32_t mode_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return status.st_mode & 07777;
}

TEST(NativeTrashTest, TrashInfoRecordsTheLocationPercentEncoded) {
    const struct {
        std::string_view path;
        std::string_view topdir;
        std::string_view expected;
    } cases[] = {
        {"/home/ann/a b/ü%.txt", "", "Path=/home/ann/a%20b/%C3%BC%25.txt"},
        {"/srv/vol/dir/x~_-.y", "/srv/vol", "Path=dir/x~_-.y"},
        {"/srv/volume2/x", "/srv/vol", "Path=/srv/volume2/x"},
        {"/top/x", "/", "Path=top/x"},
        {std::string_view("/a\xff\n", 4), "", "Path=/a%FF%0A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trash_info_text(c.path, c.topdir, "2024-02-03T04:05:06"),
                  "[Trash Info]\n" + std::string(c.expected) + "\nDeletionDate=2024-02-03T04:05:06\n")
            << c.path;
    }
}

TEST(NativeTrashTest, NamesAreNumberedAndShortenedToFitBesideTheirRecord) {
    EXPECT_EQ(trash_name("report.pdf", 1), "report.pdf");
    EXPECT_EQ(trash_name("report.pdf", 2), "report.pdf.2");
    EXPECT_EQ(trash_name("report.pdf", 13), "report.pdf.13");

    std::string accented;
    for (int index = 0; index < 127; ++index) accented += "é";  // 254 bytes
    const std::string first = trash_name(accented, 1);
    EXPECT_EQ(first.size(), 244u);  // 245 would cut a character in two
    EXPECT_TRUE(accented.starts_with(first));
    const std::string tenth = trash_name(accented, 10);
    EXPECT_EQ(tenth.size(), 242u + 3);
    EXPECT_TRUE(tenth.ends_with(".10"));
    EXPECT_LE(tenth.size() + trash_location::infoSuffix.size(), 255u);
}

TEST(NativeTrashTest, ErrorNumbersMapToMoveErrors) {
    const struct {
        int number;
        MoveErrorKind kind;
    } cases[] = {
        {ENOENT, MoveErrorKind::NotFound},     {EPERM, MoveErrorKind::PermissionDenied},
        {EACCES, MoveErrorKind::PermissionDenied}, {EBUSY, MoveErrorKind::Busy},
        {ETXTBSY, MoveErrorKind::Busy},        {EROFS, MoveErrorKind::Unsupported},
        {EXDEV, MoveErrorKind::Unsupported},   {EOPNOTSUPP, MoveErrorKind::Unsupported},
        {ENOSYS, MoveErrorKind::Unsupported},  {EIO, MoveErrorKind::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(move_error_for(platform::PlatformError::from_errno(c.number)).kind, c.kind) << c.number;
    }
    EXPECT_EQ(move_error_for(platform::PlatformError::from_errno(EIO)).message, "errno " + std::to_string(EIO));
}

TEST(NativeTrashTest, MovesAFileAndAFolderIntoTheHomeTrashWithTheirRecords) {
    ExecutorFixture fixture;
    NativeTrash mover(fixture.home.home());
    const std::string file = fixture.file("some file.txt", "text");
    const std::string folder = fixture.folder("project");
    fixture.file("project/inner", "x");
    const std::uint64_t fileInode = platform::testing::inode_of(file);

    ASSERT_TRUE(mover.trash_available(file));
    EXPECT_EQ(move(mover, file), Moved(fixture.trash_files() + "/some file.txt"));
    EXPECT_EQ(move(mover, folder), Moved(fixture.trash_files() + "/project"));

    EXPECT_EQ(platform::testing::inode_of(fixture.trash_files() + "/some file.txt"), fileInode);
    EXPECT_EQ(read_text(fixture.trash_files() + "/project/inner"), "x");
    EXPECT_FALSE(exists_no_follow(file) || exists_no_follow(folder));
    EXPECT_EQ(without_date(read_text(fixture.trash_info() + "/some file.txt.trashinfo")),
              "[Trash Info]\nPath=" + percent_encoded(file) + "\n");
    EXPECT_EQ(without_date(read_text(fixture.trash_info() + "/project.trashinfo")),
              "[Trash Info]\nPath=" + fixture.root + "/project\n");
    // Made where missing, private to the user.
    for (const char* made : {".local", ".local/share", ".local/share/Trash", ".local/share/Trash/files",
                             ".local/share/Trash/info"}) {
        EXPECT_EQ(mode_of(fixture.home.at(made)), 0700u) << made;
    }
}

TEST(NativeTrashTest, ATakenNameGetsTheNextFreeOne) {
    ExecutorFixture fixture;
    NativeTrash mover(fixture.home.home());
    // "a" has a record already; "b" lies in the Trash without one.
    ASSERT_TRUE(move(mover, fixture.file("first/a", "1")));
    fixture.home.file(".local/share/Trash/files/b", "orphan");

    EXPECT_EQ(move(mover, fixture.file("second/a", "2")), Moved(fixture.trash_files() + "/a.2"));
    EXPECT_EQ(move(mover, fixture.file("third/a", "3")), Moved(fixture.trash_files() + "/a.3"));
    EXPECT_EQ(move(mover, fixture.file("b", "new")), Moved(fixture.trash_files() + "/b.2"));

    EXPECT_EQ(read_text(fixture.trash_files() + "/b"), "orphan");
    EXPECT_EQ(read_text(fixture.trash_files() + "/a.3"), "3");
    EXPECT_EQ(names_in(fixture.trash_info()),
              (std::vector<std::string>{"a.2.trashinfo", "a.3.trashinfo", "a.trashinfo", "b.2.trashinfo"}));
    EXPECT_EQ(without_date(read_text(fixture.trash_info() + "/a.3.trashinfo")),
              "[Trash Info]\nPath=" + fixture.root + "/third/a\n");
}

TEST(NativeTrashTest, AFailedMoveTakesItsRecordBack) {
    ExecutorFixture fixture;
    NativeTrash mover(fixture.home.home());
    const std::string file = fixture.file("stays");
    platform::FaultRules rules;
    rules.fail(platform::SystemCall::Rename, EACCES);
    {
        platform::ScopedFaultInjector installed(rules);
        EXPECT_EQ(move(mover, file), Moved(std::unexpected(MoveError{MoveErrorKind::PermissionDenied, {}})));
    }
    EXPECT_TRUE(exists_no_follow(file));
    EXPECT_TRUE(names_in(fixture.trash_info()).empty());
    EXPECT_TRUE(names_in(fixture.trash_files()).empty());

    std::filesystem::remove(file);
    EXPECT_EQ(move(mover, file), Moved(std::unexpected(MoveError{MoveErrorKind::NotFound, {}})));
}

// Reports every status of the object at `path`, asked by its name or by
// its whole path, as another volume's: something is mounted on it.
class MountedOn final : public platform::FaultInjector {
public:
    explicit MountedOn(std::string path) : path_(std::move(path)), name_(platform::parent_and_name(path_).second) {}
    int before_call(const platform::CallSite&) override { return 0; }
    void after_status(const platform::CallSite& site, platform::Stat& status) override {
        if (site.name != name_ && site.name != path_) return;
        status.device += 1;
        status.mount_id += 1;
    }

private:
    std::string path_;
    std::string name_;
};

TEST(NativeTrashTest, AnObjectThatIsAMountPointHasNoTrash) {
    ExecutorFixture fixture;
    NativeTrash mover(fixture.home.home());
    const std::string point = fixture.file("point");
    EXPECT_TRUE(mover.trash_available(point));
    EXPECT_FALSE(mover.trash_available("relative/path"));
    EXPECT_FALSE(mover.trash_available(std::string("/tmp/a\0b", 8)));

    MountedOn mounted(point);
    platform::ScopedFaultInjector installed(mounted);
    EXPECT_FALSE(mover.trash_available(point));
    EXPECT_EQ(move(mover, point).error().kind, MoveErrorKind::Unsupported);
    EXPECT_TRUE(exists_no_follow(point));
    EXPECT_TRUE(names_in(fixture.trash_files()).empty());

    // Through the executor, before anything is walked.
    const ExecItem item = fixture.selected("point", point);
    EXPECT_EQ(fixture.run({item}).results[0].outcome, ItemOutcome(ItemOutcomeSkipped{SkipReason::TrashUnavailable}));
}

// The home's volume has the home Trash and no other. Where that Trash, a
// folder on the way to it, or its "files" or "info" is a link, an object on
// the home's volume stays where it is with the Trash-unavailable answer: the
// folder the link leads to receives nothing, and no Trash is made at the
// volume's top. The temporary folders lie on a memory file system mounted
// on "/tmp" in a mount namespace of the test's own, so that top is "/tmp".
TEST(NativeTrashTest, AHomeTrashThatIsALinkLeavesTheHomesVolumeWithoutATrash) {
    const struct {
        std::string_view link;    // home-relative
        std::string_view target;  // below the elsewhere folder
    } cases[] = {
        {".local/share/Trash", "Trash"},
        {".local/share/Trash/files", "Trash/files"},
        {".local/share/Trash/info", "Trash/info"},
        {".local", ""},
    };
    for (const auto& c : cases) {
        const NamespaceReport report = run_in_private_mount_namespace([&] {
            if (auto why = mount_tmpfs("/tmp"); !why.empty()) return NamespaceReport::skipped(why);
            ExecutorFixture fixture;
            // A usable Trash layout where the link leads, and the rest of
            // the home Trash real.
            const std::string elsewhere = fixture.home.top() + "/elsewhere";
            std::filesystem::create_directories(elsewhere + "/Trash/files");
            std::filesystem::create_directories(elsewhere + "/Trash/info");
            std::filesystem::create_directories(fixture.home.at(".local/share/Trash/files"));
            std::filesystem::create_directories(fixture.home.at(".local/share/Trash/info"));
            std::filesystem::remove_all(fixture.home.at(c.link));
            fixture.home.link(c.target.empty() ? elsewhere : platform::child_path(elsewhere, c.target), c.link);
            const std::string file = fixture.file("doc.txt", "keep");
            NativeTrash mover(fixture.home.home());

            if (mover.trash_available(file)) return NamespaceReport::failed("the Trash was reported available");
            const Moved moved = move(mover, file);
            if (moved || moved.error().kind != MoveErrorKind::Unsupported) {
                return NamespaceReport::failed("the object was moved");
            }
            if (fixture.run({fixture.selected("doc", file)}).results[0].outcome !=
                ItemOutcome(ItemOutcomeSkipped{SkipReason::TrashUnavailable})) {
                return NamespaceReport::failed("the item was not skipped as without a Trash");
            }
            if (read_text(file) != "keep") return NamespaceReport::failed("the object was touched");
            for (const std::string& top : {trash_location::private_trash_path("/tmp", ::geteuid()),
                                           std::string("/tmp/") + std::string(trash_location::sharedTrashName)}) {
                if (exists_no_follow(top)) return NamespaceReport::failed("a Trash was made at the top: " + top);
            }
            if (!names_in(elsewhere + "/Trash/files").empty() || !names_in(elsewhere + "/Trash/info").empty()) {
                return NamespaceReport::failed("the link was followed");
            }
            return NamespaceReport::passed();
        });
        if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
        EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << c.link << ": " << report.message;
    }
}

// Makes the memory file system mounted on `point` read-only.
bool make_read_only(const std::string& point) {
    return ::mount("morvane-test", point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

TEST(NativeTrashTest, AnotherVolumeGetsATrashOfItsOwnAndNothingIsCopied) {
    ExecutorFixture fixture;
    // The scan root becomes a file system of its own, in a private mount
    // namespace so that the mount cannot outlive the test; the home's Trash
    // is not on it.
    const NamespaceReport report = run_in_private_mount_namespace([&] {
        if (auto why = mount_tmpfs(fixture.root); !why.empty()) return NamespaceReport::skipped(why);
        ChildChecks checks;
        NativeTrash mover(fixture.home.home());
        const std::string file = fixture.file("dir/on-volume", "v");
        const std::string privateTrash = trash_location::private_trash_path(fixture.root, 0);

        RecordingJournal journal;
        const RunResult run = fixture.run({fixture.selected("f", file)}, journal);
        checks.expect(run.results[0].outcome == ItemOutcome(ItemOutcomeTrashed{privateTrash + "/files/on-volume"}),
                      "the object did not go to the volume's own Trash");
        checks.expect(without_date(read_text(privateTrash + "/info/on-volume.trashinfo")) ==
                          "[Trash Info]\nPath=dir/on-volume\n",
                      "the record does not hold the location relative to the volume");
        checks.expect(mode_of(privateTrash) == 0700u, "the volume's own Trash is not private");
        checks.expect(!exists_no_follow(fixture.home.at(".local/share/Trash")), "the home Trash was made");

        // An administrator's sticky ".Trash" holds one folder per user.
        std::filesystem::create_directory(fixture.root + "/.Trash");
        ::chmod((fixture.root + "/.Trash").c_str(), 01777);
        checks.expect(move(mover, fixture.file("shared", "s")) ==
                          Moved(trash_location::shared_trash_path(fixture.root, 0) + "/files/shared"),
                      "the sticky shared Trash was not used");
        // Without the sticky bit it is not used (the next run finds its Trash
        // afresh).
        mover.run_ended();
        ::chmod((fixture.root + "/.Trash").c_str(), 0777);
        checks.expect(move(mover, fixture.file("unshared", "u")) == Moved(privateTrash + "/files/unshared"),
                      "a shared Trash without the sticky bit was used");

        // Read-only: no usable Trash, and the object stays where it is.
        const std::string kept = fixture.file("kept", "k");
        const ExecItem keptItem = fixture.selected("kept", kept);
        if (!checks.expect(make_read_only(fixture.root), "cannot make the volume read-only")) return checks.report();
        mover.run_ended();
        checks.expect(!mover.trash_available(kept), "a read-only volume has a usable Trash");
        checks.expect(fixture.run({keptItem}).results[0].outcome ==
                          ItemOutcome(ItemOutcomeSkipped{SkipReason::TrashUnavailable}),
                      "the item on a read-only volume was not skipped as without a Trash");
        const Moved refused = move(mover, kept);
        checks.expect(!refused && refused.error().kind == MoveErrorKind::Unsupported,
                      "the move on a read-only volume was not refused as unsupported");
        checks.expect(read_text(kept) == "k", "the object on a read-only volume was touched");
        checks.expect(!exists_no_follow(fixture.home.at(".local/share/Trash")), "the home Trash was made");
        return checks.report();
    });
    if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << report.message;
}

}  // namespace
}  // namespace mvengine::execute
