// A window for one screen in the screens' tests: a box on the surface
// colour, in the light theme, of the size of the screen's area in the
// shell.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>

#include <memory>

#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/KitChrome.h"
#include "support/appearances.h"

namespace mvfeatures::testing {

struct ScreenHost {
    std::unique_ptr<ChromeBox> window = std::make_unique<ChromeBox>();
    QVBoxLayout* layout;

    explicit ScreenHost(QSize area) : layout(new QVBoxLayout(window.get())) {
        window->setFill(mvdesign::MVColorToken::surface);
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(area);
    }
    template <class Screen>
    Screen* place(Screen* screen) {
        layout->addWidget(screen);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        return screen;
    }
    static void settle() {
        for (int turn = 0; turn < 6; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    auto grabAll(const QString& name) { return grabAppearances(*window, name); }

    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        W* widget = window->findChild<W*>(identifier);
        return widget != nullptr && widget->isVisibleTo(window.get()) ? widget : nullptr;
    }
};

}  // namespace mvfeatures::testing
