#include "platform/machine_look.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/descriptors.h"
#include "platform/services.h"
#include "platform/syscall_support.h"

namespace mvengine::platform::internal {

namespace {

std::uint64_t monotonic_ns() noexcept {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

constexpr std::uint64_t nanosPerSecond = 1'000'000'000;

// The words of `text` between `separator`s, empty ones left out.
std::vector<std::string_view> words(std::string_view text, char separator) {
    std::vector<std::string_view> found;
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        const std::string_view word = text.substr(0, at);
        if (!word.empty()) found.push_back(word);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return found;
}

template <class Number>
bool whole_number(std::string_view text, Number& value) noexcept {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The text of a quota file without its line's end.
std::string_view trimmed(std::string_view text) noexcept {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

// The quota of one group, in processors, or nothing when it sets none.
std::optional<double> quota_of_group(const std::string& group, bool version2, const KernelFileReader& read) {
    std::uint64_t quota = 0;
    std::uint64_t period = 0;
    if (version2) {
        // "max 100000" (none) or "150000 100000".
        const std::optional<std::string> text = read(group + "/cpu.max");
        if (!text) return std::nullopt;
        const std::vector<std::string_view> fields = words(trimmed(*text), ' ');
        if (fields.size() != 2 || !whole_number(fields[0], quota) || !whole_number(fields[1], period)) {
            return std::nullopt;
        }
    } else {
        // "-1" (none) or "150000", over "100000".
        const std::optional<std::string> quotaText = read(group + "/cpu.cfs_quota_us");
        const std::optional<std::string> periodText = read(group + "/cpu.cfs_period_us");
        if (!quotaText || !periodText || !whole_number(trimmed(*quotaText), quota) ||
            !whole_number(trimmed(*periodText), period)) {
            return std::nullopt;
        }
    }
    if (quota == 0 || period == 0) return std::nullopt;
    return static_cast<double>(quota) / static_cast<double>(period);
}

// The folder of the group at `path` (as /proc/self/cgroup names it) under
// `mount`, or nothing when the mount does not reach it.
std::optional<std::string> group_folder(const MountEntry& mount, std::string_view path) {
    std::string_view below = path;
    if (mount.root != "/") {
        if (!path.starts_with(mount.root)) return std::nullopt;
        below = path.substr(mount.root.size());
        if (!below.empty() && below.front() != '/') return std::nullopt;
    }
    while (!below.empty() && below.back() == '/') below.remove_suffix(1);
    std::string folder = mount.mount_point;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") folder.clear();
    folder += below;
    return folder.empty() ? std::string("/") : folder;
}

// Whether `mount` holds the hierarchy of a line of /proc/self/cgroup whose
// controllers are `controllers` (empty for control groups v2).
bool holds_hierarchy(const MountEntry& mount, std::string_view controllers) {
    if (controllers.empty()) return mount.file_system_type == "cgroup2";
    if (mount.file_system_type != "cgroup") return false;
    const std::vector<std::string_view> options = words(mount.super_options, ',');
    return std::find(options.begin(), options.end(), "cpu") != options.end();
}

// The processors of the calling thread's affinity mask, by number.
std::vector<unsigned> affinity_processors() {
    ::cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<unsigned> processors;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return processors;
    for (unsigned processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &set)) processors.push_back(processor);
    }
    return processors;
}

}  // namespace

std::optional<double> processor_quota(std::string_view cgroups, std::span<const MountEntry> mounts,
                                      const KernelFileReader& read) {
    std::optional<double> smallest;
    for (const std::string_view line : words(cgroups, '\n')) {
        // "hierarchy:controllers:path"; v1 lists its controllers ("cpu,cpuacct"), v2 none.
        const std::size_t first = line.find(':');
        const std::size_t last = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (last == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, last - first - 1);
        const std::string_view path = line.substr(last + 1);
        if (!controllers.empty()) {
            const std::vector<std::string_view> names = words(controllers, ',');
            if (std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
        }
        for (const MountEntry& mount : mounts) {
            if (!holds_hierarchy(mount, controllers)) continue;
            const std::optional<std::string> folder = group_folder(mount, path);
            if (!folder) continue;
            // The group and each above it, up to the mount's own folder.
            std::string group = *folder;
            while (true) {
                const std::optional<double> quota = quota_of_group(group, controllers.empty(), read);
                if (quota && (!smallest || *quota < *smallest)) smallest = quota;
                if (group.size() <= mount.mount_point.size()) break;
                const std::size_t slash = group.rfind('/');
                if (slash == std::string::npos || slash < mount.mount_point.size()) break;
                group.resize(std::max<std::size_t>(slash, 1));
            }
            break;
        }
    }
    return smallest;
}

std::size_t processors_given(std::size_t affinity, std::optional<double> quota) noexcept {
    if (!quota) return affinity;
    const double whole = std::floor(*quota);
    const std::size_t allowed = whole < 1.0 ? 1 : static_cast<std::size_t>(std::min(whole, 1e6));
    return std::min(affinity, allowed);
}

std::optional<double> this_processor_quota() {
    try {
        auto cgroups = read_kernel_file("/proc/self/cgroup");
        if (!cgroups) return std::nullopt;
        auto mounts = read_mounts();
        if (!mounts) return std::nullopt;
        return processor_quota(*cgroups, *mounts, [](const std::string& path) -> std::optional<std::string> {
            auto text = read_kernel_file(path);
            if (!text) return std::nullopt;
            return std::move(*text);
        });
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::size_t usable_cores() noexcept {
    // The affinity mask and the quota change seldom (a group's quota set
    // anew, the mask narrowed), and reading the quota opens several files.
    static std::atomic<std::size_t> cores{0};
    static std::atomic<std::uint64_t> lookedAt{0};
    const std::uint64_t now = monotonic_ns();
    const std::uint64_t last = lookedAt.load(std::memory_order_relaxed);
    if (cores.load(std::memory_order_relaxed) == 0 || now - last >= nanosPerSecond) {
        const std::optional<unsigned> usable = usable_processors();
        cores.store(usable ? *usable : std::max(1u, std::thread::hardware_concurrency()),
                    std::memory_order_relaxed);
        lookedAt.store(now, std::memory_order_relaxed);
    }
    return cores.load(std::memory_order_relaxed);
}

std::optional<std::uint64_t> idle_ticks(std::string_view procStat, std::span<const unsigned> processors) noexcept {
    if (processors.empty()) return std::nullopt;
    std::uint64_t idle = 0;
    std::size_t next = 0;  // the first processor of `processors` not yet found
    while (!procStat.empty() && next < processors.size()) {
        const std::size_t end = procStat.find('\n');
        const std::string_view line = procStat.substr(0, end);
        procStat = end == std::string_view::npos ? std::string_view() : procStat.substr(end + 1);
        // "cpuN user nice system idle iowait irq softirq steal ..."; the
        // line of all processors together is "cpu " and is passed over.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        const std::size_t space = line.find(' ');
        unsigned number = 0;
        if (space == std::string_view::npos || !whole_number(line.substr(3, space - 3), number)) {
            return std::nullopt;
        }
        if (number < processors[next]) continue;
        if (number > processors[next]) return std::nullopt;  // a processor without a line
        std::string_view fields = line.substr(space);
        std::uint64_t values[5] = {};
        for (std::uint64_t& value : values) {
            while (!fields.empty() && fields.front() == ' ') fields.remove_prefix(1);
            const std::size_t after = fields.find(' ');
            if (!whole_number(fields.substr(0, after), value)) return std::nullopt;
            fields = after == std::string_view::npos ? std::string_view() : fields.substr(after);
        }
        idle += values[3] + values[4];
        ++next;
    }
    if (next < processors.size()) return std::nullopt;
    return idle;
}

std::optional<double> processors_left_free(const ProcessorsLook& before, const ProcessorsLook& after,
                                           std::size_t processors, std::uint64_t tick) noexcept {
    if (after.clock <= before.clock || after.idleTicks < before.idleTicks || after.own < before.own ||
        processors == 0 || tick == 0) {
        return std::nullopt;
    }
    const std::uint64_t span = after.clock - before.clock;
    if (span < tick || span > nanosPerSecond) return std::nullopt;
    const double idle = static_cast<double>(after.idleTicks - before.idleTicks) * static_cast<double>(tick);
    const double own = static_cast<double>(after.own - before.own);
    return std::min(static_cast<double>(processors), (idle + own) / static_cast<double>(span));
}

std::size_t workers_with_room(double free, std::size_t given) noexcept {
    if (given < 2 || !(free >= 0)) return 0;
    const std::size_t usable = std::min(given, static_cast<std::size_t>(std::lround(std::min(free, 1e6))));
    return usable > 0 ? usable - 1 : 0;
}

namespace {

// The process's looks at its processors, shared by every walking thread:
// the room is the machine's, not a walk's. Guarded by its mutex but for the
// verdict, which a walk reads while another looks.
struct ProcessorsWatch {
    std::mutex mutex;
    UniqueFd stat;  // /proc/stat, kept open: opening it walks its path every time
    std::optional<ProcessorsLook> last;
    std::vector<unsigned> processors;
    std::size_t given = 0;
    std::uint64_t processorsAt = 0;
    // The workers the last span judged had room, or `notJudged`.
    static constexpr std::size_t notJudged = SIZE_MAX;
    std::atomic<std::size_t> verdict{notJudged};
};

// Never torn down: a walk may still look while the program exits.
ProcessorsWatch& processors_watch() {
    static ProcessorsWatch& watch = *new ProcessorsWatch;
    return watch;
}

std::uint64_t clock_tick() noexcept {
    static const std::uint64_t tick = [] {
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        return perSecond > 0 ? nanosPerSecond / static_cast<std::uint64_t>(perSecond) : nanosPerSecond / 100;
    }();
    return tick;
}

// Once a span has been judged, the next look waits this many ticks: an idle
// processor's time is counted in whole ticks, so over a few ticks the count
// of free processors is off by a fraction of one at most.
constexpr std::uint64_t ticksBetweenLooks = 4;

std::optional<ProcessorsLook> look_at_processors(ProcessorsWatch& watch, std::uint64_t now) noexcept {
    if (!watch.stat) {
        auto fd = open_raw(AT_FDCWD, "/proc/stat", O_RDONLY, 0);
        if (!fd) return std::nullopt;
        watch.stat = std::move(*fd);
    }
    // The processors' lines come first, a few dozen bytes each.
    char text[16384];
    const ::ssize_t count = ::pread(watch.stat.get(), text, sizeof text, 0);
    if (count <= 0) return std::nullopt;
    const std::optional<std::uint64_t> idle =
        idle_ticks(std::string_view(text, static_cast<std::size_t>(count)), watch.processors);
    ::timespec own{};
    if (!idle || ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) != 0) return std::nullopt;
    return ProcessorsLook{.clock = now,
                          .idleTicks = *idle,
                          .own = static_cast<std::uint64_t>(own.tv_sec) * nanosPerSecond +
                                 static_cast<std::uint64_t>(own.tv_nsec)};
}

}  // namespace

std::optional<std::size_t> workers_with_room_now() noexcept {
    ProcessorsWatch& watch = processors_watch();
    const auto verdict = [&watch]() -> std::optional<std::size_t> {
        const std::size_t room = watch.verdict.load(std::memory_order_relaxed);
        return room == ProcessorsWatch::notJudged ? std::nullopt : std::optional(room);
    };
    std::unique_lock lock(watch.mutex, std::try_to_lock);
    // Another walk is looking: the last verdict will do.
    if (!lock.owns_lock()) return verdict();
    const std::uint64_t now = monotonic_ns();
    const std::uint64_t tick = clock_tick();
    const bool judged = verdict().has_value();
    if (watch.last && now - watch.last->clock < (judged ? ticksBetweenLooks : 1) * tick) return verdict();
    try {
        if (watch.processors.empty() || now - watch.processorsAt >= nanosPerSecond) {
            std::vector<unsigned> processors = affinity_processors();
            // Idle times of other processors say nothing of these.
            if (processors != watch.processors) watch.last.reset();
            watch.processors = std::move(processors);
            watch.given = usable_cores();
            watch.processorsAt = now;
        }
    } catch (const std::bad_alloc&) {
        watch.verdict.store(0, std::memory_order_relaxed);
        return 0;
    }
    const std::optional<ProcessorsLook> look = look_at_processors(watch, now);
    if (!look) {
        // Processors whose idle time cannot be read have no room known.
        watch.last.reset();
        watch.verdict.store(0, std::memory_order_relaxed);
        return 0;
    }
    const std::optional<double> free =
        watch.last ? processors_left_free(*watch.last, *look, watch.processors.size(), tick) : std::nullopt;
    watch.last = look;
    // A first look, or one long after the last, is judged at the next.
    watch.verdict.store(free ? workers_with_room(*free, watch.given) : ProcessorsWatch::notJudged,
                        std::memory_order_relaxed);
    return verdict();
}

// ---------------------------------------------------------------------------
// The walking thread's own times

namespace {

// A small file of the kernel's that a walking thread reads at every look,
// kept open by that thread and read from its start each time: opening it
// walks its path, which cost more than all the rest of a look.
struct KernelText {
    const char* path;
    UniqueFd fd{};
};

// The text of `file` (one read), NUL-terminated in `text`; false when it
// cannot be read.
template <std::size_t N>
bool read_kernel_text(KernelText& file, char (&text)[N]) noexcept {
    if (!file.fd) {
        auto fd = open_raw(AT_FDCWD, file.path, O_RDONLY, 0);
        if (!fd) return false;
        file.fd = std::move(*fd);
    }
    const ::ssize_t count = ::pread(file.fd.get(), text, N - 1, 0);
    if (count <= 0) return false;
    text[count] = '\0';
    return true;
}

thread_local KernelText threadSchedstat{"/proc/thread-self/schedstat"};
thread_local KernelText processIo{"/proc/self/io"};

// The bytes the process has read from disks ("read_bytes: N" in its io
// file), or nothing when the kernel does not say.
std::optional<std::uint64_t> process_read_bytes() noexcept {
    char text[512];
    if (!read_kernel_text(processIo, text)) return std::nullopt;
    constexpr std::string_view key = "read_bytes: ";
    const std::string_view all(text);
    const std::size_t at = all.find(key);
    if (at == std::string_view::npos || (at > 0 && all[at - 1] != '\n')) return std::nullopt;
    const char* const begin = all.data() + at + key.size();
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(begin, all.data() + all.size(), bytes);
    if (error != std::errc() || end == begin) return std::nullopt;
    return bytes;
}

// Schedstat's three fields: running and queued nanoseconds, and how many
// times the thread was given a processor.
struct Schedstat {
    std::uint64_t queued = 0;
    std::uint64_t slices = 0;
};

std::optional<Schedstat> schedstat_of(std::string_view text) noexcept {
    std::uint64_t fields[3] = {};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (std::uint64_t& field : fields) {
        while (at < end && *at == ' ') ++at;
        const auto [next, error] = std::from_chars(at, end, field);
        if (error != std::errc() || next == at) return std::nullopt;
        at = next;
    }
    return Schedstat{.queued = fields[1], .slices = fields[2]};
}

// The walking thread's times at its last look (a walk may move between
// threads from one call to the next; each judges its own stretches), and
// the bytes the process had read then.
thread_local std::optional<ThreadTimes> walkTimesAtLook;
thread_local std::optional<std::uint64_t> readAtLook;
// When the walking thread last ended a step of the walk; 0 before its first.
thread_local std::uint64_t walkStepEndedAt = 0;

}  // namespace

std::optional<ThreadTimes> thread_times_from(const ThreadTimesReading& reading) noexcept {
    const std::optional<Schedstat> before = schedstat_of(reading.schedstatBefore);
    const std::optional<Schedstat> after = schedstat_of(reading.schedstatAfter);
    if (!before || !after || before->slices != after->slices) return std::nullopt;
    // The running time is the thread's processor clock, not schedstat's first
    // field: the kernel brings that one up to date only at a tick or a switch,
    // so a thread that ran all along reads up to a tick short, which over a
    // look's few milliseconds looks like a wait for the disk.
    return ThreadTimes{.running = reading.processor, .queued = after->queued, .clock = reading.clock};
}

std::optional<ThreadTimes> this_thread_times() noexcept {
    // A busy machine takes the processor away now and then; a reading it
    // cuts through is taken again.
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        char before[96];
        char after[96];
        if (!read_kernel_text(threadSchedstat, before)) return std::nullopt;
        ::timespec processor{};
        if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &processor) != 0) return std::nullopt;
        const std::uint64_t clock = monotonic_ns();
        if (!read_kernel_text(threadSchedstat, after)) return std::nullopt;
        const std::optional<ThreadTimes> times = thread_times_from(ThreadTimesReading{
            .schedstatBefore = before,
            .processor = static_cast<std::uint64_t>(processor.tv_sec) * nanosPerSecond +
                         static_cast<std::uint64_t>(processor.tv_nsec),
            .clock = clock,
            .schedstatAfter = after,
        });
        if (times) return times;
    }
    return std::nullopt;
}

std::optional<bool> mostly_blocked(const ThreadTimes& before, const ThreadTimes& after,
                                   double share) noexcept {
    // Shorter than this, a single slow call decides; longer, the thread was
    // most likely parked between two calls of a walk.
    constexpr std::uint64_t shortest = 1'000'000;
    constexpr std::uint64_t longest = 2'000'000'000;
    if (after.clock <= before.clock || after.running < before.running || after.queued < before.queued) {
        return std::nullopt;
    }
    const std::uint64_t span = after.clock - before.clock;
    if (span < shortest || span > longest) return std::nullopt;
    const std::uint64_t busy = (after.running - before.running) + (after.queued - before.queued);
    const std::uint64_t blocked = busy >= span ? 0 : span - busy;
    return static_cast<double>(blocked) >= share * static_cast<double>(span);
}

bool waits_for_the_disk(std::optional<bool> blocked, std::optional<std::uint64_t> readBefore,
                        std::optional<std::uint64_t> readNow) noexcept {
    if (!blocked.value_or(false)) return false;
    if (!readBefore || !readNow) return true;
    return *readNow > *readBefore;
}

ThreadTimes without_pause(ThreadTimes look, std::uint64_t pause) noexcept {
    look.clock += pause;
    return look;
}

bool this_walk_waits_for_the_disk(double share) noexcept {
    const std::optional<ThreadTimes> now = this_thread_times();
    if (!now) return false;
    const std::optional<bool> blocked =
        walkTimesAtLook ? mostly_blocked(*walkTimesAtLook, *now, share) : std::nullopt;
    walkTimesAtLook = now;
    const std::optional<std::uint64_t> readNow = process_read_bytes();
    const bool waiting = waits_for_the_disk(blocked, readAtLook, readNow);
    readAtLook = readNow;
    return waiting;
}

void walk_step_began() noexcept {
    if (walkStepEndedAt == 0 || !walkTimesAtLook) return;
    const std::uint64_t now = monotonic_ns();
    if (now > walkStepEndedAt) walkTimesAtLook = without_pause(*walkTimesAtLook, now - walkStepEndedAt);
}

void walk_step_ended() noexcept {
    walkStepEndedAt = monotonic_ns();
}

}  // namespace mvengine::platform::internal
