#include "MVDesignSystem/controls/MVBorder.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"

namespace mvdesign {

namespace {

// A stroke that lies wholly inside the shape: the path inset by half the width.
void strokeInside(QPainter& painter, const MVShape& shape, const QRectF& bounds, qreal width, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    painter.drawPath(shape.path(bounds, width / 2));
    painter.restore();
}

}  // namespace

qreal MVBorder::lineWidth(const QWidget* drawing) const {
    return MVAccessibilityPolicy::strokeWidth(width, mvAccessibility(drawing));
}

void MVBorder::paint(QPainter& painter, const QRectF& bounds, const QWidget* drawing) const {
    strokeInside(painter, shape, bounds, lineWidth(drawing), MVAdaptiveStyle{token}.resolve(drawing));
}

bool MVToneOutline::isShown(const QWidget* drawing) const {
    return MVAccessibilityPolicy::showsToneOutline(mvAccessibility(drawing));
}

void MVToneOutline::paint(QPainter& painter, const QRectF& bounds, const QWidget* drawing) const {
    if (!isShown(drawing)) return;
    strokeInside(painter, shape, bounds, 1, color(foreground(tone)).resolve(drawing));
}

}  // namespace mvdesign
