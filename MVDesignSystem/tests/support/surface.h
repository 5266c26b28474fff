// A host widget filled with the `surface` colour of a theme, so that what
// the design system draws over it can be grabbed and its pixels checked.
#pragma once

#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvdesign::testing {

class Surface : public QWidget {
public:
    explicit Surface(MVTheme theme, QWidget* parent = nullptr) : QWidget(parent) {
        setTheme(this, theme);
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, background());
        setPalette(palette);
    }

    QColor background() const { return MVColor::surface().resolve(this); }
};

}  // namespace mvdesign::testing
