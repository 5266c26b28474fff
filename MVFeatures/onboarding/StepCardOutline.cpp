/*
 * Keeps a widget stretched over its parent and on top of its siblings by watching the parent's
 * events, and paints rounded corners and a border there.
 */
#include "MVFeatures/onboarding/StepCardOutline.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVColor.h"

namespace mvfeatures {

using namespace mvdesign;

// The parent is dereferenced here, so it must not be null.
StepCardOutline::StepCardOutline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
}

bool StepCardOutline::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // A child added later would otherwise draw over the outline.
        if (event->type() == QEvent::ChildAdded) raise();
    }
    // The base class returns false, so the parent still handles the events seen here.
    return QWidget::eventFilter(watched, event);
}

void StepCardOutline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath outside;
    outside.addRect(bounds);
    // Taking the rounded shape out of the full rectangle leaves just the four corners, each within
    // an 8 by 8 square.
    outside = outside.subtracted(MVShape::roundedRectangle(cornerRadius).path(bounds));
    painter.fillPath(outside, MVColor::surface().resolve(this));
    MVBorder{MVShape::roundedRectangle(cornerRadius), MVColorToken::sepStrong, 1}.paint(painter, bounds,
                                                                                        this);
}

}  // namespace mvfeatures
