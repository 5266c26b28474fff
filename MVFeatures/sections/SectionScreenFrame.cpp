/*
 * Stacks a banner slot over one main region and swaps that region as renders arrive. Each render
 * compares the banner and the restored presentation with the ones shown last: an equal value keeps
 * its widget, a different one replaces it, while a state block already up is handed the new state.
 * Buttons in these parts come back through perform(), which serves two actions from the store and
 * passes the rest to the screen's callback. The results widget stays in the layout throughout and
 * is only shown or hidden.
 */
#include "MVFeatures/sections/SectionScreenFrame.h"

#include <QPointer>
#include <QVBoxLayout>

#include <utility>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/overview/LiveScanScopeView.h"
#include "MVFeatures/overview/LiveSectionStateView.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

// The first match wins. With a restored presentation, phase notScanned and a state all present,
// the answer is restored; once the phase moves on, the same presentation and state give state.
SectionRegion sectionRegion(bool hasRestored, mvcore::LiveSectionPhase phase, bool hasState) {
    if (hasRestored && phase == mvcore::LiveSectionPhase::notScanned) return SectionRegion::restored;
    if (hasState) return SectionRegion::state;
    return SectionRegion::results;
}

SectionScreenFrame::SectionScreenFrame(mvcore::LiveAppStore& store,
                                       std::shared_ptr<mvcore::FolderPicking> folderPicker,
                                       const QString& identifier, RestoredSectionKind restoredKind,
                                       std::function<void(mvcore::ViewAction)> perform, QWidget* results,
                                       QWidget* parent)
    : ChromeBox(parent),
      store_(store),
      folderPicker_(std::move(folderPicker)),
      identifier_(identifier),
      restoredKind_(restoredKind),
      perform_(std::move(perform)),
      results_(results) {
    setObjectName(identifier_);
    setFill(mvdesign::MVColorToken::surface);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    bannerSlot_ = new QWidget(this);
    auto* bannerPadding = new QVBoxLayout(bannerSlot_);
    bannerPadding->setContentsMargins(16, 16, 16, 0);
    stack_->addWidget(bannerSlot_);
    // A hidden widget takes no room in the layout, so the slot's top margin of 16 leaves no gap
    // while there is no banner.
    bannerSlot_->hide();
    results_->setParent(this);
    stack_->addWidget(results_, 1);
}

void SectionScreenFrame::perform(mvcore::ViewAction action) {
    switch (action) {
        case mvcore::ViewAction::scan:
            // The outcome is not shown here.
            static_cast<void>(store_.startScan({}));
            return;
        case mvcore::ViewAction::reviewAccess: store_.access().openSystemSettings(); return;
        default:
            if (perform_) perform_(action);
            return;
    }
}

void SectionScreenFrame::render(const std::optional<mvcore::BannerModel>& banner,
                                mvcore::LiveSectionPhase phase,
                                const std::optional<mvcore::StateViewModel>& state,
                                const std::optional<mvcore::RestoredScanPresentation>& restored) {
    renderBanner(banner);
    showRegion(sectionRegion(restored.has_value(), phase, state.has_value()), state, restored);
}

void SectionScreenFrame::renderBanner(const std::optional<mvcore::BannerModel>& banner) {
    if (banner == shownBanner_) return;
    shownBanner_ = banner;
    detail::discard(banner_);
    if (banner) {
        // The callback holds the frame weakly: the pointer turns null when the frame is destroyed,
        // and a late click then does nothing.
        const QPointer<SectionScreenFrame> self(this);
        banner_ = new SectionBanner(
            *banner,
            [self](mvcore::ViewAction action) {
                if (self) self->perform(action);
            },
            bannerSlot_);
        banner_->setObjectName(identifier_ + QStringLiteral(".banner"));
        bannerSlot_->layout()->addWidget(banner_);
    }
    bannerSlot_->setVisible(banner.has_value());
}

void SectionScreenFrame::showRegion(SectionRegion region, const std::optional<mvcore::StateViewModel>& state,
                                    const std::optional<mvcore::RestoredScanPresentation>& restored) {
    region_ = region;
    const QPointer<SectionScreenFrame> self(this);

    // Leaving the region drops the view, and so does a changed presentation. The block below
    // builds a new one only if the discard has left restoredView_ null.
    if (region != SectionRegion::restored || restored != shownRestored_) {
        detail::discard(restoredView_);
        shownRestored_.reset();
    }
    if (region == SectionRegion::restored && restoredView_ == nullptr) {
        shownRestored_ = restored;
        restoredView_ = new RestoredSectionView(
            *restored, restoredKind_,
            [self] {
                if (self) self->perform(mvcore::ViewAction::scan);
            },
            identifier_, this);
        // Inserted at the index of the results, which keeps the region below the banner slot. The
        // results must therefore stay in the layout even while hidden.
        stack_->insertWidget(stack_->indexOf(results_), restoredView_, 1);
    }

    if (region != SectionRegion::state && stateRegion_ != nullptr) {
        // The scope and state blocks are children of this widget and go with it, so their pointers
        // are cleared too and the accessors answer null.
        detail::discard(stateRegion_);
        scope_ = nullptr;
        state_ = nullptr;
    }
    // sectionRegion() answers state only when the optional held a value, so reading *state below
    // is valid; the same holds for *restored above.
    if (region == SectionRegion::state) {
        if (stateRegion_ == nullptr) {
            stateRegion_ = new QWidget(this);
            auto* column = new QVBoxLayout(stateRegion_);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            auto* scopePadding = new QWidget(stateRegion_);
            auto* padding = new QVBoxLayout(scopePadding);
            padding->setContentsMargins(16, 16, 16, 16);
            scope_ = new LiveScanScopeView(store_, folderPicker_, identifier_, scopePadding);
            padding->addWidget(scope_);
            column->addWidget(scopePadding);
            state_ = new LiveSectionStateView(
                store_, *state,
                [self](mvcore::ViewAction action) {
                    if (self) self->perform(action);
                },
                stateRegion_);
            state_->setObjectName(identifier_ + QStringLiteral(".state"));
            column->addWidget(state_, 1);
            stack_->insertWidget(stack_->indexOf(results_), stateRegion_, 1);
        } else {
            state_->render(*state);
        }
    }
    results_->setVisible(region == SectionRegion::results);
}

}  // namespace mvfeatures
