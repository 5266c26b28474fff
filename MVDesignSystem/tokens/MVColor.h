// The colours views draw: one per token, each with its light and dark
// value, taken from the verified palette.
//
// When the palette failed, a token draws its compiled-in values instead of
// the clear colour (the palette error was reported once when it was
// loaded). The colours are built once, on first use, and kept.
#pragma once

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVPalette.h"

namespace mvdesign {

// The token's colour: the palette entry, or the compiled-in values when the
// palette failed. Resolve it in the drawing widget's theme:
// `color(MVColorToken::text).resolve(this)`.
const MVPaletteColor& color(MVColorToken token);

// One colour per token, named like the token: `MVColor::text().resolve(this)`.
namespace MVColor {
inline const MVPaletteColor& surface() { return color(MVColorToken::surface); }
inline const MVPaletteColor& surface2() { return color(MVColorToken::surface2); }
inline const MVPaletteColor& sidebar() { return color(MVColorToken::sidebar); }
inline const MVPaletteColor& toolbar() { return color(MVColorToken::toolbar); }
inline const MVPaletteColor& sheet() { return color(MVColorToken::sheet); }
inline const MVPaletteColor& zebra() { return color(MVColorToken::zebra); }
inline const MVPaletteColor& ctl() { return color(MVColorToken::ctl); }
inline const MVPaletteColor& field() { return color(MVColorToken::field); }
inline const MVPaletteColor& overlay() { return color(MVColorToken::overlay); }
inline const MVPaletteColor& text() { return color(MVColorToken::text); }
inline const MVPaletteColor& text2() { return color(MVColorToken::text2); }
inline const MVPaletteColor& text3() { return color(MVColorToken::text3); }
inline const MVPaletteColor& sep() { return color(MVColorToken::sep); }
inline const MVPaletteColor& sepStrong() { return color(MVColorToken::sepStrong); }
inline const MVPaletteColor& ctlBorder() { return color(MVColorToken::ctlBorder); }
inline const MVPaletteColor& checkBorder() { return color(MVColorToken::checkBorder); }
inline const MVPaletteColor& accent() { return color(MVColorToken::accent); }
inline const MVPaletteColor& accentText() { return color(MVColorToken::accentText); }
inline const MVPaletteColor& accentSoft() { return color(MVColorToken::accentSoft); }
inline const MVPaletteColor& onAccent() { return color(MVColorToken::onAccent); }
inline const MVPaletteColor& hover() { return color(MVColorToken::hover); }
inline const MVPaletteColor& sel() { return color(MVColorToken::sel); }
inline const MVPaletteColor& selSide() { return color(MVColorToken::selSide); }
inline const MVPaletteColor& focus() { return color(MVColorToken::focus); }
inline const MVPaletteColor& ok() { return color(MVColorToken::ok); }
inline const MVPaletteColor& okBg() { return color(MVColorToken::okBg); }
inline const MVPaletteColor& warn() { return color(MVColorToken::warn); }
inline const MVPaletteColor& warnBg() { return color(MVColorToken::warnBg); }
inline const MVPaletteColor& danger() { return color(MVColorToken::danger); }
inline const MVPaletteColor& dangerBg() { return color(MVColorToken::dangerBg); }
inline const MVPaletteColor& infoBg() { return color(MVColorToken::infoBg); }
inline const MVPaletteColor& c1() { return color(MVColorToken::c1); }
inline const MVPaletteColor& c2() { return color(MVColorToken::c2); }
inline const MVPaletteColor& c3() { return color(MVColorToken::c3); }
inline const MVPaletteColor& c4() { return color(MVColorToken::c4); }
inline const MVPaletteColor& c5() { return color(MVColorToken::c5); }
inline const MVPaletteColor& c6() { return color(MVColorToken::c6); }
inline const MVPaletteColor& c7() { return color(MVColorToken::c7); }
inline const MVPaletteColor& c8() { return color(MVColorToken::c8); }
inline const MVPaletteColor& desk() { return color(MVColorToken::desk); }
inline const MVPaletteColor& track() { return color(MVColorToken::track); }
inline const MVPaletteColor& skel() { return color(MVColorToken::skel); }
inline const MVPaletteColor& popShadowRing() { return color(MVColorToken::popShadowRing); }
inline const MVPaletteColor& popShadow() { return color(MVColorToken::popShadow); }
inline const MVPaletteColor& winShadowRing() { return color(MVColorToken::winShadowRing); }
inline const MVPaletteColor& winShadow() { return color(MVColorToken::winShadow); }
inline const MVPaletteColor& sheetShadow() { return color(MVColorToken::sheetShadow); }
inline const MVPaletteColor& controlShadow() { return color(MVColorToken::controlShadow); }
inline const MVPaletteColor& segThumb() { return color(MVColorToken::segThumb); }
inline const MVPaletteColor& thumbShadow() { return color(MVColorToken::thumbShadow); }
inline const MVPaletteColor& knob() { return color(MVColorToken::knob); }
inline const MVPaletteColor& knobShadow() { return color(MVColorToken::knobShadow); }
}  // namespace MVColor

}  // namespace mvdesign
