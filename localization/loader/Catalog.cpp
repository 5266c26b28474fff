/*
 * Fills a map from legacy key to label from one of two sources: a validated JSON catalog in the
 * given language, or the English strings table. loadCompiled() renders the labels up front and
 * keeps the validated catalog beside them, while load() takes the verified table's values and
 * leaves that member empty. Both require the bundle to be a folder and find its resources through
 * ApplicationBundle. Afterwards resolve() looks only at the map.
 */
#include "localization/loader/Catalog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "localization/catalog/CompiledCatalogDescriptor.h"
#include "localization/loader/ApplicationBundle.h"
#include "localization/loader/EnglishStringsTable.h"

namespace mvlocalization {

std::expected<Catalog, CatalogFailure> Catalog::loadCompiled(const QString& bundleURL,
                                                             AppTextLanguage language) {
    if (!QFileInfo(bundleURL).isDir()) return std::unexpected(CatalogFailure::missingBundle);
    auto validated = ValidatedCatalog::load(ApplicationBundle::resourceFolder(bundleURL), language);
    if (!validated) return std::unexpected(validated.error());

    Catalog catalog{.language = language, .values = {}, .validated = std::nullopt};
    for (const auto& [key, text] : CompiledCatalogDescriptor::legacyMessages()) {
        catalog.values.emplace(key, validated->project(text));
    }
    // The move has to follow the loop: project() reads through the shared pointer, which the move
    // leaves empty.
    catalog.validated = std::move(*validated);
    return catalog;
}

namespace {

std::expected<Catalog, CatalogFailure> loadStringsTable(const QString& bundleURL) {
    if (!QFileInfo(bundleURL).isDir()) return std::unexpected(CatalogFailure::missingBundle);
    const QString path = QDir(ApplicationBundle::resourceFolder(bundleURL))
                             .filePath(QStringLiteral("en.lproj/Morvane.strings"));
    const QFileInfo table(path);
    if (!table.exists()) return std::unexpected(CatalogFailure::missingTable);
    // Only a regular file is read: a pipe or device there would never end.
    QFile file(path);
    if (!table.isFile() || !file.open(QIODevice::ReadOnly))
        return std::unexpected(CatalogFailure::invalidTable);
    // One byte more than the largest table tells a larger one apart.
    const QByteArray bytes = file.read(EnglishStringsTable::maxTableBytes + 1);
    // A failed read can return an empty or partial array, so only the error state tells it from a
    // short file.
    if (file.error() != QFileDevice::NoError) return std::unexpected(CatalogFailure::invalidTable);

    auto values = EnglishStringsTable::verify(bytes);
    if (!values) return std::unexpected(values.error());
    return Catalog{.language = AppTextLanguage::en, .values = std::move(*values), .validated = std::nullopt};
}

}  // namespace

std::expected<Catalog, CatalogFailure> Catalog::load(const QString& bundleURL,
                                                     AppTextLanguage language) noexcept {
    // The table's path is fixed to en.lproj, so another language is refused before the disk is
    // touched.
    if (language != AppTextLanguage::en) return std::unexpected(CatalogFailure::unsupportedLanguage);
    // The table's size and the reader's bounds keep what it needs small;
    // should memory run out all the same, the caller gets a failure.
    try {
        return loadStringsTable(bundleURL);
    } catch (...) {
        // An exception that left this noexcept function would end the program, so the handler
        // takes every type.
        return std::unexpected(CatalogFailure::invalidTable);
    }
}

// A key without a label is reported as a failure, not as empty text.
std::expected<QString, CatalogFailure> Catalog::resolve(const Message& message) const {
    const auto found = values.find(message.key());
    if (found == values.end()) return std::unexpected(CatalogFailure::incompatibleCatalog);
    return found->second;
}

}  // namespace mvlocalization
