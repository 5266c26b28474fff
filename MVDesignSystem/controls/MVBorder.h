// The two outlines of the design system, drawn by the controls that own
// them: a border in a colour token, and the outline of a status tone. Both
// stroke inside their shape and adapt to the accessibility settings of the
// widget that draws them.
#pragma once

#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVTone.h"

class QPainter;
class QWidget;

namespace mvdesign {

// A border in the adapted colour of `token`: under increased contrast line
// tokens turn opaque and hairlines become 1 pixel wide.
struct MVBorder {
    MVShape shape;
    MVColorToken token;
    qreal width;

    // The width drawn under the widget's settings.
    qreal lineWidth(const QWidget* drawing) const;
    void paint(QPainter& painter, const QRectF& bounds, const QWidget* drawing) const;
};

// A 1-pixel outline in the tone's foreground colour, drawn only under
// increased contrast or differentiate without colour, so a status never
// relies on its tint alone.
struct MVToneOutline {
    MVShape shape;
    MVTone tone;

    bool isShown(const QWidget* drawing) const;
    void paint(QPainter& painter, const QRectF& bounds, const QWidget* drawing) const;
};

}  // namespace mvdesign
