/*
 * A stateless lookup from view-model tones to design tokens; callers resolve the token to a colour
 * themselves.
 */
#include "MVFeatures/kit/ToneColor.h"

namespace mvfeatures {

mvdesign::MVColorToken toneColor(mvcore::Tone tone) {
    using mvdesign::MVColorToken;
    switch (tone) {
        case mvcore::Tone::info: return MVColorToken::accentText;
        case mvcore::Tone::warn: return MVColorToken::warn;
        case mvcore::Tone::ok: return MVColorToken::ok;
        case mvcore::Tone::danger: return MVColorToken::danger;
        case mvcore::Tone::secondary: return MVColorToken::text2;
        case mvcore::Tone::primary: return MVColorToken::text;
        case mvcore::Tone::tertiary: return MVColorToken::text3;
    }
    // Reached only by a value no case lists, drawn like `secondary`; with no `default`, compilers
    // can warn about an unhandled tone.
    return MVColorToken::text2;
}

}  // namespace mvfeatures
