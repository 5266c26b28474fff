// What an engine may do, and the checked byte arithmetic that callers share
// with the engine so their totals agree with its own.
#pragma once

#include <cstdint>
#include <span>

#include "MVEngine/EngineError.h"

namespace mvengine {

struct Capabilities {
    bool scan = true;
    bool trash = false;
    bool permanentDelete = false;

    bool operator==(const Capabilities&) const = default;
};

// The sum of `bytes` in list order; `ByteOverflow` at the first addition that
// would pass the largest 64-bit value. An empty list sums to 0.
EngineResult<std::uint64_t> checkedByteSum(std::span<const std::uint64_t> bytes);

}  // namespace mvengine
