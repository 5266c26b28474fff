/*
 * Turns a shape into a path by shrinking the bounds and then settling one radius for the corners.
 */
#include "MVDesignSystem/controls/MVShape.h"

#include <algorithm>

namespace mvdesign {

QPainterPath MVShape::path(const QRectF& bounds, qreal inset) const {
    const QRectF rect = bounds.adjusted(inset, inset, -inset, -inset);
    QPainterPath result;
    if (rect.isEmpty()) return result;
    qreal radius = 0;
    switch (kind) {
    case Kind::rectangle: break;
    case Kind::roundedRectangle: radius = std::max<qreal>(0, cornerRadius - inset); break;
    case Kind::capsule: radius = std::min(rect.width(), rect.height()) / 2; break;
    }
    // The corner arcs cannot overlap: a radius of 12 in a 40 by 10 rectangle is cut to 5.
    radius = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (radius > 0) {
        result.addRoundedRect(rect, radius, radius);
    } else {
        result.addRect(rect);
    }
    return result;
}

}  // namespace mvdesign
