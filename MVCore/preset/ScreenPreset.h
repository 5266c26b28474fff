// The named situations the preset mode can show, and the theme and window
// height a screen of it is shown with. A preset is picked by its raw value
// (the case name in kebab case, "cleanup-noscan") from the catalog or the
// launch options; the preset state sets itself up from it.
#pragma once

#include <cstdint>

#include "MVCore/foundation/RawValues.h"

namespace mvcore::preset {

// Gives each demo situation and theme a compile-time identity and ties it to the text that names
// it. The enums hold bare identities in one byte; the RawValueTable specialisations pair each
// enumerator with its text, so a situation lives in two places and a new one needs both an
// enumerator and a row. The compiler does not report an enumerator without a row. The height
// function stands apart from both enums and depends on the window width alone. Nothing here holds
// mutable state.
enum class ScreenPreset : std::uint8_t {
    welcome,
    setup,
    setupFilled,
    overviewSkipped,
    setupRerun,
    accessBefore,
    accessWaiting,
    accessAfter,
    overviewFirst,
    overviewDone,
    overviewFocused,
    scanning,
    summary,
    cleanup,
    cleanupExcluded,
    large,
    largeMenu,
    dups,
    apps,
    appsRunning,
    appsExcluded,
    leftovers,
    dev,
    analysis,
    analysisDrill,
    confirm,
    confirmExpanded,
    permanent,
    progress,
    resultSuccess,
    resultPartial,
    resultStopped,
    history,
    settings,
    settingsOpenpanel,
    reminder,
    reminderOpened,
    settingsExcluded,
    cleanupLoading,
    cleanupNoscan,
    largeNoresults,
    cleanupEmpty,
    dupsEmpty,
    overviewLimited,
    overviewCancelled,
    analysisLimited,
    cleanupLimited,
    largeCloud,
    overviewStale,
    confirmStale,
    historyEmpty,
    settingsNoexcl,
    cleanupAllexcluded,
    devAllexcluded,
    settingsSkipped,
    settingsRestored,
};

// The theme is chosen separately from the situation: no enumerator or row ties a preset to light
// or dark.
enum class ScreenTheme : std::uint8_t { light, dark };

// The height that goes with a window width: the compact width of 1100 is
// shown 760 high, every other width 960.
constexpr std::int64_t screenWindowHeight(std::int64_t windowWidth) {
    // Only an exact 1100 counts as compact: 1099 and 1101 both give 960, and so do zero and
    // negative widths, since no range is checked.
    return windowWidth == 1100 ? 760 : 960;
}

}  // namespace mvcore::preset

namespace mvcore {

// The specialisation stands in mvcore and not in mvcore::preset, because a template can be
// specialised only in a namespace that encloses it.
template <>
struct RawValueTable<preset::ScreenPreset> {
    using P = preset::ScreenPreset;
    // A hyphen goes only where the enumerator has a capital: settingsOpenpanel becomes
    // "settings-openpanel", not "settings-open-panel". The rows stand in the order of the
    // enumerators, and no enumerator or text occurs twice, so a lookup in either direction has one
    // answer.
    static constexpr RawValueCase<P> cases[] = {
        {P::welcome, "welcome"},
        {P::setup, "setup"},
        {P::setupFilled, "setup-filled"},
        {P::overviewSkipped, "overview-skipped"},
        {P::setupRerun, "setup-rerun"},
        {P::accessBefore, "access-before"},
        {P::accessWaiting, "access-waiting"},
        {P::accessAfter, "access-after"},
        {P::overviewFirst, "overview-first"},
        {P::overviewDone, "overview-done"},
        {P::overviewFocused, "overview-focused"},
        {P::scanning, "scanning"},
        {P::summary, "summary"},
        {P::cleanup, "cleanup"},
        {P::cleanupExcluded, "cleanup-excluded"},
        {P::large, "large"},
        {P::largeMenu, "large-menu"},
        {P::dups, "dups"},
        {P::apps, "apps"},
        {P::appsRunning, "apps-running"},
        {P::appsExcluded, "apps-excluded"},
        {P::leftovers, "leftovers"},
        {P::dev, "dev"},
        {P::analysis, "analysis"},
        {P::analysisDrill, "analysis-drill"},
        {P::confirm, "confirm"},
        {P::confirmExpanded, "confirm-expanded"},
        {P::permanent, "permanent"},
        {P::progress, "progress"},
        {P::resultSuccess, "result-success"},
        {P::resultPartial, "result-partial"},
        {P::resultStopped, "result-stopped"},
        {P::history, "history"},
        {P::settings, "settings"},
        {P::settingsOpenpanel, "settings-openpanel"},
        {P::reminder, "reminder"},
        {P::reminderOpened, "reminder-opened"},
        {P::settingsExcluded, "settings-excluded"},
        {P::cleanupLoading, "cleanup-loading"},
        {P::cleanupNoscan, "cleanup-noscan"},
        {P::largeNoresults, "large-noresults"},
        {P::cleanupEmpty, "cleanup-empty"},
        {P::dupsEmpty, "dups-empty"},
        {P::overviewLimited, "overview-limited"},
        {P::overviewCancelled, "overview-cancelled"},
        {P::analysisLimited, "analysis-limited"},
        {P::cleanupLimited, "cleanup-limited"},
        {P::largeCloud, "large-cloud"},
        {P::overviewStale, "overview-stale"},
        {P::confirmStale, "confirm-stale"},
        {P::historyEmpty, "history-empty"},
        {P::settingsNoexcl, "settings-noexcl"},
        {P::cleanupAllexcluded, "cleanup-allexcluded"},
        {P::devAllexcluded, "dev-allexcluded"},
        {P::settingsSkipped, "settings-skipped"},
        {P::settingsRestored, "settings-restored"},
    };
};

// Kept in step with ScreenTheme by hand, like the table above: a third theme would need its own
// row here.
template <>
struct RawValueTable<preset::ScreenTheme> {
    static constexpr RawValueCase<preset::ScreenTheme> cases[] = {
        {preset::ScreenTheme::light, "light"},
        {preset::ScreenTheme::dark, "dark"},
    };
};

}  // namespace mvcore
