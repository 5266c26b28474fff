/*
 * Checks how the time left in a scan is worked out and put into words. Some tests pass counted
 * bytes, elapsed time and used bytes to make and compare the stage and fraction that come back,
 * some build an estimate by hand and check only its caption, and others run both steps in a row.
 * The expected seconds follow elapsed * (1 - fraction) / fraction.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/store/ScanEstimate.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using Stage = ScanEstimate::Stage;

constexpr std::uint64_t used = 1'000'000'000;  // bytes the volume uses

// Cuts off any part of a byte, so share(0.25) is 250'000'000. A fraction above 1 is allowed and
// stands for more bytes counted than the volume uses.
std::uint64_t share(double fraction) {
    return static_cast<std::uint64_t>(fraction * static_cast<double>(used));
}

TEST(ScanEstimateTest, NoEstimateWithoutBothByteFigures) {
    EXPECT_EQ(ScanEstimate::make(std::nullopt, 60s, used), std::nullopt);
    EXPECT_EQ(ScanEstimate::make(share(0.5), 60s, std::nullopt), std::nullopt);
    EXPECT_EQ(ScanEstimate::make(share(0.5), 60s, 0), std::nullopt);
    // Zero counted bytes is still a figure, so the result is a default estimate and not nullopt,
    // which is kept for a missing or zero figure.
    EXPECT_EQ(ScanEstimate::make(0, 0ms, 1), ScanEstimate{})
        << "before the warm-up, even with nothing counted";
}

TEST(ScanEstimateTest, StagesFollowTheWarmUpAndTheFraction) {
    struct Case {
        std::string name;
        std::uint64_t allocated;
        std::chrono::milliseconds elapsed;
        ScanEstimate expected;
    };
    // The 100.9 s row expects 100 * 0.75 / 0.25 = 300, so elapsed time is cut to whole seconds
    // first; 100.9 would give 302.7. The limits of 30 s, 0.02 and 0.97 each count as reached at
    // the exact value. A ratio of 1.3 is reported as 0.99.
    const std::vector<Case> cases = {
        {"half counted, 29.9 s in", share(0.5), 29'900ms, {}},
        {"exactly the warm-up", share(0.5), 30s, {Stage{Stage::Remaining{30}}, 0.5}},
        {"below the minimum fraction", share(0.019), 100s, {}},
        {"exactly the minimum fraction", share(0.02), 100s, {Stage{Stage::Remaining{4900}}, 0.02}},
        {"half after a minute", share(0.5), 60s, {Stage{Stage::Remaining{60}}, 0.5}},
        {"a quarter after 100.9 s", share(0.25), 100'900ms, {Stage{Stage::Remaining{300}}, 0.25}},
        {"three quarters after a minute", share(0.75), 60s, {Stage{Stage::Remaining{20}}, 0.75}},
        {"exactly finishing", share(0.97), 100s, {Stage{Stage::Finishing{}}, 0.97}},
        {"finishing", share(0.98), 100s, {Stage{Stage::Finishing{}}, 0.98}},
        {"more counted than used", share(1.3), 100s, {Stage{Stage::Finishing{}}, 0.99}},
    };
    for (const Case& c : cases) {
        const std::optional<ScanEstimate> estimate = ScanEstimate::make(c.allocated, c.elapsed, used);
        // Ends the test on a missing estimate, because the lines below dereference it.
        ASSERT_TRUE(estimate.has_value()) << c.name;
        EXPECT_EQ(estimate->stage, c.expected.stage) << c.name;
        ASSERT_EQ(estimate->fraction.has_value(), c.expected.fraction.has_value()) << c.name;
        if (c.expected.fraction) {
            EXPECT_DOUBLE_EQ(*estimate->fraction, *c.expected.fraction) << c.name;
        }
    }
}

TEST(ScanEstimateTest, TheLongestElapsedTimeStaysInRange) {
    const auto estimate = ScanEstimate::make(share(0.02), std::chrono::milliseconds::max(), used);
    ASSERT_TRUE(estimate.has_value());
    // The longest time is 9'223'372'036'854'775 whole seconds, and 49 times that ends in 975. The
    // expected value ends in 968 because it is the nearest double, where neighbours lie 64 apart.
    EXPECT_EQ(estimate->stage, Stage{Stage::Remaining{451'945'229'805'883'968}});
    EXPECT_EQ(estimate->caption(), QStringLiteral("125540341612745 h 33 min left (estimate)"));
    EXPECT_EQ((ScanEstimate{.stage = {Stage::Remaining{std::numeric_limits<std::int64_t>::max()}}}).caption(),
              QStringLiteral("2562047788015215 h 31 min left (estimate)"))
        << "minutes rounded up without overflowing";
}

TEST(ScanEstimateTest, Captions) {
    struct Case {
        Stage stage;
        QString caption;
    };
    // Minutes are rounded up, so 61 s reads 2 min, yet anything under 60 s is caught before
    // rounding. Hours appear from 90 minutes on: 5340 s is 89 min, while 5341 s rounds up to 90
    // and reads 1 h 30 min. Whole hours drop the minutes.
    const std::vector<Case> cases = {
        {Stage{Stage::Estimating{}}, QStringLiteral("Estimating time left\u2026")},
        {Stage{Stage::Finishing{}}, QStringLiteral("Finishing\u2026")},
        {Stage{Stage::Remaining{-5}}, QStringLiteral("Less than a minute left (estimate)")},
        {Stage{Stage::Remaining{0}}, QStringLiteral("Less than a minute left (estimate)")},
        {Stage{Stage::Remaining{59}}, QStringLiteral("Less than a minute left (estimate)")},
        {Stage{Stage::Remaining{60}}, QStringLiteral("1 min left (estimate)")},
        {Stage{Stage::Remaining{61}}, QStringLiteral("2 min left (estimate)")},
        {Stage{Stage::Remaining{300}}, QStringLiteral("5 min left (estimate)")},
        {Stage{Stage::Remaining{5340}}, QStringLiteral("89 min left (estimate)")},
        {Stage{Stage::Remaining{5341}}, QStringLiteral("1 h 30 min left (estimate)")},
        {Stage{Stage::Remaining{5400}}, QStringLiteral("1 h 30 min left (estimate)")},
        {Stage{Stage::Remaining{7200}}, QStringLiteral("2 h left (estimate)")},
        {Stage{Stage::Remaining{10'800}}, QStringLiteral("3 h left (estimate)")},
        {Stage{Stage::Remaining{1'000'000}}, QStringLiteral("277 h 47 min left (estimate)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((ScanEstimate{.stage = c.stage, .fraction = std::nullopt}).caption(), c.caption);
    }
}

// Shows why the cut to whole seconds matters to the reader: 300 s is 5 min, but 302.7 s would
// round up to 6.
TEST(ScanEstimateTest, TheQuarterExampleReadsFiveMinutes) {
    EXPECT_EQ(ScanEstimate::make(share(0.25), 100'900ms, used)->caption(),
              QStringLiteral("5 min left (estimate)"));
}

}  // namespace
}  // namespace mvcore
