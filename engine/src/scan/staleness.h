// The staleness verdict on a scan's age: whole days of age against a threshold
// in days that can never be zero.
#pragma once

#include <cstdint>

#include "MVEngine/ScanSessions.h"

namespace mvengine::staleness {

inline constexpr std::uint64_t secondsPerDay = 86'400;

// Whole days of an age in seconds, rounded down; the largest 32-bit value when
// the days do not fit.
std::uint32_t ageDays(std::uint64_t ageSecs) noexcept;

// The age in seconds from which results are stale: max(staleDays, 1) days.
// Fits 64 bits for every 32-bit day count.
std::uint64_t threshold_secs(std::uint32_t staleDays) noexcept;

}  // namespace mvengine::staleness
