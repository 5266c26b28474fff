// Fixtures for the journal's tests: a private temporary folder with the
// journal folder inside it, a clock the test moves, planned items backed by
// real files, a stand-in for the running mutation, and readers of the
// journal file's lines.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "MVEngine/EngineError.h"
#include "cleanup/journal.h"
#include "cleanup/operation_sink.h"
#include "platform/platform_test_support.h"

namespace mvengine {
inline void PrintTo(EngineError error, std::ostream* out) { *out << caseName(error); }
}  // namespace mvengine

namespace mvengine::journal_testing {

using platform::testing::TempDir;

// A clock that reads what the test sets.
struct TestClock {
    std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(1'700'000'000);
    journal::Clock clock() const {
        return [now = now] { return now->load(); };
    }
};

inline std::string journal_dir(const TempDir& root) { return root / "journal"; }

inline std::unique_ptr<journal::DurableJournal> open_or_fail(const std::string& dir,
                                                             const journal::RetentionPolicy& retention = {},
                                                             journal::Clock clock = journal::system_clock,
                                                             journal::OpenReport* report = nullptr) {
    auto opened = journal::DurableJournal::open(dir, retention, std::move(clock));
    if (!opened) throw std::runtime_error("journal open failed: " + opened.error().message());
    if (report != nullptr) *report = opened->report;
    return std::move(opened->journal);
}

inline std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    std::string text;
    char chunk[65536];
    ::ssize_t count;
    while ((count = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(count));
    ::close(fd);
    return text;
}

inline void write_file(const std::string& path, std::string_view bytes, ::mode_t mode = 0600) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("create failed: " + path);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<::ssize_t>(bytes.size())) {
        throw std::runtime_error("write failed: " + path);
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

// The records of the journal file in `dir`, as a fresh scan reads them.
inline std::vector<journal::Rec> records_in(const std::string& dir) {
    auto scanned = journal::scan(read_file(dir + "/journal.jsonl"));
    if (!scanned) throw std::runtime_error("journal scan failed");
    return scanned->records;
}

inline journal::IdentRec identity_of(const std::string& path) {
    struct ::statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) {
        throw std::runtime_error("statx failed: " + path);
    }
    return journal::IdentRec{.dev = makedev(status.stx_dev_major, status.stx_dev_minor),
                             .ino = status.stx_ino,
                             .mtime_secs = status.stx_mtime.tv_sec,
                             .mtime_nsec = status.stx_mtime.tv_nsec,
                             .size = status.stx_size};
}

// `count` planned items with made-up paths and identities.
inline std::vector<execute::JournalPlanItem> plan_items(std::size_t count) {
    std::vector<execute::JournalPlanItem> items;
    for (std::size_t index = 0; index < count; ++index) {
        items.push_back(execute::JournalPlanItem{
            .item_id = "session:file:" + std::to_string(index),
            .path = "/nowhere/item-" + std::to_string(index),
            .planned = {.dev = 1, .ino = 100 + index, .mtime_secs = 5, .mtime_nsec = 6, .size = 7},
            .planned_bytes = 4096,
        });
    }
    return items;
}

// A planned item for the file at `path`, as the file is now.
inline execute::JournalPlanItem planned_file(const std::string& id, const std::string& path) {
    return execute::JournalPlanItem{.item_id = id, .path = path, .planned = identity_of(path), .planned_bytes = 4096};
}

// The entry of an item moved to `destination` (which must exist).
inline execute::JournalEntry trashed_entry(const std::string& id, const std::string& destination) {
    const journal::IdentRec there = identity_of(destination);
    return execute::JournalEntry{.item_id = id,
                                 .outcome = ItemOutcomeTrashed{destination},
                                 .observed = there,
                                 .dest_identity = journal::DestIdentity{there.dev, there.ino},
                                 .destination_kind = journal::DestinationKind::RegularFile,
                                 .allocation = std::nullopt};
}

// The running mutation as a test sees it: what the sink told it.
class RecordingOperation final : public journal::RunningOperation {
public:
    std::atomic<bool> stop{false};
    bool begun = false;
    bool finished = false;
    std::vector<std::string> retained;
    int guards = 0;

    bool stop_requested() const override { return stop.load(); }
    void mark_begin_durable() override { begun = true; }
    void mark_finish_durable() override { finished = true; }
    std::unique_ptr<execute::ItemGuard> item_guard() override {
        ++guards;
        return std::make_unique<execute::ItemGuard>();
    }
    void retain_entry(const execute::JournalEntry& entry) override { retained.push_back(entry.item_id); }
};

}  // namespace mvengine::journal_testing
