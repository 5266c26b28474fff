// Locating and opening the Trash folder of a volume.
#include "cleanup/trash_location.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/services.h"
#include "platform/storage_calls.h"
#include "platform/volume.h"

namespace mvengine::trash_location {

namespace {

constexpr ::mode_t privateFolderMode = 0700;
constexpr std::uint16_t stickyBit = 01000;

enum class Mode : std::uint8_t { Probe, Create };

// A folder on the way to a Trash: open, or (when probing) missing but
// makeable, in which case everything below it is makeable too.
struct Folder {
    std::string path;
    platform::UniqueFd fd;  // closed for a folder that would be made
    std::optional<platform::Stat> status;

    bool missing() const noexcept { return !fd; }
};

// What a Trash folder on the way must be: a directory that is not a link,
// on the object's volume, and, where the freedesktop.org Trash asks, the user's.
struct Requirement {
    const platform::Stat& volume;
    bool owned = false;
};

bool fits(const platform::Stat& status, const Requirement& requirement) {
    return status.is_directory() && platform::on_same_volume(status, requirement.volume) &&
           (!requirement.owned || status.uid == platform::effective_uid());
}

std::optional<Folder> open_examined(const Folder& at, std::string_view name, const platform::Stat& status,
                                    const Requirement& requirement) {
    if (!fits(status, requirement)) return std::nullopt;
    auto fd = platform::open_examined_directory_at(at.fd.get(), name, status);
    if (!fd) return std::nullopt;
    return Folder{platform::child_path(at.path, name), std::move(*fd), status};
}

// The folder `name` inside `at`, made owner-only when it is missing and the
// mode allows it.
std::optional<Folder> descend(const Folder& at, std::string_view name, Mode mode, const Requirement& requirement) {
    if (at.missing()) return Folder{platform::child_path(at.path, name), {}, std::nullopt};
    auto status = platform::metadata_at(at.fd.get(), name);
    if (status) return open_examined(at, name, *status, requirement);
    if (status.error().kind() != platform::PlatformErrorKind::NotFound) return std::nullopt;
    // Made here, it would lie on the volume of the folder that holds it.
    if (!at.status || !platform::on_same_volume(*at.status, requirement.volume)) return std::nullopt;
    if (mode == Mode::Probe) {
        if (!platform::can_write_and_search(at.path)) return std::nullopt;
        return Folder{platform::child_path(at.path, name), {}, std::nullopt};
    }
    auto made = platform::mkdir_at(at.fd.get(), name, privateFolderMode);
    if (!made && made.error().error_number() != EEXIST) return std::nullopt;
    status = platform::metadata_at(at.fd.get(), name);
    if (!status) return std::nullopt;
    return open_examined(at, name, *status, requirement);
}

std::optional<Folder> open_start(std::string_view path) {
    auto fd = platform::open_directory(path);
    if (!fd) return std::nullopt;
    auto status = platform::metadata(fd->get());
    if (!status) return std::nullopt;
    return Folder{std::string(path), std::move(*fd), *status};
}

// The Trash folder `trash` made usable: its "files" and "info" inside.
std::optional<OpenTrash> finish(TrashKind kind, Folder trash, std::string topdir, Mode mode,
                                const Requirement& requirement) {
    auto files = descend(trash, filesFolderName, mode, requirement);
    if (!files) return std::nullopt;
    auto info = descend(trash, infoFolderName, mode, requirement);
    if (!info) return std::nullopt;
    // A Trash on a volume that is now read-only, or whose folders the user
    // may not write, cannot take anything.
    if (mode == Mode::Probe) {
        for (const Folder* folder : {&*files, &*info}) {
            if (!folder->missing() && !platform::can_write_and_search(folder->path)) return std::nullopt;
        }
    }
    return OpenTrash{.kind = kind,
                     .path = std::move(trash.path),
                     .topdir = std::move(topdir),
                     .files = std::move(files->fd),
                     .info = std::move(info->fd)};
}

// The home Trash for an object on `volume`, and whether that volume is the
// home's: the home folder or a folder on the way to its Trash lies on it.
struct HomeAttempt {
    std::optional<OpenTrash> trash;
    bool homeVolume = false;
};

HomeAttempt home_trash(std::string_view home, Mode mode, const platform::Stat& volume) {
    auto canonical = platform::canonical_path(home);
    if (!canonical) return {};
    auto folder = open_start(*canonical);
    if (!folder) return {};
    HomeAttempt attempt{.trash = std::nullopt, .homeVolume = platform::on_same_volume(*folder->status, volume)};
    const Requirement requirement{volume};
    for (std::string_view name : {std::string_view(".local"), std::string_view("share"), std::string_view("Trash")}) {
        folder = descend(*folder, name, mode, requirement);
        if (!folder) return attempt;
        // Only a folder on the object's volume is ever taken on the way.
        attempt.homeVolume = true;
    }
    attempt.trash = finish(TrashKind::Home, std::move(*folder), {}, mode, requirement);
    return attempt;
}

std::optional<OpenTrash> volume_trash(int folderFd, Mode mode, const platform::Stat& volume) {
    auto mount = platform::mount_of_fd(folderFd);
    if (!mount || !platform::strict_path(mount->mount_point)) return std::nullopt;
    auto top = open_start(mount->mount_point);
    if (!top || !platform::on_same_volume(*top->status, volume)) return std::nullopt;
    const std::string uid = std::to_string(platform::effective_uid());
    const Requirement owned{volume, true};

    // The administrator's shared folder, only when it is sticky, so that no
    // user can take another's folder out of it.
    if (auto shared = platform::metadata_at(top->fd.get(), sharedTrashName);
        shared && (shared->mode & stickyBit) != 0) {
        if (auto sharedFolder = open_examined(*top, sharedTrashName, *shared, Requirement{volume})) {
            if (auto own = descend(*sharedFolder, uid, mode, owned)) {
                if (auto trash = finish(TrashKind::VolumeShared, std::move(*own), mount->mount_point, mode, owned)) {
                    return trash;
                }
            }
        }
    }
    auto own = descend(*top, std::string(privateTrashPrefix) + uid, mode, owned);
    if (!own) return std::nullopt;
    return finish(TrashKind::VolumePrivate, std::move(*own), mount->mount_point, mode, owned);
}

std::optional<OpenTrash> locate(std::string_view home, int folderFd, Mode mode) {
    auto volume = platform::metadata(folderFd);
    if (!volume) return std::nullopt;
    HomeAttempt homeAttempt = home_trash(home, mode, *volume);
    if (homeAttempt.trash) return std::move(homeAttempt.trash);
    // The home's volume has the home Trash and no other: where that cannot
    // be used (a link on the way to it, or in its place), a Trash at the
    // volume's top would hide the objects from the user's own Trash.
    if (homeAttempt.homeVolume) return std::nullopt;
    return volume_trash(folderFd, mode, *volume);
}

}  // namespace

std::string home_trash_path(std::string_view home) {
    return platform::child_path(home, homeTrashRelativePath);
}

std::string shared_trash_path(std::string_view topdir, ::uid_t uid) {
    return platform::child_path(platform::child_path(topdir, sharedTrashName), std::to_string(uid));
}

std::string private_trash_path(std::string_view topdir, ::uid_t uid) {
    return platform::child_path(topdir, std::string(privateTrashPrefix) + std::to_string(uid));
}

std::optional<OpenTrash> open_trash_for(std::string_view home, int folderFd) {
    return locate(home, folderFd, Mode::Create);
}

bool trash_usable_for(std::string_view home, int folderFd) {
    return locate(home, folderFd, Mode::Probe).has_value();
}

}  // namespace mvengine::trash_location
