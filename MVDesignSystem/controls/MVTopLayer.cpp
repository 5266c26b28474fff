/*
 * Keeps a mouse-transparent child widget stretched over its parent and above its siblings, by
 * watching the parent's resize and child-added events. Each paint goes to the closure given at
 * construction.
 */
#include "MVDesignSystem/controls/MVTopLayer.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

namespace mvdesign {

// `parent` must not be null, since its rectangle is read here.
MVTopLayer::MVTopLayer(QWidget* parent, std::function<void(QPainter&)> paint)
    : QWidget(parent), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
}

bool MVTopLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // Children added later would stack above the layer.
        if (event->type() == QEvent::ChildAdded) raise();
    }
    // False lets the parent still handle the event.
    return false;
}

void MVTopLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_(painter);
}

}  // namespace mvdesign
