// The first page of the first run: one centred column that names the
// application, says in a sentence what it does and in three rows what the
// user can rely on, and offers two ways on: "Get Started" (the window's
// default button) to the setup questions, and "Skip Setup" to end the first
// run at once with default settings. It owns no state and calls nothing but
// the two callbacks it is given. The preset interface shows the same page
// with the two callbacks bound to its store.
#pragma once

#include <QtWidgets/QAbstractButton>

#include <functional>

#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvfeatures {

class OnboardingLinkButton;

// One row of the feature list.
struct WelcomeFeature {
    mvdesign::MVIcon icon;
    QString title;
    QString text;
};

// The three rows, in the order they are shown.
const std::vector<WelcomeFeature>& welcomeFeatures();

class WelcomeScreen final : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int bandHeight = 52;
    static constexpr int columnMaximumWidth = 520;
    static constexpr int columnSidePadding = 32;
    static constexpr int columnBottomPadding = 72;
    static constexpr int spacing = 24;
    // The skip block sits this far below the button, closer than the
    // column's spacing.
    static constexpr int skipGap = 16;

    // The page is "onboarding.welcome".
    WelcomeScreen(std::function<void()> getStarted, std::function<void()> skipSetup,
                  QWidget* parent = nullptr);
    // The page over the preset store: "Get Started" leads to its setup step,
    // "Skip Setup" skips its whole first run. The callbacks do nothing once
    // the store is gone.
    explicit WelcomeScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    // The column without its padding.
    QWidget* column() const { return column_; }
    QAbstractButton* getStartedButton() const { return getStarted_; }
    OnboardingLinkButton* skipButton() const { return skip_; }

private:
    QWidget* column_;
    QAbstractButton* getStarted_;
    OnboardingLinkButton* skip_;
};

}  // namespace mvfeatures
