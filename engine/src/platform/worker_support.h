// Internals shared by the platform layer's worker pools (the shared status
// queries and the folder read-ahead). Not for use outside engine/src/platform/.
#pragma once

#include <cstddef>
#include <optional>
#include <thread>

#include "platform/services.h"

namespace mvengine::platform::internal {

// The processors this process may run on (its affinity mask, which
// containers and `taskset` narrow), or the online ones when that is unknown.
inline std::size_t usable_cores() noexcept {
    if (const std::optional<unsigned> usable = usable_processors()) return *usable;
    return std::thread::hardware_concurrency();
}

// The machine's online processors, those of other processes included.
inline std::size_t online_cores() noexcept {
    return std::thread::hardware_concurrency();
}

}  // namespace mvengine::platform::internal
