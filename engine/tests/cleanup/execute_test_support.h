// Fixtures for the item executor's tests: a temporary folder holding an
// account home (whose freedesktop Trash takes the moved items) and a scan
// root beside it, plan entries taken from the files as they are now, a
// cleaning rule that claims everything below one folder, a journal that
// records what the executor wrote, and a run helper with the real Trash
// mover of the home.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "MVEngine/EngineError.h"
#include "cleanup/execute.h"
#include "cleanup/journal_format.h"
#include "cleanup/native_trash.h"
#include "platform/volume.h"
#include "rules/rules_test_support.h"

namespace mvengine {
// Outcomes print as their stored tags ("skipped:other_volume").
inline void PrintTo(const ItemOutcome& outcome, std::ostream* out) {
    const journal::OutcomeRec stored = journal::outcome_rec(outcome);
    *out << stored.tag;
    if (stored.dest) *out << " -> " << *stored.dest;
}
}  // namespace mvengine

namespace mvengine::execute_testing {

using execute::ExecItem;
using rules::testing::HomeFixture;

// A plan entry for the object at `path` below `root`, as it is now; a
// folder's planned bytes are given (its contents are not measured here).
inline plan::PlanEntry entry_for(const std::string& path, const std::string& root,
                                 std::optional<std::uint64_t> bytes = std::nullopt) {
    struct ::statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) {
        throw std::runtime_error("statx failed: " + path);
    }
    const bool folder = S_ISDIR(status.stx_mode);
    return plan::PlanEntry{.path = path,
                           .root = root,
                           .rule_ids = {"test.below"},
                           .device = makedev(status.stx_dev_major, status.stx_dev_minor),
                           .inode = status.stx_ino,
                           .mtimeSeconds = status.stx_mtime.tv_sec,
                           .mtimeNanoseconds = status.stx_mtime.tv_nsec,
                           .size = status.stx_size,
                           .allocatedBytes = bytes.value_or(status.stx_blocks * 512),
                           .folder = folder};
}

// Claims every path strictly below `base`; its contents must pass the deny
// list, and growth is refused when asked.
class BelowRule final : public rules::CleaningRule {
public:
    explicit BelowRule(std::string base, bool refusesGrowth = false)
        : base_(std::move(base)), refusesGrowth_(refusesGrowth) {}
    std::string_view id() const override { return "test.below"; }
    rules::RuleMeta meta() const override { return {"test.below", {}, rules::RuleLevel::Standard}; }
    bool matches(std::string_view, std::string_view path) const override {
        return path.size() > base_.size() + 1 && path.starts_with(base_) && path[base_.size()] == '/';
    }
    bool refuses_growth_since_confirmation() const override { return refusesGrowth_; }

private:
    std::string base_;
    bool refusesGrowth_;
};

// What the executor wrote.
class RecordingJournal final : public execute::Journal {
public:
    bool refuseBegin = false;
    bool refuseRecords = false;
    bool refuseFinish = false;
    std::optional<std::vector<execute::JournalPlanItem>> begun;
    std::vector<execute::JournalEntry> entries;
    int finished = 0;
    int guards = 0;
    // Called after each outcome is recorded, before the next item starts.
    std::function<void()> afterRecord;

    std::unique_ptr<execute::ItemGuard> item_guard() override {
        ++guards;
        return std::make_unique<execute::ItemGuard>();
    }
    journal::IoResult begin(const std::vector<execute::JournalPlanItem>& items) override {
        if (refuseBegin) return std::unexpected(journal::IoError{"refused", std::nullopt});
        begun = items;
        return {};
    }
    journal::IoResult record(const execute::JournalEntry& entry) override {
        entries.push_back(entry);
        if (afterRecord) afterRecord();
        if (refuseRecords) return std::unexpected(journal::IoError{"refused", std::nullopt});
        return {};
    }
    journal::IoResult finish() override {
        ++finished;
        if (refuseFinish) return std::unexpected(journal::IoError{"refused", std::nullopt});
        return {};
    }
};

// A home with its Trash, a scan root "data" beside it, and a run of the
// executor with the real mover of that home.
class ExecutorFixture {
public:
    HomeFixture home;
    std::string root = home.top() + "/data";
    protect::DenyList denyList{home.home()};
    execute::NativeTrash mover{home.home()};
    std::atomic<bool> stop{false};
    std::vector<std::string> exclusions;
    const execute::InUseGate* inUse = nullptr;
    std::shared_ptr<const rules::CleaningRule> rule = std::make_shared<BelowRule>(root);

    ExecutorFixture() { std::filesystem::create_directories(root); }

    std::string trash_files() const { return home.at(".local/share/Trash/files"); }
    std::string trash_info() const { return home.at(".local/share/Trash/info"); }

    // Creates a file below the root; answers its path.
    std::string file(std::string_view relative, std::string_view contents = "data") const {
        const std::string path = root + "/" + std::string(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("create failed: " + path);
        if (::write(fd, contents.data(), contents.size()) != static_cast<::ssize_t>(contents.size())) {
            throw std::runtime_error("write failed: " + path);
        }
        ::close(fd);
        return path;
    }
    std::string folder(std::string_view relative) const {
        const std::string path = root + "/" + std::string(relative);
        std::filesystem::create_directories(path);
        return path;
    }

    ExecItem by_rule(const std::string& id, const std::string& path,
                     std::optional<std::uint64_t> bytes = std::nullopt) const {
        return ExecItem{.id = id, .entry = entry_for(path, root, bytes), .authority = execute::ExecAuthorityRule{rule}};
    }
    ExecItem selected(const std::string& id, const std::string& path) const {
        return ExecItem{.id = id,
                        .entry = entry_for(path, root),
                        .authority = execute::ExecAuthoritySelected{SelectionSource::LargeOld}};
    }

    execute::ExecContext context(execute::TrashMover& with) const {
        return execute::ExecContext{.home = home.home(),
                                    .deny_list = denyList,
                                    .exclusions = exclusions,
                                    .mover = with,
                                    .stop = stop,
                                    .in_use = inUse};
    }
    execute::RunResult run(const std::vector<ExecItem>& items, execute::Journal& journal) {
        return execute::execute_plan(context(mover), items, journal);
    }
    execute::RunResult run(const std::vector<ExecItem>& items) {
        RecordingJournal journal;
        return run(items, journal);
    }
};

// A mover that moves by a plain rename into `into` (so that a test decides
// what it reports), or fails as told.
class StubMover final : public execute::TrashMover {
public:
    bool available = true;
    std::optional<execute::MoveError> error;
    bool reportDestination = true;
    std::string into;
    std::vector<std::string> moved;  // the paths it was asked to move

    bool trash_available(std::string_view) override { return available; }
    execute::MoveResult trash(const execute::MoveSubject& subject) override {
        moved.emplace_back(subject.path);
        if (error) return std::unexpected(*error);
        const std::string destination = into + "/" + std::string(subject.name);
        if (::renameat(subject.parent_fd, std::string(subject.name).c_str(), AT_FDCWD, destination.c_str()) != 0) {
            return std::unexpected(execute::MoveError{execute::MoveErrorKind::Other, "rename failed"});
        }
        if (!reportDestination) return std::optional<execute::Destination>();
        return std::optional<execute::Destination>(execute::Destination{destination, -1});
    }
};

using platform::testing::read_text;

inline void make_link(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink failed: " + path);
}

// Sets the modification time of `path` itself (a link is not followed).
inline void set_mtime(const std::string& path, std::int64_t seconds, std::int64_t nanoseconds = 0) {
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed: " + path);
    }
}

// Whether the file system under `path` can share extents, so that
// measurements there are estimates.
inline bool shares_extents(const std::string& path) {
    auto space = platform::volume_space(path);
    if (!space) throw std::runtime_error("volume_space failed: " + path);
    return space->is_apfs;
}

inline bool exists_no_follow(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

inline std::vector<ItemOutcome> outcomes_of(const execute::RunResult& run) {
    std::vector<ItemOutcome> outcomes;
    for (const ItemResult& result : run.results) outcomes.push_back(result.outcome);
    return outcomes;
}

}  // namespace mvengine::execute_testing
