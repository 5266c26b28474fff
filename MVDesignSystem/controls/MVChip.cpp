/*
 * Draws a checkable chip from an icon view and a text view, and turns mouse and key input into one
 * call of the owner's action. Press, release and key events go through the activation helpers,
 * which are handed `trigger` to run. Triggering leaves the on state alone; it changes only through
 * `setOn`, which repaints. The focus ring is not painted here but by the window's decoration
 * overlay, from the callback registered in the constructor.
 */
#include "MVDesignSystem/controls/MVChip.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVActivation.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMetrics.h"

namespace mvdesign {

namespace {

constexpr qreal chipBorderWidth = 1;

}  // namespace

MVChip::MVChip(MVIcon icon, const QString& title, bool isOn, std::function<void()> action, QWidget* parent)
    : QWidget(parent), isOn_(isOn), action_(std::move(action)) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    icon_ = new MVIconView(icon, iconSize, MVColorToken::text, false, this);
    title_ = new MVText(title, this);
    title_->mvText(MVTextStyle::caption).setColor(MVColorToken::text);
    // The chip is one element and one click target.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The overlay calls this back when it paints, so the ring follows the current focus. With no
    // gap, the line starts right at the chip's edge.
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = focusShown(),
                           .cornerRadius = ringRadius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
    // `sizeHint` reads `title_`, so the children must exist by now. Qt holds back the resize event
    // of a hidden widget until it is shown, hence the direct `layOut`.
    resize(sizeHint());
    layOut();
}

QString MVChip::title() const { return title_->text(); }

void MVChip::setOn(bool isOn) {
    if (isOn_ == isOn) return;
    // Stored before the event goes out, so that a listener asking for the state gets the new one.
    isOn_ = isOn;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void MVChip::trigger() {
    if (action_) action_();
    Q_EMIT triggered();
}

bool MVChip::focusShown() const { return drawnInteraction(this, {.focus = hasFocus()}).focus; }

QSize MVChip::sizeHint() const {
    // An empty text view still reserves a space's width.
    const int titleWidth = title_->text().isEmpty() ? 0 : title_->sizeHint().width();
    // With a title 40 wide: 8 + 15 + 4 + 40 + 10 = 77; with an empty one, 37.
    return {leadingPadding + int(iconSize) + spacing + titleWidth + trailingPadding, int(MVSize::chip)};
}

void MVChip::layOut() {
    // Integer division rounds down: in a height of 24 the icon sits at 4, leaving 5 below.
    const int iconTop = (height() - int(iconSize)) / 2;
    icon_->setGeometry(leadingPadding, iconTop, int(iconSize), int(iconSize));
    const QSize text = title_->sizeHint();
    title_->setGeometry(leadingPadding + int(iconSize) + spacing, (height() - text.height()) / 2, text.width(),
                        text.height());
}

void MVChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const MVShape shape = MVShape::capsule();
    // Off, the surface behind shows through.
    if (isOn_) painter.fillPath(shape.path(bounds), MVAdaptiveStyle{MVColorToken::sel}.resolve(this));
    MVBorder{shape, isOn_ ? MVColorToken::accent : MVColorToken::sepStrong, chipBorderWidth}.paint(
        painter, bounds, this);
}

void MVChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void MVChip::mousePressEvent(QMouseEvent* event) { activation::press(event); }

void MVChip::mouseReleaseEvent(QMouseEvent* event) {
    // Tests the capsule, not the rectangle, so the cut-off corners are outside.
    const auto onShape = [this](QPointF point) { return MVShape::capsule().path(QRectF(rect())).contains(point); };
    activation::release(event, onShape, [this] { trigger(); });
}

void MVChip::keyPressEvent(QKeyEvent* event) {
    // Keys the helper does not take go to QWidget, which ignores them so that they reach the
    // parent.
    if (!activation::keyPress(event, [this] { trigger(); })) QWidget::keyPressEvent(event);
}

void MVChip::keyReleaseEvent(QKeyEvent* event) {
    if (!activation::keyRelease(event)) QWidget::keyReleaseEvent(event);
}

}  // namespace mvdesign
