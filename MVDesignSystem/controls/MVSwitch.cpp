/*
 * Shows a Boolean as a sliding knob and asks for its change without changing it itself. A click or
 * key reaches toggle, which emits the negated value through isOnWritten; the binding carries it to
 * the owner and comes back through setOn, the one place that changes the shown value. The setters
 * repaint the track and knob and also refresh the focus ring, which is drawn as a separate
 * decoration. The lock is checked in toggle, in the focus rule and in painting.
 */
#include "MVDesignSystem/controls/MVSwitch.h"

#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVActivation.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMetrics.h"

namespace mvdesign {

namespace {

constexpr qreal knobShadowRadius = 1;
constexpr QPointF knobShadowOffset{0, 1};

}  // namespace

MVSwitch::MVSwitch(const QString& label, MVBinding<bool> isOn, bool isLocked, const QString& help, QWidget* parent)
    : QWidget(parent), label_(label), isLocked_(isLocked) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(sizeHint());
    setToolTip(help);
    setFocusPolicy(isLocked_ ? Qt::NoFocus : Qt::StrongFocus);
    // The ring is worked out from live state each time this runs, so a change to the value or the
    // lock must be followed by mvUpdateDecoration. The gap is used only when the switch is on.
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = focusShown(),
                           .cornerRadius = ringRadius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = isOn_ ? MVSize::focusGap : 0};
        return decoration;
    });
    mvBind(this, std::move(isOn), &MVSwitch::setOn, &MVSwitch::isOnWritten);
}

void MVSwitch::setOn(bool isOn) {
    // An unchanged value stops here, so assistive technology hears only real changes.
    if (isOn_ == isOn) return;
    isOn_ = isOn;
    QAccessible::State changed;
    // Marks which state changed, not its new value: it is true for switching off as well. The new
    // value is already stored when the event goes out.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
    mvUpdateDecoration(this);
}

void MVSwitch::setIsLocked(bool isLocked) {
    if (isLocked_ == isLocked) return;
    isLocked_ = isLocked;
    setFocusPolicy(isLocked_ ? Qt::NoFocus : Qt::StrongFocus);
    // A NoFocus policy only keeps new focus away; focus already held has to be dropped explicitly.
    if (isLocked_ && hasFocus()) clearFocus();
    update();
    mvUpdateDecoration(this);
}

void MVSwitch::toggle() {
    if (isLocked_) return;
    // isOn_ stays as it is here, so the knob moves only once setOn is called.
    Q_EMIT isOnWritten(!isOn_);
}

// The lock is tested first, so even a forced focus look shows no ring.
bool MVSwitch::focusShown() const { return !isLocked_ && drawnInteraction(this, {.focus = hasFocus()}).focus; }

QSize MVSwitch::sizeHint() const { return MVSize::toggle.toSize(); }

void MVSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isLocked_) {
        paintSwitch(painter);
        return;
    }
    // Dimmed as one layer, so the track does not show through the knob.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels to stay sharp: 32 × 18 at a ratio of 2 gives 64 × 36. Setting the
    // ratio on the image lets paintSwitch keep using widget coordinates.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it must be cleared before drawing.
    layer.fill(Qt::transparent);
    QPainter layerPainter(&layer);
    paintSwitch(layerPainter);
    layerPainter.end();
    painter.setOpacity(lockedOpacity);
    painter.drawImage(QPointF(0, 0), layer);
}

void MVSwitch::paintSwitch(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(MVShape::capsule().path(bounds),
                     isOn_ ? MVColor::accent().resolve(this) : MVAdaptiveStyle{MVColorToken::track}.resolve(this));

    // In a 32 wide track the knob starts at 32 - 2 - 14 = 16 when on and at 2 when off.
    const qreal x = isOn_ ? bounds.right() - knobInset - knobSize : bounds.left() + knobInset;
    const QRectF knob(x, bounds.top() + knobInset, knobSize, knobSize);
    // The shadow falls below the knob, a little wider than it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(MVColor::knobShadow().resolve(this));
    // Half the radius is added on each side, so the 14 pixel knob casts a 15 pixel shadow, one
    // pixel lower.
    painter.drawEllipse(knob.translated(knobShadowOffset)
                            .adjusted(-knobShadowRadius / 2, -knobShadowRadius / 2, knobShadowRadius / 2,
                                      knobShadowRadius / 2));
    painter.setBrush(MVColor::knob().resolve(this));
    painter.drawEllipse(knob);
}

void MVSwitch::mousePressEvent(QMouseEvent* event) { activation::press(event); }

void MVSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // Only the capsule counts, not the corners outside its rounded ends.
    const auto onShape = [this](QPointF point) { return MVShape::capsule().path(QRectF(rect())).contains(point); };
    activation::release(event, onShape, [this] { toggle(); });
}

void MVSwitch::keyPressEvent(QKeyEvent* event) {
    // Keys that activation does not take go to the base class, which ignores them so that a parent
    // can handle them.
    if (!activation::keyPress(event, [this] { toggle(); })) QWidget::keyPressEvent(event);
}

void MVSwitch::keyReleaseEvent(QKeyEvent* event) {
    if (!activation::keyRelease(event)) QWidget::keyReleaseEvent(event);
}

}  // namespace mvdesign
