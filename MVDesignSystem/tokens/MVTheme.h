// Plain colour values: the light and dark theme, and an sRGB colour record
// with the parser of the compiled-in token values, WCAG luminance and
// contrast, and alpha compositing. The accessibility policy computes its
// adapted colours with these, so they hold even when the palette failed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QtGui/QColor>

#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvdesign {

enum class MVTheme : std::uint8_t {
    light,
    dark,
};

inline constexpr std::array allThemes = {MVTheme::light, MVTheme::dark};

std::string_view rawValue(MVTheme theme) noexcept;
// "light" and "dark" only.
std::optional<MVTheme> themeFromRawValue(std::string_view rawValue) noexcept;

// An sRGB colour: red, green and blue in 0 to 255, alpha in 0 to 1. Those
// ranges are what the system produces; the record itself does not clamp.
struct MVRGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    // Reads "#RRGGBB" (either letter case) or "rgba(r,g,b,a)"; spaces
    // anywhere are ignored. Numbers are taken as written, unscaled and
    // unchecked; anything else gives nothing.
    static std::optional<MVRGBA> fromSpec(std::string_view spec);

    // "rgba(10,102,216,0.120)": whole components, alpha with three decimals.
    std::string description() const;
    // WCAG relative luminance; alpha is ignored.
    double relativeLuminance() const;
    // WCAG contrast ratio, at least 1.
    static double contrast(const MVRGBA& first, const MVRGBA& second);
    // This value composited over `base` (whose alpha is not used); opaque.
    MVRGBA over(const MVRGBA& base) const;
    // The same colour for drawing.
    QColor toQColor() const;

    bool operator==(const MVRGBA&) const = default;
};

// The token's compiled-in value for the theme; every table value parses.
MVRGBA spec(MVColorToken token, MVTheme theme);
// The token's palette colour as drawn in the theme; nothing when the
// palette failed (the drawn fallback to the compiled-in values does not
// count as a palette colour).
std::optional<MVRGBA> resolved(MVColorToken token, MVTheme theme);

}  // namespace mvdesign
