// The engine's side of the small actions the screens offer on listed items
// (reveal, preview, copy the path, open the Trash) and of the icon hint for
// application bundles. Both only read the metadata of a path's components and
// change nothing; the host carries out whatever plan comes back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "MVEngine/FileActions.h"

namespace mvengine::file_actions {

// The account's Trash as a request path: the home Trash's "files" folder of
// the freedesktop.org Trash, where the items moved to the Trash are.
inline constexpr std::string_view homeTrashFolder = "~/.local/share/Trash/files";

// Limits on what a request may hold.
inline constexpr std::size_t maxPathBytes = 4096;
inline constexpr std::size_t maxPathComponents = 129;  // the root counts as one
inline constexpr std::size_t maxRevealPaths = 32;
inline constexpr std::size_t maxRevealBytes = 65536;

// `path` made absolute against `home` ("~" alone is the home, "~/rest" the
// home, "/" and the rest), or nothing when the result is not a strict
// absolute path below the root within the limits above.
std::optional<std::string> absolute(std::string_view path, std::string_view home);

// Whether an absolute path names an item, found by walking it from "/"
// without following a symbolic link at any level.
struct Present {
    bool operator==(const Present&) const = default;
};
struct Missing {
    // The deepest existing folder on the way, unless that is "/".
    std::optional<std::string> ancestor;
    bool operator==(const Missing&) const = default;
};
struct Unavailable {
    bool operator==(const Unavailable&) const = default;
};
using Presence = std::variant<Present, Missing, Unavailable>;

// A folder is always present; a regular file only when `folderRequired` is
// false. Links, placeholders whose contents are not local and every other
// kind of object are unavailable, as is any failure but absence.
Presence presence(std::string_view absolutePath, bool folderRequired);

FileActionPlan resolve_file_action(const FileActionRequest& request, std::string_view home);

// True when `path` is an absolute path with the extension "app" (exactly so),
// without ".." components, within the path limit, and its status, taken
// without following a final link, says folder. One status query.
bool app_icon_bundle_available(std::string_view path);

}  // namespace mvengine::file_actions
