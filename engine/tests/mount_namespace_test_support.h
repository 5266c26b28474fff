// Running a test body where it may mount file systems: a forked child in a
// mount namespace of its own, with "/" and everything below made private, so
// that nothing mounted there outlives the child or shows anywhere else. The
// child reports back through a pipe; a test skips where the kernel refuses
// the namespace or the mount (not root, no such file system).
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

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

// Runs `body` (answering a `NamespaceReport`) in a forked child inside a
// private mount namespace, and answers its report. A child that ends without
// one (a crash) is a failure. Nothing may unwind out of the child into the
// test runner, which would go on running tests there: what the body throws
// is a failure. A gtest expectation that fails in the child prints there and
// fails the report too, so that it is not lost with the child.
template <class Body>
NamespaceReport run_in_private_mount_namespace(Body body) {
    int ends[2];
    if (::pipe(ends) != 0) return NamespaceReport::failed("pipe failed");
    const ::pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return NamespaceReport::failed("fork failed");
    }
    if (pid == 0) {
        ::close(ends[0]);
        NamespaceReport report;
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report = NamespaceReport::skipped(std::string("no private mount namespace here: ") +
                                              std::strerror(errno));
        } else {
            const bool failedBefore = ::testing::Test::HasFailure();
            try {
                report = body();
            } catch (const std::exception& thrown) {
                report = NamespaceReport::failed(std::string("the body threw: ") + thrown.what());
            } catch (...) {
                report = NamespaceReport::failed("the body threw");
            }
            if (report.status != NamespaceReport::Status::Failed && !failedBefore &&
                ::testing::Test::HasFailure()) {
                report = NamespaceReport::failed("an expectation failed in the child (see its output)");
            }
        }
        std::string wire(1, static_cast<char>(report.status));
        wire += report.message;
        std::string_view rest(wire);
        while (!rest.empty()) {
            const ::ssize_t written = ::write(ends[1], rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string wire;
    char buffer[4096];
    while (true) {
        const ::ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        wire.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (wire.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return NamespaceReport::failed("the child ended without a report (wait status " +
                                       std::to_string(status) + ")");
    }
    return NamespaceReport{static_cast<NamespaceReport::Status>(wire[0]), wire.substr(1)};
}

}  // namespace mvengine::mount_namespace
