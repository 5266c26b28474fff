// UTF-8 checks on the bytes the system hands us: names and paths on disk are
// bytes, and everything the engine shows, stores or compares is text.
#pragma once

#include <string>
#include <string_view>

namespace mvengine::utf8 {

// Whether `bytes` is well-formed UTF-8.
bool valid(std::string_view bytes) noexcept;

// `bytes` decoded as UTF-8, each maximal ill-formed subpart replaced by one
// U+FFFD, as decoders conventionally do.
std::string decode_lossy(std::string_view bytes);

}  // namespace mvengine::utf8
