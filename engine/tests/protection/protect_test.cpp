// The deny list of protected locations: the location tables (the original
// ones and the Linux rows), folding, link resolution, the contents walk and
// its failure cases, and the path-only policy.
#include "protection/protect.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/held_folders.h"
#include "platform/platform_test_support.h"
#include "platform/status.h"

namespace mvengine::protect {
namespace {

namespace fs = std::filesystem;
using PC = ProtectedClass;

using platform::testing::allocated_of;
using platform::testing::OtherVolume;
using platform::testing::TempDir;  // below "/tmp", never below a protected system root such as "/var"

// An empty judgement means that no rule refuses the path. Giving it a name and a type keeps the
// tables readable and lets it be compared directly with what check returns.
constexpr std::optional<PC> allowed = std::nullopt;

// Makes missing parent folders too, so a test can name a deep path in one call. The bytes are
// really written, not left as a hole, which matters where a test compares allocated sizes.
void makeFile(const std::string& path, std::size_t bytes = 0) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

// Used in failure messages. The class is shown as its number, because a scoped enumeration has no
// printable name of its own.
std::string describe(const Judgement& judgement) {
    return judgement ? "class " + std::to_string(static_cast<int>(*judgement)) : "allowed";
}

// --- Folding and lexical paths -------------------------------------------------

TEST(DenyListFolding, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(fold("\xff"), "\uFFFD");
    // A lead byte whose next byte cannot continue it is one ill-formed
    // sequence, and the stray continuation byte another.
    EXPECT_EQ(fold("a\xe0\x80"), "a\uFFFD\uFFFD");
    // A truncated three-byte sequence is one.
    EXPECT_EQ(fold("\xe2\x82z"), "\uFFFDz");
    // Encoded surrogates are not characters.
    EXPECT_EQ(fold("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");
    // The two paths hold different invalid bytes, yet both bytes become the same replacement
    // character, so the folded forms are equal. Folding loses information here, and a match on
    // folded components does not prove that two paths are the same file.
    EXPECT_EQ(folded("/Users/\xff/Documents"), folded("/users/\xfe/documents"));
}

TEST(DenyListFolding, ComponentsAreDecomposedAndLowerCased) {
    EXPECT_EQ(fold("/SYSTEM"), "/system");
    // The first spelling holds one precomposed letter, the second a plain E followed by a
    // combining accent. Decomposing and lower-casing bring both to "jose" plus the accent.
    EXPECT_EQ(fold("Jos\u00e9"), fold("JOSE\u0301"));
    EXPECT_EQ(folded("/"), std::vector<std::string>{});
    // Empty components vanish, but "." and ".." come through as ordinary components. Folding
    // therefore does not clean a path: dots have to be dealt with separately, by lexical or by
    // resolve, before components are compared.
    EXPECT_EQ(folded("//Users///Me/./..//"), (std::vector<std::string>{"users", "me", ".", ".."}));
}

// Works on the text alone: "/a/../b" becomes "/b" even if "/a" were a link to somewhere else. A
// ".." at the root stays at the root, so "/../../a" gives "/a". Relative and empty paths have no
// answer, as there is no folder to start from.
TEST(DenyListLexical, RemovesDotsWithoutLookingAtTheDisk) {
    struct Case {
        const char* path;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/", "/"},         {"/a/b", "/a/b"},  {"/a/./b/", "/a/b"},   {"/a/../b", "/b"},  {"/../../a", "/a"},
        {"//a//b", "/a/b"}, {"/a/b/..", "/a"}, {"a/b", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(lexical(c.path), c.expected) << c.path;
}

// The last check is the point of the test: "/usr/local" is a prefix of "/usr/locale" as text but
// not by components, and a text comparison would wrongly extend a rule to it. An empty prefix
// matches everything, and a path starts with itself.
TEST(DenyListStartsWith, ComparesWholeComponents) {
    const std::vector<std::string> usr = {"usr"};
    const std::vector<std::string> usrLocal = {"usr", "local"};
    const std::vector<std::string> usrLocalBin = {"usr", "local", "bin"};
    const std::vector<std::string> usrLocale = {"usr", "locale"};
    EXPECT_TRUE(starts_with(usrLocalBin, usrLocal));
    EXPECT_TRUE(starts_with(usrLocal, usrLocal));
    EXPECT_TRUE(starts_with(usr, {}));
    EXPECT_FALSE(starts_with(usr, usrLocal));
    EXPECT_FALSE(starts_with(usrLocale, usrLocal));
}

// --- Location tables -------------------------------------------------------------

struct LocationCase {
    const char* what;
    // The home given to the deny list for this row. It decides which home counts as the account's
    // own and where the home-relative rules apply, so the same path can be judged differently
    // under another home.
    const char* home;
    std::string path;
    // The class of the refusal, not just the fact of it: several rules may cover a path, and the
    // row also fixes which of them wins.
    Judgement expected;
};

class DenyListLocations : public testing::TestWithParam<LocationCase> {};

TEST_P(DenyListLocations, CheckJudgesBothSpellings) {
    const LocationCase& c = GetParam();
    // A fresh deny list is built for each row because the home varies. The second one, in the
    // message, is built only when the comparison fails, since gtest evaluates the streamed text
    // only then.
    EXPECT_EQ(DenyList(c.home).check(c.path), c.expected)
        << c.what << ": " << c.path << " gave " << describe(DenyList(c.home).check(c.path));
}

// The original tables, for an account whose home is "/Users/me". None of
// these paths exists here, so the judgement rests on the tables alone.
INSTANTIATE_TEST_SUITE_P(
    OriginalTables, DenyListLocations,
    testing::Values(
        LocationCase{"the root", "/Users/me", "/", PC::ContainsProtected},
        LocationCase{"the users folder", "/Users/me", "/Users", PC::ContainsProtected},
        LocationCase{"the users folder in lower case", "/Users/me", "/users/", PC::ContainsProtected},
        LocationCase{"another account's home", "/Users/me", "/Users/other/Desktop", PC::UserData},
        LocationCase{"own downloads", "/Users/me", "/Users/me/Downloads/x", allowed},
        LocationCase{"own home holds protected locations", "/Users/me", "/Users/me", PC::ContainsProtected},
        LocationCase{"below the system exception", "/Users/me", "/usr/local/bin/tool", allowed},
        // Exceptions compare the spelling exactly: on Linux "/USR/LOCAL" is
        // another folder than "/usr/local", and folding may only refuse more.
        LocationCase{"the system exception in capitals", "/Users/me", "/USR/LOCAL/bin/tool",
                     PC::SystemLocation},
        LocationCase{"a folder of the system spelled like the exception", "/Users/me", "/usr/Local/bin",
                     PC::SystemLocation},
        LocationCase{"the system exception itself", "/Users/me", "/usr/local", allowed},
        LocationCase{"a system root", "/Users/me", "/usr", PC::SystemLocation},
        LocationCase{"below a system root", "/Users/me", "/usr/lib/x", PC::SystemLocation},
        LocationCase{"the system library", "/Users/me", "/Library/Caches/x", PC::SystemLocation},
        LocationCase{"the system folder in capitals", "/Users/me", "/SYSTEM/Library", PC::SystemLocation},
        LocationCase{"temporary folders", "/Users/me", "/private/var/folders/x", allowed},
        LocationCase{"above system roots", "/Users/me", "/private/var", PC::ContainsProtected},
        LocationCase{"own library holds mail", "/Users/me", "/Users/me/Library", PC::ContainsProtected},
        LocationCase{"the caches folder itself", "/Users/me", "/Users/me/Library/Caches", allowed},
        LocationCase{"mail caches", "/Users/me", "/Users/me/Library/Caches/com.apple.mail", PC::MailData},
        LocationCase{"own caches", "/Users/me", "/Users/me/Library/Caches/com.tessaryn.morvane/x",
                     PC::OwnData},
        LocationCase{"documents", "/Users/me", "/Users/me/Documents/a.txt", PC::UserData},
        LocationCase{"documents reached through ..", "/Users/me", "/Users/me/Downloads/../Documents/a",
                     PC::UserData},
        LocationCase{"mail", "/Users/me", "/Users/me/Library/Mail/V10", PC::MailData},
        LocationCase{"mail container", "/Users/me", "/Users/me/Library/Containers/com.apple.mail/Data",
                     PC::MailData},
        LocationCase{"cloud documents", "/Users/me", "/Users/me/Library/Mobile Documents/x",
                     PC::CloudDocuments},
        LocationCase{"keychains", "/Users/me", "/Users/me/Library/Keychains/login.keychain-db",
                     PC::Keychains},
        LocationCase{"own data", "/Users/me", "/Users/me/Library/Application Support/Morvane", PC::OwnData},
        LocationCase{"music library", "/Users/me", "/Users/me/Music/iTunes/x", PC::MusicLibrary},
        LocationCase{"the home's trash", "/Users/me", "/Users/me/.Trash/x", PC::TrashFolder},
        LocationCase{"a volume's trashes", "/Users/me", "/Volumes/Disk/.Trashes/501/x", PC::TrashFolder},
        LocationCase{"a photo library", "/Users/me", "/Users/me/Pictures/Photos Library.photoslibrary",
                     PC::PhotosLibrary},
        LocationCase{"inside a photo library", "/Users/me",
                     "/Users/me/Pictures/Photos Library.photoslibrary/database/x", PC::PhotosLibrary},
        LocationCase{"a name that is only the suffix", "/Users/me", "/Users/me/Pictures/.photoslibrary",
                     allowed},
        LocationCase{"a music library bundle", "/Users/me", "/Users/me/Old.MusicLibrary/x", PC::MusicLibrary},
        LocationCase{"inside a bundle's Contents, nothing there", "/Users/me", "/x/Tool.app/Contents/y",
                     PC::ApplicationBundle},
        LocationCase{"a name ending in .app without Contents", "/Users/me", "/x/notes.app", allowed},
        LocationCase{"a relative path", "/Users/me", "Users/me/Downloads", PC::Unresolvable},
        LocationCase{"an empty path", "/Users/me", "", PC::Unresolvable}));

// The Linux rows, for an account whose home is "/home/me".
INSTANTIATE_TEST_SUITE_P(
    LinuxTable, DenyListLocations,
    testing::Values(
        LocationCase{"system library", "/home/me", "/usr/lib", PC::SystemLocation},
        LocationCase{"below the system library", "/home/me", "/usr/lib/x86_64-linux-gnu", PC::SystemLocation},
        LocationCase{"the local programs folder", "/home/me", "/usr/local/bin", allowed},
        LocationCase{"a local program", "/home/me", "/usr/local/bin/tool", allowed},
        LocationCase{"boot", "/home/me", "/boot/vmlinuz", PC::SystemLocation},
        LocationCase{"devices", "/home/me", "/dev/null", PC::SystemLocation},
        LocationCase{"lib64", "/home/me", "/lib64", PC::SystemLocation},
        LocationCase{"optional packages", "/home/me", "/opt/tool/bin", PC::SystemLocation},
        LocationCase{"processes", "/home/me", "/proc/1", PC::SystemLocation},
        LocationCase{"run", "/home/me", "/run/user/1000", PC::SystemLocation},
        LocationCase{"a removable volume mounted for the user", "/home/me", "/run/media/me/STICK/cache", allowed},
        LocationCase{"a look-alike of the removable-volume folder", "/home/me", "/run/mediax/x", PC::SystemLocation},
        LocationCase{"snaps", "/home/me", "/snap/x", PC::SystemLocation},
        LocationCase{"served data", "/home/me", "/srv/www", PC::SystemLocation},
        LocationCase{"the kernel's objects", "/home/me", "/sys/kernel", PC::SystemLocation},
        LocationCase{"variable data", "/home/me", "/var/tmp/x", PC::SystemLocation},
        LocationCase{"the original system roots stay", "/home/me", "/etc/passwd", PC::SystemLocation},
        LocationCase{"temporary files", "/home/me", "/tmp/x", allowed},
        LocationCase{"the homes folder", "/home/me", "/home", PC::ContainsProtected},
        LocationCase{"another account's home", "/home/me", "/home/someoneelse", PC::UserData},
        LocationCase{"inside another account's home", "/home/me", "/home/someoneelse/Downloads/x",
                     PC::UserData},
        LocationCase{"a home differing in case only is another account's", "/home/me", "/home/ME/x",
                     PC::UserData},
        LocationCase{"own downloads", "/home/me", "/home/me/Downloads/x", allowed},
        LocationCase{"own home holds protected locations", "/home/me", "/home/me", PC::ContainsProtected},
        LocationCase{"the administrator's home", "/home/me", "/root", PC::UserData},
        LocationCase{"inside the administrator's home", "/home/me", "/root/notes", PC::UserData},
        LocationCase{"the administrator's own downloads", "/root", "/root/Downloads/x", allowed},
        LocationCase{"the administrator's own home", "/root", "/root", PC::ContainsProtected},
        LocationCase{"the homes folder for the administrator", "/root", "/home", PC::ContainsProtected},
        LocationCase{"any account's home for the administrator", "/root", "/home/me/x", PC::UserData},
        LocationCase{"ssh keys", "/home/me", "/home/me/.ssh", PC::Keychains},
        LocationCase{"an ssh key", "/home/me", "/home/me/.ssh/id_ed25519", PC::Keychains},
        LocationCase{"gnupg", "/home/me", "/home/me/.gnupg/pubring.kbx", PC::Keychains},
        LocationCase{"keyrings", "/home/me", "/home/me/.local/share/keyrings/login.keyring", PC::Keychains},
        LocationCase{"password store", "/home/me", "/home/me/.password-store", PC::Keychains},
        LocationCase{"mail", "/home/me", "/home/me/.thunderbird/profile", PC::MailData},
        LocationCase{"the home trash", "/home/me", "/home/me/.local/share/Trash", PC::TrashFolder},
        LocationCase{"in the home trash", "/home/me", "/home/me/.local/share/Trash/files/x", PC::TrashFolder},
        LocationCase{"a volume's user trash", "/home/me", "/mnt/disk/.Trash-1000/files/x", PC::TrashFolder},
        LocationCase{"a volume's shared trash", "/home/me", "/mnt/disk/.Trash/1000/files/x", PC::TrashFolder},
        LocationCase{"not a user trash", "/home/me", "/mnt/disk/.Trash-old", allowed},
        LocationCase{"own data folder", "/home/me", "/home/me/.local/share/Morvane/journal", PC::OwnData},
        LocationCase{"own settings file", "/home/me", "/home/me/.config/Tessaryn/Morvane.conf", PC::OwnData},
        LocationCase{"the settings folder holds own settings", "/home/me", "/home/me/.config",
                     PC::ContainsProtected},
        LocationCase{"the data folder holds keyrings and trash", "/home/me", "/home/me/.local/share",
                     PC::ContainsProtected},
        LocationCase{"other settings", "/home/me", "/home/me/.config/editor", allowed},
        LocationCase{"user caches", "/home/me", "/home/me/.cache/thumbnails", allowed}));

// One path spelled with precomposed or decomposed letters, or in another
// case, meets the same rules. (A home below "/data" keeps the account rule out
// of the way, so the home-relative rows themselves are matched.)
INSTANTIATE_TEST_SUITE_P(
    Spellings, DenyListLocations,
    testing::Values(
        LocationCase{"keys, precomposed", "/data/Jos\u00e9", "/data/Jos\u00e9/.ssh/id", PC::Keychains},
        LocationCase{"keys, decomposed", "/data/Jos\u00e9", "/data/Jose\u0301/.ssh/id", PC::Keychains},
        LocationCase{"keys, capitals", "/data/Jos\u00e9", "/DATA/JOS\u00c9/.SSH/ID", PC::Keychains},
        LocationCase{"keys, decomposed capitals", "/data/Jos\u00e9", "/Data/JOSE\u0301/.Ssh/id",
                     PC::Keychains},
        LocationCase{"documents, home decomposed", "/data/Jose\u0301", "/data/Jos\u00e9/Documents/x",
                     PC::UserData},
        LocationCase{"documents, home decomposed, capitals", "/data/Jose\u0301", "/data/JOS\u00c9/DOCUMENTS",
                     PC::UserData},
        LocationCase{"downloads are no rule in any spelling", "/data/Jos\u00e9",
                     "/data/Jose\u0301/Downloads/x", allowed},
        LocationCase{"trash in mixed case", "/home/me", "/home/me/.LOCAL/Share/TRASH/files", PC::TrashFolder},
        LocationCase{"system, lower case", "/home/me", "/system/x", PC::SystemLocation},
        LocationCase{"system, capitals", "/home/me", "/SYSTEM/x", PC::SystemLocation},
        LocationCase{"volume trashes in lower case", "/home/me", "/Volumes/Disk/.trashes", PC::TrashFolder},
        LocationCase{"photo library, precomposed", "/home/me", "/home/me/Pictures/F\u00eate.photoslibrary",
                     PC::PhotosLibrary},
        LocationCase{"photo library, decomposed capitals", "/home/me",
                     "/home/me/Pictures/FE\u0302TE.PHOTOSLIBRARY", PC::PhotosLibrary},
        LocationCase{"the homes folder in capitals", "/home/me", "/HOME", PC::ContainsProtected},
        LocationCase{"own home spelled as it is", "/Users/Jose\u0301", "/Users/Jose\u0301/Downloads/x",
                     allowed},
        // Folding never widens the own-home exception: on Linux a home
        // spelled otherwise is another folder, so another account's.
        LocationCase{"a decomposed spelling of a precomposed home", "/Users/Jos\u00e9",
                     "/Users/Jose\u0301/Downloads/x", PC::UserData},
        LocationCase{"a precomposed spelling of a decomposed home", "/Users/Jose\u0301",
                     "/Users/Jos\u00e9/Downloads/x", PC::UserData},
        LocationCase{"own home in capitals", "/home/me", "/HOME/me/Downloads/x", PC::UserData}));

// --- The file system: links, bundles, flags --------------------------------------

TEST(DenyListOnDisk, JudgesTheResolvedTargetOfALink) {
    TempDir temp;
    // On Linux this target normally does not exist. The link must still be judged by where it
    // points, so a dangling link is no way around the location tables.
    fs::create_symlink("/System/Library", temp / "to-system");
    fs::create_symlink("/usr/lib", temp / "to-usr-lib");
    fs::create_directory(temp / "real");
    // A relative target, read from the folder that holds the link: it ends at "real" inside the
    // fixture, where no rule applies.
    fs::create_symlink("real", temp / "to-real");
    const DenyList denyList("/home/me");
    EXPECT_EQ(denyList.check(temp / "to-system"), PC::SystemLocation);
    // The remaining component is carried over to the target, so the path judged is
    // "/System/Library/x".
    EXPECT_EQ(denyList.check(temp / "to-system/x"), PC::SystemLocation);
    EXPECT_EQ(denyList.check(temp / "to-usr-lib"), PC::SystemLocation);
    EXPECT_EQ(denyList.check(temp / "to-real"), allowed);
}

TEST(DenyListOnDisk, ResolveFollowsRelativeAbsoluteAndDotDotTargets) {
    TempDir temp;
    fs::create_directories(temp / "a/b");
    fs::create_symlink("../a/b", temp / "a/up");   // relative, with ..
    fs::create_symlink(temp / "a", temp / "abs");  // absolute
    fs::create_symlink("b/../../missing", temp / "a/gone");
    // The expected values are spelled below the fixture's own path, so they hold as long as that
    // path contains no link itself. Here "../a/b" is read from folder "a": up to the fixture, then
    // down to "a/b".
    EXPECT_EQ(resolve(temp / "a/up"), temp / "a/b");
    // Two links in one path: "abs" leads to "a", then "up" leads to "a/b". The last component does
    // not exist and is kept as spelled.
    EXPECT_EQ(resolve(temp / "abs/up/c"), temp / "a/b/c");
    // Here ".." is applied after "abs" has been followed: the walk reaches "a/b", goes back to
    // "a", and takes "up" from there to "a/b" again.
    EXPECT_EQ(resolve(temp / "abs/b/../up"), temp / "a/b");
    // Reading "b/../../missing" from "a" goes to "a/b", back to "a", back to the fixture, and then
    // to "missing". Nothing exists there, yet the result is a path and not a failure.
    EXPECT_EQ(resolve(temp / "a/gone/x"), temp / "missing/x");
    EXPECT_EQ(resolve("relative"), std::nullopt);
    // The length is given because the string would otherwise end at the zero byte. System calls
    // stop at that byte and would examine "/tmp/a", a different path from the one asked about, so
    // such a path has no resolution.
    EXPECT_EQ(resolve(std::string("/tmp/a\0b", 8)), std::nullopt);
}

TEST(DenyListOnDisk, ChainOfFortyOneLinksIsUnresolvable) {
    TempDir temp;
    fs::create_directory(temp / "target");
    // link-0 -> link-1 -> ... -> link-40 -> target: 41 links.
    constexpr int links = 41;
    // For index 0 the link points to link-1; for index 40 the next index is 41, which is not below
    // 41, so that last link points to the folder.
    for (int index = 0; index < links; ++index) {
        const std::string next = index + 1 < links ? "link-" + std::to_string(index + 1) : "target";
        fs::create_symlink(next, temp / ("link-" + std::to_string(index)));
    }
    const DenyList denyList("/home/me");
    // Starting at link-0 takes 41 steps and starting at link-1 takes 40, so the two groups of
    // checks stand on either side of the limit.
    EXPECT_EQ(resolve(temp / "link-0"), std::nullopt);
    EXPECT_EQ(denyList.check(temp / "link-0"), PC::Unresolvable);
    // The contents check must refuse as well. Treating a path it could not resolve as a missing
    // one would answer allowed.
    EXPECT_EQ(denyList.check_contents(temp / "link-0"), PC::Unresolvable);
    // Forty links are still followed.
    EXPECT_EQ(resolve(temp / "link-1"), temp / "target");
    EXPECT_EQ(denyList.check(temp / "link-1"), allowed);
}

TEST(DenyListOnDisk, LinkLoopIsUnresolvable) {
    TempDir temp;
    // Each link names the other, so following them never arrives at a real object. The judgement
    // is the same as for a chain that is too long, and the component after the loop makes no
    // difference.
    fs::create_symlink("b", temp / "a");
    fs::create_symlink("a", temp / "b");
    EXPECT_EQ(DenyList("/home/me").check(temp / "a/x"), PC::Unresolvable);
}

TEST(DenyListOnDisk, OnlyARealBundleIsAnApplicationBundle) {
    TempDir temp;
    fs::create_directories(temp / "Tool.app/Contents/MacOS");
    fs::create_directories(temp / "notes.app");
    fs::create_directories(temp / "Linked.app");
    fs::create_directories(temp / "elsewhere");
    // Contents is a link here. It still makes a bundle because it leads to a folder, while the
    // plain file named Contents made below does not.
    fs::create_directory_symlink(temp / "elsewhere", temp / "Linked.app/Contents");
    makeFile(temp / "File.app/Contents");
    const DenyList denyList("/home/me");
    EXPECT_EQ(denyList.check(temp / "Tool.app"), PC::ApplicationBundle);
    EXPECT_EQ(denyList.check(temp / "TOOL.APP"), allowed);  // no such folder: no Contents to find
    // Asked about a path deep inside, the deny list must find the bundle among the folders above
    // it, not just at the last component.
    EXPECT_EQ(denyList.check(temp / "Tool.app/Contents/MacOS"), PC::ApplicationBundle);
    EXPECT_EQ(denyList.check(temp / "notes.app"), allowed);
    EXPECT_EQ(denyList.check(temp / "Linked.app"), PC::ApplicationBundle);
    EXPECT_EQ(denyList.check(temp / "File.app"), allowed);
}

// The flags are added by name to the statuses the platform layer reports, so the files need no
// real attributes, which would take privileges to set and would hinder the cleanup.
TEST(DenyListOnDisk, FlagsOfTheResolvedObjectDecideLast) {
    TempDir temp;
    makeFile(temp / "locked");
    makeFile(temp / "placeholder");
    makeFile(temp / "plain");
    fs::create_symlink("locked", temp / "to-locked");
    platform::FaultRules faults;
    faults.add_flags("locked", platform::flagSystemImmutable);
    faults.add_flags("placeholder", platform::flagDataless);
    platform::ScopedFaultInjector installed(faults);
    const DenyList denyList("/home/me");
    EXPECT_EQ(denyList.check(temp / "locked"), PC::Locked);
    // The injected flag belongs to the name "locked" and not to "to-locked", so this result shows
    // that the target of the link was examined.
    EXPECT_EQ(denyList.check(temp / "to-locked"), PC::Locked);
    EXPECT_EQ(denyList.check(temp / "placeholder"), PC::CloudDocuments);
    EXPECT_EQ(denyList.check(temp / "plain"), allowed);
}

// The location rules have already passed the path by the time its flags are asked for, so a failed
// query adds no reason to refuse. The contents check is stricter: the same error on its starting
// folder gives Unverifiable.
TEST(DenyListOnDisk, FailedFinalStatusQueryAllows) {
    TempDir temp;
    makeFile(temp / "file");
    platform::FaultRules faults;
    faults.fail(platform::SystemCall::Status, EIO, "file");
    platform::ScopedFaultInjector installed(faults);
    EXPECT_EQ(DenyList("/home/me").check(temp / "file"), allowed);
}

// The whole check serves as the reference, so no expected class is written down. Whatever
// shortcuts check_in takes with a folder it already knows, the answer for folder plus name must be
// that of the full path.
TEST(DenyListOnDisk, CheckInAFolderAgreesWithTheWholeCheck) {
    // The account's home is the fixture, so its home rows apply inside it.
    TempDir temp;
    const std::string home = temp.path();
    fs::create_directories(temp / "Library/Caches");
    fs::create_directories(temp / ".ssh");
    fs::create_directories(temp / "Tool.app/Contents/MacOS");
    fs::create_directories(temp / "notes.app");
    fs::create_directories(temp / "plain/sub");
    makeFile(temp / "Library/Caches/com.apple.mail");
    makeFile(temp / "Library/Caches/other");
    makeFile(temp / "plain/locked");
    makeFile(temp / "plain/placeholder");
    makeFile(temp / "plain/file");
    makeFile(temp / "plain/.Trash-1000");
    makeFile(temp / "plain/x.photoslibrary");
    fs::create_symlink("/usr/lib", temp / "plain/to-system");
    fs::create_symlink("file", temp / "plain/to-file");
    // Gives the Library folder a second spelling. A name in it has to be judged both by the path
    // as written and by the place it really lies in.
    fs::create_directory_symlink(temp / "Library", temp / "plain/to-library");
    platform::FaultRules faults;
    // The rules are installed before either check runs, so both see the same injected flags.
    faults.add_flags("locked", platform::flagSystemImmutable);
    faults.add_flags("placeholder", platform::flagDataless);
    platform::ScopedFaultInjector installed(faults);

    // The list mixes folders above the home, the home itself, folders with and without rules of
    // their own, one reached through a link, the inside of a bundle and one that does not exist.
    const std::vector<std::string> folders = {
        "/",
        fs::path(home).parent_path().string(),
        home,
        home + "/Library/Caches",
        home + "/plain",
        home + "/plain/to-library/Caches",  // reached through a link: two spellings
        home + "/Tool.app",
        home + "/nowhere",  // missing: every name gets the whole check
    };
    // Every name is tried in every folder, whether it exists there or not: 8 folders and 26 names
    // give 208 comparisons. The last part of the home's path is among them, so that its parent
    // folder plus that name is the home itself.
    const std::vector<std::string> names = {
        "usr",      "tmp",         "home",          fs::path(home).filename().string(),
        ".ssh",     "Documents",   "Library",       "Caches",
        "Tool.app", "notes.app",   "Contents",      "com.apple.mail",
        "other",    "plain",       "sub",           "file",
        "locked",   "placeholder", ".Trash-1000",   "x.photoslibrary",
        "to-system", "to-file",    "to-library",    "missing",
        ".",        "..",
    };
    const DenyList denyList(home);
    // One store of held folders serves the whole run, so a mistake that carried over from one
    // folder to the next would show as a disagreement.
    platform::HeldFolders held;
    for (const std::string& folder : folders) {
        // Prepared once and then used for all the names, as a walker would do. An answer for one
        // name must not change the answer for the next.
        CheckedFolder checked = denyList.folder(folder, held);
        EXPECT_EQ(checked.path(), folder);
        for (const std::string& name : names) {
            const std::string path = platform::child_path(folder, name);
            const Judgement whole = denyList.check(path);
            EXPECT_EQ(denyList.check_in(checked, name, held), whole) << path << " should be " << describe(whole);
        }
    }
}

// Counts the status queries of one name, wherever they are made from.
class NameQueries final : public platform::FaultInjector {
public:
    explicit NameQueries(std::string name) : name_(std::move(name)) {}
    // Returning 0 lets the call go ahead as usual; this injector watches and changes nothing.
    int before_call(const platform::CallSite& site) override {
        if (site.call == platform::SystemCall::Status && site.name == name_) ++count;
        return 0;
    }
    // Atomic because the hook may be called from whichever thread makes the query.
    std::atomic<int> count{0};

private:
    std::string name_;
};

// A walker's own status of a name stands in for examining it again only in
// the very folder the walker listed: there its flags decide; for any other
// folder identity the name is examined as before and judged on what is there.
TEST(DenyListOnDisk, CheckInTakesAListedNamesStatusOnlyFromThatVeryFolder) {
    TempDir temp;
    fs::create_directories(temp / "plain");
    fs::create_directories(temp / "other");
    makeFile(temp / "plain/file");
    const DenyList denyList("/home/me");
    platform::HeldFolders held;
    const auto plain = platform::path_metadata(temp / "plain");
    const auto other = platform::path_metadata(temp / "other");
    ASSERT_TRUE(plain && other);
    // Made before a counter is installed, so the status queries that prepare the folder are not
    // counted against the cases.
    CheckedFolder checked = denyList.folder(temp / "plain", held);

    struct Case {
        const char* what;
        // The identity the walker claims to have listed. The status it brings along is used only
        // if this matches the folder being checked.
        platform::ObjectIdentity folder;
        std::uint32_t flags;
        Judgement expected;
        // How many times "file" itself may be examined: 0 when the walker's flags are taken as
        // they are, 1 when the name has to be looked at again.
        int queries;
    };
    // The second and third rows pass the same flag and differ only in the folder's identity. With
    // the right folder the flag gives Locked without a query; with the wrong one it is dropped,
    // the file is examined once, and its real flags allow it.
    const std::vector<Case> cases = {
        {"the listed folder, plain flags", plain->identity(), 0, allowed, 0},
        {"the listed folder, the walker saw it immutable", plain->identity(), platform::flagSystemImmutable,
         PC::Locked, 0},
        {"another folder: the name is examined, the flags ignored", other->identity(),
         platform::flagSystemImmutable, allowed, 1},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // A new counter for each case, so the counts do not add up across rows.
        NameQueries queries("file");
        const platform::ScopedFaultInjector installed(queries);
        const ListedName listed{.folder = each.folder, .flags = each.flags};
        EXPECT_EQ(denyList.check_in(checked, "file", listed, held), each.expected);
        EXPECT_EQ(queries.count.load(), each.queries);
    }
    // The rules on the spelling still apply to a listed name.
    fs::create_directories(temp / "plain/.Trash-1000");
    // Right folder and no flags, so nothing in the status speaks against the entry; a refusal can
    // come only from its name.
    const ListedName listed{.folder = plain->identity(), .flags = 0};
    const Judgement whole = denyList.check(temp / "plain/.Trash-1000");
    // Without this check the comparison below would also pass if both calls wrongly allowed the
    // name.
    EXPECT_NE(whole, allowed);
    EXPECT_EQ(denyList.check_in(checked, ".Trash-1000", listed, held), whole);
}

// --- Entry judgements -------------------------------------------------------------

TEST(DenyListEntryClass, NamesAndFlags) {
    TempDir temp;
    // The only entry that exists on disk. The other names are judged by spelling and given flags
    // alone, which is why "Missing.app" is allowed: there is no Contents folder to be found.
    fs::create_directories(temp / "Real.app/Contents");
    const DenyList denyList("/home/me");
    const std::vector<ProtectedClass> none;
    const std::vector<ProtectedClass> bundles = {PC::ApplicationBundle};
    // Lists the other classes that the names and flags below can produce, to show that tolerating
    // them has no effect. Bundles are left out, since they have a list of their own.
    const std::vector<ProtectedClass> everything = {PC::PhotosLibrary, PC::MusicLibrary, PC::TrashFolder,
                                                    PC::Locked, PC::CloudDocuments};
    struct Case {
        const char* name;
        std::uint32_t flags;
        // A reference, so the vectors above must outlive the table. Sharing them saves a copy in
        // each row.
        const std::vector<ProtectedClass>& tolerated;
        Judgement expected;
    };
    // The dataless flag gives CloudDocuments, while append-only, restricted and immutable flags
    // give Locked. A name that consists of nothing but the suffix, ".photoslibrary", is no
    // library.
    const Case cases[] = {
        {"Photos Library.photoslibrary", 0, none, PC::PhotosLibrary},
        {"Photos.PHOTOSLIBRARY", 0, none, PC::PhotosLibrary},
        {".photoslibrary", 0, none, allowed},
        {"Old.musiclibrary", 0, none, PC::MusicLibrary},
        {"Real.app", 0, none, PC::ApplicationBundle},
        {"Real.app", 0, bundles, allowed},
        {"Missing.app", 0, none, allowed},
        {".Trashes", 0, none, PC::TrashFolder},
        {".Trash-1000", 0, none, PC::TrashFolder},
        {".Trash", 0, none, PC::TrashFolder},
        {"report.pdf", platform::flagDataless, none, PC::CloudDocuments},
        {"report.pdf", platform::flagUserAppend, none, PC::Locked},
        {"report.pdf", platform::flagRestricted, none, PC::Locked},
        {"report.pdf", 0, none, allowed},
        // Only bundles can be tolerated.
        {"Photos.photoslibrary", 0, everything, PC::PhotosLibrary},
        {".Trashes", 0, everything, PC::TrashFolder},
        {"report.pdf", platform::flagSystemImmutable, everything, PC::Locked},
    };
    for (const Case& c : cases) {
        // The name and the full path go in separately: the name is matched against the rules, and
        // the path is needed to look for Contents on disk.
        EXPECT_EQ(denyList.entry_class(c.name, temp / c.name, c.flags, c.tolerated), c.expected)
            << c.name << " flags " << c.flags;
    }
}

// --- Contents checks ---------------------------------------------------------------

TEST(DenyListContents, AncestorsOfProtectedLocationsAreRefusedBeforeAnyWalk) {
    // Most of these folders do not exist on a Linux machine, so a walk would find nothing and
    // allow them. The refusals therefore have to come from comparing the path with the tables
    // first.
    struct Case {
        const char* home;
        const char* path;
        Judgement expected;
    };
    const Case cases[] = {
        // Allowed by `check`, but it holds the mail and own caches.
        {"/Users/me", "/Users/me/Library/Caches", PC::ContainsProtected},
        {"/Users/me", "/", PC::ContainsProtected},
        {"/Users/me", "/private", PC::ContainsProtected},
        {"/home/me", "/home/me/.local", PC::ContainsProtected},
        {"/home/me", "/home/me/.config/Tessaryn", PC::ContainsProtected},
        // The folder of homes holds other accounts' homes even for an
        // account whose own home lies elsewhere.
        {"/root", "/home", PC::ContainsProtected},
        {"/root", "/home/someoneelse", PC::UserData},
        {"/Users/me", "relative", PC::Unresolvable},
        // Nothing there: nothing to protect.
        {"/home/me", "/home/me/Downloads/missing", allowed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DenyList(c.home).check_contents(c.path), c.expected) << c.home << " " << c.path;
    }
}

TEST(DenyListContents, NestedBundleIsRefusedUnlessBundlesAreTolerated) {
    TempDir temp;
    // The bundle lies two levels below the folder that is asked about, so the path of "build"
    // gives no hint of it and the walk has to find it.
    fs::create_directories(temp / "build/Products/Tool.app/Contents/MacOS");
    makeFile(temp / "build/Products/Tool.app/Contents/MacOS/Tool", 10);
    fs::create_directories(temp / "build/Products/readme.app");  // no Contents: not a bundle
    const DenyList denyList("/home/me");
    const std::vector<ProtectedClass> bundles = {PC::ApplicationBundle};
    const std::vector<ProtectedClass> mail = {PC::MailData};
    EXPECT_EQ(denyList.check_contents(temp / "build"), PC::ApplicationBundle);
    // Tolerating bundles lets the whole tree through, including what lies inside the bundle.
    EXPECT_EQ(denyList.check_contents_allowing(temp / "build", bundles), allowed);
    // A tolerance applies to the class it names. A list without the bundle class leaves bundles
    // refused, as if it were empty.
    EXPECT_EQ(denyList.check_contents_allowing(temp / "build", mail), PC::ApplicationBundle);
}

TEST(DenyListContents, ProtectedNamesAndFlagsInsideAreFound) {
    TempDir temp;
    fs::create_directories(temp / "photos/a/Holiday.photoslibrary");
    fs::create_directories(temp / "disk/.Trash-1000/files");
    makeFile(temp / "locked/deep/down/file");
    const std::vector<ProtectedClass> bundles = {PC::ApplicationBundle};
    platform::FaultRules faults;
    // Marks the file three levels down, so the Locked answer has to travel up from the bottom of
    // the walk to the folder that was asked about.
    faults.add_flags("file", platform::flagUserImmutable);
    platform::ScopedFaultInjector installed(faults);
    const DenyList denyList("/home/me");
    // Bundles are tolerated here, yet the photo library nested in "a" is still refused: tolerance
    // does not spread to other folders that look like one file to the user.
    EXPECT_EQ(denyList.check_contents_allowing(temp / "photos", bundles), PC::PhotosLibrary);
    EXPECT_EQ(denyList.check_contents(temp / "disk"), PC::TrashFolder);
    EXPECT_EQ(denyList.check_contents(temp / "locked"), PC::Locked);
}

TEST(DenyListContents, AFileOrAPlainTreeIsAllowed) {
    TempDir temp;
    makeFile(temp / "file", 100);
    makeFile(temp / "tree/a/b/c.txt", 100);
    fs::create_symlink("/usr/lib", temp / "tree/a/link-to-system");  // a link is not followed
    const DenyList denyList("/home/me");
    EXPECT_EQ(denyList.check_contents(temp / "file"), allowed);
    // The size covers what a walk finds inside a folder. A plain file has no contents to walk, so
    // it is reported as 0 although it holds 100 bytes.
    EXPECT_EQ(denyList.check_contents_allowing_sized(temp / "file", {}), (SizedJudgement{allowed, 0}));
    EXPECT_EQ(denyList.check_contents(temp / "tree"), allowed);
}

// Three points where the walk can fail: opening a subfolder, reading entries, and examining the
// starting folder. What could not be seen might be protected, so each gives Unverifiable, not
// allowed. The blocks remove one fault before the next is installed.
TEST(DenyListContents, UnreadableFolderIsUnverifiable) {
    TempDir temp;
    makeFile(temp / "tree/sub/file");
    const DenyList denyList("/home/me");
    {
        platform::FaultRules faults;
        faults.fail(platform::SystemCall::Open, EACCES, "sub");
        platform::ScopedFaultInjector installed(faults);
        EXPECT_EQ(denyList.check_contents(temp / "tree"), PC::Unverifiable);
    }
    {
        platform::FaultRules faults;
        // Given without a name, so it is not tied to one folder as the other two faults are.
        faults.fail(platform::SystemCall::ReadDirectory, EIO);
        platform::ScopedFaultInjector installed(faults);
        EXPECT_EQ(denyList.check_contents(temp / "tree"), PC::Unverifiable);
    }
    {
        platform::FaultRules faults;
        faults.fail(platform::SystemCall::Status, EIO, "tree");
        platform::ScopedFaultInjector installed(faults);
        EXPECT_EQ(denyList.check_contents(temp / "tree"), PC::Unverifiable);
    }
}

TEST(DenyListContents, SubfolderOnAnotherVolumeIsUnverifiable) {
    TempDir temp;
    makeFile(temp / "tree/mounted/file");
    // The device and mount numbers reported for "mounted" are one higher than the real ones, so it
    // seems to lie on another file system than "tree" without anything being mounted. Its contents
    // are harmless; the change of volume alone must stop the walk.
    OtherVolume otherVolume("mounted");
    platform::ScopedFaultInjector installed(otherVolume);
    EXPECT_EQ(DenyList("/home/me").check_contents(temp / "tree"), PC::Unverifiable);
}

// Acts once, when the first directory stream is read.
class WhileListing final : public platform::FaultInjector {
public:
    explicit WhileListing(std::function<void()> action) : action_(std::move(action)) {}
    int before_call(const platform::CallSite& site) override {
        // The exchange sets the mark before the action runs and returns the old value, so the
        // action happens once even if several threads read at the same moment. It runs before the
        // read goes ahead, while the folder is already open.
        if (site.call == platform::SystemCall::ReadDirectory && !acted_.exchange(true)) action_();
        return 0;
    }
    // Lets a test confirm that the change really took place during the walk; without that, an
    // Unverifiable answer could have another cause.
    bool acted() const { return acted_; }

private:
    std::function<void()> action_;
    std::atomic<bool> acted_{false};
};

TEST(DenyListContents, FolderRenamedOrReplacedDuringTheWalkIsUnverifiable) {
    TempDir temp;
    makeFile(temp / "renamed/file");
    makeFile(temp / "replaced/file");
    const DenyList denyList("/home/me");
    {
        // An open directory stream keeps reading the moved folder, so the listing itself shows no
        // problem. The change is noticed only by looking at the name again, where nothing is left.
        WhileListing rename([&] { fs::rename(temp / "renamed", temp / "renamed-away"); });
        platform::ScopedFaultInjector installed(rename);
        EXPECT_EQ(denyList.check_contents(temp / "renamed"), PC::Unverifiable);
        EXPECT_TRUE(rename.acted());
    }
    {
        // Harder to notice than a plain rename: a folder does stand at the name afterwards, but it
        // is another one. Checking that the name exists would not be enough; its identity has to
        // be compared.
        WhileListing replace([&] {
            fs::rename(temp / "replaced", temp / "replaced-old");
            fs::create_directory(temp / "replaced");
        });
        platform::ScopedFaultInjector installed(replace);
        EXPECT_EQ(denyList.check_contents(temp / "replaced"), PC::Unverifiable);
        EXPECT_TRUE(replace.acted());
    }
}

// After the first listing, reports a later modification time for one name:
// the folder was written to while it was read.
class ModifiedAfterListing final : public platform::FaultInjector {
public:
    explicit ModifiedAfterListing(std::string name) : name_(std::move(name)) {}
    int before_call(const platform::CallSite& site) override {
        // Marks the moment from which statuses are changed. Those taken before the first read stay
        // true, so the walk starts out with the real modification time.
        if (site.call == platform::SystemCall::ReadDirectory) listed_ = true;
        return 0;
    }
    void after_status(const platform::CallSite& site, platform::Stat& status) override {
        // One nanosecond is the smallest difference the status can express, so the comparison has
        // to be exact and include the nanoseconds, not just whole seconds.
        if (listed_ && site.name == name_) status.mtime_nanoseconds += 1;
    }

private:
    std::string name_;
    std::atomic<bool> listed_{false};
};

TEST(DenyListContents, FolderModifiedDuringTheWalkIsUnverifiable) {
    TempDir temp;
    makeFile(temp / "watched/file");
    // Nothing is written to the folder. The later status merely claims it, which makes the test
    // independent of timing and of how finely the file system keeps its times.
    ModifiedAfterListing modified("watched");
    platform::ScopedFaultInjector installed(modified);
    EXPECT_EQ(DenyList("/home/me").check_contents(temp / "watched"), PC::Unverifiable);
}

TEST(DenyListContents, NestingBeyondTwoHundredFiftySixLevelsIsUnverifiable) {
    TempDir temp;
    std::string deepest = temp / "nest";
    // Adds one level per round, so with "nest" as depth 0 the last folder lies exactly at
    // contentsDepthLimit.
    for (std::size_t level = 0; level < contentsDepthLimit; ++level) deepest += "/d";
    fs::create_directories(deepest);
    const DenyList denyList("/home/me");
    // The folder at depth 256 may exist as long as it is empty.
    EXPECT_EQ(denyList.check_contents(temp / "nest"), allowed);
    // The file would be one level below the limit. The walk may no longer descend to it, and since
    // it cannot vouch for what is there, the answer changes from allowed to Unverifiable.
    makeFile(deepest + "/file");
    EXPECT_EQ(denyList.check_contents(temp / "nest"), PC::Unverifiable);
}

TEST(DenyListContents, SizedCountsEachFileOnceAndOnlyWhenAllItsLinksAreInside) {
    TempDir temp;
    makeFile(temp / "tree/single", 10'000);
    makeFile(temp / "tree/linked", 20'000);
    fs::create_directories(temp / "tree/sub");
    // Both names of this file lie inside the tree. Its link count of 2 is fully accounted for, and
    // its blocks are counted once, not twice.
    fs::create_hard_link(temp / "tree/linked", temp / "tree/sub/linked-again");
    makeFile(temp / "tree/shared", 30'000);
    // This file also has a name outside the tree. Removing the tree would not free its blocks, so
    // it must add nothing to the size.
    fs::create_hard_link(temp / "tree/shared", temp / "outside");
    fs::create_symlink("single", temp / "tree/link");
    // The size is compared in allocated bytes, not in length. With blocks of 4096 bytes, for
    // example, 10,000 bytes take three blocks, or 12,288 bytes, and 20,000 take five, or 20,480,
    // for a total of 32,768.
    const std::uint64_t single = allocated_of(temp / "tree/single");
    const std::uint64_t linked = allocated_of(temp / "tree/linked");
    // Guards the comparison below: on a file system that reported no blocks for these files, a
    // walk that counted nothing would pass as well.
    ASSERT_GT(single, 0u);
    ASSERT_GT(linked, 0u);

    const SizedJudgement sized = DenyList("/home/me").check_contents_allowing_sized(temp / "tree", {});
    // The shared file, the symbolic link and the folders themselves are absent from the sum, so
    // counting any of their blocks would make the test fail.
    EXPECT_EQ(sized, (SizedJudgement{allowed, single + linked}));
}

// --- The path-only policy ------------------------------------------------------------

TEST(PureDenyPolicyTest, JudgesPathsWithTheCallersEvidence) {
    const PureDenyPolicy policy = PureDenyPolicy::from_validated_home("/home/me");
    using E = BundleEvidence;
    const PolicyVerdict allowedVerdict = PolicyAllowed{};
    // The return type is written out so that the result is the verdict type itself, and the table
    // can mix the three outcomes in one column.
    auto refused = [](PC protectedClass) -> PolicyVerdict { return PolicyProtected{protectedClass}; };
    auto undecided = [](UndecidedReason reason) -> PolicyVerdict { return PolicyUndecided{reason}; };
    struct Case {
        const char* what;
        const char* path;
        // A second spelling of the same object, such as the resolved form of a path that runs
        // through a link. If it is given, it must pass the rules too.
        std::optional<std::string_view> second;
        // What the caller found out about bundles for the first path. The policy judges from its
        // arguments, so the presence of a Contents folder has to be told to it; the second path
        // has evidence of its own.
        E evidence;
        E secondEvidence;
        bool skipFlags;
        std::uint32_t flags;
        PolicyVerdict expected;
    };
    // The rows also fix the order of the rules. A photo library is refused even though the bundle
    // evidence is unverifiable, so a certain refusal comes before an undecided answer. A path with
    // ".." counts as not absolute, since it is not resolved here. Skipping the flags leaves the
    // location rules in force, as the last row shows.
    const Case cases[] = {
        {"plain file", "/home/me/Downloads/a", std::nullopt, E::NoBundle, E::NoBundle, false, 0,
         allowedVerdict},
        {"relative", "home/me/a", std::nullopt, E::NoBundle, E::NoBundle, false, 0,
         undecided(UndecidedReason::NotAbsolute)},
        {"dot-dot could escape the tables", "/home/me/Downloads/../.ssh", std::nullopt, E::NoBundle,
         E::NoBundle, false, 0, undecided(UndecidedReason::NotAbsolute)},
        {"inside a real bundle", "/home/me/Apps/Tool.app/Contents/x", std::nullopt, E::InsideBundle,
         E::NoBundle, false, 0, refused(PC::ApplicationBundle)},
        {"no bundle: the rule does not fire", "/home/me/Apps/notes.app", std::nullopt, E::NoBundle,
         E::NoBundle, false, 0, allowedVerdict},
        {"bundle unverifiable", "/home/me/Apps/Tool.app/x", std::nullopt, E::UnverifiableBundle, E::NoBundle,
         false, 0, undecided(UndecidedReason::UnverifiableBundle)},
        {"photo library comes before bundles", "/home/me/P.photoslibrary/Tool.app", std::nullopt,
         E::UnverifiableBundle, E::NoBundle, false, 0, refused(PC::PhotosLibrary)},
        {"the second spelling is refused", "/data/link/x", std::string_view("/usr/lib/x"), E::NoBundle,
         E::NoBundle, false, 0, refused(PC::SystemLocation)},
        {"the second spelling is relative", "/data/x", std::string_view("x"), E::NoBundle, E::NoBundle, false,
         0, undecided(UndecidedReason::NotAbsolute)},
        {"the second spelling in a bundle", "/data/x", std::string_view("/Applications/A.app/Contents/x"),
         E::NoBundle, E::InsideBundle, false, 0, refused(PC::ApplicationBundle)},
        {"another account", "/home/other/x", std::nullopt, E::NoBundle, E::NoBundle, false, 0,
         refused(PC::UserData)},
        {"keys in capitals", "/home/me/.SSH/config", std::nullopt, E::NoBundle, E::NoBundle, false, 0,
         refused(PC::Keychains)},
        {"decomposed home spelling", "/home/me/Pictures/Fe\u0301te.photoslibrary", std::nullopt, E::NoBundle,
         E::NoBundle, false, 0, refused(PC::PhotosLibrary)},
        {"root", "/", std::nullopt, E::NoBundle, E::NoBundle, false, 0, refused(PC::ContainsProtected)},
        {"dataless", "/home/me/a", std::nullopt, E::NoBundle, E::NoBundle, false, platform::flagDataless,
         refused(PC::CloudDocuments)},
        {"immutable", "/home/me/a", std::nullopt, E::NoBundle, E::NoBundle, false,
         platform::flagSystemImmutable, refused(PC::Locked)},
        {"flags skipped", "/home/me/a", std::nullopt, E::NoBundle, E::NoBundle, true,
         platform::flagSystemImmutable, allowedVerdict},
        {"flags never rescue a location", "/etc/x", std::nullopt, E::NoBundle, E::NoBundle, true, 0,
         refused(PC::SystemLocation)},
    };
    for (const Case& c : cases) {
        // The verdict is compared as a whole, so a refusal with the wrong class or an undecided
        // answer with the wrong reason fails as well.
        EXPECT_EQ(policy.classify(c.path, c.second, c.evidence, c.secondEvidence, c.skipFlags, c.flags),
                  c.expected)
            << c.what;
    }
}

// Keeps the two judges in step: a location rule that is changed for one of them but not for the
// other shows up here for the paths listed.
TEST(PureDenyPolicyTest, AgreesWithTheDenyListOnTheTables) {
    // Paths that do not exist, so the deny list's look at the disk finds
    // nothing and both judge by the tables alone.
    const char* const paths[] = {
        "/",
        "/home",
        "/home/me",
        "/home/me/.ssh/x",
        "/home/other",
        "/root/x",
        "/usr/local/bin/x",
        "/usr/share/x",
        "/var/tmp/x",
        "/home/me/.local/share/Trash/files/x",
        "/mnt/disk/.Trash-1000",
        "/home/me/Documents/x",
        "/home/me/.config",
        "/home/me/.config/other",
        "/Users/me/x",
    };
    const DenyList denyList("/home/me");
    const PureDenyPolicy policy = PureDenyPolicy::from_validated_home("/home/me");
    for (const char* path : paths) {
        const Judgement judgement = denyList.check(path);
        const PolicyVerdict verdict =
            policy.classify(path, std::nullopt, BundleEvidence::NoBundle, BundleEvidence::NoBundle, true, 0);
        // Translates the deny list's answer into the policy's type: a class becomes a refusal with
        // that class, and an empty judgement becomes allowed. No path may come out undecided,
        // because the deny list's answer has no counterpart for it in this translation.
        const PolicyVerdict expected =
            judgement ? PolicyVerdict{PolicyProtected{*judgement}} : PolicyVerdict{PolicyAllowed{}};
        EXPECT_EQ(verdict, expected) << path;
    }
}

}  // namespace
}  // namespace mvengine::protect
