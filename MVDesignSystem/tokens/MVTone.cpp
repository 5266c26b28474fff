/*
 * Maps each status tone to its raw name and its two colour tokens through one table, which the
 * accessors index by the tone's numeric value.
 */
#include "MVDesignSystem/tokens/MVTone.h"

#include "MVDesignSystem/tokens/MVRawValue.h"

namespace mvdesign {

namespace {

struct ToneRow {
    std::string_view rawValue;
    MVColorToken foreground;
    MVColorToken background;
};

// Rows must stand in the order of the MVTone enumerators. The array type fixes only the size, so
// swapped rows would compile and give tones each other's colours.
constexpr std::array<ToneRow, allTones.size()> toneRows = {{
    {"ok", MVColorToken::ok, MVColorToken::okBg},
    {"warning", MVColorToken::warn, MVColorToken::warnBg},
    {"danger", MVColorToken::danger, MVColorToken::dangerBg},
    {"info", MVColorToken::accentText, MVColorToken::infoBg},
}};

}  // namespace

std::string_view rawValue(MVTone tone) noexcept { return toneRows[std::size_t(tone)].rawValue; }

std::optional<MVTone> toneFromRawValue(std::string_view rawValue) noexcept {
    return detail::caseWithRawValue(allTones, [](MVTone tone) { return mvdesign::rawValue(tone); }, rawValue);
}

MVColorToken foreground(MVTone tone) noexcept { return toneRows[std::size_t(tone)].foreground; }
MVColorToken background(MVTone tone) noexcept { return toneRows[std::size_t(tone)].background; }

}  // namespace mvdesign
