// The user logs rule: which names are log files, and which entries of
// "Library/Logs" match.
#include "rules/log_rules.h"

#include <gtest/gtest.h>

#include "rules/rules_test_support.h"

namespace mvengine::log_rules {
namespace {

using rules::testing::HomeFixture;

// A log name needs at least one character before the extension, so ".log" alone is refused while
// "a.LOG" passes.
TEST(LogNameTest, NeedsTextLongerThanTheExtension) {
    struct Case {
        std::string_view name;
        bool log;
    };
    // The extension is compared without regard to case and has to end the name, which rules out
    // "x.log.gz". "\xff.log" has both text and extension, but the byte 0xff cannot occur in UTF-8
    // and the name is refused.
    const Case cases[] = {
        {".log", false},     {"a.LOG", true},      {"system.log", true}, {"x.log.gz", false},
        {"\xff.log", false}, {"notes.txt", false}, {"a.Log", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_log_name(c.name), c.log) << c.name;
}

TEST(UserLogsTest, MatchesLogFilesAndFoldersDirectlyInLibraryLogs) {
    HomeFixture home;
    // The fixture leaves six direct entries in "Library/Logs": two files, three folders and one
    // link. "deep.log" lies a level lower and is not counted, so another direct entry here changes
    // the 6 expected at the end.
    home.file("Library/Logs/install.log", "x");
    home.file("Library/Logs/notes.txt", "x");
    home.folder("Library/Logs/SomeApp");
    home.file("Library/Logs/SomeApp/deep.log", "x");
    home.folder("Library/Logs/MORVANE");
    home.folder("Library/Logs/Mail");
    home.link(home.at("Library/Logs/install.log"), "Library/Logs/linked.log");
    const UserLogs logs;

    struct Case {
        const char* relative;
        bool matches;
    };
    // "MORVANE" and "Mail" are folders just like "SomeApp", so being a folder is not enough to
    // match. "./install.log" reaches a file that matches under its plain spelling; the dot
    // component alone makes it fail.
    const Case cases[] = {
        {"Library/Logs/install.log", true},
        {"Library/Logs/SomeApp", true},
        {"Library/Logs/notes.txt", false},
        {"Library/Logs/SomeApp/deep.log", false},
        {"Library/Logs/MORVANE", false},
        {"Library/Logs/Mail", false},
        {"Library/Logs/linked.log", false},
        {"Library/Logs/missing.log", false},
        {"Library/Logs", false},
        {"Library/Logs/./install.log", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logs.matches(home.home(), home.at(c.relative)), c.matches) << c.relative;

    // The default candidates: every entry of the folder.
    EXPECT_EQ(logs.candidates(home.home()).size(), 6u);
}

TEST(UserLogsTest, NothingMatchesThroughALinkedLibrary) {
    HomeFixture home;
    home.file("real/Library/Logs/install.log", "x");
    home.link(home.at("real/Library"), "Library");
    EXPECT_FALSE(UserLogs().matches(home.home(), home.at("Library/Logs/install.log")));
}

}  // namespace
}  // namespace mvengine::log_rules
