/*
 * Stacks a caller-built widget inside a masked inner widget and paints the rounded sheet surface
 * behind it. The constructor fixes the width, builds the content and then adds the shadow to the
 * outer widget, and each resize cuts the inner mask anew. Surface, mask and shadow ring take the
 * same corner radius, so their edges coincide.
 */
#include "MVDesignSystem/controls/MVSheetContainer.h"

#include <cmath>

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVShadowEffect.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"

namespace mvdesign {

MVSheetContainer::MVSheetContainer(qreal width, const std::function<QWidget*(QWidget* parent)>& content,
                                   QWidget* parent)
    : QWidget(parent), width_(width) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(int(std::lround(width)));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    // The shadow goes on this widget and the clip on an inner one: a mask
    // here would cut the shadow off too.
    clip_ = new QWidget(this);
    clip_->setAttribute(Qt::WA_TranslucentBackground);
    frame->addWidget(clip_);
    auto* stack = new QVBoxLayout(clip_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // An empty function, or one that returns null, leaves a sheet with no content, and content()
    // then gives null.
    content_ = content ? content(clip_) : nullptr;
    if (content_) stack->addWidget(content_);
    mvShadow(this, MVShadow::sheet(), cornerRadius);
}

// setFixedWidth sets the minimum width too, so this is the rounded width: 420.6 asked for gives
// 421.
QSize MVSheetContainer::sizeHint() const {
    return {minimumWidth(), QWidget::sizeHint().height()};
}

QSize MVSheetContainer::minimumSizeHint() const {
    return {minimumWidth(), QWidget::minimumSizeHint().height()};
}

void MVSheetContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(MVShape::roundedRectangle(cornerRadius).path(QRectF(rect())),
                     MVColor::sheet().resolve(this));
}

void MVSheetContainer::resizeEvent(QResizeEvent* event) {
    // Whole pixels; the shadow's ring over the edge smooths it.
    const QPainterPath outline = MVShape::roundedRectangle(cornerRadius).path(QRectF(rect()));
    clip_->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

}  // namespace mvdesign
