// The footer pieces every operation sheet is built from: a button framed to
// a least label width and padded 12 on each side, and the row that holds
// the buttons trailing after a flexible space; and a one-line text in the
// system font with the line box of its size and weight.
#pragma once

#include <QFont>
#include <QString>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/tokens/MVColorToken.h"

class QHBoxLayout;

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

// A regular footer button of `kind`, its label framed to at least
// `minimumLabel` pixels, named `identifier`.
mvdesign::MVButton* sheetFooterButton(const QString& label, mvdesign::MVButtonKind kind, int minimumLabel,
                                      const QString& identifier, QWidget* parent);

// A footer: a flexible space, then the buttons `spacing` apart, padded 20
// left and right and 16 top and bottom.
QHBoxLayout* sheetFooterRow(int spacing);

// One line of the system font at `size` with the line box of its size and
// weight.
mvdesign::MVText* sheetLineText(const QString& text, int size, QFont::Weight weight,
                                mvdesign::MVColorToken color, QWidget* parent);

}  // namespace mvfeatures
