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

#include <cstddef>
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

}  // namespace mvengine::platform::internal
