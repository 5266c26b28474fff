// The production Trash mover: moves one checked object into the
// freedesktop.org Trash of its own volume, where file managers list it and
// can put it back.
//
// For each object it first creates "info/<name>.trashinfo" exclusively,
// holding the original location ("Path", percent-encoded; relative to the
// volume's top folder in a volume Trash) and the deletion date, and only
// then renames the object, relative to the parent folder the executor walked,
// into "files/<name>" without replacing anything there. A name that is taken
// in either folder gets the next of "<name>.2", "<name>.3", …. A failed move
// takes its ".trashinfo" back. Nothing is ever copied: an object whose volume
// has no usable Trash is not moved.
//
// Within one run the mover keeps the Trash folders it opened (one per
// volume) and the account home it looked up, and checks before each use
// that the folders are still linked; the run's end closes them, so nothing
// holds a volume busy between runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/trash_location.h"
#include "cleanup/trash_mover.h"
#include "platform/errors.h"

namespace mvengine::execute {

class NativeTrash final : public TrashMover {
public:
    // `home` is the account home whose Trash takes objects of its volume;
    // without one, the account database's home is looked up at every use.
    explicit NativeTrash(std::optional<std::string> home = std::nullopt) : home_(std::move(home)) {}

    bool trash_available(std::string_view path) override;
    MoveResult trash(const MoveSubject& subject) override;
    void run_ended() override;

private:
    // The Trash opened for one volume (by mount id) during the run.
    struct OpenedTrash {
        std::uint64_t mount_id = 0;
        trash_location::OpenTrash trash;
    };

    // The home, looked up once a run when none was given. Holds the mutex.
    std::optional<std::string> home_locked();
    // The run's Trash of the volume of `folderFd` (a folder whose status is
    // `folder`), opened when needed. Holds the mutex.
    const trash_location::OpenTrash* trash_locked(const std::string& home, int folderFd,
                                                  std::uint64_t mountId);

    const std::optional<std::string> home_;
    // Runs never overlap; the mutex only keeps a misuse from racing.
    std::mutex mutex_;
    std::optional<std::string> looked_up_home_;  // guarded by mutex_
    std::vector<OpenedTrash> opened_;            // guarded by mutex_
};

// The error of a failed system call as a move error: ENOENT is `NotFound`;
// EPERM and EACCES `PermissionDenied`; EBUSY and ETXTBSY `Busy`; EROFS,
// EXDEV (another volume), ENOTSUP and ENOSYS `Unsupported`; any other error
// `Other` with the message "errno" and the number.
MoveError move_error_for(const platform::PlatformError& error);

// The "[Trash Info]" text of an object moved from `path`, deleted at the
// local time `deletionDate` ("YYYY-MM-DDThh:mm:ss"). `topdir` is the mount
// point of a volume Trash (empty for the home trash): the location is then
// written relative to it when the object lies below it.
std::string trash_info_text(std::string_view path, std::string_view topdir, std::string_view deletionDate);

// `bytes` percent-encoded as a URL path: every byte but the unreserved
// characters and "/" becomes "%XX".
std::string percent_encoded(std::string_view bytes);

// The name of the `attempt`th try (1 is the first) to place `name` in a
// Trash: the name itself, then "<name>.<attempt>", with the name shortened
// (at a character boundary) as far as the ".trashinfo" beside it needs.
std::string trash_name(std::string_view name, unsigned attempt);

}  // namespace mvengine::execute
