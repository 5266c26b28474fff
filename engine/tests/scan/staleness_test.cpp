/*
 * Checks how the age of the last scan is judged against a threshold in days, at the seconds where
 * the verdict changes. A table pairs each input with its expected verdict and one test runs
 * through it, naming the row in any failure. A second test calls the arithmetic helpers directly
 * with extreme values, where a narrower product or an uncapped day count would go wrong.
 */
#include "scan/staleness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace mvengine {
namespace {

constexpr std::uint64_t day = 86'400;
constexpr std::uint64_t scanTime = 1'700'000'000;
constexpr std::uint64_t u64max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t u32max = std::numeric_limits<std::uint32_t>::max();

struct StalenessCase {
    const char* what;
    std::optional<std::uint64_t> lastScanSecs;
    std::uint64_t nowSecs;
    std::uint32_t staleDays;
    ScanStaleness expected;
};

// Age is counted in whole days, rounded down, and the threshold itself is already stale: with 7
// days, an age of 604,799 seconds is fresh at 6 days and 604,800 is stale at 7. A threshold of 0
// is raised to 1, since otherwise a scan made this very second would be stale.
const StalenessCase stalenessCases[] = {
    {"no scan", std::nullopt, scanTime, 7, ScanStalenessNoScan{}},
    {"no scan whatever the clock says", std::nullopt, 0, 0, ScanStalenessNoScan{}},
    {"scan one second in the future", scanTime, scanTime - 1, 7, ScanStalenessClockBehind{}},
    {"scan at the largest time, clock at zero", u64max, 0, 7, ScanStalenessClockBehind{}},
    {"just scanned", scanTime, scanTime, 7, ScanStalenessFresh{0}},
    {"threshold 0 counts as 1: last fresh second", scanTime, scanTime + day - 1, 0, ScanStalenessFresh{0}},
    {"threshold 0 counts as 1: first stale second", scanTime, scanTime + day, 0, ScanStalenessStale{1}},
    {"threshold 0, age 0", scanTime, scanTime, 0, ScanStalenessFresh{0}},
    {"threshold 1 behaves as threshold 0", scanTime, scanTime + day, 1, ScanStalenessStale{1}},
    {"7 days less one second", scanTime, scanTime + 7 * day - 1, 7, ScanStalenessFresh{6}},
    {"exactly 7 days", scanTime, scanTime + 7 * day, 7, ScanStalenessStale{7}},
    {"well past 7 days", scanTime, scanTime + 30 * day + 5, 7, ScanStalenessStale{30}},
    {"largest threshold keeps a long age fresh", 0, 100'000 * day, u32max, ScanStalenessFresh{100'000}},
    {"largest threshold, first stale second", 0, std::uint64_t{u32max} * day, u32max, ScanStalenessStale{u32max}},
    {"age in days capped at the 32-bit maximum", 0, u64max, 7, ScanStalenessStale{u32max}},
    {"first day count above 32 bits is capped", 0, (std::uint64_t{u32max} + 1) * day, 7,
     ScanStalenessStale{u32max}},
};

TEST(ScanStalenessTest, VerdictsAtTheBoundaries) {
    for (const auto& c : stalenessCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scanStaleness(c.lastScanSecs, c.nowSecs, c.staleDays), c.expected);
    }
}

// The largest threshold is 4,294,967,295 days, or 371,085,174,288,000 seconds, which needs a
// 64-bit product.
TEST(ScanStalenessTest, ThresholdArithmeticNeverWraps) {
    EXPECT_EQ(staleness::threshold_secs(0), day);
    EXPECT_EQ(staleness::threshold_secs(u32max), std::uint64_t{u32max} * day);
    EXPECT_EQ(staleness::ageDays(u64max), u32max);
    EXPECT_EQ(staleness::ageDays(day - 1), 0u);
}

}  // namespace
}  // namespace mvengine
