// A real process for the tests of running applications: a child of the test
// that runs a program (a copy of "sleep" inside a fixture bundle), started by
// fork and exec, which the thread sanitizer follows. Qt's process start makes
// its child with a clone the sanitizer does not see, after which it takes the
// starting thread's own locking for races.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace mvcore::testing {

// A child running `executable`; once constructed, the program runs. Killed
// and reaped at the end unless the test reaped it.
class SleepingChild {
public:
    explicit SleepingChild(const std::string& executable, const char* seconds = "600") {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            const char* arguments[] = {"editor", seconds, nullptr};
            ::execv(executable.c_str(), const_cast<char* const*>(arguments));
            const int failure = errno;
            (void)!::write(ready[1], &failure, sizeof failure);
            ::_exit(127);
        }
        ::close(ready[1]);
        int failure = 0;
        ::ssize_t got;
        while ((got = ::read(ready[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        if (got != 0) {
            wait();
            throw std::runtime_error("exec failed");
        }
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;
    ~SleepingChild() {
        if (reaped_) return;
        ::kill(pid_, SIGKILL);
        wait();
    }

    ::pid_t pid() const { return pid_; }
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }
    // Waits for the child to end without reaping it.
    void waitUntilEnded() const {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }

private:
    ::pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace mvcore::testing
