// Stand-ins for the onboarding pages until their screens exist: one plain
// page per later step that names itself and offers the way back to the
// welcome page.
#pragma once

#include <QWidget>

#include <functional>

namespace mvfeatures {

// A later step's page named `identifier` ("onboarding.access" and so on),
// with a "Back" button ("<identifier>.back") calling `back`.
QWidget* makeOnboardingStepStandIn(const QString& identifier, std::function<void()> back,
                                   QWidget* parent = nullptr);

}  // namespace mvfeatures
