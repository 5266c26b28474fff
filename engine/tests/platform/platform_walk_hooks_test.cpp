// Tests of the platform calls the scanner's walk is built on: opening a
// folder whose status the walker already holds, and reading entries into
// reused storage.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>

#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "platform/errors.h"
#include "platform/status.h"
#include "platform/opens.h"
#include "platform/directory.h"

namespace mvengine::platform {
namespace {

using testing::TempDir;

// Throws instead of returning an error, so the tests can use the status as a plain value; gtest
// turns the exception into a failure of the running test. The name is looked up relative to the
// folder's descriptor.
Stat status_of(const TempDir& dir, const std::string& name) {
    auto status = metadata_at(dir.fd(), name);
    if (!status) throw std::runtime_error("cannot examine " + name);
    return *status;
}

TEST(OpenExaminedDirectoryTest, OpensOnlyTheObjectThatWasExamined) {
    TempDir dir;
    dir.folder("kept");
    dir.folder("swapped");
    dir.folder("linked");
    dir.file("file");
    const Stat kept = status_of(dir, "kept");
    const Stat swapped = status_of(dir, "swapped");
    const Stat linked = status_of(dir, "linked");
    // A copy of the status of "kept" that differs in this one flag. Its identity still fits the
    // folder on disk, so the refusal expected below can come only from the flag.
    Stat dataless = kept;
    dataless.flags |= flagDataless;

    // From here on the statuses held for "swapped" and "linked" describe objects that no longer
    // stand at those names, which is the state a walker meets when a folder changes between being
    // examined and being opened.
    ASSERT_EQ(::rmdir((dir / "swapped").c_str()), 0);
    dir.folder("swapped");
    ASSERT_EQ(::rename((dir / "linked").c_str(), (dir / "elsewhere").c_str()), 0);
    dir.link("elsewhere", "linked");

    auto opened = open_examined_directory_at(dir.fd(), "kept", kept);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(metadata(opened->get())->identity(), kept.identity());

    // A real folder stands at the name, so a plain open would succeed; the error kind shows that
    // the opened object is compared with the examined one.
    EXPECT_EQ(open_examined_directory_at(dir.fd(), "swapped", swapped).error().kind(),
              PlatformErrorKind::InvalidData);
    // A link put in place of the folder is never followed.
    EXPECT_FALSE(open_examined_directory_at(dir.fd(), "linked", linked).has_value());
    EXPECT_EQ(open_examined_directory_at(dir.fd(), "kept", dataless).error().kind(),
              PlatformErrorKind::Unsupported);
    // The status passed here is the file's own and up to date, so the type of the object is the
    // one thing left to refuse.
    EXPECT_EQ(open_examined_directory_at(dir.fd(), "file", status_of(dir, "file")).error().kind(),
              PlatformErrorKind::NotADirectory);
    // Nothing called "a" exists, yet the expected kind is InvalidInput: a name holding a slash is
    // refused as a name, not reported as missing.
    EXPECT_EQ(open_examined_directory_at(dir.fd(), "a/b", kept).error().kind(),
              PlatformErrorKind::InvalidInput);
}

// Reading into one reused entry yields what reading fresh entries yields,
// and a folder after a file never keeps the file's status.
TEST(DirectoryReuseTest, EntriesReadIntoReusedStorageMatchFreshOnes) {
    TempDir dir;
    // File names here have at least 23 characters and folder names at most 9, so a reused entry
    // must also cope with a shorter name following a longer one.
    for (int i = 0; i < 300; ++i) dir.file("file-with-a-long-name-" + std::to_string(i), "x");
    for (int i = 0; i < 30; ++i) dir.folder("folder-" + std::to_string(i));

    std::map<std::string, std::optional<Stat>> fresh;
    {
        auto stream = Directory::create(*open_directory(dir.path()));
        ASSERT_TRUE(stream.has_value());
        while (true) {
            auto entry = stream->next_entry();
            ASSERT_TRUE(entry.has_value());
            // The answer has two layers: the outer one carries an error, and an empty inner one
            // marks the end of the folder.
            if (!entry->has_value()) break;
            fresh[(*entry)->name] = (*entry)->status;
        }
    }
    std::map<std::string, std::optional<Stat>> reused;
    {
        auto stream = Directory::create(*open_directory(dir.path()));
        ASSERT_TRUE(stream.has_value());
        // Declared outside the loop on purpose: each read then writes over what the previous one
        // left, which is how a stale name or status would show.
        DirectoryEntry entry;
        while (true) {
            auto read = stream->next_entry_into(entry);
            ASSERT_TRUE(read.has_value());
            if (!*read) break;
            reused[entry.name] = entry.status;
        }
    }
    // 300 files and 30 folders make 330, so the entries "." and ".." must not be reported.
    EXPECT_EQ(reused.size(), 330u);
    EXPECT_EQ(reused, fresh);
    EXPECT_FALSE(reused.at("folder-0").has_value());
    EXPECT_TRUE(reused.at("file-with-a-long-name-0").has_value());
}

}  // namespace
}  // namespace mvengine::platform
