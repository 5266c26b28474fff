// A test handed whole to a fresh copy of the test program takes the copy's
// verdict: a copy that fails must not leave the test passing here, or a
// test run in a copy would pass whatever it found.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FreshCopyTestSupport.h"

namespace tessaryn_diagnostics::testing {
namespace {

TEST(FreshCopy, ATestHandedToACopyFailsWhereTheCopyFailsAndShowsItsReport) {
    if (std::getenv(std::string(freshCopyVariable).c_str()) != nullptr) {
        ADD_FAILURE() << "the copy's own failure";
        return;
    }
    EXPECT_NONFATAL_FAILURE(handedToAFreshCopy(), "the copy's own failure");
}

}  // namespace
}  // namespace tessaryn_diagnostics::testing
