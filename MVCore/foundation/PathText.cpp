/*
 * Converts path bytes to UTF-16 text and back. `sequence` decides which bytes form well-formed
 * UTF-8; `fromBytes` decodes those and maps each remaining byte to a unit from 0xDC80 to 0xDCFF,
 * which `toBytes` turns back into the byte. The scheme holds because `sequence` rejects encoded
 * surrogates, so a decoded character never yields a lone surrogate.
 */
#include "MVCore/foundation/PathText.h"

#include <algorithm>
#include <cstdint>

namespace mvcore::PathText {

namespace {

constexpr char16_t keptByteBase = 0xDC00;  // + the byte, 0x80 to 0xFF
constexpr char16_t replacement = 0xFFFD;

bool isKeptByte(char16_t unit) {
    return unit >= keptByteBase + 0x80 && unit <= keptByteBase + 0xFF;
}

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes`, and
// its code point; 0 when there is none (overlong forms, surrogates and
// anything past U+10FFFF are not well formed).
std::size_t sequence(std::string_view bytes, char32_t& point) {
    const auto at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    // Reads the first byte without a size test, so `bytes` must not be empty; the loop in
    // `fromBytes` guarantees that.
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    std::size_t length = 0;
    // The second byte's usual range, narrowed below for four leads: 0xE0 and 0xF0 raise the lower
    // bound to exclude overlong forms, 0xED lowers the upper one to exclude surrogates, and 0xF4
    // lowers it to stop at U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off at the end gives 0 instead of reading past
    // the view.
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t index = 2; index < length; ++index) {
        if (!continuation(at(index))) return 0;
    }
    // The mask keeps the lead's payload bits. For E2 82 AC the length is 3, the mask 0x0F, and the
    // point grows from 0x2 to 0x82 to 0x20AC.
    point = lead & (0xFF >> (length + 1));
    for (std::size_t index = 1; index < length; ++index) point = (point << 6) | (at(index) & 0x3F);
    return length;
}

void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

}  // namespace

QString fromBytes(std::string_view bytes) {
    QString text;
    // Enough for any input: a sequence of one to three bytes becomes one unit, one of four bytes
    // becomes two, and a kept byte becomes one.
    text.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        char32_t point = 0;
        const std::size_t length = sequence(bytes, point);
        if (length == 0) {
            // Only one byte is consumed, so decoding resumes at the very next one: E2 41 becomes
            // U+DCE2 followed by "A".
            text.append(QChar(char16_t(keptByteBase + static_cast<unsigned char>(bytes.front()))));
            bytes.remove_prefix(1);
            continue;
        }
        text.append(QString::fromUcs4(&point, 1));
        bytes.remove_prefix(length);
    }
    return text;
}

std::string toBytes(QStringView text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        // Pairs must be recognised before kept bytes, since the low half of a real pair can lie in
        // the kept range: U+1F480 is D83D DC80.
        if (QChar::isHighSurrogate(unit) && index + 1 < text.size() &&
            QChar::isLowSurrogate(text[index + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, text[index + 1].unicode()));
            ++index;
        } else if (isKeptByte(unit)) {
            bytes.push_back(static_cast<char>(unit - keptByteBase));
        } else if (QChar::isSurrogate(unit)) {
            // Any other lone surrogate has no UTF-8 form, so it is written as U+FFFD and does not
            // survive a round trip.
            appendUtf8(bytes, replacement);
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString readable(QStringView text) {
    QString shown = text.toString();
    for (qsizetype index = 0; index < shown.size(); ++index) {
        const char16_t unit = shown[index].unicode();
        const bool paired = QChar::isHighSurrogate(unit) && index + 1 < shown.size() &&
                            QChar::isLowSurrogate(shown[index + 1].unicode());
        if (paired) {
            // Steps over the low half, which would otherwise be replaced as a lone surrogate on
            // the next turn.
            ++index;
        } else if (QChar::isSurrogate(unit)) {
            shown[index] = QChar(replacement);
        }
    }
    return shown;
}

bool keepsBytes(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar unit) { return isKeptByte(unit.unicode()); });
}

std::vector<std::string> eachToBytes(const QStringList& texts) {
    std::vector<std::string> bytes;
    bytes.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) bytes.push_back(toBytes(text));
    return bytes;
}

}  // namespace mvcore::PathText
