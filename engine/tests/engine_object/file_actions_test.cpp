/*
 * Checks how requests to copy, preview or reveal paths, or to open the Trash, are resolved into
 * plans, and which paths count as app bundles for an icon. Small wrappers build a request, resolve
 * it against a given home and return the plan, which the tests compare as a whole with the
 * expected one. Copying covers the form and length rules; the other tests set up real files,
 * folders, links and a pipe in temporary folders, and one injects system call failures. The plan
 * is the sole result examined, so the tests launch no viewer or file manager.
 */
#include <sys/stat.h>

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "engine_object/file_actions.h"
#include "platform/fault_injection.h"
#include "platform/status.h"
#include "../platform/platform_test_support.h"

namespace mvengine {

namespace {

using platform::testing::TempDir;

// These two are kept apart throughout: missing means that nothing is there, while unavailable
// covers a refused path, an unsuitable kind of item or a failed check. Both are typed as the full
// variant so that they compare directly with a result.
const FileActionPlan unavailable = FileActionPlanUnavailable{};
const FileActionPlan missing = FileActionPlanMissing{};

// A plan as text for failure messages (GoogleTest prints a variant as bytes).
std::string describe(const FileActionPlan& plan) {
    // The branches go by member name, so alternatives with a `path` share one. A new alternative
    // with neither member would print as "unavailable" unless it gets its own branch.
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (requires { value.paths; }) {
                std::string text = "paths:";
                // Some cases use paths of thousands of bytes, so each is cut to 120 to keep a
                // failure readable.
                for (const std::string& path : value.paths) text += " " + path.substr(0, 120);
                return text;
            } else if constexpr (requires { value.path; }) {
                return "path: " + value.path.substr(0, 120);
            } else if constexpr (std::is_same_v<T, FileActionPlanMissing>) {
                return "missing";
            } else {
                return "unavailable";
            }
        },
        plan);
}

// The home is passed in rather than read from the account, so results do not depend on who runs
// the tests.
FileActionPlan copyPath(const std::string& path, const std::string& home = "/home/ada") {
    return resolveFileAction(FileActionRequestCopyPath{path}, home);
}
FileActionPlan quickLook(const std::string& path) {
    return resolveFileAction(FileActionRequestQuickLook{path}, "/home/ada");
}
FileActionPlan reveal(const std::vector<std::string>& paths, const std::string& home = "/home/ada") {
    return resolveFileAction(FileActionRequestReveal{paths}, home);
}

// A path of `components` names below the root ("/a/a/…/a").
std::string pathOfComponents(std::size_t components) {
    // Each name adds two bytes, so 128 names take 256 bytes and the limit on components is reached
    // long before the one on bytes.
    std::string path;
    for (std::size_t i = 0; i < components; ++i) path += "/a";
    return path;
}

// An absolute path of exactly `bytes` bytes (at least 2) whose first folder
// does not exist, made of names short enough for the file system.
std::string absentPathOfBytes(std::size_t bytes) {
    std::string path = "/morvane-absent";
    while (path.size() < bytes) {
        // For 1099 bytes, the 15-byte start leaves 1084: eighteen pieces of 60 bytes bring the
        // path to 1095, and a last "/yyy" fills the remaining 4.
        const std::size_t room = bytes - path.size();
        path += room >= 60 ? "/" + std::string(59, 'x') : "/" + std::string(room - 1, 'y');
        if (room == 1) path.back() = 'z';  // a lone "/" would end the path
    }
    return path;
}

// Copying a path checks only its form, so it shows the expansion rules and
// every limit on a path without touching the file system.
TEST(FileActionsTest, PathsAreExpandedAndMustBeStrictAbsoluteAndWithinLimits) {
    struct Case {
        std::string path;
        FileActionPlan expected;
    };
    // With 4090 bytes, the leading "/" and five digits make exactly 4096. In the "~/" case the
    // expanded home puts the 10 bytes of "/home/ada/" before the name, which gives 4100.
    const std::string longName(4090, 'n');
    // The zero-byte case passes its length, 6, because a plain literal would end at the zero and
    // test the valid path "/a/b".
    const Case cases[] = {
        {"~", FileActionPlanCopy{"/home/ada"}},
        {"~/Documents", FileActionPlanCopy{"/home/ada/Documents"}},
        {"/etc/hosts", FileActionPlanCopy{"/etc/hosts"}},
        {"~/", unavailable},  // trailing "/"
        {"~ada/notes", unavailable},
        {"notes.txt", unavailable},
        {"", unavailable},
        {"/", unavailable},
        {"/a//b", unavailable},
        {"/a/./b", unavailable},
        {"/a/../b", unavailable},
        {"/a/b/", unavailable},
        {std::string("/a/b\0c", 6), unavailable},
        {pathOfComponents(128), FileActionPlanCopy{pathOfComponents(128)}},  // 129 with the root
        {pathOfComponents(129), unavailable},
        {"/" + longName + "12345", FileActionPlanCopy{"/" + longName + "12345"}},  // 4096 bytes
        {"/" + longName + "123456", unavailable},                                // 4097 bytes
        {"~/" + longName, unavailable},  // 4092 bytes, but 4100 once expanded
    };
    for (const Case& c : cases) {
        const FileActionPlan plan = copyPath(c.path);
        EXPECT_EQ(plan, c.expected) << c.path.substr(0, 120) << " gave " << describe(plan);
    }
    // The home is checked even though "/a" does not use it.
    EXPECT_EQ(copyPath("/a", std::string(4097, 'h')), unavailable) << "a home that is too long";
    EXPECT_EQ(copyPath("~", "relative/home"), unavailable);
}

TEST(FileActionsTest, QuickLookPreviewsPresentFilesAndFoldersOnly) {
    TempDir dir;
    dir.file("notes.txt", "text");
    dir.folder("folder");
    dir.file("folder/inner.txt");
    dir.link(dir / "notes.txt", "link.txt");
    dir.link(dir / "folder", "linked-folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    // The expected value is wrapped because a variant compares with its own type, not with a bare
    // alternative.
    EXPECT_EQ(quickLook(dir / "notes.txt"), FileActionPlan(FileActionPlanPreview{dir / "notes.txt"}));
    EXPECT_EQ(quickLook(dir / "folder"), FileActionPlan(FileActionPlanPreview{dir / "folder"}));
    EXPECT_EQ(quickLook(dir / "gone.txt"), missing);
    // A ".." component is refused even though the file it leads to exists.
    EXPECT_EQ(quickLook(dir / "folder/../notes.txt"), unavailable);
    // Links are never followed, neither as the item nor on the way to it.
    EXPECT_EQ(quickLook(dir / "link.txt"), unavailable);
    // The item itself is a regular file; the link on the way is what refuses it.
    EXPECT_EQ(quickLook(dir / "linked-folder/inner.txt"), unavailable);
    // A pipe is neither file nor folder. Opening one for reading in blocking mode would wait for a
    // writer, so a resolver that did so would hang here.
    EXPECT_EQ(quickLook(dir / "pipe"), unavailable);
    EXPECT_EQ(quickLook("/"), unavailable);
    // A file on the way is not a folder to walk through.
    EXPECT_EQ(quickLook(dir / "notes.txt/inner"), unavailable);
}

TEST(FileActionsTest, PlaceholdersAndUnreadableComponentsAreUnavailable) {
    TempDir dir;
    dir.folder("folder");
    dir.file("folder/evicted.txt");
    {
        platform::FaultRules rules;
        // The file on disk is ordinary; the injected flag alone makes it look like a placeholder.
        rules.add_flags("evicted.txt", platform::flagDataless);
        platform::ScopedFaultInjector injected(rules);
        EXPECT_EQ(quickLook(dir / "folder/evicted.txt"), unavailable);
    }
    {
        platform::FaultRules rules;
        // The failure hits the parent folder, not the item. It must not pass for a missing item,
        // or reveal would offer a folder instead of refusing.
        rules.fail(platform::SystemCall::Status, EACCES, "folder");
        platform::ScopedFaultInjector injected(rules);
        EXPECT_EQ(quickLook(dir / "folder/evicted.txt"), unavailable);
        EXPECT_EQ(reveal({dir / "folder/evicted.txt"}), unavailable);
    }
    {
        platform::FaultRules rules;
        // Status calls still succeed here, so the refusal comes from failing to open the folder on
        // the way.
        rules.fail(platform::SystemCall::Open, EACCES, "folder");
        platform::ScopedFaultInjector injected(rules);
        EXPECT_EQ(quickLook(dir / "folder/evicted.txt"), unavailable);
    }
}

TEST(FileActionsTest, RevealKeepsPresentItemsOrOffersTheParentOfTheFirstMissingOne) {
    TempDir dir;
    dir.file("a.txt");
    dir.file("b.txt");
    dir.folder("sub");
    dir.link(dir / "a.txt", "link.txt");

    struct Case {
        const char* name;
        std::vector<std::string> paths;
        FileActionPlan expected;
    };
    // The order of precedence is: an unavailable path decides the whole request, then present
    // items are revealed, then a parent is offered, and missing is the last resort. In the case
    // with three missing paths, the first lies directly below the root and offers no parent, so
    // `sub` from the second wins over the third's folder.
    const Case cases[] = {
        {"present items in request order, duplicates kept",
         {dir / "b.txt", dir / "a.txt", dir / "b.txt"},
         FileActionPlanReveal{{dir / "b.txt", dir / "a.txt", dir / "b.txt"}}},
        {"a missing item is left out", {dir / "gone.txt", dir / "a.txt"}, FileActionPlanReveal{{dir / "a.txt"}}},
        {"nothing present: the folder of the missing item", {dir / "gone.txt"}, FileActionPlanOpenParent{dir.path()}},
        {"the deepest existing folder on the way", {dir / "sub/x/y/z"}, FileActionPlanOpenParent{dir / "sub"}},
        {"the first missing item that has a folder",
         {"/morvane-nonexistent-item", dir / "sub/gone", dir / "gone.txt"},
         FileActionPlanOpenParent{dir / "sub"}},
        {"a missing item directly below the root", {"/morvane-nonexistent-item"}, missing},
        {"one unavailable item spoils the whole request", {dir / "a.txt", dir / "link.txt"}, unavailable},
        {"one refused path spoils the whole request", {dir / "a.txt", "relative"}, unavailable},
        {"no paths", {}, unavailable},
    };
    for (const Case& c : cases) {
        const FileActionPlan plan = reveal(c.paths);
        EXPECT_EQ(plan, c.expected) << c.name << " gave " << describe(plan);
    }
}

TEST(FileActionsTest, RevealLimitsTheNumberOfPathsAndTheirBytesBeforeAndAfterExpansion) {
    TempDir dir;
    dir.file("a.txt");
    // Repeated paths count separately, so one file is enough to reach the limit of 32.
    EXPECT_EQ(reveal(std::vector<std::string>(32, dir / "a.txt")),
              FileActionPlan(FileActionPlanReveal{std::vector<std::string>(32, dir / "a.txt")}));
    EXPECT_EQ(reveal(std::vector<std::string>(33, dir / "a.txt")), unavailable);

    // 17 paths of 4080 bytes are more than 65536 bytes as requested; 16 are
    // not. Their first folder is missing from the root folder.
    EXPECT_EQ(reveal(std::vector<std::string>(17, absentPathOfBytes(4080))), unavailable);
    EXPECT_EQ(reveal(std::vector<std::string>(16, absentPathOfBytes(4080))), missing);

    // Each "~/…" path is 1100 bytes as requested and 3098 once expanded
    // against a home of 1999 bytes: 21 of them fit in 65536 bytes, 22 do not.
    const std::string home = absentPathOfBytes(1999);
    // The absent path starts with "/", so putting "~" before it gives a valid "~/…" path.
    const std::string inHome = "~" + absentPathOfBytes(1099);
    ASSERT_EQ(inHome.size(), 1100u);
    EXPECT_EQ(reveal(std::vector<std::string>(21, inHome), home), missing);
    // 22 × 3098 is 68156, while the same paths as requested total just 24200; the refusal
    // therefore comes from the check after expansion. 21 × 3098 is 65058.
    EXPECT_EQ(reveal(std::vector<std::string>(22, inHome), home), unavailable);
}

TEST(FileActionsTest, OpenTrashOpensTheHomeTrashFilesFolder) {
    // The request carries no path, so the home alone determines the plan.
    const auto openTrash = [](const std::string& home) {
        return resolveFileAction(FileActionRequestOpenTrash{}, home);
    };
    TempDir withTrash;
    withTrash.folder(".local");
    withTrash.folder(".local/share");
    withTrash.folder(".local/share/Trash");
    withTrash.folder(".local/share/Trash/files");
    EXPECT_EQ(openTrash(withTrash.path()),
              FileActionPlan(FileActionPlanOpenTrash{withTrash / ".local/share/Trash/files"}));

    TempDir withoutTrash;
    EXPECT_EQ(openTrash(withoutTrash.path()), missing);

    TempDir trashIsAFile;
    trashIsAFile.folder(".local");
    trashIsAFile.folder(".local/share");
    trashIsAFile.folder(".local/share/Trash");
    trashIsAFile.file(".local/share/Trash/files");
    // Something that exists but is not a folder is unavailable, unlike the absent Trash above.
    EXPECT_EQ(openTrash(trashIsAFile.path()), unavailable);

    EXPECT_EQ(openTrash("relative"), unavailable);
}

TEST(FileActionsTest, AppIconHintNeedsAnAbsoluteBundleFolderNotReachedAsALink) {
    TempDir dir;
    dir.folder("Editor.app");
    dir.folder("Upper.APP");
    dir.file("Plain.app");
    dir.folder(".app");
    dir.link(dir / "Editor.app", "Link.app");
    struct Case {
        std::string path;
        bool expected;
    };
    // Unlike a copied path, a bundle path may end in "/". "Link.app/" must still fail, although a
    // status call on a link with a trailing slash follows it. In the last case the string ends in
    // ".app", but a system call would stop at the zero byte and see "/tmp/a".
    const Case cases[] = {
        {dir / "Editor.app", true},
        {dir / "Editor.app/", true},
        {dir / "Upper.APP", false},
        {dir / "Plain.app", false},
        {dir / ".app", false},
        {dir / "Link.app", false},
        {dir / "Link.app/", false},
        {dir / "Missing.app", false},
        {dir / "Editor.app/../Editor.app", false},
        {"Editor.app", false},
        {dir / std::string(4100, 'x') + ".app", false},
        {std::string("/tmp/a\0b.app", 12), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appIconBundleAvailable(c.path), c.expected) << c.path.substr(0, 200);
    }
}

}  // namespace
}  // namespace mvengine
