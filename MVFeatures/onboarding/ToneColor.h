// The colour a view model's tone draws a folder row's status in on the
// onboarding access page (its icon and its text).
#pragma once

#include "MVCore/view_models/PresentationModels.h"
#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvfeatures {

// `info` is `accentText`, `secondary` `text2`, `primary` `text`, `tertiary`
// `text3`; `warn`, `ok` and `danger` keep their own tokens.
mvdesign::MVColorToken toneColor(mvcore::Tone tone);

}  // namespace mvfeatures
