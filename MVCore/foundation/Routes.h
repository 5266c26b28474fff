// The screens navigation can show and the user's first-run setup answers.
// Every enumeration here has text raw values equal to its case names
// (RawValues.h).
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "MVCore/foundation/RawValues.h"

namespace mvcore {

// A new route needs a row in the table below too. Without one, `rawValue` gives an empty text, and
// neither `fromRawValue` nor `allCases` can produce the route.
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

template <>
struct RawValueTable<Route> {
    // The rows' order is the order of `allCases<Route>()`. Lookup is exact: "oldFiles" finds its
    // route, "oldfiles" finds none.
    static constexpr RawValueCase<Route> cases[] = {
        {Route::welcome, "welcome"},   {Route::setup, "setup"},       {Route::access, "access"},
        {Route::overview, "overview"}, {Route::scanning, "scanning"}, {Route::summary, "summary"},
        {Route::cleanup, "cleanup"},   {Route::large, "large"},       {Route::dups, "dups"},
        {Route::apps, "apps"},         {Route::dev, "dev"},           {Route::analysis, "analysis"},
        {Route::history, "history"},   {Route::oldFiles, "oldFiles"}, {Route::settings, "settings"},
    };
};

// True for the three pages of the first-run flow.
bool isOnboarding(Route route);

enum class ThemePreference : std::uint8_t { light, dark, system };

template <>
struct RawValueTable<ThemePreference> {
    static constexpr RawValueCase<ThemePreference> cases[] = {
        {ThemePreference::light, "light"},
        {ThemePreference::dark, "dark"},
        {ThemePreference::system, "system"},
    };
};

enum class SetupGoal : std::uint8_t { media, downloads, caches, dups, apps, dev };

// Some texts here, such as "dups", are also raw values of `Route`, so a stored text is meaningful
// only together with the enumeration it is read as.
template <>
struct RawValueTable<SetupGoal> {
    static constexpr RawValueCase<SetupGoal> cases[] = {
        {SetupGoal::media, "media"}, {SetupGoal::downloads, "downloads"}, {SetupGoal::caches, "caches"},
        {SetupGoal::dups, "dups"},   {SetupGoal::apps, "apps"},           {SetupGoal::dev, "dev"},
    };
};

enum class CleanupLevel : std::uint8_t { safe, balanced, all };

template <>
struct RawValueTable<CleanupLevel> {
    static constexpr RawValueCase<CleanupLevel> cases[] = {
        {CleanupLevel::safe, "safe"},
        {CleanupLevel::balanced, "balanced"},
        {CleanupLevel::all, "all"},
    };
};

enum class ReminderFrequency : std::uint8_t { weekly, monthly, never };

template <>
struct RawValueTable<ReminderFrequency> {
    static constexpr RawValueCase<ReminderFrequency> cases[] = {
        {ReminderFrequency::weekly, "weekly"},
        {ReminderFrequency::monthly, "monthly"},
        {ReminderFrequency::never, "never"},
    };
};

struct SetupAnswers {
    // Iteration follows the enumerators' order, not the order of choosing: adding `dev` and then
    // `media` yields `media` first.
    std::set<SetupGoal> goals{};  // a set, without order
    // Named explicitly because a value-initialised `CleanupLevel` would be `safe`, the first
    // enumerator.
    CleanupLevel level = CleanupLevel::balanced;
    ReminderFrequency remind = ReminderFrequency::monthly;

    // No goals, balanced, monthly.
    static const SetupAnswers defaults;

    // Removes the goal when the answers hold it, adds it otherwise.
    void toggle(SetupGoal goal);

    // Compares the goals as sets, so answers reached by toggling in a different order are still
    // equal.
    bool operator==(const SetupAnswers&) const = default;
};

// Defined after the class because `SetupAnswers` is incomplete inside its own body; `inline` lets
// every source file that includes this header share one definition.
inline const SetupAnswers SetupAnswers::defaults{};

}  // namespace mvcore
