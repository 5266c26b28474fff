/*
 * Turns the loader's outcome into a shared object: a loaded context is moved into a new
 * composition that its holders can only read.
 */
#include "MVCore/preset/LocalizationComposition.h"

#include "localization/loader/LocalizationBootstrap.h"

namespace mvcore::preset {

std::expected<std::shared_ptr<const LocalizationComposition>, mvlocalization::CatalogFailure>
LocalizationComposition::load(const mvlocalization::ApplicationBundle& applicationBundle,
                              mvlocalization::AppTextLanguage language, std::uint64_t presentationRevision) {
    auto context =
        mvlocalization::LocalizationBootstrap::load(applicationBundle, language, presentationRevision);
    if (!context) return std::unexpected(context.error());
    // std::make_shared could not reach the private constructor, so the object is created here,
    // inside a member.
    return std::shared_ptr<const LocalizationComposition>(new LocalizationComposition(std::move(*context)));
}

}  // namespace mvcore::preset
