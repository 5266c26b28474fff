// The 52 colour tokens: every colour the interface draws is one of them.
//
// A token has a fixed raw name (also its key in the palette file), a group,
// a use text and two compiled-in design values, written exactly as the
// design table writes them. Screens and controls draw a token through
// `color()` (MVColor.h); the adapted colours of MVAccessibility.h start from
// the compiled-in values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mvdesign {

enum class MVColorToken : std::uint8_t {
    surface,
    surface2,
    sidebar,
    toolbar,
    sheet,
    zebra,
    ctl,
    field,
    overlay,
    text,
    text2,
    text3,
    sep,
    sepStrong,
    ctlBorder,
    checkBorder,
    accent,
    accentText,
    accentSoft,
    onAccent,
    hover,
    sel,
    selSide,
    focus,
    ok,
    okBg,
    warn,
    warnBg,
    danger,
    dangerBg,
    infoBg,
    c1,
    c2,
    c3,
    c4,
    c5,
    c6,
    c7,
    c8,
    desk,
    track,
    skel,
    popShadowRing,
    popShadow,
    winShadowRing,
    winShadow,
    sheetShadow,
    controlShadow,
    segThumb,
    thumbShadow,
    knob,
    knobShadow,
};

inline constexpr std::size_t colorTokenCount = 52;

// Every token in table order.
inline constexpr std::array<MVColorToken, colorTokenCount> allColorTokens = [] {
    std::array<MVColorToken, colorTokenCount> tokens{};
    for (std::size_t index = 0; index < colorTokenCount; ++index) {
        tokens[index] = static_cast<MVColorToken>(index);
    }
    return tokens;
}();

// The group a token is listed under.
enum class MVColorTokenGroup : std::uint8_t {
    surfaces,
    textAndLines,
    accent,
    status,
    chart,
    prototype,
};

inline constexpr std::array allColorTokenGroups = {
    MVColorTokenGroup::surfaces, MVColorTokenGroup::textAndLines, MVColorTokenGroup::accent,
    MVColorTokenGroup::status,   MVColorTokenGroup::chart,        MVColorTokenGroup::prototype,
};

// The raw name, e.g. "surface-2"; the palette key of the token.
std::string_view rawValue(MVColorToken token) noexcept;
// Exactly the 52 raw names; "surface2" (the case name) gives nothing.
std::optional<MVColorToken> colorTokenFromRawValue(std::string_view rawValue) noexcept;
MVColorTokenGroup group(MVColorToken token) noexcept;
// The compiled-in values: "#RRGGBB" or "rgba(r,g,b,a)", exactly as designed.
std::string_view lightSpec(MVColorToken token) noexcept;
std::string_view darkSpec(MVColorToken token) noexcept;
// What the token is for, e.g. "Main content area".
std::string_view use(MVColorToken token) noexcept;

std::string_view rawValue(MVColorTokenGroup group) noexcept;
std::optional<MVColorTokenGroup> colorTokenGroupFromRawValue(std::string_view rawValue) noexcept;
// The display title, e.g. "Text and lines".
std::string_view title(MVColorTokenGroup group) noexcept;

}  // namespace mvdesign
