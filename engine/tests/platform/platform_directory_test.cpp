// Directory streams of the platform layer: bulk reads that return every name
// once with the complete status of regular files, and the refusal of
// malformed records.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fresh_process_test_support.h"
#include "platform/descriptors.h"
#include "platform/directory.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/opens.h"
#include "platform/platform_test_support.h"
#include "platform/status.h"
#include "platform/status_batch.h"

namespace mvengine::platform {
namespace {

using testing::TempDir;

// Opens a stream on a name below the fixture, with no expected identity to compare. Failures are
// thrown because the helper returns a value, and the ASSERT macros work only in functions that
// return void; the test framework reports the exception as a failed test.
Directory open_stream(const TempDir& temp, const std::string& name) {
    auto fd = open_directory_at(temp.fd(), name, std::nullopt);
    if (!fd) throw std::runtime_error("open failed: " + describe(fd.error()));
    auto stream = Directory::create(std::move(*fd));
    if (!stream) throw std::runtime_error("stream failed");
    return std::move(*stream);
}

// Drains the stream and returns its entries by name. The outer result tells a read error from a
// good read, and the inner optional without a value marks the end. If a name comes twice, emplace
// keeps the first status and the second shows up as a failed expectation, so the loop still runs
// to the end.
std::map<std::string, std::optional<Stat>> read_all(Directory& stream) {
    std::map<std::string, std::optional<Stat>> entries;
    while (true) {
        auto entry = stream.next_entry();
        if (!entry) throw std::runtime_error("read failed: " + describe(entry.error()));
        if (!entry->has_value()) return entries;
        const bool fresh = entries.emplace((*entry)->name, (*entry)->status).second;
        EXPECT_TRUE(fresh) << "listed twice: " << (*entry)->name;
    }
}

TEST(PlatformDirectoryTest, BulkReadListsEveryNameOnceWithCompleteStatusForFiles) {
    TempDir temp;
    temp.folder("big");
    constexpr int fileCount = 3000;
    for (int i = 0; i < fileCount; ++i) {
        // Names of varying length so that records straddle buffer refills.
        temp.file("big/file-" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'x'),
                  std::string(static_cast<std::size_t>(i % 7) * 1000, 'd'));
    }
    // These four extra names (a folder, a link, a fifo and a hard link) make up the + 4 in the
    // size check below. The first three must come back without a status; the hard link is a
    // regular file and must have one.
    temp.folder("big/sub");
    temp.link("file-0", "big/link");
    ASSERT_EQ(::mkfifo((temp / "big/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::link((temp / "big/file-1x").c_str(), (temp / "big/hardlink").c_str()), 0);

    const int big = ::openat(temp.fd(), "big", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(big, 0);
    // Owns the descriptor that the check below uses through the plain number `big`, so it has to
    // stay in scope until the last check has run.
    UniqueFd bigFd(big);
    // Compares a complete listing with fresh status queries on the same folder. An ASSERT that
    // fails in here returns from the lambda alone, so the second listing is still taken after a
    // failed first one.
    const auto check = [&](const std::map<std::string, std::optional<Stat>>& entries) {
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(fileCount) + 4);
        EXPECT_FALSE(entries.contains("."));
        EXPECT_FALSE(entries.contains(".."));
        for (const auto& [name, status] : entries) {
            auto expected = metadata_at(big, name);
            ASSERT_TRUE(expected) << name;
            if (!expected->is_regular()) {
                // A missing status is the expected answer for the folder, the link and the fifo:
                // the stream completes the status of regular files and leaves the rest to its
                // caller.
                EXPECT_FALSE(status.has_value()) << name << " is no regular file";
                continue;
            }
            ASSERT_TRUE(status.has_value()) << name;
            EXPECT_EQ(*status, *expected) << name;
        }
        // For i = 1 the name gets 1 % 40 = 1 letter, hence file-1x. The hard link is its second
        // name, so both entries must show two links and one identity.
        EXPECT_EQ(entries.at("hardlink")->nlink, 2);
        EXPECT_EQ(entries.at("hardlink")->identity(), entries.at("file-1x")->identity());
        // For i = 6 the name ends in six letters and the contents are (6 % 7) * 1000 = 6000 bytes.
        EXPECT_EQ(entries.at("file-6xxxxxx")->size, 6000);
    };

    // Without an injector the statuses of each window are shared with the
    // status workers; with one they are taken on this thread in order.
    {
        SCOPED_TRACE("shared batches");
        Directory stream = open_stream(temp, "big");
        check(read_all(stream));
    }
    {
        SCOPED_TRACE("this thread alone");
        // No rule is added, so the injector makes nothing fail and merely counts. Its presence is
        // what switches the stream to taking the statuses on this thread. It is declared before
        // the scoped installer and therefore outlives it.
        FaultRules counter;
        ScopedFaultInjector installed(counter);
        Directory stream = open_stream(temp, "big");
        check(read_all(stream));
        EXPECT_GT(counter.calls(SystemCall::ReadDirectory), 2u)
            << "a few thousand names need several refills";
    }
}

TEST(PlatformDirectoryTest, StatusBatchesOfSeveralThreadsEachGetTheirOwnAnswers) {
    // Two walkers at once: one shares its batches with the workers, the
    // other meets them busy and answers alone; neither may see the other's
    // answers, and a name that is gone has no status.
    TempDir temp;
    constexpr int filesPerFolder = 600;  // more than one shared batch
    for (const char* folder : {"a", "b"}) {
        temp.folder(folder);
        for (int i = 0; i < filesPerFolder; ++i) {
            // File fN is N bytes long, so the size alone tells whether an answer belongs to the
            // name that was asked for.
            temp.file(std::string(folder) + "/f" + std::to_string(i),
                      std::string(static_cast<std::size_t>(i), 'z'));
        }
    }
    // Runs on two threads at once and reports by its return value; the expectations are stated
    // after the join, on the test's own thread.
    const auto walk = [&](const char* folder) {
        const int fd = ::openat(temp.fd(), folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("open failed");
        UniqueFd held(fd);
        std::vector<std::string> names;
        for (int i = 0; i < filesPerFolder; ++i) names.push_back("f" + std::to_string(i));
        // This name is never created. It stands last, so the loop over the answers stops one short
        // of the end and the last request is checked for having no status.
        names.push_back("gone");
        for (int round = 0; round < 50; ++round) {
            // The requests are built anew in each round with empty statuses, so an answer left
            // from an earlier round cannot pass for a new one.
            std::vector<internal::StatusRequest> requests;
            for (const std::string& name : names) requests.push_back({.name = name, .status = std::nullopt});
            // The answers are written into the requests in place, so the status at position i
            // belongs to the name at position i.
            internal::status_batch(held.get(), requests);
            for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
                if (!requests[i].status || requests[i].status->size != static_cast<std::int64_t>(i))
                    return false;
            }
            if (requests.back().status.has_value()) return false;
        }
        return true;
    };
    // Written by the other thread without a lock. Reading it is well defined because it happens
    // after join, which orders the write before the read.
    bool otherFine = false;
    std::thread other([&] { otherFine = walk("b"); });
    const bool fine = walk("a");
    other.join();
    EXPECT_TRUE(fine);
    EXPECT_TRUE(otherFine);
}

// An engine call may still be running on another thread when the program
// exits. The status workers it shares its batches with stand until the
// process ends, so the exit never tears them down under the call (the
// thread sanitizer reports such a teardown). A fresh copy of the test
// program walks a folder on another thread and exits meanwhile.
TEST(PlatformDirectoryTest, TheStatusWorkersStandWhileTheProcessExitsUnderAWalker) {
    // The role of the fresh process is this prefix followed by the folder to walk, so one string
    // carries both the choice of branch and its argument.
    const std::string exiting = "exits-while-a-walker-shares:";
    const std::optional<std::string> role = fresh_process::role();
    // This branch runs in the child, which enters the same test a second time. It leaves through
    // an exit and never reaches the parent's part below.
    if (role && role->starts_with(exiting)) {
        const std::string folder = role->substr(exiting.size());
        std::atomic<int> rounds{0};
        // The walker refers to `folder` and `rounds` on this stack frame. That holds although the
        // thread is detached, because std::exit does not unwind the stack and the frame stays in
        // place until the process ends.
        std::thread walker([&folder, &rounds] {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // Code 3 keeps a folder that would not open apart from the expected code 2. _exit ends
            // the process at once, without running exit handlers.
            if (fd < 0) ::_exit(3);
            std::vector<std::string> names;
            for (int i = 0; i < 200; ++i) names.push_back("f" + std::to_string(i));
            std::vector<internal::StatusRequest> requests;
            for (const std::string& name : names) requests.push_back({.name = name, .status = std::nullopt});
            while (true) {
                for (internal::StatusRequest& request : requests) request.status.reset();
                internal::status_batch(fd, requests);
                // Pairs with the acquire load in the waiting loop. Twenty finished rounds show
                // that the walker is well into its batches before the exit begins.
                rounds.fetch_add(1, std::memory_order_release);
            }
        });
        walker.detach();
        // Exits with the walker in the middle of its batches.
        while (rounds.load(std::memory_order_acquire) < 20) std::this_thread::yield();
        // std::exit runs exit handlers and destroys static objects while the walker goes on
        // calling status_batch, which is the situation under test. A crash during it would give
        // the parent something other than 2.
        std::exit(2);
    }
    TempDir temp;
    // The same 200 names, f0 to f199, that the walker in the child asks for.
    for (int i = 0; i < 200; ++i) temp.file("f" + std::to_string(i), "z");
    EXPECT_EQ(fresh_process::run(exiting + temp.path()), 2);
}

// Streams reuse the storage of streams that ended before them: a stream read
// part-way keeps its own while others open, end, are dropped unread or are
// moved, as a walk does with the directories below the one it is reading.
TEST(PlatformDirectoryTest, InterleavedStreamsKeepTheirOwnEntries) {
    TempDir temp;
    std::map<std::string, std::set<std::string>> expected;
    for (const char* folder : {"outer", "inner", "dropped", "moved"}) {
        temp.folder(folder);
        // File names begin with the name of their folder, so an entry that strays from one stream
        // into another shows up as a foreign name in the set comparison.
        for (int i = 0; i < 150; ++i) {
            const std::string name = std::string(folder) + "-" + std::to_string(i);
            temp.file(std::string(folder) + "/" + name, std::string(static_cast<std::size_t>(i), 'q'));
            expected[folder].insert(name);
        }
    }
    // Reduces a listing to its names. These folders hold regular files alone, so an entry without
    // a status is a failure here.
    const auto names = [](const std::map<std::string, std::optional<Stat>>& entries) {
        std::set<std::string> listed;
        for (const auto& [name, status] : entries) {
            EXPECT_TRUE(status.has_value()) << name;
            listed.insert(name);
        }
        return listed;
    };

    Directory outer = open_stream(temp, "outer");
    std::set<std::string> outerNames;
    // Stops after 70 of the 150 entries. The other 80 are read at the end of the test, after the
    // other streams have come and gone.
    for (int i = 0; i < 70; ++i) {
        auto entry = outer.next_entry();
        ASSERT_TRUE(entry && entry->has_value());
        outerNames.insert((*entry)->name);
    }
    {
        Directory inner = open_stream(temp, "inner");
        EXPECT_EQ(names(read_all(inner)), expected["inner"]);
    }
    {
        // Ends after one entry with the rest unread, so leftovers of this stream would appear in a
        // later one if storage were reused without being reset.
        Directory dropped = open_stream(temp, "dropped");
        auto first = dropped.next_entry();
        ASSERT_TRUE(first && first->has_value());
    }
    Directory moved = open_stream(temp, "moved");
    auto firstMoved = moved.next_entry();
    ASSERT_TRUE(firstMoved && firstMoved->has_value());
    // The target is already open on another folder when it is assigned to. After the move it must
    // list the rest of `moved` and nothing of `inner`.
    Directory target = open_stream(temp, "inner");
    target = std::move(moved);
    std::set<std::string> movedNames = names(read_all(target));
    // The entry taken before the move is not delivered again, so it is added by hand to make the
    // set complete.
    movedNames.insert((*firstMoved)->name);
    EXPECT_EQ(movedNames, expected["moved"]);

    for (const auto& name : names(read_all(outer))) outerNames.insert(name);
    EXPECT_EQ(outerNames, expected["outer"]);
}

TEST(PlatformDirectoryTest, EmptyDirectoryEndsAtOnceAndStaysEnded) {
    TempDir temp;
    temp.folder("empty");
    Directory stream = open_stream(temp, "empty");
    // The second call asks again after the end was reported. The end is a successful result
    // without an entry, not an error.
    for (int i = 0; i < 2; ++i) {
        auto entry = stream.next_entry();
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->has_value());
    }
}

TEST(PlatformDirectoryTest, EntryWhoseStatusFailsCarriesItsNameAlone) {
    TempDir temp;
    temp.folder("d");
    temp.file("d/unreadable", "x");
    temp.file("d/fine", "y");
    FaultRules faults;
    // Fails status queries for this one name, so the entry next to it shows that a failed status
    // does not spill over to other entries or end the listing.
    faults.fail(SystemCall::Status, EACCES, "unreadable");
    ScopedFaultInjector installed(faults);
    Directory stream = open_stream(temp, "d");
    auto entries = read_all(stream);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries.at("unreadable").has_value());
    EXPECT_TRUE(entries.at("fine").has_value());
}

TEST(PlatformDirectoryTest, StreamNeedsAnOpenDescriptor) {
    // A default-constructed UniqueFd holds no descriptor, and the refusal comes from create
    // itself, before an entry is asked for.
    auto stream = Directory::create(UniqueFd());
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind(), PlatformErrorKind::InvalidInput);
}

// Builds one record as the kernel lays it out: inode, offset, length, type,
// name.
std::vector<std::byte> record(std::uint16_t length, std::string_view nameBytes, std::size_t bufferSize) {
    std::vector<std::byte> buffer(bufferSize);
    const std::uint64_t inode = 77;
    std::memcpy(buffer.data(), &inode, sizeof inode);
    if (buffer.size() >= 18) std::memcpy(buffer.data() + 16, &length, sizeof length);
    if (buffer.size() >= 19) buffer[18] = static_cast<std::byte>(DT_REG);
    for (std::size_t i = 0; i < nameBytes.size() && 19 + i < buffer.size(); ++i) {
        buffer[19 + i] = static_cast<std::byte>(nameBytes[i]);
    }
    return buffer;
}

TEST(PlatformDirectoryTest, WellFormedRecordIsParsed) {
    // The header takes 19 bytes and the name with its terminator 5, so the record fills the 24
    // bytes exactly.
    const auto buffer = record(24, std::string_view("name\0", 5), 24);
    auto parsed = parse_directory_record(buffer, 0);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "name");
    EXPECT_EQ(parsed->inode, 77u);
    EXPECT_EQ(parsed->type, DT_REG);
    EXPECT_EQ(parsed->length, 24u);
}

TEST(PlatformDirectoryTest, MalformedRecordsAreInvalidData) {
    struct Case {
        const char* label;
        std::vector<std::byte> buffer;
        std::size_t offset;
    };
    // In a 12-byte buffer the length field at 16 does not exist. A length of 20 leaves a single
    // byte after the 19-byte header. Of the unterminated name the five bytes "names" fit, with no
    // zero among them. Offset 30 lies outside 24 bytes. A length of zero would never move a reader
    // on to the next record.
    const Case cases[] = {
        {"header cut by the buffer end", record(24, "", 12), 0},
        {"length too short for a name", record(20, std::string_view("\0", 1), 24), 0},
        {"length past the buffer", record(64, std::string_view("name\0", 5), 32), 0},
        {"name without terminator", record(24, "namesxyz", 24), 0},
        {"empty name", record(24, std::string_view("\0", 1), 24), 0},
        {"offset past the buffer", record(24, std::string_view("name\0", 5), 24), 30},
        {"zero length", record(0, std::string_view("name\0", 5), 24), 0},
    };
    for (const Case& c : cases) {
        auto parsed = parse_directory_record(c.buffer, c.offset);
        ASSERT_FALSE(parsed) << c.label;
        EXPECT_EQ(parsed.error().kind(), PlatformErrorKind::InvalidData) << c.label;
    }
}

}  // namespace
}  // namespace mvengine::platform
