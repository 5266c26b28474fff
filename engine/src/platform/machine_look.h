// The look at the machine that the platform layer's worker pools (the folder
// read-ahead and the shared status queries) size themselves and their work
// by: how many processors the process may use, how many of those the
// machine's other work leaves free, and whether a walking thread waits for
// the disk.
//
// Each judgement is a function of the texts the kernel gives (`/proc/stat`,
// `/proc/self/cgroup`, a control group's quota files, a thread's
// schedstat, the process's io counters) and of clocks, so that tests hand
// it those texts instead of reading the machine they run on; the calls that
// read the live machine are named "now" or "this". Not for use outside
// engine/src/platform/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volume.h"

namespace mvengine::platform::internal {

// ---------------------------------------------------------------------------
// The processors the process may use

// A small file of the kernel's, read whole: its text, or nothing when it is
// not there or cannot be read.
using KernelFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The processor time the process's control groups allow it, in processors
// (a quota of 150000 µs in every period of 100000 µs is 1.5): the smallest
// quota of the processor controller of each group the process is in and of
// every group above it up to its hierarchy's mount, for control groups v2
// ("cpu.max") and v1 ("cpu.cfs_quota_us" over "cpu.cfs_period_us") alike.
// `cgroups` is the text of /proc/self/cgroup, `mounts` the process's mounts
// (a container sees its own group as the root of its mount). Nothing when no
// group sets a quota; a file that is not there or cannot be read sets none.
std::optional<double> processor_quota(std::string_view cgroups, std::span<const MountEntry> mounts,
                                      const KernelFileReader& read);

// The processors a process of `affinity` processors (its affinity mask) may
// keep busy under `quota` (`processor_quota`): whole processors only, and at
// least one. A share of a processor is none to give a worker: beside the
// walk, it would only have the whole group throttled for the rest of each
// period.
std::size_t processors_given(std::size_t affinity, std::optional<double> quota) noexcept;

// The quota of this process's control groups now, read from the kernel.
std::optional<double> this_processor_quota();

// The processors this process may use now (`usable_processors`), looked at
// afresh at most once a second: for the size of the pools and their work.
std::size_t usable_cores() noexcept;

// ---------------------------------------------------------------------------
// The processors the machine's other work leaves free

// The time the processors `processors` (by number, ascending) stood idle,
// waiting for the disk included, in the clock ticks of `procStat` (the text
// of /proc/stat: a line "cpuN user nice system idle iowait ..." for each
// processor). Nothing when a processor has no line or its line cannot be
// read.
std::optional<std::uint64_t> idle_ticks(std::string_view procStat, std::span<const unsigned> processors) noexcept;

// One look at a process's processors: the monotonic clock, the time they
// stood idle (`idle_ticks`, in ticks of `tick` nanoseconds) and the
// process's own processor time, in nanoseconds.
struct ProcessorsLook {
    std::uint64_t clock = 0;
    std::uint64_t idleTicks = 0;
    std::uint64_t own = 0;
};

// How many of its `processors` the machine's other work left to the process
// between two looks, on average: those that stood idle and those the
// process kept busy itself (anything else ran other work). Nothing for a
// span shorter than a tick, where an idle processor may not have counted
// any time yet, or longer than a second, which says little of the present.
std::optional<double> processors_left_free(const ProcessorsLook& before, const ProcessorsLook& after,
                                           std::size_t processors, std::uint64_t tick) noexcept;

// How many read-ahead workers have a processor of their own beside the walk
// among `free` processors (`processors_left_free`, rounded), of which the
// process may use `given` (`processors_given`): none with fewer than two,
// where a worker would take the walk's own.
std::size_t workers_with_room(double free, std::size_t given) noexcept;

// The same for this process now, from the last look at its processors and
// a new one when that is old enough (looked at a second apart at most, or a
// new first look); nothing before a span could be judged.
std::optional<std::size_t> workers_with_room_now() noexcept;

// ---------------------------------------------------------------------------
// Whether a walking thread waits for the disk

// The scheduler's times of one thread, in nanoseconds: on a processor, and
// runnable but waiting for one; and the monotonic clock when they were read.
struct ThreadTimes {
    std::uint64_t running = 0;
    std::uint64_t queued = 0;
    std::uint64_t clock = 0;
};

// What the kernel says of one thread at one moment: the text of
// `/proc/thread-self/schedstat` ("running queued slices", nanoseconds and a
// count of the times the thread was given a processor) read before and
// again after its processor clock and the monotonic clock, all three
// nanoseconds.
struct ThreadTimesReading {
    std::string_view schedstatBefore;
    std::uint64_t processor = 0;
    std::uint64_t clock = 0;
    std::string_view schedstatAfter;
};

// The times of one reading: queued time from schedstat, running time from
// the processor clock (schedstat's own running field is brought up to date
// only at the scheduler's tick or a switch). Nothing when a text cannot be
// read, or when the thread left its processor between the two texts: the
// wait that followed is counted as queued only once it is back, so the
// reading would put it in the clock's span but not in the queued time, and
// a thread that only waited for a processor would look blocked.
std::optional<ThreadTimes> thread_times_from(const ThreadTimesReading& reading) noexcept;

// The calling thread's times now, from a reading taken while it kept its
// processor (tried a few times), or nothing when none could be had.
std::optional<ThreadTimes> this_thread_times() noexcept;

// Whether a thread whose times went from `before` to `after` spent at least
// `share` of that span blocked, neither on a processor nor waiting for one:
// for a walk, nearly always waiting for the disk. A span too short to judge,
// or too long to be one stretch of a walk, answers nothing.
std::optional<bool> mostly_blocked(const ThreadTimes& before, const ThreadTimes& after,
                                   double share) noexcept;

// Whether a walk found blocked for a share of its time since its last look
// (`blocked`, as `mostly_blocked` answers) waits for the disk: only when the
// process read from a disk meanwhile, its bytes read (`/proc/self/io`) gone
// from `readBefore` to `readNow`. On a virtual machine whose host is busy
// with other work, the time the host takes the processor away counts in the
// walk's own clocks neither as running nor as queued, and looks blocked; a
// warm walk reads nothing from the disk, however blocked it looks. When the
// bytes read are not known, the blocked share alone decides.
bool waits_for_the_disk(std::optional<bool> blocked, std::optional<std::uint64_t> readBefore,
                        std::optional<std::uint64_t> readNow) noexcept;

// `look`, the walking thread's times at its last look, with `pause` (the
// time its thread spent outside the walk between two steps) left out of
// the span that follows: parked between two calls of its caller, or busy
// with the caller's own work, it was not waiting for the disk.
ThreadTimes without_pause(ThreadTimes look, std::uint64_t pause) noexcept;

// Whether the calling thread's walk spent at least `share` of its time since
// its last look blocked, while the process read from a disk (the thread's
// first look answers no), and looks again from now.
bool this_walk_waits_for_the_disk(double share) noexcept;

// A step of the walk on the calling thread began, or ended: the time between
// two steps is left out of its look at the disk (`without_pause`).
void walk_step_began() noexcept;
void walk_step_ended() noexcept;

}  // namespace mvengine::platform::internal
