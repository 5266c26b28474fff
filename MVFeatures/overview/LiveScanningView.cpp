/*
 * Builds the scanning screen once and afterwards only updates it. Both public constructors first
 * delegate to the private one, which makes all the widgets; then one renders a fixed value and the
 * other binds to the store. `render` hands the model to the progress block and sets the note, and
 * touches nothing else.
 */
#include "MVFeatures/overview/LiveScanningView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

LiveScanningView::LiveScanningView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("live.scanning"));
    // Made without a parent; it is handed to the ColumnBox once its contents are in place.
    column_ = new QWidget;
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);

    // The eyebrow and the block, read together as one live region.
    auto* progress = new QWidget(column_);
    auto* group = new QVBoxLayout(progress);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(10);
    eyebrow_ = new MVText(localized("SCAN IN PROGRESS"), progress);
    eyebrow_->mvCSSText(11, QFont::DemiBold).setColor(MVColorToken::text3);
    // The spacing goes onto a copy of the font that mvCSSText has just set, so this must follow
    // that call. Absolute spacing adds 0.22 pixels between letters, whatever the font size.
    QFont tracked = eyebrow_->font();
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 0.22);
    eyebrow_->setFont(tracked);
    group->addWidget(eyebrow_);
    progress_ = new LiveScanProgressBlock(progress);
    group->addWidget(progress_);
    // Both marks go on the wrapper around the eyebrow and the block; the note row is its sibling
    // and stays outside the region that updates often.
    mvAccessibilityContainer(progress);
    mvAccessibilityUpdatesFrequently(progress);
    stack->addWidget(progress);

    auto* noteRow = new QWidget(column_);
    auto* line = new QHBoxLayout(noteRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new MVIconView(MVIcon::info, 15, MVColorToken::text2, false, noteRow), 0, Qt::AlignTop);
    note_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, noteRow);
    note_->mvLineHeight(MVTextStyle::caption);
    line->addWidget(note_, 1, Qt::AlignTop);
    stack->addWidget(noteRow);

    page_ = new detail::ScreenPage(
        new detail::ColumnBox(column_, maxColumnWidth, true, QMargins(24, 32, 24, 32)), this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(page_);
}

LiveScanningView::LiveScanningView(const mvcore::LiveScanViewModel& model, QWidget* parent)
    : LiveScanningView(parent) {
    render(model);
}

LiveScanningView::LiveScanningView(mvcore::LiveAppStore& store, QWidget* parent) : LiveScanningView(parent) {
    // The first render happens inside this call, which works because the delegated constructor has
    // already made progress_ and note_.
    binding_ = bindToStore<mvcore::LiveScanViewModel>(
        this, store, [](const mvcore::LiveAppStore& from) { return mvcore::LiveScanViewModel(from); },
        [this](const mvcore::LiveScanViewModel& model) { render(model); });
}

QWidget* LiveScanningView::page() const { return page_; }

void LiveScanningView::render(const mvcore::LiveScanViewModel& model) {
    progress_->render(model);
    note_->setText(model.note);
}

}  // namespace mvfeatures
