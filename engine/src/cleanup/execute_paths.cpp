// The executor's walk from a scan root to an item.
#include "cleanup/execute_paths.h"

#include <cerrno>

#include "common/path_fold.h"
#include "platform/opens.h"
#include "protection/protect.h"

namespace mvengine::execute {

namespace {

std::unexpected<ItemOutcome> outcome(ItemOutcome value) {
    return std::unexpected(std::move(value));
}

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

bool errno_is(const platform::PlatformError& error, int number) {
    return error.error_number() == number;
}

// What a failed status query of an entry on the way means.
ItemOutcome status_failure(const platform::PlatformError& error) {
    if (error.kind() == platform::PlatformErrorKind::PermissionDenied) return ItemOutcomePermissionDenied{};
    if (error.kind() == platform::PlatformErrorKind::NotFound) return ItemOutcomeGone{};
    return ItemOutcomeChangedSinceScan{};
}

// What a folder that could not be opened was: looked at again without
// following a link.
ItemOutcome open_failure(const platform::PlatformError& error, int dirfd, std::string_view name) {
    if (error.kind() == platform::PlatformErrorKind::PermissionDenied) return ItemOutcomePermissionDenied{};
    if (errno_is(error, ELOOP)) return ItemOutcomeSkipped{SkipReason::SymlinkInPath};
    if (errno_is(error, ENOENT)) return ItemOutcomeGone{};
    auto status = platform::metadata_at(dirfd, name);
    if (status) {
        if (status->is_symlink()) return ItemOutcomeSkipped{SkipReason::SymlinkInPath};
        return ItemOutcomeChangedSinceScan{};
    }
    if (status.error().kind() == platform::PlatformErrorKind::NotFound) return ItemOutcomeGone{};
    return ItemOutcomeChangedSinceScan{};
}

PathResult<int> open_root(std::string_view root, platform::HeldFolders& folders) {
    auto fd = folders.open_directory(root);
    if (fd) return *fd;
    if (fd.error().kind() == platform::PlatformErrorKind::PermissionDenied) return outcome(ItemOutcomePermissionDenied{});
    if (fd.error().kind() == platform::PlatformErrorKind::NotFound) return outcome(ItemOutcomeGone{});
    auto status = platform::status_of_final_name(root);
    if (status && status->is_symlink()) return outcome(ItemOutcomeSkipped{SkipReason::SymlinkInPath});
    return outcome(ItemOutcomeChangedSinceScan{});
}

// One folder on the way: examined without following a link, on the root's
// volume, then opened as the folder examined.
PathResult<int> open_dir(int dirfd, std::string_view name, const platform::Stat& root,
                         platform::HeldFolders& folders) {
    if (has_nul(name)) return outcome(ItemOutcomeProtected{});
    auto status = platform::metadata_at(dirfd, name);
    if (!status) return outcome(status_failure(status.error()));
    if (status->is_symlink()) return outcome(ItemOutcomeSkipped{SkipReason::SymlinkInPath});
    if (!status->is_directory()) return outcome(ItemOutcomeChangedSinceScan{});
    if (!platform::on_same_volume(*status, root)) return outcome(ItemOutcomeSkipped{SkipReason::OtherVolume});
    auto fd = folders.open_examined_at(dirfd, name, *status);
    if (!fd) return outcome(open_failure(fd.error(), dirfd, name));
    return *fd;
}

WalkedKind kind_of(const platform::Stat& status) {
    if (status.is_regular()) return WalkedKind::RegularFile;
    if (status.is_directory()) return WalkedKind::Directory;
    if (status.is_symlink()) return WalkedKind::Symlink;
    return WalkedKind::Other;
}

}  // namespace

std::optional<std::vector<std::string>> relative_to_root(std::string_view root, std::string_view path) {
    const std::vector<std::string> rootFolded = protect::folded(root);
    const std::vector<std::string> pathFolded = protect::folded(path);
    if (pathFolded.size() <= rootFolded.size() || !protect::starts_with(pathFolded, rootFolded)) return std::nullopt;
    const std::vector<std::string_view> own = path_fold::split_components(path);
    std::vector<std::string> below;
    for (std::size_t index = rootFolded.size(); index < own.size(); ++index) {
        if (own[index] == "." || own[index] == "..") return std::nullopt;
        below.emplace_back(own[index]);
    }
    if (below.empty()) return std::nullopt;
    return below;
}

PathResult<OpenParent> open_parent(std::string_view root, const std::vector<std::string>& components,
                                   platform::HeldFolders& folders) {
    if (components.empty()) return outcome(ItemOutcomeChangedSinceScan{});
    if (has_nul(root)) return outcome(ItemOutcomeProtected{});
    auto current = open_root(root, folders);
    if (!current) return std::unexpected(current.error());
    auto rootStatus = platform::metadata(*current);
    if (!rootStatus) return outcome(ItemOutcomeChangedSinceScan{});
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        current = open_dir(*current, components[index], *rootStatus, folders);
        if (!current) return std::unexpected(current.error());
    }
    return OpenParent{*current, *rootStatus};
}

PathResult<WalkedItem> walk(std::string_view root, const std::vector<std::string>& components,
                            platform::HeldFolders& folders) {
    auto opened = open_parent(root, components, folders);
    if (!opened) return std::unexpected(opened.error());
    const std::string& name = components.back();
    if (has_nul(name)) return outcome(ItemOutcomeProtected{});
    auto status = platform::metadata_at(opened->parent, name);
    if (!status) return outcome(status_failure(status.error()));
    if (!platform::on_same_volume(*status, opened->root)) return outcome(ItemOutcomeSkipped{SkipReason::OtherVolume});
    return WalkedItem{.parent = opened->parent,
                      .device = status->device,
                      .inode = status->inode,
                      .mtime_seconds = status->mtime_seconds,
                      .mtime_nanoseconds = status->mtime_nanoseconds,
                      .size = status->size < 0 ? 0 : static_cast<std::uint64_t>(status->size),
                      .link_count = status->nlink,
                      .kind = kind_of(*status),
                      .folder = status->is_directory()};
}

ItemOutcome map_move_error(const MoveError& error) {
    switch (error.kind) {
    case MoveErrorKind::NotFound: return ItemOutcomeGone{};
    case MoveErrorKind::PermissionDenied: return ItemOutcomePermissionDenied{};
    case MoveErrorKind::Busy: return ItemOutcomeInUse{};
    case MoveErrorKind::TimedOut: return ItemOutcomeTimedOut{};
    case MoveErrorKind::Unsupported:
    case MoveErrorKind::Other: return ItemOutcomeSkipped{SkipReason::TrashUnavailable};
    }
    return ItemOutcomeSkipped{SkipReason::TrashUnavailable};
}

}  // namespace mvengine::execute
