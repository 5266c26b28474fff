// The accessibility settings that change how the design system draws, each
// on its own.
#pragma once

#include "MVDesignSystem/tokens/MVAccessibility.h"

namespace mvdesign::testing {

inline constexpr MVAccessibility contrast{.increaseContrast = true};
inline constexpr MVAccessibility transparency{.reduceTransparency = true};
inline constexpr MVAccessibility withoutColor{.differentiateWithoutColor = true};

}  // namespace mvdesign::testing
