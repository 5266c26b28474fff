// Overflow-checked byte arithmetic used wherever the engine adds allocated
// sizes: a total that cannot be represented is an error, never a wrapped value.
#pragma once

#include <cstdint>
#include <optional>

namespace mvengine::checked_byte_sum {

// a + b, or nothing when the sum passes the largest 64-bit value.
inline std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// a + b, held at the largest 64-bit value instead of overflowing; for totals
// that the interface says saturate.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

}  // namespace mvengine::checked_byte_sum
