// The running-application gate: which application owns a path below the
// account Library, and whether a running one (or a helper of it) makes the
// item in use.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cleanup/in_use.h"

namespace mvengine::in_use {
namespace {

// The tests create nothing below this folder; the expected answers follow from the text of the
// paths.
constexpr std::string_view home = "/home/ada";

// The slash is added here, so the relative part must not start with one.
std::string at(std::string_view relative) {
    return std::string(home) + "/" + std::string(relative);
}

// The owner is read from the component below a known Library folder, whatever lies deeper. Known
// suffixes and the group or team prefix are cut off and the rest is lowercased, while
// Google/Chrome needs a mapping of its own because its folders hold no identifier.
TEST(InUseTest, OwnerOfAPathBelowTheLibrary) {
    struct Case {
        std::string_view relative;
        std::optional<std::string> owner;
    };
    const std::vector<Case> cases = {
        {"Library/Caches/com.example.editor", "com.example.editor"},
        {"Library/Caches/com.example.editor/deep/file", "com.example.editor"},
        {"Library/Preferences/com.example.editor.plist", "com.example.editor"},
        {"Library/Saved Application State/com.example.editor.savedState", "com.example.editor"},
        {"Library/Cookies/com.example.editor.binarycookies", "com.example.editor"},
        {"Library/Group Containers/group.com.example.shared", "com.example.shared"},
        {"Library/Group Containers/ABCDE12345.com.example.shared", "com.example.shared"},
        {"Library/Caches/Google/Chrome/Default", "com.google.chrome"},
        {"Library/Caches/COM.Example.Editor", "com.example.editor"},
        // Too short, no dot, or not a folder that names its owner.
        {"Library/Caches", std::nullopt},
        {"Library/Caches/Example", std::nullopt},
        {"Library/Caches/.example.", std::nullopt},
        {"Library/Fonts/com.example.editor", std::nullopt},
        {"Documents/com.example.editor", std::nullopt},
        {"Library/Caches/../Caches/com.example.editor", std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(owning_bundle_id(home, at(test.relative)), test.owner) << test.relative;
    }
    // The path would have an owner under its own home, so only the different account folder rules
    // it out.
    EXPECT_EQ(owning_bundle_id(home, "/home/other/Library/Caches/com.example.editor"), std::nullopt);
}

// Two identifiers belong together when they are equal or when one continues the other after a dot,
// in either direction. So "editor.helper" matches "editor", but "editor2" does not.
TEST(InUseTest, RunningApplicationsAndTheirHelpersMakeItemsInUse) {
    struct Case {
        std::vector<std::string> running;
        std::string_view relative;
        bool inUse;
    };
    const std::vector<Case> cases = {
        {{"com.example.editor"}, "Library/Caches/com.example.editor", true},
        {{"com.example.editor"}, "Library/Containers/com.example.editor.helper", true},
        {{"com.example.editor"}, "Library/Caches/com.example.editor2", false},
        {{"com.example.editor.helper"}, "Library/Application Support/com.example.editor", true},
        // One dot is too broad to stand for a family of applications.
        {{"com.example"}, "Library/Caches/com.example.editor", false},
        {{"com.example"}, "Library/Caches/com.example", true},
        {{"Com.Example.Editor"}, "Library/Caches/com.example.editor", true},
        {{"com.google.chrome"}, "Library/Caches/Google/Chrome", true},
        {{}, "Library/Caches/com.example.editor", false},
    };
    for (const Case& test : cases) {
        // The gate takes the running identifiers once, when it is built, so each case needs a new
        // one.
        const RunningAppGate gate(test.running);
        EXPECT_EQ(gate.outcome(home, at(test.relative)).has_value(), test.inUse) << test.relative;
    }
}

// Both the editor and its helper match, and they are passed in the wrong order on purpose. The
// shorter identifier sorts first and is the one named. The answer is lowercase although an
// uppercase spelling is also running, which would sort ahead if compared as given.
TEST(InUseTest, TheFirstMatchingRunningIdentifierInAscendingOrderIsNamed) {
    const RunningAppGate gate({"com.example.editor.helper", "com.example.editor", "COM.EXAMPLE.EDITOR"});
    EXPECT_EQ(gate.check(home, at("Library/Caches/com.example.editor")), "com.example.editor");
}

}  // namespace
}  // namespace mvengine::in_use
