// Running a test body where it may mount file systems: in a fresh copy of
// the test program, in a mount namespace of its own with "/" and everything
// below made private, so that nothing mounted there outlives the copy or
// shows anywhere else. The copy reports back through a file; a test skips
// where the kernel refuses the namespace or the mount (not root, no such
// file system).
//
// A fresh copy rather than a forked child: once an earlier test has started
// the engine's worker pools, a forked child has none of their threads and
// keeps for good any lock one of them held at the fork (the body would hang
// on it), and the thread sanitizer ends a child of a multi-threaded process
// that starts a thread of its own, as the engine does. The copy runs the
// current test again from its start (see fresh_process_test_support.h): it
// enters its namespace before anything of the test runs, with a folder of
// the caller's bound over "/tmp", so that what the test makes there before
// the body (its temporary folders) goes when the caller removes that folder.
// Where a test runs several bodies, the copy runs the one it was started for
// and passes over the others.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "fresh_process_test_support.h"

namespace mvengine::mount_namespace {

struct NamespaceReport {
    enum class Status : char { Passed = 'P', Failed = 'F', Skipped = 'S' };
    Status status = Status::Failed;
    std::string message;

    static NamespaceReport passed() { return {Status::Passed, {}}; }
    static NamespaceReport failed(std::string message) { return {Status::Failed, std::move(message)}; }
    static NamespaceReport skipped(std::string message) { return {Status::Skipped, std::move(message)}; }
};

// Collects the failed expectations of a body; gtest's own assertions would
// be lost in the child.
class ChildChecks {
public:
    bool expect(bool holds, std::string_view what) {
        if (!holds) {
            failures_.append(what);
            failures_.push_back('\n');
        }
        return holds;
    }
    NamespaceReport report() const {
        return failures_.empty() ? NamespaceReport::passed() : NamespaceReport::failed(failures_);
    }

private:
    std::string failures_;
};

// Mounts a small memory file system on `point`; answers why not on failure.
inline std::string mount_tmpfs(const std::string& point) {
    if (::mount("morvane-test", point.c_str(), "tmpfs", 0, "size=8m,mode=0755") == 0) return {};
    return "cannot mount a tmpfs on " + point + ": " + std::strerror(errno);
}

// Binds `source` onto `target`; answers why not on failure.
inline std::string bind_mount(const std::string& source, const std::string& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0) return {};
    return "cannot bind " + source + " onto " + target + ": " + std::strerror(errno);
}

namespace detail {

inline constexpr std::string_view copyRole = "private-mount-namespace";
// The copy's exit codes once its report is written, and when it has nowhere
// to write one (neither is one of the test program's own, 0 and 1).
inline constexpr int reported = 2;
inline constexpr int unreported = 3;

// Writes `report` where the caller reads it, and ends the copy.
[[noreturn]] inline void report_and_end(int fd, const NamespaceReport& report) {
    std::string wire(1, static_cast<char>(report.status));
    wire += report.message;
    std::string_view rest(wire);
    while (!rest.empty()) {
        const ::ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::_exit(reported);
}

// What this program is to the namespace helper: the caller, or a copy that
// runs the `body`th body of its test and reports to `report`.
struct Copy {
    int body = 0;
    int report = -1;
    // The bodies of the test met so far, in the copy or in the caller.
    std::string test;
    int met = 0;
};

// A copy's role is "private-mount-namespace <body> <folder>": it writes its
// report to "<folder>/report" and binds "<folder>/tmp" over "/tmp" in its
// new namespace. Where the namespace cannot be had, the copy reports a skip
// at once, before any test runs.
inline Copy enter_namespace_if_a_copy() {
    const std::optional<std::string> role = fresh_process::role();
    if (!role || !role->starts_with(copyRole)) return {};
    std::istringstream fields(role->substr(copyRole.size()));
    Copy copy;
    std::string folder;
    fields >> copy.body >> folder;
    copy.report = ::open((folder + "/report").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (copy.report < 0) ::_exit(unreported);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        report_and_end(copy.report, NamespaceReport::skipped(std::string("no private mount namespace here: ") +
                                                            std::strerror(errno)));
    }
    if (::mount((folder + "/tmp").c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) {
        report_and_end(copy.report, NamespaceReport::failed(std::string("cannot bind a folder over /tmp: ") +
                                                           std::strerror(errno)));
    }
    return copy;
}

inline Copy& this_copy() {
    static Copy copy = enter_namespace_if_a_copy();
    return copy;
}

// Before any test: a copy is in its namespace before its test begins.
inline const bool enteredAtStart = (this_copy(), true);

// Which body of the current test this call runs, counting from 1.
inline int body_number() {
    Copy& copy = this_copy();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test == nullptr ? std::string() : std::string(test->test_suite_name()) + "." + test->name();
    if (name != copy.test) {
        copy.test = name;
        copy.met = 0;
    }
    return ++copy.met;
}

// The body's report, in the copy: what it throws is a failure, and so is a
// gtest expectation that failed in it (printed in the copy's output, which
// the caller adds to the report).
template <class Body>
NamespaceReport run_body(Body& body) {
    const bool failedBefore = ::testing::Test::HasFailure();
    NamespaceReport report;
    try {
        report = body();
    } catch (const std::exception& thrown) {
        report = NamespaceReport::failed(std::string("the body threw: ") + thrown.what());
    } catch (...) {
        report = NamespaceReport::failed("the body threw");
    }
    if (report.status != NamespaceReport::Status::Failed && !failedBefore && ::testing::Test::HasFailure()) {
        report = NamespaceReport::failed("an expectation failed in the copy");
    }
    return report;
}

inline std::string text_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Removes `folder` and everything in it, without crossing into a mount.
inline void remove_tree(const std::string& folder) {
    ::nftw(
        folder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 64,
        FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// Runs the `number`th body of the current test in a fresh copy and answers
// its report; the copy's output goes into a failed report.
inline NamespaceReport run_in_a_copy(int number) {
    char pattern[] = "/tmp/mvnamespace-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return NamespaceReport::failed("mkdtemp failed");
    const std::string folder = pattern;
    const std::string tmp = folder + "/tmp";
    if (::mkdir(tmp.c_str(), 0700) != 0 || ::chmod(tmp.c_str(), 01777) != 0) {
        remove_tree(folder);
        return NamespaceReport::failed("cannot make the copy's /tmp");
    }
    NamespaceReport report;
    try {
        const int code = fresh_process::run(std::string(copyRole) + " " + std::to_string(number) + " " + folder,
                                            folder + "/output");
        const std::string wire = text_of(folder + "/report");
        if (code != reported || wire.empty()) {
            report = NamespaceReport::failed("the copy ended without a report (exit code " + std::to_string(code) +
                                             ")");
        } else {
            report = NamespaceReport{static_cast<NamespaceReport::Status>(wire[0]), wire.substr(1)};
        }
    } catch (const std::exception& lost) {
        report = NamespaceReport::failed(lost.what());
    }
    if (report.status == NamespaceReport::Status::Failed) {
        report.message += "\nthe copy's output:\n" + text_of(folder + "/output");
    }
    remove_tree(folder);
    return report;
}

}  // namespace detail

// Runs `body` (answering a `NamespaceReport`) in a fresh copy of the test
// program inside a private mount namespace, and answers its report. A copy
// that ends without one (a crash) is a failure. Nothing may unwind out of
// the body into the copy's test, which would go on running there: what the
// body throws is a failure.
template <class Body>
NamespaceReport run_in_private_mount_namespace(Body body) {
    const int number = detail::body_number();
    const detail::Copy& copy = detail::this_copy();
    if (copy.report < 0) return detail::run_in_a_copy(number);
    // In the copy: a body before its own ran in a copy of its own.
    if (number != copy.body) return NamespaceReport::passed();
    detail::report_and_end(copy.report, detail::run_body(body));
}

}  // namespace mvengine::mount_namespace
