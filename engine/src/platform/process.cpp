// The metadata helper process: descriptors opened for status only, and the
// start of a child that receives exactly the listed descriptors (their
// close-on-exec flag cleared between fork and exec, every other descriptor
// above standard error closed), with its output and error piped back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

#include "platform/syscall_support.h"
#include "platform/errors.h"
#include "platform/descriptors.h"
#include "platform/status.h"
#include "platform/process.h"

// Starts child programs with a chosen set of descriptors and hands back their output, errors and
// wait status. A prepared helper turns descriptors into /dev/fd arguments; both ways of spawning
// then meet in `start_child`, which gets everything ready, forks, and learns through a
// close-on-exec pipe whether the program really began. The resulting ChildProcess owns the process
// number and the read ends of two pipes, and its `reaped_` flag decides whether that number may
// still be signalled or waited for. Callers drain the pipes with `wait_readable` and `read_pipe`,
// then judge the status with `exited_successfully`.
extern char** environ;

namespace mvengine::platform {

using internal::has_nul;
using internal::last_error;

PlatformResult<bool> MetadataDescriptor::is_cloexec() const {
    const int flags = ::fcntl(fd_.get(), F_GETFD);
    if (flags < 0) return std::unexpected(last_error());
    return (flags & FD_CLOEXEC) != 0;
}

PlatformResult<MetadataDescriptor> open_metadata_at(int dirfd, std::string_view name,
                                                    const ObjectIdentity& expected) {
    if (!internal::single_name(name, false)) return std::unexpected(PlatformError::invalid_input());
    auto before = metadata_at(dirfd, name);
    if (!before) return std::unexpected(before.error());
    // A file that is not the one the caller examined earlier is refused before any descriptor
    // exists.
    if (!before->is_regular() || before->is_dataless() || before->identity() != expected) {
        return std::unexpected(PlatformError::invalid_data());
    }
    // A status-only open: the helper learns about the file without the engine
    // ever holding read access to it.
    auto fd = internal::open_raw(dirfd, name, O_PATH, 0);
    if (!fd) return std::unexpected(fd.error());
    auto after = metadata(fd->get());
    if (!after) return std::unexpected(after.error());
    // Identity alone would miss a file rewritten in place between the two looks, so size and
    // modification time, down to the nanosecond, must agree as well.
    const bool same = after->is_regular() && !after->is_dataless() &&
                      after->identity() == before->identity() && after->size == before->size &&
                      after->mtime_seconds == before->mtime_seconds &&
                      after->mtime_nanoseconds == before->mtime_nanoseconds;
    if (!same) return std::unexpected(PlatformError::invalid_data());
    return MetadataDescriptor(std::move(*fd));
}

// ---------------------------------------------------------------------------
// Child processes

namespace {

// waitpid, retried while a signal interrupts it; errno is that of the last try.
::pid_t wait_for(::pid_t pid, int* status, int options) noexcept {
    ::pid_t result;
    // Only an interrupted call is repeated. A result of 0, which WNOHANG gives while the child
    // still runs, ends the loop and reaches the caller.
    do {
        result = ::waitpid(pid, status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

// The source is left with process number -1 and marked as reaped, so its destructor neither kills
// nor waits for the child that now belongs to the new object.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      standardOutput_(std::move(other.standardOutput_)),
      standardError_(std::move(other.standardError_)),
      reaped_(std::exchange(other.reaped_, true)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child owned so far is killed and reaped first; overwriting `pid_` before that would
        // lose the only handle on it.
        discard();
        pid_ = std::exchange(other.pid_, -1);
        standardOutput_ = std::move(other.standardOutput_);
        standardError_ = std::move(other.standardError_);
        reaped_ = std::exchange(other.reaped_, true);
    }
    return *this;
}

ChildProcess::~ChildProcess() { discard(); }

void ChildProcess::discard() noexcept {
    // Both conditions matter: kill() takes -1 to mean every process it may signal, and once a
    // child has been reaped the kernel may give its number to an unrelated process.
    if (pid_ > 0 && !reaped_) {
        // A child nobody waits for any more must not outlive its owner or
        // linger as a zombie.
        (void)::kill(pid_, SIGKILL);
        (void)wait_for(pid_, nullptr, 0);
        reaped_ = true;
    }
}

// An empty answer means either that the child still runs or that there is no status left to
// collect, so the status is delivered once. It is the raw wait status, not an exit code.
PlatformResult<std::optional<int>> ChildProcess::try_wait() {
    if (pid_ <= 0 || reaped_) return std::optional<int>{};
    int status = 0;
    const ::pid_t result = wait_for(pid_, &status, WNOHANG);
    if (result < 0) return std::unexpected(last_error());
    if (result == 0) return std::optional<int>{};
    reaped_ = true;
    return std::optional<int>(status);
}

// Blocks until the child ends, and answers ECHILD once the status has been collected. A child that
// fills a pipe nobody reads stops in its write, so drain its output before waiting here.
PlatformResult<int> ChildProcess::wait() {
    if (pid_ <= 0 || reaped_) return std::unexpected(PlatformError::from_errno(ECHILD));
    int status = 0;
    const ::pid_t result = wait_for(pid_, &status, 0);
    if (result < 0) return std::unexpected(last_error());
    reaped_ = true;
    return status;
}

// Only sends the signal. `reaped_` stays unset, so a later wait or the destructor still collects
// the child.
void terminate_owned_metadata_child(ChildProcess& child) noexcept {
    if (child.pid_ > 0 && !child.reaped_) (void)::kill(child.pid_, SIGKILL);
}

PlatformResult<void> set_nonblocking(int fd) {
    // The present flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would drop others such as O_APPEND.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return std::unexpected(last_error());
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return std::unexpected(last_error());
    return {};
}

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

PlatformResult<Pipe> make_pipe() {
    int ends[2];
    // The pipe is tried a second time only when `made_descriptor_room` answers true for the error.
    // O_CLOEXEC is set in the same call, so a child forked by another thread at that moment cannot
    // carry the ends through its exec.
    if (::pipe2(ends, O_CLOEXEC) != 0 && (!internal::made_descriptor_room(errno) || ::pipe2(ends, O_CLOEXEC) != 0)) {
        return std::unexpected(last_error());
    }
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Everything the child needs, prepared before the fork: between fork and
// exec only async-signal-safe calls are made, so nothing is allocated there.
struct ChildPlan {
    // The plan owns nothing: its pointers lead into local variables of `start_child`, which stay
    // valid in the child because fork copies the parent's memory.
    const char* program;
    char* const* argv;
    char* const* envp;
    int standard_input;
    int standardOutput;
    int standardError;
    int report;                     // close-on-exec pipe for a failure before exec
    const int* passed;              // the descriptors to keep, in the caller's order
    std::size_t passedCount;
    const int* keep;                // passed plus `report`, sorted
    std::size_t keepCount;
    unsigned int highestDescriptor; // for closing without close_range
};

// Sends the error number to the parent and leaves with _exit, which skips exit handlers and does
// not flush stdio buffers copied from the parent.
[[noreturn]] void fail_in_child(const ChildPlan& plan, int error) noexcept {
    (void)!::write(plan.report, &error, sizeof error);
    ::_exit(127);
}

// Closes both ends of the range too. If close_range fails, the numbers are closed one by one, up
// to the descriptor limit: from 3 to UINT_MAX with a limit of 1024, the loop ends at 1024 instead
// of running through billions. Numbers that are not open merely make close() fail, which is
// ignored.
void close_between(unsigned int first, unsigned int last, const ChildPlan& plan) noexcept {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    const unsigned int end = std::min(last, plan.highestDescriptor);
    for (unsigned int fd = first; fd <= end; ++fd) (void)::close(static_cast<int>(fd));
}

// Makes `from` the child's descriptor `to`, open across the exec. A parent
// started with a standard descriptor closed gets that number back for the
// null device or a pipe; `dup2` onto itself would then leave its
// close-on-exec flag, and the program would start without it.
void install_standard(const ChildPlan& plan, int from, int to) noexcept {
    // The copy made by dup2 never inherits the close-on-exec flag, so nothing further is needed
    // when the numbers differ.
    if (from != to) {
        if (::dup2(from, to) < 0) fail_in_child(plan, errno);
        return;
    }
    const int flags = ::fcntl(to, F_GETFD);
    if (flags < 0 || ::fcntl(to, F_SETFD, flags & ~FD_CLOEXEC) < 0) fail_in_child(plan, errno);
}

// Runs in the child after the fork and never returns. The standard descriptors are installed
// before the sweep, which closes the pipe ends they were copied from.
[[noreturn]] void run_child(const ChildPlan& plan) noexcept {
    install_standard(plan, plan.standard_input, STDIN_FILENO);
    install_standard(plan, plan.standardOutput, STDOUT_FILENO);
    install_standard(plan, plan.standardError, STDERR_FILENO);
    // Descriptor flags belong to each process's own table, so clearing them here leaves the
    // parent's descriptors close-on-exec and its other children without them.
    for (std::size_t i = 0; i < plan.passedCount; ++i) {
        const int flags = ::fcntl(plan.passed[i], F_GETFD);
        if (flags < 0) fail_in_child(plan, errno);
        if (::fcntl(plan.passed[i], F_SETFD, flags & ~FD_CLOEXEC) < 0) fail_in_child(plan, errno);
    }
    unsigned int next = STDERR_FILENO + 1;
    // Closes the gaps between the kept numbers, which must therefore be in ascending order. With
    // 5, 8 and 12 kept, it closes 3 to 4, 6 to 7 and 9 to 11, and the call after the loop takes
    // everything from 13 up. Neighbouring numbers leave no gap and are stepped over.
    for (std::size_t i = 0; i < plan.keepCount; ++i) {
        const auto kept = static_cast<unsigned int>(plan.keep[i]);
        if (kept > next) close_between(next, kept - 1, plan);
        next = kept + 1;
    }
    close_between(next, UINT_MAX, plan);
    ::execve(plan.program, plan.argv, plan.envp);
    // Reached only when execve failed, since a successful call replaces this code.
    fail_in_child(plan, errno);
}

}  // namespace

namespace {

PlatformResult<ChildProcess> start_child(const std::string& program, const std::vector<std::string>& arguments,
                                         std::span<const int> passed) {
    for (int fd : passed) {
        // Standard descriptors are replaced in the child; a closed number
        // could be reused by the pipes below and leak them into the child.
        if (fd <= STDERR_FILENO) return std::unexpected(PlatformError::from_errno(EINVAL));
        // A number that is not open is reported here, before any pipe or process has been made.
        if (::fcntl(fd, F_GETFD) < 0) return std::unexpected(last_error());
    }
    // The kernel reads these strings up to the first NUL, so one inside would silently shorten the
    // program path or an argument.
    if (has_nul(program)) return std::unexpected(PlatformError::invalid_input());
    // A nonzero fault is returned as if the system had refused the start, with nothing forked.
    if (int fault = internal::injected_fault(SystemCall::Spawn, AT_FDCWD, program)) {
        return std::unexpected(PlatformError::from_errno(fault));
    }

    std::vector<std::string> argumentStorage;
    argumentStorage.reserve(arguments.size() + 1);
    argumentStorage.push_back(program);
    for (const std::string& argument : arguments) {
        if (has_nul(argument)) {
            return std::unexpected(PlatformError::invalid_input());
        }
        argumentStorage.push_back(argument);
    }
    std::vector<char*> argv;
    argv.reserve(argumentStorage.size() + 1);
    // These pointers lead into the strings of `argumentStorage`, which must not grow or change
    // from here until the exec.
    for (std::string& argument : argumentStorage) argv.push_back(argument.data());
    // execve finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);

    // With the null device as its input, a child that reads gets end of file at once instead of
    // taking the parent's input.
    int nullDevice = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullDevice < 0 && internal::made_descriptor_room(errno)) nullDevice = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullDevice < 0) return std::unexpected(last_error());
    UniqueFd standard_input(nullDevice);
    auto output = make_pipe();
    if (!output) return std::unexpected(output.error());
    auto error = make_pipe();
    if (!error) return std::unexpected(error.error());
    auto report = make_pipe();
    if (!report) return std::unexpected(report.error());

    std::vector<int> keep(passed.begin(), passed.end());
    // The report pipe must survive the sweep in `run_child`, or a failed exec could not be told to
    // the parent.
    keep.push_back(report->write.get());
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    struct rlimit limit {};
    // This bound stands when the limit cannot be read, is infinite or does not fit an unsigned
    // int.
    unsigned int highest = 65535;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur <= UINT_MAX) {
        highest = static_cast<unsigned int>(limit.rlim_cur);
    }

    const ChildPlan plan{
        .program = argumentStorage.front().c_str(),
        .argv = argv.data(),
        .envp = environ,
        .standard_input = standard_input.get(),
        .standardOutput = output->write.get(),
        .standardError = error->write.get(),
        .report = report->write.get(),
        .passed = passed.data(),
        .passedCount = passed.size(),
        .keep = keep.data(),
        .keepCount = keep.size(),
        .highestDescriptor = highest,
    };

    const ::pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(last_error());
    if (pid == 0) run_child(plan);

    // The parent must give up its write ends: while it held the one for the report, the read below
    // would never see the end of the pipe, and readers of the output would wait in the same way
    // after the child had ended.
    standard_input.reset();
    output->write.reset();
    error->write.reset();
    report->write.reset();

    // The report pipe closes on a successful exec; anything read from it is
    // the error number of a failure before the program ran.
    int childError = 0;
    std::size_t received = 0;
    // After a successful exec the first read returns 0 and `received` stays 0. After a failure the
    // bytes of one int arrive, and the loop gathers them even if they come in pieces.
    while (received < sizeof childError) {
        const ::ssize_t count = ::read(report->read.get(), reinterpret_cast<char*>(&childError) + received,
                                       sizeof childError - received);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        received += static_cast<std::size_t>(count);
    }
    // The child gets its owner before the report is judged, so on a failed start it can be waited
    // for and leaves no zombie.
    ChildProcess child(pid, std::move(output->read), std::move(error->read));
    if (received == sizeof childError) {
        (void)child.wait();
        return std::unexpected(PlatformError::from_errno(childError));
    }
    return child;
}

}  // namespace

PlatformResult<ChildProcess> spawn_with_descriptors(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::span<const int> passed) {
    // An empty list is refused here; a child without extra descriptors is started with `spawn`.
    if (passed.empty() || passed.size() > MetadataHelper::maxDescriptors) {
        return std::unexpected(PlatformError::from_errno(EINVAL));
    }
    return start_child(program, arguments, passed);
}

PlatformResult<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& arguments) {
    return start_child(program, arguments, {});
}

// Negative numbers are skipped, so a caller can leave -1 in place of a pipe it has finished with;
// a third real descriptor is `InvalidInput`. Success does not mean that data is there: a timeout
// and a signal also return it, so the caller has to try a read.
PlatformResult<void> wait_readable(std::span<const int> descriptors, std::chrono::milliseconds timeout) {
    std::array<::pollfd, 2> watched{};
    std::size_t count = 0;
    for (int fd : descriptors) {
        if (fd < 0) continue;
        if (count == watched.size()) return std::unexpected(PlatformError::invalid_input());
        watched[count++] = ::pollfd{.fd = fd, .events = POLLIN, .revents = 0};
    }
    // poll takes a negative timeout as waiting without end, so -5 ms becomes 0, and values beyond
    // an int are cut to its maximum.
    const auto milliseconds = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
    if (::poll(watched.data(), count, milliseconds) < 0 && errno != EINTR) return std::unexpected(last_error());
    return {};
}

// A count of 0 is the end of the pipe, while an empty optional means that a non-blocking
// descriptor has nothing yet. The buffer must not be empty, as reading into one also gives 0 and
// would look like the end.
PlatformResult<std::optional<std::size_t>> read_pipe(int fd, std::span<char> buffer) {
    while (true) {
        const ::ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(count));
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<std::size_t>{};
        return std::unexpected(last_error());
    }
}

// Takes the raw status from `wait` or `try_wait`. A child killed by a signal counts as failed, as
// does one that exits with 1.
bool exited_successfully(int waitStatus) noexcept {
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

PlatformResult<std::string> read_link_path(const std::string& path) {
    if (has_nul(path)) return std::unexpected(PlatformError::invalid_input());
    std::string target(PATH_MAX, '\0');
    const ::ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::unexpected(last_error());
    // readlink cuts a long target without an error and adds no terminator, so a completely filled
    // buffer is treated as cut off.
    if (static_cast<std::size_t>(length) == target.size()) return std::unexpected(PlatformError::from_errno(ENAMETOOLONG));
    target.resize(static_cast<std::size_t>(length));
    return target;
}

PlatformResult<std::string> own_executable_folder() {
    auto executable = read_link_path("/proc/self/exe");
    if (!executable) return std::unexpected(executable.error());
    const std::size_t slash = executable->rfind('/');
    if (executable->empty() || executable->front() != '/' || slash == std::string::npos) {
        return std::unexpected(PlatformError::invalid_data());
    }
    // "/opt/tool/run" gives "/opt/tool". For "/run" the slash is at 0 and the cut would leave an
    // empty string, so the root is named outright.
    return slash == 0 ? std::string("/") : executable->substr(0, slash);
}

const std::vector<std::string>& MetadataHelper::fixed_arguments() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> arguments{"-raw", "-name", "kMDItemLastUsedDate", "-name",
                                                    "kMDItemContentType"};
    return arguments;
}

// Records descriptor numbers without taking ownership: the caller must keep them open until the
// child has been started.
PlatformResult<MetadataHelper> MetadataHelper::prepare(std::span<const int> descriptors) {
    if (descriptors.empty() || descriptors.size() > maxDescriptors) {
        return std::unexpected(PlatformError::invalid_input());
    }
    MetadataHelper helper;
    for (int fd : descriptors) {
        if (fd <= STDERR_FILENO) return std::unexpected(PlatformError::invalid_input());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0) return std::unexpected(last_error());
        // Only descriptors that would not leak into other children on their
        // own are passed; the helper start clears the flag for its child alone.
        if ((flags & FD_CLOEXEC) == 0) return std::unexpected(PlatformError::invalid_input());
        // Descriptor 7 becomes "/dev/fd/7". The path works in the child because a descriptor keeps
        // its number through fork and exec.
        helper.arguments_.push_back("/dev/fd/" + std::to_string(fd));
        helper.descriptors_.push_back(fd);
    }
    return helper;
}

PlatformResult<ChildProcess> MetadataHelper::spawn(const std::string& program) && {
    std::vector<std::string> arguments = fixed_arguments();
    // The options come first and the paths after them, in the order in which the descriptors were
    // given to `prepare`.
    arguments.insert(arguments.end(), arguments_.begin(), arguments_.end());
    return spawn_with_descriptors(program, arguments, descriptors_);
}

}  // namespace mvengine::platform
