// Sleeping on and waking a 32-bit word, for the platform layer's own worker
// threads: a sleeper costs nothing while it waits and wakes only when told
// (or at its time limit). Not for use outside engine/src/platform/.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

namespace mvengine::platform::internal {

// Sleeps while `word` holds `expected`, at most `wait` when one is given. It
// may return early (a signal, a wake meant for another sleeper): the caller
// looks at the word again.
inline void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                       std::optional<std::chrono::nanoseconds> wait = std::nullopt) noexcept {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    ::timespec timeout{};
    if (wait) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*wait);
        timeout = {.tv_sec = static_cast<::time_t>(seconds.count()),
                   .tv_nsec = static_cast<long>((*wait - seconds).count())};
    }
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
                    wait ? &timeout : nullptr, nullptr, 0);
}

// Wakes at most `count` sleepers on `word`.
inline void futex_wake(std::atomic<std::uint32_t>& word, int count) noexcept {
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr,
                    0);
}

}  // namespace mvengine::platform::internal
