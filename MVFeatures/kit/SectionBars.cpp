/*
 * Builds the bars above and below a section's content as fixed-height rows of text and buttons. In
 * both, the text side takes the spare width and the controls sit at the trailing end. The toolbar
 * grows by a point to make room for its hairline, while the bottom bar draws its own inside its
 * height. The bottom bar can take new texts and flags later through setFields, but its callbacks
 * stay the ones given at construction.
 */
#include "MVFeatures/kit/SectionBars.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SheetInvokerModifier.h"

namespace mvfeatures {

using namespace mvdesign;

SectionToolbar::SectionToolbar(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                               QWidget* parent)
    : ChromeBox(parent) {
    setFill(MVColorToken::toolbar);
    setSeparator(Edge::bottom);
    // 52 + 1 = 53 in all; the bottom margin of 1 set below takes the extra point back, so the
    // row's content is centred in exactly 52.
    setFixedHeight(contentHeight + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    // The point below the content is the hairline's.
    row->setContentsMargins(20, 0, 16, 1);
    row->setSpacing(8);
    auto* titles = new BaselineRow(8, this);
    title_ = new MVText(title);
    title_->mvText(MVTextStyle::headline).setColor(MVColorToken::text);
    mvAccessibilityHeading(title_);
    titles->addText(title_, BaselineRow::Sizing::shrinks);
    // Only a missing subtitle is left out; an empty string still gets its text view.
    if (subtitle) {
        subtitle_ = new MVText(*subtitle);
        subtitle_->mvText(MVTextStyle::caption, true).setColor(MVColorToken::text2);
        titles->addText(subtitle_, BaselineRow::Sizing::shrinks);
    }
    // The stretch of 1 gives the titles all the spare width, which pushes the trailing widget to
    // the right end.
    row->addWidget(titles, 1, Qt::AlignVCenter);
    if (trailing != nullptr) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

SelectionBottomBar::SelectionBottomBar(const QString& selectedHere, const QString& selectedAll, bool noneHere,
                                       bool reviewDisabled, const QString& reviewLabel,
                                       std::function<void()> onDeselect, std::function<void()> onReview,
                                       QWidget* parent)
    : ChromeBox(parent) {
    setFill(MVColorToken::toolbar);
    // Over the top edge: the bar stays 52 high.
    setSeparator(Edge::top);
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    // No point is set aside for the hairline here, unlike in the toolbar: it lies over the top
    // edge, and the content is centred in the full 52.
    row->setContentsMargins(20, 0, 16, 0);
    row->setSpacing(12);

    // The two lines share a container of their own so that they can be exposed to assistive
    // technology as one element, apart from the buttons.
    summary_ = new QWidget(this);
    auto* lines = new QVBoxLayout(summary_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    selectedHere_ = new MVText(selectedHere, summary_);
    selectedHere_->mvText(MVTextStyle::bodyStrong, true).setColor(MVColorToken::text);
    selectedAll_ = new MVText(selectedAll, summary_);
    selectedAll_->mvText(MVTextStyle::caption, true).setColor(MVColorToken::text2);
    lines->addWidget(selectedHere_);
    lines->addWidget(selectedAll_);
    summary_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    summary_->setMinimumWidth(0);
    mvAccessibilityCombined(summary_);
    row->addWidget(summary_, 1, Qt::AlignVCenter);

    const MVButtonStyle regular{.kind = MVButtonKind::secondary, .size = MVButtonSize::regular,
                                .horizontalPadding = std::nullopt};
    // Without a handler there is no button at all and deselect_ stays null, so code that touches
    // it must check first, as setFields does.
    if (onDeselect) {
        deselect_ = new MVButton(localized("Deselect All"), regular, this);
        deselect_->setEnabled(!noneHere);
        connect(deselect_, &QAbstractButton::clicked, this, [onDeselect = std::move(onDeselect)] { onDeselect(); });
        row->addWidget(deselect_, 0, Qt::AlignVCenter);
    }
    // Unlike Deselect All, this button is built even without a handler, so review_ can be used
    // unchecked.
    review_ = new MVButton(reviewLabel, {.kind = MVButtonKind::primary, .size = MVButtonSize::regular,
                                         .horizontalPadding = std::nullopt},
                           this);
    review_->setEnabled(!reviewDisabled);
    // The handler is copied here because the sheet invoker below needs it too; only that last use
    // may move it. An empty handler leaves the click unconnected.
    if (onReview) connect(review_, &QAbstractButton::clicked, this, [onReview] { onReview(); });
    // Space opens the review, and focus comes back here when it closes.
    mvSheetInvoker(review_, SheetInvoker::review, [onReview = std::move(onReview)] {
        if (onReview) onReview();
    });
    row->addWidget(review_, 0, Qt::AlignVCenter);
}

// Whether Deselect All exists was settled at construction: for a bar built without its handler,
// noneHere has no effect here.
void SelectionBottomBar::setFields(const QString& selectedHere, const QString& selectedAll, bool noneHere,
                                   bool reviewDisabled, const QString& reviewLabel) {
    selectedHere_->setText(selectedHere);
    selectedAll_->setText(selectedAll);
    if (deselect_ != nullptr) deselect_->setEnabled(!noneHere);
    review_->setText(reviewLabel);
    review_->setEnabled(!reviewDisabled);
}

}  // namespace mvfeatures
