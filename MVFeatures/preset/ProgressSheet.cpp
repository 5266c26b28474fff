/*
 * Builds the sheet that follows a running operation and passes a request to stop on to the store.
 * The constructor creates the widgets, several of them still empty, and ends by calling apply(),
 * so the first model and later ones reach the widgets by the same path. Pressing Stop changes
 * nothing here directly: it calls the store, and the button changes once a model with `stopping`
 * set comes in through apply().
 */
#include "MVFeatures/preset/ProgressSheet.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KeyboardActivation.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/sheets/SheetButtons.h"

namespace mvfeatures::preset {

using mvdesign::MVButtonKind;
using mvdesign::MVColorToken;
using mvdesign::MVText;

namespace {
namespace preset_progress_sheet {

// One row of the details: the label in `text2` in a column as wide as the
// widest label, the value in `text`; read as one element.
MVText* detailRow(const QString& label, int labelWidth, QWidget* parent, QVBoxLayout* rows) {
    // Only the value's view is returned, because the label keeps its text for the life of the
    // sheet. The row belongs to `parent`, and the layout `rows` places it.
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* key = sheetLineText(label, 12, QFont::Normal, MVColorToken::text2, row);
    key->setFixedWidth(labelWidth);
    line->addWidget(key, 0, Qt::AlignTop);
    auto* value = sheetLineText({}, 12, QFont::Normal, MVColorToken::text, row);
    // With its width hint ignored, a long value cannot widen the sheet; the stretch of 1 gives it
    // whatever the label leaves.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(value, 1, Qt::AlignTop);
    mvAccessibilityCombined(row);
    rows->addWidget(row);
    return value;
}

}  // namespace preset_progress_sheet
}  // namespace

ProgressSheet::ProgressSheet(mvcore::preset::AppStore& store, const ProgressModel& model, QWidget* parent)
    : OperationSheet(parent), store_(&store), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    title_ = sheetLineText(model_.title, 15, QFont::DemiBold, MVColorToken::text, this);
    mvAccessibilityHeading(title_);
    stack->addWidget(title_);
    bar_ = new mvdesign::MVProgressBar(model_.fraction, localized("Items processed"), this);
    stack->addWidget(bar_);

    auto* countLine = new QWidget(this);
    auto* counts = new QHBoxLayout(countLine);
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(12);
    count_ = sheetLineText({}, 13, QFont::Normal, MVColorToken::text2, countLine);
    count_->setNumeric(true);
    counts->addWidget(count_);
    counts->addStretch(1);
    sizeLine_ = sheetLineText({}, 13, QFont::Normal, MVColorToken::text2, countLine);
    sizeLine_->setNumeric(true);
    counts->addWidget(sizeLine_);
    mvAccessibilityCombined(countLine);
    stack->addWidget(countLine);

    // The details: 12-point rows whose gap and padding keep the line box of
    // 1.35 times the size.
    const double extra = std::max(0.0, 12 * 1.35 - mvdesign::MVLineHeight::natural(12, QFont::Normal, false));
    auto* details = new QWidget(this);
    auto* rows = new QVBoxLayout(details);
    // The wanted line box is 12 × 1.35 = 16.2. Were the font's natural height 14, extra would be
    // 2.2: the padding rounds 1.1 to 1 above and below, and the spacing rounds 6.2 to 6. A font
    // already taller than 16.2 gives extra 0, so no padding and a gap of 4.
    rows->setContentsMargins(0, int(std::lround(extra / 2)), 0, int(std::lround(extra / 2)));
    rows->setSpacing(int(std::lround(extra + 4)));
    const QString category = localized("Category");
    const QString now = localized("Now");
    const QFontMetricsF metrics(mvdesign::MVFont::system(12, QFont::Normal));
    // Both rows get the same width so that their values line up. It is measured from the localized
    // labels and rounded up, so that a fraction of a pixel is not cut off: widths of 52.3 and 24.8
    // give 53.
    const int labelWidth =
        int(std::ceil(std::max(metrics.horizontalAdvance(category), metrics.horizontalAdvance(now))));
    group_ = preset_progress_sheet::detailRow(category, labelWidth, details, rows);
    current_ = preset_progress_sheet::detailRow(now, labelWidth, details, rows);
    // The category may take several lines; the item stays on one, cut at
    // its end.
    wrapping(*group_);
    current_->setElideMode(Qt::ElideRight);
    stack->addWidget(details);

    stack->addWidget(new SheetInfoNote(localized("Stopping finishes the current item and leaves the rest in "
                                                 "place. Items already moved stay in the Trash."),
                                       this));
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    stop_ = sheetFooterButton(localized("Stop"), MVButtonKind::secondary, 56, {}, this);
    footer->addWidget(stop_);
    stack->addLayout(footer);
    // Besides the retired sheet and the destroyed store, this tests model_.stopping at the time of
    // the press, so a press that arrives after the stop was accepted does not ask the store again.
    const auto stop = [this] {
        if (!isRetired() && store_ && !model_.stopping) store_->stopOperation();
    };
    connect(stop_, &QAbstractButton::clicked, this, stop);
    mvKeyboardActivation(stop_, true, stop);
    // Fills the views created empty above and sets the button's state. It comes last because
    // apply() uses every one of these widgets.
    apply(model_);
}

// There is no early return for an equal model: the constructor passes model_ itself, and such a
// return would leave the counts and details blank.
void ProgressSheet::apply(const ProgressModel& model) {
    model_ = model;
    title_->setText(model_.title);
    bar_->setValue(model_.fraction);
    count_->setText(QStringLiteral("of %1 items done").arg(model_.total));
    // The number done is a separate lead so that it can have its own style and colour. With 3 of
    // 12 done, the lead is "3" and the text "of 12 items done".
    count_->setLead(QString::number(model_.done), mvdesign::MVTextStyle::bodyStrong, MVColorToken::text);
    sizeLine_->setText(model_.sizeLine);
    group_->setText(model_.group);
    current_->setText(model_.current);
    stop_->setText(model_.stopping ? localized("Stopping…") : localized("Stop"));
    // A disabled button gives up focus; the sheet keeps it, so no key of
    // the window's lands elsewhere.
    const bool hadFocus = stop_->hasFocus();
    // The focus had to be read before this call, because disabling the button takes the focus away
    // and hasFocus() would then report false.
    stop_->setEnabled(!model_.stopping);
    // Only a button that had the focus hands it to the sheet; focus held elsewhere is not pulled
    // in.
    if (hadFocus && !stop_->isEnabled()) setFocus(Qt::OtherFocusReason);
    mvAccessibilityContainer(this, model_.title);
}

QWidget* ProgressSheet::focusTarget() const {
    return stop_;
}

}  // namespace mvfeatures::preset
