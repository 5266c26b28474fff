/*
 * Draws a small three-state box and turns clicks and key presses into a request to its owner. Both
 * input paths end in toggle(), which runs the stored callback and leaves state_ alone; the new
 * state comes back through setState(), which announces it, repaints and refreshes the ring and
 * shadow. The constructor taking a binding builds on the other one and replaces the callback with
 * a signal that carries the wanted Boolean. Whether the box takes focus depends on its disabled
 * flag and on a value from its surroundings, and is worked out again when either changes.
 */
#include "MVDesignSystem/controls/MVCheckbox.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVActivation.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMetrics.h"

namespace mvdesign {

std::string_view rawValue(MVCheckState state) noexcept {
    switch (state) {
    case MVCheckState::off: return "off";
    case MVCheckState::on: return "on";
    case MVCheckState::mixed: return "mixed";
    }
    // Reached just by a value outside the three enumerators, such as one cast from a number.
    return "off";
}

std::optional<MVCheckState> checkStateFromRawValue(std::string_view rawValue) noexcept {
    for (MVCheckState state : allCheckStates) {
        // Comparing with rawValue() keeps the spellings in one place. The match is exact, so "On"
        // gives nullopt. The namespace is needed because the parameter hides the function.
        if (mvdesign::rawValue(state) == rawValue) return state;
    }
    return std::nullopt;
}

namespace {

constexpr qreal checkboxBorderWidth = 1;

// Mixed counts as set, so it gets the accent fill and the focus gap just as on does.
bool isSet(MVCheckState state) { return state != MVCheckState::off; }

}  // namespace

MVCheckbox::MVCheckbox(MVCheckState state, const QString& label, bool isDisabled, const QString& help,
                       std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), state_(state), label_(label), isDisabled_(isDisabled), onToggle_(std::move(onToggle)) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // MVSetupCard::layOut moves the box without sizing it and relies on this size.
    resize(sizeHint());
    setToolTip(help);
    updateFocusPolicy();
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        // The disabled flag is tested as well because focusShown() can be forced to true.
        decoration.ring = {.isOn = focusShown() && !isDisabled_,
                           .cornerRadius = cornerRadius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = isSet(state_) ? MVSize::focusGap : 0};
        // In every state, dimmed with the box.
        decoration.shadow.isOn = true;
        decoration.shadow.cornerRadius = cornerRadius;
        decoration.shadow.opacity = isDisabled_ ? disabledOpacity : 1;
        return decoration;
    });
}

MVCheckbox::MVCheckbox(MVBinding<bool> isOn, const QString& label, bool isDisabled, const QString& help,
                       QWidget* parent)
    : MVCheckbox(MVCheckState::off, label, isDisabled, help, {}, parent) {
    // Off and mixed both ask for true, and on asks for false. It is assigned after the delegated
    // constructor, which was given an empty callback.
    onToggle_ = [this] { Q_EMIT isOnWritten(state_ != MVCheckState::on); };
    mvBind(this, std::move(isOn), &MVCheckbox::setOn, &MVCheckbox::isOnWritten);
}

void MVCheckbox::setState(MVCheckState state) {
    if (state_ == state) return;
    state_ = state;
    QAccessible::State changed;
    // Both flags are marked whichever states are involved, since on, off and mixed are told apart
    // by the two together.
    changed.checked = true;
    changed.checkStateMixed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
    // The ring's gap depends on the state, so a repaint of the box alone would leave the ring at
    // its old distance.
    mvUpdateDecoration(this);
}

void MVCheckbox::setIsDisabled(bool isDisabled) {
    if (isDisabled_ == isDisabled) return;
    isDisabled_ = isDisabled;
    updateFocusPolicy();
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
    mvUpdateDecoration(this);
}

void MVCheckbox::toggle() {
    // Tested here because the mouse and key handlers do not look at the flag themselves.
    if (isDisabled_) return;
    if (onToggle_) onToggle_();
    Q_EMIT toggled();
}

bool MVCheckbox::focusShown() const { return drawnInteraction(this, {.focus = hasFocus()}).focus; }

QSize MVCheckbox::sizeHint() const { return {int(MVSize::checkbox), int(MVSize::checkbox)}; }

void MVCheckbox::updateFocusPolicy() {
    // Changing the policy does not take away focus the box already holds, so key events can still
    // arrive after it is disabled.
    setFocusPolicy(!isDisabled_ && mvCheckboxFocusable(this) ? Qt::StrongFocus : Qt::NoFocus);
}

bool MVCheckbox::event(QEvent* event) {
    // A new parent can bring a different mvCheckboxFocusable value, so moving the box counts as a
    // change of surroundings too.
    if (event->type() == environmentChangeEvent() || event->type() == QEvent::ParentChange) updateFocusPolicy();
    return QWidget::event(event);
}

void MVCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), state_, isDisabled_, this);
}

void MVCheckbox::paint(QPainter& painter, const QRectF& bounds, MVCheckState state, bool isDisabled,
                       const QWidget* drawing) {
    // The painter may belong to a caller that goes on drawing, so the hint, opacity, pen and brush
    // changed below must be undone.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies instead of replacing, so a painter already at 0.5 draws at 0.5 * 0.4 = 0.2.
    if (isDisabled) painter.setOpacity(painter.opacity() * disabledOpacity);
    const MVShape shape = MVShape::roundedRectangle(cornerRadius);
    const bool set = isSet(state);
    painter.fillPath(shape.path(bounds), (set ? MVColor::accent() : MVColor::ctl()).resolve(drawing));
    MVBorder{shape, set ? MVColorToken::accent : MVColorToken::checkBorder, checkboxBorderWidth}.paint(
        painter, bounds, drawing);

    const QColor knob = MVColor::knob().resolve(drawing);
    const QPointF centre = bounds.center();
    if (state == MVCheckState::on) {
        // A heavy check mark about 9 pixels across.
        QPainterPath mark;
        // Offsets from the centre, with y growing downwards: in a 14-pixel box the stroke runs
        // from (3.5, 7.25) down to (6, 9.75) and up to (10.5, 4.5).
        mark.moveTo(centre + QPointF(-3.5, 0.25));
        mark.lineTo(centre + QPointF(-1, 2.75));
        mark.lineTo(centre + QPointF(3.5, -2.5));
        // The round caps add the pen's width to the 7 pixels between the end points: 7 + 1.75 =
        // 8.75.
        painter.setPen(QPen(knob, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
    } else if (state == MVCheckState::mixed) {
        // In a 14-pixel box the bar covers (3, 6) to (11, 8). The radius of 1 is half its height,
        // which rounds the ends fully.
        const QRectF bar(centre - QPointF(4, 1), QSizeF(8, 2));
        painter.fillPath(MVShape::roundedRectangle(1).path(bar), knob);
    }
    painter.restore();
}

// Focus follows the click only when the box may take it.
void MVCheckbox::mousePressEvent(QMouseEvent* event) { activation::press(event); }

void MVCheckbox::mouseReleaseEvent(QMouseEvent* event) {
    // The whole rectangle counts, corners included, unlike the rounded test of the cards.
    const auto onShape = [this](QPointF point) { return rect().contains(point.toPoint()); };
    activation::release(event, onShape, [this] { toggle(); });
}

void MVCheckbox::keyPressEvent(QKeyEvent* event) {
    if (!activation::keyPress(event, [this] { toggle(); })) QWidget::keyPressEvent(event);
}

void MVCheckbox::keyReleaseEvent(QKeyEvent* event) {
    if (!activation::keyRelease(event)) QWidget::keyReleaseEvent(event);
}

}  // namespace mvdesign
