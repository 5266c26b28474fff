// A program the test starts as a child of its own: forked, then executed at
// once. QProcess starts its child with a clone that shares the test's memory
// until the program runs; the thread sanitizer, which intercepts that clone,
// then resets the starting thread's record of its own locking, and every
// thread started before reads as racing with it. A plain fork is what the
// sanitizer follows. The child runs the program or ends; it reports a failed
// exec through a pipe closed by a successful one, so a constructed child is
// known to run the program. Killed and reaped at the end if still running.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvane::testing {

class ChildProgram {
public:
    enum class Output {
        inherited,  // the test's own
        captured,   // read by the test with readLine
        discarded,
    };
    struct Start {
        QString program;  // a path, or a name looked up on PATH
        QStringList arguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        Output output = Output::inherited;
        QString errorFile;  // standard error goes there when given, else it is the test's own
        // Runs in the child between fork and exec: system calls only.
        std::function<void()> inChild;
    };

    explicit ChildProgram(const Start& start) {
        const QString program = start.program.contains(QLatin1Char('/'))
                                    ? start.program
                                    : QStandardPaths::findExecutable(start.program);
        if (program.isEmpty()) return;
        // Everything the child needs is made before the fork.
        std::vector<std::string> strings{QFile::encodeName(program).toStdString()};
        for (const QString& argument : start.arguments) strings.push_back(argument.toStdString());
        const std::size_t argumentCount = strings.size();
        for (const QString& variable : start.environment.toStringList())
            strings.push_back(variable.toStdString());
        std::vector<char*> arguments;
        std::vector<char*> environment;
        for (std::size_t index = 0; index < strings.size(); ++index) {
            (index < argumentCount ? arguments : environment).push_back(strings[index].data());
        }
        arguments.push_back(nullptr);
        environment.push_back(nullptr);
        const std::string errorFile = QFile::encodeName(start.errorFile).toStdString();

        int output[2] = {-1, -1};
        if (start.output == Output::captured && ::pipe2(output, O_CLOEXEC) != 0) return;
        int failed[2];
        if (::pipe2(failed, O_CLOEXEC) != 0) {
            output_ = output[0];
            if (output[1] >= 0) ::close(output[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(failed[0]);
            const auto fail = [&] {
                const int failure = errno;
                (void)!::write(failed[1], &failure, sizeof failure);
                ::_exit(127);
            };
            const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0) fail();
            if (start.output == Output::captured && ::dup2(output[1], STDOUT_FILENO) < 0) fail();
            if (start.output == Output::discarded && ::dup2(nothing, STDOUT_FILENO) < 0) fail();
            if (!errorFile.empty()) {
                const int error = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (error < 0 || ::dup2(error, STDERR_FILENO) < 0) fail();
            }
            // The program starts as from a shell, whatever the test ignores or blocks.
            ::signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (start.inChild) start.inChild();
            ::execve(arguments[0], arguments.data(), environment.data());
            fail();
        }
        ::close(failed[1]);
        if (output[1] >= 0) ::close(output[1]);
        output_ = output[0];
        if (pid_ < 0) {
            ::close(failed[0]);
            return;
        }
        // Called directly: the C library's header of 2.36 declares it without C linkage.
        ended_ = int(::syscall(SYS_pidfd_open, pid_, 0));
        int failure = 0;
        ::ssize_t got;
        while ((got = ::read(failed[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        ::close(failed[0]);
        if (got == 0) return;
        execFailed_ = true;
        waitForFinished(-1);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() {
        if (running()) {
            kill();
            waitForFinished(-1);
        }
        if (output_ >= 0) ::close(output_);
        if (ended_ >= 0) ::close(ended_);
    }

    // Whether the program was found and runs (or ran) in the child.
    bool started() const { return pid_ > 0 && !execFailed_; }
    ::pid_t pid() const { return pid_; }
    // Readable once the program has ended, for a notifier of the test's
    // event loop; -1 when nothing was started.
    int endedDescriptor() const { return ended_; }

    bool running() { return pid_ > 0 && !waitForFinished(0); }
    // Waits at most `milliseconds` (for ever when negative) for the program
    // to end and reaps it; whether it has ended.
    bool waitForFinished(int milliseconds) {
        if (status_ || pid_ <= 0) return true;
        if (ended_ >= 0) {
            pollfd ended{ended_, POLLIN, 0};
            int ready;
            while ((ready = ::poll(&ended, 1, milliseconds)) < 0 && errno == EINTR) {
            }
            if (ready <= 0) return false;
        }
        // Without a descriptor (a kernel before 5.3) a wait with a time
        // limit only looks.
        const int options = ended_ < 0 && milliseconds >= 0 ? WNOHANG : 0;
        int status = 0;
        ::pid_t reaped;
        while ((reaped = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
        }
        if (reaped == 0) return false;
        status_ = status;
        return true;
    }
    void terminate() { signal(SIGTERM); }
    void kill() { signal(SIGKILL); }
    // Asks the program to end, and ends it if it has not within `milliseconds`.
    void stop(int milliseconds) {
        if (!running()) return;
        terminate();
        if (waitForFinished(milliseconds)) return;
        kill();
        waitForFinished(-1);
    }
    // Whether the program ended by itself with `code`.
    bool exitedWith(int code) const {
        return status_ && WIFEXITED(*status_) && WEXITSTATUS(*status_) == code;
    }

    // The next line of captured output without its line end, waiting at most
    // `milliseconds` for it; nothing when none came whole.
    std::optional<QByteArray> readLine(int milliseconds) {
        const QDeadlineTimer deadline(milliseconds);
        while (output_ >= 0) {
            if (const qsizetype end = read_.indexOf('\n'); end >= 0) {
                const QByteArray line = read_.left(end);
                read_.remove(0, end + 1);
                return line;
            }
            pollfd readable{output_, POLLIN, 0};
            const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char buffer[4096];
            const ::ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got == 0) return std::nullopt;
            if (got > 0) read_.append(buffer, got);
        }
        return std::nullopt;
    }

private:
    void signal(int number) {
        if (pid_ > 0 && !status_) ::kill(pid_, number);
    }

    ::pid_t pid_ = -1;
    int ended_ = -1;
    int output_ = -1;
    QByteArray read_;
    std::optional<int> status_;
    bool execFailed_ = false;
};

}  // namespace morvane::testing
