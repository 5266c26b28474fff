// When a caller of the status batches shares them with the workers and when
// it answers them alone, from the times its batches took.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/status_batch.h"

namespace mvengine::platform {
namespace {

using internal::SharingPace;
using namespace std::chrono_literals;

constexpr std::size_t queries = 64;

// Counts the batches answered alone before the pace shares again.
std::uint32_t batches_alone(SharingPace& pace) {
    std::uint32_t alone = 0;
    while (!pace.share_next()) {
        pace.note_alone(64us, queries);  // 1 µs a query, as before
        ++alone;
        if (alone > 10'000) break;
    }
    return alone;
}

void fruitless_run(SharingPace& pace) {
    for (std::uint32_t i = 0; i < SharingPace::fruitlessLimit; ++i) {
        ASSERT_TRUE(i == 0 || pace.share_next());
        pace.note_shared(60us, queries);  // barely faster than alone
    }
}

// Nothing is shared before the caller knows its own pace; batches that pay
// keep the sharing going, and fewer fruitless ones in a row than the limit
// stop nothing.
TEST(StatusSharingPaceTest, SharesOnceItKnowsItsPaceAndWhileSharingPays) {
    SharingPace pace;
    EXPECT_FALSE(pace.share_next());
    pace.note_alone(64us, queries);
    for (int batch = 0; batch < 100; ++batch) {
        ASSERT_TRUE(pace.share_next());
        // Every third batch does not pay: never enough in a row to stop.
        pace.note_shared(batch % 3 == 0 ? 70us : 30us, queries);
    }
    EXPECT_TRUE(pace.share_next());
}

// A processor taken for a moment keeps the workers out only for a short run
// of batches; runs that follow one another without a paying batch double up
// to the ceiling, and one paying batch makes the next run short again.
TEST(StatusSharingPaceTest, PausesGrowWhileSharingNeverPaysAndShrinkWhenItDoes) {
    SharingPace pace;
    pace.note_alone(64us, queries);
    ASSERT_TRUE(pace.share_next());

    std::uint32_t expected = SharingPace::shortestPause;
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        fruitless_run(pace);
        EXPECT_EQ(batches_alone(pace), expected);
        expected = std::min(2 * expected, SharingPace::longestPause);
    }
    EXPECT_EQ(expected, SharingPace::longestPause);

    pace.note_shared(20us, queries);  // pays
    ASSERT_TRUE(pace.share_next());
    fruitless_run(pace);
    EXPECT_EQ(batches_alone(pace), SharingPace::shortestPause);
}

// The pace the shared batches are judged by follows the caller's own, from
// the batches it answered alone during a pause: a caller that became slower
// (a cold cache) finds sharing paying again at a time per query it would not
// have paid at before.
TEST(StatusSharingPaceTest, ThePaceAloneIsMeasuredAfreshDuringAPause) {
    SharingPace pace;
    pace.note_alone(64us, queries);
    ASSERT_TRUE(pace.share_next());
    fruitless_run(pace);
    // The batches of the pause take ten times as long.
    for (std::uint32_t i = 0; i < SharingPace::shortestPause; ++i) {
        ASSERT_FALSE(pace.share_next());
        pace.note_alone(640us, queries);
    }
    // Four times the old pace per query: fruitless by it, paying by the new.
    for (std::uint32_t i = 0; i < SharingPace::fruitlessLimit; ++i) {
        ASSERT_TRUE(pace.share_next());
        pace.note_shared(256us, queries);
    }
    EXPECT_TRUE(pace.share_next());
}

}  // namespace
}  // namespace mvengine::platform
