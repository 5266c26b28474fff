/*
 * Checks that byte sizes clamp at zero and at the largest 64-bit count instead of wrapping, and
 * that enum raw values convert both ways. The size tests build values from literals, doubles or
 * raw counts and compare the stored byte count. The enum tests walk the full case list, turn each
 * case into its raw string and read it back, then try near misses that must give no value. No test
 * shares state with another.
 */
#include <gtest/gtest.h>

#include <limits>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/PresentationValues.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();

TEST(ByteSizeTest, ConstantsCountDecimalMegabytesRoundingHalvesAwayFromZero) {
    struct Case {
        ByteSize size;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {0_MB, 0},
        {5_MB, 5'000'000},
        {0.0_MB, 0},
        {ByteSize::megabytes(-3.0), 0},
        {ByteSize::megabytes(std::numeric_limits<double>::quiet_NaN()), 0},
        {0.0000005_MB, 1},  // half a byte rounds up
        {0.0000025_MB, 3},  // not 2: halves go away from zero, not to even
        {0.0000004_MB, 0},
        {0.25_MB, 250'000},
        {1.5_MB, 1'500'000},
        {ByteSize::megabytes(1.5), 1'500'000},
        // Above 2^53 / 10^6 the product is no longer exact to the byte.
        {18'446'744'073'709_MB, 18'446'744'073'709'000'704u},
        // Beyond the type: the largest size rather than an undefined conversion.
        {ByteSize::megabytes(1e30), maxBytes},
    };
    for (const Case& c : cases) EXPECT_EQ(c.size.bytes, c.bytes);
    EXPECT_EQ(ByteSize::zero, 0_MB);
}

TEST(ByteSizeTest, ArithmeticSaturatesAtBothEnds) {
    // Unsigned addition would wrap here to 0, so the sum has to be capped.
    EXPECT_EQ((ByteSize{maxBytes} + ByteSize{1}).bytes, maxBytes);
    EXPECT_EQ((ByteSize{maxBytes - 1} + ByteSize{1}).bytes, maxBytes);
    EXPECT_EQ((ByteSize{2} + ByteSize{3}).bytes, 5u);
    ByteSize total{maxBytes - 2};
    // The compound form must cap as well: maxBytes - 2 + 5 would otherwise wrap to 2.
    total += ByteSize{5};
    EXPECT_EQ(total.bytes, maxBytes);

    // Subtraction stops at zero, because 5 - 7 in unsigned arithmetic would give a huge size.
    EXPECT_EQ((ByteSize{5} - ByteSize{7}).bytes, 0u);
    EXPECT_EQ((ByteSize{7} - ByteSize{5}).bytes, 2u);
    EXPECT_EQ((ByteSize{0} - ByteSize{maxBytes}).bytes, 0u);

    EXPECT_EQ(ByteSize{12} * -2, ByteSize::zero);
    EXPECT_EQ((ByteSize{1ull << 63} * 3).bytes, maxBytes);
    // Twice 2^63 is 2^64, one more than the type holds, so the result is capped. The next line
    // takes 2^63 - 1, whose double is 2^64 - 2 and still fits exactly.
    EXPECT_EQ((ByteSize{1ull << 63} * 2).bytes, maxBytes);
    EXPECT_EQ((ByteSize{(1ull << 63) - 1} * 2).bytes, maxBytes - 1);
    EXPECT_EQ((ByteSize{7} * 3).bytes, 21u);
    EXPECT_EQ((ByteSize{maxBytes} * 0).bytes, 0u);
}

TEST(ByteSizeTest, FractionsMegabytesAndOrder) {
    // A zero total yields 0.0 rather than a division by zero.
    EXPECT_EQ(ByteSize{5}.fraction(ByteSize::zero), 0.0);
    EXPECT_EQ(ByteSize{250'000}.fraction(ByteSize{1'000'000}), 0.25);
    EXPECT_EQ(ByteSize{1'500'000}.megabytes(), 1.5);
    EXPECT_LT(ByteSize{1}, ByteSize{2});
    EXPECT_GE(ByteSize{2}, ByteSize{2});
}

TEST(PresentationValuesTest, ChartColorsAndModulesReadOnlyTheirExactRawValues) {
    ASSERT_EQ(allCases<ChartColor>().size(), 8u);
    for (const ChartColor color : allCases<ChartColor>())
        EXPECT_EQ(fromRawValue<ChartColor>(QString(rawValue(color))), color);
    EXPECT_EQ(rawValue(ChartColor::c1), QStringLiteral("c1"));
    // Eight colours exist, so c9 lies outside them, and the next line shows that letter case
    // matters.
    EXPECT_EQ(fromRawValue<ChartColor>(u"c9"), std::nullopt);
    EXPECT_EQ(fromRawValue<ChartColor>(u"C1"), std::nullopt);

    const std::vector<std::pair<QString, QString>> expected = {
        {"cleanup", "Cleanup"},     {"large", "Large & Old Files"}, {"dups", "Duplicates"},
        {"leftovers", "Leftovers"}, {"dev", "Developer Files"},     {"apps", "Applications"},
    };
    // Has to stop the test on a mismatch, because the loop below indexes the module list by the
    // length of this table. The order of the rows matters too, as they are compared by position.
    ASSERT_EQ(allCases<Module>().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Module module = allCases<Module>()[i];
        EXPECT_EQ(QString(rawValue(module)), expected[i].first);
        EXPECT_EQ(QString(label(module)), expected[i].second);
        EXPECT_EQ(fromRawValue<Module>(expected[i].first), module);
    }
    EXPECT_EQ(fromRawValue<Module>(u"Large"), std::nullopt);
}

}  // namespace
}  // namespace mvcore
