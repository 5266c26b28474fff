// The entry of the localization module: finds the localization bundle among
// the application's resources, loads and verifies the language's catalog and
// answers the context, or exactly one `CatalogFailure`. It never throws and
// runs on its caller's thread. The application itself shows its English
// texts and does not call it.
#pragma once

#include <cstdint>
#include <expected>

#include "localization/loader/ApplicationBundle.h"
#include "localization/loader/LocalizationContext.h"

namespace mvlocalization {

namespace LocalizationBootstrap {

std::expected<LocalizationContext, CatalogFailure> load(const ApplicationBundle& applicationBundle,
                                                        AppTextLanguage language,
                                                        std::uint64_t presentationRevision) noexcept;

}  // namespace LocalizationBootstrap

}  // namespace mvlocalization
