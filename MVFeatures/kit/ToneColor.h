// The colour a view model's tone draws text and icons in: a folder row's
// status on the onboarding access page, an application's match line.
#pragma once

#include "MVCore/view_models/PresentationModels.h"
#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvfeatures {

// `info` is `accentText`, `secondary` `text2`, `primary` `text`, `tertiary`
// `text3`; `warn`, `ok` and `danger` keep their own tokens.
mvdesign::MVColorToken toneColor(mvcore::Tone tone);

}  // namespace mvfeatures
