/*
 * Adds the counts in order and gives up at the first sum that does not fit; an empty span sums to
 * 0.
 */
#include "common/checked_byte_sum.h"

#include "MVEngine/Capabilities.h"

namespace mvengine {

EngineResult<std::uint64_t> checkedByteSum(std::span<const std::uint64_t> bytes) {
    std::uint64_t total = 0;
    for (std::uint64_t value : bytes) {
        auto next = checked::add(total, value);
        if (!next) return std::unexpected(EngineError::ByteOverflow);
        total = *next;
    }
    return total;
}

}  // namespace mvengine
