// Keyboard checks of the preset screens: the controls Tab reaches, in
// order, and whether a control shows the focus ring in a grab.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <vector>

#include "preset_screens_support.h"
#include "support/focus_rings.h"

namespace mvfeatures::testing {

// Presses Tab from nothing focused until focus comes back to a control it
// already reached; the controls in the order reached.
inline std::vector<QWidget*> tabStops(PresetHost& host) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    return walkTabChain(*host.window, PresetHost::settle);
}

// Whether the ring shows around the focused control: a pixel of the ring's
// colour on a short line across its top edge, at its middle.
inline bool showsFocusRing(PresetHost& host, const QWidget* control) {
    const QImage image = host.window->grab().toImage();
    const QColor ring = mvdesign::MVColor::focus().resolve(control);
    const QPoint top = control->mapTo(host.window.get(), QPoint(control->width() / 2, 0));
    for (int dy = -4; dy <= 3; ++dy) {
        const int y = top.y() + dy;
        if (y < 0 || y >= image.height()) continue;
        if (mvdesign::testing::near(image.pixelColor(top.x(), y), ring, 6)) return true;
    }
    return false;
}

// Walks the Tab chain and expects each stop to show its ring; returns the
// stops.
inline std::vector<QWidget*> expectRingsOnEveryStop(PresetHost& host) {
    std::vector<QWidget*> stops = tabStops(host);
    for (QWidget* stop : stops) {
        stop->setFocus(Qt::TabFocusReason);
        PresetHost::settle();
        QString name = QString::fromLatin1(stop->metaObject()->className());
        if (auto* button = qobject_cast<QAbstractButton*>(stop)) name += QStringLiteral(" ") + button->text();
        EXPECT_TRUE(showsFocusRing(host, stop)) << "no ring on " << name.toStdString();
    }
    return stops;
}

}  // namespace mvfeatures::testing
