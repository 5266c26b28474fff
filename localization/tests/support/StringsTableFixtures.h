// English strings tables for the tests: the shipped one, text tables written
// from pairs, binary and XML lists written by libplist, binary lists made by
// hand byte by byte, and bundles in temporary folders holding a table.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <expected>
#include <map>
#include <utility>
#include <vector>

#include "localization/MVLocalization.h"

namespace mvlocalization::testing {

using Pairs = std::vector<std::pair<QString, QString>>;

QByteArray shippedStringsTable();

// The built-in pairs in the order of their keys.
Pairs englishPairs();

// `"key" = "value";` lines, inside braces when `braced`.
QByteArray textTable(const Pairs& pairs, bool braced = true);

// The text as UTF-16, with the given byte-order mark bytes in front (none
// for an empty list).
enum class Utf16 : std::uint8_t { littleEndianMarked, bigEndianMarked, bigEndianUnmarked };
QByteArray utf16(const QByteArray& utf8, Utf16 form);

// libplist's binary and XML forms of a dictionary of strings.
QByteArray libplistBinary(const std::map<QString, QString>& values);
QByteArray libplistXml(const std::map<QString, QString>& values);

// A binary list assembled object by object: the header, each object's bytes,
// the offset table and the trailer, whose fields may be set to anything.
struct HandMadeList {
    std::vector<QByteArray> objects;
    std::uint8_t offsetWidth = 1;
    std::uint8_t referenceWidth = 1;
    std::uint64_t topObject = 0;
    // Written in place of the true object count and offset table position.
    std::optional<std::uint64_t> objectCount;
    std::optional<std::uint64_t> offsetTable;
    // Written as the offset table in place of the objects' own offsets; the
    // object count follows its length.
    std::optional<std::vector<std::uint64_t>> writtenOffsets;

    QByteArray bytes() const;
};

// The big-endian bytes of `value`, `width` wide.
QByteArray bigEndian(std::uint64_t value, int width);
// An ASCII string object.
QByteArray asciiObject(const QByteArray& text);
// A dictionary object of `entries` entries whose keys all refer to `key` and
// values to `value`, one byte per reference; the count follows the marker as
// an integer from 15 entries on.
QByteArray dictionaryObject(std::uint64_t entries, std::uint8_t key, std::uint8_t value);
// A list whose top dictionary has `entries` entries over the objects "k" and "v".
HandMadeList dictionaryList(std::uint64_t entries);

// Binary lists as large as the loader reads whose top dictionary has tens of
// thousands of entries, the i-th with string object i as its key and value,
// and every census bound holds. In the aliased list all those objects start
// at one offset, a string of more than half the file; in the overlapping
// list they start 4 bytes apart in one run of ASCII bytes, each a string of
// 32 KiB. Read naively, either decodes gigabytes.
QByteArray aliasedStringsTable();
QByteArray overlappingStringsTable();

// A localization bundle in a temporary folder, optionally with a strings table.
class StringsBundle {
public:
    StringsBundle();
    QString path() const { return directory_.path(); }
    void write(const QByteArray& table) const;
    std::expected<Catalog, CatalogFailure> load(AppTextLanguage language = AppTextLanguage::en) const {
        return Catalog::load(path(), language);
    }

private:
    QTemporaryDir directory_;
};

}  // namespace mvlocalization::testing
