// Helpers for the scanner's tests: a clock the test drives, root grants and
// scanners built over temporary folders, a loop that polls a walk to its
// end, status rewriting through the platform's fault-injection seam, and a
// walk run in a child process that has dropped to an unprivileged user.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"
#include "platform/fault_injection.h"
#include "platform/opens.h"
#include "platform/platform_test_support.h"
#include "platform/status.h"
#include "scan/scanner.h"

namespace mvengine::scanner {
using scan_scope::Exclusion;
using scan_scope::RootGrant;
}  // namespace mvengine::scanner

namespace mvengine::scanner::testing {

using platform::testing::allocated_of;
using platform::testing::inode_of;
using platform::testing::TempDir;

// A monotonic clock that moves only when told to, optionally by a fixed
// amount at every reading (to make a step run out of time).
class ManualClock final : public ScanClock {
public:
    std::chrono::nanoseconds monotonic() override {
        const std::chrono::nanoseconds reading = now;
        now += perReading;
        return reading;
    }
    std::optional<std::int64_t> wall_seconds() override { return wall; }

    std::chrono::nanoseconds now{1'000'000'000};
    std::chrono::nanoseconds perReading{0};
    std::optional<std::int64_t> wall = 1'700'000'000;
};

// The identity of the directory at `path`, as the engine reads it.
inline platform::ObjectIdentity identity_of(const std::string& path) {
    auto directory = platform::open_directory(path);
    if (!directory) throw std::runtime_error("cannot open " + path);
    auto status = platform::metadata(directory->get());
    if (!status) throw std::runtime_error("cannot examine " + path);
    return status->identity();
}

inline RootGrant grant_for(const std::string& path, std::string id = "") {
    if (id.empty()) id = "root-" + path;
    return RootGrant{std::move(id), path, identity_of(path)};
}

inline Exclusion exclusion_for(const std::string& path) {
    auto exclusion = Exclusion::create(path);
    if (!exclusion) throw std::runtime_error("cannot capture exclusion " + path);
    return std::move(*exclusion);
}

inline Scanner make_scanner(std::vector<std::string> rootPaths, std::vector<Exclusion> exclusions = {},
                            std::shared_ptr<ScanClock> clock = std::make_shared<ManualClock>()) {
    std::vector<RootGrant> roots;
    for (const std::string& path : rootPaths) roots.push_back(grant_for(path));
    return Scanner("session", std::move(roots), std::move(exclusions), std::move(clock));
}

// Polls until the walk finishes; answers the number of steps. A walk that
// does not end within `maxSteps` fails the test instead of hanging it.
inline std::size_t run_to_end(Scanner& scanner, const std::atomic<bool>& cancel,
                              std::size_t maxSteps = 100'000) {
    std::size_t steps = 0;
    while (!scanner.finished()) {
        if (steps == maxSteps) throw std::runtime_error("the walk did not finish");
        scanner.advance(cancel);
        ++steps;
    }
    return steps;
}

inline std::size_t run_to_end(Scanner& scanner) {
    const std::atomic<bool> cancel{false};
    return run_to_end(scanner, cancel);
}

// A walk's stream of the folder `name` in the folder open as `dirfd`: of a
// root, or of a folder listed in `parent`'s stream, as the walk opens it.
inline platform::Directory walked_stream(int dirfd, platform::Directory* parent, const std::string& name) {
    auto fd = platform::open_directory_at(dirfd, name, std::nullopt);
    if (!fd) throw std::runtime_error("cannot open " + name);
    auto status = platform::metadata(fd->get());
    if (!status) throw std::runtime_error("cannot examine " + name);
    auto stream = platform::Directory::create_walked(std::move(*fd), parent, name, status->identity());
    if (!stream) throw std::runtime_error("no stream for " + name);
    return std::move(*stream);
}

inline void hard_link(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) throw std::runtime_error("link failed: " + to);
}

// Total count of issues of `kind` (over every root).
inline std::uint64_t issue_count(const ScanSnapshot& snapshot, IssueKind kind) {
    std::uint64_t count = 0;
    for (const ScanIssue& issue : snapshot.issues) {
        if (issue.kind == kind) count += issue.count;
    }
    return count;
}

// Rewrites the status the platform layer returns, through the seam: each
// rule picks statuses by name (the name the query was made with) or by
// inode, and changes them. Calls may also be failed by name.
class StatusRewriter final : public platform::FaultInjector {
public:
    struct Rule {
        std::optional<std::string> name;
        std::optional<std::uint64_t> inode;
        std::function<void(platform::Stat&)> change;
    };
    struct Failure {
        platform::SystemCall call;
        std::string name;
        int errorNumber;
    };

    void rewrite(Rule rule) {
        std::lock_guard lock(mutex_);
        rules_.push_back(std::move(rule));
    }
    void fail(platform::SystemCall call, std::string name, int errorNumber) {
        std::lock_guard lock(mutex_);
        failures_.push_back(Failure{call, std::move(name), errorNumber});
    }

    int before_call(const platform::CallSite& site) override {
        std::lock_guard lock(mutex_);
        for (const Failure& failure : failures_) {
            if (failure.call == site.call && failure.name == site.name) return failure.errorNumber;
        }
        return 0;
    }
    void after_status(const platform::CallSite& site, platform::Stat& status) override {
        std::lock_guard lock(mutex_);
        for (const Rule& rule : rules_) {
            const bool by_name = rule.name && *rule.name == site.name;
            const bool byInode = rule.inode && *rule.inode == status.inode;
            if (by_name || byInode) rule.change(status);
        }
    }

private:
    std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<Failure> failures_;
};

}  // namespace mvengine::scanner::testing
