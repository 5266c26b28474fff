/*
 * Turns Qt's hover events on a control into one flag by filtering the control's events, and
 * repaints the control only when that flag flips.
 */
#include "MVDesignSystem/controls/MVHoverTracker.h"

#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

namespace mvdesign {

MVHoverTracker::MVHoverTracker(QWidget* control) : QObject(control), control_(control) {
    control->setAttribute(Qt::WA_Hover);
    control->installEventFilter(this);
}

bool MVHoverTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control_) {
        switch (event->type()) {
        case QEvent::HoverEnter: set(true); break;
        case QEvent::HoverLeave:
        case QEvent::Hide: set(false); break;
        default: break;
        }
    }
    // The event is only watched, so the control still gets it.
    return false;
}

void MVHoverTracker::set(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    control_->update();
}

}  // namespace mvdesign
