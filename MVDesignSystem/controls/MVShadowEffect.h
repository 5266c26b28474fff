// The design system's shadows on a widget: a 0.5-pixel ring inside its
// rounded outline in the shadow's ring colour, and a drop shadow in the
// shadow's colour, blurred and moved down. Both follow the widget's theme.
#pragma once

#include "MVDesignSystem/tokens/MVMetrics.h"

class QWidget;

namespace mvdesign {

// Gives `target` the shadow; `cornerRadius` is the radius of its outline.
void mvShadow(QWidget* target, MVShadow shadow, qreal cornerRadius);

}  // namespace mvdesign
