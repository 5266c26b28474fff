// The size type of every presentation record: a byte count whose arithmetic
// saturates instead of wrapping, so a total shown on screen is never a
// wrapped-around small number. Sizes written as constants in the program
// count decimal megabytes (`5_MB` is 5,000,000 bytes); counts from the
// engine or stored data go into `bytes` as they are.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace mvcore {

struct ByteSize {
    std::uint64_t bytes = 0;

    static const ByteSize zero;

    // x decimal megabytes, rounded to the nearest byte with halves away from
    // zero; zero or less (and not a number) gives `zero`, and anything at or
    // beyond 2^64 bytes the largest size.
    static ByteSize megabytes(double x);

    // bytes / 1,000,000.
    double megabytes() const;

    // bytes / total.bytes; 0 when the total is 0.
    double fraction(ByteSize total) const;

    ByteSize& operator+=(ByteSize other);

    friend ByteSize operator+(ByteSize a, ByteSize b);
    friend ByteSize operator-(ByteSize a, ByteSize b);         // stops at 0
    friend ByteSize operator*(ByteSize size, std::int64_t n);  // negative n counts as 0

    bool operator==(const ByteSize&) const = default;
    auto operator<=>(const ByteSize&) const = default;
};

inline constexpr ByteSize ByteSize::zero{};

inline namespace literals {
// n decimal megabytes, computed in 64-bit floating point as the float form.
ByteSize operator""_MB(unsigned long long n);
ByteSize operator""_MB(long double x);
}  // namespace literals

}  // namespace mvcore

template <>
struct std::hash<mvcore::ByteSize> {
    std::size_t operator()(mvcore::ByteSize size) const noexcept {
        return std::hash<std::uint64_t>{}(size.bytes);
    }
};
