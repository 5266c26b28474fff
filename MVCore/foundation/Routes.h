// The screens navigation can show and the user's first-run setup answers.
// Every enumeration here has text raw values equal to its case names.
#pragma once

#include <QLatin1StringView>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <set>
#include <span>

namespace mvcore {

enum class Route : std::uint8_t {
    welcome,
    setup,
    access,
    overview,
    scanning,
    summary,
    cleanup,
    large,
    dups,
    apps,
    dev,
    analysis,
    history,
    oldFiles,
    settings,
};

std::span<const Route> allRoutes();
QLatin1StringView rawValue(Route route);
std::optional<Route> routeFromRawValue(QStringView text);
// True for the three pages of the first-run flow.
bool isOnboarding(Route route);

enum class ThemePreference : std::uint8_t { light, dark, system };

std::span<const ThemePreference> allThemePreferences();
QLatin1StringView rawValue(ThemePreference theme);
std::optional<ThemePreference> themePreferenceFromRawValue(QStringView text);

enum class SetupGoal : std::uint8_t { media, downloads, caches, dups, apps, dev };

std::span<const SetupGoal> allSetupGoals();
QLatin1StringView rawValue(SetupGoal goal);
std::optional<SetupGoal> setupGoalFromRawValue(QStringView text);

enum class CleanupLevel : std::uint8_t { safe, balanced, all };

std::span<const CleanupLevel> allCleanupLevels();
QLatin1StringView rawValue(CleanupLevel level);
std::optional<CleanupLevel> cleanupLevelFromRawValue(QStringView text);

enum class ReminderFrequency : std::uint8_t { weekly, monthly, never };

std::span<const ReminderFrequency> allReminderFrequencies();
QLatin1StringView rawValue(ReminderFrequency frequency);
std::optional<ReminderFrequency> reminderFrequencyFromRawValue(QStringView text);

struct SetupAnswers {
    std::set<SetupGoal> goals{};  // a set, without order
    CleanupLevel level = CleanupLevel::balanced;
    ReminderFrequency remind = ReminderFrequency::monthly;

    // No goals, balanced, monthly.
    static const SetupAnswers defaults;

    // Removes the goal when the answers hold it, adds it otherwise.
    void toggle(SetupGoal goal);

    bool operator==(const SetupAnswers&) const = default;
};

inline const SetupAnswers SetupAnswers::defaults{};

}  // namespace mvcore
