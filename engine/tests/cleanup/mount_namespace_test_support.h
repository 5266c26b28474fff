// Runs a test body where it may mount file systems without any of them
// showing outside the test: in a forked child with a mount namespace of its
// own whose mounts propagate nowhere. What the body mounts goes away with
// the child.
#pragma once

#include <sys/mount.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <stdexcept>

namespace mvengine::mount_testing {

// The child's exit code when the kernel refused the namespace or a mount
// the body needed (not root, no tmpfs): the test skips.
inline constexpr int refusedHere = 77;

// Mounts a small memory file system on `point`; false when the kernel
// refuses.
inline bool mount_tmpfs(const char* point) {
    return ::mount("morvane-test", point, "tmpfs", 0, "size=8m,mode=0755") == 0;
}

// Runs `body` in a forked child inside a private mount namespace and answers
// its exit code: what `body` returned, `refusedHere` when the namespace
// could not be made, 201 when it threw, 200 when the child did not exit
// normally. The body
// reports through its return value only: assertions in the child reach no
// one.
template <class Body>
int run_in_private_mount_namespace(Body body) {
    const ::pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(refusedHere);
        }
        // Nothing may unwind out of the child into the test runner, which
        // would go on running tests there.
        int code = 201;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

}  // namespace mvengine::mount_testing
