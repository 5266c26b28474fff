// The two summary lines of the selection bar, from selection totals.
#include <gtest/gtest.h>

#include "MVFeatures/kit/SectionText.h"

namespace mvfeatures {
namespace {

using mvcore::ByteSize;
using mvcore::Totals;

struct Case {
    Totals totals;
    const char* here;
    const char* all;
};

TEST(SectionText, BuildsBothLinesFromTheTotals) {
    const Case cases[] = {
        // Nothing here, whatever the size.
        {{0, ByteSize{0}}, "Nothing selected here", "All sections: 0 items \u00B7 Zero KB estimated"},
        {{0, ByteSize{5'000'000'000}}, "Nothing selected here", "All sections: 0 items \u00B7 5.00 GB estimated"},
        {{-3, ByteSize{0}}, "Nothing selected here", "All sections: -3 items \u00B7 Zero KB estimated"},
        // No singular: one item is still "items".
        {{1, ByteSize{1'500'000}}, "1 selected here \u00B7 1.5 MB", "All sections: 1 items \u00B7 1.5 MB estimated"},
        // 5 GB as the one size formatter writes it.
        {{1234, ByteSize{5'000'000'000}}, "1,234 selected here \u00B7 5.00 GB",
         "All sections: 1,234 items \u00B7 5.00 GB estimated"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.here);
        EXPECT_EQ(SectionText::selectedHere(each.totals), QString::fromUtf8(each.here));
        EXPECT_EQ(SectionText::selectedAll(each.totals), QString::fromUtf8(each.all));
    }
}

}  // namespace
}  // namespace mvfeatures
