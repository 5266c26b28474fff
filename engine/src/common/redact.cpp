// Redaction of absolute paths in diagnostic text; see redact.h.
#include "common/redact.h"

#include <cstdint>

#include "common/blake3_hash.h"

namespace mvengine::redact {

namespace {

// Characters after which a "/" opens a path. A "/" after anything else (a
// letter, a digit) belongs to a relative name and is kept.
bool opens_path_after(char previous) {
    switch (previous) {
        case '\t':
        case '\n':
        case ' ':
        case '"':
        case '\'':
        case '(':
        case ',':
        case ':':
        case '=':
        case '{':
        case '[': return true;
        default: return false;
    }
}

bool is_unicode_white_space(std::uint32_t codepoint) {
    return (codepoint >= 0x09 && codepoint <= 0x0D) || codepoint == 0x20 || codepoint == 0x85 ||
           codepoint == 0xA0 || codepoint == 0x1680 || (codepoint >= 0x2000 && codepoint <= 0x200A) ||
           codepoint == 0x2028 || codepoint == 0x2029 || codepoint == 0x202F || codepoint == 0x205F ||
           codepoint == 0x3000;
}

// Whether the UTF-8 character starting at `at` is white space. Bytes that do
// not form a character are not white space.
bool white_space_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    std::uint32_t codepoint = 0;
    if (lead < 0x80) return is_unicode_white_space(lead);
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codepoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codepoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codepoint = lead & 0x07;
    } else {
        return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) return false;
        codepoint = (codepoint << 6) | (next & 0x3F);
    }
    return is_unicode_white_space(codepoint);
}

// The end (exclusive) of the path that starts at `start`. Every delimiter is
// ASCII, so scanning bytes never splits a character.
std::size_t path_end(std::string_view text, std::size_t start) {
    std::size_t openParentheses = 0;
    std::size_t at = start;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\n' || c == '"' || c == '\'') break;
        if (c == '(') {
            ++openParentheses;
        } else if (c == ')') {
            if (openParentheses == 0) break;
            --openParentheses;
        } else if (c == ':') {
            if (at + 1 == text.size() || white_space_at(text, at + 1)) break;
        }
    }
    return at;
}

}  // namespace

std::string redact_path(std::string_view path) {
    std::string redacted(redactedPrefix);
    redacted += blake3_hash::hex_digest(path).substr(0, redactedDigestDigits);
    return redacted;
}

std::string redact_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const bool opensPath = text[at] == '/' && (at == 0 || opens_path_after(text[at - 1]));
        if (!opensPath) {
            out.push_back(text[at]);
            ++at;
            continue;
        }
        const std::size_t end = path_end(text, at);
        out += redact_path(text.substr(at, end - at));
        at = end;
    }
    return out;
}

}  // namespace mvengine::redact
