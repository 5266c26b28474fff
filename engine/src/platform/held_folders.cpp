// The platform layer on Linux: folders held open across the walks of a run.
#include "platform/held_folders.h"

#include <algorithm>

#include "platform/syscall_support.h"

namespace mvengine::platform {

// Resolves absolute paths one component at a time, starting from a root descriptor opened on first
// use. Each component's status is taken afresh from the folder above, and its identity then
// selects a descriptor in the shared list or leads to a new open that joins it. The list grows
// during walks and shrinks only in trim; the root is kept apart from it, so trimming never closes
// it.
PlatformResult<int> HeldFolders::root() {
    if (!root_) {
        auto opened = internal::open_root();
        if (!opened) return std::unexpected(opened.error());
        root_ = std::move(*opened);
    }
    return root_.get();
}

PlatformResult<int> HeldFolders::open_examined_at(int dirfd, std::string_view name, const Stat& examined) {
    // Refused exactly as a new open would refuse it, before any lookup.
    if (examined.is_dataless()) return std::unexpected(PlatformError::unsupported());
    if (!examined.is_directory()) return std::unexpected(PlatformError::not_a_directory());
    const ObjectIdentity identity = examined.identity();
    for (Held& held : held_) {
        if (held.identity == identity) {
            held.used = ++clock_;
            return held.fd.get();
        }
    }
    auto opened = open_examined_directory_at(dirfd, name, examined);
    if (!opened) return std::unexpected(opened.error());
    // Read before the move below empties `opened`; the number stays valid because the list now
    // owns the descriptor.
    const int fd = opened->get();
    held_.push_back(Held{identity, std::move(*opened), ++clock_});
    return fd;
}

PlatformResult<int> HeldFolders::open_directory(std::string_view path) {
    if (!strict_path(path)) return std::unexpected(PlatformError::invalid_input());
    auto current = root();
    if (!current) return current;
    // For "/a/b" the rest is "a/b", then "b", whose missing slash ends the loop; for "/" it is
    // empty and the root is returned.
    std::string_view rest = path.substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        auto status = metadata_at(*current, component);
        if (!status) return std::unexpected(status.error());
        current = open_examined_at(*current, component, *status);
        if (!current) return current;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return current;
}

PlatformResult<Stat> HeldFolders::status_of_final_name(std::string_view path) {
    const auto [parentPath, name] = parent_and_name(path);
    auto parent = open_directory(parentPath);
    if (!parent) return std::unexpected(parent.error());
    return metadata_at(*parent, name);
}

void HeldFolders::trim() {
    if (held_.size() <= limit_) return;
    // Newest first, so the tail holds the oldest: with limit 2 and uses 5, 9, 7, the folder used
    // at 5 is closed.
    std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) { return a.used > b.used; });
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(limit_), held_.end());
}

}  // namespace mvengine::platform
