// Running part of a test in a fresh copy of the test program, for a child
// that starts threads of its own. A child forked from the test program once
// an earlier test has started the engine's worker pools has none of their
// threads, and a lock one of them held at the fork stays held in the child
// for good; the thread sanitizer refuses to let such a child start a thread
// at all. The copy is the program run again with the current test alone and
// a role in its environment that says what it is to do: the test hands the
// role to its child part first thing, so the copy never reaches the test's
// own body, and nothing of the parent's state comes with it but the role.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Runs the current test again in a fresh copy of the test program with
// `role` in its environment, waits for it and answers its exit code, which
// the child part gives with `_exit` (2 or more). The program's own codes, 0
// (it ran no test: the filter or a shard left it out) and 1 (a test failed:
// the part threw), and an end by a signal throw. The copy's
// standard output (the test program's report) goes to `output`, nowhere
// unless given; its standard error, where a sanitizer reports, is the
// test's.
inline int run(const std::string& role, const std::string& output = "/dev/null") {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) throw std::logic_error("a fresh copy is started from a running test only");
    const std::string filter =
        "--gtest_filter=" + std::string(test->test_suite_name()) + "." + std::string(test->name());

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
    std::string filterArgument = filter;
    char* argv[] = {name.data(), filterArgument.data(), nullptr};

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

}  // namespace mvengine::fresh_process
