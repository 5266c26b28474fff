#include "MVDesignSystem/tokens/MVColor.h"

namespace mvdesign {

namespace {

MVPaletteColor colorOf(MVColorToken token) {
    if (const MVNativePalette* palette = MVModulePalette::value()) {
        if (const MVPaletteColor* entry = palette->color(rawValue(token))) return *entry;
    }
    // The compiled-in values are the same design values as the palette's,
    // so a broken palette still draws the designed window.
    return MVPaletteColor::compiledIn(token);
}

}  // namespace

const MVPaletteColor& color(MVColorToken token) {
    static const std::array<MVPaletteColor, colorTokenCount> colors = [] {
        std::array<MVPaletteColor, colorTokenCount> result;
        for (MVColorToken each : allColorTokens) result[std::size_t(each)] = colorOf(each);
        return result;
    }();
    return colors[std::size_t(token)];
}

}  // namespace mvdesign
