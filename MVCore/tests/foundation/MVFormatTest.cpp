/*
 * Pins the exact text and rounding that MVFormat produces for byte sizes, fixed decimals, halves
 * and grouped integers. Each test walks a local table of inputs with literal results, with most
 * rows placed where a unit, a digit count or a rounding direction changes. The floating-point rows
 * depend on the value a double really stores, so a decimal literal that looks like a half may lie
 * just below or above it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MVCore/foundation/MVFormat.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(MVFormatTest, SizeReadsInDecimalUnitsWithFixedDecimals) {
    struct Case {
        // An absent size is its own case: it reads "-", while a known size of 0 reads "Zero KB".
        std::optional<std::uint64_t> bytes;
        const char* text;
    };
    // The unit and the number of decimals follow from the byte count before rounding. So 999'999
    // stays "1000 KB" instead of turning into "1.0 MB", and 9'999'999'999 keeps two decimals as
    // "10.00 GB" while one byte more reads "10.0 GB".
    const Case cases[] = {
        {std::nullopt, "-"},
        {0, "Zero KB"},
        {1, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1000 KB"},
        {999'999, "1000 KB"},
        {1'000'000, "1.0 MB"},
        {1'050'000, "1.1 MB"},
        {1'250'000, "1.3 MB"},
        {9'950'000, "9.9 MB"},
        {9'960'000, "10.0 MB"},
        {10'000'000, "10 MB"},
        {10'500'000, "11 MB"},
        {999'500'000, "1000 MB"},
        {1'000'000'000, "1.00 GB"},
        {1'234'567'890, "1.23 GB"},
        {9'995'000'000, "9.99 GB"},
        {9'999'999'999, "10.00 GB"},
        {10'000'000'000, "10.0 GB"},
        {12'345'678'901, "12.3 GB"},
        {99'950'000'000, "100.0 GB"},
        {123'456'789'012, "123 GB"},
        {2'000'000'000'000, "2000 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744074 GB"},
    };
    for (const Case& c : cases) {
        const auto size = c.bytes ? std::optional(ByteSize{*c.bytes}) : std::nullopt;
        // An absent size is also labelled 0 here, so the compared texts tell the first two rows
        // apart.
        EXPECT_EQ(MVFormat::size(size), QString::fromLatin1(c.text)) << "bytes " << c.bytes.value_or(0);
    }
}

TEST(MVFormatTest, ToFixedRoundsHalvesAwayFromZeroOnTheExactStoredValue) {
    struct Case {
        double x;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {1.005, 2, "1.00"},  // stored as 1.00499999999999989...
        {2.5, 0, "3"},
        {0.125, 2, "0.13"},
        {0.05, 1, "0.1"},  // stored as 0.05000000000000000277...
        {0.35, 1, "0.3"},  // stored as 0.34999999999999997779...
        {12.5, 2, "12.50"},
        {9.96, 1, "10.0"},
        {99.999, 2, "100.00"},
        {33.333333333333336, 1, "33.3"},
        {66.66666666666667, 1, "66.7"},
        {123.456, 0, "123"},
        {0.0, 2, "0.00"},
        {-2.5, 0, "-3"},
        {-2.25, 1, "-2.3"},
        {-9.96, 1, "-10.0"},
        {7.0, 2, "7.00"},
        {999.5, 0, "1000"},
        {0.1, 60, "0.100000000000000005551115123125782702118158340454101562500000"},  // exact
        {nan, 1, "nan"},
        {-nan, 1, "nan"},
        {infinity, 2, "inf"},
        {-infinity, 0, "-inf"},
        {1.8446744073709552e10, 0, "18446744074"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MVFormat::toFixed(c.x, c.decimals), QString::fromLatin1(c.text))
            << c.x << " to " << c.decimals;
    }
    EXPECT_FALSE(MVFormat::toFixed(41.7, 0).contains(u'.'));
}

TEST(MVFormatTest, JsRoundSendsHalvesTowardsPositiveInfinity) {
    struct Case {
        double x;
        double rounded;
    };
    // Unlike toFixed, which takes -2.5 to -3, a negative half moves up to -2.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -2},
        {-0.5, 0},
        {1.4999, 1},
        {0.49999999999999994, 0},                  // floor(x + 0.5) would give 1
        {4503599627370497.0, 4503599627370497.0},  // an odd integer above 2^52 stays itself
        {infinity, infinity},
        {-infinity, -infinity},
    };
    // Doubles compare with ==, for which -0.0 equals 0, so the -0.5 row leaves the sign of the
    // zero open.
    for (const Case& c : cases) EXPECT_EQ(MVFormat::jsRound(c.x), c.rounded) << c.x;
    // NaN is unequal even to itself, so it can't be a row of the table.
    EXPECT_TRUE(std::isnan(MVFormat::jsRound(nan)));
}

TEST(MVFormatTest, NumberGroupsDigitsByThreeWithCommas) {
    struct Case {
        std::int64_t n;
        const char* text;
    };
    // The smallest int64 has no positive counterpart, so negating it as an int64 before grouping
    // would overflow. The sign takes no part in the grouping: -1234 has its comma after the 1.
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
        {-1000000, "-1,000,000"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) EXPECT_EQ(MVFormat::number(c.n), QString::fromLatin1(c.text));
}

}  // namespace
}  // namespace mvcore
