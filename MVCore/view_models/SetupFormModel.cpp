/*
 * Turns the setup answers into the rows, cards and options of the setup form. Three constant
 * tables hold the texts and their display order; the constructor walks each table once, converts
 * its texts to QString and sets isOn by comparing the entry's value with the answers. The note is
 * then worded from the number of chosen goals.
 */
#include "MVCore/view_models/SetupFormModel.h"

#include <array>

namespace mvcore {
namespace {

struct SetupGoalText {
    SetupGoal goal;
    const char* label;
    const char* icon;
    const char* hint;
};

// The size is written out, so a new row needs it raised too; a size above the row count would add
// a zeroed row with null texts.
constexpr std::array<SetupGoalText, 6> goalTexts{{
    {SetupGoal::media, "Photos and videos", "movie", "Large and old files"},
    {SetupGoal::downloads, "Downloads and installers", "download", ".dmg, .pkg, .xip, .iso"},
    {SetupGoal::caches, "App caches and logs", "cleaning_services", "Rebuilt by apps as needed"},
    {SetupGoal::dups, "Duplicate files", "file_copy", "Identical copies in different folders"},
    {SetupGoal::apps, "Apps I no longer use", "apps", "And files they left behind"},
    {SetupGoal::dev, "Developer tools", "terminal", "Xcode, simulators, Docker, node_modules"},
}};

struct SetupLevelText {
    CleanupLevel level;
    const char* label;
    const char* tag;
    const char* text;
};

constexpr std::array<SetupLevelText, 3> levelTexts{{
    {CleanupLevel::safe, "Only safe items", "",
     "Caches, logs and old installers that apps or macOS can rebuild or download again."},
    {CleanupLevel::balanced, "Balanced", "Recommended",
     "Safe items plus large, old and duplicate files for you to review."},
    {CleanupLevel::all, "Show me everything", "",
     "Also unused apps, leftovers and developer data. Every item still needs your review."},
}};

struct SetupRemindText {
    ReminderFrequency frequency;
    const char* label;
};

constexpr std::array<SetupRemindText, 3> remindTexts{{
    {ReminderFrequency::weekly, "Weekly"},
    {ReminderFrequency::monthly, "Monthly"},
    {ReminderFrequency::never, "Never"},
}};

}  // namespace

SetupFormModel::SetupFormModel(const SetupAnswers& answers) {
    // Walking the table, not the answers' set, keeps unticked goals in the list and the order
    // fixed.
    for (const SetupGoalText& row : goalTexts)
        goals.push_back({row.goal, QString::fromUtf8(row.label), QString::fromUtf8(row.icon),
                         QString::fromUtf8(row.hint), answers.goals.contains(row.goal)});
    for (const SetupLevelText& card : levelTexts)
        levels.push_back({card.level, QString::fromUtf8(card.label), QString::fromUtf8(card.tag),
                          QString::fromUtf8(card.text), answers.level == card.level});
    for (const SetupRemindText& option : remindTexts)
        reminds.push_back(
            {option.frequency, QString::fromUtf8(option.label), answers.remind == option.frequency});
    // No goals gives the default-order sentence, one gives "1 area will be shown first on the
    // Overview.", and three begin with "3 areas".
    const std::size_t chosen = answers.goals.size();
    // A plain decimal count, never the locale's digits.
    setupNote = chosen == 0 ? QStringLiteral("Nothing chosen: all sections are shown in the default order.")
                            : QString::number(chosen) +
                                  (chosen == 1 ? QStringLiteral(" area") : QStringLiteral(" areas")) +
                                  QStringLiteral(" will be shown first on the Overview.");
}

}  // namespace mvcore
