#include "MVFeatures/kit/SectionBanner.h"

#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// The second button only with both its label and its action, then the main
// button, whatever its label; none without a handler.
std::vector<MVBannerAction> bannerButtons(const mvcore::BannerModel& model,
                                          const std::function<void(mvcore::ViewAction)>& perform) {
    std::vector<MVBannerAction> actions;
    if (!perform) return actions;
    if (model.button2 && model.action2) {
        actions.push_back({*model.button2, [perform, action = *model.action2] { perform(action); }});
    }
    actions.push_back({model.button, [perform, action = model.action] { perform(action); }});
    return actions;
}

}  // namespace

SectionBanner::SectionBanner(const mvcore::BannerModel& model, std::function<void(mvcore::ViewAction)> perform,
                             QWidget* parent)
    : MVBanner(mvTone(model.tone), iconNamed(model.icon), model.title, model.text, Layout::stacked,
               bannerButtons(model, perform), parent),
      model_(model) {
    // The title and the explanation in their line boxes.
    if (texts().size() == 2) {
        texts()[0]->mvCSSText(MVTextStyle::bodyStrong).setColor(MVColorToken::text);
        texts()[1]->mvCSSText(MVTextStyle::body).setColor(MVColorToken::text2);
    }
}

}  // namespace mvfeatures
