/*
 * Builds both cells once with blank texts, then writes captions, values and notes into the same
 * views on each render, so the views handed out by the accessors stay valid for the card's life.
 * The constructor has to fill texts_ before it calls render, which uses the pointers unchecked.
 * The outline is painted by the card itself, in the margin its layout leaves free.
 */
#include "MVFeatures/overview/SummaryTotalsCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

constexpr qreal cornerRadius = 8;

}  // namespace

SummaryTotalsCard::SummaryTotalsCard(const Cell& left, const Cell& right, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    // Inset by the outline's point.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    for (int index = 0; index < 2; ++index) {
        auto* cell = new QWidget(this);
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(16, 14, 16, 14);
        stack->setSpacing(4);
        MVText* caption = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, cell);
        MVText* value = detail::styledText(QString(), MVTextStyle::title1,
                                           index == 0 ? MVColorToken::text : MVColorToken::accentText, false, cell);
        value->setNumeric(true);
        MVText* note = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, cell);
        note->setNumeric(true);
        stack->addWidget(caption);
        stack->addWidget(value);
        stack->addWidget(note);
        // Keeps the texts at the top when the other cell is taller, for instance because only that
        // one has a note.
        stack->addStretch(1);
        mvAccessibilityCombined(cell);
        cells_[index] = cell;
        // The second index is 0 for the caption, 1 for the value and 2 for the note; render and
        // the accessors rely on it.
        texts_[index][0] = caption;
        texts_[index][1] = value;
        texts_[index][2] = note;
        row->addWidget(cell, 1);
        if (index == 0) row->addWidget(new MVSeparator(false, true, this));
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    render(left, right);
}

void SummaryTotalsCard::render(const Cell& left, const Cell& right) {
    const Cell* cells[2] = {&left, &right};
    for (int index = 0; index < 2; ++index) {
        texts_[index][0]->setText(cells[index]->caption);
        texts_[index][1]->setText(cells[index]->value);
        texts_[index][2]->setText(cells[index]->note);
        // A hidden view takes no room in the layout, so an empty note leaves neither a blank line
        // nor its spacing.
        texts_[index][2]->setVisible(!cells[index]->note.isEmpty());
    }
}

void SummaryTotalsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Children paint after their parent, so a cell reaching the edge would cover this line; the
    // layout's margin of 1 matches its width.
    const MVBorder border{MVShape::roundedRectangle(cornerRadius), MVColorToken::sepStrong, 1};
    border.paint(painter, QRectF(rect()), this);
}

}  // namespace mvfeatures
