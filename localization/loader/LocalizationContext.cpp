/*
 * Refuses a catalog without `validated` before constructing the context, because `validated()`
 * dereferences that optional without a check.
 */
#include "localization/loader/LocalizationContext.h"

namespace mvlocalization {

std::expected<LocalizationContext, CatalogFailure> LocalizationContext::make(
    Catalog catalog, std::uint64_t presentationRevision) {
    if (!catalog.validated) return std::unexpected(CatalogFailure::incompatibleCatalog);
    return LocalizationContext(std::move(catalog), presentationRevision);
}

}  // namespace mvlocalization
