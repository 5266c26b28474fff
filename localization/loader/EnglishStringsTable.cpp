/*
 * Accepts the bytes of a strings table when two readings agree: the decoded map must equal
 * `EnglishCatalog::values()`, and the entries as written must be as many as that map holds. The
 * second reading is needed because a map keeps one value per key and so hides a key written twice.
 * A binary table is counted before its map is read; a text table has its keys parsed again
 * afterwards. Bytes that cannot be read end as `invalidTable`, a table that reads but differs as
 * `incompatibleCatalog`.
 */
#include "localization/loader/EnglishStringsTable.h"

#include <optional>
#include <set>

#include "localization/catalog/LegacyMessages.h"
#include "localization/strings_table/BinaryDictionaryCensus.h"
#include "localization/strings_table/OpenStepAssignments.h"
#include "localization/strings_table/PropertyListReader.h"

namespace mvlocalization::EnglishStringsTable {

namespace {

std::unexpected<CatalogFailure> failure(CatalogFailure failure) {
    return std::unexpected(failure);
}

// The text form's keys as written: as many as the map has entries, none
// twice, and the map's keys.
std::expected<void, CatalogFailure> checkTextAssignments(QByteArrayView bytes,
                                                         const std::map<QString, QString>& values) {
    auto text = PropertyListReader::decodeText(bytes);
    if (!text) return failure(CatalogFailure::invalidTable);
    OpenStepAssignments::Parser parser(std::move(*text));
    const auto keys = parser.parse();
    if (!keys) return failure(CatalogFailure::invalidTable);
    // `a = x; a = x;` reads as a map of one entry but lists two keys, so 2 against 1 is refused
    // here.
    if (keys->size() != values.size()) return failure(CatalogFailure::incompatibleCatalog);
    const std::set<QString> distinct(keys->begin(), keys->end());
    if (distinct.size() != keys->size()) return failure(CatalogFailure::incompatibleCatalog);
    // With equal sizes and no key twice, finding each key in the map proves that both hold the
    // same keys.
    for (const QString& key : distinct) {
        if (!values.contains(key)) return failure(CatalogFailure::incompatibleCatalog);
    }
    return {};
}

}  // namespace

std::expected<std::map<QString, QString>, CatalogFailure> verify(QByteArrayView bytes) {
    if (bytes.size() > maxTableBytes) return failure(CatalogFailure::invalidTable);
    std::optional<std::uint64_t> census;
    const bool beganBinary = bytes.startsWith("bplist");
    if (beganBinary) {
        const auto count = BinaryDictionaryCensus::entryCount(bytes);
        if (!count) return failure(CatalogFailure::invalidTable);
        census = *count;
    }

    auto reading = PropertyListReader::read(bytes);
    if (!reading) return failure(CatalogFailure::invalidTable);
    // XML is only recognised, never read, so its content is never compared.
    if (reading->format == PropertyListFormat::xml) return failure(CatalogFailure::invalidTable);
    if (reading->values != EnglishCatalog::values()) return failure(CatalogFailure::incompatibleCatalog);

    switch (reading->format) {
        case PropertyListFormat::binary:
            // `beganBinary` is tested first because `census` is empty without it.
            if (!beganBinary || *census != reading->values.size())
                return failure(CatalogFailure::incompatibleCatalog);
            break;
        case PropertyListFormat::text:
            if (auto checked = checkTextAssignments(bytes, reading->values); !checked) {
                return std::unexpected(checked.error());
            }
            break;
        case PropertyListFormat::xml: return failure(CatalogFailure::invalidTable);
    }
    return std::move(reading->values);
}

}  // namespace mvlocalization::EnglishStringsTable
