#include "MVDesignSystem/controls/MVBorder.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>
#include <cmath>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"

namespace mvdesign {

namespace {

// Qt's raster engine hands a run of about 96 spans or more (a span is a
// piece of one pixel row) to its thread pool, and waking the pool costs far
// more than blending a border's few pixels; a thin pen even makes each pixel
// of a long edge a span of its own. A long outline is therefore stroked in
// short pieces: each piece strokes the same shape cut short far beyond it
// (its sides are the same lines and its corners the same arcs) clipped to
// the piece. The straight runs get the very pixels of one stroke; an arc's
// pixels may differ by a level or two, as Qt's thin-pen stroker draws a
// clipped line's last pixels slightly differently. A 1-pixel line on whole
// pixels covers its pixels fully: its straight runs are filled as
// rectangles.
constexpr int poolSpans = 96;
constexpr int straightRows = 64;
constexpr int bandRows = 40;
constexpr int runColumns = 40;

// The corner radius `MVShape::path` gives the inset rectangle `inner`.
qreal cornerRadius(const MVShape& shape, const QRectF& inner, qreal inset) {
    qreal radius = 0;
    switch (shape.kind) {
        case MVShape::Kind::rectangle: break;
        case MVShape::Kind::roundedRectangle: radius = std::max<qreal>(0, shape.cornerRadius - inset); break;
        case MVShape::Kind::capsule: radius = std::min(inner.width(), inner.height()) / 2; break;
    }
    return std::min({radius, inner.width() / 2, inner.height() / 2});
}

bool isWhole(qreal value) {
    return value == std::round(value);
}

// Strokes the outline of `shape` in `bounds` in pieces; false when one
// stroke is as cheap (a small or transformed outline). The painter carries
// the pen and the hints.
bool strokeInPieces(QPainter& painter, const MVShape& shape, const QRectF& bounds, qreal width) {
    // Placed on whole pixels, as widgets draw their borders: there the
    // pieces are known to add up to one stroke.
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxTranslate || !isWhole(device.dx()) || !isWhole(device.dy()) ||
        !isWhole(bounds.left()) || !isWhole(bounds.top()) || !isWhole(bounds.width()) ||
        !isWhole(bounds.height()))
        return false;
    const qreal inset = width / 2;
    const QRectF inner = bounds.adjusted(inset, inset, -inset, -inset);
    if (inner.isEmpty()) return false;
    const qreal radius = cornerRadius(shape, inner, inset);
    const int top = int(std::floor(bounds.top() + device.dy()));
    const int bottom = int(std::ceil(bounds.bottom() + device.dy()));
    const int rows = bottom - top;
    // The rows (and columns) a corner's arc reaches into.
    const int corner = int(std::ceil(width + radius)) + 1;
    // About two spans a row on the sides; the arcs' edge pixels each one.
    if (rows <= 2 * corner || 2 * rows + 8 * int(std::ceil(radius + 1)) < poolSpans) return false;

    // A cut shape keeps the radius, and its own corners lie beyond the piece.
    const qreal margin = 2 * (radius + width) + 2;
    // Strokes the shape cut to [cutTop, cutBottom) × [cutLeft, cutRight),
    // clipped to `piece` (device pixels).
    const auto stroke = [&](const QRect& piece, qreal cutLeft, qreal cutTop, qreal cutRight,
                            qreal cutBottom) {
        painter.save();
        painter.setClipRect(QRectF(piece).translated(-device.dx(), -device.dy()), Qt::IntersectClip);
        painter.drawPath(shape.path(QRectF(cutLeft, cutTop, cutRight - cutLeft, cutBottom - cutTop), inset));
        painter.restore();
    };
    // The four corners of `area` (device pixels), `size` square each, each
    // from the shape cut to a square around it.
    const auto strokeCorners = [&](const QRect& area, int size) {
        const qreal cutWidth = std::min(bounds.width(), 2 * margin + size);
        const qreal cutHeight = std::min(bounds.height(), 2 * margin + size);
        for (const bool right : {false, true}) {
            for (const bool lower : {false, true}) {
                const QRect piece(right ? area.right() + 1 - size : area.left(),
                                  lower ? area.bottom() + 1 - size : area.top(), size, size);
                const qreal cutLeft = right ? bounds.right() - cutWidth : bounds.left();
                const qreal cutTop = lower ? bounds.bottom() - cutHeight : bounds.top();
                stroke(piece, cutLeft, cutTop, cutLeft + cutWidth, cutTop + cutHeight);
            }
        }
    };

    const QRect whole = QRectF(bounds).translated(device.dx(), device.dy()).toRect();
    const bool wholePixels = width == 1 && whole.width() > 2 * corner;
    if (!wholePixels) {
        // A thin pen reaches half a pixel beyond the outline. Corners are
        // whole pieces (a cut through an arc moves its pixels); the
        // straight runs between them are cut across, in short pieces.
        const QRect reach =
            QRectF(bounds).translated(device.dx(), device.dy()).toAlignedRect().adjusted(-1, -1, 1, 1);
        const int side = corner + 1;
        if (reach.width() <= 2 * side || reach.height() <= 2 * side) return false;
        strokeCorners(reach, side);
        const qreal cutHeight = std::min(bounds.height(), 2 * margin + side);
        for (int from = reach.left() + side; from < reach.right() + 1 - side; from += runColumns) {
            const int to = std::min(from + runColumns, reach.right() + 1 - side);
            stroke(QRect(from, reach.top(), to - from, side), bounds.left(), bounds.top(), bounds.right(),
                   bounds.top() + cutHeight);
            stroke(QRect(from, reach.bottom() + 1 - side, to - from, side), bounds.left(),
                   bounds.bottom() - cutHeight, bounds.right(), bounds.bottom());
        }
        for (int from = reach.top() + side; from < reach.bottom() + 1 - side; from += bandRows) {
            const int to = std::min(from + bandRows, reach.bottom() + 1 - side);
            const qreal cutTop = std::max(bounds.top(), from - device.dy() - margin);
            const qreal cutBottom = std::min(bounds.bottom(), to - device.dy() + margin);
            stroke(QRect(reach.left(), from, side, to - from), bounds.left(), cutTop, bounds.right(),
                   cutBottom);
            stroke(QRect(reach.right() + 1 - side, from, side, to - from), bounds.left(), cutTop,
                   bounds.right(), cutBottom);
        }
        return true;
    }

    strokeCorners(whole, corner);
    // The straight runs between them, in the pen's colour.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QBrush brush = painter.pen().brush();
    const auto fill = [&](const QRect& run) {
        painter.fillRect(QRectF(run).translated(-device.dx(), -device.dy()), brush);
    };
    const int length = whole.width() - 2 * corner;
    fill(QRect(whole.left() + corner, whole.top(), length, 1));
    fill(QRect(whole.left() + corner, whole.bottom(), length, 1));
    for (int from = whole.top() + corner; from < whole.bottom() + 1 - corner; from += straightRows) {
        const int to = std::min(from + straightRows, whole.bottom() + 1 - corner);
        fill(QRect(whole.left(), from, 1, to - from));
        fill(QRect(whole.right(), from, 1, to - from));
    }
    painter.restore();
    return true;
}

// A stroke that lies wholly inside the shape: the path inset by half the width.
void strokeInside(QPainter& painter, const MVShape& shape, const QRectF& bounds, qreal width, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    if (!strokeInPieces(painter, shape, bounds, width)) painter.drawPath(shape.path(bounds, width / 2));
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
