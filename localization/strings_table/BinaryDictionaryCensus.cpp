/*
 * Starts from the trailer at the end of a binary property list, goes through the offset table to
 * the top dictionary, and checks each number before the next step relies on it. `topDictionary`
 * does this work; `entryCount` keeps just the count, while a reader can go on with the returned
 * `TopDictionary`. That struct does not hold the bytes, so its accessors must be given the same
 * bytes that were checked.
 */
#include "localization/strings_table/BinaryDictionaryCensus.h"

#include <cstring>

namespace mvlocalization::BinaryDictionaryCensus {

namespace {

constexpr std::uint64_t headerSize = 8;
constexpr std::uint64_t trailerSize = 32;
// The smallest list that can hold a trailer and anything before it.
constexpr std::uint64_t minimumSize = 40;
constexpr std::uint64_t valueLimit = std::uint64_t{1} << 63;
constexpr unsigned char dictionaryMarker = 0xD;
constexpr unsigned char countFollows = 0xF;
constexpr unsigned char integerMarkerFirst = 0x10;
constexpr unsigned char integerMarkerLast = 0x13;

unsigned char byteAt(QByteArrayView bytes, std::uint64_t position) {
    return static_cast<unsigned char>(bytes[static_cast<qsizetype>(position)]);
}

std::uint64_t sizeOf(QByteArrayView bytes) {
    return static_cast<std::uint64_t>(bytes.size());
}

bool validWidth(std::uint64_t width) {
    return width >= 1 && width <= 8;
}

std::unexpected<CatalogFailure> invalid() {
    return std::unexpected(CatalogFailure::invalidTable);
}

}  // namespace

std::optional<std::uint64_t> readInteger(QByteArrayView bytes, std::uint64_t position, std::uint64_t width,
                                         std::uint64_t limit) {
    // The order of the tests keeps `limit - position` from wrapping, since it is taken after
    // `position > limit` is ruled out. With limit 40 and position 38, a width of 2 passes and 3
    // fails.
    if (!validWidth(width) || limit > sizeOf(bytes) || position > limit || width > limit - position) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // The first byte is the highest: 0x01 0x2C gives 1 * 256 + 44 = 300.
    for (std::uint64_t index = 0; index < width; ++index)
        value = (value << 8) | byteAt(bytes, position + index);
    if (value >= valueLimit) return std::nullopt;
    return value;
}

// `topDictionary` has already read each reference of the dictionary once, so the fallback 0 is not
// reached for an index below `2 * count`.
std::uint64_t TopDictionary::keyReference(QByteArrayView bytes, std::uint64_t entry) const {
    return readInteger(bytes, referencesStart + entry * referenceWidth, referenceWidth, offsetTable)
        .value_or(0);
}

// Value references follow the `count` key references: with three entries, value 1 is reference 4,
// counted from zero.
std::uint64_t TopDictionary::valueReference(QByteArrayView bytes, std::uint64_t entry) const {
    return keyReference(bytes, count + entry);
}

std::optional<std::uint64_t> TopDictionary::objectPosition(QByteArrayView bytes, std::uint64_t object) const {
    if (object >= objectCount) return std::nullopt;
    const auto position =
        readInteger(bytes, offsetTable + offsetWidth * object, offsetWidth, sizeOf(bytes) - trailerSize);
    if (!position || *position < headerSize || *position >= offsetTable) return std::nullopt;
    return position;
}

std::uint64_t TopDictionary::objectBytes() const {
    return offsetTable - headerSize;
}

std::expected<TopDictionary, CatalogFailure> topDictionary(QByteArrayView bytes) {
    const std::uint64_t size = sizeOf(bytes);
    // The size is tested first, because `memcmp` reads eight bytes and the trailer fields are
    // addressed back from the end.
    if (size < minimumSize || std::memcmp(bytes.data(), "bplist00", headerSize) != 0) return invalid();

    TopDictionary top;
    // The two widths are single bytes, followed by three eight-byte numbers that fill the data to
    // its end.
    top.offsetWidth = byteAt(bytes, size - 26);
    top.referenceWidth = byteAt(bytes, size - 25);
    if (!validWidth(top.offsetWidth) || !validWidth(top.referenceWidth)) return invalid();
    const auto objectCount = readInteger(bytes, size - 24, 8, size);
    const auto topObject = readInteger(bytes, size - 16, 8, size);
    const auto offsetTable = readInteger(bytes, size - 8, 8, size);
    if (!objectCount || !topObject || !offsetTable) return invalid();
    top.objectCount = *objectCount;
    top.offsetTable = *offsetTable;
    if (top.objectCount < 1 || *topObject >= top.objectCount) return invalid();
    if (top.offsetTable < headerSize || top.offsetTable > size - trailerSize) return invalid();
    // Every object needs its offset entry inside the table.
    if ((size - trailerSize - top.offsetTable) / top.offsetWidth < top.objectCount) return invalid();

    const auto position = top.objectPosition(bytes, *topObject);
    if (!position) return invalid();
    const unsigned char marker = byteAt(bytes, *position);
    if ((marker >> 4) != dictionaryMarker) return invalid();
    // The low four bits are the count itself up to 14, and 15 says that an integer with the count
    // follows. 0xD3 has three entries; 0xDF 0x10 0x14 has twenty, with its references starting
    // three bytes after the marker's position.
    top.count = marker & 0x0F;
    top.referencesStart = *position + 1;
    if (top.count == countFollows) {
        const std::uint64_t countMarker = *position + 1;
        if (countMarker >= top.offsetTable) return invalid();
        const unsigned char integer = byteAt(bytes, countMarker);
        if (integer < integerMarkerFirst || integer > integerMarkerLast) return invalid();
        const std::uint64_t width = std::uint64_t{1} << (integer & 0x0F);
        const auto count = readInteger(bytes, countMarker + 1, width, top.offsetTable);
        if (!count) return invalid();
        top.count = *count;
        top.referencesStart = countMarker + 1 + width;
    }
    // Keys then values, each one reference wide, before the offset table.
    if ((top.offsetTable - top.referencesStart) / top.referenceWidth / 2 < top.count) return invalid();
    // The bound above divides the room instead of multiplying the count, so `2 * count` cannot
    // overflow here. This pass is what lets the accessors return references unchecked.
    for (std::uint64_t index = 0; index < 2 * top.count; ++index) {
        const auto reference = readInteger(bytes, top.referencesStart + index * top.referenceWidth,
                                           top.referenceWidth, top.offsetTable);
        if (!reference || *reference >= top.objectCount) return invalid();
    }
    return top;
}

std::expected<std::uint64_t, CatalogFailure> entryCount(QByteArrayView bytes) {
    const auto top = topDictionary(bytes);
    if (!top) return std::unexpected(top.error());
    return top->count;
}

}  // namespace mvlocalization::BinaryDictionaryCensus
