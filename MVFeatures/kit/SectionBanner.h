// The full-width notice above a section's content: a tinted rounded box
// with the tone's icon, a bold title over a wrapping explanation and up to
// two buttons, all from a view model's banner. Each press hands the
// button's action back; without a handler the banner only reads.
#pragma once

#include <functional>

#include "MVCore/view_models/PresentationModels.h"
#include "MVDesignSystem/controls/MVBanner.h"

namespace mvfeatures {

class SectionBanner : public mvdesign::MVBanner {
    Q_OBJECT

public:
    // `perform` may be empty: then no button is drawn.
    SectionBanner(const mvcore::BannerModel& model, std::function<void(mvcore::ViewAction)> perform,
                  QWidget* parent = nullptr);

    const mvcore::BannerModel& model() const { return model_; }

private:
    mvcore::BannerModel model_;
};

}  // namespace mvfeatures
