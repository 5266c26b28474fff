// Paths through the core's texts: every byte sequence comes back byte for
// byte, UTF-8 reads as the usual decoding does, and what a person sees
// holds U+FFFD for each byte that is no text.
#include <gtest/gtest.h>

#include <QString>

#include <string>

#include "MVCore/foundation/PathText.h"

namespace mvcore {
namespace {

TEST(PathTextTest, EveryByteSequenceRoundTripsAndUtf8ReadsAsUsual) {
    struct Case {
        const char* name;
        std::string bytes;
        bool utf8;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"plain", "/home/ada/Pictures", true, u"/home/ada/Pictures"},
        {"accents and a four-byte character", "/tmp/caf\xc3\xa9 \xf0\x9f\x93\x81", true, u"/tmp/café 📁"},
        {"bytes that are no text", "/tmp/\xff\xfe" "Bad", false, u"/tmp/\uFFFD\uFFFDBad"},
        {"a sequence cut short", "/tmp/\xe2\x82", false, u"/tmp/\uFFFD\uFFFD"},
        {"an overlong slash", "/tmp/\xc0\xaf", false, u"/tmp/\uFFFD\uFFFD"},
        {"an encoded surrogate", "/tmp/\xed\xa0\x80", false, u"/tmp/\uFFFD\uFFFD\uFFFD"},
        {"past the last code point", "/tmp/\xf4\x90\x80\x80", false, u"/tmp/\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a replacement character that is text", "/tmp/\xef\xbf\xbd", true, u"/tmp/\uFFFD"},
        {"text between kept bytes", "\x80x\xc3\xa9y\xfe", false, u"\uFFFDxéy\uFFFD"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString text = PathText::fromBytes(test.bytes);
        EXPECT_EQ(PathText::toBytes(text), test.bytes);
        EXPECT_EQ(PathText::readable(text), QString::fromUtf16(test.shown));
        if (test.utf8) {
            EXPECT_EQ(text, QString::fromStdString(test.bytes));
            EXPECT_EQ(PathText::toBytes(text), text.toStdString());
        }
    }
    // Two names that read alike stay two paths.
    EXPECT_NE(PathText::fromBytes("/tmp/\xff\xfe" "Bad"), PathText::fromBytes("/tmp/\xef\xbf\xbd\xef\xbf\xbd" "Bad"));
    EXPECT_EQ(PathText::eachToBytes({PathText::fromBytes("/a\xff"), QStringLiteral("/b")}),
              (std::vector<std::string>{"/a\xff", "/b"}));
}

}  // namespace
}  // namespace mvcore
