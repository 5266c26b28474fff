// The languages of the application's texts. The raw value is the language
// code of a catalog's file name; the case decides the plural rule. The core
// stores the same enumeration as the saved interface-language preference.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mvlocalization {

enum class AppTextLanguage : std::uint8_t { en, de, fr, es };

inline constexpr std::array<AppTextLanguage, 4> allAppTextLanguages = {
    AppTextLanguage::en, AppTextLanguage::de, AppTextLanguage::fr, AppTextLanguage::es};

std::string_view rawValue(AppTextLanguage language) noexcept;
// Exactly the four lower-case codes; any other text gives nothing.
std::optional<AppTextLanguage> appTextLanguageFromRawValue(std::string_view rawValue) noexcept;

}  // namespace mvlocalization
