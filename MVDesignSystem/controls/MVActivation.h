#pragma once

// How the design system's own controls are pressed, in one place: a mouse
// press is taken so that its release comes back to the control, and the
// release activates only when the left button is let go over the control's
// shape; Space without modifiers activates on key-down, never on an
// auto-repeat, and is taken even when nothing happens (a locked or disabled
// control swallows it), its release with it. Other keys go on to the base
// class.

#include <QtCore/QPointF>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

namespace mvdesign::activation {

// Space without modifiers: the key that presses a control.
inline bool isPressKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier;
}

inline void press(QMouseEvent* event) {
    event->accept();
}

// `onShape` says whether a point lies on the control's drawn shape.
template <typename OnShape, typename Activate>
void release(QMouseEvent* event, OnShape&& onShape, Activate&& activate) {
    event->accept();
    if (event->button() == Qt::LeftButton && onShape(event->position())) activate();
}

// False when the key is not the press key: the caller hands it on.
template <typename Activate>
bool keyPress(QKeyEvent* event, Activate&& activate) {
    if (!isPressKey(event)) return false;
    event->accept();
    if (!event->isAutoRepeat()) activate();
    return true;
}

inline bool keyRelease(QKeyEvent* event) {
    if (!isPressKey(event)) return false;
    event->accept();
    return true;
}

}  // namespace mvdesign::activation
