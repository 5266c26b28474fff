// Overflow-checked unsigned 64-bit arithmetic for the engine's counters and
// byte totals: a result that cannot be represented is either refused (the
// checked forms answer nothing) or held at the largest value (the saturating
// forms, for totals the interface says saturate), never wrapped.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace mvengine::checked {

inline constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// a + b, or nothing when the sum passes the largest 64-bit value.
inline std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// a × b, or nothing when the product passes the largest 64-bit value.
inline std::optional<std::uint64_t> multiply(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

// a + b, held at the largest 64-bit value instead of overflowing.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return add(a, b).value_or(largest);
}

// a × b, held at the largest 64-bit value instead of overflowing.
inline std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) noexcept {
    return multiply(a, b).value_or(largest);
}

}  // namespace mvengine::checked
