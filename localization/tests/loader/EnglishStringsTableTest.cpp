// `Catalog::load`, the English strings table's loader: the shipped table,
// tables written into temporary bundles in each form, and the one failure
// each refused table gets.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

#include "localization/loader/EnglishStringsTable.h"
#include "support/AllocationFailure.h"
#include "support/CatalogFixtures.h"
#include "support/StringsTableFixtures.h"

namespace mvlocalization {

namespace {

using namespace Qt::Literals::StringLiterals;
using testing::englishPairs;
using testing::Pairs;
using testing::StringsBundle;
using testing::textTable;

// The tests turn lists of pairs into table bytes, put them in a temporary bundle and compare what
// `Catalog::load` answers with `EnglishCatalog::values()` or with one failure. `invalidTable`
// stands for bytes that cannot be read as a table, `incompatibleCatalog` for a readable table
// whose pairs are not the built-in ones. Two helpers below write a key twice, once as text and
// once in binary. There the parser and the census are also called directly, since a map of the
// values hides the duplicate.
constexpr auto invalidTable = CatalogFailure::invalidTable;
constexpr auto incompatibleCatalog = CatalogFailure::incompatibleCatalog;

// The loaded catalog resolves messages by itself, but its `validated` stays empty, and that alone
// makes `LocalizationContext::make` refuse it.
TEST(EnglishStringsTableTest, TheShippedTableLoadsWithoutAValidatedCatalog) {
    const auto catalog = Catalog::load(testing::shippedBundle, AppTextLanguage::en);
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->language, AppTextLanguage::en);
    EXPECT_EQ(catalog->values, EnglishCatalog::values());
    EXPECT_FALSE(catalog->validated);
    EXPECT_EQ(catalog->resolve(Message::largeMenu(LargeTextMenu::allKinds)), u"All kinds"_s);
    EXPECT_EQ(catalog->resolve(Message::largeLocation(LargeTextLocation::iCloudDrive)), u"iCloud Drive"_s);
    EXPECT_EQ(LocalizationContext::make(*catalog, 7).error(), incompatibleCatalog);
}

// The language is judged before the path: a bundle that does not exist still gives
// `unsupportedLanguage`, not `missingBundle`.
TEST(EnglishStringsTableTest, OnlyEnglishHasATableEvenWithoutABundle) {
    for (AppTextLanguage language : {AppTextLanguage::de, AppTextLanguage::fr, AppTextLanguage::es}) {
        EXPECT_EQ(Catalog::load(testing::shippedBundle, language),
                  std::unexpected(CatalogFailure::unsupportedLanguage));
        EXPECT_EQ(Catalog::load(u"/nonexistent/bundle"_s, language),
                  std::unexpected(CatalogFailure::unsupportedLanguage));
    }
}

// The checks follow the loader's way to the file: no folder at the path, then a folder without the
// table, then something unreadable in the table's place.
TEST(EnglishStringsTableTest, FindsTheTableInTheBundlesResourceFolder) {
    EXPECT_EQ(Catalog::load(u"/nonexistent/bundle"_s, AppTextLanguage::en),
              std::unexpected(CatalogFailure::missingBundle));
    QTemporaryDir folder;
    QFile file(folder.filePath(u"plain-file"_s));
    // Opening for writing creates the file, so the path now exists and is refused for not being a
    // folder.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(Catalog::load(file.fileName(), AppTextLanguage::en),
              std::unexpected(CatalogFailure::missingBundle));
    // Without "Contents/Resources" the folder itself is searched. It counts as a bundle, so what
    // is missing is the table.
    EXPECT_EQ(Catalog::load(folder.path(), AppTextLanguage::en),
              std::unexpected(CatalogFailure::missingTable));

    // `mkpath` makes a folder with the table's own name. Something is found there but cannot be
    // read as a file, hence `invalidTable` and not `missingTable`.
    ASSERT_TRUE(QDir().mkpath(folder.filePath(u"en.lproj/Morvane.strings"_s)));
    EXPECT_EQ(Catalog::load(folder.path(), AppTextLanguage::en), std::unexpected(invalidTable));

    // A bundle with "Contents/Resources" keeps its table there, and only there.
    QTemporaryDir bundle;
    // The inner "en.lproj" stays empty while the outer one gets a good table, so a fallback to the
    // outer folder would show up as a successful load.
    ASSERT_TRUE(QDir().mkpath(bundle.filePath(u"Contents/Resources/en.lproj"_s)));
    ASSERT_TRUE(QDir().mkpath(bundle.filePath(u"en.lproj"_s)));
    QFile outer(bundle.filePath(u"en.lproj/Morvane.strings"_s));
    ASSERT_TRUE(outer.open(QIODevice::WriteOnly));
    outer.write(testing::shippedStringsTable());
    // Closing writes the buffered bytes to disk. Without it the load and the copy below could see
    // a short file.
    outer.close();
    EXPECT_EQ(Catalog::load(bundle.path(), AppTextLanguage::en),
              std::unexpected(CatalogFailure::missingTable));
    ASSERT_TRUE(
        QFile::copy(outer.fileName(), bundle.filePath(u"Contents/Resources/en.lproj/Morvane.strings"_s)));
    // The same bytes load from the inner folder, so the refusal above came from their place and
    // not from their content.
    EXPECT_TRUE(Catalog::load(bundle.path(), AppTextLanguage::en));
}

// Gives the built-in pairs backwards, to show that the order of the pairs does not count.
Pairs reordered() {
    Pairs pairs = englishPairs();
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

// Returns the table without braces, so that a caller can use it as it is or wrap it in a pair of
// its own. Comments come before the first pair and after every line.
QByteArray withComments(const Pairs& pairs) {
    QByteArray text = "// The labels\n\n/* in another\n   order */\n";
    // `split` takes the line ends away. The first "\n" added here ends the `//` comment, which
    // would otherwise swallow the next pair, and the second leaves a blank line.
    for (const QByteArray& line : textTable(pairs, false).split('\n')) text += line + "  // a label\n\n";
    return text;
}

// One table and its expected outcome. `name` is printed with a failed check, as all cases of a
// test share one loop.
struct TableCase {
    std::string name;
    QByteArray bytes;
    std::optional<CatalogFailure> failure;  // none: the table loads
};

// The cases come in three groups: other spellings of the same pairs, which load; readable tables
// with different pairs, which are incompatible; and bytes the loader cannot read, which are
// invalid. The last case loads again, as the counterpart of the one before it.
TEST(EnglishStringsTableTest, TextTablesLoadOnlyWithTheBuiltInPairsEachWrittenOnce) {
    const QByteArray braced = textTable(englishPairs());
    Pairs seventeen = englishPairs();
    seventeen.emplace_back(u"large.kind.extra"_s, u"Extra"_s);
    Pairs changed = englishPairs();
    // Keys and count stay as they were, so only a comparison of the values can notice this table.
    changed.front().second = u"Something else"_s;
    Pairs twice = englishPairs();
    // The copy has the same value, so the table holds 17 assignments but still only the 16
    // built-in pairs once they are in a map.
    twice.push_back(twice.front());
    Pairs fifteen = englishPairs();
    fifteen.pop_back();

    // `replace` works in place, so the edited cases start from a copy of `braced`. `\U0076`
    // decodes to "v", which gives the built-in key again. The unterminated quote is cut five
    // characters after the start of "Video", just before its closing quote. In the size cases the
    // comment marks take 4 bytes: with `- 3` the file has `maxTableBytes` + 1 bytes and is
    // refused, with `- 4` it has exactly `maxTableBytes` and loads.
    const std::vector<TableCase> cases = {
        {"braced", braced, std::nullopt},
        {"another order with comments and blank lines", "{\n" + withComments(reordered()) + "}\n",
         std::nullopt},
        {"without braces", withComments(reordered()), std::nullopt},
        {"an unquoted key", QByteArray(braced).replace("\"large.kind.video\"", "large.kind.video"),
         std::nullopt},
        {"a key with escapes",
         QByteArray(braced).replace("\"large.kind.video\"", R"("large.kind.\U0076ideo")"), std::nullopt},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + braced, std::nullopt},
        {"UTF-16 little-endian", testing::utf16(braced, testing::Utf16::littleEndianMarked), std::nullopt},
        {"UTF-16 big-endian", testing::utf16(braced, testing::Utf16::bigEndianMarked), std::nullopt},
        {"UTF-16 without a byte-order mark", testing::utf16(braced, testing::Utf16::bigEndianUnmarked),
         std::nullopt},

        {"a key written twice with the same value", textTable(twice), incompatibleCatalog},
        {"a seventeenth pair", textTable(seventeen), incompatibleCatalog},
        {"a changed value", textTable(changed), incompatibleCatalog},
        {"a missing pair", textTable(fifteen), incompatibleCatalog},
        {"an empty table", "", incompatibleCatalog},

        {"a block comment left open", braced + "/* open", invalidTable},
        {"an unterminated quote", braced.left(braced.indexOf("Video") + 5), invalidTable},
        {"a stray closing brace before the end", textTable(englishPairs(), false) + "}\n", invalidTable},
        {"a bad escape", QByteArray(braced).replace("Video", "Vid\\qeo"), invalidTable},
        {"a nested dictionary", QByteArray(braced).replace("\"Video\"", "{ a = b; }"), invalidTable},
        {"a quote followed by a combining mark",
         QByteArray(braced).replace("\"Video\";", "\"Video\"\xCC\x81;"), invalidTable},
        {"neither UTF-8 nor UTF-16", braced + "\xFF", invalidTable},
        {"larger than a table is read",
         braced + "/*" + QByteArray(EnglishStringsTable::maxTableBytes - braced.size() - 3, ' ') + "*/",
         invalidTable},
        {"as large as a table is read",
         braced + "/*" + QByteArray(EnglishStringsTable::maxTableBytes - braced.size() - 4, ' ') + "*/",
         std::nullopt},
    };
    for (const TableCase& each : cases) {
        // Each case gets a bundle of its own, so no table of an earlier case can be found.
        const StringsBundle bundle;
        bundle.write(each.bytes);
        const auto catalog = bundle.load();
        if (!each.failure) {
            // The assertion ends the whole test at the first table wrongly refused, because the
            // lines below read a catalog that would not exist.
            ASSERT_TRUE(catalog) << each.name << ": " << int(catalog.error());
            EXPECT_EQ(catalog->values, EnglishCatalog::values()) << each.name;
            EXPECT_FALSE(catalog->validated) << each.name;
        } else {
            EXPECT_EQ(catalog, std::unexpected(*each.failure)) << each.name;
        }
    }
}

// The reader's result is a map, in which the second writing of the key disappears. The parser
// lists the keys as they are written, so its count is what gives the duplicate away.
TEST(EnglishStringsTableTest, TheTwiceWrittenKeyIsSeenOnlyByTheParser) {
    Pairs twice = englishPairs();
    twice.push_back(twice.front());
    const QByteArray table = textTable(twice);
    const auto reading = PropertyListReader::read(table);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->values, EnglishCatalog::values());
    OpenStepAssignments::Parser parser(QString::fromUtf8(table));
    const auto keys = parser.parse();
    ASSERT_TRUE(keys);
    // The 16 built-in pairs and the repeated first one make 17 keys.
    EXPECT_EQ(keys->size(), 17u);
    EXPECT_EQ(std::count(keys->begin(), keys->end(), twice.front().first), 2);
}

// The English list written by libplist with its top dictionary rewritten to
// declare one more entry whose key and value are those of the first: 17
// entries over 16 distinct keys.
QByteArray binaryWithAnEntryWrittenTwice() {
    // A 17th entry is added first so that libplist itself writes a dictionary with 17 slots. Only
    // references are then overwritten, and the file's length and offsets stay valid.
    std::map<QString, QString> values = EnglishCatalog::values();
    values.emplace(u"zzz.extra"_s, u"Extra"_s);  // the 17th, last in key order
    QByteArray bytes = testing::libplistBinary(values);
    const auto top = BinaryDictionaryCensus::topDictionary(bytes);
    // A function that returns a value cannot use gtest's `ASSERT_` macros, so the checks here are
    // `EXPECT_`.
    EXPECT_TRUE(top);
    EXPECT_EQ(top->count, 17u);
    // Copies one reference over another, both counted in references from the start of the
    // dictionary's list. With a width of 1, `copyReference(0, 16)` copies the byte at `start` to
    // `start` + 16.
    const auto copyReference = [&](std::uint64_t from, std::uint64_t to) {
        const auto width = static_cast<qsizetype>(top->referenceWidth);
        const auto start = static_cast<qsizetype>(top->referencesStart);
        bytes.replace(start + static_cast<qsizetype>(to) * width, width,
                      bytes.mid(start + static_cast<qsizetype>(from) * width, width));
    };
    // The list holds all keys before all values: slots 0 to 16 are keys, 17 to 33 are values. Slot
    // 16 takes the first key and slot 33 the first value, so the dictionary no longer refers to
    // the extra entry.
    copyReference(0, 16);        // keys
    copyReference(17, 17 + 16);  // values
    // The reader keeps the built-in table: only the census can tell.
    EXPECT_EQ(PropertyListReader::read(bytes)->values, EnglishCatalog::values());
    // The census gives the count the dictionary declares, not the number of distinct keys.
    EXPECT_EQ(BinaryDictionaryCensus::entryCount(bytes), 17u);
    return bytes;
}

// The XML form is refused as invalid although it holds the same pairs: besides text, only the
// binary form is read. A list of 39 bytes is one short of the 8-byte header and 32-byte trailer
// that a binary list needs.
TEST(EnglishStringsTableTest, BinaryTablesLoadOnlyWhenTheCensusAgrees) {
    const QByteArray binary = testing::libplistBinary(EnglishCatalog::values());
    const std::vector<TableCase> cases = {
        {"the sixteen pairs", binary, std::nullopt},
        {"the same as XML", testing::libplistXml(EnglishCatalog::values()), invalidTable},
        {"17 entries over 16 distinct keys", binaryWithAnEntryWrittenTwice(), incompatibleCatalog},
        {"a changed value", testing::libplistBinary([] {
             auto values = EnglishCatalog::values();
             // Only the value of the first key changes. The count is still 16, so the comparison
             // of the pairs has to refuse this table.
             values.begin()->second = u"Something else"_s;
             return values;
         }()),
         incompatibleCatalog},
        {"bplist01", QByteArray(binary).replace(0, 8, "bplist01"), invalidTable},
        {"a truncated trailer", binary.left(binary.size() - 1), invalidTable},
        {"the list's first 39 bytes", binary.left(39), invalidTable},
        {"a megabyte whose keys all start at one offset", testing::aliasedStringsTable(), invalidTable},
        {"a megabyte whose keys overlap one another", testing::overlappingStringsTable(), invalidTable},
    };
    for (const TableCase& each : cases) {
        const StringsBundle bundle;
        bundle.write(each.bytes);
        const auto catalog = bundle.load();
        if (!each.failure) {
            ASSERT_TRUE(catalog) << each.name << ": " << int(catalog.error());
            EXPECT_EQ(catalog->values, EnglishCatalog::values()) << each.name;
        } else {
            EXPECT_EQ(catalog, std::unexpected(*each.failure)) << each.name;
        }
    }
}

// `load` is `noexcept`, so an allocation failure that escaped it would end the program. It has to
// come back as `invalidTable`, like a table that cannot be read.
TEST(EnglishStringsTableTest, MemoryRunningOutIsAFailureNotAThrow) {
    static_assert(noexcept(Catalog::load(QString(), AppTextLanguage::en)));
    // Declared outside the block so that the result outlives the failing allocations and is
    // checked only when gtest can allocate again. The optional holds the result within itself and
    // needs no memory of its own.
    std::optional<std::expected<Catalog, CatalogFailure>> loaded;
    {
        const testing::FailingAllocations failing;
        loaded.emplace(Catalog::load(testing::shippedBundle, AppTextLanguage::en));
    }
    EXPECT_EQ(*loaded, std::unexpected(invalidTable));
    // Nothing was kept: with memory back, the same table loads.
    EXPECT_TRUE(Catalog::load(testing::shippedBundle, AppTextLanguage::en));
}

}  // namespace

}  // namespace mvlocalization
