/*
 * Checks the label text of each listed reclaim confidence from one table, where Unknown reads as a
 * bare word and the other two as notes in parentheses; the trace names the failing row.
 */
#include "estimator.h"

#include <gtest/gtest.h>

#include <string_view>

namespace mvengine {
namespace {

TEST(ReclaimableLabelTest, LabelOfEveryConfidence) {
    struct Case {
        ReclaimConfidence confidence;
        std::string_view label;
    };
    constexpr Case cases[] = {
        {ReclaimConfidence::Unknown, "unknown"},
        {ReclaimConfidence::Preliminary, "(not yet estimated)"},
        {ReclaimConfidence::LowerBound, "(estimate)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(reclaimableLabel(c.confidence), c.label);
    }
}

}  // namespace
}  // namespace mvengine
