/*
 * Maps each language to its code and back, with the switch as the single table for both
 * directions.
 */
#include "localization/catalog/AppTextLanguage.h"

namespace mvlocalization {

std::string_view rawValue(AppTextLanguage language) noexcept {
    switch (language) {
        case AppTextLanguage::en: return "en";
        case AppTextLanguage::de: return "de";
        case AppTextLanguage::fr: return "fr";
        case AppTextLanguage::es: return "es";
    }
    // Reached only by a value outside the four enumerators.
    return "en";
}

std::optional<AppTextLanguage> appTextLanguageFromRawValue(std::string_view rawValue) noexcept {
    for (AppTextLanguage language : allAppTextLanguages) {
        // Qualified because the parameter hides the function's name.
        if (mvlocalization::rawValue(language) == rawValue) return language;
    }
    return std::nullopt;
}

}  // namespace mvlocalization
