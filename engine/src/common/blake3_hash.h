// BLAKE3 digests for duplicate contents, journal line checksums, hashed
// redaction and stable identifiers: one-shot and incremental, with the
// lower-case hexadecimal text that stored files and ids use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <blake3.h>

namespace mvengine::blake3_hash {

inline constexpr std::size_t digestLength = 32;
using Digest = std::array<std::uint8_t, digestLength>;

// Lower-case hexadecimal text of `bytes`.
std::string to_hex(std::span<const std::uint8_t> bytes);

class Hasher {
public:
    Hasher();
    Hasher(Hasher&&) = default;
    Hasher& operator=(Hasher&&) = default;

    // An independent copy of the state, which can be fed further on its own.
    // Spelled out because the state is large enough not to copy by accident.
    Hasher copy() const { return Hasher(*this); }

    void update(std::string_view text);
    Digest finalize() const;
    std::string finalize_hex() const;

private:
    Hasher(const Hasher&) = default;
    Hasher& operator=(const Hasher&) = default;

    blake3_hasher state_;
};

Digest digest(std::string_view text);
std::string hex_digest(std::string_view text);

}  // namespace mvengine::blake3_hash
