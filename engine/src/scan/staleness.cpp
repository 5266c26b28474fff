/*
 * Sorts a scan's age into one of four verdicts: no scan, clock behind, fresh or stale. The
 * threshold is compared in seconds, and the rounded day count only goes along with the verdict.
 */
#include "scan/staleness.h"

#include <algorithm>
#include <limits>

namespace mvengine {

namespace staleness {

std::uint32_t ageDays(std::uint64_t ageSecs) noexcept {
    const std::uint64_t days = ageSecs / secondsPerDay;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::min(days, largest));
}

std::uint64_t threshold_secs(std::uint32_t staleDays) noexcept {
    // A zero setting would keep any result fresh for ever; count it as one day.
    return std::uint64_t{std::max(staleDays, std::uint32_t{1})} * secondsPerDay;
}

}  // namespace staleness

ScanStaleness scanStaleness(std::optional<std::uint64_t> lastScanSecs, std::uint64_t nowSecs,
                            std::uint32_t staleDays) noexcept {
    if (!lastScanSecs) return ScanStalenessNoScan{};
    // Must come before the subtraction, which is unsigned and would wrap to a huge age.
    if (nowSecs < *lastScanSecs) return ScanStalenessClockBehind{};
    const std::uint64_t ageSecs = nowSecs - *lastScanSecs;
    const std::uint32_t days = staleness::ageDays(ageSecs);
    // With staleDays 7, an age of 604,799 seconds is fresh at 6 days and 604,800 is stale at 7.
    if (ageSecs < staleness::threshold_secs(staleDays)) return ScanStalenessFresh{.ageDays = days};
    return ScanStalenessStale{.ageDays = days};
}

}  // namespace mvengine
