// Grabs a screen's window under each appearance the screens are checked in:
// the default (light), dark, and increased contrast (light with the
// accessibility override). Each grab is also written as
// "<name>-<appearance>.png" to be looked at; the window is left in the
// default appearance afterwards.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <array>
#include <optional>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVApplicationPalette.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "support/grab.h"

namespace mvfeatures::testing {

enum class Appearance { standard, dark, increasedContrast };

inline constexpr std::array allAppearances = {Appearance::standard, Appearance::dark,
                                              Appearance::increasedContrast};

inline QString appearanceName(Appearance appearance) {
    switch (appearance) {
        case Appearance::standard: return QStringLiteral("default");
        case Appearance::dark: return QStringLiteral("dark");
        case Appearance::increasedContrast: return QStringLiteral("increased-contrast");
    }
    return {};
}

// Puts the window's subtree in an appearance. Qt's own widgets in it (scroll
// bars, menus) follow the application's palette, which the application sets
// from the same tokens: dark and increased contrast set it as the
// application does; the default gives the platform's back, so that a test
// leaves the palette as it found it.
inline void applyAppearance(QWidget& window, Appearance appearance) {
    const mvdesign::MVTheme theme =
        appearance == Appearance::dark ? mvdesign::MVTheme::dark : mvdesign::MVTheme::light;
    mvdesign::setTheme(&window, theme);
    mvdesign::MVAccessibility settings = mvdesign::MVAccessibility::standard();
    settings.increaseContrast = appearance == Appearance::increasedContrast;
    mvdesign::setAccessibilityOverride(&window, settings);
    if (appearance == Appearance::standard) {
        if (QGuiApplication::palette() != mvdesign::platformPalette())
            QApplication::setPalette(mvdesign::platformPalette());
    } else {
        mvdesign::applyApplicationPalette(theme, settings);
    }
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
}

struct AppearanceGrab {
    Appearance appearance;
    QImage image;
};

inline std::array<AppearanceGrab, 3> grabAppearances(QWidget& window, const QString& name) {
    std::array<AppearanceGrab, 3> grabs;
    for (std::size_t index = 0; index < allAppearances.size(); ++index) {
        const Appearance appearance = allAppearances[index];
        applyAppearance(window, appearance);
        grabs[index] = {appearance, mvdesign::testing::grab(
                                        window, name + QLatin1Char('-') + appearanceName(appearance))};
    }
    applyAppearance(window, Appearance::standard);
    return grabs;
}

}  // namespace mvfeatures::testing
