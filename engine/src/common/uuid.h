// Random version-4 UUIDs: the identifiers the engine issues for roots, plans,
// operations and confirmation tokens, in canonical lower-case text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mvengine::uuid {

using Bytes = std::array<std::uint8_t, 16>;

// Sixteen random bytes with the version-4 and variant bits set.
Bytes random_bytes();

// The canonical 36-character lower-case hyphenated text of `bytes`.
std::string to_text(const Bytes& bytes);

// A fresh random version-4 UUID as canonical lower-case text.
std::string random_text();

}  // namespace mvengine::uuid
