/*
 * Builds the text pieces of a sheet from design system text views, plain layouts and one painted
 * tile. The header keeps room for its tile with a layout margin and paints the tile itself, so the
 * same constants drive both layout and drawing. The wrapping paragraph serves the header's title
 * and explanation as well as the information line.
 */
#include "MVFeatures/kit/SheetParts.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures {

using namespace mvdesign;

SheetText::SheetText(const QString& text, int size, QFont::Weight weight, const MVPaletteColor& color,
                     QWidget* parent)
    : MVText(text, parent) {
    setFont(MVFont::system(size, weight));
    setColor(color);
    mvLineHeight(size, weight, false, lineHeightMultiple);
    // Fixed height: spare room in the sheet goes elsewhere and does not stretch the paragraph.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    wrapping(*this);
}

SheetHeader::SheetHeader(MVIcon icon, MVColorToken tileBackground, MVColorToken iconColor, const QString& title,
                         const QString& text, qreal gap, QWidget* extra, QWidget* parent)
    : QWidget(parent), icon_(icon), tileBackground_(tileBackground), iconColor_(iconColor) {
    auto* column = new QVBoxLayout(this);
    // The tile takes the room before the column; nothing pads the bottom.
    column->setContentsMargins(padding + tileSide + tileSpacing, padding, padding, 0);
    // The fraction is dropped: a gap of 6.5 becomes 6.
    column->setSpacing(int(gap));
    title_ = new SheetText(title, 15, QFont::DemiBold, MVColor::text(), this);
    mvAccessibilityHeading(title_);
    column->addWidget(title_);
    text_ = new SheetText(text, 13, QFont::Normal, MVColor::text2(), this);
    column->addWidget(text_);
    // Adding it to the layout makes the header its parent, and so its owner.
    if (extra != nullptr) column->addWidget(extra);
    // With short texts the column could be lower than the tile; 20 + 40 = 60 keeps the tile whole.
    setMinimumHeight(padding + tileSide);
}

QRectF SheetHeader::tileRect() const {
    const QRectF tile(padding, padding, tileSide, tileSide);
    return QStyle::visualRect(layoutDirection(), rect(), tile.toRect());
}

void SheetHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect();
    painter.fillPath(MVShape::roundedRectangle(10).path(tile), mvdesign::color(tileBackground_).resolve(this));
    // Half of 24 on each side of the centre: a tile from 20 to 60 has its glyph from 28 to 52.
    const QRectF glyph(tile.center() - QPointF(12, 12), QSizeF(24, 24));
    MVIconView::paint(painter, icon_, glyph, mvdesign::color(iconColor_).resolve(this), false);
}

SheetInfoNote::SheetInfoNote(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Icon and text both keep to the top, so the icon stays beside the first line when the text
    // wraps.
    row->addWidget(new MVIconView(MVIcon::info, 15, MVColorToken::text2, false, this), 0, Qt::AlignTop);
    row->addWidget(new SheetText(text, 12, QFont::Normal, MVColor::text2(), this), 1, Qt::AlignTop);
    mvAccessibilityCombined(this);
}

SheetSectionHeading::SheetSectionHeading(const QString& text, QWidget* parent) : MVText(text, parent) {
    setFont(MVFont::system(11, QFont::DemiBold));
    setColor(MVColorToken::text3);
    mvLineHeight(11, QFont::DemiBold, false, lineHeightMultiple);
    mvAccessibilityHeading(this);
}

}  // namespace mvfeatures
