// Grabbing what a widget draws: the image is also written as a PNG file
// under the build folder's grabs/, so that it can be looked at.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

class QWidget;

namespace mvdesign::testing {

// Lays the widget out, renders it and saves "<name>.png".
QImage grab(QWidget& widget, const QString& name);

// Whether two colours agree to within `tolerance` per channel (0 to 255).
bool near(const QColor& actual, const QColor& expected, int tolerance = 1);

// Pixels whose colour differs from `background` by more than `tolerance`.
int inkPixels(const QImage& image, const QColor& background, int tolerance = 8);
// Their bounding box; empty without ink.
QRect inkBounds(const QImage& image, const QColor& background, int tolerance = 8);

}  // namespace mvdesign::testing
