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
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/TableRows.h"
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

// Walks Tab round the window and checks each stop as Tab reaches it: a
// keyboard list shows its cursor as the ring of its cursor row, any other
// stop its own ring. Gives the stops' class names, in order.
inline QStringList checkTabStopRings(QWidget& window) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QStringList kinds;
    walkTabChain(window, PresetHost::settle, [&](QWidget* stop) {
        const QString kind = QString::fromLatin1(stop->metaObject()->className());
        kinds.append(kind);
        SCOPED_TRACE(kind.toStdString());
        if (auto* list = qobject_cast<KeyboardListScroll*>(stop)) {
            const auto* row = list->cursorID() ? qobject_cast<const D2Row*>(list->rowView(*list->cursorID())) : nullptr;
            EXPECT_TRUE(row != nullptr && row->ringShown());
        } else {
            EXPECT_TRUE(ringShown(window, stop));
        }
    });
    return kinds;
}

// The opacity a control is drawn at: its opacity effect's, else 1.
inline qreal opacityOf(const QWidget* widget) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

}  // namespace mvfeatures::testing
