/*
 * Builds a fixed-height bar from one horizontal row and paints its own background. The constructor
 * fills the row and creates the separator outside it, resizeEvent then keeps the separator along
 * the bottom edge, and paintEvent fills the colour beneath both.
 */
#include "MVFeatures/shell/LiveToolbar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

LiveToolbar::LiveToolbar(const QString& title, const std::optional<QString>& note, QWidget* trailing,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("live.toolbar"));
    setFixedHeight(contentHeight + 1);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the row off the separator: of the 53 pixel rows, 0 to 51 hold
    // the controls and 52 the line.
    row->setContentsMargins(leadingPadding, 0, trailingPadding, 1);
    row->setSpacing(spacing);

    heading_ = new mvdesign::MVText(title, this);
    heading_->setObjectName(QStringLiteral("live.toolbar.title"));
    heading_->setFont(mvdesign::MVFont::bodyStrong());
    heading_->setColor(mvdesign::MVColorToken::text);
    mvAccessibilityHeading(heading_);
    row->addWidget(heading_);
    row->addStretch(1);
    if (note) {
        auto* text = new mvdesign::MVText(*note, this);
        text->setObjectName(QStringLiteral("live.toolbar.note"));
        text->setFont(mvdesign::MVFont::caption());
        text->setColor(mvdesign::MVColorToken::text2);
        row->addWidget(text, 0);
    }
    if (trailing != nullptr) row->addWidget(trailing);

    // Not added to the row, which would lay it out beside the title; resizeEvent gives it its
    // place.
    separator_ = new mvdesign::MVSeparator(false, false, this);
}

void LiveToolbar::setTitle(const QString& title) {
    heading_->setText(title);
}

void LiveToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mvdesign::MVColor::toolbar().resolve(this));
}

void LiveToolbar::resizeEvent(QResizeEvent*) { separator_->setGeometry(0, height() - 1, width(), 1); }

}  // namespace mvfeatures
