/*
 * Builds a fixed-size tag: a filled rounded box with one row inside that holds a bookmark icon and
 * a short text.
 */
#include "MVFeatures/sections/KeeperLabel.h"

#include <QtWidgets/QHBoxLayout>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

using namespace mvdesign;

KeeperLabel::KeeperLabel(QWidget* parent) : ChromeBox(parent) {
    setFill(MVColorToken::accent);
    setShape(MVShape::roundedRectangle(6));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(new MVIconView(MVIcon::bookmark, 14, MVColorToken::onAccent, false, this), 0,
                   Qt::AlignVCenter);
    auto* text = new MVText(localized("Kept"), this);
    text->setFont(MVFont::system(12, QFont::Medium));
    text->setColor(MVColorToken::onAccent);
    row->addWidget(text, 0, Qt::AlignVCenter);
    // The row has no vertical margins, so this constant alone sets the height and both children
    // are centred in it; the fixed policy then holds the width at what the row asks for.
    setFixedHeight(labelHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mvAccessibilityCombined(this, localized("Kept copy"));
}

}  // namespace mvfeatures
