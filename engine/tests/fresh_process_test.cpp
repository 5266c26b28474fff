// A test handed whole to a fresh copy of the test program takes the copy's
// verdict: a copy that fails must not leave the test passing here, or a
// test run in a copy would pass whatever it found.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "fresh_process_test_support.h"

namespace mvengine {
namespace {

TEST(FreshCopyTest, ATestHandedToACopyFailsWhereTheCopyFailsAndShowsItsReport) {
    if (fresh_process::role()) {
        ADD_FAILURE() << "the copy's own failure";
        return;
    }
    EXPECT_NONFATAL_FAILURE(fresh_process::handed_to_a_fresh_copy(), "the copy's own failure");
}

}  // namespace
}  // namespace mvengine
