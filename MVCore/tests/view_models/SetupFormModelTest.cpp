// The setup page's content built from the setup answers: the fixed rows in
// their order, which of them are on, and the note on the chosen goals.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unordered_set>
#include <vector>

#include "MVCore/view_models/SetupFormModel.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

// Works for goals, level cards and reminder options alike, since it needs nothing of a row but its
// isOn flag. The result is signed, which is why a set's size is cast before it is compared with
// it.
template <class Row>
long onCount(const std::vector<Row>& rows) {
    return std::ranges::count_if(rows, [](const Row& row) { return row.isOn; });
}

TEST(SetupFormModelTest, TheDefaultsTickNoGoalTheBalancedCardAndMonthly) {
    const SetupFormModel form(SetupAnswers::defaults);

    // ASSERT ends the test on a wrong size, because the indexing below would otherwise read past
    // the end of the vector.
    ASSERT_EQ(form.goals.size(), 6u);
    const std::vector<SetupGoal> order{SetupGoal::media, SetupGoal::downloads, SetupGoal::caches,
                                       SetupGoal::dups,  SetupGoal::apps,      SetupGoal::dev};
    for (std::size_t index = 0; index < order.size(); ++index) {
        EXPECT_EQ(form.goals[index].goal, order[index]);
        EXPECT_FALSE(form.goals[index].isOn);
    }
    // Comparing whole rows at positions 1 and 5 pins their texts as well; the loop above covers
    // just the goal and the flag.
    EXPECT_EQ(form.goals[1], (GoalModel{SetupGoal::downloads, "Downloads and installers", "download",
                                        ".dmg, .pkg, .xip, .iso", false}));
    EXPECT_EQ(form.goals[5], (GoalModel{SetupGoal::dev, "Developer tools", "terminal",
                                        "Xcode, simulators, Docker, node_modules", false}));

    ASSERT_EQ(form.levels.size(), 3u);
    EXPECT_EQ(form.levels[0].level, CleanupLevel::safe);
    EXPECT_EQ(form.levels[0].tag, QString()) << "only the balanced card has a tag";
    EXPECT_EQ(form.levels[1],
              (LevelCardModel{CleanupLevel::balanced, "Balanced", "Recommended",
                              "Safe items plus large, old and duplicate files for you to review.", true}));
    EXPECT_EQ(form.levels[2].label, "Show me everything");
    EXPECT_EQ(form.levels[2].tag, QString());

    // Comparing whole vectors checks the order, the labels and the single true flag at once.
    const std::vector<OptionModel<ReminderFrequency>> reminds{{ReminderFrequency::weekly, "Weekly", false},
                                                              {ReminderFrequency::monthly, "Monthly", true},
                                                              {ReminderFrequency::never, "Never", false}};
    EXPECT_EQ(form.reminds, reminds);
    EXPECT_EQ(form.setupNote, "Nothing chosen: all sections are shown in the default order.");
}

TEST(SetupFormModelTest, TheNoteCountsTheChosenGoalsInPlainDigits) {
    struct Case {
        std::set<SetupGoal> goals;
        const char* note;
    };
    // The cases cover the branches of the wording: no goal, the singular "1 area", the plural "2
    // areas", and all six goals together.
    const std::vector<Case> cases{
        {{}, "Nothing chosen: all sections are shown in the default order."},
        {{SetupGoal::dev}, "1 area will be shown first on the Overview."},
        {{SetupGoal::dups, SetupGoal::caches}, "2 areas will be shown first on the Overview."},
        {{SetupGoal::media, SetupGoal::downloads, SetupGoal::caches, SetupGoal::dups, SetupGoal::apps,
          SetupGoal::dev},
         "6 areas will be shown first on the Overview."},
    };
    for (const Case& test : cases) {
        SetupAnswers answers;
        // Only the goals are replaced; the level and the reminder keep what a default-constructed
        // SetupAnswers holds.
        answers.goals = test.goals;
        const SetupFormModel form(answers);
        EXPECT_EQ(form.setupNote, QString::fromUtf8(test.note));
        // The count alone would still pass if a wrong goal were on in place of a right one, so the
        // loop below also checks each row against the set.
        EXPECT_EQ(onCount(form.goals), static_cast<long>(test.goals.size()));
        for (const GoalModel& goal : form.goals) EXPECT_EQ(goal.isOn, test.goals.contains(goal.goal));
    }
}

TEST(SetupFormModelTest, ExactlyOneCardAndOneReminderAreOnForAnyAnswers) {
    // Keeps forms by hash and equality, so two combinations that gave equal forms would merge into
    // one entry.
    std::unordered_set<SetupFormModel> forms;
    for (const CleanupLevel level : {CleanupLevel::safe, CleanupLevel::balanced, CleanupLevel::all}) {
        for (const ReminderFrequency remind :
             {ReminderFrequency::weekly, ReminderFrequency::monthly, ReminderFrequency::never}) {
            const SetupFormModel form(SetupAnswers{{SetupGoal::apps}, level, remind});
            EXPECT_EQ(onCount(form.levels), 1);
            EXPECT_EQ(onCount(form.reminds), 1);
            // Together with the count of one above, finding an on card with this level proves that
            // no other card is on.
            EXPECT_TRUE(std::ranges::find_if(form.levels, [&](const LevelCardModel& card) {
                            return card.isOn && card.level == level;
                        }) != form.levels.end());
            EXPECT_TRUE(std::ranges::find_if(form.reminds, [&](const OptionModel<ReminderFrequency>& option) {
                            return option.isOn && option.value == remind;
                        }) != form.reminds.end());
            forms.insert(form);
        }
    }
    // Three levels times three reminders give nine forms; a smaller count would mean that a level
    // or a reminder does not show in the form's equality.
    EXPECT_EQ(forms.size(), 9u) << "every combination is its own value";
}

}  // namespace
}  // namespace mvcore
