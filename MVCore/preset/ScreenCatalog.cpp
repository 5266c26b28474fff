/*
 * Holds a fixed table of preset screens and answers queries over it. The table is built on the
 * first call of all(), and the dark copies, the groups and the lookup by identifier are each
 * derived from it on request. An entry's group is worked out from its identifier and not stored,
 * so the choice of identifier alone decides where a new screen is listed. The live screens sit in
 * a separate table with a type of their own, which the grouping and the lookup do not search.
 */
#include "MVCore/preset/ScreenCatalog.h"

#include <algorithm>

namespace mvcore::preset {

// The test is case-sensitive and looks at one character: "S13" is in states and "R10" in compact,
// while "01b" starts with a digit and falls through to main. Theme and width play no part, so a
// new identifier starting with S, D or R joins that group whatever the entry shows.
ScreenGroup ScreenEntry::group() const {
    if (id.startsWith(u'S')) return ScreenGroup::states;
    if (id.startsWith(u'D')) return ScreenGroup::dark;
    if (id.startsWith(u'R')) return ScreenGroup::compact;
    return ScreenGroup::main;
}

// The identifier stays the same, so the copy remains in its group: "R1" in the dark theme is still
// compact, not dark. Code that mixes copies with the originals can't tell them apart by identifier
// alone.
ScreenEntry ScreenEntry::with(ScreenTheme newTheme) const {
    ScreenEntry copy = *this;
    copy.theme = newTheme;
    return copy;
}

LiveOnlyScreenEntry LiveOnlyScreenEntry::with(ScreenTheme newTheme) const {
    LiveOnlyScreenEntry copy = *this;
    copy.theme = newTheme;
    return copy;
}

namespace ScreenCatalog {

namespace {

using P = ScreenPreset;

// These three helpers fix theme and width, so a row in the table states only what differs. The
// window height is not given here because the entry derives it from the width.
ScreenEntry lightWide(const char* id, const char* title, ScreenPreset preset) {
    return ScreenEntry{.id = id, .title = title, .preset = preset, .theme = ScreenTheme::light, .windowWidth = 1440};
}

ScreenEntry darkWide(const char* id, const char* title, ScreenPreset preset) {
    return ScreenEntry{.id = id, .title = title, .preset = preset, .theme = ScreenTheme::dark, .windowWidth = 1440};
}

// The compact rows differ from the wide ones in width alone; the theme stays light.
ScreenEntry lightCompact(const char* id, const char* title, ScreenPreset preset) {
    return ScreenEntry{.id = id, .title = title, .preset = preset, .theme = ScreenTheme::light, .windowWidth = 1100};
}

// The order is the catalog's own, not sorted: "17b" follows "18b", "S17"
// follows "S19", and "S13" shows the history like "16".
std::vector<ScreenEntry> buildCatalog() {
    // Both grouped() and allDark() pass this order on, so moving a row changes their results too.
    // Identifiers must stay unique, because entry() stops at the first match and a second row with
    // the same one could not be reached through it. Presets may repeat: P::overviewDone serves
    // "03b", "D1" and "R1", which differ in theme or width.
    return {
        lightWide("01", "Welcome", P::welcome),
        lightWide("01b", "Setup questions - empty", P::setup),
        lightWide("01c", "Setup questions - answered", P::setupFilled),
        lightWide("01d", "Skip Setup from Welcome", P::overviewSkipped),
        lightWide("01e", "Setup questions - run again from Settings", P::setupRerun),
        lightWide("02a", "File access - before", P::accessBefore),
        lightWide("02b", "File access - waiting for System Settings", P::accessWaiting),
        lightWide("02c", "File access - after", P::accessAfter),
        lightWide("03a", "Overview - first launch", P::overviewFirst),
        lightWide("03b", "Overview - after scan", P::overviewDone),
        lightWide("03c", "Overview - shaped by setup answers", P::overviewFocused),
        lightWide("04", "Scanning", P::scanning),
        lightWide("05a", "Scan summary", P::summary),
        lightWide("06", "Cleanup - caches and logs", P::cleanup),
        lightWide("06b", "Cleanup - item excluded from scans", P::cleanupExcluded),
        lightWide("07a", "Large & old files", P::large),
        lightWide("07b", "Large files - context menu", P::largeMenu),
        lightWide("08", "Duplicates", P::dups),
        lightWide("09a", "Applications - app selected", P::apps),
        lightWide("09b", "Applications - app is running", P::appsRunning),
        lightWide("09c", "Applications - app excluded", P::appsExcluded),
        lightWide("10", "Applications > Leftovers", P::leftovers),
        lightWide("11", "Developer files", P::dev),
        lightWide("12a", "Disk analysis - top level", P::analysis),
        lightWide("12b", "Disk analysis - drill-down", P::analysisDrill),
        lightWide("13a", "Confirmation", P::confirm),
        lightWide("13b", "Confirmation - list expanded", P::confirmExpanded),
        lightWide("13c", "Permanent deletion", P::permanent),
        lightWide("14", "Cleanup in progress", P::progress),
        lightWide("15a", "Result - success", P::resultSuccess),
        lightWide("15b", "Result - partial failure", P::resultPartial),
        lightWide("15c", "Result - stopped", P::resultStopped),
        lightWide("16", "History", P::history),
        lightWide("17", "Settings", P::settings),
        lightWide("17c", "Settings - add exclusion", P::settingsOpenpanel),
        lightWide("18a", "Scan reminder - notification", P::reminder),
        lightWide("18b", "Scan reminder - opened", P::reminderOpened),
        lightWide("17b", "Settings - exclusions", P::settingsExcluded),
        lightWide("S01", "Loading", P::cleanupLoading),
        lightWide("S02", "Section before the first scan", P::cleanupNoscan),
        lightWide("S03", "No search results", P::largeNoresults),
        lightWide("S04", "Nothing to clean", P::cleanupEmpty),
        lightWide("S05", "Empty list - no duplicates", P::dupsEmpty),
        lightWide("S06", "Limited access", P::overviewLimited),
        lightWide("S07", "Scan cancelled", P::overviewCancelled),
        lightWide("S08", "Access error - unreadable folder", P::analysisLimited),
        lightWide("S09", "Rows not scanned in a list", P::cleanupLimited),
        lightWide("S10", "File only in iCloud", P::largeCloud),
        lightWide("S11", "Results out of date", P::overviewStale),
        lightWide("S12", "Out-of-date results at confirmation", P::confirmStale),
        lightWide("S13", "File gone since the scan", P::history),
        lightWide("S14", "History - empty", P::historyEmpty),
        lightWide("S15", "No exclusions", P::settingsNoexcl),
        lightWide("S16", "Section empty because of exclusions", P::cleanupAllexcluded),
        lightWide("S18", "Developer files all excluded", P::devAllexcluded),
        lightWide("S19", "Settings after skipping setup", P::settingsSkipped),
        lightWide("S17", "Exclusion removed", P::settingsRestored),

        darkWide("D1", "Overview - dark", P::overviewDone),
        darkWide("D2", "Scan summary - dark", P::summary),
        darkWide("D3", "Duplicates - dark", P::dups),
        darkWide("D4", "Setup questions - dark", P::setupFilled),
        darkWide("D5", "Item excluded - dark", P::cleanupExcluded),
        darkWide("D6", "Settings - exclusions - dark", P::settingsExcluded),

        lightCompact("R1", "Overview", P::overviewDone),
        lightCompact("R2", "Cleanup", P::cleanup),
        lightCompact("R3", "Large & old files", P::large),
        lightCompact("R4", "Duplicates", P::dups),
        lightCompact("R5", "Disk analysis", P::analysisDrill),
        lightCompact("R6", "Confirmation", P::confirmExpanded),
        lightCompact("R7", "Setup questions", P::setupFilled),
        lightCompact("R8", "Skip Setup → Overview", P::overviewSkipped),
        lightCompact("R9", "Item excluded", P::cleanupExcluded),
        lightCompact("R10", "Settings - exclusions", P::settingsExcluded),
    };
}

}  // namespace

const std::vector<ScreenEntry>& all() {
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference.
    static const std::vector<ScreenEntry> entries = buildCatalog();
    return entries;
}

std::vector<ScreenEntry> allDark() {
    std::vector<ScreenEntry> entries;
    entries.reserve(all().size());
    // Entries that are dark already are copied as they are, so the result is as long as the
    // catalog. It therefore shows some screens twice: the dark copy of "03b" has the same preset,
    // theme and width as "D1" and differs only in identifier and title.
    for (const ScreenEntry& entry : all()) entries.push_back(entry.with(ScreenTheme::dark));
    return entries;
}

// These entries carry no preset and so can't be rows of the main table; entry(u"OF1") finds
// nothing.
const std::vector<LiveOnlyScreenEntry>& liveOnly() {
    static const std::vector<LiveOnlyScreenEntry> entries{
        LiveOnlyScreenEntry{.id = "OF1", .title = "Old files - live fixture", .theme = ScreenTheme::light,
                            .windowWidth = 1440},
    };
    return entries;
}

// Returns fresh copies, leaving the shared light entries unchanged.
std::vector<LiveOnlyScreenEntry> liveOnlyDark() {
    std::vector<LiveOnlyScreenEntry> entries;
    for (const LiveOnlyScreenEntry& entry : liveOnly()) entries.push_back(entry.with(ScreenTheme::dark));
    return entries;
}

std::vector<ScreenGroupEntries> grouped() {
    std::vector<ScreenGroupEntries> groups;
    // Goes through the whole catalog once per group, which keeps catalog order within each group:
    // in main, "17b" still comes after "18b".
    for (const ScreenGroup group : allCases<ScreenGroup>()) {
        ScreenGroupEntries pair{.group = group};
        for (const ScreenEntry& entry : all()) {
            if (entry.group() == group) pair.entries.push_back(entry);
        }
        // Added even when no entry matched, so a caller can rely on a pair for each group.
        groups.push_back(std::move(pair));
    }
    return groups;
}

// The comparison is exact and case-sensitive: "03b" is found, while "3b", "03B" and an empty
// identifier give no entry. The result is a copy, so changing it leaves the catalog as it was.
std::optional<ScreenEntry> entry(QStringView id) {
    const std::vector<ScreenEntry>& entries = all();
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const ScreenEntry& candidate) { return candidate.id == id; });
    if (found == entries.end()) return std::nullopt;
    return *found;
}

}  // namespace ScreenCatalog

}  // namespace mvcore::preset
