/*
 * Paints two kinds of push button on top of QAbstractButton, one with a text label and one with
 * only an icon. Live hover, focus and press flags pass through drawnInteraction, which may force
 * them, and the painting code and the ring both read the result, so they agree. What lies outside
 * a button's rectangle is not painted here: each constructor gives mvFocusRing a callback that
 * describes the decoration from the state at the time it is called. For the text button, the style
 * supplies the measures that sizing, hit testing and painting share.
 */
#include "MVDesignSystem/controls/MVButton.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVHoverTracker.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {

namespace {

// MVBorder passes this through its lineWidth, so the accessibility settings can make the drawn
// line wider.
constexpr qreal borderWidth = 0.5;
constexpr qreal activeBrightness = 0.04;
constexpr qreal disabledOpacity = 0.4;

// Every channel raised by `amount` of full scale, as a brightness filter does.
QColor brightened(const QColor& color, qreal amount) {
    // Each channel stops at full scale: 0.50 becomes 0.54, but 0.98 becomes 1 and not 1.02. Alpha
    // is kept, so a translucent colour stays as translucent as it was.
    return QColor::fromRgbF(float(std::min(1.0, color.redF() + amount)),
                            float(std::min(1.0, color.greenF() + amount)),
                            float(std::min(1.0, color.blueF() + amount)), color.alphaF());
}

}  // namespace

qreal height(MVButtonSize size) noexcept {
    switch (size) {
        case MVButtonSize::small: return MVSize::controlSmall;
        case MVButtonSize::regular: return MVSize::control;
        case MVButtonSize::large: return MVSize::controlLarge;
    }
    // Reached only by a value that is none of the enumerators, which then counts as regular.
    return MVSize::control;
}

qreal MVButtonStyle::cornerRadius() const {
    return size == MVButtonSize::large ? 7 : MVRadius::sm;
}

int MVButtonStyle::fontSize() const {
    return size == MVButtonSize::small ? 12 : 13;
}

QFont::Weight MVButtonStyle::fontWeight() const {
    return kind == MVButtonKind::secondary ? QFont::Normal : QFont::Medium;
}

qreal MVButtonStyle::padding() const {
    // Tests whether a padding was given, not its value, so an explicit 0 is used as it is.
    if (horizontalPadding) return *horizontalPadding;
    const bool primary = kind == MVButtonKind::primary;
    switch (size) {
        case MVButtonSize::small: return 10;
        case MVButtonSize::regular: return primary ? 12 : 10;
        case MVButtonSize::large: return primary ? 16 : 14;
    }
    return 10;
}

qreal MVButtonStyle::focusGap() const {
    return kind == MVButtonKind::primary ? MVSize::focusGap : 0;
}

MVButton::MVButton(const QString& text, MVButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style), hover_(new MVHoverTracker(this)) {
    installAccessibleInterfaces();
    setText(text);
    // A click focuses the button as Tab does; whether a ring follows is decided in state(), which
    // asks for keyboard focus.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Pressing by keyboard changes the drop shadow without a pointer event.
    connect(this, &QAbstractButton::pressed, this, [this] { mvUpdateDecoration(this); });
    connect(this, &QAbstractButton::released, this, [this] { mvUpdateDecoration(this); });
    mvFocusRing(this, [this] {
        const MVButtonState drawn = state();
        const qreal radius = style_.cornerRadius();
        MVControlDecoration decoration;
        decoration.ring = {.isOn = drawn.focused && drawn.enabled,
                           .cornerRadius = radius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = style_.focusGap()};
        const bool framed = style_.kind != MVButtonKind::primary;
        const bool quietWhileActive = style_.kind == MVButtonKind::destructive && drawn.active();
        // The ring takes the place of the shadow, so a focused button has none. A hovered
        // secondary button keeps its shadow, while a hovered or pressed destructive one drops it.
        decoration.shadow.isOn = framed && drawn.enabled && !drawn.focused && !quietWhileActive;
        decoration.shadow.cornerRadius = radius;
        return decoration;
    });
}

void MVButton::setText(const QString& text) {
    QAbstractButton::setText(text);
    // QAbstractButton::setText derives a shortcut from an "&" in the text, so the clearing has to
    // come after it. That base method is not virtual: a call through a QAbstractButton pointer
    // does not get here and keeps the shortcut.
    setShortcut(QKeySequence());
}

void MVButton::setButtonStyle(MVButtonStyle style) {
    // An equal style returns early and causes no new layout or repaint.
    if (style_ == style) return;
    style_ = style;
    // Three things follow a new style: the size hint, which layouts must read again, the button's
    // own pixels, and the ring and shadow outside it, which update() does not reach.
    updateGeometry();
    update();
    mvUpdateDecoration(this);
}

MVButtonState MVButton::state() const {
    // Live hover is masked by isEnabled() before drawnInteraction sees it, and the enabled flag
    // itself comes straight from the widget.
    const MVDrawnInteraction drawn = drawnInteraction(
        this,
        {.hover = hover_->hovering() && isEnabled(), .focus = mvHasKeyboardFocus(this), .pressed = isDown()});
    return {.hover = drawn.hover, .pressed = drawn.pressed, .focused = drawn.focus, .enabled = isEnabled()};
}

QFont MVButton::labelFont() const {
    // Built from the style and not from the widget's font(). sizeHint and paintEvent both use it,
    // so the label is measured in the font it is drawn in.
    return MVFont::system(style_.fontSize(), style_.fontWeight());
}

QSize MVButton::sizeHint() const {
    const qreal label = QFontMetricsF(labelFont()).horizontalAdvance(text());
    // Rounded up so the label never loses a fraction of a pixel: a label 41.3 wide with a padding
    // of 10 gives 61.3, so 62. The fixed size policy makes layouts keep to this size.
    return {int(std::ceil(label + 2 * style_.padding())), int(style_.height())};
}

bool MVButton::hitButton(const QPoint& position) const {
    // Clicks count only inside the rounded shape that paintEvent fills; the pixel at (0, 0) lies
    // outside the corner's arc and does not press the button.
    return MVShape::roundedRectangle(style_.cornerRadius()).path(QRectF(rect())).contains(QPointF(position));
}

void MVButton::changeEvent(QEvent* event) {
    // Either change can alter the label's width, so the parent layout is told to ask for the size
    // hint again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

void MVButton::paintEvent(QPaintEvent*) {
    // Read once, so that opacity and fill come from the same state within one paint.
    const MVButtonState drawn = state();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it dims the fill, the border and the label alike.
    if (!drawn.enabled) painter.setOpacity(disabledOpacity);
    const QRectF bounds(rect());
    const MVShape shape = MVShape::roundedRectangle(style_.cornerRadius());

    QColor fill;
    MVColorToken ink = MVColorToken::text;
    // Hover and press look the same and change only the fill: primary brightens its accent, the
    // other two switch to another colour. The ink depends on the kind alone.
    switch (style_.kind) {
        case MVButtonKind::primary:
            fill = MVColor::accent().resolve(this);
            if (drawn.active()) fill = brightened(fill, activeBrightness);
            ink = MVColorToken::onAccent;
            break;
        case MVButtonKind::secondary:
            fill = (drawn.active() ? MVColor::surface2() : MVColor::ctl()).resolve(this);
            break;
        case MVButtonKind::destructive:
            fill = drawn.active() ? MVAdaptiveStyle{MVColorToken::dangerBg}.resolve(this)
                                  : MVColor::ctl().resolve(this);
            ink = MVColorToken::danger;
            break;
    }
    painter.fillPath(shape.path(bounds), fill);
    if (style_.kind != MVButtonKind::primary) {
        MVBorder{shape, MVColorToken::ctlBorder, borderWidth}.paint(painter, bounds, this);
    }
    painter.setFont(labelFont());
    painter.setPen(color(ink).resolve(this));
    // Without Qt::TextShowMnemonic an "&" is drawn literally, which matches sizeHint, where
    // horizontalAdvance counts it as a character.
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
}

MVIconButton::MVIconButton(MVIcon icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), label_(label), hover_(new MVHoverTracker(this)) {
    installAccessibleInterfaces();
    // The label goes to the tooltip and the accessible name but not to setText, so text() stays
    // empty and no shortcut can come from it.
    setToolTip(label);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = focusShown(),
                           .cornerRadius = cornerRadius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

bool MVIconButton::hoverShown() const {
    // Unlike MVButton::state(), this does not mask the live hover with isEnabled(), so a disabled
    // icon button still shows its hover fill.
    return drawnInteraction(this, {.hover = hover_->hovering()}).hover;
}

bool MVIconButton::focusShown() const {
    // The enabled test applies to the result of drawnInteraction, so even a forced focus shows no
    // ring on a disabled button.
    return isEnabled() && drawnInteraction(this, {.focus = mvHasKeyboardFocus(this)}).focus;
}

void MVIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (hoverShown()) {
        painter.fillPath(MVShape::roundedRectangle(cornerRadius).path(bounds),
                         MVAdaptiveStyle{MVColorToken::hover}.resolve(this));
    }
    // The icon view draws its glyph at a share of the frame: the frame that
    // gives a 13-pixel glyph.
    const qreal frame = glyphSize / MVIconView::glyphScale;
    // Centred on the button whatever the frame's size, since only the glyph inside it has to fit.
    // The centre is taken from a QRectF: for a side of 22 it is 11, where an integer QRect would
    // give 10 and shift the glyph.
    MVIconView::paint(painter, icon_,
                      QRectF(bounds.center() - QPointF(frame / 2, frame / 2), QSizeF(frame, frame)),
                      MVColor::text2().resolve(this), false);
}

}  // namespace mvdesign
