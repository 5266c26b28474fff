// The process and small services: the account, random bytes and thread names.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include <cstddef>
#include <mutex>

#include "platform/errors.h"

namespace mvengine::platform {

// The process and small services

::uid_t effective_uid() noexcept;

// True when the path's owner (not following a final link) is the effective
// user; false on any failure.
bool owned_by_current_user(std::string_view path);

// True when the process may write and search the path; false on any failure
// and for a path holding a NUL byte.
bool can_write_and_search(std::string_view path);

// The calendar time of `seconds` since the epoch in the system's time zone,
// as "YYYY-MM-DDThh:mm:ss" (no zone, as the freedesktop Trash writes its
// deletion dates); nothing when the time cannot be converted.
std::optional<std::string> local_time_text(std::int64_t seconds);

// Fills the buffer from the system's entropy source; more than 256 bytes is
// `InvalidInput`.
inline constexpr std::size_t maxRandomBytes = 256;
PlatformResult<void> random_bytes(std::span<std::byte> buffer);

// The home folder of the effective user, from the account database (never
// from the environment): `NotFound` when the account has no entry,
// `InvalidData` when its home is empty or not absolute.
PlatformResult<std::string> account_home();

// How many processors the calling thread may keep busy: those of its
// affinity mask, which `taskset` and a container's processor set narrow, and
// fewer when its control group's processor quota gives fewer (whole
// processors, at least one); nothing when the system does not say.
std::optional<unsigned> usable_processors() noexcept;

// True in a child this process forked. The child holds only the thread that
// forked: the worker threads of the process's pools are not in it, and the
// locks and wake-ups they share hold whatever state a parent's thread left
// them in, so a pool must not be used there (its caller works alone).
bool in_forked_child() noexcept;

// Linux keeps at most 15 bytes of a thread's name.
inline constexpr std::size_t maxThreadNameBytes = 15;
// The name as the system keeps it: cut to 15 bytes.
std::string system_thread_name(std::string_view name);
// Names the calling thread (cut to 15 bytes).
PlatformResult<void> set_current_thread_name(std::string_view name);

// Makes room in the process's descriptor table for descriptors numbered
// below `count` (at most the process's limit), at once. The table grows as
// descriptors are opened, doubling each time, and in a process of several
// threads each growth waits until every processor has passed a quiescent
// point: 10 to 35 ms on a virtual machine, in the middle of whatever opened
// the descriptor. For a pool about to keep many folders open. The table
// never shrinks, so a later call for as many costs nothing.
PlatformResult<void> reserve_descriptor_slots(std::size_t count);

// Raises the process's soft limit on open files to `wanted`, as far as its
// hard limit allows; never lowers it. For a pool that keeps many folders
// open: a desktop session's usual soft limit (1,024) is far below the hard
// limit it allows. The processes the program starts inherit the new limit.
PlatformResult<void> raise_descriptor_limit(std::size_t wanted);

// Makes `mutex`, neither held nor waited on, one whose waiters try again for
// a moment before they sleep. A lock that many threads take for a few
// hundred nanoseconds at a time is then nearly always passed on to a thread
// still trying, so the thread that lets it go seldom has a sleeper to wake:
// with a sleeper, each release is a system call, and a wake-up of another
// processor, on the releasing thread. `Unsupported` where the system's
// mutex has no such kind; the mutex is then as it was.
PlatformResult<void> let_lock_waiters_spin(std::mutex& mutex);

// Makes the calling thread batch work for the scheduler (SCHED_BATCH, which
// any thread may choose for itself): woken, it does not take the processor
// from the thread running there, but waits for one or moves to one that is
// idle. For helpers that a thread wakes and goes on beside.
PlatformResult<void> make_current_thread_batch();

}  // namespace mvengine::platform
