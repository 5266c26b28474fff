// Fixture helpers for the platform layer's tests: a temporary folder that
// builds files, folders and links and removes itself, a file's allocation and
// inode, a count of this process's open descriptors, an environment variable
// set for a scope, a flush failed after a rename, a folder that reads as
// another volume, and a way to run a check as an unprivileged user (tests run
// as root, which would pass every permission check).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/fault_injection.h"
#include "platform/errors.h"
#include "platform/status.h"

namespace mvengine::platform {
inline void PrintTo(const PlatformError& error, std::ostream* out) { *out << describe(error); }
}  // namespace mvengine::platform

namespace mvengine::platform::testing {

// The whole content of the file at `path`, or "<missing>" when it cannot be
// opened.
inline std::string read_text(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    std::string text;
    char chunk[4096];
    ::ssize_t count;
    while ((count = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(count));
    ::close(fd);
    return text;
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/mvplatform-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
        fd_ = ::open(made, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("open of the temporary folder failed");
    }
    ~TempDir() {
        ::close(fd_);
        ::nftw(
            path_.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 64,
            FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

    void file(std::string_view name, std::string_view contents = "") const {
        const std::string full = *this / name;
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("create failed: " + full);
        std::size_t written = 0;
        while (written < contents.size()) {
            const ::ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
            if (count <= 0) throw std::runtime_error("write failed: " + full);
            written += static_cast<std::size_t>(count);
        }
        ::close(fd);
    }
    void folder(std::string_view name, ::mode_t mode = 0755) const {
        const std::string full = *this / name;
        if (::mkdir(full.c_str(), mode) != 0) throw std::runtime_error("mkdir failed: " + full);
        ::chmod(full.c_str(), mode);  // past the umask
    }
    void link(std::string_view target, std::string_view name) const {
        const std::string full = *this / name;
        if (::symlink(std::string(target).c_str(), full.c_str()) != 0) {
            throw std::runtime_error("symlink failed: " + full);
        }
    }
    // A named pipe, and a socket bound to its name and closed, which leaves
    // the socket in the folder: neither a folder nor a file.
    void pipe(std::string_view name) const {
        const std::string full = *this / name;
        if (::mkfifo(full.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + full);
    }
    void socket(std::string_view name) const {
        const std::string full = *this / name;
        ::sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (full.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + full);
        full.copy(address.sun_path, full.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("socket failed: " + full);
        const int bound = ::bind(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof address);
        ::close(fd);
        if (bound != 0) throw std::runtime_error("bind failed: " + full);
    }
    std::string read(std::string_view name) const { return read_text(*this / name); }

private:
    std::string path_;
    int fd_ = -1;
};

// The allocated bytes of a file as the system reports them.
inline std::uint64_t allocated_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

inline std::uint64_t inode_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return status.st_ino;
}

// The number of descriptors this process holds open.
inline std::size_t open_descriptor_count() {
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) throw std::runtime_error("cannot list /proc/self/fd");
    std::size_t count = 0;
    while (const struct dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(listing);
    return count;  // includes the listing's own descriptor, in every count alike
}

// The slots of this process's descriptor table ("FDSize" of its status).
inline std::size_t descriptor_table_size() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("FDSize:", 0) == 0) return static_cast<std::size_t>(std::stoul(line.substr(7)));
    }
    throw std::runtime_error("no FDSize in /proc/self/status");
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* saved = std::getenv(name)) previous_ = saved;
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// Fails every flush that comes after the first rename: the directory flush of
// a replace, once the new file is in place.
class FailFlushAfterRename final : public FaultInjector {
public:
    int before_call(const CallSite& site) override {
        if (site.call == SystemCall::Rename) renamed_ = true;
        return site.call == SystemCall::Sync && renamed_ ? EIO : 0;
    }

private:
    std::atomic<bool> renamed_{false};
};

// Reports every status of one name as another volume's, as if another file
// system were mounted there.
class OtherVolume final : public FaultInjector {
public:
    explicit OtherVolume(std::string name) : name_(std::move(name)) {}
    int before_call(const CallSite&) override { return 0; }
    void after_status(const CallSite& site, Stat& status) override {
        if (site.name != name_) return;
        status.device += 1;
        status.mount_id += 1;
    }

private:
    std::string name_;
};

// Reports every status without a birth time, as a file system that keeps
// none (ext4's root folder) does.
class NoBirthTimes final : public FaultInjector {
public:
    int before_call(const CallSite&) override { return 0; }
    void after_status(const CallSite&, Stat& status) override {
        status.creation_seconds = 0;
        status.creation_nanoseconds = 0;
    }
};

// Runs `body` in a forked child that has dropped to the user and group
// "nobody" (65534), and answers the child's exit code: what `body` returned,
// or 100 when the drop itself failed (which a test must treat as a failure,
// never as a pass). The child has only the thread that forked: a body that
// starts threads of its own needs a process that had no other thread at the
// fork (a lock another thread held then stays held in the child, and the
// thread sanitizer ends such a child at its first thread), which a test
// gets by running whole in a fresh copy of the test program
// (fresh_process::handed_to_a_fresh_copy). Such a body joins its threads
// before it answers: the child ends without unwinding, and the thread
// sanitizer fails a process that ends with a thread never joined.
template <class Body>
int run_as_unprivileged(Body body) {
    const ::pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0 || ::geteuid() != 65534) {
            ::_exit(100);
        }
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

}  // namespace mvengine::platform::testing
