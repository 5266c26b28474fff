/*
 * Shows a section's state as one of two exclusive forms: a state card, or a scan progress block
 * with the state's text under it. render() compares the new state with the last one shown, reuses
 * an existing progress block when it can, and otherwise clears the content and builds it again.
 * The progress block gets its numbers from its own store binding, so render() only has to supply
 * the text.
 */
#include "MVFeatures/overview/LiveSectionStateView.h"

#include <QVBoxLayout>

#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveScanViewModel.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

LiveSectionStateView::LiveSectionStateView(mvcore::LiveAppStore& store, const mvcore::StateViewModel& state,
                                           std::function<void(mvcore::ViewAction)> perform, QWidget* parent)
    : QWidget(parent), store_(store), perform_(std::move(perform)) {
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    render(state);
}

bool LiveSectionStateView::showsProgress(const mvcore::StateViewModel& state) {
    return state.action == mvcore::ViewAction::showScanProgress;
}

// The three pointers refer to widgets inside content_, so they are reset together with it;
// render() relies on progress_ being null to know that the block must be built.
void LiveSectionStateView::clear() {
    detail::discard(content_);
    card_ = nullptr;
    progress_ = nullptr;
    progressText_ = nullptr;
}

void LiveSectionStateView::render(const mvcore::StateViewModel& state) {
    // shown_ is empty until the first call, so the constructor's render() gets past this check.
    if (shown_ == state) return;
    const bool progress = showsProgress(state);
    // Going from progress to progress keeps the block and its binding, and only the text is
    // replaced.
    if (progress && progress_ != nullptr) {
        progressText_->setText(state.text);
        shown_ = state;
        return;
    }
    clear();
    shown_ = state;
    if (!progress) {
        card_ = new SectionStateView(state, perform_, this);
        content_ = card_;
        layout()->addWidget(content_);
        return;
    }
    // The progress block and the state's text, one live region, at the
    // top of the area, at most 640 wide from the leading edge.
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    progress_ = new LiveScanProgressBlock(column);
    stack->addWidget(progress_);
    progressText_ = detail::styledText(state.text, MVTextStyle::caption, MVColorToken::text2, true, column);
    stack->addWidget(progressText_);
    mvAccessibilityContainer(column);
    mvAccessibilityUpdatesFrequently(column);
    auto* box = new detail::ColumnBox(column, 640, false, QMargins(24, 32, 24, 32));
    auto* area = new QWidget(this);
    auto* place = new QVBoxLayout(area);
    place->setContentsMargins(0, 0, 0, 0);
    place->addWidget(box);
    place->addStretch(1);
    content_ = area;
    layout()->addWidget(content_);
    // The callback captures this local pointer by value, so it does not read progress_, which
    // clear() resets.
    LiveScanProgressBlock* block = progress_;
    bindToStore<mvcore::LiveScanViewModel>(
        area, store_, [](const mvcore::LiveAppStore& from) { return mvcore::LiveScanViewModel(from); },
        [block](const mvcore::LiveScanViewModel& model) { block->render(model); });
}

}  // namespace mvfeatures
