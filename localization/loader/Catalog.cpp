#include "localization/loader/Catalog.h"

#include <QtCore/QFileInfo>

#include "localization/catalog/CompiledCatalogDescriptor.h"
#include "localization/loader/ApplicationBundle.h"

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
    catalog.validated = std::move(*validated);
    return catalog;
}

std::expected<QString, CatalogFailure> Catalog::resolve(const Message& message) const {
    const auto found = values.find(message.key());
    if (found == values.end()) return std::unexpected(CatalogFailure::incompatibleCatalog);
    return found->second;
}

}  // namespace mvlocalization
