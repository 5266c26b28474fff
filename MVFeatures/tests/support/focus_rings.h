// Keyboard checks shared by the screens' tests: Tab round a window's focus
// chain, and, for each stop, the design system's focus ring drawn around it
// in the default, dark and increased-contrast appearances.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "MVDesignSystem/tokens/MVColor.h"
#include "kit/kit_test_support.h"
#include "support/appearances.h"
#include "support/grab.h"

namespace mvfeatures::testing {

// The focused control as a failure message names it: its class, its name
// and, for a button, its title; "nothing" when no control has the focus.
inline QString describeFocus(const QWidget* widget) {
    if (widget == nullptr) return QStringLiteral("nothing");
    QString text =
        QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text += QStringLiteral(" \"%1\"").arg(button->text());
    return text;
}

// How far outside a control its ring is looked for: the rings lie from 0
// to 5 points outside (a gap of up to 2, a line of 3).
inline constexpr int ringReach = 6;

// Whether a pixel of `color` lies 1 to `ringReach` points outside the
// middle of the bounds' side, for each of the four sides.
inline std::array<bool, 4> ringSides(const QImage& image, const QRect& bounds, const QColor& color) {
    const auto found = [&](QPoint from, QPoint step) {
        for (int distance = 1; distance <= ringReach; ++distance) {
            const QPoint at = from + step * distance;
            if (image.rect().contains(at) && mvdesign::testing::near(image.pixelColor(at), color, 24))
                return true;
        }
        return false;
    };
    const QPoint centre = bounds.center();
    return {found({centre.x(), bounds.top()}, {0, -1}), found({centre.x(), bounds.bottom()}, {0, 1}),
            found({bounds.left(), centre.y()}, {-1, 0}), found({bounds.right(), centre.y()}, {1, 0})};
}

// How many sides of `stop` show the focus ring in the window as drawn now.
// A line edit's ring lies around the field that holds it.
inline int ringSidesShown(QWidget& window, const QWidget* stop) {
    const QWidget* ringed =
        stop->inherits("QLineEdit") && stop->parentWidget() != nullptr ? stop->parentWidget() : stop;
    const QRect bounds(ringed->mapTo(&window, QPoint(0, 0)), ringed->size());
    const std::array<bool, 4> sides =
        ringSides(window.grab().toImage(), bounds, mvdesign::MVColor::focus().resolve(ringed));
    return static_cast<int>(std::count(sides.begin(), sides.end(), true));
}

// What a focus move brings (the ring's repaint, a row scrolled into view)
// is delivered in a few turns of the event loop.
inline void settleFocus() {
    for (int turn = 0; turn < 8; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Presses Tab from where the focus is (the window when nothing has it) until
// it comes round to a stop it has already been on: every stop, in order.
// `reached` sees each new stop as Tab brought focus to it.
inline std::vector<QWidget*> walkTabChain(QWidget& window, const std::function<void()>& settle = settleFocus,
                                          const std::function<void(QWidget*)>& reached = nullptr) {
    std::vector<QWidget*> stops;
    for (int presses = 0; presses < 80; ++presses) {
        QWidget* from = QApplication::focusWidget();
        sendKey(from != nullptr ? from : &window, Qt::Key_Tab);
        settle();
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr) {
            ADD_FAILURE() << "Tab left nothing focused after " << stops.size() << " stops";
            break;
        }
        if (std::find(stops.begin(), stops.end(), focused) != stops.end()) break;
        stops.push_back(focused);
        if (reached) reached(focused);
    }
    return stops;
}

// Walks the window's focus chain and checks that every stop is named and
// draws its ring on all four sides in the three appearances, grabbed as
// "<name>_<n>"; the stops' names, for the failure messages.
inline QStringList checkEveryStopShowsItsRing(QWidget& window, const QString& name,
                                              const std::function<void()>& settle = settleFocus) {
    const std::vector<QWidget*> stops = walkTabChain(window, settle);
    EXPECT_GE(stops.size(), 2u) << name.toStdString();
    QStringList names;
    int index = 0;
    for (QWidget* stop : stops) {
        stop->setFocus(Qt::TabFocusReason);
        settle();
        const QString stopName = stop->objectName().isEmpty()
                                     ? QString::fromLatin1(stop->metaObject()->className())
                                     : stop->objectName();
        names.append(stopName);
        SCOPED_TRACE((name + QStringLiteral(": ") + stopName).toStdString());
        // Named for the test, or at least for a screen reader.
        const QAccessibleInterface* element = QAccessible::queryAccessibleInterface(stop);
        EXPECT_FALSE(stop->objectName().isEmpty() &&
                     (element == nullptr || element->text(QAccessible::Name).isEmpty()))
            << "a Tab stop the user cannot tell apart";
        const QRect bounds(stop->mapTo(&window, QPoint()), stop->size());
        const std::array<AppearanceGrab, 3> grabs =
            grabAppearances(window, QStringLiteral("%1_%2").arg(name).arg(++index));
        for (const AppearanceGrab& grab : grabs) {
            SCOPED_TRACE(appearanceName(grab.appearance).toStdString());
            applyAppearance(window, grab.appearance);
            const QColor ring = mvdesign::MVColor::focus().resolve(stop);
            EXPECT_EQ(ringSides(grab.image, bounds, ring), (std::array<bool, 4>{true, true, true, true}));
        }
        applyAppearance(window, Appearance::standard);
    }
    return names;
}

}  // namespace mvfeatures::testing
