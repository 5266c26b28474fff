// Redaction of paths in diagnostic text: the digest form, where a path starts
// and ends, and what is left alone.
#include "common/redact.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace mvengine::redact {
namespace {

// The first twelve of the digest's 64 hex digits are kept.
TEST(RedactPathTest, IsPathPrefixAndTwelveDigitsOfTheBlake3Digest) {
    // Known answers of BLAKE3 (32-byte output) for "" and "abc".
    EXPECT_EQ(redact_path(""), "path:af1349b9f5f9");
    EXPECT_EQ(redact_path("abc"), "path:6437b3ac3846");
}

TEST(RedactPathTest, IsStableAndSeparatesPaths) {
    const std::string first = redact_path("/Users/me/Documents/report.pdf");
    // Five characters of "path:" and twelve digits.
    EXPECT_EQ(first.size(), 17u);
    EXPECT_EQ(first, redact_path("/Users/me/Documents/report.pdf"));
    // The bytes are hashed as given: a trailing space or another letter case makes another path.
    EXPECT_NE(first, redact_path("/Users/me/Documents/report.pdf "));
    EXPECT_NE(first, redact_path("/users/me/documents/report.pdf"));
}

// One input of redact_text with the exact text it must become; `what` names the case in listings
// and failures.
struct TextCase {
    const char* what;
    std::string text;
    std::string expected;
};

// Test listings then name a case by what it shows, not by its bytes.
void PrintTo(const TextCase& textCase, std::ostream* out) { *out << textCase.what; }

class RedactTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(RedactTextTest, ReplacesExactlyTheAbsolutePaths) {
    EXPECT_EQ(redact_text(GetParam().text), GetParam().expected) << GetParam().what;
}

// Expected texts are built with redact_path itself, so the cases below test where a path starts
// and ends, while the digest is pinned by the known answers above.
const std::string home = redact_path("/home/me");
const std::string report = redact_path("/home/me/My Documents/report 2.pdf");

// A path starts at a slash that opens the text or follows white space, a quote or an opening
// character, not a letter or digit. It runs on through spaces until a line feed, the closing
// quote, an unbalanced closing parenthesis, or a colon before white space or the end. In
// "(/tmp/(1))" the first closing parenthesis pairs with the one inside the path, so the second
// ends it and stays in the text. Once a path has begun, further slashes belong to it, which is why
// "/x,b=/y [/z] {/w} c:/v" becomes one digest.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedactTextTest,
    testing::Values(
        TextCase{"a path followed by colon and error text", "/home/me/a.txt: Permission denied",
                 redact_path("/home/me/a.txt") + ": Permission denied"},
        TextCase{"a colon at the very end ends the path",
                 "cannot open /home/me:", "cannot open " + home + ":"},
        TextCase{"a colon before a tab ends the path", "/home/me:\tgone", home + ":\tgone"},
        TextCase{"a colon before non-ASCII white space ends the path", "/home/me:\u3000gone",
                 home + ":\u3000gone"},
        TextCase{"a colon inside a path stays in it", "/srv/a:b/c", redact_path("/srv/a:b/c")},
        TextCase{"a path in parentheses keeps the closing parenthesis", "failed (/home/me)",
                 "failed (" + home + ")"},
        TextCase{"parentheses inside a path stay in it", "/home/me/a(x)b gone",
                 redact_path("/home/me/a(x)b gone")},
        TextCase{"an unbalanced parenthesis after a balanced pair ends the path", "(/tmp/(1))",
                 "(" + redact_path("/tmp/(1)") + ")"},
        TextCase{"a path in double quotes keeps both quotes", "open \"/home/me\" failed",
                 "open \"" + home + "\" failed"},
        TextCase{"a path in apostrophes keeps both", "rm '/home/me'", "rm '" + home + "'"},
        TextCase{"a path with spaces is replaced whole", "/home/me/My Documents/report 2.pdf", report},
        TextCase{"a line feed ends a path", "/home/me\nnext line", home + "\nnext line"},
        TextCase{"commas, brackets, braces and inner colons do not end a path", "a=/x,b=/y [/z] {/w} c:/v",
                 "a=" + redact_path("/x,b=/y [/z] {/w} c:/v")},
        TextCase{"each opening character starts a path", "k=/x\n,/y\n[/z\n{/w\n:/v\n\t/u",
                 "k=" + redact_path("/x") + "\n," + redact_path("/y") + "\n[" + redact_path("/z") + "\n{" +
                     redact_path("/w") + "\n:" + redact_path("/v") + "\n\t" + redact_path("/u")},
        TextCase{"a relative name is left alone", "Documents/report.txt", "Documents/report.txt"},
        TextCase{"a slash after a letter or digit is left alone", "either/or 1/2", "either/or 1/2"},
        TextCase{"text without a slash is unchanged", "nothing to hide here", "nothing to hide here"},
        TextCase{"the empty text", "", ""},
        TextCase{"non-ASCII path characters are hashed as UTF-8", "\"/home/m\u00e9\"",
                 "\"" + redact_path("/home/m\u00e9") + "\""}));

}  // namespace
}  // namespace mvengine::redact
