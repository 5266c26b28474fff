// Fixtures for the Trash listing and Empty Trash tests: a temporary home
// whose freedesktop Trash receives own items from the real executor and Trash
// mover under a real journal (so that the journal says what it says after a
// cleanup), items the user put into the Trash by hand, and a status source of
// the platform's fault-injection seam that makes an object look like another
// (a reused inode, a later status change).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "MVEngine/Trash.h"
#include "cleanup/cleanup_config.h"
#include "cleanup/execute_test_support.h"
#include "cleanup/journal_test_support.h"
#include "cleanup/journal_slot.h"
#include "cleanup/journalled_run.h"
#include "cleanup/trash_bridge.h"
#include "common/uuid.h"
#include "platform/fault_injection.h"
#include "platform/status.h"

namespace mvengine {
inline void PrintTo(const EmptyTrashOutcome& outcome, std::ostream* out) {
    static constexpr const char* names[] = {"deleted", "gone",      "changedSinceListing", "rootChanged", "locked",
                                            "permissionDenied", "failed", "cancelled", "journalUnavailable"};
    *out << names[outcome.index()];
    std::visit(
        [out](const auto& value) {
            if constexpr (requires { value.partial; }) *out << (value.partial ? "(partial)" : "(whole)");
        },
        outcome);
}
}  // namespace mvengine

namespace mvengine::trash_testing {

using execute_testing::ExecutorFixture;
using execute_testing::exists_no_follow;

inline struct ::statx statx_of(const std::string& path) {
    struct ::statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
        throw std::runtime_error("statx failed: " + path);
    }
    return status;
}

inline std::uint64_t allocated(const std::string& path) {
    return static_cast<std::uint64_t>(statx_of(path).stx_blocks) * 512;
}

// The space that the objects at and below `tops` take up, each object once
// whatever its names: what the file system gains back once they are gone.
inline std::uint64_t occupied(const std::vector<std::string>& tops) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> counted;
    std::uint64_t bytes = 0;
    const auto count = [&](const std::string& path) {
        const struct ::statx status = statx_of(path);
        const std::uint64_t device = (std::uint64_t{status.stx_dev_major} << 32) | status.stx_dev_minor;
        if (counted.emplace(device, status.stx_ino).second) bytes += std::uint64_t{status.stx_blocks} * 512;
    };
    for (const std::string& top : tops) {
        if (!std::filesystem::exists(std::filesystem::symlink_status(top))) continue;
        count(top);
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(top))) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            count(entry.path().string());
        }
    }
    return bytes;
}

inline void append(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<::ssize_t>(bytes.size())) {
        throw std::runtime_error("append failed: " + path);
    }
    ::close(fd);
}

// A home with its Trash, a scan root beside it, and the journal of a
// cleanup configuration for that home.
class TrashFixture {
public:
    ExecutorFixture exec;
    cleanup::CleanupConfig config = cleanup::CleanupConfig::with_home(exec.home.home());
    // The engine's slot in tests through the engine, which must reach the
    // same open journal.
    std::shared_ptr<cleanup::JournalSlot> slot = std::make_shared<cleanup::JournalSlot>();

    std::string files() const { return exec.trash_files(); }
    std::string info() const { return exec.trash_info(); }
    std::string in_trash(std::string_view name) const { return files() + "/" + std::string(name); }
    std::string info_of(std::string_view name) const { return info() + "/" + std::string(name) + ".trashinfo"; }

    // Moves the objects at `paths` (below the scan root) to the Trash as one
    // journalled cleanup; answers the operation's id. Each must arrive.
    std::string trash(const std::vector<std::string>& paths) {
        std::vector<execute::ExecItem> items;
        for (const std::string& path : paths) {
            // A folder's planned bytes bound what may be moved; plenty here.
            items.push_back(exec.by_rule("i" + std::to_string(items.size()), path, std::uint64_t{1} << 40));
        }
        const std::string operation = uuid::random_text();
        const cleanup::JournalledRun run{.operation_id = operation, .kind = OperationKind::Cleanup, .observer = {}};
        const execute::RunResult result =
            cleanup::run_journalled(*slot, config, run, exec.context(exec.mover), items, nullptr);
        for (const ItemResult& item : result.results) {
            if (!std::holds_alternative<ItemOutcomeTrashed>(item.outcome)) {
                throw std::runtime_error("not trashed: " + item.itemId);
            }
        }
        return operation;
    }

    // A file the user put into the Trash: made beside the scan root and
    // renamed over `name` in the Trash (so that it is never the object it
    // replaces), with a ".trashinfo" of its own.
    std::string user_file(std::string_view name, std::string_view contents = "mine") {
        const std::string made = exec.file("user-" + uuid::random_text(), contents);
        std::filesystem::create_directories(files());
        std::filesystem::create_directories(info());
        const std::string path = in_trash(name);
        if (::rename(made.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed: " + path);
        journal_testing::write_file(info_of(name), "[Trash Info]\nPath=/elsewhere\nDeletionDate=2024-01-01T00:00:00\n");
        return path;
    }

    trash_bin::TrashListing listing() {
        auto listed = trash_bridge::list(*slot, config);
        if (!listed) throw std::runtime_error("listing failed");
        return std::move(listed->listing);
    }
};

// What a confirmation sheet would echo of `plan`.
inline EmptyTrashAck echo_of(const EmptyTrashPlan& plan) {
    return EmptyTrashAck{plan.planId, plan.itemCount, plan.totalBytes};
}

// The entry named `name` of a listing.
inline const trash_bin::TrashEntry& entry_named(const trash_bin::TrashListing& listing, std::string_view name) {
    for (const trash_bin::TrashEntry& entry : listing.entries) {
        if (entry.name == name) return entry;
    }
    throw std::runtime_error("no entry " + std::string(name));
}

// Makes statuses of chosen names look otherwise: another inode and birth
// time (an inode number reused by a later object), or another status change.
class StatusRewriter final : public platform::FaultInjector {
public:
    struct Rewrite {
        std::optional<std::uint64_t> inode;
        std::optional<std::pair<std::int64_t, std::int64_t>> birth;
        std::int64_t later_change_seconds = 0;
        // A status-change time given outright (before the shift above).
        std::optional<std::pair<std::int64_t, std::int64_t>> change = std::nullopt;
    };

    void rewrite(std::string name, Rewrite rewrite) {
        std::lock_guard lock(mutex_);
        rewrites_[std::move(name)] = rewrite;
    }

    int before_call(const platform::CallSite&) override { return 0; }
    void after_status(const platform::CallSite& site, platform::Stat& status) override {
        std::lock_guard lock(mutex_);
        const auto found = rewrites_.find(std::string(site.name));
        if (found == rewrites_.end()) return;
        const Rewrite& rewrite = found->second;
        if (rewrite.inode) status.inode = *rewrite.inode;
        if (rewrite.birth) {
            status.creation_seconds = rewrite.birth->first;
            status.creation_nanoseconds = rewrite.birth->second;
        }
        if (rewrite.change) {
            status.change_seconds = rewrite.change->first;
            status.change_nanoseconds = rewrite.change->second;
        }
        status.change_seconds += rewrite.later_change_seconds;
    }

private:
    std::mutex mutex_;
    std::map<std::string, Rewrite> rewrites_;
};

}  // namespace mvengine::trash_testing
