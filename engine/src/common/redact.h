// Redaction of paths in diagnostic text: every absolute path becomes a short,
// stable digest ("path:" and 12 hexadecimal digits), so a message can be shown
// or stored without revealing where the user keeps things, and two redacted
// messages about the same path still compare equal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mvengine::redact {

inline constexpr std::string_view redactedPrefix = "path:";
inline constexpr std::size_t redactedDigestDigits = 12;

// The redacted form of a path's bytes: "path:" followed by the first 12
// lower-case hexadecimal digits of its BLAKE3 digest.
std::string redact_path(std::string_view path);

// A copy of `text` in which every absolute path is replaced by its redacted
// form. A path starts at a "/" that opens the text or follows white space, a
// quote, "(", ",", ":", "=", "{" or "["; it runs to a line feed, a quote, a
// ")" that closes nothing opened inside it, a ":" that ends the text or comes
// before white space, or the end of the text. Spaces belong to the path, so a
// path with spaces is replaced whole.
std::string redact_text(std::string_view text);

}  // namespace mvengine::redact
