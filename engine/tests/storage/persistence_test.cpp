// The private-file layer: the account's home from the account database, the
// engine directory's creation and its ownership and mode rules, bounded
// reads that refuse shared or loosely protected files without touching them,
// durable replaces that never harm the old file before the rename or a file
// they cannot prove to be their own, lock files, and the storage-lane
// witness that an uncertain write leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "MVEngine/Preferences.h"
#include "common/blake3_hash.h"
#include "lifecycle/lifecycle.h"
#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "storage/persistence.h"
#include "storage/persistence_test_support.h"

namespace mvengine::persistence {
namespace {

using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;
using platform::testing::FailFlushAfterRename;
using platform::testing::run_as_unprivileged;
using platform::testing::ScopedEnvironment;
using platform::testing::TempDir;

// Stands for another account in the ownership tests. Handing files to it with chown needs root, so
// those tests expect to run as root.
constexpr ::uid_t nobody = 65534;

// Uses lstat so that a symbolic link is described itself and not its target. A failure throws
// because gtest's fatal assertions cannot be used in a function that returns a value.
struct ::stat statOf(const std::string& path) {
    struct ::stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return status;
}

// A link whose target is gone still counts as existing, because lstat does not follow it. Any
// failure of the call reads as absent, not just a missing entry.
bool exists(const std::string& path) {
    struct ::stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

::mode_t modeOf(const std::string& path) {
    // The mask keeps the set-user, set-group and sticky bits along with the permissions, so a
    // stray special bit fails a comparison with 0700 or 0600.
    return statOf(path).st_mode & 07777;
}

// A file as the engine itself would have written it: mode 0600, one link.
void privateFile(const TempDir& dir, const std::string& name, const std::string& contents) {
    // The mode is set in a separate step, so it is exactly 0600 whatever mode the file was created
    // with.
    dir.file(name, contents);
    ::chmod((dir / name).c_str(), 0600);
}

// Looks the home up independently of the code under test, by effective user. The result is copied
// into a string at once, because getpwuid may reuse its storage on the next call.
std::string accountDatabaseHome() {
    const struct passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr) throw std::runtime_error("no account entry");
    return entry->pw_dir;
}

// ---------------------------------------------------------------------------
// Account home and paths

TEST(AccountHomeTest, ComesFromTheAccountDatabaseWhateverTheEnvironmentSays) {
    // Both variables point at places that do not exist, so a lookup that used either one would
    // give a path different from the account entry.
    const ScopedEnvironment home("HOME", "/nonexistent/elsewhere");
    const ScopedEnvironment data("XDG_DATA_HOME", "/nonexistent/data");
    auto found = account_home();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, accountDatabaseHome());
}

TEST(AccountHomeTest, AFailedLookupIsUnavailable) {
    FaultRules rules;
    rules.fail(SystemCall::AccountLookup, EIO);
    ScopedFaultInjector installed(rules);
    EXPECT_EQ(account_home().error(), PersistenceError::Unavailable);
}

// The long cases sit on both sides of the limit: the slash plus maxPathBytes - 1 letters is
// exactly maxPathBytes long and passes, and one letter more is refused. The NUL case gives its
// length explicitly, since the literal would otherwise end at "/a", which is also how a C call
// would read the path.
TEST(CheckedPathTest, AcceptsOnlyStrictAbsolutePathsWithinTheLengthLimit) {
    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {"/", true},
        {"/a/b c/d.e", true},
        {"/" + std::string(maxPathBytes - 1, 'x'), true},
        {"/" + std::string(maxPathBytes, 'x'), false},
        {"", false},
        {"relative/path", false},
        {"/a/", false},
        {"/a//b", false},
        {"/a/./b", false},
        {"/a/..", false},
        {std::string("/a\0b", 4), false},
    };
    for (const Case& c : cases) {
        auto checked = checked_path(c.path);
        // Only the first 40 bytes go into the message, which keeps the overlong paths from
        // flooding the output.
        EXPECT_EQ(checked.has_value(), c.accepted) << c.path.substr(0, 40);
        if (!c.accepted) {
            EXPECT_EQ(checked.error(), PersistenceError::Invalid);
        }
    }
}

// ---------------------------------------------------------------------------
// The engine directory

class AppDirectoryTest : public ::testing::Test {
protected:
    TempDir home;  // mode 0700, owned by the effective user, like a real home

    std::string appPath() const { return home / ".local/share/Morvane"; }

    void makeChain(::mode_t local = 0700, ::mode_t share = 0700, ::mode_t engine = 0700) const {
        home.folder(".local", local);
        home.folder(".local/share", share);
        home.folder(".local/share/Morvane", engine);
    }
};

// Starts from an empty home, so each of the three components has to be created, and each must end
// up 0700, not just the last.
TEST_F(AppDirectoryTest, CreatesTheMissingChainOwnerOnly) {
    auto opened = open_app_directory(home.path(), true);
    ASSERT_TRUE(opened.has_value()) << caseName(opened.error());
    EXPECT_EQ(opened->path, appPath());
    for (const char* component : {".local", ".local/share", ".local/share/Morvane"}) {
        EXPECT_EQ(modeOf(home / component), 0700u) << component;
    }
    // Comparing inodes shows that the returned descriptor is open on the very directory that the
    // returned path names. Later calls work through the descriptor, so the two must not drift
    // apart.
    struct ::stat held {};
    ASSERT_EQ(::fstat(opened->descriptor.get(), &held), 0);
    EXPECT_EQ(held.st_ino, statOf(appPath()).st_ino);

    // Opening again, with or without creation, finds the same directory.
    EXPECT_EQ(open_app_directory(home.path(), false)->path, appPath());
    EXPECT_EQ(open_app_directory(home.path(), true)->path, appPath());
}

TEST_F(AppDirectoryTest, WithoutCreationAMissingDirectoryIsUnavailableAndNothingIsCreated) {
    // The first component exists, so the walk gets one step in before it meets the missing one. A
    // lookup without creation must stop there and leave the home as it was.
    home.folder(".local", 0700);
    EXPECT_EQ(open_app_directory(home.path(), false).error(), PersistenceError::Unavailable);
    EXPECT_FALSE(exists(home / ".local/share"));
}

TEST_F(AppDirectoryTest, ParentsMayBeReadableByOthersButNotWritable) {
    struct Case {
        const char* name;
        ::mode_t home, local, share, engine;
        std::optional<PersistenceError> expected;
    };
    // A parent may let others read, as 0755 does, but a write bit for group or others is refused,
    // since whoever can write there could swap the next component. The engine directory must be
    // exactly 0700: 0755 is too open, and 0500 is refused as well although it is stricter.
    const Case cases[] = {
        {"usual modes", 0755, 0755, 0755, 0700, std::nullopt},
        {"group-writable home", 0770, 0700, 0700, 0700, PersistenceError::UnsafeStorage},
        {"other-writable home", 0707, 0700, 0700, 0700, PersistenceError::UnsafeStorage},
        {"group-writable .local", 0700, 0775, 0700, 0700, PersistenceError::UnsafeStorage},
        {"group-writable share", 0700, 0700, 0770, 0700, PersistenceError::UnsafeStorage},
        {"engine directory readable by others", 0700, 0700, 0700, 0755, PersistenceError::UnsafeStorage},
        {"engine directory stricter than 0700", 0700, 0700, 0700, 0500, PersistenceError::UnsafeStorage},
    };
    for (const Case& c : cases) {
        // The home's own mode is applied after the folders exist, and it is put back to 0700
        // before the fixture goes away.
        TempDir fixture;
        fixture.folder(".local", c.local);
        fixture.folder(".local/share", c.share);
        fixture.folder(".local/share/Morvane", c.engine);
        ::chmod(fixture.path().c_str(), c.home);
        // Permission to create must not turn into permission to repair: a directory with wrong
        // modes gets the same answer either way.
        for (bool create : {false, true}) {
            auto opened = open_app_directory(fixture.path(), create);
            if (c.expected) {
                ASSERT_FALSE(opened.has_value()) << c.name;
                EXPECT_EQ(opened.error(), *c.expected) << c.name;
            } else {
                EXPECT_TRUE(opened.has_value()) << c.name;
            }
        }
        ::chmod(fixture.path().c_str(), 0700);
    }
}

TEST_F(AppDirectoryTest, ComponentsOwnedByAnotherUserAreRefused) {
    for (const char* component : {".local", ".local/share", ".local/share/Morvane"}) {
        TempDir fixture;
        fixture.folder(".local", 0700);
        fixture.folder(".local/share", 0700);
        fixture.folder(".local/share/Morvane", 0700);
        // One component changes hands per round and the other two stay with the effective user, so
        // the refusal can come from that component alone.
        ASSERT_EQ(::chown((fixture / component).c_str(), nobody, nobody), 0);
        EXPECT_EQ(open_app_directory(fixture.path(), true).error(), PersistenceError::UnsafeStorage)
            << component;
    }
}

TEST_F(AppDirectoryTest, ASymbolicLinkOnTheWayIsRefusedAndItsTargetNeverUsed) {
    // The link targets have the right owner and mode, so they would be accepted as plain
    // directories. What is refused is the link itself.
    TempDir elsewhere;
    elsewhere.folder("share", 0700);
    elsewhere.folder("Morvane", 0700);

    struct Case {
        const char* name;
        std::function<void(const TempDir&)> build;
    };
    // If the link in either of the first two rows were followed, the walk would reach
    // elsewhere/share and create Morvane there. The check after the loop looks for exactly that
    // entry.
    const Case cases[] = {
        {".local is a link", [&](const TempDir& d) { d.link(elsewhere.path(), ".local"); }},
        {"share is a link",
         [&](const TempDir& d) {
             d.folder(".local", 0700);
             d.link(elsewhere / "share", ".local/share");
         }},
        {"the engine directory is a link",
         [&](const TempDir& d) {
             d.folder(".local", 0700);
             d.folder(".local/share", 0700);
             d.link(elsewhere / "Morvane", ".local/share/Morvane");
         }},
    };
    for (const Case& c : cases) {
        TempDir fixture;
        c.build(fixture);
        for (bool create : {false, true}) {
            auto opened = open_app_directory(fixture.path(), create);
            ASSERT_FALSE(opened.has_value()) << c.name;
            EXPECT_EQ(opened.error(), PersistenceError::UnsafeStorage) << c.name;
        }
    }
    // Nothing was created inside the link targets.
    EXPECT_FALSE(exists(elsewhere / "share/Morvane"));
    EXPECT_FALSE(exists(elsewhere / "share/share"));
}

// Links are refused below the home but allowed on the way to it. The returned path is the resolved
// one, so two spellings of the same home lead to one engine path.
TEST_F(AppDirectoryTest, AHomeReachedThroughALinkIsUsedInItsCanonicalForm) {
    TempDir links;
    links.link(home.path(), "home-link");
    auto opened = open_app_directory(links / "home-link", true);
    ASSERT_TRUE(opened.has_value()) << caseName(opened.error());
    EXPECT_EQ(opened->path, appPath());
}

// A well-formed path that cannot be resolved is Unavailable, while a relative or empty one is
// Invalid as input, whatever is on the disk.
TEST_F(AppDirectoryTest, HomesThatCannotBeResolvedOrAreRelativeAreRefused) {
    EXPECT_EQ(open_app_directory(home / "missing", true).error(), PersistenceError::Unavailable);
    EXPECT_EQ(open_app_directory("relative/home", true).error(), PersistenceError::Invalid);
    EXPECT_EQ(open_app_directory("", true).error(), PersistenceError::Invalid);
}

TEST_F(AppDirectoryTest, FailedCreationOrFlushIsUnavailable) {
    struct Case {
        const char* name;
        SystemCall call;
    };
    for (const Case& c : {Case{"directory creation refused", SystemCall::MakeDirectory},
                          Case{"flush of the parent failed", SystemCall::Sync}}) {
        // The home is empty, so the call has to create directories and flush their parents, which
        // is where the faults strike.
        TempDir fixture;
        FaultRules rules;
        // Each call gets an error it could really return. A failed flush counts even though the
        // directory was made, because its entry may not outlast a crash.
        rules.fail(c.call, c.call == SystemCall::Sync ? EIO : EACCES);
        ScopedFaultInjector installed(rules);
        EXPECT_EQ(open_app_directory(fixture.path(), true).error(), PersistenceError::Unavailable) << c.name;
    }
}

TEST_F(AppDirectoryTest, OwnershipIsJudgedAgainstTheEffectiveUser) {
    // As an unprivileged user: a home the user owns works, one it cannot read
    // is refused by the system itself.
    TempDir own;
    ASSERT_EQ(::chown(own.path().c_str(), nobody, nobody), 0);
    // The callback reports by number: 1 means the user's own home did not open, 2 means the other
    // home was not refused as expected, and 0 means both went right.
    const int code = run_as_unprivileged([&] {
        auto opened = open_app_directory(own.path(), true);
        if (!opened) return 1;
        auto refused = open_app_directory(home.path(), true);  // owned by root, mode 0700
        if (refused || refused.error() != PersistenceError::Unavailable) return 2;
        return 0;
    });
    EXPECT_EQ(code, 0);
    // The created directory belongs to the unprivileged user, which shows that the work was done
    // under that identity and not as root.
    EXPECT_EQ(statOf(own / ".local/share/Morvane").st_uid, nobody);
    EXPECT_FALSE(exists(home / ".local"));
}

// ---------------------------------------------------------------------------
// Bounded private reads

TEST(PrivateReadTest, ReadsUpToTheBoundAndKeepsOnlyAPrefixOfLongerFiles) {
    TempDir dir;
    const std::string exact(1000, 'a');
    std::string longer(1001, 'b');
    // A different first byte shows that the kept prefix comes from the start of the file and not
    // from some later part.
    longer[0] = 'B';
    privateFile(dir, "exact", exact);
    privateFile(dir, "longer", longer);

    auto whole = read_private_inspected(dir.fd(), "exact", 1000);
    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(std::holds_alternative<PrivateFound>(*whole));
    EXPECT_EQ(std::get<PrivateFound>(*whole).contents, exact);
    // The status handed back must describe the file whose bytes were read, and the inode ties the
    // two together.
    EXPECT_EQ(std::get<PrivateFound>(*whole).status.inode, statOf(dir / "exact").st_ino);

    auto tooLarge = read_private_inspected(dir.fd(), "longer", 1000);
    ASSERT_TRUE(tooLarge.has_value());
    ASSERT_TRUE(std::holds_alternative<PrivateTooLarge>(*tooLarge));
    EXPECT_EQ(std::get<PrivateTooLarge>(*tooLarge).prefix, longer.substr(0, oversizedPrefixBytes));
    // The two readers differ in how they tell an oversized file: the inspecting one succeeds and
    // hands back a prefix, the bounded one turns it into Corrupt.
    EXPECT_EQ(read_private_bounded(dir.fd(), "longer", 1000).error(), PersistenceError::Corrupt);

    EXPECT_TRUE(std::holds_alternative<PrivateMissing>(*read_private_inspected(dir.fd(), "absent", 1000)));
    // Absence is an answer and not an error. The bounded reader succeeds with an empty optional,
    // so callers have two levels to check before they reach the contents.
    auto absent = read_private_bounded(dir.fd(), "absent", 1000);
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
    EXPECT_EQ(read_private_bounded(dir.fd(), "exact", 1000).value()->contents, exact);
}

// A small file costs about its own size, however large the bound: the bound
// is there for damaged or hostile files, not to be allocated on every read.
TEST(PrivateReadTest, ASmallFileTakesAboutItsOwnSize) {
    TempDir dir;
    const std::string small(300, 's');
    privateFile(dir, "small", small);
    // 12 × 1048576 bytes, or 12 MiB, about 40,000 times the size of the file.
    constexpr std::size_t bound = std::size_t{12} << 20;
    auto read = read_private_bounded(dir.fd(), "small", bound);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->contents, small);
    // Capacity, not size, shows how much was reserved. 4096 leaves room for rounding above 300
    // bytes but rules out a buffer as large as the bound.
    EXPECT_LT((*read)->contents.capacity(), std::size_t{4096});
}

// Appends to a file right after the reader took its status, as a writer
// racing the read would.
class GrowAfterStatus final : public platform::FaultInjector {
public:
    GrowAfterStatus(std::string path, std::string more) : path_(std::move(path)), more_(std::move(more)) {}
    // Zero lets each call go ahead, since this injector disturbs timing and makes nothing fail.
    int before_call(const platform::CallSite&) override { return 0; }
    void after_status(const platform::CallSite& site, platform::Stat&) override {
        // Acts once, on the first Status call that carries no entry name. Appending a second time
        // would make the file longer than the test's sums assume.
        if (site.call != SystemCall::Status || !site.name.empty() || grown_) return;
        grown_ = true;
        // Opens the file by path with its own descriptor in append mode, so the bytes land at the
        // end and the reader's position is not moved.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, more_.data(), more_.size()), static_cast<::ssize_t>(more_.size()));
        ::close(fd);
    }

private:
    std::string path_;
    std::string more_;
    bool grown_ = false;
};

// The status reports 10 bytes in each case, so a reader that relied on it would stop there. 10 +
// 99,990 is exactly the bound of 100,000 and still fits; 10 + 99,991 is one byte over and gives a
// prefix.
TEST(PrivateReadTest, AFileThatGrowsAfterItsStatusIsReadUpToTheBound) {
    struct Case {
        const char* what;
        std::size_t added;
        bool fits;
    };
    const Case cases[] = {
        {"grows within the bound", 50'000, true},
        {"grows to the bound exactly", 99'990, true},
        {"grows past the bound", 99'991, false},
    };
    constexpr std::size_t bound = 100'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string first(10, 'a');
        privateFile(dir, "doc", first);
        std::string more(c.added, 'b');
        // A distinct last byte reveals a lost or shifted tail, which a run of equal letters would
        // hide.
        more.back() = 'z';
        // Declared before the object that installs it, so it is destroyed later and stays valid
        // for as long as it is installed.
        GrowAfterStatus grower(dir / "doc", more);
        const ScopedFaultInjector installed(grower);
        auto read = read_private_inspected(dir.fd(), "doc", bound);
        ASSERT_TRUE(read.has_value());
        if (c.fits) {
            ASSERT_TRUE(std::holds_alternative<PrivateFound>(*read));
            EXPECT_EQ(std::get<PrivateFound>(*read).contents, first + more);
        } else {
            ASSERT_TRUE(std::holds_alternative<PrivateTooLarge>(*read));
            EXPECT_EQ(std::get<PrivateTooLarge>(*read).prefix, (first + more).substr(0, oversizedPrefixBytes));
        }
    }
}

TEST(PrivateReadTest, FilesThatAreNotPlainlyPrivateAreRefusedAndLeftAsTheyAre) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> spoil;  // acts on "doc", a private file
    };
    // The mode must be exactly 0600, so the stricter 0400 is refused too. A second hard link is
    // refused because the same bytes can then be reached under a name outside this directory
    // entry.
    const Case cases[] = {
        {"mode 0644", [](const TempDir& d) { ::chmod((d / "doc").c_str(), 0644); }},
        {"mode 0400", [](const TempDir& d) { ::chmod((d / "doc").c_str(), 0400); }},
        {"a second hard link", [](const TempDir& d) { ::link((d / "doc").c_str(), (d / "other").c_str()); }},
        {"owned by another user", [](const TempDir& d) { ::chown((d / "doc").c_str(), nobody, nobody); }},
        {"a symbolic link",
         [](const TempDir& d) {
             ::rename((d / "doc").c_str(), (d / "target").c_str());
             // The target is a proper private file, so the refusal can only be due to the link
             // standing at the name.
             d.link(d / "target", "doc");
         }},
        {"a directory",
         [](const TempDir& d) {
             ::unlink((d / "doc").c_str());
             d.folder("doc", 0700);
         }},
        {"a named pipe",
         [](const TempDir& d) {
             ::unlink((d / "doc").c_str());
             ::mkfifo((d / "doc").c_str(), 0600);
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        privateFile(dir, "doc", "stored bytes");
        c.spoil(dir);
        // Taken after the spoiling, so the comparison at the end is with the spoiled state: the
        // reader must not correct a mode or touch the contents.
        const struct ::stat statusBefore = statOf(dir / "doc");
        // Reading a pipe here would wait for a writer.
        const std::string before = S_ISREG(statusBefore.st_mode) ? dir.read("doc") : "";

        // For the pipe it also matters that the call returns at all, since a blocking open for
        // reading would wait for a writer that never comes.
        EXPECT_EQ(read_private_inspected(dir.fd(), "doc", 4096).error(), PersistenceError::UnsafeStorage)
            << c.name;
        EXPECT_EQ(read_private_bounded(dir.fd(), "doc", 4096).error(), PersistenceError::UnsafeStorage)
            << c.name;

        const struct ::stat statusAfter = statOf(dir / "doc");
        EXPECT_EQ(statusAfter.st_mode, statusBefore.st_mode) << c.name;
        EXPECT_EQ(statusAfter.st_size, statusBefore.st_size) << c.name;
        if (S_ISREG(statusAfter.st_mode)) {
            EXPECT_EQ(dir.read("doc"), before) << c.name;
        }
    }
}

TEST(PrivateReadTest, OpenFailuresOtherThanAbsenceAreUnavailable) {
    TempDir dir;
    privateFile(dir, "doc", "x");
    FaultRules rules;
    // The rule applies to the entry "doc". A file that exists but cannot be opened must not look
    // absent, or a caller would take a stored document for none at all.
    rules.fail(SystemCall::Open, EACCES, "doc");
    ScopedFaultInjector installed(rules);
    EXPECT_EQ(read_private_bounded(dir.fd(), "doc", 10).error(), PersistenceError::Unavailable);
}

// ---------------------------------------------------------------------------
// Durable replace

class ReplaceTest : public ::testing::Test {
protected:
    // Every test here starts with a private "doc" holding the old bytes, so a failure can be
    // judged by whether those bytes are still there.
    TempDir dir;
    const std::string oldBytes = "old document";
    const std::string newBytes = "new document, longer than the old one";

    void SetUp() override { privateFile(dir, "doc", oldBytes); }

    // Writes the new bytes to ".doc.tmp" and renames it over "doc". The check runs between the two
    // steps: the temporary file is already there and the target still holds the old bytes, which
    // the swap test depends on.
    ReplaceOutcome replace(const CommitCheck& check = {}, const WriteOptions& options = {}) {
        return replace_entry(dir.fd(), ".doc.tmp", "doc", newBytes, options, check);
    }
};

TEST_F(ReplaceTest, ReplacesWithAPrivateFileAtTheCostOfTwoFlushes) {
    // Without rules it makes nothing fail and just counts the calls.
    FaultRules counter;
    ScopedFaultInjector installed(counter);
    ReplaceOutcome result = replace();

    ASSERT_TRUE(result.outcome.has_value()) << caseName(result.outcome.error());
    EXPECT_TRUE(result.replaced);
    EXPECT_FALSE(result.cleanupUncertain);
    EXPECT_EQ(dir.read("doc"), newBytes);
    EXPECT_FALSE(exists(dir / ".doc.tmp"));
    const struct ::stat stored = statOf(dir / "doc");
    EXPECT_EQ(stored.st_mode & 07777, 0600u);
    EXPECT_EQ(stored.st_nlink, 1u);
    ASSERT_TRUE(result.writtenIdentity.has_value());
    // A rename keeps the inode, so the identity recorded for the written file must be that of
    // "doc" afterwards.
    EXPECT_EQ(result.writtenIdentity->inode, stored.st_ino);
    EXPECT_TRUE(result.writtenFile);
    // One flush is for the written file before the rename, the other for the directory after it.
    // Without the first, the new name could point at incomplete data after a crash; without the
    // second, the rename itself could be lost.
    EXPECT_EQ(counter.calls(SystemCall::Sync), 2u);
}

TEST_F(ReplaceTest, FailuresBeforeTheRenameLeaveTheOldFileByteForByte) {
    struct Case {
        const char* name;
        SystemCall call;
        int errorNumber;
    };
    const Case cases[] = {
        {"flush of the written file", SystemCall::Sync, EIO},
        {"rename", SystemCall::Rename, EXDEV},
    };
    for (const Case& c : cases) {
        FaultRules rules;
        // The last argument aims the rule at the first matching call. For Sync that is the flush
        // of the written file, not the later one of the directory, which would give a different
        // error.
        rules.fail(c.call, c.errorNumber, std::nullopt, 1u);
        ScopedFaultInjector installed(rules);
        ReplaceOutcome result = replace();

        ASSERT_FALSE(result.outcome.has_value()) << c.name;
        EXPECT_EQ(result.outcome.error(), PersistenceError::Unavailable) << c.name;
        EXPECT_FALSE(result.replaced) << c.name;
        EXPECT_FALSE(result.cleanupUncertain) << c.name;
        EXPECT_EQ(dir.read("doc"), oldBytes) << c.name;
        EXPECT_FALSE(exists(dir / ".doc.tmp")) << c.name;
    }
}

// The rename has happened and cannot be taken back, but it may not outlast a crash. The result is
// therefore an error with replaced set, and a caller must not read the error as meaning that the
// old document is still there.
TEST_F(ReplaceTest, AFailedDirectoryFlushAfterTheRenameIsWriteUncertainWithTheNewFileInPlace) {
    FailFlushAfterRename injector;
    ScopedFaultInjector installed(injector);
    ReplaceOutcome result = replace();

    ASSERT_FALSE(result.outcome.has_value());
    EXPECT_EQ(result.outcome.error(), PersistenceError::WriteUncertain);
    EXPECT_TRUE(result.replaced);
    EXPECT_FALSE(result.cleanupUncertain);
    EXPECT_EQ(dir.read("doc"), newBytes);
}

TEST_F(ReplaceTest, ALeftOverTemporaryFileStopsTheReplaceAndBothFilesAreKept) {
    privateFile(dir, ".doc.tmp", "someone else's");
    ReplaceOutcome result = replace();
    EXPECT_EQ(result.outcome.error(), PersistenceError::Unavailable);
    // The call did not create the temporary file, so it has nothing of its own to remove. That is
    // why the cleanup counts as certain although a file is left at the name.
    EXPECT_FALSE(result.writtenFile);
    EXPECT_FALSE(result.cleanupUncertain);
    EXPECT_EQ(dir.read("doc"), oldBytes);
    EXPECT_EQ(dir.read(".doc.tmp"), "someone else's");
}

TEST_F(ReplaceTest, ARefusedCommitCheckKeepsTheTargetAndRemovesOnlyItsOwnTemporaryFile) {
    ReplaceOutcome refused =
        replace([] { return Result<void>(std::unexpected(PersistenceError::Conflict)); });
    EXPECT_EQ(refused.outcome.error(), PersistenceError::Conflict);
    EXPECT_FALSE(refused.cleanupUncertain);
    EXPECT_EQ(dir.read("doc"), oldBytes);
    EXPECT_FALSE(exists(dir / ".doc.tmp"));

    // The temporary name now refers to another file: it is left alone.
    ReplaceOutcome swapped = replace([this] {
        ::rename((dir / ".doc.tmp").c_str(), (dir / "moved").c_str());
        // The file written by this call now sits under "moved", and a stranger has its old name.
        // Removing by name alone would delete the stranger's file, so the cleanup has to compare
        // identities, leave it and report that it could not finish.
        dir.file(".doc.tmp", "not ours");
        return Result<void>(std::unexpected(PersistenceError::Conflict));
    });
    EXPECT_EQ(swapped.outcome.error(), PersistenceError::Conflict);
    EXPECT_TRUE(swapped.cleanupUncertain);
    EXPECT_EQ(dir.read(".doc.tmp"), "not ours");
    EXPECT_EQ(dir.read("doc"), oldBytes);
}

TEST_F(ReplaceTest, AFailedRemovalOfTheTemporaryFileIsReported) {
    FaultRules rules;
    // The failed rename forces the cleanup, and the failed unlink then breaks it. The first error
    // stays the outcome, and the cleanup problem is told apart in its own flag.
    rules.fail(SystemCall::Rename, EXDEV);
    rules.fail(SystemCall::Unlink, EIO);
    ScopedFaultInjector installed(rules);
    ReplaceOutcome result = replace();
    EXPECT_EQ(result.outcome.error(), PersistenceError::Unavailable);
    EXPECT_TRUE(result.cleanupUncertain);
    EXPECT_EQ(dir.read("doc"), oldBytes);
}

TEST_F(ReplaceTest, AWriteWithClaimsStopsWhenItsOperationMayNotGoOn) {
    // A long document goes through in chunks while the operation may go on.
    {
        // The domain is declared before the lease, so the lease is given up first when the block
        // ends.
        const LifecycleDomain domain;
        auto lease = lifecycle::scoped(domain.impl(), LifecycleOperationKind::Preferences).value();
        // Three full chunks and 17 bytes more, so the write has to continue past several chunk
        // borders and finish with a short one.
        const std::string large(3 * claimedWriteChunk + 17, 'z');
        ReplaceOutcome result =
            replace_entry(dir.fd(), ".doc.tmp", "doc", large, {.claimsLease = &lease}, {});
        ASSERT_TRUE(result.outcome.has_value());
        EXPECT_EQ(dir.read("doc"), large);
    }
    // The long write replaced the document, so the old bytes are put back for the refusals to be
    // measured against.
    privateFile(dir, "doc", oldBytes);

    struct Case {
        const char* name;
        std::function<void(const LifecycleDomain&)> refuse;
        PersistenceError expected;
    };
    const Case cases[] = {
        {"draining", [](const LifecycleDomain& d) { (void)d.beginDrain(); }, PersistenceError::Unavailable},
        {"busy registry", [](const LifecycleDomain& d) { d.impl()->registryMutex.mark_failed(); },
         PersistenceError::LifecycleBusy},
    };
    for (const Case& c : cases) {
        // Each row needs a new domain, because draining and a failed registry would carry over to
        // the next one.
        const LifecycleDomain domain;
        // The lease is taken before the domain starts refusing: the operation was admitted, and it
        // must still stop before the rename when it may no longer go on.
        auto lease = lifecycle::scoped(domain.impl(), LifecycleOperationKind::Preferences).value();
        c.refuse(domain);
        ReplaceOutcome result = replace({}, {.claimsLease = &lease});
        EXPECT_EQ(result.outcome.error(), c.expected) << c.name;
        EXPECT_FALSE(result.cleanupUncertain) << c.name;
        EXPECT_EQ(dir.read("doc"), oldBytes) << c.name;
        EXPECT_FALSE(exists(dir / ".doc.tmp")) << c.name;
    }
}

TEST_F(ReplaceTest, BackupExclusionIsSetWhenAskedFor) {
    ReplaceOutcome result = replace({}, {.backupExclusion = true});
    ASSERT_TRUE(result.outcome.has_value());
    char value[16] = {};
    // Read from the final name, so the attribute has to be on the file that ended up in place.
    const ::ssize_t length = ::getxattr((dir / "doc").c_str(), "user.xdg.robots.backup", value, sizeof value);
    // A file system without user attributes cannot show the effect, so the test is skipped and
    // does not fail.
    if (length < 0 && errno == ENOTSUP) GTEST_SKIP() << "the fixture's file system has no user attributes";
    ASSERT_GE(length, 0);
    // getxattr adds no terminating NUL, so the string is built from the returned length. The value
    // "false" says that the file is not to be backed up.
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(length)), "false");
}

// ---------------------------------------------------------------------------
// Lock files and the anchor

TEST(LockFileTest, CreatesPrivatelyOrOpensWhatExists) {
    TempDir dir;
    auto created = open_lock(dir.fd(), "store.lock", true);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(created->created);
    EXPECT_EQ(modeOf(dir / "store.lock"), 0600u);

    // Asking for creation when the file exists opens it, and the flag lets the caller tell the two
    // cases apart.
    auto reopened = open_lock(dir.fd(), "store.lock", true);
    ASSERT_TRUE(reopened.has_value());
    EXPECT_FALSE(reopened->created);

    EXPECT_EQ(open_lock(dir.fd(), "absent.lock", false).error(), PersistenceError::Unavailable);
    EXPECT_FALSE(exists(dir / "absent.lock"));

    // The link points at a valid lock file and is refused all the same, since a lock taken through
    // a link could be on a file elsewhere.
    dir.link(dir / "store.lock", "linked.lock");
    EXPECT_EQ(open_lock(dir.fd(), "linked.lock", true).error(), PersistenceError::UnsafeStorage);
}

TEST(LockFileTest, DroppingTheProcessLockReleasesIt) {
    TempDir dir;
    // The two opens are separate, so the lock has to conflict between them even though both belong
    // to this process.
    auto first = open_lock(dir.fd(), "store.lock", true).value();
    auto second = open_lock(dir.fd(), "store.lock", false).value();
    {
        auto held = ProcessLock::acquire(first.descriptor.get());
        ASSERT_TRUE(held.has_value());
        auto contended = ProcessLock::try_acquire(second.descriptor.get());
        // A lock held elsewhere is not an error: the call succeeds with an empty optional, and an
        // error is left for a real failure.
        ASSERT_TRUE(contended.has_value());
        EXPECT_FALSE(contended->has_value());
    }
    // Both descriptors are still open here, so the release must come from the end of the lock
    // object and not from closing a file.
    auto afterRelease = ProcessLock::try_acquire(second.descriptor.get());
    ASSERT_TRUE(afterRelease.has_value());
    EXPECT_TRUE(afterRelease->has_value());
}

class AnchorTest : public ::testing::Test {
protected:
    // The order of these members matters, since they are initialised as declared: the directory
    // needs the home, and the lock file needs the directory.
    TempDir home;
    AppDirectory app = open_app_directory(home.path(), true).value();
    LockFile lock = open_lock(app.descriptor.get(), "store.lock", true).value();

    // Hands over both the path and the open descriptors, so the check can compare what the path
    // leads to now with what was opened at the start.
    Result<void> validate() const {
        return validate_anchor(app.path, app.descriptor.get(), lock.descriptor.get(), "store.lock");
    }
};

TEST_F(AnchorTest, HoldsWhileDirectoryAndLockFileAreTheOnesOpened) {
    EXPECT_TRUE(validate().has_value());
}

TEST_F(AnchorTest, RefusesAnythingThatChangedUnderTheWriter) {
    struct Case {
        const char* name;
        std::function<void(const std::string& app)> change;
        PersistenceError expected;
    };
    // The replacements have the right modes and names, so identity is all that gives them away; a
    // writer holding the old lock would otherwise not exclude one holding the new. A directory
    // that is gone is Unavailable, while one that was replaced or loosened is UnsafeStorage.
    const Case cases[] = {
        {"directory mode loosened", [](const std::string& a) { ::chmod(a.c_str(), 0755); },
         PersistenceError::UnsafeStorage},
        {"directory replaced by another",
         [](const std::string& a) {
             ::rename(a.c_str(), (a + "-old").c_str());
             ::mkdir(a.c_str(), 0700);
             ::close(::open((a + "/store.lock").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
         },
         PersistenceError::UnsafeStorage},
        {"directory gone", [](const std::string& a) { ::rename(a.c_str(), (a + "-old").c_str()); },
         PersistenceError::Unavailable},
        {"lock file replaced",
         [](const std::string& a) {
             ::unlink((a + "/store.lock").c_str());
             ::close(::open((a + "/store.lock").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
         },
         PersistenceError::UnsafeStorage},
        {"lock file mode loosened", [](const std::string& a) { ::chmod((a + "/store.lock").c_str(), 0644); },
         PersistenceError::UnsafeStorage},
    };
    for (const Case& c : cases) {
        // Each row damages its directory, so none can share the fixture of the class.
        TempDir fixtureHome;
        AppDirectory fixtureApp = open_app_directory(fixtureHome.path(), true).value();
        LockFile fixtureLock = open_lock(fixtureApp.descriptor.get(), "store.lock", true).value();
        c.change(fixtureApp.path);
        auto checked = validate_anchor(fixtureApp.path, fixtureApp.descriptor.get(),
                                       fixtureLock.descriptor.get(), "store.lock");
        ASSERT_FALSE(checked.has_value()) << c.name;
        EXPECT_EQ(checked.error(), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Writes under a storage lane

class LaneWriteTest : public ::testing::Test {
protected:
    TempDir dir;
    LifecycleDomain domain;

    // Registers the lane under the given key and then binds it to the device and inode of the test
    // folder. The binding uses the real folder whatever the key says, so two keys for one folder
    // are known to mean the same place.
    std::shared_ptr<lifecycle::StorageLane> laneFor(const std::string& key) const {
        lifecycle::storage_lane(*domain.impl(), key).value();
        const struct ::stat status = statOf(dir.path());
        return lifecycle::bind_storage_directory(*domain.impl(), key, status.st_dev, status.st_ino).value();
    }

    ReplaceOutcome write(const std::shared_ptr<lifecycle::StorageLane>& lane, const std::string& bytes,
                         const lifecycle::WorkerLease* lease = nullptr, const CommitCheck& check = {}) const {
        // The revision is 7 whatever the bytes say; it is passed along so that a witness can
        // record which revision was being written.
        return replace_entry_in_lane(
            LaneWrite{.lane = lane.get(), .anchorPath = dir.path(), .targetRevision = 7, .lease = lease},
            dir.fd(), ".doc.tmp", "doc", bytes, {}, check);
    }
};

TEST_F(LaneWriteTest, AnUncertainWriteLeavesAWitnessAndEveryLaterWriteToTheFolderIsRefused) {
    privateFile(dir, "doc", "revision 6");
    auto lane = laneFor(dir.path());
    auto lease = lifecycle::scoped(domain.impl(), LifecycleOperationKind::Preferences).value();
    {
        // The fault lasts for this block alone. The later writes meet no injected failure, so
        // their refusal must come from what the first one left behind.
        FailFlushAfterRename injector;
        ScopedFaultInjector installed(injector);
        ReplaceOutcome uncertain = write(lane, "revision 7", &lease);
        EXPECT_EQ(uncertain.outcome.error(), PersistenceError::WriteUncertain);
    }
    EXPECT_EQ(dir.read("doc"), "revision 7");
    // The uncertainty is also marked on the lease of the operation, besides the witness kept by
    // the domain.
    EXPECT_TRUE(lease.slot()->durableUnknown.load());

    const auto witnesses = domain.durabilityWitnesses().value();
    ASSERT_EQ(witnesses.size(), 1u);
    const struct ::stat directory = statOf(dir.path());
    EXPECT_EQ(witnesses[0].anchorPath, dir.path());
    EXPECT_EQ(witnesses[0].directoryDevice, directory.st_dev);
    EXPECT_EQ(witnesses[0].directoryInode, directory.st_ino);
    EXPECT_EQ(witnesses[0].entryName, "doc");
    // The rename did take place, so the witness carries the inode of the new file now standing at
    // "doc".
    EXPECT_EQ(witnesses[0].entryInode, statOf(dir / "doc").st_ino);
    EXPECT_EQ(witnesses[0].targetRevision, 7u);
    // The digest is of the new bytes, which together with the revision tells what the file should
    // hold if the write did last.
    EXPECT_EQ(witnesses[0].targetDigest, blake3_hash::hex_digest("revision 7"));
    EXPECT_FALSE(witnesses[0].cleanupUncertain);

    // The same lane, and a lane reached under another path of the same folder,
    // refuse before anything is written.
    TempDir links;
    links.link(dir.path(), "alias");
    for (const auto& later : {lane, laneFor(links / "alias")}) {
        ReplaceOutcome refused = write(later, "revision 8");
        EXPECT_EQ(refused.outcome.error(), PersistenceError::WriteUncertain);
        // No temporary file was written, so the refusal comes before the disk is touched and not
        // during the write.
        EXPECT_FALSE(refused.writtenFile);
        EXPECT_EQ(dir.read("doc"), "revision 7");
        EXPECT_FALSE(exists(dir / ".doc.tmp"));
    }
    // The refused writes add no witness of their own; the one on record still describes the write
    // that was uncertain.
    EXPECT_EQ(domain.durabilityWitnesses().value().size(), 1u);
}

TEST_F(LaneWriteTest, AnUncertainCleanupNamesTheTemporaryFile) {
    privateFile(dir, "doc", "kept");
    auto lane = laneFor(dir.path());
    ReplaceOutcome result = write(lane, "never in place", nullptr, [this] {
        ::rename((dir / ".doc.tmp").c_str(), (dir / "moved").c_str());
        // The same swap as in the test without a lane, where the outcome stayed Conflict and a
        // flag told of the cleanup. Under a lane the uncertain cleanup becomes the outcome itself.
        dir.file(".doc.tmp", "not ours");
        return Result<void>(std::unexpected(PersistenceError::Conflict));
    });
    EXPECT_EQ(result.outcome.error(), PersistenceError::CleanupUncertain);
    EXPECT_EQ(dir.read("doc"), "kept");

    const auto witnesses = domain.durabilityWitnesses().value();
    ASSERT_EQ(witnesses.size(), 1u);
    EXPECT_EQ(witnesses[0].entryName, ".doc.tmp");
    // The witness gives the name the file was written under but the identity of the file itself,
    // which is now at "moved" and not at ".doc.tmp".
    EXPECT_EQ(witnesses[0].entryInode, statOf(dir / "moved").st_ino);
    EXPECT_TRUE(witnesses[0].cleanupUncertain);
    EXPECT_TRUE(lane->uncertain());
}

TEST_F(LaneWriteTest, CertainOutcomesLeaveTheLaneClear) {
    privateFile(dir, "doc", "revision 1");
    auto lane = laneFor(dir.path());
    EXPECT_TRUE(write(lane, "revision 2").outcome.has_value());
    // A refused check whose temporary file was removed leaves no doubt about the disk, so it must
    // not block the folder for later writes.
    EXPECT_EQ(write(lane, "refused", nullptr,
                    [] { return Result<void>(std::unexpected(PersistenceError::Conflict)); })
                  .outcome.error(),
              PersistenceError::Conflict);
    EXPECT_FALSE(lane->uncertain());
    EXPECT_TRUE(domain.durabilityWitnesses().value().empty());
    EXPECT_EQ(dir.read("doc"), "revision 2");
}

}  // namespace
}  // namespace mvengine::persistence
