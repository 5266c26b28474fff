// Fixtures for the sandbox question: the Snap launcher's variables cleared
// for a scope, and a body run where "/" holds the Flatpak sandbox's info
// file (a forked child in a private mount namespace whose root is a fresh
// memory file system, so nothing of it outlives the child).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mount_namespace_test_support.h"
#include "platform/confinement.h"
#include "platform/platform_test_support.h"

namespace mvengine::platform::testing {

// Unsets every variable of `snapEnvironment` for the life of the object,
// then restores them.
class OutsideSnap {
public:
    OutsideSnap() {
        for (std::string_view name : snapEnvironment) {
            const std::string key(name);
            const char* value = std::getenv(key.c_str());
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(key.c_str());
        }
    }
    ~OutsideSnap() {
        for (std::size_t index = 0; index < snapEnvironment.size(); ++index) {
            const std::string key(snapEnvironment[index]);
            if (saved_[index]) ::setenv(key.c_str(), saved_[index]->c_str(), 1);
        }
    }
    OutsideSnap(const OutsideSnap&) = delete;
    OutsideSnap& operator=(const OutsideSnap&) = delete;

private:
    std::vector<std::optional<std::string>> saved_;
};

// Runs `body` (answering a `NamespaceReport`) in a forked child whose root
// is an empty memory file system holding only "/.flatpak-info", as a Flatpak
// sandbox's root does; the body may build more there. Skipped where the
// kernel refuses the namespace, the mount or the change of root.
template <class Body>
mount_namespace::NamespaceReport run_in_flatpak_root(Body body) {
    using mount_namespace::NamespaceReport;
    const TempDir root;
    return mount_namespace::run_in_private_mount_namespace([&]() -> NamespaceReport {
        if (auto why = mount_namespace::mount_tmpfs(root.path()); !why.empty())
            return NamespaceReport::skipped(why);
        const std::string info = root.path() + std::string(flatpakInfoPath);
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return NamespaceReport::failed("cannot create " + info + ": " + std::strerror(errno));
        ::close(fd);
        if (::chroot(root.path().c_str()) != 0 || ::chdir("/") != 0) {
            return NamespaceReport::skipped(std::string("cannot change the root: ") + std::strerror(errno));
        }
        return body();
    });
}

}  // namespace mvengine::platform::testing
