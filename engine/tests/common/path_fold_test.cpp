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

// Names of plain ASCII fold without the Unicode tables; they must fold as
// the tables would, which a name with one accented letter after them shows.
TEST(PathFoldTest, AsciiFoldsAsTheUnicodeTablesDo) {
    const std::string accented = "\xC3\x89";  // É, which only the tables fold
    const auto accentedFolded = fold(accented);
    ASSERT_TRUE(accentedFolded.has_value());
    std::string every;
    for (int byte = 0; byte < 0x80; ++byte) every.push_back(static_cast<char>(byte));
    for (const std::string& text : {every, std::string("Library/Caches/COM.Example.APP"), std::string()}) {
        const auto quick = fold(text);
        const auto tables = fold(text + accented);
        ASSERT_TRUE(quick.has_value());
        ASSERT_TRUE(tables.has_value());
        EXPECT_EQ(*quick + *accentedFolded, *tables);
        EXPECT_EQ(fold_lossy(text), *quick);
    }
    EXPECT_EQ(fold("ABC.app"), "abc.app");
    EXPECT_EQ(fold_lossy("Bad\xFF"), "bad\xEF\xBF\xBD");  // U+FFFD in place of the stray byte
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
