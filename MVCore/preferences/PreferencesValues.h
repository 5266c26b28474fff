// The values the preferences controller publishes and takes: its phase, the
// onboarding gate, the scan areas, the verdict on a remembered location, the
// saved scope that may be scanned, the background-scan intervals, and the
// first-run answers read back from the stored preferences.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "MVCore/foundation/RawValues.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/preferences/PreferencesFailure.h"
#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"

namespace mvcore {

// The engine's verdict on one remembered root or exclusion.
struct LiveLocationCheck {
    enum class Kind : std::uint8_t { root, exclusion };

    Kind kind = Kind::root;
    mvengine::RememberedLocation location;
    mvengine::LocationValidity validity = mvengine::LocationValidity::Unavailable;

    // "root:" or "exclusion:", then the stored path.
    QString id() const;
    // Every verdict but an unchanged candidate needs the user.
    bool needsReview() const;
    // The row text.
    QString message() const;
    // The row text after what the location is and its path, for a text
    // that stands away from the row: "Scan folder /home/u/Photos: ...".
    QString namedMessage() const;

    bool operator==(const LiveLocationCheck&) const = default;
};

template <>
struct RawValueTable<LiveLocationCheck::Kind> {
    static constexpr RawValueCase<LiveLocationCheck::Kind> cases[] = {
        {LiveLocationCheck::Kind::root, "root"},
        {LiveLocationCheck::Kind::exclusion, "exclusion"},
    };
};

// What the controller is doing with the store.
struct PreferencesIdle {  // created, nothing loaded yet
    bool operator==(const PreferencesIdle&) const = default;
};
struct PreferencesLoading {
    bool operator==(const PreferencesLoading&) const = default;
};
struct PreferencesReady {  // a snapshot is loaded and no work is in flight
    bool operator==(const PreferencesReady&) const = default;
};
struct PreferencesSaving {
    bool operator==(const PreferencesSaving&) const = default;
};
struct PreferencesValidating {  // the saved locations are being checked again
    bool operator==(const PreferencesValidating&) const = default;
};
struct PreferencesFailed {
    PreferencesFailed() = default;
    explicit PreferencesFailed(PreferencesFailure failure, std::optional<LiveLocationCheck> location = std::nullopt)
        : failure(failure), location(std::move(location)) {}

    PreferencesFailure failure = PreferencesFailure::unavailable;
    // The saved location found at fault when a scan's start was refused for
    // one, so that the failure names it.
    std::optional<LiveLocationCheck> location;
    bool operator==(const PreferencesFailed&) const = default;
};
using PreferencesPhase = std::variant<PreferencesIdle, PreferencesLoading, PreferencesReady,
                                      PreferencesSaving, PreferencesValidating, PreferencesFailed>;

// The failure's message, followed by the location at fault when it names one.
QString message(const PreferencesFailed& failed);

// What the main window shows first.
enum class LiveOnboardingGate : std::uint8_t { loading, welcome, shell };

template <>
struct RawValueTable<LiveOnboardingGate> {
    static constexpr RawValueCase<LiveOnboardingGate> cases[] = {
        {LiveOnboardingGate::loading, "loading"},
        {LiveOnboardingGate::welcome, "welcome"},
        {LiveOnboardingGate::shell, "shell"},
    };
};

// The gate a phase and snapshot call for, without the controller's memory
// of the gate it showed before: the first-run flow until onboarding is
// completed, the shell after a failure without a snapshot, loading
// otherwise.
LiveOnboardingGate resolveOnboardingGate(const PreferencesPhase& phase,
                                         const std::optional<mvengine::PreferencesSnapshot>& snapshot);

// The four scan areas; their raw texts are those of the engine's
// `scanScopeOf`.
enum class ScopeKey : std::uint8_t { home, apps, lib, ext };

template <>
struct RawValueTable<ScopeKey> {
    static constexpr RawValueCase<ScopeKey> cases[] = {
        {ScopeKey::home, "home"},
        {ScopeKey::apps, "apps"},
        {ScopeKey::lib, "lib"},
        {ScopeKey::ext, "ext"},
    };
};

// The saved scope that passed its check: the document revision it was
// checked at, the roots in custom-folders mode (none for the startup disk)
// and every exclusion.
struct LiveScopeCandidate {
    std::uint64_t revision = 0;
    std::vector<mvengine::RememberedLocation> roots;
    std::vector<mvengine::RememberedLocation> exclusions;

    bool operator==(const LiveScopeCandidate&) const = default;
};

// A location left out of scans, as the settings list it: the path as
// displayed ("~/Documents/Tax") and where the user excluded it ("Added in
// Settings", "Added from Cleanup").
struct Exclusion {
    QString path{};
    QString from{};

    bool operator==(const Exclusion&) const = default;
};

// The settings the preset mode keeps in its settings store: the theme, the
// first-run answers, whether setup was skipped, the number of days after
// which scan results count as stale, and the exclusions.
struct SettingsSnapshot {
    ThemePreference theme = ThemePreference::light;
    SetupAnswers answers{};
    bool skippedSetup = false;
    std::int64_t staleDays = 7;
    std::vector<Exclusion> exclusions{};

    // The settings' fixed choices of `staleDays`: 3, 7, 14, 30, in that
    // order, made once.
    static const std::vector<int>& staleDayOptions();

    bool operator==(const SettingsSnapshot&) const = default;
};

// The offered background-scan intervals; the value is the number of hours.
enum class BackgroundScanInterval : std::uint32_t {
    hourly = 1,
    everyTwoHours = 2,
    everyFourHours = 4,
    everyEightHours = 8,
    daily = 24,
};

// The first-run answers the stored preferences hold: unknown goal texts are
// skipped and repeats collapse, an unknown level reads as balanced, an
// unknown reminder as monthly.
SetupAnswers setupAnswers(const mvengine::Preferences& preferences);

}  // namespace mvcore
