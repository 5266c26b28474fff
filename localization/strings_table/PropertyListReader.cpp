/*
 * Turns the bytes of a property list into a map of text to text and names the form they were in.
 * `read` picks the path: a `bplist` start goes to `BinaryReader`, which relies on the layout
 * `topDictionary` has checked; other bytes are decoded to a `QString` and go to `TextReader`,
 * unless they open as XML, which is named but given an empty map. In both forms the last of
 * several equal keys wins. `notTextTable` marks an object of another kind, such as a nested
 * dictionary, and `malformed` the other failures.
 */
#include "localization/strings_table/PropertyListReader.h"

#include <QStringDecoder>

#include <algorithm>
#include <vector>

#include "localization/strings_table/BinaryDictionaryCensus.h"

namespace mvlocalization::PropertyListReader {

namespace {

using Failure = std::unexpected<PropertyListError>;

Failure malformed() {
    return std::unexpected(PropertyListError::malformed);
}

Failure notTextTable() {
    return std::unexpected(PropertyListError::notTextTable);
}

// ---- Binary form ----

constexpr unsigned char asciiStringMarker = 0x5;
constexpr unsigned char utf16StringMarker = 0x6;
constexpr unsigned char lengthFollows = 0xF;

unsigned char byteAt(QByteArrayView bytes, std::uint64_t position) {
    return static_cast<unsigned char>(bytes[static_cast<qsizetype>(position)]);
}

// Builds the map from a checked top dictionary. `top` must come from `topDictionary` over the same
// bytes, since its references are used here without another check. The bytes are viewed, not
// copied, and must outlive the reader.
class BinaryReader {
public:
    BinaryReader(QByteArrayView bytes, const BinaryDictionaryCensus::TopDictionary& top)
        : bytes_(bytes), top_(top), unspent_(top.objectBytes()) {}

    std::expected<std::map<QString, QString>, PropertyListError> table() {
        // A key object written more than once is one entry, whose value is
        // the last written; each object is decoded once below.
        std::map<std::uint64_t, Entry> byKeyObject;
        // Key objects written as 5, 7, 5 leave two entries: 5 with `written` 2 and its last value,
        // 7 with `written` 1.
        for (std::uint64_t index = 0; index < top_.count; ++index) {
            byKeyObject.insert_or_assign(top_.keyReference(bytes_, index),
                                         Entry{index, top_.valueReference(bytes_, index)});
        }
        std::vector<std::pair<std::uint64_t, Entry>> entries(byKeyObject.begin(), byKeyObject.end());
        // Restores the order of writing, which the map by object number lost; in the example above
        // 7 now comes before 5. It matters because two different key objects can hold the same
        // text, and then the entry written later must be the one that stays in `values`.
        std::sort(entries.begin(), entries.end(), [](const auto& left, const auto& right) {
            return left.second.written < right.second.written;
        });

        std::map<QString, QString> values;
        for (const auto& [keyObject, entry] : entries) {
            auto key = string(keyObject);
            if (!key) return std::unexpected(key.error());
            auto value = string(entry.valueObject);
            if (!value) return std::unexpected(value.error());
            values.insert_or_assign(std::move(*key), std::move(*value));
        }
        return values;
    }

private:
    // `written` is the entry's place in the dictionary, kept for the sort.
    struct Entry {
        std::uint64_t written = 0;
        std::uint64_t valueObject = 0;
    };

    // An object shared by several entries is answered from `decoded_`, so it is charged against
    // `unspent_` once. A failure is not stored, because `table` stops at the first one.
    std::expected<QString, PropertyListError> string(std::uint64_t object) {
        if (const auto found = decoded_.find(object); found != decoded_.end()) return found->second;
        auto text = decode(object);
        if (!text) return text;
        decoded_.emplace(object, *text);
        return text;
    }

    std::expected<QString, PropertyListError> decode(std::uint64_t object) {
        const auto position = top_.objectPosition(bytes_, object);
        if (!position) return malformed();
        const unsigned char marker = byteAt(bytes_, *position);
        const unsigned char type = marker >> 4;
        if (type != asciiStringMarker && type != utf16StringMarker) return notTextTable();

        // The low four bits are the length up to 14, and 15 says that an integer with the length
        // follows. 0x53 has three characters right after it; 0x5F 0x10 0x14 has twenty, starting
        // three bytes after the marker's position.
        std::uint64_t length = marker & 0x0F;
        std::uint64_t start = *position + 1;
        if (length == lengthFollows) {
            if (start >= top_.offsetTable) return malformed();
            const unsigned char integer = byteAt(bytes_, start);
            if (integer < 0x10 || integer > 0x13) return malformed();
            // The integer marker's low bits are an exponent: 0x10 to 0x13 stand for 1, 2, 4 and 8
            // bytes.
            const std::uint64_t width = std::uint64_t{1} << (integer & 0x0F);
            const auto written =
                BinaryDictionaryCensus::readInteger(bytes_, start + 1, width, top_.offsetTable);
            if (!written) return malformed();
            length = *written;
            start += 1 + width;
        }
        // Object data ends where the offset table starts.
        const std::uint64_t unit = type == asciiStringMarker ? 1 : 2;
        // Dividing the room instead of multiplying the length keeps `length * unit` from
        // overflowing. With 9 bytes left, a UTF-16 string may have 4 units but not 5.
        if (length > (top_.offsetTable - start) / unit) return malformed();
        // Distinct objects may start at one offset or overlap, so the objects
        // decoded could otherwise span the file many times over: together
        // they may span no more bytes than objects lie in, which every list
        // whose objects each have their own bytes keeps to.
        const std::uint64_t span = start + length * unit - *position;
        // The span includes the marker and any length bytes, so an ASCII string of five characters
        // spends 6. The comparison comes before the subtraction, which would otherwise wrap.
        if (span > unspent_) return malformed();
        unspent_ -= span;

        const QByteArrayView data =
            bytes_.sliced(static_cast<qsizetype>(start), static_cast<qsizetype>(length * unit));
        if (type == asciiStringMarker) {
            // A byte with its high bit set is not ASCII. Refusing it here keeps `fromLatin1` from
            // turning it into an accented letter or a control character.
            if (std::any_of(data.begin(), data.end(), [](char byte) { return (byte & 0x80) != 0; })) {
                return malformed();
            }
            return QString::fromLatin1(data);
        }
        // The units are stored high byte first and put together by hand, so the result does not
        // depend on the machine's byte order: 0x20 0xAC becomes U+20AC.
        QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
        QChar* units = text.data();
        for (qsizetype index = 0; index < text.size(); ++index) {
            const auto high = static_cast<unsigned char>(data[2 * index]);
            const auto low = static_cast<unsigned char>(data[2 * index + 1]);
            units[index] = QChar(static_cast<char16_t>((high << 8) | low));
        }
        // Half of a surrogate pair on its own makes the string malformed.
        if (!text.isValidUtf16()) return malformed();
        return text;
    }

    QByteArrayView bytes_;
    BinaryDictionaryCensus::TopDictionary top_;
    // What the objects decoded so far may still span.
    std::uint64_t unspent_ = 0;
    std::map<std::uint64_t, QString> decoded_;
};

std::expected<PropertyListReading, PropertyListError> readBinary(QByteArrayView bytes) {
    const auto top = BinaryDictionaryCensus::topDictionary(bytes);
    if (!top) return malformed();
    auto values = BinaryReader(bytes, *top).table();
    if (!values) return std::unexpected(values.error());
    return PropertyListReading{.format = PropertyListFormat::binary, .values = std::move(*values)};
}

// ---- Text form ----

bool isLineEnd(char16_t unit) {
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

// A byte-order mark counts as a blank anywhere between tokens, not just at the start.
bool isBlank(QChar character) {
    return character.isSpace() || character.unicode() == 0xFEFF;
}

// ASCII only: a key or value with a space, an accented letter or an empty text has to be quoted.
bool isUnquotedCharacter(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
           (unit >= u'0' && unit <= u'9') || unit == u'_' || unit == u'$' || unit == u'/' || unit == u':' ||
           unit == u'.' || unit == u'-';
}

// The digit's value, so `c` gives 12, or -1 for any other unit; callers must test for that before
// converting to unsigned.
int hexValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;
}

// Reads the text form with one cursor, `at_`, that counts UTF-16 code units, not the grapheme
// clusters `OpenStepAssignments` works with. Helpers that succeed leave the cursor just past what
// they took, and reading ends at the first failure. The text is a view and must outlive the
// reader.
class TextReader {
public:
    explicit TextReader(QStringView text) : text_(text) {}

    std::expected<std::map<QString, QString>, PropertyListError> table() {
        std::map<QString, QString> values;
        if (!skipTrivia()) return malformed();
        const bool braced = next(u'{');
        if (braced) ++at_;
        while (true) {
            if (!skipTrivia()) return malformed();
            if (braced && next(u'}')) {
                ++at_;
                // Nothing but trivia may follow the closing brace.
                if (!skipTrivia() || !atEnd()) return malformed();
                return values;
            }
            // The end of the text closes a table without braces, so an empty text is an empty map,
            // but it leaves a braced one unfinished.
            if (atEnd()) {
                if (braced) return malformed();
                return values;
            }
            auto key = string();
            if (!key) return std::unexpected(key.error());
            if (!expect(u'=')) return malformed();
            if (!skipTrivia()) return malformed();
            auto value = string();
            if (!value) return std::unexpected(value.error());
            if (!expect(u';')) return malformed();
            // A repeated key replaces the earlier value, so the result does not show that it was
            // written twice.
            values.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

private:
    bool atEnd() const { return at_ >= text_.size(); }
    bool next(char16_t unit) const { return !atEnd() && text_[at_].unicode() == unit; }
    bool nextTwo(char16_t first, char16_t second) const {
        return at_ + 1 < text_.size() && text_[at_].unicode() == first && text_[at_ + 1].unicode() == second;
    }

    // False only for a block comment left open.
    bool skipTrivia() {
        while (!atEnd()) {
            if (isBlank(text_[at_])) {
                ++at_;
            } else if (nextTwo(u'/', u'/')) {
                while (!atEnd() && !isLineEnd(text_[at_].unicode())) ++at_;
            } else if (nextTwo(u'/', u'*')) {
                const qsizetype close = text_.indexOf(u"*/", at_ + 2);
                if (close < 0) return false;
                at_ = close + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    bool expect(char16_t unit) {
        if (!skipTrivia() || !next(unit)) return false;
        ++at_;
        return true;
    }

    // Expects trivia to have been skipped already; `table` does so before the key and again after
    // the `=`.
    std::expected<QString, PropertyListError> string() {
        if (atEnd()) return malformed();
        const char16_t first = text_[at_].unicode();
        // A nested dictionary or list makes the table no map of text to text;
        // it is not read.
        if (first == u'{' || first == u'(') return notTextTable();
        if (first == u'"') return quoted();
        const qsizetype start = at_;
        while (!atEnd() && isUnquotedCharacter(text_[at_].unicode())) ++at_;
        // No unquoted character was found, as in `a = ;`. An empty text has to be written as `""`.
        if (at_ == start) return malformed();
        return text_.sliced(start, at_ - start).toString();
    }

    // Entered on the opening quote, which is stepped over first. The result holds the decoded text
    // without its quotes.
    std::expected<QString, PropertyListError> quoted() {
        ++at_;
        QString result;
        while (true) {
            if (atEnd()) return malformed();
            const char16_t unit = text_[at_++].unicode();
            if (unit == u'"') break;
            if (unit != u'\\') {
                result.append(QChar(unit));
                continue;
            }
            if (atEnd()) return malformed();
            const auto escaped = escape();
            if (!escaped) return malformed();
            result.append(QChar(*escaped));
        }
        // The whole text is checked, not each unit, because two `\U` escapes may form one
        // surrogate pair: `\Ud83d\Ude00` is accepted, while either half alone is malformed.
        if (!result.isValidUtf16()) return malformed();
        return result;
    }

    // The code unit of the escape after a backslash; none for an escape
    // that is not one of the form's.
    std::optional<char16_t> escape() {
        // `quoted` has made sure that a unit is left.
        const char16_t unit = text_[at_++].unicode();
        switch (unit) {
            case u'\\': return u'\\';
            case u'"': return u'"';
            case u'n': return u'\n';
            case u't': return u'\t';
            case u'r': return u'\r';
            case u'a': return u'\a';
            case u'b': return u'\b';
            case u'f': return u'\f';
            case u'v': return u'\v';
            case u'U': {
                unsigned value = 0;
                // Exactly four hexadecimal digits are required: `\U20ac` gives U+20AC, and `\U20a`
                // before a closing quote fails.
                for (int digit = 0; digit < 4; ++digit) {
                    if (atEnd() || hexValue(text_[at_].unicode()) < 0) return std::nullopt;
                    value = value * 16 + static_cast<unsigned>(hexValue(text_[at_++].unicode()));
                }
                return static_cast<char16_t>(value);
            }
            default: break;
        }
        if (unit < u'0' || unit > u'7') return std::nullopt;
        unsigned value = unit - u'0';
        // Takes up to three octal digits and stops early at anything else: `\101` gives 64 + 1 =
        // 65, the letter A, and `\18` gives the unit 1 followed by a plain 8.
        for (int digit = 1; digit < 3 && !atEnd() && text_[at_] >= u'0' && text_[at_] <= u'7'; ++digit) {
            value = value * 8 + (text_[at_++].unicode() - u'0');
        }
        // Three digits can reach 511, so `\377` (255) passes and `\400` (256) is refused.
        if (value > 0xFF) return std::nullopt;
        return static_cast<char16_t>(value);
    }

    QStringView text_;
    qsizetype at_ = 0;
};

// Blanks and a byte-order mark may come before the opening tag. In a text of nothing but blanks,
// `at` ends at the size, the slice is empty and the answer is false.
bool opensAsXml(QStringView text) {
    qsizetype at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    const QStringView rest = text.sliced(at);
    return rest.startsWith(u"<?xml") || rest.startsWith(u"<!DOCTYPE") || rest.startsWith(u"<plist");
}

// A byte-order mark sets the byte order and is left out of the text; without one the bytes are
// read as big-endian. FF FE 41 00 and 00 41 both give `A`. An odd number of bytes and unpaired
// surrogates give none, an empty input an empty text.
std::optional<QString> decodeUtf16(QByteArrayView bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    bool bigEndian = true;
    qsizetype start = 0;
    if (bytes.size() >= 2) {
        const auto first = static_cast<unsigned char>(bytes[0]);
        const auto second = static_cast<unsigned char>(bytes[1]);
        if (first == 0xFE && second == 0xFF) {
            start = 2;
        } else if (first == 0xFF && second == 0xFE) {
            start = 2;
            bigEndian = false;
        }
    }
    QString text((bytes.size() - start) / 2, Qt::Uninitialized);
    QChar* units = text.data();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const unsigned first = data[2 * index];
        const unsigned second = data[2 * index + 1];
        units[index] =
            QChar(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    if (!text.isValidUtf16()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<QString> decodeText(QByteArrayView bytes) {
    // A zero byte is valid UTF-8, so 00 41, a UTF-16 `A`, would decode without an error as two
    // characters. Bytes holding a zero therefore go straight to UTF-16.
    if (!bytes.contains('\0')) {
        // `Stateless` makes a sequence cut off at the end an error instead of a state kept for
        // further input. After an error the bytes are tried as UTF-16.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError()) return text;
    }
    return decodeUtf16(bytes);
}

std::expected<PropertyListReading, PropertyListError> read(QByteArrayView bytes) {
    // The binary form is recognised on the raw bytes, before any decoding to text.
    if (bytes.startsWith("bplist")) return readBinary(bytes);
    const auto text = decodeText(bytes);
    if (!text) return malformed();
    // Tested before the text reader, which would answer `malformed` at the `<`; this way the
    // caller learns the form.
    if (opensAsXml(*text)) return PropertyListReading{.format = PropertyListFormat::xml, .values = {}};
    auto values = TextReader(*text).table();
    if (!values) return std::unexpected(values.error());
    return PropertyListReading{.format = PropertyListFormat::text, .values = std::move(*values)};
}

}  // namespace mvlocalization::PropertyListReader
