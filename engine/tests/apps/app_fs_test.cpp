// The live application file-system view over fixture folders.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "apps/app_fixtures.h"
#include "mount_namespace_test_support.h"

namespace mvengine::apps {
namespace {

using platform::testing::run_as_unprivileged;
using platform::testing::TempDir;
using testing::bundle;
using testing::library_xml;
using testing::identifier_dict;


// Runs the live view over bundles and trees built in a temporary folder and compares its answers
// with what was put there. Every test makes its own SystemFs, so nothing carries over between
// tests. Cases about denied access make the folders under the test's own account and then ask as
// an unprivileged user, whose finding comes back as 0 or 1. The mount case runs in a private mount
// namespace and hands back a report, which may say that the system allowed no mount.
TEST(SystemFs, ListsEntriesByNameWithTheirOwnKinds) {
    TempDir temp;
    temp.folder("f");
    temp.file("f/b-file");
    temp.folder("f/a-folder");
    // The target is relative to the link's own folder, so the link does reach a regular file. The
    // listing must still call it a symbolic link, because it gives the kind of the entry itself.
    temp.link("b-file", "f/c-link");
    temp.file("f/bad-\xff-name");
    SystemFs fs;
    const Listing listing = fs.list_dir(temp / "f");
    ASSERT_TRUE(listing);
    EXPECT_EQ(*listing, (std::vector<FolderEntry>{{"a-folder", EntryKind::Folder},
                                                  {"b-file", EntryKind::RegularFile},
                                                  {"c-link", EntryKind::SymbolicLink}}))
        << "the name that is not UTF-8 is left out";
    EXPECT_EQ(fs.list_dir(temp / "missing").error(), ListFailure::NotFound);
    // An existing path that is not a folder counts as unreadable, which keeps NotFound for names
    // that are absent.
    EXPECT_EQ(fs.list_dir(temp / "f/b-file").error(), ListFailure::Unreadable);
}

TEST(SystemFs, AFolderWithoutReadPermissionIsUnreadable) {
    TempDir temp;
    ::chmod(temp.path().c_str(), 0755);
    // The temporary folder was opened to 0755 just before, so that the unprivileged user can pass
    // through it. The refusal then comes from this folder's own 0700.
    temp.folder("closed", 0700);
    const int code = run_as_unprivileged([&] {
        SystemFs fs;
        const Listing listing = fs.list_dir(temp / "closed");
        return !listing && listing.error() == ListFailure::Unreadable ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(SystemFs, BundleIdentifierIsTrimmedAndReadOnlyFromARegularFileOfAtMostFourMebibytes) {
    TempDir temp;
    SystemFs fs;
    bundle(temp, "A.app", " com.example.a\n");
    EXPECT_EQ(fs.bundle_id(temp / "A.app"), "com.example.a");

    // XML padded with trailing white space to the exact sizes.
    const std::string xml = library_xml(identifier_dict("com.example.big"));
    // White space after the root element is legal XML, so the two documents differ in size alone.
    // With 300 bytes of XML, the first gets the limit less 300 blanks and is read, and the second
    // gets one blank more and is refused.
    testing::folders(temp, "Big.app/Contents");
    temp.file("Big.app/Contents/Info.plist", xml + std::string(maxInfoPlistBytes - xml.size(), ' '));
    EXPECT_EQ(fs.bundle_id(temp / "Big.app"), "com.example.big");
    testing::folders(temp, "Bigger.app/Contents");
    temp.file("Bigger.app/Contents/Info.plist", xml + std::string(maxInfoPlistBytes + 1 - xml.size(), ' '));
    EXPECT_EQ(fs.bundle_id(temp / "Bigger.app"), std::nullopt);

    testing::folders(temp, "Linked.app/Contents");
    // The target is the Info.plist that was read successfully above, so the missing answer can
    // come from nothing but the link.
    temp.link(temp / "A.app/Contents/Info.plist", "Linked.app/Contents/Info.plist");
    EXPECT_EQ(fs.bundle_id(temp / "Linked.app"), std::nullopt) << "a linked Info.plist is never followed";

    testing::folders(temp, "Number.app/Contents");
    temp.file("Number.app/Contents/Info.plist",
              "<plist><dict><key>CFBundleIdentifier</key><integer>3</integer></dict></plist>");
    EXPECT_EQ(fs.bundle_id(temp / "Number.app"), std::nullopt);
}

TEST(SystemFs, AHostileSharedReferenceInfoPlistIsRefusedByTheBoundedReader) {
    // Arrays sharing references 24 levels deep: a general reader expands
    // 2^24 leaves; the bounded one stops after 65,536 events.
    testing::BinaryBuilder builder(1);
    std::uint64_t below = builder.string("x");
    for (int i = 0; i < 24; ++i) below = builder.array({below, below});
    TempDir temp;
    testing::folders(temp, "Hostile.app/Contents");
    temp.file("Hostile.app/Contents/Info.plist", builder.build(below));
    SystemFs fs;
    EXPECT_EQ(fs.bundle_id(temp / "Hostile.app"), std::nullopt);
}

TEST(SystemFs, AllocatedBytesCountAHardLinkOnceAndALinkNothing) {
    TempDir temp;
    temp.folder("tree");
    temp.file("tree/data", std::string(64 * 1024, 'x'));
    // Both names share one inode, so its blocks must be added once although the walk meets them
    // twice.
    ASSERT_EQ(::link((temp / "tree/data").c_str(), (temp / "tree/second").c_str()), 0);
    temp.file("big", std::string(256 * 1024, 'y'));
    temp.link(temp / "big", "tree/to-big");
    SystemFs fs;
    const std::uint64_t file = platform::testing::allocated_of(temp / "tree/data");
    const std::uint64_t folder = platform::testing::allocated_of(temp / "tree");
    // The 256 KiB behind the link would show up here if it were followed, and counting the second
    // name would add `file` again.
    EXPECT_EQ(fs.allocated_bytes(temp / "tree"), folder + file);
    EXPECT_EQ(fs.allocated_bytes(temp / "tree/data"), file);
    // A link inside a tree adds nothing to the sum, but a link given as the path to measure has no
    // answer at all, the same as a missing path.
    EXPECT_EQ(fs.allocated_bytes(temp / "tree/to-big"), std::nullopt);
    EXPECT_EQ(fs.allocated_bytes(temp / "missing"), std::nullopt);
}

TEST(SystemFs, AllocatedBytesDoNotEnterAnotherMount) {
    TempDir temp;
    temp.folder("tree");
    temp.folder("tree/mounted");
    temp.file("tree/data", std::string(8192, 'x'));
    const auto report = mount_namespace::run_in_private_mount_namespace([&] {
        mount_namespace::ChildChecks checks;
        SystemFs fs;
        const auto before = fs.allocated_bytes(temp / "tree");
        // The mount is made between the two measurements, so the first one sees an empty ordinary
        // folder at the same place. A system that refuses the mount leads to a skipped test, not a
        // failed one.
        if (std::string why = mount_namespace::mount_tmpfs(temp / "tree/mounted"); !why.empty()) {
            return mount_namespace::NamespaceReport::skipped(why);
        }
        temp.file("tree/mounted/inside", std::string(512 * 1024, 'z'));
        const auto after = fs.allocated_bytes(temp / "tree");
        checks.expect(before && after, "both measured");
        // The tree itself holds 8,192 bytes of data and two folders, far below 512 KiB, so a sum
        // of that size could only include the file inside the mount.
        checks.expect(after && *after < 512 * 1024, "the mounted file system's contents are not counted");
        ::umount((temp / "tree/mounted").c_str());
        return checks.report();
    });
    if (report.status == mount_namespace::NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, mount_namespace::NamespaceReport::Status::Passed) << report.message;
}

TEST(SystemFs, AllocatedBytesOfATreeWithAnUnreadableFolderAreUnknown) {
    TempDir temp;
    ::chmod(temp.path().c_str(), 0755);
    temp.folder("tree");
    temp.folder("tree/closed", 0700);
    // One folder that cannot be entered makes the whole sum unknown. A partial sum would look like
    // a real, smaller size.
    temp.file("tree/closed/inside", "x");
    const int code = run_as_unprivileged([&] {
        SystemFs fs;
        return fs.allocated_bytes(temp / "tree") == std::nullopt ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(SystemFs, SystemFoldersAreAbsentHereSoNothingIsTrustedOrResolved) {
    SystemFs fs;
    // This check stands before the skip because the trailing slash must be refused on a machine
    // that has the folder, too.
    EXPECT_FALSE(fs.trusted_system_root("/System/Applications/")) << "the text must match exactly";
    if (::access("/System", F_OK) == 0) GTEST_SKIP() << "/System exists on this machine";
    EXPECT_FALSE(fs.trusted_system_root("/System/Applications"));
    EXPECT_FALSE(fs.trusted_system_root("/System/Library/CoreServices"));
    TempDir temp;
    bundle(temp, "Real.app", "com.example.real");
    temp.link(temp / "Real.app", "Linked.app");
    EXPECT_EQ(fs.resolve_system_app(temp / "Linked.app"), std::nullopt);
}

TEST(SystemFs, IdentityAndUninstallChecks) {
    TempDir temp;
    bundle(temp, "A.app", "com.example.a");
    // The two receipts differ in letter case alone, which needs a case-sensitive file system to
    // tell apart.
    temp.file("A.app/Contents/_MASReceipt");
    bundle(temp, "B.app", "com.example.b");
    temp.file("B.app/Contents/_masreceipt");
    SystemFs fs;
    const auto identity = fs.identity(temp / "A.app/Contents/Info.plist");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->inode, platform::testing::inode_of(temp / "A.app/Contents/Info.plist"));
    EXPECT_EQ(fs.identity(temp / "missing"), std::nullopt);
    EXPECT_TRUE(fs.has_app_store_receipt(temp / "A.app"));
    EXPECT_FALSE(fs.has_app_store_receipt(temp / "B.app")) << "the name is compared exactly";
    EXPECT_TRUE(fs.bundle_owned_by_user(temp / "A.app"));
    EXPECT_TRUE(fs.bundle_writable(temp / "A.app"));
    EXPECT_TRUE(fs.parent_writable(temp / "A.app"));
    // Zero flags and no answer are different results: the first describes an existing bundle, the
    // second a path that is not there.
    EXPECT_EQ(fs.st_flags(temp / "A.app"), 0u);
    EXPECT_EQ(fs.st_flags(temp / "missing"), std::nullopt);
}

}  // namespace
}  // namespace mvengine::apps
