#include "MVCore/foundation/Routes.h"

#include "MVCore/foundation/RawValues.h"

namespace mvcore {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr RawValueCase<Route> routeCases[] = {
    {Route::welcome, "welcome"_L1},   {Route::setup, "setup"_L1},       {Route::access, "access"_L1},
    {Route::overview, "overview"_L1}, {Route::scanning, "scanning"_L1}, {Route::summary, "summary"_L1},
    {Route::cleanup, "cleanup"_L1},   {Route::large, "large"_L1},       {Route::dups, "dups"_L1},
    {Route::apps, "apps"_L1},         {Route::dev, "dev"_L1},           {Route::analysis, "analysis"_L1},
    {Route::history, "history"_L1},   {Route::oldFiles, "oldFiles"_L1}, {Route::settings, "settings"_L1},
};
constexpr auto routes = casesOf(routeCases);

constexpr RawValueCase<ThemePreference> themeCases[] = {
    {ThemePreference::light, "light"_L1},
    {ThemePreference::dark, "dark"_L1},
    {ThemePreference::system, "system"_L1},
};
constexpr auto themes = casesOf(themeCases);

constexpr RawValueCase<SetupGoal> goalCases[] = {
    {SetupGoal::media, "media"_L1}, {SetupGoal::downloads, "downloads"_L1}, {SetupGoal::caches, "caches"_L1},
    {SetupGoal::dups, "dups"_L1},   {SetupGoal::apps, "apps"_L1},           {SetupGoal::dev, "dev"_L1},
};
constexpr auto goals = casesOf(goalCases);

constexpr RawValueCase<CleanupLevel> levelCases[] = {
    {CleanupLevel::safe, "safe"_L1},
    {CleanupLevel::balanced, "balanced"_L1},
    {CleanupLevel::all, "all"_L1},
};
constexpr auto levels = casesOf(levelCases);

constexpr RawValueCase<ReminderFrequency> frequencyCases[] = {
    {ReminderFrequency::weekly, "weekly"_L1},
    {ReminderFrequency::monthly, "monthly"_L1},
    {ReminderFrequency::never, "never"_L1},
};
constexpr auto frequencies = casesOf(frequencyCases);

}  // namespace

std::span<const Route> allRoutes() {
    return routes;
}
QLatin1StringView rawValue(Route route) {
    return rawValueIn(routeCases, route);
}
std::optional<Route> routeFromRawValue(QStringView text) {
    return caseForRawValue(routeCases, text);
}
bool isOnboarding(Route route) {
    return route == Route::welcome || route == Route::setup || route == Route::access;
}

std::span<const ThemePreference> allThemePreferences() {
    return themes;
}
QLatin1StringView rawValue(ThemePreference theme) {
    return rawValueIn(themeCases, theme);
}
std::optional<ThemePreference> themePreferenceFromRawValue(QStringView text) {
    return caseForRawValue(themeCases, text);
}

std::span<const SetupGoal> allSetupGoals() {
    return goals;
}
QLatin1StringView rawValue(SetupGoal goal) {
    return rawValueIn(goalCases, goal);
}
std::optional<SetupGoal> setupGoalFromRawValue(QStringView text) {
    return caseForRawValue(goalCases, text);
}

std::span<const CleanupLevel> allCleanupLevels() {
    return levels;
}
QLatin1StringView rawValue(CleanupLevel level) {
    return rawValueIn(levelCases, level);
}
std::optional<CleanupLevel> cleanupLevelFromRawValue(QStringView text) {
    return caseForRawValue(levelCases, text);
}

std::span<const ReminderFrequency> allReminderFrequencies() {
    return frequencies;
}
QLatin1StringView rawValue(ReminderFrequency frequency) {
    return rawValueIn(frequencyCases, frequency);
}
std::optional<ReminderFrequency> reminderFrequencyFromRawValue(QStringView text) {
    return caseForRawValue(frequencyCases, text);
}

void SetupAnswers::toggle(SetupGoal goal) {
    if (goals.erase(goal) == 0) goals.insert(goal);
}

}  // namespace mvcore
