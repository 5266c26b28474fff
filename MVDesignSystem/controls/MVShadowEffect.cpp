#include "MVDesignSystem/controls/MVShadowEffect.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVLayerEffect.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvdesign {

namespace {

// Lies over the whole target, takes no input, draws the ring and keeps the
// drop shadow's colour in step with the target's theme.
class ShadowRing : public QWidget {
public:
    ShadowRing(QWidget* target, MVShadow shadow, qreal cornerRadius, QGraphicsDropShadowEffect* effect)
        : QWidget(target), shadow_(shadow), cornerRadius_(cornerRadius), effect_(effect) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        target->installEventFilter(this);
        setGeometry(target->rect());
        raise();
        syncShadowColor();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        if (watched == parentWidget() && event->type() == QEvent::ChildAdded) raise();
        return false;
    }

    bool event(QEvent* event) override {
        if (event->type() == environmentChangeEvent()) syncShadowColor();
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color(shadow_.ring).resolve(this), ringWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(MVShape::roundedRectangle(cornerRadius_).path(QRectF(rect()), ringWidth / 2));
    }

private:
    static constexpr qreal ringWidth = 0.5;

    void syncShadowColor() { effect_->setColor(color(shadow_.color).resolve(this)); }

    MVShadow shadow_;
    qreal cornerRadius_;
    QGraphicsDropShadowEffect* effect_;
};

}  // namespace

void mvShadow(QWidget* target, MVShadow shadow, qreal cornerRadius) {
    // The widget's one effect, shared with an entrance it may have.
    auto* effect = detail::MVLayerEffect::of(target);
    effect->setShadowShown(true);
    // Qt's blur radius is the full reach of the blur, the CSS blur of the
    // design (twice the Gaussian radius).
    effect->setBlurRadius(shadow.blur);
    effect->setOffset(0, shadow.y);
    new ShadowRing(target, shadow, cornerRadius, effect);
}

}  // namespace mvdesign
