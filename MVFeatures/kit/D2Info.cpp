/*
 * Builds small information widgets entirely in their constructors, each laid out once from its
 * arguments. The state block and the grid leave the assembly to shared helpers and keep the
 * pointers these return for the accessors. The badge and the note fill a row of their own, and the
 * inspector hands its content on to SidePanel. The badge takes its fixed width from the finished
 * row, so its parts must be styled and added before that.
 */
#include "MVFeatures/kit/D2Info.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/StateBlock.h"

namespace mvfeatures {

using namespace mvdesign;

D2StateView::D2StateView(MVIcon icon, const QString& title, const QString& text, const std::optional<QString>& button,
                         std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
    icon_ = new MVIconView(icon, 40, MVColorToken::text3, false);
    // The callback is moved on to the helper, so it must not be used after this call.
    const detail::StateBlockParts parts = detail::buildStateBlock(this, icon_, title, text, button, std::move(action));
    column_ = parts.column;
    title_ = parts.title;
    text_ = parts.text;
    button_ = parts.button;
    mvAccessibilityContainer(this);
}

D2Badge::D2Badge(const QString& text, MVIcon icon, QWidget* parent) : ChromeBox(parent) {
    setFill(MVColorToken::track);
    setShape(MVShape::capsule());
    auto* row = new QHBoxLayout(this);
    // Margins and spacing count towards the fixed width set at the end: with an icon view 12 wide
    // and a label 50 wide it is 6 + 12 + 3 + 50 + 6 = 77.
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(3);
    row->addWidget(new MVIconView(icon, 12, MVColorToken::text2, false, this), 0, Qt::AlignVCenter);
    auto* label = new MVText(text, this);
    label->mvText(MVTextStyle::footnote).setColor(MVColorToken::text2);
    // The hint depends on the font, so the style has to be set first. The minimum keeps the row
    // from squeezing the label below that hint.
    label->setMinimumWidth(label->sizeHint().width());
    row->addWidget(label, 0, Qt::AlignVCenter);
    setFixedHeight(badgeHeight);
    // Its ideal width, whatever the room.
    setFixedWidth(row->sizeHint().width());
}

D2Note::D2Note(MVIcon icon, const QString& text, MVColorToken iconColor, MVColorToken background,
               const MVPaletteColor& textColor, QWidget* parent)
    : ChromeBox(parent) {
    setFill(background);
    setShape(MVShape::roundedRectangle(6));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    row->addWidget(new MVIconView(icon, 15, iconColor, false, this), 0, Qt::AlignTop);
    text_ = new MVText(text, this);
    text_->mvText(MVTextStyle::caption).setColor(textColor);
    wrapping(*text_);
    cssLineBox(*text_, 12, QFont::Normal);
    // Stretch 1 against the icon's 0 gives the text the spare width, and aligning both to the top
    // keeps the icon beside the first line when the text wraps.
    row->addWidget(text_, 1, Qt::AlignTop);
}

D2InfoGrid::D2InfoGrid(const std::vector<Line>& lines, qreal rowSpacing, QWidget* parent) : QWidget(parent) {
    std::vector<detail::GridLine> grid;
    for (const Line& line : lines) grid.push_back({line.key, line.value, line.mono});
    // The cast drops any fraction, so a spacing of 6.5 becomes 6.
    cells_ = detail::buildGrid(this, grid, int(rowSpacing));
}

D2PanelHeading::D2PanelHeading(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    text_ = new MVText(text, this);
    text_->setFont(MVFont::system(11, QFont::DemiBold));
    text_->setColor(MVColorToken::text3);
    mvAccessibilityHeading(text_);
    box->addWidget(text_);
}

D2Inspector::D2Inspector(qreal width, qreal spacing, const std::vector<QWidget*>& content, QWidget* parent)
    : SidePanel(content, spacing, parent) {
    // The width is cut, not rounded: 279.9 gives 279.
    setPanelWidth(int(width));
}

}  // namespace mvfeatures
