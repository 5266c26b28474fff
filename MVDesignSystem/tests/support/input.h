// Clicks and keys as the user gives them, sent to a widget, and a parent
// that counts the keys a control let through.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

namespace mvdesign::testing {

// A left click at `at` in the widget's coordinates.
inline void click(QWidget* widget, QPointF at) {
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// A left click in the widget's middle.
inline void click(QWidget* widget) { click(widget, QPointF(widget->width() / 2.0, widget->height() / 2.0)); }

// A press and release of `key`; whether the press was accepted.
inline bool pressKey(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
    return press.isAccepted();
}

inline bool pressSpace(QWidget* widget) { return pressKey(widget, Qt::Key_Space, QStringLiteral(" ")); }

// Tab as the user presses it, to whichever widget has focus.
inline void pressTab(QWidget* focused) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(focused, &tab);
}

// Counts the key presses that reach it.
class KeyCatcher : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++presses;
        event->accept();
    }
};

}  // namespace mvdesign::testing
