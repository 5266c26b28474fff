// A shape drawn into a widget's rectangle that can be inset, so that a
// border or an outline strokes inside it: a rectangle, a rounded rectangle
// or a capsule. (Corners are circular arcs; Qt draws no continuous corners.)
#pragma once

#include <cstdint>

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

namespace mvdesign {

struct MVShape {
    enum class Kind : std::uint8_t { rectangle, roundedRectangle, capsule };

    Kind kind = Kind::rectangle;
    qreal cornerRadius = 0;

    static constexpr MVShape rectangle() { return {Kind::rectangle, 0}; }
    static constexpr MVShape roundedRectangle(qreal radius) { return {Kind::roundedRectangle, radius}; }
    // Rounded by half its shorter side.
    static constexpr MVShape capsule() { return {Kind::capsule, 0}; }

    // The outline in `bounds`, inset by `inset` on every edge; the corner
    // radius shrinks with the inset, never below 0.
    QPainterPath path(const QRectF& bounds, qreal inset = 0) const;

    bool operator==(const MVShape&) const = default;
};

}  // namespace mvdesign
