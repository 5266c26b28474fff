// The look at the machine the worker pools size themselves by: the
// processors a process may use under its affinity mask and its control
// groups' quota, the room the machine's other work leaves on them, and
// whether a walk waits for the disk. Each judgement is given the kernel's
// texts, so that neither the machine the tests run on nor how busy it is
// decides.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_look.h"
#include "platform/volume.h"

namespace mvengine::platform {
namespace {

using internal::KernelFileReader;

// A reader of the files in `files`, and of no other.
KernelFileReader reader_of(const std::map<std::string, std::string>& files) {
    return [files](const std::string& path) -> std::optional<std::string> {
        const auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
}

constexpr const char* hostVersion2 =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
constexpr const char* hybrid =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
constexpr const char* containerVersion1 =
    "620 610 0:40 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid,nodev,noexec,relatime master:18 - "
    "cgroup cgroup rw,cpu,cpuacct\n";
constexpr const char* containerVersion2 = "620 610 0:40 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup2 rw\n";
constexpr const char* hostBelowItsRoot =
    "620 610 0:40 /docker/abc /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup2 rw\n";
constexpr const char* spacedMountPoint =
    "30 23 0:26 / /sys/fs/cgroup\\040two rw,relatime - cgroup2 cgroup2 rw\n";

// The processors a process may keep busy: its affinity mask, and fewer under
// a quota its own control group, or one above it, sets, for either version
// of control groups and as a container sees them; whole processors, at
// least one; a quota that cannot be read, or is not one, sets none.
TEST(MachineLookTest, TheProcessorsGivenAreTheAffinityMaskUnderTheGroupsQuota) {
    struct Case {
        const char* what;
        const char* cgroups;
        const char* mountinfo;
        std::map<std::string, std::string> files;
        std::size_t affinity;
        std::size_t given;
    };
    const std::string session = "/sys/fs/cgroup/user.slice/session-2.scope";
    const Case cases[] = {
        {"no quota", "0::/user.slice/session-2.scope\n", hostVersion2,
         {{session + "/cpu.max", "max 100000\n"}, {"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}}, 15, 15},
        {"a quota of one processor", "0::/user.slice/session-2.scope\n", hostVersion2,
         {{session + "/cpu.max", "100000 100000\n"}}, 15, 1},
        {"a processor and a half is one", "0::/user.slice/session-2.scope\n", hostVersion2,
         {{session + "/cpu.max", "150000 100000\n"}}, 15, 1},
        {"half a processor is still one", "0::/user.slice/session-2.scope\n", hostVersion2,
         {{session + "/cpu.max", "50000 100000\n"}}, 15, 1},
        {"a quota above the affinity mask", "0::/user.slice/session-2.scope\n", hostVersion2,
         {{session + "/cpu.max", "400000 100000\n"}}, 2, 2},
        {"the group above sets it", "0::/user.slice/session-2.scope\n", hostVersion2,
         {{session + "/cpu.max", "max 100000\n"}, {"/sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"}}, 15, 3},
        {"the smaller of the group's and the one's above", "0::/user.slice/session-2.scope\n", hostVersion2,
         {{session + "/cpu.max", "200000 50000\n"}, {"/sys/fs/cgroup/user.slice/cpu.max", "600000 100000\n"}},
         15, 4},
        {"a container's own group is its mount's root", "0::/\n", containerVersion2,
         {{"/sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 15, 2},
        {"a container that sees the host's path below its mount's root", "0::/docker/abc\n", hostBelowItsRoot,
         {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 15, 1},
        {"version 1, processor controllers mounted together", "4:cpu,cpuacct:/docker/abc\n", containerVersion1,
         {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         15, 2},
        {"version 1 without a quota", "4:cpu,cpuacct:/docker/abc\n", containerVersion1,
         {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         15, 15},
        {"both versions side by side, version 1 holding the processors", "1:cpu:/morvane\n40:memory:/morvane\n0::/\n",
         hybrid,
         {{"/sys/fs/cgroup/cpu/morvane/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpu/morvane/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/memory/morvane/cpu.cfs_quota_us", "100000\n"}},
         15, 1},
        {"a hierarchy without the processor controller is passed over", "40:memory:/morvane\n", hybrid,
         {{"/sys/fs/cgroup/memory/morvane/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/memory/morvane/cpu.cfs_period_us", "100000\n"}},
         15, 15},
        {"a mount point with a space in it", "0::/a\n", spacedMountPoint,
         {{"/sys/fs/cgroup two/a/cpu.max", "100000 100000\n"}}, 15, 1},
        {"quota files that cannot be read", "0::/user.slice/session-2.scope\n", hostVersion2, {}, 15, 15},
        {"a quota that is not one", "0::/user.slice/session-2.scope\n", hostVersion2,
         {{session + "/cpu.max", "one 100000\n"}}, 15, 15},
        {"a period of nothing", "0::/user.slice/session-2.scope\n", hostVersion2,
         {{session + "/cpu.max", "100000 0\n"}}, 15, 15},
        {"no control groups at all", "", "", {}, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mounts = parse_mountinfo(c.mountinfo);
        ASSERT_TRUE(mounts.has_value());
        const std::optional<double> quota = internal::processor_quota(c.cgroups, *mounts, reader_of(c.files));
        EXPECT_EQ(internal::processors_given(c.affinity, quota), c.given);
    }
}

// The idle time of the processors asked for, and of no others; a processor
// the text does not list, or a line that is not the kernel's, is not known.
TEST(MachineLookTest, TheIdleTimeOfTheProcessorsAskedFor) {
    const std::string text =
        "cpu  900 0 90 5000 40 0 9 3 0 0\n"
        "cpu0 100 0 10 1000 10 0 1 1 0 0\n"
        "cpu1 200 0 20 2000 20 0 2 1 0 0\n"
        "cpu3 300 0 30 3000 30 0 3 1 0 0\n"
        "intr 12345 0 0\n";
    struct Case {
        const char* what;
        std::vector<unsigned> processors;
        std::optional<std::uint64_t> idle;
    };
    const Case cases[] = {
        {"one processor, waiting for the disk counted as idle", {1}, 2020},
        {"two of them", {0, 3}, 4040},
        {"all of them", {0, 1, 3}, 6060},
        {"a processor without a line", {2}, std::nullopt},
        {"one listed and one not", {0, 2}, std::nullopt},
        {"beyond the last line", {0, 7}, std::nullopt},
        {"none asked for", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(internal::idle_ticks(text, c.processors), c.idle);
    }
    EXPECT_EQ(internal::idle_ticks("cpu0 100 0 10\n", std::vector<unsigned>{0}), std::nullopt) << "too few fields";
    EXPECT_EQ(internal::idle_ticks("cpu0 1 0 1 x 0\n", std::vector<unsigned>{0}), std::nullopt) << "not a number";
}

// /proc/stat as it reads after `ticks[i]` ticks of idle time of processor i
// beyond a common start, on a machine of `ticks.size()` processors.
std::string proc_stat(const std::vector<std::uint64_t>& ticks) {
    std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        text += "cpu" + std::to_string(i) + " 5000 10 700 " + std::to_string(90000 + ticks[i]) + " 30 0 4 2 0 0\n";
    }
    return text + "intr 1 2 3\nctxt 99\n";
}

// The read-ahead workers get the processors of the process's own that
// stand idle, or that it keeps busy itself, beside the walk: busy work on
// those processors leaves them none, busy work on processors it may not use
// takes none from them, a quota gives no more than it allows, and a span
// too short or too long for the kernel's count of idle ticks is not judged.
TEST(MachineLookTest, WorkersGetTheRoomOnTheProcessesOwnProcessors) {
    constexpr std::uint64_t ms = 1'000'000;
    constexpr std::uint64_t tick = 10 * ms;
    struct Case {
        const char* what;
        std::vector<unsigned> processors;  // the affinity mask
        std::vector<std::uint64_t> idle;   // ticks each of the machine's processors stood idle
        std::uint64_t own;                 // the process's processor time
        std::uint64_t span;
        std::size_t given;
        std::optional<std::size_t> room;
    };
    const std::vector<unsigned> all15 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const std::vector<unsigned> first8 = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<std::uint64_t> walkAlone15 = {0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    const Case cases[] = {
        {"fifteen idle processors, the walk alone", all15, walkAlone15, 40 * ms, 40 * ms, 15, 14},
        {"the walk and fourteen workers on every processor", all15, std::vector<std::uint64_t>(15, 0), 600 * ms,
         40 * ms, 15, 14},
        {"fifteen busy loops beside the walk", all15, std::vector<std::uint64_t>(15, 0), 20 * ms, 40 * ms, 15, 0},
        {"a build's four jobs beside the walk", all15, {0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 40 * ms,
         40 * ms, 15, 10},
        {"eight of fifteen, eight busy loops on the same eight", first8, std::vector<std::uint64_t>(15, 0),
         20 * ms, 40 * ms, 8, 0},
        {"eight of fifteen, busy loops on the other seven only", first8,
         {0, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0}, 40 * ms, 40 * ms, 8, 7},
        {"eight of fifteen, four busy loops among them", first8, {0, 0, 0, 0, 0, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0},
         40 * ms, 40 * ms, 8, 3},
        {"two processors, a busy loop beside the walk", {0, 1}, {0, 0, 4, 4}, 40 * ms, 40 * ms, 2, 0},
        {"two idle processors", {0, 1}, {0, 4, 4, 4}, 40 * ms, 40 * ms, 2, 1},
        {"an idle machine under a quota of two", all15, walkAlone15, 40 * ms, 40 * ms, 2, 1},
        {"an idle machine under a quota of one", all15, walkAlone15, 40 * ms, 40 * ms, 1, 0},
        {"the host took the processors", first8, std::vector<std::uint64_t>(8, 0), 0, 40 * ms, 8, 0},
        {"one tick, the shortest span judged", all15, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 10 * ms,
         10 * ms, 15, 14},
        {"shorter than a tick", all15, walkAlone15, 5 * ms, 5 * ms, 15, std::nullopt},
        {"longer than a second", all15, walkAlone15, 40 * ms, 1500 * ms, 15, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::uint64_t> before =
            internal::idle_ticks(proc_stat(std::vector<std::uint64_t>(c.idle.size(), 0)), c.processors);
        const std::optional<std::uint64_t> after = internal::idle_ticks(proc_stat(c.idle), c.processors);
        ASSERT_TRUE(before && after);
        const internal::ProcessorsLook first{.clock = 7000 * ms, .idleTicks = *before, .own = 300 * ms};
        const internal::ProcessorsLook second{.clock = 7000 * ms + c.span, .idleTicks = *after, .own = 300 * ms + c.own};
        const std::optional<double> free =
            internal::processors_left_free(first, second, c.processors.size(), tick);
        ASSERT_EQ(free.has_value(), c.room.has_value());
        if (free) {
            EXPECT_EQ(internal::workers_with_room(*free, c.given), *c.room) << *free << " free";
        }
    }
    const internal::ProcessorsLook look{.clock = 7000 * ms, .idleTicks = 50, .own = 300 * ms};
    EXPECT_EQ(internal::processors_left_free(look, {.clock = 6900 * ms, .idleTicks = 60, .own = 310 * ms}, 2, tick),
              std::nullopt)
        << "the clock gone back";
    EXPECT_EQ(internal::processors_left_free(look, {.clock = 7100 * ms, .idleTicks = 40, .own = 310 * ms}, 2, tick),
              std::nullopt)
        << "another machine's idle time";
}

// A walk waits for the disk when it spends a good share of its time neither
// on a processor nor queued for one; queued time (a machine busy with other
// work) is no waiting for the disk.
TEST(MachineLookTest, AWalkWaitsForTheDiskOnlyWhenItIsBlocked) {
    using internal::mostly_blocked;
    using internal::ThreadTimes;
    constexpr std::uint64_t ms = 1'000'000;
    const ThreadTimes start{.running = 5 * ms, .queued = 2 * ms, .clock = 1000 * ms};
    struct Case {
        const char* what;
        ThreadTimes after;
        double share;
        std::optional<bool> blocked;
    };
    const Case cases[] = {
        {"all on a processor", {.running = 105 * ms, .queued = 2 * ms, .clock = 1100 * ms}, 0.2, false},
        {"queued behind other work", {.running = 35 * ms, .queued = 72 * ms, .clock = 1100 * ms}, 0.2, false},
        {"blocked for half", {.running = 55 * ms, .queued = 2 * ms, .clock = 1100 * ms}, 0.2, true},
        {"blocked for a tenth, entering",
         {.running = 95 * ms, .queued = 2 * ms, .clock = 1100 * ms},
         0.2,
         false},
        {"blocked for a tenth, staying",
         {.running = 95 * ms, .queued = 2 * ms, .clock = 1100 * ms},
         0.05,
         true},
        {"coarse running time past the clock",
         {.running = 110 * ms, .queued = 2 * ms, .clock = 1100 * ms},
         0.2,
         false},
        {"too short to judge",
         {.running = 5 * ms, .queued = 2 * ms, .clock = 1000 * ms + ms / 2},
         0.2,
         std::nullopt},
        {"parked between two calls",
         {.running = 6 * ms, .queued = 2 * ms, .clock = 4000 * ms},
         0.2,
         std::nullopt},
        {"clock gone backwards", {.running = 6 * ms, .queued = 2 * ms, .clock = 900 * ms}, 0.2, std::nullopt},
        {"another thread's times",
         {.running = 1 * ms, .queued = 2 * ms, .clock = 1100 * ms},
         0.2,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mostly_blocked(start, c.after, c.share), c.blocked);
    }
}

// Blocked without a read from the disk is a host taking the processor away
// (a virtual machine's steal time), not a wait for the disk: the workers,
// which would then take the walk's own processor, stay parked.
TEST(MachineLookTest, AWalkBlockedWithoutReadingFromTheDiskDoesNotWaitForIt) {
    using internal::waits_for_the_disk;
    constexpr std::uint64_t mib = 1u << 20;
    struct Case {
        const char* what;
        std::optional<bool> blocked;
        std::optional<std::uint64_t> readBefore;
        std::optional<std::uint64_t> readNow;
        bool waits;
    };
    const Case cases[] = {
        {"blocked while reading", true, 3 * mib, 5 * mib, true},
        {"blocked, nothing read", true, 3 * mib, 3 * mib, false},
        {"blocked, the bytes read not known", true, std::nullopt, std::nullopt, true},
        {"blocked, the first look at the bytes read", true, std::nullopt, 3 * mib, true},
        {"running while reading", false, 3 * mib, 5 * mib, false},
        {"too short to judge", std::nullopt, 3 * mib, 5 * mib, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(waits_for_the_disk(c.blocked, c.readBefore, c.readNow), c.waits);
    }
}

// A thread that only ran (and at most waited for a processor) was not
// blocked, however short the span: its own times say so to within far less
// than a look's share, not to within the scheduler's tick. The readings are
// given, so that neither the kernel at hand nor how busy the machine is
// decides: a walk of 1.5 ms spans on a kernel of 250 ticks a second, whose
// schedstat running field moves only at a tick (read that way, two spans in
// three are judged blocked), and spans of a busy machine, the first as
// recorded on one.
TEST(MachineLookTest, AThreadThatOnlyRanIsNotJudgedBlocked) {
    using internal::mostly_blocked;
    using internal::thread_times_from;
    using internal::ThreadTimes;
    using internal::ThreadTimesReading;
    constexpr std::uint64_t ms = 1'000'000;
    const auto times_of = [](const ThreadTimesReading& reading) {
        const std::optional<ThreadTimes> times = thread_times_from(reading);
        if (!times) ADD_FAILURE() << "not read: " << reading.schedstatBefore;
        return times.value_or(ThreadTimes{});
    };

    // The walk on the ticking kernel: the processor clock moves with the
    // span, the running field by 4 ms at the ticks between 3 and 4.5 ms and
    // between 7.5 and 9 ms.
    const std::string fields[] = {"120000000 3000000 40", "120000000 3000000 40", "120000000 3000000 40",
                                  "124000000 3000000 40", "124000000 3000000 40", "124000000 3000000 40",
                                  "128000000 3000000 40"};
    std::vector<ThreadTimes> walk;
    for (std::size_t look = 0; look < std::size(fields); ++look) {
        walk.push_back(times_of({.schedstatBefore = fields[look],
                                 .processor = 121 * ms + look * 1'490'000,
                                 .clock = 5000 * ms + look * 1'500'000,
                                 .schedstatAfter = fields[look]}));
    }
    for (std::size_t look = 1; look < walk.size(); ++look) {
        SCOPED_TRACE(::testing::Message() << "walk span " << look);
        EXPECT_EQ(mostly_blocked(walk[look - 1], walk[look], 0.2), false);
    }

    struct Span {
        const char* what;
        ThreadTimesReading before;
        ThreadTimesReading after;
        std::optional<bool> blocked;
    };
    const Span spans[] = {
        {"ran all along",
         {"18120869 41455524 6", 18'128'494, 1'373'601'910'121, "18120869 41455524 6"},
         {"19626249 41455524 6", 19'633'333, 1'373'603'415'121, "19626249 41455524 6"},
         false},
        {"queued behind other work for most of it",
         {"16245725 41455524 6", 16'618'854, 1'373'600'400'933, "16245725 41455524 6"},
         {"17368012 44957048 7", 17'371'880, 1'373'604'900'933, "17368012 44957048 7"},
         false},
        {"blocked reading a folder",
         {"20748252 44957048 7", 20'780'654, 1'373'608'064'176, "20748252 44957048 7"},
         {"21097701 44957048 8", 21'101'032, 1'373'609'570'015, "21097701 44957048 8"},
         true},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(span.what);
        EXPECT_EQ(mostly_blocked(times_of(span.before), times_of(span.after), 0.2), span.blocked);
    }
}

// A reading the scheduler cuts through (the thread loses its processor
// between schedstat and the clocks) counts the wait in the clock's span but
// not yet in the queued time, which the kernel adds only when the thread is
// back: on a busy machine a span that only ran and waited for a processor
// then looks blocked. Such a reading is refused and taken again; an
// unreadable text is refused too. Recorded on a busy machine: the thread
// lost its processor for 4.5 ms between schedstat and the clocks.
TEST(MachineLookTest, AReadingTheSchedulerCutsThroughIsTakenAgain) {
    using internal::mostly_blocked;
    using internal::thread_times_from;
    using internal::ThreadTimesReading;
    const ThreadTimesReading before{"14987984 36951655 5", 15'476'483, 1'373'594'754'351,
                                    "14987984 36951655 5"};
    const ThreadTimesReading cut{"16238360 36951655 5", 16'245'514, 1'373'600'373'871, "16245725 41455524 6"};
    const ThreadTimesReading again{"16245725 41455524 6", 16'618'854, 1'373'600'400'933,
                                   "16245725 41455524 6"};
    ASSERT_TRUE(thread_times_from(before).has_value());
    // Taken as it reads, the cut reading would make the span blocked.
    const internal::ThreadTimes asRead{
        .running = cut.processor, .queued = 36'951'655, .clock = cut.clock};
    EXPECT_EQ(mostly_blocked(*thread_times_from(before), asRead, 0.2), true);
    EXPECT_EQ(thread_times_from(cut), std::nullopt);
    ASSERT_TRUE(thread_times_from(again).has_value());
    EXPECT_EQ(mostly_blocked(*thread_times_from(before), *thread_times_from(again), 0.2), false);

    for (const char* text : {"", "16245725 41455524", "running queued slices", "-1 2 3"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(thread_times_from({text, 1, 1, text}), std::nullopt);
    }
}

// The reading of the running thread itself is whole: its times move forward.
TEST(MachineLookTest, TheThreadsOwnTimesAreRead) {
    const std::optional<internal::ThreadTimes> first = internal::this_thread_times();
    ASSERT_TRUE(first.has_value());
    const std::optional<internal::ThreadTimes> second = internal::this_thread_times();
    ASSERT_TRUE(second.has_value());
    EXPECT_GT(second->clock, first->clock);
    EXPECT_GE(second->running, first->running);
    EXPECT_GE(second->queued, first->queued);
}

// The time a walk's thread spends outside the walk between two steps (its
// caller parked it, or did its own work) is left out: a walk that ran
// without blocking beside such pauses is not waiting for the disk.
TEST(MachineLookTest, PausesBetweenStepsAreNotWaitsForTheDisk) {
    using internal::mostly_blocked;
    using internal::ThreadTimes;
    using internal::without_pause;
    constexpr std::uint64_t ms = 1'000'000;
    const ThreadTimes look{.running = 5 * ms, .queued = 2 * ms, .clock = 1000 * ms};
    // 60 ms on a processor, 40 ms parked between two calls of the caller.
    const ThreadTimes after{.running = 65 * ms, .queued = 2 * ms, .clock = 1100 * ms};
    EXPECT_EQ(mostly_blocked(look, after, 0.2), true);
    EXPECT_EQ(mostly_blocked(without_pause(look, 40 * ms), after, 0.2), false);
    EXPECT_EQ(mostly_blocked(without_pause(look, 40 * ms), after, 0.05), false);
}

}  // namespace
}  // namespace mvengine::platform
