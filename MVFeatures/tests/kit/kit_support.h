// A light-theme window for the screen components, and what assistive
// technology reads of a widget.
#pragma once

#include <memory>

#include <QtGui/QAccessible>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "support/grab.h"

namespace mvfeatures::testing {

// A window of `size` in the light theme, white unless told otherwise.
inline std::unique_ptr<QWidget> lightWindow(QSize size, const QColor& background = Qt::white) {
    auto window = std::make_unique<QWidget>();
    mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
    window->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    window->setPalette(palette);
    window->resize(size);
    return window;
}

inline void showActive(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
}

inline QAccessibleInterface* element(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

inline QString spokenName(QWidget* widget) {
    QAccessibleInterface* interface = element(widget);
    return interface != nullptr ? interface->text(QAccessible::Name) : QString();
}

// `over` drawn with its alpha on the opaque `under`.
inline QColor composite(const QColor& over, const QColor& under) {
    const qreal alpha = over.alphaF();
    return QColor::fromRgbF(over.redF() * alpha + under.redF() * (1 - alpha),
                            over.greenF() * alpha + under.greenF() * (1 - alpha),
                            over.blueF() * alpha + under.blueF() * (1 - alpha));
}

// The colour of a token's adapted fill as `widget` draws it.
inline QColor fillOf(mvdesign::MVColorToken token, const QWidget* widget) {
    return mvdesign::MVAdaptiveStyle{token}.resolve(widget);
}

}  // namespace mvfeatures::testing
