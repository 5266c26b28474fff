// The core's point in time. Always UTC; nothing in the core turns a date into
// local time or reads the process locale.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace mvcore {

using Date = std::chrono::system_clock::time_point;

// Whole seconds since the epoch of `date`, truncated toward zero.
inline std::int64_t secondsSinceEpoch(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

// The point in time `secs` seconds after the epoch (the engine's times). The
// clock counts finer than seconds, so a count beyond the dates it holds
// stops at the earliest or the latest one instead of wrapping.
inline Date dateFromSeconds(std::int64_t secs) {
    using Ticks = Date::duration;
    constexpr std::int64_t latest = std::chrono::duration_cast<std::chrono::seconds>(Ticks::max()).count();
    constexpr std::int64_t earliest = std::chrono::duration_cast<std::chrono::seconds>(Ticks::min()).count();
    return Date{std::chrono::duration_cast<Ticks>(std::chrono::seconds{std::clamp(secs, earliest, latest)})};
}

}  // namespace mvcore
