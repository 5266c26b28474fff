#include <gtest/gtest.h>

#include "common/path_fold.h"

namespace mvengine::path_fold {
namespace {

TEST(PathFoldTest, CaseAndCompositionVariantsFoldAlike) {
    struct Case {
        const char* a;
        const char* b;
    };
    const Case alike[] = {
        {"System", "SYSTEM"},
        {"system", "sYsTeM"},
        {"Caf\xC3\xA9", "cafe\xCC\x81"},            // precomposed é and e + combining acute
        {"\xC3\x89T\xC3\x89", "e\xCC\x81te\xCC\x81"},  // ÉTÉ, upper-case precomposed
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},       // İ lower-cases to i + combining dot
    };
    for (const auto& c : alike) {
        SCOPED_TRACE(c.a);
        ASSERT_TRUE(fold(c.a).has_value());
        EXPECT_EQ(fold(c.a), fold(c.b));
    }
    EXPECT_NE(fold("Applications"), fold("Applications2"));
}

TEST(PathFoldTest, InvalidUtf8CannotBeFolded) {
    EXPECT_FALSE(fold("bad\xFF").has_value());
    EXPECT_FALSE(folded_components("/ok/bad\xC3").has_value());
}

TEST(PathFoldTest, ComponentsDropEmptyParts) {
    EXPECT_EQ(folded_components("/Users//Me/"), (std::vector<std::string>{"users", "me"}));
    EXPECT_EQ(folded_components("/"), std::vector<std::string>{});
}

}  // namespace
}  // namespace mvengine::path_fold
