/*
 * Decides which incoming texts a rebuilt event may keep, and supplies the type and message texts
 * that are made from the product name alone. The checks depend only on their arguments and alter
 * nothing, so an accepted identifier or address keeps its letter case.
 */
#include "diagnostics/envelope/DiagnosticRules.h"

#include <uuid/uuid.h>

#include <algorithm>

namespace tessaryn_diagnostics::rules {

namespace {

// Compares characters directly, so neither the locale nor a negative `char` affects the answer.
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for an empty text, so callers check the length themselves.
bool allHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isHexDigit);
}

}  // namespace

std::string errorType(std::string_view product) {
    return std::string(product) + "Error";
}

std::string message(std::string_view product) {
    return std::string(product) + " application error (private details omitted)";
}

bool isAddress(std::string_view text) {
    if (!text.starts_with("0x")) return false;
    const std::string_view digits = text.substr(2);
    // Sixteen hexadecimal digits hold 64 bits. "0x" alone is refused, and so is a prefix written
    // "0X".
    return !digits.empty() && digits.size() <= 16 && allHexDigits(digits);
}

bool isEventId(std::string_view text) {
    // The plain form without hyphens; the hyphenated form has 36 characters and is refused.
    return text.size() == 32 && allHexDigits(text);
}

bool isUUID(std::string_view text) {
    // The parser stops at the first NUL and hands every byte to the C
    // character classes, so the length and plain ASCII are checked first.
    if (text.size() != 36) return false;
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return false;
    }
    // The view need not end in a NUL, which the parser requires, so it is given a copy.
    const std::string terminated(text);
    uuid_t uuid;
    return uuid_parse(terminated.c_str(), uuid) == 0;
}

// Trailing slashes are ignored: "/opt/morvane/" gives "morvane", "///" gives "/", and an empty
// path stays empty. The result points into the caller's text.
std::string_view lastPathComponent(std::string_view path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return path.empty() ? path : path.substr(0, 1);
    path = path.substr(0, end + 1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool namesOwnBinary(std::string_view codeFile, const std::set<std::string>& binaries) {
    return binaries.contains(std::string(lastPathComponent(codeFile)));
}

}  // namespace tessaryn_diagnostics::rules
