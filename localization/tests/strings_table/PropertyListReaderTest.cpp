// Our property-list reader: the forms it recognises, what it decodes in the
// text form, the binary lists libplist writes, and the crafted inputs it must
// refuse without following anything beyond the top dictionary.
#include <gtest/gtest.h>

#include <string>

#include "support/StringsTableFixtures.h"

namespace mvlocalization {

namespace {

using namespace Qt::Literals::StringLiterals;
using testing::HandMadeList;
using Values = std::map<QString, QString>;

// One input with the whole outcome expected of it, either the full decoded map or the error. The
// name serves only to tell the cases apart when a comparison fails.
struct TextCase {
    std::string name;
    QByteArray bytes;
    std::expected<Values, PropertyListError> expected;
};

// Reduces a reading to its values or its error, so that one comparison covers both outcomes. The
// format is checked on the side and only after a successful read, since a failed one carries just
// the error. A wrong format fails the test, but the values are still returned and compared.
std::expected<Values, PropertyListError> valuesIn(QByteArrayView bytes, PropertyListFormat format) {
    const auto reading = PropertyListReader::read(bytes);
    if (!reading) return std::unexpected(reading.error());
    EXPECT_EQ(reading->format, format);
    return reading->values;
}

// The cases keep two refusals apart. Broken syntax or a broken binary layout is malformed, while a
// list, dictionary or integer where a string value belongs is notTextTable. The top level differs
// by form: a text list there is notTextTable, a binary array is malformed.
constexpr auto malformed = PropertyListError::malformed;
constexpr auto notTextTable = PropertyListError::notTextTable;

TEST(PropertyListReaderTest, ReadsTheTextForm) {
    const Values ab{{u"a"_s, u"b"_s}};
    // In the octal case \101 is 65, "A", and \061 is 49, "1"; an octal escape ends after three
    // digits, so the 2 behind it is plain text and the key is "A12". \UD83D\UDE00 is a surrogate
    // pair that joins into U+1F600, while half a pair is refused. The 100,000 open braces expect
    // notTextTable although none is closed, so the reader has to stop at a nested brace instead of
    // descending. The byte-order mark is a literal of its own because \xBF would otherwise take
    // the following "a" as a further hex digit.
    const std::vector<TextCase> cases = {
        {"braced", R"({ "a" = "b"; })", ab},
        {"unbraced", R"("a" = "b";)", ab},
        {"unquoted", "a = b;", ab},
        {"unquoted punctuation", "large.kind/x:y$z_-1 = v;", Values{{u"large.kind/x:y$z_-1"_s, u"v"_s}}},
        {"comments and blanks", "// one\r\n/* two\n */ \"a\" /**/= // three\n\"b\" ;\n", ab},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "a = b;",
         ab},
        {"empty", "", Values{}},
        {"empty braces", " { } ", Values{}},
        {"last of a key written twice", "a = x; a = b;", ab},
        {"escapes", R"("k" = "\\\"\n\t\r\a\b\f\v";)", Values{{u"k"_s, u"\\\"\n\t\r\a\b\f\v"_s}}},
        {"octal and unicode escapes", R"("\101\0612" = "\U00e9\UD83D\UDE00";)",
         Values{{u"A12"_s, u"\u00e9\U0001F600"_s}}},
        {"UTF-8 text", "\"clé\" = \"e\xCC\x81\";", Values{{u"clé"_s, u"e\u0301"_s}}},
        {"UTF-16 little-endian", testing::utf16("a = b;", testing::Utf16::littleEndianMarked), ab},
        {"UTF-16 big-endian", testing::utf16("a = b;", testing::Utf16::bigEndianMarked), ab},
        {"UTF-16 without a byte-order mark", testing::utf16("a = b;", testing::Utf16::bigEndianUnmarked), ab},

        {"unknown escape", R"("a" = "\q";)", std::unexpected(malformed)},
        {"short unicode escape", R"("a" = "\U12";)", std::unexpected(malformed)},
        {"octal escape above 0377", R"("a" = "\777";)", std::unexpected(malformed)},
        {"lone surrogate escape", R"("a" = "\UD83D";)", std::unexpected(malformed)},
        {"backslash at the end", R"("a" = "\)", std::unexpected(malformed)},
        {"unterminated quote", R"("a" = "b;)", std::unexpected(malformed)},
        {"block comment left open", "a = b; /* open", std::unexpected(malformed)},
        {"missing semicolon", "a = b", std::unexpected(malformed)},
        {"missing equals", "a b;", std::unexpected(malformed)},
        {"stray closing brace", "a = b; }", std::unexpected(malformed)},
        {"braces left open", "{ a = b;", std::unexpected(malformed)},
        {"data after the braces", "{ a = b; } c", std::unexpected(malformed)},
        {"a lone string", R"("a")", std::unexpected(malformed)},
        {"a quote then a combining mark", "\"a\"\xCC\x81 = \"b\";", std::unexpected(malformed)},
        {"data", "a = <0fbd>;", std::unexpected(malformed)},
        {"nested dictionary", "a = { b = c; };", std::unexpected(notTextTable)},
        {"nested dictionaries", QByteArray("a = ") + QByteArray(100'000, '{'), std::unexpected(notTextTable)},
        {"list", "a = (b, c);", std::unexpected(notTextTable)},
        {"top list", "(a, b)", std::unexpected(notTextTable)},
        {"neither UTF-8 nor UTF-16", "a = \xFF ;", std::unexpected(malformed)},
        {"UTF-16 with a lone surrogate", QByteArray("\xFE\xFF\xD8\x00\x00\x61", 6),
         std::unexpected(malformed)},
    };
    for (const TextCase& each : cases) {
        EXPECT_EQ(valuesIn(each.bytes, PropertyListFormat::text), each.expected) << each.name;
    }
}

// XML is recognised but not decoded: the read succeeds with an empty map even for libplist's
// document, which holds a = b. A caller therefore has to look at the format before taking an empty
// map for an empty table.
TEST(PropertyListReaderTest, RecognisesXmlByItsOpeningOnly) {
    for (const QByteArray& xml :
         {QByteArray("<?xml version=\"1.0\"?><plist/>"), QByteArray("\n <!DOCTYPE plist>"),
          QByteArray("<plist version=\"1.0\">"), testing::libplistXml({{u"a"_s, u"b"_s}}),
          testing::utf16("<?xml", testing::Utf16::littleEndianMarked)}) {
        const auto reading = PropertyListReader::read(xml);
        // An assertion that ends the test, because the lines below dereference the reading, which
        // is undefined when it holds an error.
        ASSERT_TRUE(reading) << xml.toStdString();
        EXPECT_EQ(reading->format, PropertyListFormat::xml);
        EXPECT_TRUE(reading->values.empty());
    }
    // An angle bracket alone does not make XML; without one of the openings above the input is
    // refused.
    EXPECT_EQ(PropertyListReader::read("<dict/>"), std::unexpected(malformed));
}

TEST(PropertyListReaderTest, ReadsTheBinaryListsLibplistWrites) {
    // The pairs call for different encodings. Accented letters and the emoji do not fit an ASCII
    // object and need UTF-16, and 300 characters exceed the 14 that a marker's low four bits can
    // count, so that length follows as an integer. "same" puts one text on both sides of an entry.
    const Values values{{u"a"_s, u"b"_s},
                        {u"same"_s, u"same"_s},
                        {u"clé"_s, u"iCloud \u2601 \U0001F600"_s},
                        {u""_s, u"empty key"_s},
                        {u"long"_s, QString(300, u'x')}};
    const auto reading = PropertyListReader::read(testing::libplistBinary(values));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->format, PropertyListFormat::binary);
    EXPECT_EQ(reading->values, values);
    EXPECT_EQ(PropertyListReader::read(testing::libplistBinary(EnglishCatalog::values()))->values,
              EnglishCatalog::values());
}

// Keeps the one-byte offsets and references and object 0 as the top object. The first element is
// therefore the top of the list, and the reference bytes inside it are indexes into this vector.
HandMadeList listOf(std::vector<QByteArray> objects) {
    HandMadeList list;
    list.objects = std::move(objects);
    return list;
}

TEST(PropertyListReaderTest, ReadsNoBinaryObjectBeyondTheTopDictionarysStrings) {
    const QByteArray k = testing::asciiObject("k");
    const QByteArray v = testing::asciiObject("v");
    struct BinaryCase {
        std::string name;
        QByteArray bytes;
        std::expected<Values, PropertyListError> expected;
    };
    // In \xD1\x01\x02 the marker's low four bits give one entry, followed by key reference 1 and
    // value reference 2. All key references come before the value references, so
    // \xD2\x01\x01\x02\x03 pairs object 1 first with 2 and then with 3, and the later "w" wins.
    // The huge length is 0x3FFFFFFFFFFFFFFF units of two bytes, or 0x7FFFFFFFFFFFFFFE bytes; a
    // bounds check that added the string's position to it would overflow a signed 64-bit integer.
    const std::vector<BinaryCase> cases = {
        {"one entry", listOf({"\xD1\x01\x02", k, v}).bytes(), Values{{u"k"_s, u"v"_s}}},
        {"a key object written twice",
         listOf({QByteArray("\xD2\x01\x01\x02\x03", 5), k, v, testing::asciiObject("w")}).bytes(),
         Values{{u"k"_s, u"w"_s}}},
        {"a key written twice in two objects",
         listOf({QByteArray("\xD2\x01\x03\x02\x04", 5), k, v, k, testing::asciiObject("w")}).bytes(),
         Values{{u"k"_s, u"w"_s}}},
        {"a UTF-16 string",
         listOf({"\xD1\x01\x02", k, QByteArray("\x63\x00\xE9\xD8\x3D\xDE\x00", 7)}).bytes(),
         Values{{u"k"_s, u"\u00e9\U0001F600"_s}}},
        {"a long length",
         listOf({"\xD1\x01\x02", k,
                 QByteArray("\x5F\x10\x03"
                            "abc",
                            6)})
             .bytes(),
         Values{{u"k"_s, u"abc"_s}}},
        {"the dictionary as its own value", listOf({QByteArray("\xD1\x01\x00", 3), k}).bytes(),
         std::unexpected(notTextTable)},
        {"an integer value", listOf({"\xD1\x01\x02", k, "\x10\x05"}).bytes(), std::unexpected(notTextTable)},
        {"a cycle of arrays as value", listOf({"\xD1\x01\x02", k, "\xA1\x03", "\xA1\x02"}).bytes(),
         std::unexpected(notTextTable)},
        {"a top array", listOf({"\xA1\x01", k}).bytes(), std::unexpected(malformed)},
        {"a string longer than the space left",
         listOf({"\xD1\x01\x02", k,
                 "\x53"
                 "ab"})
             .bytes(),
         std::unexpected(malformed)},
        {"a huge string length",
         listOf({"\xD1\x01\x02", k, QByteArray("\x6F\x13\x3F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)}).bytes(),
         std::unexpected(malformed)},
        {"a length marker that is no integer", listOf({"\xD1\x01\x02", k, "\x5F\x22"}).bytes(),
         std::unexpected(malformed)},
        {"a non-ASCII byte in an ASCII string", listOf({"\xD1\x01\x02", k, "\x51\xE9"}).bytes(),
         std::unexpected(malformed)},
        {"a lone surrogate", listOf({"\xD1\x01\x02", k, QByteArray("\x61\xD8\x3D", 3)}).bytes(),
         std::unexpected(malformed)},
        {"a value whose offset is past the objects",
         [&] {
             // The objects take 3, 2 and 2 bytes after the 8-byte header, so they end at 15 and
             // the offset table reads 8, 11, 13. Its last byte lies just before the 32-byte
             // trailer; 0x7F moves "v" to 127, beyond the 50 bytes of the whole list.
             QByteArray bytes = listOf({"\xD1\x01\x02", k, v}).bytes();
             bytes[bytes.size() - 32 - 1] = '\x7F';  // the last offset entry, that of "v"
             return bytes;
         }(),
         std::unexpected(malformed)},
        {"a value whose offset is inside the header",
         [&] {
             // Offset 3 lies within the file but before 8, where the first object can start, so a
             // check against the upper end alone would let it through.
             QByteArray bytes = listOf({"\xD1\x01\x02", k, v}).bytes();
             bytes[bytes.size() - 32 - 1] = '\x03';
             return bytes;
         }(),
         std::unexpected(malformed)},
        {"bplist01", QByteArray("bplist01") + listOf({"\xD1\x01\x02", k, v}).bytes().mid(8),
         std::unexpected(malformed)},
    };
    for (const BinaryCase& each : cases) {
        EXPECT_EQ(valuesIn(each.bytes, PropertyListFormat::binary), each.expected) << each.name;
    }
}

// The limit is on decoded text measured against the bytes the objects lie in. References that
// share one object have to stay readable, while many objects laid over the same bytes have to be
// refused.
TEST(PropertyListReaderTest, DecodesNoMoreBinaryTextThanTheObjectsTake) {
    // Many entries sharing one string object, as writers store equal strings.
    std::map<QString, QString> shared;
    for (int key = 0; key < 2'000; ++key) shared.emplace(u"key %1"_s.arg(key), QString(4'000, u'x'));
    const QByteArray written = testing::libplistBinary(shared);
    // Holds only if the repeated value was written once: stored per entry, the values alone would
    // take 2,000 times 4,000 bytes, and the case would no longer be about sharing.
    ASSERT_LT(written.size(), 100'000);
    EXPECT_EQ(valuesIn(written, PropertyListFormat::binary), shared);

    // Two key objects at one offset: a bound on what is decoded, not a ban.
    const auto twoKeysAtOneOffset = [](const QByteArray& key) {
        HandMadeList list = listOf({QByteArray("\xD2\x01\x02\x03\x03", 5), key, testing::asciiObject("v")});
        const auto keyAt = std::uint64_t{8 + 5};
        // Objects 1 and 2 both start at 13, behind the header and the 5-byte dictionary, and
        // object 3 starts after the key's bytes, at 15 for "k". Four offsets make the list declare
        // four objects over three stretches of bytes.
        list.writtenOffsets = {8, keyAt, keyAt, keyAt + static_cast<std::uint64_t>(key.size())};
        return list.bytes();
    };
    // "k" twice and "v" take 6 bytes of the 9 that the objects lie in, so the repeated offset is
    // accepted.
    EXPECT_EQ(valuesIn(twoKeysAtOneOffset(testing::asciiObject("k")), PropertyListFormat::binary),
              (Values{{u"k"_s, u"v"_s}}));
    // "abcdefgh" twice and "v" take 20 bytes of the 16 that objects lie in.
    EXPECT_EQ(valuesIn(twoKeysAtOneOffset(testing::asciiObject("abcdefgh")), PropertyListFormat::binary),
              std::unexpected(malformed));

    EXPECT_EQ(valuesIn(testing::aliasedStringsTable(), PropertyListFormat::binary),
              std::unexpected(malformed));
    // Unlike in the aliased table, each string here has an offset of its own, so noticing a
    // repeated offset would not be enough to refuse it.
    EXPECT_EQ(valuesIn(testing::overlappingStringsTable(), PropertyListFormat::binary),
              std::unexpected(malformed));
}

}  // namespace

}  // namespace mvlocalization
