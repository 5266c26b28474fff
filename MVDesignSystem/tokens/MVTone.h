// The four status tones: each pairs a foreground token (icons and text)
// with a background token (the tint behind them). Banners, notices, status
// labels and tone outlines take their colours from the tone they are given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvdesign {

enum class MVTone : std::uint8_t {
    ok,
    warning,
    danger,
    info,
};

inline constexpr std::array allTones = {MVTone::ok, MVTone::warning, MVTone::danger, MVTone::info};

// "ok", "warning", "danger", "info".
std::string_view rawValue(MVTone tone) noexcept;
// Exactly the four raw values, case-sensitive.
std::optional<MVTone> toneFromRawValue(std::string_view rawValue) noexcept;
MVColorToken foreground(MVTone tone) noexcept;
MVColorToken background(MVTone tone) noexcept;

}  // namespace mvdesign
