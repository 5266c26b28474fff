// Where the text of a column ends in a window's grab, in its header caption
// and in one of its rows: a header lines up with its cells when both end at
// the same pixel.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdlib>

namespace mvfeatures::testing {

// `rect` of `widget` in the pixels of its window's grab.
inline QRect inGrab(const QImage& image, const QWidget* widget, const QRect& rect) {
    const qreal ratio = image.devicePixelRatio();
    const QPoint origin = widget->mapTo(widget->window(), rect.topLeft());
    return {QPoint(qRound(origin.x() * ratio), qRound(origin.y() * ratio)),
            QSize(qRound(rect.width() * ratio), qRound(rect.height() * ratio))};
}

// The rightmost pixel column of `band` holding a pixel that stands out from
// the band's top-left pixel (its background); -1 when none does. Faint
// anti-aliased fringes do not count.
inline int rightmostInk(const QImage& image, const QRect& band) {
    const QColor background = image.pixelColor(band.topLeft());
    const auto stands = [&](const QColor& colour) {
        return std::abs(colour.red() - background.red()) + std::abs(colour.green() - background.green()) +
                   std::abs(colour.blue() - background.blue()) >
               120;
    };
    for (int x = band.right(); x >= band.left(); --x) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            if (stands(image.pixelColor(x, y))) return x;
        }
    }
    return -1;
}

struct TrailingEdges {
    int header = -1;
    int row = -1;
};

// The trailing edges of the text of a trailing-aligned column: in its
// caption, and in the row of `rows` at `rowRect` (in the coordinates of
// `rows`), each looked for across the caption's width and a few pixels
// beyond it.
inline TrailingEdges trailingEdges(const QImage& image, const QWidget* caption, const QWidget* rows,
                                   const QRect& rowRect) {
    const QRect captionBand = inGrab(image, caption, caption->rect().adjusted(0, 0, 3, 0));
    const QRect rowOnGrab = inGrab(image, rows, rowRect.adjusted(0, 3, 0, -3));
    const QRect rowBand(captionBand.left(), rowOnGrab.top(), captionBand.width(), rowOnGrab.height());
    return {rightmostInk(image, captionBand), rightmostInk(image, rowBand)};
}

}  // namespace mvfeatures::testing
