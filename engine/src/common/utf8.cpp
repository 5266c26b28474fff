/*
 * Checks byte strings for well-formed UTF-8 and turns ill-formed ones into valid text. One walker
 * holds the decoding rules and reports through callbacks, so the check and the repair cannot
 * disagree on what is well formed. Empty input is valid and stays empty.
 */
#include "common/utf8.h"

namespace mvengine::utf8 {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Walks `bytes` as UTF-8, calling `valid` with each well-formed sequence and
// `invalid` once per maximal ill-formed subpart (the Unicode recommendation
// for replacement). Stops early when a callback returns false.
template <class Valid, class Invalid>
void walk_utf8(std::string_view bytes, Valid&& valid, Invalid&& invalid) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t need = 0;
        // Bounds for the first continuation byte only; the lead narrows them to shut out overlong
        // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            need = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead == 0xE0) {
            need = 2;
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            need = 2;
        } else if (lead == 0xED) {
            need = 2;
            high = 0x9F;
        } else if (lead == 0xF0) {
            need = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            need = 3;
        } else if (lead == 0xF4) {
            need = 3;
            high = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF can start no sequence, so each is
            // reported alone.
            if (!invalid()) return;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        std::size_t got = 0;
        while (got < need && end < n) {
            const auto next = static_cast<unsigned char>(bytes[end]);
            const unsigned char lo = got == 0 ? low : 0x80;
            const unsigned char hi = got == 0 ? high : 0xBF;
            // The offending byte is not consumed but read again as a lead: E2 82 41 gives one
            // replacement, then "A".
            if (next < lo || next > hi) break;
            ++end;
            ++got;
        }
        if (got == need) {
            if (!valid(bytes.substr(i, end - i))) return;
        } else {
            if (!invalid()) return;
        }
        i = end;
    }
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
    if (valid(bytes)) return std::string(bytes);
    std::string text;
    // Only a first guess: a single bad byte grows to three, so the string may still reallocate.
    text.reserve(bytes.size() + 8);
    walk_utf8(
        bytes,
        [&](std::string_view sequence) {
            text.append(sequence);
            return true;
        },
        [&] {
            text.append(replacementCharacter);
            return true;
        });
    return text;
}

bool valid(std::string_view bytes) noexcept {
    bool valid = true;
    walk_utf8(
        bytes, [](std::string_view) { return true; },
        [&] {
            valid = false;
            // One ill-formed subpart settles the answer, so the walk stops here.
            return false;
        });
    return valid;
}

}  // namespace mvengine::utf8
