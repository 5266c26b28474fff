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
#include "preset_screens_support.h"
#include "support/focus_rings.h"

namespace mvfeatures::testing {

// The ring of a stop that has the keyboard focus now: the focus colour just
// outside at least two of its sides.
inline bool ringShown(QWidget& window, QWidget* stop) {
    return ringSidesShown(window, stop) >= 2;
}

// One stop of the focus chain and whether its ring showed when Tab
// reached it (the page scrolled to it as Tab does).
struct TabStop {
    QWidget* widget;
    bool ringShown;
};

// Every stop Tab reaches from the window, in order, until it comes round
// to one it has been on.
inline std::vector<TabStop> tabStops(QWidget& window) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    std::vector<TabStop> stops;
    walkTabChain(window, PresetHost::settle, [&](QWidget* stop) {
        stops.push_back({stop, ringShown(window, stop)});
    });
    return stops;
}

// The opacity a control is drawn at: its opacity effect's, else 1.
inline qreal opacityOf(const QWidget* widget) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

}  // namespace mvfeatures::testing
