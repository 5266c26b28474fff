// Status queries of many names of one directory at once.
//
// Linux has no call that lists a directory together with the status of its
// entries, so a bulk read pairs `getdents64` with one `statx` per name. Those
// queries are independent of each other, and on a warm cache almost all of
// their time is the kernel's name lookup, so a large batch may be shared
// between the calling thread and a few status workers of the process. The
// caller answers every query it can claim itself and waits for a worker only
// while that worker's query is in flight, for a few microseconds at most: a
// query held longer (its worker was taken off its processor) the caller
// answers itself. Workers sleep between batches. Small batches, a process
// limited to one processor, and times when the workers answer too little to
// pay for waking them (a busy machine) leave the caller alone. Not for use
// outside engine/src/platform/.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/status.h"

namespace mvengine::platform::internal {

// One name to examine and, once the batch is done, its status: present when
// the query succeeded, absent when it failed (the caller queries the name
// again and meets the failure itself).
struct StatusRequest {
    std::string_view name;  // terminated by a NUL just after its last byte
    std::optional<Stat> status;
};

// The status of each request's name relative to `dirfd`, without following a
// final link. Returns when every request has its answer.
void status_batch(int dirfd, std::span<StatusRequest> requests);

// Whether the caller shares its next batch or answers it alone. Sharing pays
// when a shared batch takes clearly less time per query than the caller
// alone takes. After a few shared batches in a row that did not (the
// processors were busy with other work, or woke the workers too late), the
// caller answers a run of batches alone, which also measures its own pace
// afresh, before it tries again. The first such run is short: a processor
// taken for a moment (a window drawing a frame beside the walk) must not keep
// the workers out for longer than it was busy. Each run that follows another
// without a paying batch between them is twice as long, up to a ceiling, so
// that a machine that stays busy is seldom tried.
class SharingPace {
public:
    static constexpr double payingShare = 0.8;
    static constexpr std::uint32_t fruitlessLimit = 4;
    static constexpr std::uint32_t shortestPause = 16;
    static constexpr std::uint32_t longestPause = 256;

    // True when the next batch is to be shared; a batch answered alone during
    // a pause counts towards its end.
    bool share_next() noexcept;
    void note_alone(std::chrono::nanoseconds elapsed, std::size_t queries) noexcept;
    void note_shared(std::chrono::nanoseconds elapsed, std::size_t queries) noexcept;

private:
    std::uint32_t fruitless_ = 0;
    std::uint32_t paused_ = 0;
    std::uint32_t nextPause_ = shortestPause;
    double aloneNanos_ = 0;  // 0 until the first batch answered alone
};

}  // namespace mvengine::platform::internal
