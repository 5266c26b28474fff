// The text form's assignments as written: trivia, tokens over user-perceived
// characters, and the keys in file order with their duplicates.
#include <gtest/gtest.h>

#include <string>

#include "support/StringsTableFixtures.h"

namespace mvlocalization {

namespace {

using namespace Qt::Literals::StringLiterals;
using OpenStepAssignments::Parser;

// The tests give `Parser` a text and check it step by step, from the split into characters to the
// complete list of keys. The parser moves one `index` over these characters: `starts` only looks
// ahead, while `skipTrivia`, `consume` and `token` move on, and `parse` reads the entire table. As
// a character includes its combining marks, a quote or "=" that carries one is no longer
// punctuation.
TEST(OpenStepAssignmentsTest, CharactersAreUserPerceived) {
    // Eight UTF-16 units make four characters: two letters or signs with their accents, one line
    // end and one surrogate pair.
    const Parser parser(u"e\u0301\"\u0301\r\n\U0001F600"_s);
    ASSERT_EQ(parser.characters.size(), 4u);
    EXPECT_EQ(parser.characters[0], u"e\u0301");
    EXPECT_EQ(parser.characters[1], u"\"\u0301");
    EXPECT_EQ(parser.characters[2], u"\r\n");
    EXPECT_EQ(parser.characters[3], u"\U0001F600");
    EXPECT_EQ(Parser(QString()).characters.size(), 0u);
}

TEST(OpenStepAssignmentsTest, StartsComparesWholeCharacters) {
    // The quote and its accent are one character, so the text has four characters and `index` 4 is
    // its end.
    Parser parser(u"ab\"\u0301c"_s);
    EXPECT_TRUE(parser.starts(u"ab"));
    EXPECT_TRUE(parser.starts(u""));
    EXPECT_FALSE(parser.starts(u"abc"));
    parser.index = 2;
    // In UTF-16 units the text does start with a quote here; as whole characters the two differ.
    EXPECT_FALSE(parser.starts(u"\""));
    EXPECT_TRUE(parser.starts(u"\"\u0301c"));
    EXPECT_FALSE(parser.starts(u"\"\u0301cd"));  // fewer remain
    parser.index = 4;
    EXPECT_FALSE(parser.starts(u"c"));
}

TEST(OpenStepAssignmentsTest, SkipsBlanksAndComments) {
    struct Case {
        std::string name;
        QString text;
        std::size_t index;  // where the next token starts
    };
    const std::vector<Case> cases = {
        {"blanks", u" \t\n\u2028\u00a0x"_s, 5},
        {"byte-order mark", u"\uFEFF x"_s, 2},
        {"line comment to a line end", u"// c\u2029x"_s, 5},
        {"line comment to CR LF", u"// c\r\nx"_s, 5},
        {"line comment to the end", u"// c"_s, 4},
        {"block comments do not nest", u"/* a /* b */x */"_s, 12},
        {"a slash alone", u"/x"_s, 0},
    };
    for (const Case& each : cases) {
        Parser parser(each.text);
        ASSERT_TRUE(parser.skipTrivia()) << each.name;
        EXPECT_EQ(parser.index, each.index) << each.name;
    }
    Parser open(u"a /* b"_s);
    open.index = 1;
    EXPECT_EQ(open.skipTrivia(), std::unexpected(CatalogFailure::invalidTable));
}

TEST(OpenStepAssignmentsTest, ReadsTokensAndPunctuation) {
    struct Case {
        std::string name;
        QString text;
        std::expected<QString, CatalogFailure> token;
    };
    // A token is given as written, with its quotes and backslashes; decoding comes later, in
    // `parse`. A slash ends an unquoted token only when it begins a comment, so "a/b" stays whole.
    // A quote with an accent does not open a string, and the token then runs on as an unquoted one
    // up to the blank.
    const std::vector<Case> cases = {
        {"quoted, with its quotes", uR"( "a \" b" = x)"_s, uR"("a \" b")"_s},
        {"unquoted up to punctuation", u"large.kind.video=\"Video\""_s, u"large.kind.video"_s},
        {"unquoted up to a comment", u"key/*c*/"_s, u"key"_s},
        {"unquoted with a slash", u"a/b c"_s, u"a/b"_s},
        {"a quote with a combining mark does not close", u"\"ab\"\u0301c\" ="_s, u"\"ab\"\u0301c\""_s},
        {"a quote with a combining mark does not open", u"\"\u0301ab ="_s, u"\"\u0301ab"_s},
        {"an escaped last quote leaves it open", uR"("ab\")"_s,
         std::unexpected(CatalogFailure::invalidTable)},
        {"no closing quote", u"\"ab"_s, std::unexpected(CatalogFailure::invalidTable)},
        {"punctuation", u" ;"_s, std::unexpected(CatalogFailure::invalidTable)},
        {"the end", u" // only a comment"_s, std::unexpected(CatalogFailure::invalidTable)},
    };
    for (const Case& each : cases) {
        Parser parser(each.text);
        EXPECT_EQ(parser.token(), each.token) << each.name;
    }
    // A blank with a combining mark is still a blank; an "=" with one is no "=".
    Parser spaced(u" \u0301= ;"_s);
    // `consume` skips the blanks itself and moves past what it finds, so the second call goes on
    // from there to the ";".
    EXPECT_TRUE(spaced.consume(u"="));
    EXPECT_TRUE(spaced.consume(u";"));
    Parser marked(u" =\u0301 ;"_s);
    EXPECT_EQ(marked.consume(u"="), std::unexpected(CatalogFailure::invalidTable));
}

// The keys come back in file order and with their duplicates, which a map could not keep.
TEST(OpenStepAssignmentsTest, ParsesTheKeysAsTheReaderDecodesThem) {
    struct Case {
        std::string name;
        QString text;
        std::expected<std::vector<QString>, CatalogFailure> keys;
    };
    const auto invalid = std::unexpected(CatalogFailure::invalidTable);
    // In the escapes case `\U0041` is "A" and the octal `\102` is 66, "B", so the key is "AB". A
    // table without any assignment is no failure here and gives an empty list. Braces must come as
    // a pair around the whole table, with nothing but trivia after them.
    const std::vector<Case> cases = {
        {"braced", u"{ \"b\" = \"1\"; a = 2; }\n"_s, std::vector{u"b"_s, u"a"_s}},
        {"unbraced, a key twice", u"a = 1; // x\n a = 1;"_s, std::vector{u"a"_s, u"a"_s}},
        {"escapes decoded", uR"("\U0041\102" = x;)"_s, std::vector{u"AB"_s}},
        {"empty", u" /* nothing */ "_s, std::vector<QString>{}},
        {"empty braces", u"{}"_s, std::vector<QString>{}},
        {"braces left open", u"{ a = 1;"_s, invalid},
        {"data after the braces", u"{ a = 1; } b"_s, invalid},
        {"a stray closing brace", u"a = 1; }"_s, invalid},
        {"a missing semicolon", u"a = 1"_s, invalid},
        {"a nested dictionary", u"a = { b = 1; };"_s, invalid},
        {"a key the reader refuses", uR"("\q" = x;)"_s, invalid},
        {"a key with a quote and a combining mark", u"a\"\u0301 = x;"_s, invalid},
        {"a block comment left open", u"a = 1; /*"_s, invalid},
    };
    for (const Case& each : cases) {
        // A parser keeps its position after a run, so every text needs a new one.
        Parser parser(each.text);
        EXPECT_EQ(parser.parse(), each.keys) << each.name;
    }
}

}  // namespace

}  // namespace mvlocalization
