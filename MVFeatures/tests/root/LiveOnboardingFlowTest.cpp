#include "MVCore/view_models/LiveOnboardingFlow.h"

#include <gtest/gtest.h>

#include "store/StoreTestSupport.h"

namespace mvfeatures {
namespace {

using mvcore::LiveOnboardingFlow;
using mvcore::SetupAnswers;
using mvcore::testing::finish;

struct FlowFixture {
    mvcore::testing::StoreWithSettings store{false};
    int changes = 0;
    LiveOnboardingFlow flow{store.controller(), store.app->access(), nullptr, store.app->consent(),
                            [](mvcore::ReminderFrequency) -> QCoro::Task<> { co_return; }};

    FlowFixture() { QObject::connect(&flow, &LiveOnboardingFlow::changed, [this] { ++changes; }); }
};

TEST(LiveOnboardingFlowTest, GettingStartedDraftsTheSavedAnswersOrTheDefaults) {
    FlowFixture fixture;
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::welcome);
    EXPECT_FALSE(fixture.flow.draft());

    // Nothing loaded: the defaults.
    fixture.flow.getStarted();
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::setup);
    EXPECT_EQ(fixture.flow.draft(), SetupAnswers::defaults);
    EXPECT_EQ(fixture.changes, 1);

    fixture.flow.back();
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::welcome);
    EXPECT_FALSE(fixture.flow.draft());

    SetupAnswers saved;
    saved.goals = {mvcore::SetupGoal::dups, mvcore::SetupGoal::dev};
    saved.level = mvcore::CleanupLevel::all;
    saved.remind = mvcore::ReminderFrequency::weekly;
    finish(fixture.store.controller().reload());
    finish(fixture.store.controller().saveSetup(saved, false));
    fixture.flow.getStarted();
    EXPECT_EQ(fixture.flow.draft(), saved);

    // Resetting is going back; doing it twice announces nothing more.
    fixture.flow.reset();
    const int changes = fixture.changes;
    fixture.flow.reset();
    EXPECT_EQ(fixture.changes, changes);
    EXPECT_FALSE(fixture.flow.draft());
}

TEST(LiveOnboardingFlowTest, SkippingCompletesOnboardingAsSkippedAndLeavesThePage) {
    FlowFixture fixture;
    finish(fixture.store.controller().reload());
    ASSERT_EQ(fixture.store.controller().onboardingGate(), mvcore::LiveOnboardingGate::welcome);

    finish(fixture.flow.skip());
    EXPECT_EQ(fixture.store.controller().onboardingGate(), mvcore::LiveOnboardingGate::shell);
    EXPECT_TRUE(fixture.store.folders.stored().preferences.onboardingCompleted);
    EXPECT_TRUE(fixture.store.folders.stored().preferences.skippedSetup);
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::welcome);
}

}  // namespace
}  // namespace mvfeatures
