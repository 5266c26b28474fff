/*
 * Chains three steps, each of which can end the load with its own failure: locate the bundle, load
 * the compiled catalog, wrap it in a context. An exception that left this `noexcept` function
 * would end the program, so the catch-all turns it into `invalidTable`.
 */
#include "localization/loader/LocalizationBootstrap.h"

namespace mvlocalization::LocalizationBootstrap {

std::expected<LocalizationContext, CatalogFailure> load(const ApplicationBundle& applicationBundle,
                                                        AppTextLanguage language,
                                                        std::uint64_t presentationRevision) noexcept {
    try {
        const auto bundle = applicationBundle.url(u"MorvaneKit_MVLocalization", u"bundle");
        if (!bundle) return std::unexpected(CatalogFailure::missingBundle);
        auto catalog = Catalog::loadCompiled(*bundle, language);
        if (!catalog) return std::unexpected(catalog.error());
        return LocalizationContext::make(std::move(*catalog), presentationRevision);
    } catch (...) {
        return std::unexpected(CatalogFailure::invalidTable);
    }
}

}  // namespace mvlocalization::LocalizationBootstrap
