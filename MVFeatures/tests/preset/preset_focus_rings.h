// Keyboard reach and dimming of the preset screens: Tab from the window round its focus
// chain, and whether the focus ring shows around a stop (the focus colour
// just outside at least two of its sides, in the window as drawn).
#pragma once

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <array>
#include <vector>

#include "MVDesignSystem/tokens/MVColor.h"
#include "kit/kit_test_support.h"
#include "preset_screens_support.h"
#include "support/grab.h"

namespace mvfeatures::testing {

// The ring of a stop that has the keyboard focus now: the focus colour 1 to
// 6 points outside the middle of at least two of its sides. A line edit's
// ring lies around the field that holds it.
inline bool ringShown(QWidget& window, QWidget* stop) {
    QWidget* ringed =
        stop->inherits("QLineEdit") && stop->parentWidget() != nullptr ? stop->parentWidget() : stop;
    const QImage image = window.grab().toImage();
    const QColor color = mvdesign::MVColor::focus().resolve(ringed);
    const QRect bounds(ringed->mapTo(&window, QPoint(0, 0)), ringed->size());
    const auto found = [&](QPoint from, QPoint step) {
        for (int distance = 1; distance <= 6; ++distance) {
            const QPoint at = from + step * distance;
            if (image.rect().contains(at) && mvdesign::testing::near(image.pixelColor(at), color, 24))
                return true;
        }
        return false;
    };
    const QPoint centre = bounds.center();
    const std::array sides{
        found({centre.x(), bounds.top()}, {0, -1}), found({centre.x(), bounds.bottom()}, {0, 1}),
        found({bounds.left(), centre.y()}, {-1, 0}), found({bounds.right(), centre.y()}, {1, 0})};
    return std::count(sides.begin(), sides.end(), true) >= 2;
}

// One stop of the focus chain and whether its ring showed when Tab
// reached it (the page scrolled to it as Tab does).
struct TabStop {
    QWidget* widget;
    bool ringShown;
};

// Every stop Tab reaches from the window, in order, until it comes round
// to one it has been on.
inline std::vector<TabStop> tabStops(QWidget& window, int limit = 120) {
    std::vector<TabStop> stops;
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    for (int presses = 0; presses < limit; ++presses) {
        QWidget* focused = QApplication::focusWidget();
        sendKey(focused != nullptr ? focused : &window, Qt::Key_Tab);
        PresetHost::settle();
        focused = QApplication::focusWidget();
        if (focused == nullptr || std::any_of(stops.begin(), stops.end(),
                                              [&](const TabStop& stop) { return stop.widget == focused; }))
            break;
        stops.push_back({focused, ringShown(window, focused)});
    }
    return stops;
}

// The opacity a control is drawn at: its opacity effect's, else 1.
inline qreal opacityOf(const QWidget* widget) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

}  // namespace mvfeatures::testing
