// The running processes as the system's process table ("/proc") shows
// them, and the ordinary termination request sent to one through a handle on
// that very process (a pidfd), never through its bare number, which the
// system may have handed to another process in the meantime.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/descriptors.h"

namespace mvengine::platform {

// The system's process table, open. Move-only; used by one thread at a
// time.
class ProcessTable {
public:
    // Opens "/proc". A failure is returned: then which processes run is not
    // known.
    static PlatformResult<ProcessTable> open();

    // The numbers of the processes listed now, in the table's order. A
    // failure to read the table is returned.
    PlatformResult<std::vector<std::int32_t>> process_ids();

    // The absolute path of the executable process `pid` runs, from its
    // "exe" link. The system marks an executable removed or replaced since
    // the process started by appending " (deleted)" to the path; that mark
    // is taken off, so the path names where the executable was. `NotFound`
    // when the process has terminated (ended, or a zombie not yet reaped) or
    // runs no executable (a kernel thread); `PermissionDenied` when this
    // account may not examine it; `InvalidData` when the path is not
    // absolute or too long to be read whole; `InvalidInput` for a number
    // that cannot be a process's.
    PlatformResult<std::string> executable(std::int32_t pid) const;

private:
    explicit ProcessTable(UniqueFd fd) noexcept : fd_(std::move(fd)) {}

    UniqueFd fd_;
};

// A handle on one process. It keeps naming that process after it ended,
// even when another process has taken its number, so a request sent through
// it reaches that process or nobody. Move-only.
class ProcessHandle {
public:
    // Opens a handle on the process now numbered `pid`: `NotFound` when none
    // is, `InvalidInput` for a number that cannot be a process's, and the
    // system's error when handles are not available (then nothing can be
    // sent).
    static PlatformResult<ProcessHandle> open(std::int32_t pid);

    std::int32_t pid() const noexcept { return pid_; }

    // Sends SIGTERM, the ordinary termination request, to the process; the
    // process may handle or ignore it. `NotFound` when it has ended.
    PlatformResult<void> request_termination() const;

private:
    ProcessHandle(UniqueFd fd, std::int32_t pid) noexcept : fd_(std::move(fd)), pid_(pid) {}

    UniqueFd fd_;
    std::int32_t pid_ = 0;
};

}  // namespace mvengine::platform
