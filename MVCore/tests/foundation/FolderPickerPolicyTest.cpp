/*
 * Checks the path rules that decide which folders a picker treats as disabled and which chosen
 * paths it hands back, and the texts and options a request carries for its purpose. The disabled
 * check compares tidied paths, while the accepted list returns each path exactly as it was given.
 */
#include <gtest/gtest.h>

#include "MVCore/foundation/FolderPicker.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

TEST(FolderPickerPolicyTest, ADisabledFolderDisablesItselfAndWhatIsInsideIgnoringCase) {
    struct Case {
        const char* path;
        QStringList disabled;
        bool expected;
    };
    // Both sides are tidied and compared without regard to case, by whole path components. So
    // /Users/a/./b/../c// becomes /users/a/c and covers that path, while /Users/a/Library does not
    // cover /Users/a/Library2, which merely begins with the same letters.
    const Case cases[] = {
        {"/Users/a/Library", {"/Users/a/Library"}, true},
        {"/users/A/library/Caches", {"/Users/a/Library"}, true},
        {"/Users/a/Library2", {"/Users/a/Library"}, false},
        {"/Users/a", {"/Users/a/Library"}, false},
        {"/private/var/folders/x", {"/var/folders"}, true},
        {"/var/folders/x", {"/private/var/folders"}, true},
        {"/PRIVATE/TMP/t", {"/tmp"}, true},
        {"/private/etc", {"/etc"}, true},
        {"/private/Users/a", {"/Users/a"}, false},  // only var, tmp and etc are rewritten
        {"/private", {"/"}, true},
        {"/anything/at/all", {"/"}, true},
        {"/users/a/c", {"/Users/a/./b/../c//"}, true},
        {"/users/a/b", {"/Users/a/./b/../c//"}, false},
        {"/a/../../b", {"/b"}, true},  // ".." stops at the root
        {"", {"/"}, true},
        {"/Users/a", {}, false},
        // Unicode lower-casing, never the Turkish dotless i of a user's locale.
        {"/Users/a/IMAGES", {"/users/a/images"}, true},
        {"/Users/a/ÉTÉ", {"/users/a/été"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderPickerPolicy::isDisabled(QString::fromUtf8(c.path), c.disabled), c.expected)
            << c.path << " against " << c.disabled.join(", ").toStdString();
    }
}

TEST(FolderPickerPolicyTest, AcceptedKeepsTheGivenTextsOnceInOrder) {
    // Repeats are dropped by exact text, so /A stays beside /a although the disabled check ignores
    // case. The empty path is dropped even with nothing disabled.
    EXPECT_EQ(FolderPickerPolicy::accepted({"/a", "", "/a", "/A"}, {}), (QStringList{"/a", "/A"}));
    // Once tidied, /x// is the disabled folder itself, so /y alone is left.
    EXPECT_EQ(FolderPickerPolicy::accepted({"/x/Caches", "/y", "/x//"}, {"/x"}), QStringList{"/y"});
    EXPECT_EQ(FolderPickerPolicy::accepted({"/x/Caches"}, {"/x"}), QStringList{});
}

TEST(FolderPickerRequestTest, ThePurposeDecidesFilesPromptAndMessage) {
    const FolderPickerRequest scan(FolderPickerPurpose::scanFolders, {"/a"});
    EXPECT_FALSE(scan.canChooseFiles);
    EXPECT_EQ(scan.prompt, "Choose");
    EXPECT_EQ(scan.message, "Choose the folders Morvane may scan.");
    EXPECT_EQ(scan.disabledPaths, QStringList{"/a"});

    const FolderPickerRequest exclusions(FolderPickerPurpose::exclusions, {});
    EXPECT_TRUE(exclusions.canChooseFiles);
    EXPECT_EQ(exclusions.prompt, "Exclude");
    EXPECT_EQ(exclusions.message,
              "Choose folders or files to leave out of scans. Already excluded items are dimmed.");
}

}  // namespace
}  // namespace mvcore
