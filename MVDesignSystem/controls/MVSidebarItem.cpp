/*
 * A button that places and paints its own row by hand, with no layout object. The constructor
 * builds the child views, and layOut positions them again on each resize and badge change.
 * badgeView_ is non-null while badge_ holds text, which the layout and the size hints rely on.
 * Selection, hover and focus are looked up when drawing: the fill comes from paintEvent, the ring
 * from the decoration callback.
 */
#include "MVDesignSystem/controls/MVSidebarItem.h"

#include <algorithm>
#include <utility>

#include <QtGui/QAccessible>
#include <QtGui/QPainter>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVHoverTracker.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMetrics.h"

namespace mvdesign {

MVSidebarItem::MVSidebarItem(MVIcon icon, const QString& title, const std::optional<QString>& badge,
                             bool isSelected, const std::optional<QString>& help,
                             std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      badge_(badge && !badge->isEmpty() ? badge : std::nullopt),
      isSelected_(isSelected),
      hover_(new MVHoverTracker(this)) {
    installAccessibleInterfaces();
    // setText also sets the shortcut from a mnemonic in the text, so the shortcut has to be
    // cleared after it.
    setText(title);
    // The title is drawn as it stands: an "&" in it ("Large & Old Files") is
    // no mnemonic, so the row takes no Alt shortcut from it.
    setShortcut(QKeySequence());
    setToolTip(help.value_or(QString()));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(MVSize::sidebarItem));
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });

    icon_ = new MVIconView(icon, iconSize, MVColorToken::accentText, false, this);
    title_ = new MVText(title, this);
    title_->mvText(MVTextStyle::body).setColor(MVColorToken::text);
    if (badge_) makeBadgeView();
    // The texts are read through the button's name and value.
    for (QWidget* child : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(title_)}) {
        // Mouse events pass through to the button, so a press on the icon or the title counts as a
        // press on the row.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = focusShown(),
                           .cornerRadius = cornerRadius,
                           .width = ringWidth,
                           .color = MVColorToken::accent,
                           .gap = 0};
        return decoration;
    });
    layOut();
}

void MVSidebarItem::makeBadgeView() {
    badgeView_ = new MVText(*badge_, this);
    badgeView_->mvText(MVTextStyle::footnote, true).setColor(MVColorToken::text3);
    badgeView_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Empty text is turned into no badge before comparing, so going from none to an empty string
// returns early, with no layout pass or accessibility event. Otherwise the view is deleted,
// updated or created to match.
void MVSidebarItem::setBadge(const std::optional<QString>& badge) {
    const std::optional<QString> shown = badge && !badge->isEmpty() ? badge : std::nullopt;
    if (shown == badge_) return;
    badge_ = shown;
    if (!badge_) {
        // The pointer is cleared before the view is destroyed, since layOut and the size hints
        // take a non-null pointer for a badge on show.
        delete std::exchange(badgeView_, nullptr);
    } else if (badgeView_ != nullptr) {
        badgeView_->setText(*badge_);
    } else {
        makeBadgeView();
        // A child made after its parent is on screen stays hidden until it is shown.
        badgeView_->show();
    }
    layOut();
    updateGeometry();
    QAccessibleValueChangeEvent event(this, badge_.value_or(QString()));
    QAccessible::updateAccessibility(&event);
    update();
}

void MVSidebarItem::setSelected(bool isSelected) {
    if (isSelected_ == isSelected) return;
    isSelected_ = isSelected;
    // The event names the flag that changed, not its new value, so selected is true here for
    // deselecting too.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

bool MVSidebarItem::hoverShown() const {
    return drawnInteraction(this, {.hover = hover_->hovering()}).hover;
}

bool MVSidebarItem::focusShown() const {
    return drawnInteraction(this, {.focus = mvHasKeyboardFocus(this)}).focus;
}

QSize MVSidebarItem::sizeHint() const {
    int width = horizontalPadding + iconFrameWidth + spacing + title_->sizeHint().width() + horizontalPadding;
    if (badgeView_ != nullptr) width += spacing + badgeView_->sizeHint().width();
    return {width, int(MVSize::sidebarItem)};
}

// Only the title may shrink; the badge counts with its full width here as well.
QSize MVSidebarItem::minimumSizeHint() const {
    int width =
        horizontalPadding + iconFrameWidth + spacing + title_->minimumSizeHint().width() + horizontalPadding;
    if (badgeView_ != nullptr) width += spacing + badgeView_->sizeHint().width();
    return {width, int(MVSize::sidebarItem)};
}

// Icon, title and badge in a row, centred vertically and 8 apart; the
// title takes the slack and sits 1 pixel high.
void MVSidebarItem::layOut() {
    const int rowHeight = height() > 0 ? height() : int(MVSize::sidebarItem);
    const QSize icon = icon_->sizeHint();
    // An icon 14 wide starts at 8 + (18 - 14) / 2 = 10, so icons of different widths share one
    // centre line.
    icon_->setGeometry(horizontalPadding + (iconFrameWidth - icon.width()) / 2,
                       (rowHeight - icon.height()) / 2, icon.width(), icon.height());
    int right = width() - horizontalPadding;
    if (badgeView_ != nullptr) {
        const QSize badge = badgeView_->sizeHint();
        badgeView_->setGeometry(right - badge.width(), (rowHeight - badge.height()) / 2, badge.width(),
                                badge.height());
        right -= badge.width() + spacing;
    }
    const int left = horizontalPadding + iconFrameWidth + spacing;
    const int titleHeight = title_->sizeHint().height();
    // In a row 200 wide with a badge 20 wide, right goes from 192 to 164 and left is 34, leaving
    // the title 130. In a row too narrow for it the width stops at 0 instead of going negative.
    title_->setGeometry(left, (rowHeight - titleHeight) / 2 - 1, std::max(0, right - left), titleHeight);
}

void MVSidebarItem::resizeEvent(QResizeEvent* event) {
    layOut();
    QAbstractButton::resizeEvent(event);
}

// Clicks in the cut-off corners miss the button, matching the filled shape.
bool MVSidebarItem::hitButton(const QPoint& position) const {
    return MVShape::roundedRectangle(cornerRadius).path(QRectF(rect())).contains(QPointF(position));
}

void MVSidebarItem::paintEvent(QPaintEvent*) {
    // Selection wins over hover; pressing changes nothing.
    MVAdaptiveStyle fill = MVAdaptiveStyle::clear();
    if (isSelected_) {
        fill = {MVColorToken::selSide};
    } else if (hoverShown()) {
        fill = {MVColorToken::hover};
    }
    if (!fill.token) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(MVShape::roundedRectangle(cornerRadius).path(QRectF(rect())), fill.resolve(this));
}

}  // namespace mvdesign
