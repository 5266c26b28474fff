/*
 * Fills a hairline with one adaptive colour; the widget's own painting and views that draw a line
 * themselves share one static function, so both look alike.
 */
#include "MVDesignSystem/controls/MVSeparator.h"

#include <QtGui/QPainter>

#include "MVDesignSystem/tokens/MVAccessibility.h"

namespace mvdesign {

// The one-pixel side is fixed and the other expands, so a layout stretches the line only along its
// length.
MVSeparator::MVSeparator(bool strong, bool vertical, QWidget* parent)
    : QWidget(parent), strong_(strong), vertical_(vertical) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void MVSeparator::paint(QPainter& painter, const QRectF& line, bool strong, const QWidget* drawing) {
    painter.fillRect(line, MVAdaptiveStyle{token(strong)}.resolve(drawing));
}

void MVSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), strong_, this);
}

}  // namespace mvdesign
