// The settings' privacy card: the "Share Usage Data" switch, what the
// current choice means, the last choice with Withdraw, the reset of the
// install identifier, and a status line for saving, the saved result or a
// failure with Try Again. A plain view over a ready-made content value and
// four actions; the window builds the content from the consent model.
#pragma once

#include <QWidget>

#include <functional>

#include "MVCore/consent/UsageDataScreenModels.h"

namespace mvdesign {
class MVButton;
class MVSwitch;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class PrivacyCardView final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(bool)> setOn;
        std::function<void()> withdraw;
        std::function<void()> resetInstallID;
        std::function<void()> retry;
    };

    PrivacyCardView(mvcore::PrivacyCardContent content, Actions actions, QWidget* parent = nullptr);

    const mvcore::PrivacyCardContent& content() const { return content_; }
    // Shows new content in place: the controls stay and keep their focus.
    void setContent(const mvcore::PrivacyCardContent& content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present();

    mvcore::PrivacyCardContent content_;
    Actions actions_;
    mvdesign::MVText* title_;
    mvdesign::MVText* toggleLabel_;
    mvdesign::MVSwitch* toggle_;
    mvdesign::MVText* state_;
    mvdesign::MVText* lastChoice_;
    mvdesign::MVButton* withdraw_;
    mvdesign::MVText* resetHelp_;
    mvdesign::MVButton* reset_;
    mvdesign::MVText* resetNotice_;
    QWidget* statusRow_;
    mvdesign::MVText* status_;
    mvdesign::MVButton* retry_;
};

}  // namespace mvfeatures
