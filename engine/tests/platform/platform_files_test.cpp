// Files and volumes of the platform layer: renames that never replace,
// removals, private sizes that are never guessed, locks, positional reads,
// private folder creation, the backup mark, refusals met by an unprivileged
// user, and volume sampling.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "platform/profile.h"
#include "platform/errors.h"
#include "platform/descriptors.h"
#include "platform/status.h"
#include "platform/opens.h"
#include "platform/volume.h"
#include "platform/durable_files.h"
#include "platform/services.h"

namespace mvengine::platform {
namespace {

using testing::run_as_unprivileged;
using testing::TempDir;

// The open is not checked here: if it fails, the result is built from -1 and the failure shows in
// the first call that uses it. Unlike the opens of the layer, this one would follow a link.
UniqueFd open_file(const TempDir& temp, const char* name, int flags = O_RDWR) {
    return UniqueFd(::openat(temp.fd(), name, flags | O_CLOEXEC));
}

TEST(PlatformRenameTest, NoReplaceRefusesAnExistingTargetAndKeepsBothFiles) {
    TempDir temp;
    temp.file("source", "new contents");
    temp.file("target", "old contents");
    temp.folder("elsewhere");
    temp.file("elsewhere/target", "other old");
    auto elsewhere = open_directory(temp / "elsewhere");
    ASSERT_TRUE(elsewhere);

    // With one descriptor both names lie in the same folder; the overload used next takes a second
    // descriptor for the folder of the target. Both must fail with EEXIST and leave the contents
    // as they were.
    auto sameFolder = rename_noreplace_at(temp.fd(), "source", "target");
    ASSERT_FALSE(sameFolder);
    EXPECT_EQ(sameFolder.error().error_number(), EEXIST);
    auto otherFolder = rename_noreplace_at(temp.fd(), "source", elsewhere->get(), "target");
    ASSERT_FALSE(otherFolder);
    EXPECT_EQ(otherFolder.error().error_number(), EEXIST);
    EXPECT_EQ(temp.read("source"), "new contents");
    EXPECT_EQ(temp.read("target"), "old contents");
    EXPECT_EQ(temp.read("elsewhere/target"), "other old");

    // The refused renames left the source in place, so it can still move to a name that is free.
    ASSERT_TRUE(rename_noreplace_at(temp.fd(), "source", elsewhere->get(), "moved"));
    EXPECT_EQ(temp.read("elsewhere/moved"), "new contents");
    // The fixture answers "<missing>" when there is no file to read, which tells an absent file
    // from an empty one.
    EXPECT_EQ(temp.read("source"), "<missing>");
}

TEST(PlatformRenameTest, PlainRenameReplacesTheTarget) {
    TempDir temp;
    temp.file("temporary", "fresh");
    temp.file("document", "stale");
    // The counterpart of the refusal above: this call takes over an existing target, as is needed
    // to put a finished temporary file in place of a document.
    ASSERT_TRUE(rename_at(temp.fd(), "temporary", "document"));
    EXPECT_EQ(temp.read("document"), "fresh");
    EXPECT_EQ(temp.read("temporary"), "<missing>");
}

TEST(PlatformRenameTest, NamesMustBeSingleComponents) {
    TempDir temp;
    temp.folder("d");
    temp.file("d/f", "x");
    struct Case {
        std::string from;
        std::string to;
    };
    // Either side can break the rule. "d" to "../escaped" would leave the fixture folder, and the
    // empty name, "." and ".." do not name an entry that could be renamed.
    for (const Case& c : {Case{"d/f", "g"}, Case{"d", "../escaped"}, Case{"", "g"}, Case{"d", "."},
                          Case{"..", "g"}}) {
        auto renamed = rename_noreplace_at(temp.fd(), c.from, c.to);
        ASSERT_FALSE(renamed) << c.from << " -> " << c.to;
        EXPECT_EQ(renamed.error().kind(), PlatformErrorKind::InvalidInput);
    }
    // The file behind the refused names is still in its old place.
    EXPECT_EQ(temp.read("d/f"), "x");
}

TEST(PlatformRemovalTest, FilesAndEmptyFoldersAreRemovedEachByTheirOwnCall) {
    TempDir temp;
    temp.file("file", "x");
    temp.folder("folder");
    // The wrong call for the type must fail and remove nothing. Linux answers ENOTDIR when a file
    // is removed as a folder, and EISDIR when a folder is unlinked as a file.
    auto fileAsFolder = remove_directory_at(temp.fd(), "file");
    ASSERT_FALSE(fileAsFolder);
    EXPECT_EQ(fileAsFolder.error().kind(), PlatformErrorKind::NotADirectory);
    auto folderAsFile = discard_temp_at(temp.fd(), "folder");
    ASSERT_FALSE(folderAsFile);
    EXPECT_EQ(folderAsFile.error().error_number(), EISDIR);

    // Both objects survived the wrong calls, so the right ones now succeed.
    EXPECT_TRUE(discard_temp_at(temp.fd(), "file"));
    EXPECT_TRUE(remove_directory_at(temp.fd(), "folder"));
    EXPECT_EQ(metadata_at(temp.fd(), "file").error().kind(), PlatformErrorKind::NotFound);
    EXPECT_EQ(metadata_at(temp.fd(), "folder").error().kind(), PlatformErrorKind::NotFound);
}

TEST(PlatformSizeTest, PrivateSizeOfAPlainFileIsItsAllocationOrNotKnown) {
    TempDir temp;
    temp.file("plain", std::string(64 * 1024, 'p'));
    {
        UniqueFd fd = open_file(temp, "plain");
        // File systems may put off allocating blocks until the data is written out. Without the
        // sync the block count read below could still be zero or change between the two queries.
        ASSERT_TRUE(full_sync(fd.get()));
    }
    const Stat status = *metadata_at(temp.fd(), "plain");
    ASSERT_GT(status.blocks, 0);
    const auto size = private_size_at(temp.fd(), "plain");
    if (size.has_value()) {
        // Status blocks are units of 512 bytes whatever the block size of the file system: 64 KiB
        // with nothing extra allocated is 128 blocks, and 128 * 512 = 65536.
        EXPECT_EQ(*size, static_cast<std::uint64_t>(status.blocks) * 512);
    }
    // Whatever the file system, the answer is never a guessed zero.
    EXPECT_NE(size, std::optional<std::uint64_t>(0));
}

TEST(PlatformSizeTest, PrivateSizeOfWhatIsNoRegularFileIsNotKnown) {
    TempDir temp;
    temp.file("target", std::string(8192, 't'));
    temp.link("target", "link");
    temp.folder("folder");
    // The link is not followed to the regular file it names, and "a/b" is refused as a name of
    // more than one component. All four answers are "not known" rather than zero.
    for (const char* name : {"link", "folder", "missing", "a/b"}) {
        EXPECT_EQ(private_size_at(temp.fd(), name), std::nullopt) << name;
    }
    FaultRules faults;
    // A file that cannot be opened has no known size either, although its status could still be
    // read.
    faults.fail(SystemCall::Open, EACCES, "target");
    ScopedFaultInjector installed(faults);
    EXPECT_EQ(private_size_at(temp.fd(), "target"), std::nullopt);
}

TEST(PlatformSizeTest, CloneIdentityIsNeverKnownOnLinux) {
    TempDir temp;
    temp.file("file", "x");
    UniqueFd fd = open_file(temp, "file", O_RDONLY);
    // Asked of an ordinary file that exists, by path and by descriptor, so the missing answer is
    // not due to a failed lookup.
    EXPECT_EQ(clone_id(temp / "file"), std::nullopt);
    EXPECT_EQ(clone_id_fd(fd.get()), std::nullopt);
}

TEST(PlatformLockTest, SecondExclusiveLockWouldBlockUntilUnlocked) {
    TempDir temp;
    temp.file("preferences.lock");
    // Two separate opens give two open file descriptions, which is why the locks can conflict
    // inside one process. A duplicate of the first descriptor would share its description and meet
    // no conflict.
    UniqueFd first = open_file(temp, "preferences.lock");
    UniqueFd second = open_file(temp, "preferences.lock");
    ASSERT_TRUE(lock_exclusive(first.get()));
    // This must be the call that does not wait. The first lock is held by the same thread, so a
    // waiting call would never return.
    auto refused = try_lock_exclusive(second.get());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_number(), EWOULDBLOCK);
    unlock(first.get());
    EXPECT_TRUE(try_lock_exclusive(second.get()));
}

TEST(PlatformReadTest, PositionalReadsLeaveThePositionAndReportAShortFile) {
    TempDir temp;
    temp.file("data", "0123456789");
    UniqueFd fd = open_file(temp, "data", O_RDONLY);
    std::byte four[4];
    // Four bytes from offset 3 of "0123456789" are "3456". The position of the descriptor must
    // still be 0 afterwards.
    ASSERT_TRUE(read_exact_at(fd.get(), four, 3));
    EXPECT_EQ(std::memcmp(four, "3456", 4), 0);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);

    // Offset 10 is exactly the end of the file. A plain read reports that as zero bytes, which is
    // a success.
    auto atEnd = read_at(fd.get(), four, 10);
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(*atEnd, 0u);
    // From offset 8 there are two bytes left of the four asked for. The exact read has to turn
    // that into an error, as the caller would otherwise use a buffer that is partly unfilled.
    auto shortRead = read_exact_at(fd.get(), four, 8);
    ASSERT_FALSE(shortRead);
    EXPECT_EQ(shortRead.error().kind(), PlatformErrorKind::InvalidData);
}

TEST(PlatformFolderTest, PrivateFolderCreationMakesMissingAncestorsOwnerOnly) {
    TempDir temp;
    temp.folder("existing");
    // Three levels are missing below the existing folder, and one call has to create them.
    ASSERT_TRUE(create_private_dir_all(temp / "existing/.local/share/Morvane"));
    for (const char* name : {"existing/.local", "existing/.local/share", "existing/.local/share/Morvane"}) {
        auto status = metadata_at(temp.fd(), name);
        ASSERT_TRUE(status) << name;
        EXPECT_TRUE(status->is_directory()) << name;
        // The mask 07777 also covers the set-id and sticky bits, so the mode must be exactly 0700
        // on the ancestors too, not just on the last folder.
        EXPECT_EQ(status->mode & 07777, 0700) << name;
    }
    // A folder that was there before keeps its mode; the call does not tighten what it did not
    // create.
    EXPECT_EQ(metadata_at(temp.fd(), "existing")->mode & 07777, 0755);
    // Creating it again is no error.
    EXPECT_TRUE(create_private_dir_all(temp / "existing/.local/share/Morvane"));
}

TEST(PlatformFolderTest, PrivateFolderCreationNeverGoesThroughALink) {
    TempDir temp;
    temp.folder("real");
    temp.link("real", "link");
    auto created = create_private_dir_all(temp / "link/new");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind(), PlatformErrorKind::NotADirectory);
    // Checks the folder behind the link as well: the refusal must come before something is created
    // there.
    EXPECT_EQ(metadata_at(temp.fd(), "real/new").error().kind(), PlatformErrorKind::NotFound);
    // A relative path would depend on the current directory and is refused as input.
    EXPECT_EQ(create_private_dir_all("relative/path").error().kind(), PlatformErrorKind::InvalidInput);
}

TEST(PlatformBackupTest, OwnFilesAreMarkedAsNotToBeBackedUp) {
    TempDir temp;
    temp.file("journal.jsonl");
    UniqueFd fd = open_file(temp, "journal.jsonl");
    ASSERT_TRUE(exclude_from_backup(fd.get()));
    char value[16] = {};
    // Read back with the plain system call, so the check does not rest on the layer's own code.
    const ::ssize_t length = ::fgetxattr(fd.get(), "user.xdg.robots.backup", value, sizeof value);
    // Lack of support is found here and not above, because exclude_from_backup reports success on
    // such a file system. An attribute that is merely absent gives a different error number and
    // fails the length check.
    if (length < 0 && errno == ENOTSUP) GTEST_SKIP() << "the fixture's file system has no user attributes";
    // The value is the five letters without a terminator, so the length has to be passed on when
    // the string is built.
    ASSERT_EQ(length, 5);
    EXPECT_EQ(std::string(value, 5), "false");
}

TEST(PlatformBackupTest, FileSystemWithoutUserAttributesIsNoErrorButOtherFailuresAre) {
    TempDir temp;
    temp.file("file");
    UniqueFd fd = open_file(temp, "file");
    {
        FaultRules faults;
        faults.fail(SystemCall::ExtendedAttribute, ENOTSUP);
        ScopedFaultInjector installed(faults);
        EXPECT_TRUE(exclude_from_backup(fd.get()));
    }
    FaultRules faults;
    // A full disk is a real failure to set the mark and must reach the caller with its number.
    faults.fail(SystemCall::ExtendedAttribute, ENOSPC);
    ScopedFaultInjector installed(faults);
    auto failed = exclude_from_backup(fd.get());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_number(), ENOSPC);
}

// Exit codes of the unprivileged child: 0 when every check held.
enum ChildCheck : int { Held = 0, OpenNotDenied = 1, ControlFailed = 2, WriteSearchAllowed = 3, OwnedByChild = 4 };

TEST(PlatformPermissionTest, UnprivilegedUserIsRefusedWhatRootCouldRead) {
    TempDir temp;
    // The unprivileged user must be able to pass through the fixture folder. Otherwise the public
    // folder would be out of reach too and the control check would fail.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    temp.folder("private", 0700);
    temp.folder("public", 0755);
    temp.file("root-file", "x");

    const std::string privatePath = temp / "private";
    const std::string publicPath = temp / "public";
    const std::string rootFile = temp / "root-file";
    const int code = run_as_unprivileged([&]() -> int {
        auto denied = open_directory(privatePath);
        if (denied || denied.error().kind() != PlatformErrorKind::PermissionDenied) return OpenNotDenied;
        // The control: a folder with mode 0755 opens, so the refusal before it is due to the mode
        // 0700 and not to a child that can open nothing.
        if (!open_directory(publicPath)) return ControlFailed;
        // Mode 0755 lets others read and search but not write, so the combined question must be
        // answered with no.
        if (can_write_and_search(publicPath)) return WriteSearchAllowed;
        if (owned_by_current_user(rootFile)) return OwnedByChild;
        return Held;
    });
    EXPECT_EQ(code, Held);
    // As root the same folder opens, so the refusal came from the drop.
    EXPECT_TRUE(open_directory(privatePath));
    // The same two questions asked as root get the opposite answers, which shows that they follow
    // the current user.
    EXPECT_TRUE(owned_by_current_user(rootFile));
    EXPECT_TRUE(can_write_and_search(publicPath));
    // The six bytes hold a zero after "/tmp". A system call would stop there and answer for /tmp,
    // so such a path must be refused as a whole.
    EXPECT_FALSE(can_write_and_search(std::string("/tmp\0x", 6)));
}

TEST(PlatformStatusTest, FlagsOfAPathAreReadWithoutFollowingItsLink) {
    TempDir temp;
    temp.file("file");
    temp.link("file", "link");
    FaultRules faults;
    // The rule puts the flag on the path of the file alone. If the link were followed, its query
    // would report the flag too instead of 0.
    faults.add_flags(temp / "file", flagSystemImmutable);
    ScopedFaultInjector installed(faults);
    EXPECT_EQ(file_flags(temp / "file"), flagSystemImmutable);
    EXPECT_EQ(file_flags(temp / "link"), 0u);
    // No value means that the flags could not be read, which callers must keep apart from 0, a
    // file without flags.
    EXPECT_EQ(file_flags(temp / "missing"), std::nullopt);
    EXPECT_EQ(file_flags(std::string("/tmp\0x", 6)), std::nullopt);
}

TEST(PlatformStatusTest, StatusCarriesIdentityTypeAndMount) {
    TempDir temp;
    temp.file("file", std::string(5000, 'f'));
    temp.link("file", "link");
    const Stat file = *metadata_at(temp.fd(), "file");
    EXPECT_TRUE(file.is_regular());
    EXPECT_EQ(file.size, 5000);
    EXPECT_EQ(file.uid, ::geteuid());
    EXPECT_NE(file.mount_id, 0u);
    // The classic status call serves as an independent source for device, inode and blocks.
    struct stat classic {};
    ASSERT_EQ(::fstatat(temp.fd(), "file", &classic, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(file.device, static_cast<std::uint64_t>(classic.st_dev));
    EXPECT_EQ(file.inode, static_cast<std::uint64_t>(classic.st_ino));
    EXPECT_EQ(file.blocks, classic.st_blocks);

    EXPECT_TRUE(metadata_at(temp.fd(), "link")->is_symlink());
    // The last argument asks for the link to be followed, so the identity is that of the file and
    // not of the link.
    EXPECT_EQ(stat_at(temp.fd(), "link", true)->identity(), file.identity());
    EXPECT_EQ(metadata_at(temp.fd(), std::string("fi\0le", 5)).error().kind(), PlatformErrorKind::InvalidInput);
}

TEST(PlatformVolumeTest, AvailableBytesRefuseAnOverflowingProduct) {
    struct Case {
        std::uint64_t blocks;
        std::uint64_t blockSize;
        std::optional<std::uint64_t> bytes;
    };
    // UINT64_MAX / 4096 is 2^52 - 1, and times 4096 that gives 2^64 - 4096, the largest product
    // that still fits. One block more would be 2^64 and wrap to 0, reporting a huge volume as
    // full.
    const Case cases[] = {
        {0, 4096, 0},
        {1000, 4096, 4'096'000},
        {UINT64_MAX / 4096, 4096, (UINT64_MAX / 4096) * 4096},
        {UINT64_MAX / 4096 + 1, 4096, std::nullopt},
        {UINT64_MAX, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        auto bytes = available_bytes(c.blocks, c.blockSize);
        if (c.bytes) {
            ASSERT_TRUE(bytes) << c.blocks;
            EXPECT_EQ(*bytes, *c.bytes);
        } else {
            ASSERT_FALSE(bytes) << c.blocks;
            EXPECT_EQ(bytes.error().kind(), PlatformErrorKind::InvalidData);
        }
    }
}

TEST(PlatformVolumeTest, SampleDescribesTheVolumeThePathIsOn) {
    TempDir temp;
    auto sample = volume_space(temp.path());
    ASSERT_TRUE(sample) << describe(sample.error());
    // The path is absolute, so AT_FDCWD is ignored and the current directory plays no part.
    EXPECT_EQ(sample->device, metadata_at(AT_FDCWD, temp.path())->device);
    auto mount = mount_of_path(temp.path());
    ASSERT_TRUE(mount) << describe(mount.error());
    EXPECT_EQ(mount->mount_id, metadata_at(AT_FDCWD, temp.path())->mount_id);
    // In spite of its name, is_apfs follows shares_extents: it is also true on btrfs, xfs and
    // bcachefs.
    EXPECT_EQ(sample->is_apfs, shares_extents(mount->file_system_type));
    EXPECT_EQ(volume_is_apfs_fd(temp.fd()), sample->is_apfs);
    EXPECT_FALSE(volume_space(""));
}

TEST(PlatformVolumeTest, ExtentSharingIsKnownByFileSystemName) {
    for (const char* name : {"btrfs", "xfs", "bcachefs", "apfs"}) EXPECT_TRUE(shares_extents(name)) << name;
    // The comparison is exact: a capital letter or an added digit makes it another file system.
    for (const char* name : {"ext4", "tmpfs", "overlay", "Btrfs", "btrfs2", ""}) {
        EXPECT_FALSE(shares_extents(name)) << name;
    }
}

TEST(PlatformVolumeTest, MountTableLinesAreParsedWithTheirEscapes) {
    // The optional fields before the lone "-" differ in number: one in the first line, two in the
    // second, none in the third. A parser has to look for the separator instead of counting
    // fields. Spaces and backslashes inside a field are written as octal escapes: \040 is 32, a
    // space, and \134 is 92, a backslash.
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "35 22 0:31 / /media/My\\040Disk rw,nosuid master:2 unbindable - fuse.sshfs host:/a\\134b rw\n"
        "40 22 0:45 /sub /srv ro - btrfs /dev/sdb rw,subvol=/sub\n";
    auto mounts = parse_mountinfo(text);
    ASSERT_TRUE(mounts);
    ASSERT_EQ(mounts->size(), 3u);
    EXPECT_EQ((*mounts)[0], (MountEntry{.mount_id = 22, .parent_id = 1, .device = makedev(8, 1), .root = "/",
                                        .mount_point = "/", .file_system_type = "ext4", .source = "/dev/sda1",
                                        .super_options = "rw"}));
    // The unescaped space belongs to the mount point, so fields must be split before their escapes
    // are resolved.
    EXPECT_EQ((*mounts)[1].mount_point, "/media/My Disk");
    EXPECT_EQ((*mounts)[1].file_system_type, "fuse.sshfs");
    EXPECT_EQ((*mounts)[1].source, "host:/a\\b");
    EXPECT_EQ((*mounts)[2].root, "/sub");
    EXPECT_EQ((*mounts)[2].device, makedev(0, 45));
    EXPECT_EQ((*mounts)[2].super_options, "rw,subvol=/sub");

    // In turn: the source and the super options are missing, the mount id is no number, the device
    // lacks its colon, and the "-" separator is missing. One bad line makes the whole parse fail.
    for (const char* malformed : {"22 1 8:1 / / rw - ext4\n", "x 1 8:1 / / rw - ext4 /dev/sda1 rw\n",
                                  "22 1 81 / / rw - ext4 /dev/sda1 rw\n", "22 1 8:1 / / rw shared:1 ext4 /dev/sda1\n"}) {
        auto refused = parse_mountinfo(malformed);
        ASSERT_FALSE(refused) << malformed;
        EXPECT_EQ(refused.error().kind(), PlatformErrorKind::InvalidData);
    }
}

TEST(PlatformVolumeTest, ThisProcessMountTableHoldsTheRoot) {
    auto mounts = read_mounts();
    ASSERT_TRUE(mounts) << describe(mounts.error());
    auto root = mount_of_path("/");
    ASSERT_TRUE(root) << describe(root.error());
    EXPECT_EQ(root->mount_point, "/");
}

}  // namespace
}  // namespace mvengine::platform
