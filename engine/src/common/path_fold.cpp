/*
 * Splits paths into components and folds names so that spellings differing in case or in composed
 * and decomposed accents compare equal. Folding decomposes the text canonically and then
 * lower-cases it code point by code point, with a shortcut for plain ASCII. The strict functions
 * answer nothing for invalid UTF-8, while the lossy ones always give a result.
 */
#include "common/path_fold.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "common/utf8.h"

namespace mvengine::path_fold {

namespace {

constexpr utf8proc_int32_t capitalIWithDotAbove = 0x0130;
constexpr utf8proc_int32_t combiningDotAbove = 0x0307;

void append_utf8(std::string& out, utf8proc_int32_t codepoint) {
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t length = utf8proc_encode_char(codepoint, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Plain ASCII is its own canonical decomposition, and its full lower-case
// mapping is the ASCII one: most names fold without the Unicode tables.
bool ascii(std::string_view text) noexcept {
    for (const char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& byte : lowered) {
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    }
    return lowered;
}

}  // namespace

// The returned views point into `path`, whose storage must outlive them. Empty components are
// dropped, but "." and ".." are kept as they are.
std::vector<std::string_view> split_components(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // For "/a//b" the starts are 0, 1, 3 and 4, giving "a" and "b"; the last piece sets start to
    // 6, past the size of 5, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// "É" first becomes "E" plus a combining acute and then "e" plus that accent, the same result as
// for text that arrived decomposed.
std::optional<std::string> fold(std::string_view text) {
    if (ascii(text)) return ascii_lower(text);
    utf8proc_uint8_t* decomposed = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &decomposed, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
    if (length < 0) return std::nullopt;
    // The library allocates the buffer with malloc, so it is released with free, after
    // `lower_case` has built its own string from it.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(decomposed, &std::free);
    return lower_case(
        std::string_view(reinterpret_cast<const char*>(decomposed), static_cast<std::size_t>(length)));
}

std::string fold_lossy(std::string_view bytes) {
    if (ascii(bytes)) return ascii_lower(bytes);
    std::string text = utf8::decode_lossy(bytes);
    if (auto folded = fold(text)) return std::move(*folded);
    // Valid UTF-8 always folds; should the library still refuse, the unfolded
    // text can only match fewer rules written in lower case, never more.
    return text;
}

std::optional<std::string> lower_case(std::string_view text) {
    std::string lowered;
    lowered.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto length = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_ssize_t offset = 0;
    while (offset < length) {
        utf8proc_int32_t codepoint = 0;
        const utf8proc_ssize_t step = utf8proc_iterate(bytes + offset, length - offset, &codepoint);
        // A negative step reports invalid UTF-8; stopping on zero as well ensures that the loop
        // always advances.
        if (step <= 0) return std::nullopt;
        offset += step;
        // The one letter whose full lower-case mapping is longer than its
        // simple one: "İ" lower-cases to "i" followed by a combining dot.
        if (codepoint == capitalIWithDotAbove) {
            // Text coming through `fold` has this letter already split into "I" and the dot, and
            // ends up the same; this branch serves callers that pass undecomposed text.
            append_utf8(lowered, 'i');
            append_utf8(lowered, combiningDotAbove);
            continue;
        }
        append_utf8(lowered, utf8proc_tolower(codepoint));
    }
    return lowered;
}

// One component that cannot be folded fails the whole path, so a caller never sees a shortened
// list.
std::optional<std::vector<std::string>> folded_components(std::string_view path) {
    std::vector<std::string> components;
    for (std::string_view piece : split_components(path)) {
        auto folded = fold(piece);
        if (!folded) return std::nullopt;
        components.push_back(std::move(*folded));
    }
    return components;
}

std::vector<std::string> lossy_components(std::string_view path) {
    std::vector<std::string> components;
    for (std::string_view piece : split_components(path)) components.push_back(fold_lossy(piece));
    return components;
}

}  // namespace mvengine::path_fold
