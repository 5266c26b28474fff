// The metadata helper: status-only descriptors of the files it is asked about, and the start and
// ownership of its process.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "platform/status.h"

namespace mvengine::platform {

// Metadata helper descriptors and process

// An open descriptor of a regular file, to be passed to the metadata helper.
// Opened for status only (O_PATH): it gives no read access.
class MetadataDescriptor {
public:
    explicit MetadataDescriptor(UniqueFd fd) noexcept : fd_(std::move(fd)) {}

    int fd() const noexcept { return fd_.get(); }
    PlatformResult<Stat> metadata() const { return platform::metadata(fd_.get()); }
    PlatformResult<bool> is_cloexec() const;

private:
    UniqueFd fd_;
};

// Status of `name` without following; it must be a regular file without the
// dataless flag whose identity equals `expected`. Opens it for status only,
// no-follow, close-on-exec; the descriptor's status must still be a regular
// file without the dataless flag with the same device, inode, birth time,
// size and modification time. Any mismatch is `InvalidData` and closes the
// descriptor.
PlatformResult<MetadataDescriptor> open_metadata_at(int dirfd, std::string_view name,
                                                    const ObjectIdentity& expected);

// A started child process with the engine's ends of its output pipes. The
// child is killed and reaped when the object is destroyed while it still
// runs. Move-only.
class ChildProcess {
public:
    ChildProcess(::pid_t pid, UniqueFd standardOutput, UniqueFd standardError) noexcept
        : pid_(pid), standardOutput_(std::move(standardOutput)),
          standardError_(std::move(standardError)) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    ::pid_t pid() const noexcept { return pid_; }
    int standard_output() const noexcept { return standardOutput_.get(); }
    int standard_error() const noexcept { return standardError_.get(); }
    bool reaped() const noexcept { return reaped_; }

    // Reaps the child when it has ended: its wait status, or nothing while it
    // runs (or when it was already reaped). Never blocks.
    PlatformResult<std::optional<int>> try_wait();
    // Waits for the child to end and reaps it: its wait status.
    PlatformResult<int> wait();

private:
    friend void terminate_owned_metadata_child(ChildProcess& child) noexcept;
    // Kills and reaps a child that was not reaped yet.
    void discard() noexcept;

    ::pid_t pid_ = -1;
    UniqueFd standardOutput_;
    UniqueFd standardError_;
    bool reaped_ = false;
};

// Starts `program` with `arguments` (argv[1...]); standard input is the null
// device, standard output and standard error are pipes to the engine. In the
// child, between fork and exec, each descriptor of `passed` has its
// close-on-exec flag cleared and every other descriptor above 2 is closed, so
// exactly these survive into the program. 0 or more than 128 descriptors, or
// a negative one, is EINVAL; a failure in the child before the program runs
// (a flag call, the exec itself) makes the start fail with its error number.
PlatformResult<ChildProcess> spawn_with_descriptors(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::span<const int> passed);

// Starts `program` with `arguments` as `spawn_with_descriptors` does, but
// passes no descriptor: the child keeps only its standard input (the null
// device) and the two pipes.
PlatformResult<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& arguments);

// Waits until one of `descriptors` (negative ones are left out) is readable,
// has reached its end or failed, or `timeout` has passed; with no
// descriptor it only waits. An interrupted wait counts as done.
PlatformResult<void> wait_readable(std::span<const int> descriptors, std::chrono::milliseconds timeout);

// One read of a non-blocking pipe: the byte count (0 at its end), or nothing
// when no byte is ready yet. An interrupted read is repeated.
PlatformResult<std::optional<std::size_t>> read_pipe(int fd, std::span<char> buffer);

// Whether a wait status is an exit with status 0.
bool exited_successfully(int waitStatus) noexcept;

// The target of the symbolic link at `path` (its last component is not
// followed); used to name the file behind a "/dev/fd/<n>" argument.
PlatformResult<std::string> read_link_path(const std::string& path);

// The folder of the running executable, from "/proc/self/exe".
PlatformResult<std::string> own_executable_folder();

// A prepared invocation of the metadata helper: one "/dev/fd/<n>" argument
// per descriptor, in order, and the descriptor numbers to pass.
class MetadataHelper {
public:
    static constexpr std::size_t maxDescriptors = 128;

    // The arguments that precede the descriptor paths.
    static const std::vector<std::string>& fixed_arguments();

    // 1 to 128 descriptors, each above 2 with its close-on-exec flag set,
    // else `InvalidInput`; a failing flag query is returned. The descriptors
    // stay owned by the caller and must stay open until `spawn` returns.
    static PlatformResult<MetadataHelper> prepare(std::span<const int> descriptors);

    const std::vector<std::string>& descriptor_arguments() const noexcept { return arguments_; }
    const std::vector<int>& descriptors() const noexcept { return descriptors_; }

    // Starts `program` (the installed metadata helper) with the fixed
    // arguments followed by the descriptor arguments, through
    // `spawn_with_descriptors`. Consumes the prepared helper.
    PlatformResult<ChildProcess> spawn(const std::string& program) &&;

private:
    std::vector<std::string> arguments_;
    std::vector<int> descriptors_;
};

// Sets O_NONBLOCK on a pipe of the child.
PlatformResult<void> set_nonblocking(int fd);

// Kills the child (SIGKILL) unless it was already reaped; the caller (or the
// destructor) reaps it.
void terminate_owned_metadata_child(ChildProcess& child) noexcept;

}  // namespace mvengine::platform
