/*
 * Lays out a scan's summary as one scrolling column and refreshes it from a scan view model. The
 * private constructor builds the permanent parts empty; the public ones then either render a given
 * model once or bind to a store whose changes call render(). The banner and the note on omitted
 * locations come and go, while the totals and the scope stay and are given new values.
 */
#include "MVFeatures/overview/LiveSummaryView.h"

#include <QVBoxLayout>

#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/LiveScanBannerView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/overview/SummaryScope.h"
#include "MVFeatures/overview/SummaryTotalsCard.h"

namespace mvfeatures {

using namespace mvdesign;

LiveSummaryView::LiveSummaryView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("live.summary"));
    auto* content = new QWidget;
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(24, 20, 24, 24);
    stack_->setSpacing(20);
    totals_ = new SummaryTotalsCard({}, {}, content);
    totals_->setObjectName(QStringLiteral("live.summary.totals"));
    stack_->addWidget(totals_);
    scope_ = new SummaryScope({}, content);
    scope_->setObjectName(QStringLiteral("live.summary.scope"));
    stack_->addWidget(scope_);

    page_ = new detail::ScreenPage(content, this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(page_);
}

LiveSummaryView::LiveSummaryView(const mvcore::LiveScanViewModel& model, QWidget* parent)
    : LiveSummaryView(parent) {
    render(model);
}

LiveSummaryView::LiveSummaryView(mvcore::LiveAppStore& store, QWidget* parent) : LiveSummaryView(parent) {
    binding_ = bindToStore<mvcore::LiveScanViewModel>(
        this, store, [](const mvcore::LiveAppStore& from) { return mvcore::LiveScanViewModel(from); },
        [this](const mvcore::LiveScanViewModel& model) { render(model); });
}

QWidget* LiveSummaryView::page() const { return page_; }

void LiveSummaryView::render(const mvcore::LiveScanViewModel& model) {
    // The banner is rebuilt when its value differs from the one last shown. The second test covers
    // a model that has a banner while no widget exists for it.
    if (model.banner != shownBanner_ || (model.banner && banner_ == nullptr)) {
        detail::discard(banner_);
        if (model.banner) {
            banner_ = new LiveScanBannerView(*model.banner, {}, stack_->parentWidget());
            // Index 0 puts the banner above the totals, which were added first.
            stack_->insertWidget(0, banner_);
        }
        // Stored also when the banner has gone, so the same banner coming back counts as a change.
        shownBanner_ = model.banner;
    }

    totals_->render(
        {model.incomplete ? localized("Found so far, each file counted once")
                          : localized("Found, each file counted once"),
         model.totalFound, model.totalFoundNote},
        {localized("Reclaimable (estimate)"), model.reclaimable, model.reclaimableNote});
    scope_->render({model.scanned, model.skipped, model.excluded, model.scopeEmptyText});

    if (!model.omittedNote) {
        detail::discard(omitted_);
    } else {
        // The note's widget is made on first need and appended below the scope; later renderings
        // change only its text, so it keeps its place.
        if (omitted_ == nullptr) {
            omitted_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true,
                                          stack_->parentWidget());
            stack_->addWidget(omitted_);
        }
        omitted_->setText(*model.omittedNote);
    }
}

}  // namespace mvfeatures
