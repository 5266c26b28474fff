// Our own reader of property lists that map text to text, the form of the
// English strings table. It answers the form it found and, for the binary
// and text forms, the table itself. It reads the top dictionary and nothing
// beyond it: in the binary form only its keys' and values' string objects
// (each decoded once, however often it is referenced, so shared references
// cannot multiply the work, and all of them together spanning no more bytes
// than lie between the header and the offset table, so objects that start at
// one offset or overlap cannot either); in the text form a nested dictionary
// or list is refused where it starts. XML is recognised by its opening and
// reported as such, without being read.
//
// The strings table is outside input: no input may crash, hang or loop the
// reader, and every step is linear in the input (or n log n for the map).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>

namespace mvlocalization {

enum class PropertyListFormat : std::uint8_t { binary, text, xml };

// Why a list was not read: bytes that are no well-formed list of a known
// form, or a well-formed list whose top object is not a map of text to text.
enum class PropertyListError : std::uint8_t { malformed, notTextTable };

struct PropertyListReading {
    PropertyListFormat format = PropertyListFormat::text;
    // Empty for XML, which is only recognised.
    std::map<QString, QString> values;

    bool operator==(const PropertyListReading&) const = default;
};

namespace PropertyListReader {

std::expected<PropertyListReading, PropertyListError> read(QByteArrayView bytes);

// The text of a text-form list: UTF-8 when the bytes are valid UTF-8 and hold
// no NUL (a NUL in every other byte is what UTF-16 text without a byte-order
// mark looks like), else UTF-16 by its byte-order mark, big-endian without
// one. None when neither decodes.
std::optional<QString> decodeText(QByteArrayView bytes);

}  // namespace PropertyListReader

}  // namespace mvlocalization
