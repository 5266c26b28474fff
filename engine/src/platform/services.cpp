// The platform layer on Linux: the process and small services.
#include "platform/services.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <type_traits>
#include <vector>

#include "platform/descriptors.h"
#include "platform/machine_look.h"
#include "platform/status.h"
#include "platform/syscall_support.h"

namespace mvengine::platform {

using internal::CString;
using internal::has_nul;
using internal::injected_fault;
using internal::last_error;

::uid_t effective_uid() noexcept { return ::geteuid(); }

// A failed query, including one for a path holding a NUL byte, ends as false like a foreign owner
// does, so a caller cannot tell the two apart. A relative path is taken from the working
// directory.
bool owned_by_current_user(std::string_view path) {
    auto status = metadata_at(AT_FDCWD, path);
    return status && status->uid == ::geteuid();
}

bool can_write_and_search(std::string_view path) {
    if (has_nul(path)) return false;
    CString cpath(path);
    // Without AT_EACCESS the check would use the real user and group, while the rest of this layer
    // goes by the effective ones. Both bits are asked for because adding or removing a directory
    // entry needs write and search together.
    return ::faccessat(AT_FDCWD, cpath.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<std::string> local_time_text(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    struct tm local {};
    // localtime_r fills the caller's own structure, so threads converting times at once do not
    // overwrite each other. It gives null when the year does not fit an int.
    if (::localtime_r(&time, &local) == nullptr) return std::nullopt;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The fixed form is 19 characters: ten for the date, the "T" and eight for the time. Year
    // 10000 makes 20 and is refused. snprintf returns the length it wanted, so text cut to the
    // buffer fails here too.
    if (length != 19) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(length));
}

PlatformResult<void> random_bytes(std::span<std::byte> buffer) {
    // Checked before the first call, so a refused buffer is left as it was. An empty buffer
    // succeeds without a system call.
    if (buffer.size() > maxRandomBytes) return std::unexpected(PlatformError::invalid_input());
    while (!buffer.empty()) {
        // With no flags the call waits until the entropy pool is ready. It may fill less than
        // asked, so the loop goes on with the rest; a failure after that leaves the buffer partly
        // filled.
        const ::ssize_t count = ::getrandom(buffer.data(), buffer.size(), 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        buffer = buffer.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

namespace {

// Written only by the fork handler, in the child's own copy of memory, so the parent keeps false.
// A child forked by that child starts with true.
std::atomic<bool> forkedChild{false};

// Runs in the child before fork returns there. It only stores a flag, because a lock taken here
// could be held by a thread that does not exist in the child.
void mark_forked_child() noexcept {
    forkedChild.store(true, std::memory_order_relaxed);
}

// Registered when the program starts, before any pool has a thread.
const bool forkWatched = ::pthread_atfork(nullptr, nullptr, mark_forked_child) == 0;

}  // namespace

bool in_forked_child() noexcept {
    (void)forkWatched;
    // The child has a single thread when the flag is set, so nothing needs to be ordered against
    // it and a relaxed load is enough.
    return forkedChild.load(std::memory_order_relaxed);
}

std::optional<unsigned> usable_processors() noexcept {
    ::cpu_set_t set;
    CPU_ZERO(&set);
    // Process 0 means the calling thread, whose mask may differ from that of other threads. The
    // call also fails when the kernel's mask is larger than cpu_set_t.
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
    const int count = CPU_COUNT(&set);
    if (count <= 0) return std::nullopt;
    return static_cast<unsigned>(
        internal::processors_given(static_cast<std::size_t>(count), internal::this_processor_quota()));
}

PlatformResult<std::string> account_home() {
    if (int fault = injected_fault(SystemCall::AccountLookup, AT_FDCWD, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    // Entries are small; the bound only stops a lookup that keeps asking for
    // more from growing without end.
    constexpr std::size_t initialBuffer = 16 * 1024;
    // Doubling from 16 KiB reaches 16 MiB after ten rounds; an ERANGE at that size is given back
    // as the error.
    constexpr std::size_t maxBuffer = 16 * 1024 * 1024;
    std::vector<char> buffer(initialBuffer, '\0');
    while (true) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        // getpwuid_r returns its error number instead of leaving it in errno, so the result is
        // used below and not last_error().
        const int result = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE) {
            if (buffer.size() >= maxBuffer) return std::unexpected(PlatformError::from_errno(ERANGE));
            buffer.assign(buffer.size() * 2, '\0');
            continue;
        }
        if (result != 0) return std::unexpected(PlatformError::from_errno(result));
        // A result of 0 with no entry found means that the lookup worked but the account is
        // unknown; ENOENT stands for that.
        if (found == nullptr) return std::unexpected(PlatformError::from_errno(ENOENT));
        const std::string_view home = entry.pw_dir != nullptr ? entry.pw_dir : "";
        if (home.empty() || home.front() != '/') return std::unexpected(PlatformError::invalid_data());
        // The entry's strings lie in `buffer`, so the home is copied out before the buffer goes
        // away.
        return std::string(home);
    }
}

std::string system_thread_name(std::string_view name) {
    // The cut counts bytes and may split a multi-byte character. "morvane-status", 14 bytes, is
    // kept whole.
    return std::string(name.substr(0, std::min(name.size(), maxThreadNameBytes)));
}

PlatformResult<void> reserve_descriptor_slots(std::size_t count) {
    ::rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // F_DUPFD_CLOEXEC refuses a start at or above the soft limit. With a limit of 1,024 and a
        // count of 5,000 the slot asked for is 1,023, the last one allowed.
        count = std::min<std::size_t>(count, static_cast<std::size_t>(limit.rlim_cur));
    }
    // Zero must leave here, since `count - 1` below would wrap around.
    if (count == 0) return {};
    // Any open descriptor would do to be duplicated; O_PATH needs no read permission on the
    // folder. Both descriptors are closed on return.
    const UniqueFd open(::open("/", O_PATH | O_CLOEXEC));
    if (!open) return std::unexpected(last_error());
    // The lowest free descriptor at or above the last slot wanted: the table
    // is made to hold it, and keeps that size once it is closed.
    const UniqueFd high(::fcntl(open.get(), F_DUPFD_CLOEXEC, static_cast<int>(count - 1)));
    if (!high) return std::unexpected(last_error());
    return {};
}

PlatformResult<void> raise_descriptor_limit(std::size_t wanted) {
    ::rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::unexpected(last_error());
    // Only the soft limit is changed, which needs no privilege up to the hard one. With soft
    // 1,024, hard 4,096 and 10,000 wanted, it becomes 4,096.
    const ::rlim_t raised = std::min<::rlim_t>(static_cast<::rlim_t>(wanted), limit.rlim_max);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= raised) return {};
    limit.rlim_cur = raised;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::unexpected(last_error());
    return {};
}

PlatformResult<void> let_lock_waiters_spin(std::mutex& mutex) {
#ifdef __GLIBC__  // the adaptive kind is glibc's own
    // The handle is passed to pthread_mutex_init as it is, so it must point at the mutex itself.
    static_assert(std::is_same_v<std::mutex::native_handle_type, ::pthread_mutex_t*>);
    ::pthread_mutexattr_t attributes;
    if (int result = ::pthread_mutexattr_init(&attributes); result != 0) {
        return std::unexpected(PlatformError::from_errno(result));
    }
    int result = ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    // The mutex holds no resource of its own: made again in place, it is the
    // same object to every lock and condition variable that uses it after.
    if (result == 0) result = ::pthread_mutex_init(mutex.native_handle(), &attributes);
    ::pthread_mutexattr_destroy(&attributes);
    // Reached after the attributes are destroyed on either outcome. When setting the type failed,
    // the mutex was not touched.
    if (result != 0) return std::unexpected(PlatformError::from_errno(result));
    return {};
#else
    (void)mutex;
    return std::unexpected(PlatformError::unsupported());
#endif
}

PlatformResult<void> make_current_thread_batch() {
    // SCHED_BATCH accepts only the static priority 0, which the zeroed parameter holds.
    const ::sched_param none{};
    if (int result = ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none); result != 0) {
        return std::unexpected(PlatformError::from_errno(result));
    }
    return {};
}

PlatformResult<void> set_current_thread_name(std::string_view name) {
    const std::string cut = system_thread_name(name);
    // Checked after the cut: a NUL byte beyond the first 15 bytes does no harm, while one within
    // them would end the name early.
    if (has_nul(cut)) return std::unexpected(PlatformError::invalid_input());
    if (int result = ::pthread_setname_np(::pthread_self(), cut.c_str()); result != 0) {
        return std::unexpected(PlatformError::from_errno(result));
    }
    return {};
}

}  // namespace mvengine::platform
