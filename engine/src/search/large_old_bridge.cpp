// Selection identifiers of large-and-old rows; see large_old_bridge.h.
#include "search/large_old_bridge.h"

#include <array>

#include "common/blake3_hash.h"

namespace mvengine::large_old_bridge {

namespace {

// Shifting takes the lowest byte first whatever the host's byte order, so 258 (0x0102) becomes the
// bytes 02 01 and six zeros.
std::string little_endian(std::uint64_t value) {
    std::string bytes(8, '\0');
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffu);
    return bytes;
}

constexpr std::size_t selectionIdLength = 32;

}  // namespace

std::string selection_id(std::string_view key, const large_old::LargeOldItem& item) {
    blake3_hash::Hasher hasher;
    hasher.update(key);
    hasher.update("large_old");
    // The cast keeps the bit pattern of a negative device number, and the fixed width keeps the
    // boundary between device, inode and path unambiguous.
    hasher.update(little_endian(static_cast<std::uint64_t>(item.device)));
    hasher.update(little_endian(item.inode));
    hasher.update(item.path);
    return hasher.finalize_hex().substr(0, selectionIdLength);
}

}  // namespace mvengine::large_old_bridge
