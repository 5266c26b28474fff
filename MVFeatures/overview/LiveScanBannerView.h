// A scan outcome notice (`LiveScanBanner`) drawn as the design system's
// stacked banner, identified as "live.scan.banner". The summary and the
// overview embed it. An icon name outside the icon set draws `draft`; an
// empty action list draws no buttons.
#pragma once

#include <QWidget>

#include <vector>

#include "MVCore/view_models/LiveScanViewModel.h"
#include "MVDesignSystem/controls/MVBanner.h"

namespace mvfeatures {

class LiveScanBannerView final : public QWidget {
    Q_OBJECT

public:
    LiveScanBannerView(const mvcore::LiveScanBanner& banner, std::vector<mvdesign::MVBannerAction> actions = {},
                       QWidget* parent = nullptr);

    // The design-system banner: null never.
    mvdesign::MVBanner* banner() const { return banner_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    mvdesign::MVBanner* banner_;
};

}  // namespace mvfeatures
