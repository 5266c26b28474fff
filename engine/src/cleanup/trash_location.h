// Where the Trash of an object lies, as desktops that share the
// freedesktop.org Trash layout expect it: the home trash
// "<home>/.local/share/Trash" for objects on the home trash's own volume,
// and on any other volume "$topdir/.Trash/$uid" when "$topdir/.Trash" is a
// sticky folder that is not a link, else "$topdir/.Trash-$uid" ($topdir is
// the mount point of the object's volume).
// A Trash holds the moved objects in "files" and one "<name>.trashinfo" per
// object in "info".
//
// Nothing is ever moved across volumes, so a volume whose Trash cannot be
// used (read-only, refused, or its Trash folder on yet another mount) has no
// Trash. The home's volume (that of the home folder, or of a folder on the
// way to its Trash) has the home trash only: when that is a link, or holds
// one in place of "files" or "info", the volume has no Trash, rather than a
// new one at its top that the user's file manager would not show. Every
// folder is opened from "/" one component at a time without following
// links; missing folders are made owner-only. The mover, and later the Trash
// listing and Empty Trash, find their folders here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptors.h"
#include "platform/status.h"

namespace mvengine::trash_location {

inline constexpr std::string_view homeTrashRelativePath = ".local/share/Trash";
inline constexpr std::string_view filesFolderName = "files";
inline constexpr std::string_view infoFolderName = "info";
inline constexpr std::string_view infoSuffix = ".trashinfo";
inline constexpr std::string_view sharedTrashName = ".Trash";
inline constexpr std::string_view privateTrashPrefix = ".Trash-";

enum class TrashKind : std::uint8_t {
    Home,           // <home>/.local/share/Trash
    VolumeShared,   // $topdir/.Trash/$uid
    VolumePrivate,  // $topdir/.Trash-$uid
};

// The paths of the three kinds of Trash folder.
std::string home_trash_path(std::string_view home);
std::string shared_trash_path(std::string_view topdir, ::uid_t uid);
std::string private_trash_path(std::string_view topdir, ::uid_t uid);

// A Trash folder opened for use, with its two folders held by descriptor.
struct OpenTrash {
    TrashKind kind = TrashKind::Home;
    std::string path;    // the Trash folder, absolute, free of links
    std::string topdir;  // the volume's mount point; empty for the home trash
    platform::UniqueFd files;
    platform::UniqueFd info;
};

// The Trash for objects in the folder `folderFd`, on that folder's volume,
// with every missing folder made. `home` is the account home (a link in it
// is resolved first). Nothing when no Trash on that volume can be used.
std::optional<OpenTrash> open_trash_for(std::string_view home, int folderFd);

// Whether `open_trash_for` would find a Trash: every folder either exists
// and can be used, or can be made. Makes nothing.
bool trash_usable_for(std::string_view home, int folderFd);

}  // namespace mvengine::trash_location
