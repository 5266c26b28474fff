/*
 * Feeds text to the BLAKE3 library and returns the digest as raw bytes or as hexadecimal text. The
 * one-shot functions run a temporary `Hasher` through the same steps as incremental callers, so
 * both ways give equal digests for equal bytes.
 */
#include "common/blake3_hash.h"

namespace mvengine::blake3_hash {

static_assert(BLAKE3_OUT_LEN == digestLength);

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // High half first: 0xa7 becomes "a7", and 0x05 keeps its leading zero as "05".
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

Hasher::Hasher() {
    blake3_hasher_init(&state_);
}

void Hasher::update(std::string_view text) {
    blake3_hasher_update(&state_, text.data(), text.size());
}

Digest Hasher::finalize() const {
    Digest out{};
    blake3_hasher_finalize(&state_, out.data(), out.size());
    return out;
}

std::string Hasher::finalize_hex() const {
    Digest out = finalize();
    return to_hex(out);
}

Digest digest(std::string_view text) {
    Hasher hasher;
    hasher.update(text);
    return hasher.finalize();
}

std::string hex_digest(std::string_view text) {
    Hasher hasher;
    hasher.update(text);
    return hasher.finalize_hex();
}

}  // namespace mvengine::blake3_hash
