#include <gtest/gtest.h>

#include "MVCore/foundation/Routes.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

TEST(RoutesTest, RoutesInOrderWithTheirRawValuesAndOnboardingPages) {
    const std::vector<QString> expected = {"welcome", "setup",    "access",  "overview", "scanning",
                                           "summary", "cleanup",  "large",   "dups",     "apps",
                                           "dev",     "analysis", "history", "oldFiles", "settings"};
    ASSERT_EQ(allRoutes().size(), expected.size());
    for (std::size_t i = 0; i < allRoutes().size(); ++i) {
        const Route route = allRoutes()[i];
        EXPECT_EQ(QString(rawValue(route)), expected[i]);
        EXPECT_EQ(routeFromRawValue(expected[i]), route);
        EXPECT_EQ(isOnboarding(route), i < 3) << expected[i].toStdString();
    }
    EXPECT_EQ(routeFromRawValue(u"oldfiles"), std::nullopt);
    EXPECT_EQ(routeFromRawValue(u"old-files"), std::nullopt);
}

TEST(RoutesTest, SetupEnumerationsReadOnlyTheirExactCaseNames) {
    ASSERT_EQ(allSetupGoals().size(), 6u);
    const std::vector<QString> goals = {"media", "downloads", "caches", "dups", "apps", "dev"};
    for (std::size_t i = 0; i < goals.size(); ++i) {
        EXPECT_EQ(QString(rawValue(allSetupGoals()[i])), goals[i]);
    }
    EXPECT_EQ(cleanupLevelFromRawValue(u"balanced"), CleanupLevel::balanced);
    EXPECT_EQ(cleanupLevelFromRawValue(u"Balanced"), std::nullopt);
    EXPECT_EQ(reminderFrequencyFromRawValue(u"never"), ReminderFrequency::never);
    EXPECT_EQ(themePreferenceFromRawValue(u"system"), ThemePreference::system);
    EXPECT_EQ(allThemePreferences().size(), 3u);
    EXPECT_EQ(allCleanupLevels().size(), 3u);
    EXPECT_EQ(allReminderFrequencies().size(), 3u);
    EXPECT_EQ(QString(rawValue(ReminderFrequency::monthly)), QStringLiteral("monthly"));
}

TEST(RoutesTest, SetupAnswersDefaultsAndToggle) {
    EXPECT_EQ(SetupAnswers::defaults, (SetupAnswers{{}, CleanupLevel::balanced, ReminderFrequency::monthly}));
    SetupAnswers answers = SetupAnswers::defaults;
    answers.toggle(SetupGoal::dups);
    EXPECT_EQ(answers.goals, std::set{SetupGoal::dups});
    answers.toggle(SetupGoal::dups);
    EXPECT_EQ(answers, SetupAnswers::defaults);
}

}  // namespace
}  // namespace mvcore
