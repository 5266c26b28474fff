#include "MVCore/foundation/ByteSize.h"

#include <cmath>
#include <limits>

namespace mvcore {

namespace {

constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
constexpr double bytesPerMegabyte = 1'000'000.0;
// 2^64: the first double that no longer fits the count.
constexpr double beyondMaxBytes = 18446744073709551616.0;

}  // namespace

ByteSize ByteSize::megabytes(double x) {
    if (!(x > 0)) return zero;
    const double rounded = std::round(x * bytesPerMegabyte);  // halves away from zero
    // Converting a double at or beyond 2^64 to the count is undefined, so the
    // largest size stands for every constant outside the type.
    if (rounded >= beyondMaxBytes) return ByteSize{maxBytes};
    return ByteSize{static_cast<std::uint64_t>(rounded)};
}

double ByteSize::megabytes() const {
    return static_cast<double>(bytes) / bytesPerMegabyte;
}

double ByteSize::fraction(ByteSize total) const {
    if (total.bytes == 0) return 0;
    return static_cast<double>(bytes) / static_cast<double>(total.bytes);
}

ByteSize& ByteSize::operator+=(ByteSize other) {
    *this = *this + other;
    return *this;
}

ByteSize operator+(ByteSize a, ByteSize b) {
    const std::uint64_t sum = a.bytes + b.bytes;
    return ByteSize{sum < a.bytes ? maxBytes : sum};
}

ByteSize operator-(ByteSize a, ByteSize b) {
    return ByteSize{a.bytes >= b.bytes ? a.bytes - b.bytes : 0};
}

ByteSize operator*(ByteSize size, std::int64_t n) {
    if (n <= 0) return ByteSize::zero;
    const auto factor = static_cast<std::uint64_t>(n);
    if (size.bytes > maxBytes / factor) return ByteSize{maxBytes};
    return ByteSize{size.bytes * factor};
}

inline namespace literals {

ByteSize operator""_MB(unsigned long long n) {
    return ByteSize::megabytes(static_cast<double>(n));
}

ByteSize operator""_MB(long double x) {
    return ByteSize::megabytes(static_cast<double>(x));
}

}  // namespace literals

}  // namespace mvcore
