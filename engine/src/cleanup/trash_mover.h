// How the item executor moves one checked object to the Trash. The
// production mover writes the freedesktop.org Trash itself (native_trash.h);
// tests put movers of their own in its place through the cleanup
// configuration.
//
// The executor hands over the object as it walked it: the descriptor of the
// parent folder it opened and checked, and the object's name in it. A mover
// acts relative to that descriptor and never through the path again, so a
// folder swapped for a symbolic link after the check cannot redirect the
// move; the path is only what the Trash records as the original location.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mvengine::execute {

// Why one move failed.
enum class MoveErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    Busy,
    Unsupported,
    TimedOut,
    Other,
};

struct MoveError {
    MoveErrorKind kind = MoveErrorKind::Other;
    std::string message;  // for `Other`: what failed, for diagnostics only

    bool operator==(const MoveError&) const = default;
};

// The object to move, as the executor walked and checked it.
struct MoveSubject {
    std::string_view path;  // absolute original location, raw bytes
    int parent_fd = -1;     // the walked parent folder
    std::string_view name;  // the object's name in that folder
};

// Where a moved object now lies.
struct Destination {
    std::string path;  // absolute
    // The folder that holds it, when the mover has it open: the executor
    // reads what arrived through it rather than walking the path again.
    // Owned by the mover and valid until its next call.
    int folder_fd = -1;

    bool operator==(const Destination&) const = default;
};

// The destination, or nothing when the mover cannot tell.
using MoveResult = std::expected<std::optional<Destination>, MoveError>;

class TrashMover {
public:
    virtual ~TrashMover() = default;
    // Whether a Trash exists, or can be made, for the object at `path` on
    // the object's own volume. Changes nothing.
    virtual bool trash_available(std::string_view path) = 0;
    // Moves the object to the Trash.
    virtual MoveResult trash(const MoveSubject& subject) = 0;
    // The run that used the mover has ended: whatever the mover kept open
    // for it (its Trash folders) is closed, so that nothing holds a volume
    // busy between runs and the next run finds its Trash afresh.
    virtual void run_ended() {}
};

}  // namespace mvengine::execute
