// Running a test, or part of one, in a fresh copy of the test program, for
// a child that starts threads of its own. A child forked from the test
// program once an earlier test has started the engine's worker pools has
// none of their threads, and a lock one of them held at the fork stays held
// in the child for good; the thread sanitizer refuses to let such a child
// start a thread at all. The copy is the program run again with the current
// test alone and a role in its environment that says what it is to do:
// either the test hands the role to its child part first thing, so the copy
// never reaches the test's own body and nothing of the parent's state comes
// with it but the role; or the copy runs the whole test, whose process then
// holds no thread of an earlier test when it forks.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace mvengine::fresh_process {

inline constexpr std::string_view roleVariable = "MORVANE_TEST_CHILD_ROLE";

// The role this copy of the test program was started for; nothing in the
// test run itself.
inline std::optional<std::string> role() {
    const char* value = std::getenv(std::string(roleVariable).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

namespace detail {

// The current test's name as a filter that runs it alone.
inline std::string current_test_filter() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) throw std::logic_error("a fresh copy is started from a running test only");
    return "--gtest_filter=" + std::string(test->test_suite_name()) + "." + std::string(test->name());
}

// Starts the current test again in a fresh copy of the test program with
// `role` in its environment, waits for it and answers its wait status. The
// copy's standard output (the test program's report) goes to `output`; its
// standard error, where a sanitizer reports, is the test's.
inline int run_copy(const std::string& role, const std::string& output) {
    std::string filter = current_test_filter();

    // The copy runs its one test whichever shard or filter this run has.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (entry.starts_with("GTEST_") || entry.starts_with(std::string(roleVariable) + "=")) continue;
        environment.emplace_back(entry);
    }
    environment.push_back(std::string(roleVariable) + "=" + role);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string name = "fresh-copy";
    char* argv[] = {name.data(), filter.data(), nullptr};

    ::posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) throw std::runtime_error("no spawn actions");
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::pid_t pid = -1;
    const int started = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        throw std::runtime_error(std::string("cannot start a fresh copy: ") + std::strerror(started));
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("lost the fresh copy");
    }
    return status;
}

inline std::string text_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline constexpr std::string_view wholeTestRole = "whole-test";

}  // namespace detail

// Runs the current test again in a fresh copy of the test program with
// `role` in its environment, waits for it and answers its exit code, which
// the child part gives with `_exit` (2 or more). The program's own codes, 0
// (it ran no test: the filter or a shard left it out) and 1 (a test failed:
// the part threw), and an end by a signal throw. The copy's
// standard output (the test program's report) goes to `output`, nowhere
// unless given; its standard error, where a sanitizer reports, is the
// test's.
inline int run(const std::string& role, const std::string& output = "/dev/null") {
    const std::string filter = detail::current_test_filter();
    const int status = detail::run_copy(role, output);
    if (!WIFEXITED(status)) {
        throw std::runtime_error("the fresh copy (" + filter + ") was ended by signal " +
                                 std::to_string(WTERMSIG(status)));
    }
    const int code = WEXITSTATUS(status);
    if (code == 0 || code == 1) {
        throw std::runtime_error("the fresh copy (" + filter + ") did not end its part (exit code " +
                                 std::to_string(code) + ")");
    }
    return code;
}

// Hands the current test, whole, to a fresh copy of the test program, for a
// test that forks a child which starts threads: in the copy no earlier test
// has started a thread, so the test's own process has no other thread at
// the fork. Answers true in the test run, where the copy's verdict is now
// the test's (its failures, with the copy's report, or its skip) and the
// caller returns at once; false in the copy, where the caller goes on to run
// the test.
inline bool handed_to_a_fresh_copy() {
    const std::optional<std::string> given = role();
    if (given == detail::wholeTestRole) return false;
    char pattern[] = "/tmp/mvcopy-XXXXXX";
    const int reportFd = ::mkstemp(pattern);
    if (reportFd < 0) {
        ADD_FAILURE() << "cannot make a file for the fresh copy's report";
        return true;
    }
    ::close(reportFd);
    const std::string report = pattern;
    try {
        const int status = detail::run_copy(std::string(detail::wholeTestRole), report);
        const std::string output = detail::text_of(report);
        if (!WIFEXITED(status)) {
            ADD_FAILURE() << "the fresh copy was ended by signal " << WTERMSIG(status) << "; its report:\n"
                          << output;
        } else if (WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "the test failed in its fresh copy (exit code " << WEXITSTATUS(status)
                          << "); its report:\n"
                          << output;
        } else if (output.find("[  SKIPPED ] 1 test") != std::string::npos) {
            [&] { GTEST_SKIP() << "skipped in its fresh copy; its report:\n" << output; }();
        } else if (output.find("[  PASSED  ] 1 test.") == std::string::npos) {
            ADD_FAILURE() << "the fresh copy ran no test; its report:\n" << output;
        }
    } catch (const std::exception& lost) {
        ADD_FAILURE() << lost.what();
    }
    ::unlink(report.c_str());
    return true;
}

}  // namespace mvengine::fresh_process
