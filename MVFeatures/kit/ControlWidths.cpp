#include "MVFeatures/kit/ControlWidths.h"

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace mvfeatures {

namespace {

// A width to measure a control's own chrome at: any width wider than the
// chrome gives the same difference.
constexpr int probeWidth = 1000;

// A line edit keeps two pixels free on either side of its text.
constexpr int fieldTextMargin = 2;

int widestAdvance(const QFont& font, const QStringList& texts) {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
    return int(std::ceil(widest));
}

}  // namespace

int popUpWidthFor(const QComboBox& popUp, const QStringList& labels) {
    QStyleOptionComboBox option;
    option.initFrom(&popUp);
    option.editable = popUp.isEditable();
    option.frame = popUp.hasFrame();
    const QFontMetrics metrics(popUp.font());
    option.rect = QRect(0, 0, probeWidth, popUp.sizeHint().height());
    const QRect field =
        popUp.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &popUp);
    const int advance = widestAdvance(popUp.font(), labels);
    // The face draws its label one pixel in from each side of the field.
    const int face = advance + 2 + (probeWidth - field.width());
    // Never narrower than the style itself asks for the label.
    const int styled =
        popUp.style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(advance, metrics.height()), &popUp)
            .width();
    return std::max(face, styled);
}

int fieldWidthFor(const QLineEdit& field, const QStringList& texts) {
    QStyleOptionFrame option;
    option.initFrom(&field);
    const QMargins contents = field.contentsMargins();
    option.rect = QRect(0, 0, probeWidth, field.sizeHint().height());
    option.lineWidth =
        field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (field.isReadOnly()) option.state |= QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    const QRect text = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    const QMargins margins = field.textMargins();
    const int chrome = (probeWidth - text.width()) + contents.left() + contents.right() + margins.left() +
                       margins.right() + 2 * fieldTextMargin;
    // The field scrolls its text once the text and one pixel for the cursor
    // no longer fit.
    return widestAdvance(field.font(), texts) + 1 + chrome;
}

void fitPopUpWidth(QComboBox* popUp, int width, const QStringList& labels) {
    QStringList measured = labels;
    if (measured.isEmpty()) {
        for (int index = 0; index < popUp->count(); ++index) measured << popUp->itemText(index);
    }
    popUp->setFixedWidth(std::max(width, popUpWidthFor(*popUp, measured)));
}

void fitFieldWidth(QLineEdit* field, int width, const QStringList& texts) {
    field->setFixedWidth(std::max(width, fieldWidthFor(*field, texts)));
}

}  // namespace mvfeatures
