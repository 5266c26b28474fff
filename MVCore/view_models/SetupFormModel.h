// The content of the onboarding's setup page: the six goals the user can
// tick, the three cleanup levels as cards, the three reminder choices and a
// note on what the chosen goals do. The page builds it from the flow's draft
// on every render and sends the user's choices back to the draft. The small
// single-choice values describe choices wherever a form lists them.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/view_models/OptionModel.h"

namespace mvcore {

struct GoalModel {
    SetupGoal goal = SetupGoal::media;
    QString label{};
    QString icon{};
    QString hint{};
    bool isOn = false;

    bool operator==(const GoalModel&) const = default;
};

struct LevelCardModel {
    CleanupLevel level = CleanupLevel::balanced;
    QString label{};
    QString tag{};  // empty when the card has no tag
    QString text{};
    bool isOn = false;

    bool operator==(const LevelCardModel&) const = default;
};

struct SetupFormModel {
    std::vector<GoalModel> goals{};
    std::vector<LevelCardModel> levels{};
    std::vector<OptionModel<ReminderFrequency>> reminds{};
    QString setupNote{};

    // Never fails.
    explicit SetupFormModel(const SetupAnswers& answers);

    bool operator==(const SetupFormModel&) const = default;
};

}  // namespace mvcore

template <class Value>
struct std::hash<mvcore::OptionModel<Value>> {
    std::size_t operator()(const mvcore::OptionModel<Value>& option) const noexcept {
        return qHashMulti(0, std::hash<Value>{}(option.value), option.label, option.isOn);
    }
};

template <>
struct std::hash<mvcore::GoalModel> {
    std::size_t operator()(const mvcore::GoalModel& goal) const noexcept {
        return qHashMulti(0, static_cast<int>(goal.goal), goal.label, goal.icon, goal.hint, goal.isOn);
    }
};

template <>
struct std::hash<mvcore::LevelCardModel> {
    std::size_t operator()(const mvcore::LevelCardModel& card) const noexcept {
        return qHashMulti(0, static_cast<int>(card.level), card.label, card.tag, card.text, card.isOn);
    }
};

template <>
struct std::hash<mvcore::SetupFormModel> {
    std::size_t operator()(const mvcore::SetupFormModel& form) const noexcept {
        std::size_t seed = qHash(form.setupNote);
        for (const mvcore::GoalModel& goal : form.goals)
            seed = qHashMulti(seed, std::hash<mvcore::GoalModel>{}(goal));
        for (const mvcore::LevelCardModel& card : form.levels)
            seed = qHashMulti(seed, std::hash<mvcore::LevelCardModel>{}(card));
        for (const auto& option : form.reminds)
            seed = qHashMulti(seed, std::hash<mvcore::OptionModel<mvcore::ReminderFrequency>>{}(option));
        return seed;
    }
};
