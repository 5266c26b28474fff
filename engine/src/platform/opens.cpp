// The platform layer on Linux: opens relative to a descriptor.
#include "platform/opens.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/syscall_support.h"

namespace mvengine::platform {

using internal::open_raw;
using internal::single_name;

namespace internal {

// Reaches directories and files from an open descriptor, so that a name is resolved inside a
// directory already held rather than through a whole path. For a directory, the status of the name
// is taken, the name is opened, and the status of the descriptor is compared with the first one.
// The functions that take a path split it or walk it from the root and hand single names to those
// that take a descriptor. An early return closes whatever a UniqueFd held by then.
PlatformResult<UniqueFd> open_root() {
    return open_raw(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
}

}  // namespace internal

using internal::open_root;

namespace {

// Opens the directory `name` whose status `before` was just taken: a dataless
// or non-directory status is refused with no open attempted; the descriptor's
// status must show `before`'s identity, no dataless flag and the `expected`
// identity when one is given, else it is closed and the call is `InvalidData`.
PlatformResult<UniqueFd> open_directory_examined_as(int dirfd, std::string_view name, const Stat& before,
                                                    const std::optional<ObjectIdentity>& expected,
                                                    int extraFlags) {
    // Opening a placeholder would make the system fetch it; a link or a file
    // is not what the caller walks into.
    if (before.is_dataless()) return std::unexpected(PlatformError::unsupported());
    if (!before.is_directory()) return std::unexpected(PlatformError::not_a_directory());

    // O_DIRECTORY makes the open itself fail when the name has become something else since
    // `before` was taken.
    auto fd = open_raw(dirfd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | extraFlags, 0);
    if (!fd) return std::unexpected(fd.error());
    // This status comes from the descriptor, so renaming or replacing the name can no longer
    // change what it describes.
    auto after = metadata(fd->get());
    if (!after) return std::unexpected(after.error());
    const ObjectIdentity opened = after->identity();
    if (opened != before.identity() || after->is_dataless() ||
        (expected.has_value() && opened != *expected)) {
        return std::unexpected(PlatformError::invalid_data());
    }
    return fd;
}

}  // namespace

// O_PATH gives a descriptor that only marks a place in the tree: it serves as the base of further
// opens, but reading from it fails with EBADF.
int search_open_flags() noexcept { return O_PATH; }

PlatformResult<UniqueFd> open_directory_at_mode(int dirfd, std::string_view name,
                                                const std::optional<ObjectIdentity>& expected,
                                                int extraFlags) {
    if (!single_name(name, true)) return std::unexpected(PlatformError::invalid_input());
    auto before = metadata_at(dirfd, name);
    if (!before) return std::unexpected(before.error());
    return open_directory_examined_as(dirfd, name, *before, expected, extraFlags);
}

PlatformResult<UniqueFd> open_examined_directory_at(int dirfd, std::string_view name, const Stat& examined) {
    if (!single_name(name, true)) return std::unexpected(PlatformError::invalid_input());
    // No expected identity is needed, since the opened directory is compared with `examined` in
    // any case.
    return open_directory_examined_as(dirfd, name, examined, std::nullopt, 0);
}

PlatformResult<UniqueFd> open_directory_at(int dirfd, std::string_view name,
                                           const std::optional<ObjectIdentity>& expected) {
    return open_directory_at_mode(dirfd, name, expected, 0);
}

PlatformResult<UniqueFd> open_directory(std::string_view path) {
    if (!strict_path(path)) return std::unexpected(PlatformError::invalid_input());
    auto current = open_root();
    if (!current) return current;
    // Dropping the leading slash leaves "a/b" of "/a/b": the first turn opens "a", the second
    // finds no slash, opens "b" and stops. For "/" nothing is left, so the loop is skipped and the
    // root itself is returned.
    std::string_view rest = path.substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        // The next directory is opened relative to the current one, so the current descriptor may
        // be given up only after this open has succeeded.
        auto next = open_directory_at_mode(current->get(), component, std::nullopt, 0);
        if (!next) return std::unexpected(next.error());
        *current = std::move(*next);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return current;
}

PlatformResult<UniqueFd> open_directory_search(std::string_view path) {
    // The root is refused because it has no final name to open inside a parent.
    if (!strict_path(path) || path == "/") return std::unexpected(PlatformError::invalid_input());
    const auto [parentPath, name] = parent_and_name(path);
    auto parent = open_directory(parentPath);
    if (!parent) return parent;
    return open_directory_at_mode(parent->get(), name, std::nullopt, search_open_flags());
}

PlatformResult<UniqueFd> dup_directory_fd(int fd) {
    auto status = metadata(fd);
    if (!status) return std::unexpected(status.error());
    // Unlike dup(), which shares the read position, opening "." creates a new open file
    // description, so listing through one descriptor does not move the other.
    return open_directory_at_mode(fd, ".", status->identity(), 0);
}

PlatformResult<UniqueFd> open_private_at(int dirfd, std::string_view name, int extraFlags,
                                         ::mode_t mode) {
    // The `false` refuses "." here, which the directory opens accept.
    if (!single_name(name, false)) return std::unexpected(PlatformError::invalid_input());
    return open_raw(dirfd, name, extraFlags | O_NONBLOCK, mode);
}

PlatformResult<UniqueFd> open_readonly_nofollow_at(int dirfd, std::string_view name) {
    if (!single_name(name, false)) return std::unexpected(PlatformError::invalid_input());
    return internal::open_content_raw(dirfd, name, O_RDONLY | O_NONBLOCK);
}

PlatformResult<UniqueFd> open_read_nofollow_nonblock(std::string_view path) {
    if (!strict_path(path)) return std::unexpected(PlatformError::invalid_input());
    // The root has no final name to split off, so it is answered before the path is divided.
    if (path == "/") return open_root();
    const auto [parentPath, name] = parent_and_name(path);
    auto parent = open_directory(parentPath);
    if (!parent) return parent;
    return open_readonly_nofollow_at(parent->get(), name);
}

PlatformResult<Stat> status_of_final_name(std::string_view path) {
    // The caller must pass a strict path, since it is split here without a check of its own. The
    // parent's descriptor is closed on return; the result is a status, not something that depends
    // on it.
    const auto [parentPath, name] = parent_and_name(path);
    auto parent = open_directory(parentPath);
    if (!parent) return std::unexpected(parent.error());
    return metadata_at(parent->get(), name);
}

}  // namespace mvengine::platform
