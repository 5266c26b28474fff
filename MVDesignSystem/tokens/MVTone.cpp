#include "MVDesignSystem/tokens/MVTone.h"

namespace mvdesign {

namespace {

struct ToneRow {
    std::string_view rawValue;
    MVColorToken foreground;
    MVColorToken background;
};

constexpr std::array<ToneRow, allTones.size()> toneRows = {{
    {"ok", MVColorToken::ok, MVColorToken::okBg},
    {"warning", MVColorToken::warn, MVColorToken::warnBg},
    {"danger", MVColorToken::danger, MVColorToken::dangerBg},
    {"info", MVColorToken::accentText, MVColorToken::infoBg},
}};

}  // namespace

std::string_view rawValue(MVTone tone) noexcept { return toneRows[std::size_t(tone)].rawValue; }

std::optional<MVTone> toneFromRawValue(std::string_view rawValue) noexcept {
    for (MVTone tone : allTones) {
        if (toneRows[std::size_t(tone)].rawValue == rawValue) return tone;
    }
    return std::nullopt;
}

MVColorToken foreground(MVTone tone) noexcept { return toneRows[std::size_t(tone)].foreground; }
MVColorToken background(MVTone tone) noexcept { return toneRows[std::size_t(tone)].background; }

}  // namespace mvdesign
