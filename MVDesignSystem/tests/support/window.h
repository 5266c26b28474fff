// A shown, active window of one colour in the light theme, for grabbing
// controls whole with the rings and shadows its overlay draws around them.
#pragma once

#include <memory>

#include <QtCore/QCoreApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvdesign::testing {

class ColorWindow {
public:
    explicit ColorWindow(const QColor& background, QSize size = {320, 200}) : window_(std::make_unique<QWidget>()) {
        setTheme(window_.get(), MVTheme::light);
        window_->setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, background);
        window_->setPalette(palette);
        window_->resize(size);
    }

    QWidget* get() const { return window_.get(); }
    QWidget& operator*() const { return *window_; }
    QWidget* operator->() const { return window_.get(); }

    // Shows and activates the window, so that its controls can take focus;
    // the focus activation hands out is taken back.
    void show() {
        window_->show();
        QApplication::setActiveWindow(window_.get());
        if (QWidget* focused = window_->focusWidget()) focused->clearFocus();
    }

    // Tells a control the pointer entered or left it.
    static void hover(QWidget* control, bool entered) {
        QHoverEvent event(entered ? QEvent::HoverEnter : QEvent::HoverLeave, entered ? QPointF(3, 3) : QPointF(-1, -1),
                          entered ? QPointF(3, 3) : QPointF(-1, -1), entered ? QPointF(-1, -1) : QPointF(3, 3));
        QCoreApplication::sendEvent(control, &event);
    }

private:
    std::unique_ptr<QWidget> window_;
};

}  // namespace mvdesign::testing
