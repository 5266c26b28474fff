#include "MVDesignSystem/controls/MVLayerEffect.h"

#include <cmath>

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace mvdesign::detail {

MVLayerEffect::MVLayerEffect(QWidget* target) : QGraphicsDropShadowEffect(target) {}

MVLayerEffect* MVLayerEffect::of(QWidget* target) {
    if (auto* effect = dynamic_cast<MVLayerEffect*>(target->graphicsEffect())) return effect;
    auto* effect = new MVLayerEffect(target);
    target->setGraphicsEffect(effect);
    return effect;
}

void MVLayerEffect::setShadowShown(bool shown) {
    shadowShown_ = shown;
    updateBoundingRect();
    update();
}

void MVLayerEffect::setFrame(std::function<MVMotion::SheetFrame()> frame) {
    frame_ = std::move(frame);
    updateBoundingRect();
    update();
}

QRectF MVLayerEffect::boundingRectFor(const QRectF& rect) const {
    QRectF bounds = shadowShown_ ? QGraphicsDropShadowEffect::boundingRectFor(rect) : rect;
    // Room for the whole way of an entrance.
    if (frame_) bounds |= bounds.translated(0, MVMotion::sheetInOffset);
    return bounds;
}

void MVLayerEffect::draw(QPainter* painter) {
    const MVMotion::SheetFrame frame = frame_ ? frame_() : MVMotion::SheetFrame{0, 1};
    if (frame.opacity <= 0) return;
    painter->save();
    painter->setOpacity(painter->opacity() * frame.opacity);
    if (frame.offsetY != 0) {
        // The drop shadow draws in device coordinates with the world
        // transform reset, so the move goes into the view transform, which
        // it keeps.
        const QRect viewport = painter->viewport();
        const QRect window = painter->window();
        painter->setViewTransformEnabled(true);
        painter->setWindow(window);
        painter->setViewport(viewport.translated(0, int(std::lround(frame.offsetY))));
    }
    if (shadowShown_) {
        QGraphicsDropShadowEffect::draw(painter);
    } else if (frame.opacity >= 1) {
        drawSource(painter);
    } else {
        // A widget source ignores the painter's opacity: draw its pixmap.
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset);
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(offset, pixmap);
    }
    painter->restore();
}

}  // namespace mvdesign::detail
