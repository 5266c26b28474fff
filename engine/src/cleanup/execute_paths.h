// The path routines of the item executor: where an item lies below its scan
// root, and the walk from the root to the item that opens every folder on
// the way without following a link and stays on the root's volume. Every
// failure is the item outcome that the executor reports for it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/CleanupPlans.h"
#include "cleanup/trash_mover.h"
#include "platform/descriptors.h"
#include "platform/held_folders.h"
#include "platform/status.h"

namespace mvengine::execute {

template <class T>
using PathResult = std::expected<T, ItemOutcome>;

// The components of `path` below `root`, compared folded (as the deny list
// folds): the path must have more components than the root and begin with
// the root's. The answer is the path's own components after the root's, each
// a plain name (not "." or ".."); nothing otherwise.
std::optional<std::vector<std::string>> relative_to_root(std::string_view root, std::string_view path);

// The folder that holds the item, opened from the root through every
// component but the last, with the root's status. The descriptor is
// borrowed from the run's held folders.
struct OpenParent {
    int parent = -1;
    platform::Stat root;
};

// Opens the root from "/", then every component but the last, each examined
// on the way without following a link; a folder already held with the
// identity just examined is used instead of a new open. No components:
// `changedSinceScan`; a NUL byte in the root or a component: `protected`; a
// folder on another volume than the root: `skipped` (`otherVolume`); a
// symbolic link: `skipped` (`symlinkInPath`).
PathResult<OpenParent> open_parent(std::string_view root, const std::vector<std::string>& components,
                                   platform::HeldFolders& folders);

enum class WalkedKind : std::uint8_t { RegularFile, Directory, Symlink, Other };

// The item as the walk found it, with its parent still open (borrowed from
// the run's held folders).
struct WalkedItem {
    int parent = -1;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_seconds = 0;
    std::int64_t mtime_nanoseconds = 0;
    std::uint64_t size = 0;
    std::uint64_t link_count = 0;
    WalkedKind kind = WalkedKind::Other;
    bool folder = false;
};

// `open_parent`, then the status of the last component relative to the
// parent without following a link. An item on another volume than the root
// is `skipped` (`otherVolume`).
PathResult<WalkedItem> walk(std::string_view root, const std::vector<std::string>& components,
                            platform::HeldFolders& folders);

// What a failed move means for the item: `NotFound` is `gone`,
// `PermissionDenied` `permissionDenied`, `Busy` `inUse`, `TimedOut`
// `timedOut`, `Unsupported` and `Other` `skipped` (`trashUnavailable`).
ItemOutcome map_move_error(const MoveError& error);

}  // namespace mvengine::execute
