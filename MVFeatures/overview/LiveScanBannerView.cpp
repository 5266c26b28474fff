/*
 * Wraps one design-system banner in a widget without margins, so layouts can size the wrapper by
 * the banner's own height for a width.
 */
#include "MVFeatures/overview/LiveScanBannerView.h"

#include <QVBoxLayout>

#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures {

LiveScanBannerView::LiveScanBannerView(const mvcore::LiveScanBanner& banner,
                                       std::vector<mvdesign::MVBannerAction> actions, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("live.scan.banner"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    banner_ = new mvdesign::MVBanner(mvTone(banner.tone), iconNamed(banner.icon), banner.title, banner.text,
                                     mvdesign::MVBanner::Layout::stacked, std::move(actions), this);
    frame->addWidget(banner_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The width goes to the banner unchanged, which holds only while the frame has zero margins: a
// side margin would have to come off it first.
int LiveScanBannerView::heightForWidth(int width) const { return banner_->heightForWidth(width); }

}  // namespace mvfeatures
