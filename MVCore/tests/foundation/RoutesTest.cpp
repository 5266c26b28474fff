/*
 * Fixes the order, the raw names and the defaults of the enumerations behind navigation and setup.
 * Raw names are compared as literals in both directions, so renaming or reordering a case fails
 * here.
 */
#include <gtest/gtest.h>

#include "MVCore/foundation/Routes.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

TEST(RoutesTest, RoutesInOrderWithTheirRawValuesAndOnboardingPages) {
    // The order matters as well as the names: the loop pairs each text with the route at the same
    // index, and the first three are the onboarding pages.
    const std::vector<QString> expected = {"welcome", "setup",    "access",  "overview", "scanning",
                                           "summary", "cleanup",  "large",   "dups",     "apps",
                                           "dev",     "analysis", "history", "oldFiles", "settings"};
    // Ends the test on a mismatch, because the loop runs over the routes and indexes `expected`
    // without a check of its own.
    ASSERT_EQ(allCases<Route>().size(), expected.size());
    for (std::size_t i = 0; i < allCases<Route>().size(); ++i) {
        const Route route = allCases<Route>()[i];
        EXPECT_EQ(QString(rawValue(route)), expected[i]);
        EXPECT_EQ(fromRawValue<Route>(expected[i]), route);
        EXPECT_EQ(isOnboarding(route), i < 3) << expected[i].toStdString();
    }
    // Matching is exact: neither another case nor a hyphen is accepted for "oldFiles".
    EXPECT_EQ(fromRawValue<Route>(u"oldfiles"), std::nullopt);
    EXPECT_EQ(fromRawValue<Route>(u"old-files"), std::nullopt);
}

TEST(RoutesTest, SetupEnumerationsReadOnlyTheirExactCaseNames) {
    ASSERT_EQ(allCases<SetupGoal>().size(), 6u);
    const std::vector<QString> goals = {"media", "downloads", "caches", "dups", "apps", "dev"};
    for (std::size_t i = 0; i < goals.size(); ++i) {
        EXPECT_EQ(QString(rawValue(allCases<SetupGoal>()[i])), goals[i]);
    }
    EXPECT_EQ(fromRawValue<CleanupLevel>(u"balanced"), CleanupLevel::balanced);
    EXPECT_EQ(fromRawValue<CleanupLevel>(u"Balanced"), std::nullopt);
    EXPECT_EQ(fromRawValue<ReminderFrequency>(u"never"), ReminderFrequency::never);
    EXPECT_EQ(fromRawValue<ThemePreference>(u"system"), ThemePreference::system);
    EXPECT_EQ(allCases<ThemePreference>().size(), 3u);
    EXPECT_EQ(allCases<CleanupLevel>().size(), 3u);
    EXPECT_EQ(allCases<ReminderFrequency>().size(), 3u);
    EXPECT_EQ(QString(rawValue(ReminderFrequency::monthly)), QStringLiteral("monthly"));
}

TEST(RoutesTest, SetupAnswersDefaultsAndToggle) {
    // The default goals are an empty set, so a test of toggle can start from here.
    EXPECT_EQ(SetupAnswers::defaults, (SetupAnswers{{}, CleanupLevel::balanced, ReminderFrequency::monthly}));
    SetupAnswers answers = SetupAnswers::defaults;
    answers.toggle(SetupGoal::dups);
    EXPECT_EQ(answers.goals, std::set{SetupGoal::dups});
    // A second toggle removes the goal again, which leaves the answers equal to the defaults.
    answers.toggle(SetupGoal::dups);
    EXPECT_EQ(answers, SetupAnswers::defaults);
}

}  // namespace
}  // namespace mvcore
