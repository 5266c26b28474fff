// The census of a binary property list's top dictionary: how many entries it
// is written with, as opposed to how many distinct keys a reader keeps. The
// English strings table is outside input, so every count, width and offset
// of the file is checked against the bytes before it is used; nothing here
// follows a reference beyond the top dictionary's own entries.
//
// The property-list reader reads its binary form through the same checked
// layout, so both agree on what a well-formed file is.
#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <expected>
#include <optional>

#include "localization/catalog/CatalogFailure.h"

namespace mvlocalization::BinaryDictionaryCensus {

// The number of entries the top dictionary is written with; `invalidTable`
// for any bound that does not hold.
std::expected<std::uint64_t, CatalogFailure> entryCount(QByteArrayView bytes);

// The big-endian integer of `width` bytes at `position`, when the width is 1
// to 8, the bytes end at or before `limit` (itself at most the data's
// length) and the value is below 2^63.
std::optional<std::uint64_t> readInteger(QByteArrayView bytes, std::uint64_t position, std::uint64_t width,
                                         std::uint64_t limit);

// The checked trailer and top dictionary of a binary list: every value here
// has been bounded against the data.
struct TopDictionary {
    std::uint64_t offsetWidth = 0;
    std::uint64_t referenceWidth = 0;
    std::uint64_t objectCount = 0;
    std::uint64_t offsetTable = 0;
    // The dictionary's entries and where its key references start; the value
    // references follow the keys'.
    std::uint64_t count = 0;
    std::uint64_t referencesStart = 0;

    // The object number of the i-th key (below `count`) or value reference;
    // checked below the object count when the dictionary was read.
    std::uint64_t keyReference(QByteArrayView bytes, std::uint64_t entry) const;
    std::uint64_t valueReference(QByteArrayView bytes, std::uint64_t entry) const;
    // Where an object starts: at least 8 and below the offset table, else none.
    std::optional<std::uint64_t> objectPosition(QByteArrayView bytes, std::uint64_t object) const;
    // The bytes every object lies in: from the end of the header to the
    // offset table.
    std::uint64_t objectBytes() const;
};

std::expected<TopDictionary, CatalogFailure> topDictionary(QByteArrayView bytes);

}  // namespace mvlocalization::BinaryDictionaryCensus
