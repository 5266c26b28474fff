/*
 * Builds English strings tables in text, UTF-16, XML and binary form and places them in temporary
 * bundles. Binary tables come by two routes: libplist encodes a map, or HandMadeList lays out
 * objects, offsets and trailer byte by byte, so that a field can contradict the rest. The two
 * large tables take the second route through manyEntryList, and size their strings with
 * framingBytes so that the file comes out at exactly the loader's limit.
 */
#include "support/StringsTableFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <plist/plist.h>
#include <cstdlib>
#include <functional>

#include "localization/loader/EnglishStringsTable.h"
#include "support/CatalogFixtures.h"

namespace mvlocalization::testing {

namespace {

QByteArray quoted(const QString& text) {
    QByteArray escaped = text.toUtf8();
    // Backslashes go first; the other way round, the backslash put before a quote would itself be
    // doubled and the quote would end the string early.
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + escaped + '"';
}

// The dictionary takes over each string node, so the caller frees only the returned dictionary.
plist_t dictionaryOf(const std::map<QString, QString>& values) {
    plist_t dictionary = plist_new_dict();
    for (const auto& [key, value] : values) {
        plist_dict_set_item(dictionary, key.toUtf8().constData(),
                            plist_new_string(value.toUtf8().constData()));
    }
    return dictionary;
}

}  // namespace

QByteArray shippedStringsTable() {
    QFile file(shippedBundle + QStringLiteral("/en.lproj/Morvane.strings"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

Pairs englishPairs() {
    const auto& values = EnglishCatalog::values();
    return Pairs(values.begin(), values.end());
}

QByteArray textTable(const Pairs& pairs, bool braced) {
    QByteArray text = braced ? "{\n" : "";
    for (const auto& [key, value] : pairs) text += quoted(key) + " = " + quoted(value) + ";\n";
    if (braced) text += "}\n";
    return text;
}

QByteArray utf16(const QByteArray& utf8, Utf16 form) {
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes;
    if (form == Utf16::littleEndianMarked) bytes += "\xFF\xFE";
    if (form == Utf16::bigEndianMarked) bytes += "\xFE\xFF";
    // Goes by UTF-16 code unit, so a character beyond U+FFFF is written as its two surrogates,
    // each in the chosen byte order.
    for (QChar unit : text) {
        const char high = static_cast<char>(unit.unicode() >> 8);
        const char low = static_cast<char>(unit.unicode() & 0xFF);
        if (form == Utf16::littleEndianMarked) {
            bytes += low;
            bytes += high;
        } else {
            bytes += high;
            bytes += low;
        }
    }
    return bytes;
}

QByteArray libplistBinary(const std::map<QString, QString>& values) {
    plist_t dictionary = dictionaryOf(values);
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dictionary, &data, &length);
    // Copies the bytes, since libplist's buffer is released on the next line.
    QByteArray bytes(data, static_cast<qsizetype>(length));
    std::free(data);
    plist_free(dictionary);
    return bytes;
}

QByteArray libplistXml(const std::map<QString, QString>& values) {
    plist_t dictionary = dictionaryOf(values);
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(dictionary, &data, &length);
    QByteArray bytes(data, static_cast<qsizetype>(length));
    std::free(data);
    plist_free(dictionary);
    return bytes;
}

QByteArray bigEndian(std::uint64_t value, int width) {
    QByteArray bytes(width, '\0');
    // Fills from the last byte backwards: 300 in two bytes gives 0x2C, then 0x01 before it. Bits
    // that do not fit the width are dropped.
    for (int index = width - 1; index >= 0; --index, value >>= 8)
        bytes[index] = static_cast<char>(value & 0xFF);
    return bytes;
}

QByteArray HandMadeList::bytes() const {
    QByteArray data = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(static_cast<std::uint64_t>(data.size()));
        data += object;
    }
    const auto table = static_cast<std::uint64_t>(data.size());
    // Replaces the offsets before the count is taken from them, so the count can differ from the
    // number of objects while the table position stays true.
    if (writtenOffsets) offsets = *writtenOffsets;
    for (std::uint64_t offset : offsets) data += bigEndian(offset, offsetWidth);
    // The trailer is 32 bytes: six zeros, the two widths, then three 8-byte fields.
    data += QByteArray(6, '\0');
    data += static_cast<char>(offsetWidth);
    data += static_cast<char>(referenceWidth);
    data += bigEndian(objectCount.value_or(offsets.size()), 8);
    data += bigEndian(topObject, 8);
    data += bigEndian(offsetTable.value_or(table), 8);
    return data;
}

QByteArray asciiObject(const QByteArray& text) {
    // A low half of 15 would mean that the length follows as an integer, so 14 characters are the
    // most this form can hold.
    EXPECT_LT(text.size(), 15);
    return static_cast<char>(0x50 | text.size()) + text;
}

QByteArray dictionaryObject(std::uint64_t entries, std::uint8_t key, std::uint8_t value) {
    QByteArray object;
    if (entries < 15) {
        object += static_cast<char>(0xD0 | entries);
    } else {
        object += "\xDF";
        // The integer marker's low bits hold the power of two of its width: 300 entries need two
        // bytes and give DF 11 01 2C.
        const int width = entries < 0x100 ? 1 : entries < 0x10000 ? 2 : 4;
        object += static_cast<char>(width == 1 ? 0x10 : width == 2 ? 0x11 : 0x12);
        object += bigEndian(entries, width);
    }
    object += QByteArray(static_cast<qsizetype>(entries), static_cast<char>(key));
    object += QByteArray(static_cast<qsizetype>(entries), static_cast<char>(value));
    return object;
}

HandMadeList dictionaryList(std::uint64_t entries) {
    HandMadeList list;
    list.objects = {dictionaryObject(entries, 1, 2), asciiObject("k"), asciiObject("v")};
    return list;
}

namespace {

// Two bytes reach only 65,535, too few for the 78,000 string objects of the overlapping table.
constexpr int wideReference = 3;
constexpr std::uint64_t trailerBytes = 32;
constexpr auto tableBytes = static_cast<std::uint64_t>(EnglishStringsTable::maxTableBytes);

// A list as large as the loader reads: the top dictionary (object 0, right
// after the header) whose i-th entry has object i as its key and its value,
// then `strings`; object i starts `offsetOf(i)` bytes into `strings`.
QByteArray manyEntryList(std::uint64_t entries, const QByteArray& strings,
                         const std::function<std::uint64_t(std::uint64_t)>& offsetOf) {
    QByteArray dictionary = QByteArray("\xDF\x12", 2) + bigEndian(entries, 4);
    // The first pass writes the key references and the second the same numbers as value
    // references, which makes each string both key and value.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint64_t object = 1; object <= entries; ++object)
            dictionary += bigEndian(object, wideReference);
    }
    HandMadeList list;
    list.offsetWidth = wideReference;
    list.referenceWidth = wideReference;
    // All strings go in as one block; the written offsets, one per entry plus the dictionary's,
    // divide it into objects.
    list.objects = {dictionary, strings};
    std::vector<std::uint64_t> offsets{8};
    const auto stringsStart = 8 + static_cast<std::uint64_t>(dictionary.size());
    for (std::uint64_t object = 1; object <= entries; ++object)
        offsets.push_back(stringsStart + offsetOf(object));
    list.writtenOffsets = std::move(offsets);
    QByteArray bytes = list.bytes();
    EXPECT_EQ(static_cast<std::uint64_t>(bytes.size()), tableBytes);
    return bytes;
}

// What the dictionary, the offset table and the trailer take of a list of
// `entries` entries over wide references and offsets.
std::uint64_t framingBytes(std::uint64_t entries) {
    // Header, dictionary marker with its 4-byte count, two references per entry, one offset per
    // object including the dictionary, and trailer. For 50,000 entries that is 8 + 6 + 300,000 +
    // 150,003 + 32 = 450,049 bytes.
    return 8 + 6 + 2 * wideReference * entries + wideReference * (entries + 1) + trailerBytes;
}

}  // namespace

QByteArray aliasedStringsTable() {
    constexpr std::uint64_t entries = 50'000;
    // The last 6 bytes are the string's own marker, integer marker and 4-byte length.
    const std::uint64_t length = tableBytes - framingBytes(entries) - 6;
    const QByteArray string =
        QByteArray("\x5F\x12", 2) + bigEndian(length, 4) + QByteArray(static_cast<qsizetype>(length), 'a');
    return manyEntryList(entries, string, [](std::uint64_t) { return 0; });
}

QByteArray overlappingStringsTable() {
    // Each string's header is an ASCII marker, a two-byte integer marker and
    // a length of 0x7F7F, all of them ASCII bytes, so every header lies in
    // the text of the strings before it.
    const QByteArray header("\x5F\x11\x7F\x7F", 4);
    constexpr std::uint64_t entries = 78'000;
    const std::uint64_t runBytes = tableBytes - framingBytes(entries);
    // The last string starts at 4 * 77,999 and spans a 4-byte header and 0x7F7F characters, so it
    // ends at exactly this sum; a shorter run would let it reach into the offset table.
    EXPECT_GE(runBytes, 4 * entries + 0x7F7F);
    const QByteArray run = header.repeated(static_cast<qsizetype>(runBytes / 4)) +
                           header.left(static_cast<qsizetype>(runBytes % 4));
    // Object 0 is the dictionary, so object 1 starts at 0 and object 2 at 4.
    return manyEntryList(entries, run, [](std::uint64_t object) { return 4 * (object - 1); });
}

StringsBundle::StringsBundle() {
    // QFile creates no folders, so this one has to exist before a table is written; until then the
    // bundle holds no table.
    EXPECT_TRUE(QDir().mkpath(path() + QStringLiteral("/en.lproj")));
}

void StringsBundle::write(const QByteArray& table) const {
    QFile file(path() + QStringLiteral("/en.lproj/Morvane.strings"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(table), table.size());
}

}  // namespace mvlocalization::testing
