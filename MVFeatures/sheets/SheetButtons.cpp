/*
 * Stateless factories for sheet footers and one-line texts; the caller connects the buttons'
 * clicks and adds them to the row.
 */
#include "MVFeatures/sheets/SheetButtons.h"

#include <QHBoxLayout>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

constexpr qreal buttonPadding = 12;

}  // namespace

MVButton* sheetFooterButton(const QString& label, MVButtonKind kind, int minimumLabel,
                            const QString& identifier, QWidget* parent) {
    auto* button = new MVButton(label, MVButtonStyle{kind, MVButtonSize::regular, buttonPadding}, parent);
    button->setObjectName(identifier);
    // The minimum covers the whole button, so both paddings are added: a label minimum of 60 gives
    // 60 + 24 = 84.
    button->setMinimumWidth(minimumLabel + int(2 * buttonPadding));
    return button;
}

QHBoxLayout* sheetFooterRow(int spacing) {
    // Created without a parent, so the caller owns the row until it joins a layout or widget.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(spacing);
    row->addStretch(1);
    return row;
}

MVText* sheetLineText(const QString& text, int size, QFont::Weight weight, MVColorToken color,
                      QWidget* parent) {
    auto* view = new MVText(text, parent);
    view->setFont(MVFont::system(size, weight));
    view->setColor(color);
    // Must get the font's own size and weight, or box and glyphs disagree.
    cssLineBox(*view, size, weight);
    return view;
}

}  // namespace mvfeatures
