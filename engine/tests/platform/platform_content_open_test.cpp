// Opens of a file for its content leave its access time alone: they carry
// O_NOATIME, reads through them leave the time as it was on a file system
// that records every read, and a file of another owner, for whom the system
// refuses the flag, is still opened and read without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mount_namespace_test_support.h"
#include "platform/durable_files.h"
#include "platform/fault_injection.h"
#include "platform/opens.h"
#include "platform/platform_test_support.h"
#include "platform/whole_path_open.h"

namespace mvengine::platform {
namespace {

using mount_namespace::ChildChecks;
using mount_namespace::NamespaceReport;
using mount_namespace::run_in_private_mount_namespace;
using testing::run_as_unprivileged;
using testing::TempDir;

// A folder the files lie in: its descriptor and its path.
struct ContentFolder {
    int fd;
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// One of the layer's opens of a file for reading, by the file's folder and
// name; `seam_name` is the name its open of the file shows the seam.
struct ContentOpener {
    const char* name;
    std::function<PlatformResult<UniqueFd>(const ContentFolder&, const std::string&)> open;
    std::function<std::string(const ContentFolder&, const std::string&)> seam_name;
};

std::vector<ContentOpener> content_openers() {
    const auto byName = [](const ContentFolder&, const std::string& name) { return name; };
    const auto byPath = [](const ContentFolder& folder, const std::string& name) { return folder / name; };
    return {
        {"open_readonly_nofollow_at",
         [](const ContentFolder& folder, const std::string& name) {
             return open_readonly_nofollow_at(folder.fd, name);
         },
         byName},
        {"open_read_nofollow_nonblock",
         [](const ContentFolder& folder, const std::string& name) {
             return open_read_nofollow_nonblock(folder / name);
         },
         byName},
        {"open_read_no_links",
         [](const ContentFolder& folder, const std::string& name) {
             return open_read_no_links(folder / name);
         },
         byPath},
    };
}

bool asks_to_keep_access_time(int fd) {
    return (::fcntl(fd, F_GETFL) & O_NOATIME) != 0;
}

// The whole content read through the layer's positional reads.
std::string read_all(int fd) {
    std::string text(64, '\0');
    auto got = read_at(fd, std::as_writable_bytes(std::span(text.data(), text.size())), 0);
    if (!got) return "<unreadable>";
    text.resize(*got);
    return text;
}

struct timespec access_time_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return status.st_atim;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Sets the access time of `path` back by a year, its modification time
// left as it is.
void age_access_time(const std::string& path) {
    struct timespec times[2] = {{std::time(nullptr) - 365 * 86'400, 0}, {0, UTIME_OMIT}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed: " + path);
    }
}

TEST(PlatformContentOpenTest, FileOpensForReadingAskToKeepTheAccessTime) {
    TempDir temp;
    temp.file("f", "contents");
    const ContentFolder folder{temp.fd(), temp.path()};
    for (const ContentOpener& opener : content_openers()) {
        SCOPED_TRACE(opener.name);
        auto opened = opener.open(folder, "f");
        if (!opened && opened.error().kind() == PlatformErrorKind::Unsupported) continue;  // no openat2
        ASSERT_TRUE(opened) << describe(opened.error());
        EXPECT_TRUE(asks_to_keep_access_time(opened->get()));
        EXPECT_EQ(read_all(opened->get()), "contents");
    }
}

// On a memory file system mounted to record every read, a plain read moves
// the access time (so the test can see the fault) and a read through each
// of the layer's opens does not.
TEST(PlatformContentOpenTest, ReadsLeaveTheAccessTimeOnAFileSystemThatRecordsEveryRead) {
    TempDir temp;
    temp.folder("mounted");
    const std::string point = temp / "mounted";
    const NamespaceReport report = run_in_private_mount_namespace([&] {
        if (::mount("morvane-test", point.c_str(), "tmpfs", MS_STRICTATIME, "size=1m,mode=0755") != 0) {
            return NamespaceReport::skipped(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
        }
        const UniqueFd fd(::open(point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const ContentFolder folder{fd.get(), point};
        const auto write = [&](const std::string& name) {
            const UniqueFd file(::openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            if (!file || ::write(file.get(), "contents", 8) != 8) {
                throw std::runtime_error("cannot write " + name);
            }
            age_access_time(folder / name);
        };
        ChildChecks checks;
        write("control");
        const struct timespec controlBefore = access_time_of(folder / "control");
        checks.expect(testing::read_text(folder / "control") == "contents", "control: not read");
        checks.expect(!same_time(access_time_of(folder / "control"), controlBefore),
                      "a plain read left the access time: the mount does not record reads");

        for (const ContentOpener& opener : content_openers()) {
            const std::string name = std::string("read-by-") + opener.name;
            write(name);
            const struct timespec before = access_time_of(folder / name);
            auto opened = opener.open(folder, name);
            if (!opened && opened.error().kind() == PlatformErrorKind::Unsupported) continue;
            if (!checks.expect(opened.has_value(), name + ": not opened")) continue;
            checks.expect(read_all(opened->get()) == "contents", name + ": not read");
            opened->reset();
            checks.expect(same_time(access_time_of(folder / name), before), name + ": the access time moved");
        }
        return checks.report();
    });
    if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << report.message;
}

// Exit codes of the unprivileged child: 0 when every check held, else
// 10 × the opener's place + what failed.
enum ForeignCheck : int {
    ForeignHeld = 0,
    FlagNotRefused = 1,    // the system allowed O_NOATIME on another owner's file
    ForeignNotOpened = 2,  // the open gave up on the refusal
    ForeignNotRead = 3,
    ForeignFlagKept = 4,  // the descriptor claims a flag the system refuses
    OwnNotOpened = 5,
    OwnFlagMissing = 6,  // the child's own file lost the flag too
};

TEST(PlatformContentOpenTest, AnotherOwnersFileIsOpenedWithoutTheFlagTheSystemRefuses) {
    TempDir temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    temp.file("theirs", "contents");  // root's
    temp.file("own", "mine");
    ASSERT_EQ(::chown((temp / "own").c_str(), 65534, 65534), 0);
    const ContentFolder folder{temp.fd(), temp.path()};
    const std::vector<ContentOpener> openers = content_openers();
    const int code = run_as_unprivileged([&]() -> int {
        const int probe = ::open((folder / "theirs").c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
        if (probe >= 0 || errno != EPERM) return FlagNotRefused;
        for (std::size_t place = 0; place < openers.size(); ++place) {
            const int base = 10 * static_cast<int>(place + 1);
            auto theirs = openers[place].open(folder, "theirs");
            if (!theirs && theirs.error().kind() == PlatformErrorKind::Unsupported) continue;
            if (!theirs) return base + ForeignNotOpened;
            if (read_all(theirs->get()) != "contents") return base + ForeignNotRead;
            if (asks_to_keep_access_time(theirs->get())) return base + ForeignFlagKept;
            auto own = openers[place].open(folder, "own");
            if (!own) return base + OwnNotOpened;
            if (!asks_to_keep_access_time(own->get())) return base + OwnFlagMissing;
        }
        return ForeignHeld;
    });
    EXPECT_EQ(code, ForeignHeld) << "tens: 1 open_readonly_nofollow_at, 2 open_read_nofollow_nonblock, "
                                    "3 open_read_no_links; units: see ForeignCheck; 100: could not drop "
                                    "privileges";
}

// Through the seam: one refusal of the file's open is answered by an open
// without the flag; a refusal of both is the caller's permission failure
// and, for the whole-path open, says nothing about the kernel's support of
// it, so the next open goes on as before.
TEST(PlatformContentOpenTest, ARefusalIsRetriedOnceWithoutTheFlag) {
    TempDir temp;
    temp.file("f", "contents");
    const ContentFolder folder{temp.fd(), temp.path()};
    for (const ContentOpener& opener : content_openers()) {
        SCOPED_TRACE(opener.name);
        const std::string seamName = opener.seam_name(folder, "f");
        {
            FaultRules once;
            once.fail(SystemCall::Open, EPERM, seamName, 1);
            const ScopedFaultInjector installed(once);
            auto opened = opener.open(folder, "f");
            if (!opened && opened.error().kind() == PlatformErrorKind::Unsupported) continue;
            ASSERT_TRUE(opened) << describe(opened.error());
            EXPECT_EQ(read_all(opened->get()), "contents");
            EXPECT_FALSE(asks_to_keep_access_time(opened->get()));
        }
        {
            FaultRules always;
            always.fail(SystemCall::Open, EPERM, seamName);
            const ScopedFaultInjector installed(always);
            auto refused = opener.open(folder, "f");
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().error_number(), EPERM);
        }
        auto again = opener.open(folder, "f");
        ASSERT_TRUE(again) << describe(again.error());
        EXPECT_TRUE(asks_to_keep_access_time(again->get()));
    }
}

}  // namespace
}  // namespace mvengine::platform
