// Running a test whole in a fresh copy of the test program, for a test that
// forks a child which starts threads (the crash client's). A child forked
// while an earlier test's threads run (Qt's, a client's) has none of them,
// a lock one of them held at the fork stays held in the child for good, and
// the thread sanitizer ends such a child at its first thread. The copy is
// the program run again with the current test alone: its process holds no
// thread of an earlier test when the test forks.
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
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tessaryn_diagnostics::testing {

// Set in the copy's environment: it runs the test itself.
inline constexpr std::string_view freshCopyVariable = "TESSARYN_DIAGNOSTICS_TEST_FRESH_COPY";

// Hands the current test, whole, to a fresh copy of the test program.
// Answers true in the test run, where the copy's verdict is now the test's
// (its failures, with the copy's report, or its skip) and the caller returns
// at once; false in the copy, where the caller goes on to run the test.
inline bool handedToAFreshCopy() {
    if (std::getenv(std::string(freshCopyVariable).c_str()) != nullptr) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        "--gtest_filter=" + std::string(test->test_suite_name()) + "." + std::string(test->name());
    char pattern[] = "/tmp/diagnostics-copy-XXXXXX";
    const int reportFd = ::mkstemp(pattern);
    if (reportFd < 0) {
        ADD_FAILURE() << "cannot make a file for the fresh copy's report";
        return true;
    }
    ::close(reportFd);
    const std::string report = pattern;

    // The copy runs its one test whichever shard or filter this run has.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("GTEST_")) environment.emplace_back(*variable);
    }
    environment.push_back(std::string(freshCopyVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string name = "fresh-copy";
    char* argv[] = {name.data(), filter.data(), nullptr};

    ::posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report.c_str(), O_WRONLY | O_TRUNC, 0);
    ::pid_t pid = -1;
    const int started = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started != 0) {
        ADD_FAILURE() << "cannot start a fresh copy: " << std::strerror(started);
    } else {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::ifstream file(report, std::ios::binary);
        const std::string output{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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
    }
    ::unlink(report.c_str());
    return true;
}

}  // namespace tessaryn_diagnostics::testing
