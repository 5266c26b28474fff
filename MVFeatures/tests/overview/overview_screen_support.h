// The overview's tests: a window the size of the shell's content area
// (1208 × 907) in the light theme holding one view, and small readers.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/KitChrome.h"
#include "support/grab.h"

namespace mvfeatures::testing {

// On the surface colour, as the shell's content area is.
struct OverviewHost {
    std::unique_ptr<ChromeBox> window = std::make_unique<ChromeBox>();
    QVBoxLayout* layout;

    OverviewHost() : layout(new QVBoxLayout(window.get())) {
        window->setFill(mvdesign::MVColorToken::surface);
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(1208, 907);
    }
    template <class View>
    View* place(View* view, Qt::Alignment alignment = {}) {
        layout->addWidget(view, 0, alignment);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        return view;
    }
    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QImage grab(const QString& name) { return mvdesign::testing::grab(*window, name); }
};

// The pixel of `widget` at `at`, in an image grabbed of the window.
inline QColor pixelOf(const QImage& image, const QWidget* widget, QPoint at) {
    const QPoint point = widget->mapTo(widget->window(), at) * image.devicePixelRatio();
    return image.pixelColor(point);
}

template <class W = QWidget>
W* shownChild(const QWidget& root, const QString& identifier) {
    W* widget = root.findChild<W*>(identifier);
    return widget != nullptr && widget->isVisibleTo(root.window()) ? widget : nullptr;
}

}  // namespace mvfeatures::testing
