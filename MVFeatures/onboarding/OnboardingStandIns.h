// Stand-ins for the onboarding pages until their screens exist: the welcome
// page with its two actions, and one plain page per later step that names
// itself and offers the way back to the welcome page.
#pragma once

#include <QWidget>

#include <functional>

namespace mvfeatures {

// The first page: "Get Started" ("welcome.getStarted") and "Skip Setup"
// ("welcome.skipSetup"). The page is "onboarding.welcome".
class WelcomeScreen final : public QWidget {
    Q_OBJECT

public:
    WelcomeScreen(std::function<void()> getStarted, std::function<void()> skipSetup, QWidget* parent = nullptr);
};

// A later step's page named `identifier` ("onboarding.setup" and so on),
// with a "Back" button ("<identifier>.back") calling `back`.
QWidget* makeOnboardingStepStandIn(const QString& identifier, std::function<void()> back,
                                   QWidget* parent = nullptr);

}  // namespace mvfeatures
