/*
 * Checks byte arithmetic at the upper end of 64 bits: the sum over a list and the checked
 * operations refuse a result that does not fit, while the saturating ones stop at the largest
 * value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "MVEngine/Capabilities.h"
#include "common/checked_byte_sum.h"

namespace mvengine {
namespace {

constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();

TEST(CheckedByteSumTest, SumsInOrderAndRefusesOverflow) {
    struct Case {
        std::vector<std::uint64_t> bytes;
        EngineResult<std::uint64_t> expected;
    };
    // Reaching the maximum exactly is allowed; one byte more is an error, wherever in the list it
    // comes.
    const Case cases[] = {
        {{}, 0},
        {{maxBytes, 0}, maxBytes},
        {{maxBytes, 1}, std::unexpected(EngineError::ByteOverflow)},
        {{1, maxBytes}, std::unexpected(EngineError::ByteOverflow)},
        {{4096, 512, 0, 8192}, 12800},
        {{maxBytes - 10, 10}, maxBytes},
        {{maxBytes - 10, 10, 1}, std::unexpected(EngineError::ByteOverflow)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkedByteSum(c.bytes), c.expected);
    }
}

TEST(CheckedArithmeticTest, RefusesOrSaturatesAtTheLargestValue) {
    EXPECT_EQ(checked::add(2, 3), 5u);
    EXPECT_FALSE(checked::add(maxBytes, 1).has_value());
    EXPECT_EQ(checked::multiply(maxBytes / 512, 512), maxBytes / 512 * 512);
    // maxBytes / 512 is 2^55 - 1, so one more times 512 is 2^64, the first value that no longer
    // fits.
    EXPECT_FALSE(checked::multiply(maxBytes / 512 + 1, 512).has_value());
    EXPECT_EQ(checked::saturating_add(maxBytes, 1), maxBytes);
    EXPECT_EQ(checked::saturating_multiply(1ULL << 32, 1ULL << 32), maxBytes);
    EXPECT_EQ(checked::saturating_multiply(0, maxBytes), 0u);
}

}  // namespace
}  // namespace mvengine
