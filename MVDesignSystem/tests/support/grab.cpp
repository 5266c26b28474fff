/*
 * Renders a widget to an image that tests can check, and measures what was drawn on it by passing
 * each pixel through `near` against a background colour.
 */
#include "support/grab.h"

#include <cstdlib>

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

namespace mvdesign::testing {

QImage grab(QWidget& widget, const QString& name) {
    widget.ensurePolished();
    if (widget.layout() != nullptr) widget.layout()->activate();
    // A widget never given a size takes its size hint, read after the layout is activated so that
    // the hint is current; an explicit size that is not empty is kept.
    if (widget.size().isEmpty() || !widget.testAttribute(Qt::WA_Resized)) widget.resize(widget.sizeHint());
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QDir().mkpath(QStringLiteral(MVDESIGN_GRAB_DIR));
    image.save(QStringLiteral(MVDESIGN_GRAB_DIR "/") + name + QStringLiteral(".png"));
    return image;
}

bool near(const QColor& actual, const QColor& expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

int inkPixels(const QImage& image, const QColor& background, int tolerance) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!near(image.pixelColor(x, y), background, tolerance)) ++count;
        }
    }
    return count;
}

QRect inkBounds(const QImage& image, const QColor& background, int tolerance) {
    // A null rectangle adds nothing to a union, so ink at (2, 3) and (5, 4) alone gives left 2,
    // top 3, width 4, height 2.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!near(image.pixelColor(x, y), background, tolerance)) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

}  // namespace mvdesign::testing
