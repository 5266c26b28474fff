/*
 * Shows a status as an icon and a word on a filled capsule. The constructor builds the two
 * children, and both it and setValues() end in present(), which hands them the stored values. The
 * on flag picks two colours in two places: present() sets the foreground of the children, and
 * paintEvent() chooses the ground behind them.
 */
#include "MVFeatures/onboarding/FdaBadge.h"

#include <QHBoxLayout>
#include <QPainter>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

using mvdesign::MVColorToken;

FdaBadge::FdaBadge(const QString& status, mvdesign::MVIcon icon, bool on, QWidget* parent)
    : QWidget(parent), status_(status), icon_(icon), on_(on) {
    setObjectName(QStringLiteral("access.fdaStatus"));
    setFixedHeight(badgeHeight);
    // Fixed in both directions, the badge is as wide as its layout asks: 8 + 13 + 4 + 8 makes 33
    // plus the word, so a word 40 wide gives 73.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    iconView_ = new mvdesign::MVIconView(icon, 13, MVColorToken::text2, false, this);
    row->addWidget(iconView_, 0, Qt::AlignVCenter);
    word_ = new mvdesign::MVText({}, this);
    word_->mvCSSText(11, QFont::DemiBold);
    row->addWidget(word_, 0, Qt::AlignVCenter);
    present();
}

void FdaBadge::setValues(const QString& status, mvdesign::MVIcon icon, bool on) {
    status_ = status;
    icon_ = icon;
    on_ = on;
    present();
}

mvdesign::MVIcon FdaBadge::iconNamed(const QString& name) {
    return mvdesign::iconFromRawValue(name.toStdString()).value_or(mvdesign::MVIcon::close);
}

void FdaBadge::present() {
    const MVColorToken foreground = on_ ? MVColorToken::ok : MVColorToken::text2;
    iconView_->setIcon(icon_);
    iconView_->setColor(foreground);
    word_->setText(status_);
    word_->setColor(foreground);
    // Built again on each change because the spoken text contains the status word.
    mvAccessibilityCombined(this, QStringLiteral("Full Disk Access: ") + status_);
    // A new word changes the size hint, and with a fixed policy the width follows only that hint,
    // so the parent's layout must be told.
    updateGeometry();
    // The capsule is painted by this widget and not by its children, so a changed flag needs a
    // repaint here.
    update();
}

void FdaBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Resolved at each paint, not stored. Qt paints a parent before its children, so the icon and
    // the word land on top of the fill.
    const mvdesign::MVAdaptiveStyle fill{on_ ? MVColorToken::okBg : MVColorToken::track};
    painter.fillPath(mvdesign::MVShape::capsule().path(QRectF(rect())), fill.resolve(this));
}

}  // namespace mvfeatures
