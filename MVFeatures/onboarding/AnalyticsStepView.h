// The first run's last, optional page: whether the user allows usage data.
// It says what leaves the computer and what never does, links to more
// information, and offers "Allow Usage Data" and "Not Now" as two buttons
// of one style, neither of them the default. While a choice is saved a
// spinner shows and both choices are disabled; a failed save shows its
// error with "Try Again". A plain view over one content value and four
// actions; a new content is shown in place.
#pragma once

#include <QWidget>

#include <functional>

#include "MVCore/consent/UsageDataScreenModels.h"

namespace mvdesign {
class MVButton;
class MVSpinner;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class OnboardingEyebrow;
class OnboardingLinkButton;

class AnalyticsStepView final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> allow;
        std::function<void()> notNow;
        std::function<void()> retry;
        std::function<void()> learnMore;
    };

    AnalyticsStepView(mvcore::AnalyticsStepContent content, Actions actions, QWidget* parent = nullptr);

    const mvcore::AnalyticsStepContent& content() const { return content_; }
    // Shows a new content in place: the controls stay and keep their focus.
    void setContent(const mvcore::AnalyticsStepContent& content);

private:
    void present();

    mvcore::AnalyticsStepContent content_;
    Actions actions_;
    OnboardingEyebrow* eyebrow_ = nullptr;
    mvdesign::MVText* title_ = nullptr;
    mvdesign::MVText* text_ = nullptr;
    mvdesign::MVText* network_ = nullptr;
    mvdesign::MVText* never_ = nullptr;
    OnboardingLinkButton* learnMore_ = nullptr;
    mvdesign::MVText* off_ = nullptr;
    mvdesign::MVText* skipNote_ = nullptr;
    QWidget* errorRow_ = nullptr;
    mvdesign::MVText* error_ = nullptr;
    mvdesign::MVButton* retry_ = nullptr;
    mvdesign::MVSpinner* spinner_ = nullptr;
    mvdesign::MVButton* notNow_ = nullptr;
    mvdesign::MVButton* allow_ = nullptr;
};

}  // namespace mvfeatures
