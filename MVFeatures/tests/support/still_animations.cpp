// The screens' tests judge what a screen draws, and a grab must not depend on
// how long the machine took to get there: a sheet grabbed a little after it
// showed would still be fading in on a quick machine and settled on a slow
// one. Every window of these tests therefore rests its time-driven
// animations in their still frames; the animations themselves are the
// design system's to test, under a clock its tests fix.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "MVDesignSystem/tokens/MVInteraction.h"

namespace {

class StillAnimations final : public ::testing::Environment {
public:
    void SetUp() override { mvdesign::mvStaticAnimations.set(QCoreApplication::instance(), true); }
};

[[maybe_unused]] ::testing::Environment* const stillAnimations =
    ::testing::AddGlobalTestEnvironment(new StillAnimations);

}  // namespace
