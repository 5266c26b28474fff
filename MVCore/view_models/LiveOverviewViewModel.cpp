/*
 * Turns the store's current state into the overview screen's value: a row of totals for each shown
 * section, the claimed total, the scan button with the reason it is blocked, and the cards and
 * banners around them. For a row, `totals` first asks the section's own view model for its phase
 * and reads the section's result only when that phase is `results`; otherwise a short status text
 * takes its place. The store is only read, and the constructor's body builds on fields its
 * initialiser list has set, such as `scanning` and `sections`.
 */
#include "MVCore/view_models/LiveOverviewViewModel.h"

#include <set>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveCleanupViewModel.h"
#include "MVCore/view_models/LiveDeveloperViewModel.h"
#include "MVCore/view_models/LiveDuplicatesViewModel.h"
#include "MVCore/view_models/LiveLargeViewModel.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVCore/view_models/SectionViewModels.h"
#include "MVCore/view_models/SetupFocus.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;
using SectionViewModels::count;
using SectionViewModels::counted;

namespace {

// The four texts of a row's totals.
struct RowTotals {
    QString found{};
    QString foundCount{};
    QString selected{};
    QString selectedCount{};
};

// The status takes the place of the count, with dashes for both sizes: a running scan reads "-",
// "Scanning…", "-" and an empty text.
RowTotals withoutResults(const QString& foundCount) {
    return RowTotals{
        .found = u"-"_s, .foundCount = foundCount, .selected = u"-"_s, .selectedCount = QString()};
}

// The starting point for a section with results; only `cleanupTotals` replaces the "None", as the
// other sections' selections are not read here.
RowTotals unselected(QString found, QString foundCount) {
    return RowTotals{.found = std::move(found),
                     .foundCount = std::move(foundCount),
                     .selected = u"None"_s,
                     .selectedCount = {}};
}

QString items(std::uint64_t n) {
    return counted(n, u" item"_s, u" items"_s);
}

template <class Model>
const auto* readyResult(const Model& model) {
    // Null in every phase but `Ready`. The pointer leads into the model's own phase, so it must
    // not be kept beyond a change of that phase.
    const auto* ready = std::get_if<typename Model::Phases::Ready>(&model.phase());
    return ready ? &ready->result : nullptr;
}

RowTotals developerTotals(const LiveAppStore& store) {
    const mvengine::DeveloperFilesResult* result = readyResult(store.developer());
    if (!result) return withoutResults(u"Unavailable"_s);
    // Either count above zero makes the total a lower bound, so one of them is enough to put "At
    // least" before it.
    const bool mayBeShort = result->unmeasured > 0 || result->omitted > 0;
    return unselected(
        (mayBeShort ? u"At least "_s : QString()) + MVFormat::size(ByteSize{result->totalAllocatedBytes}),
        items(result->matched));
}

RowTotals largeTotals(const LiveAppStore& store) {
    const mvengine::LargeOldResult* result = readyResult(store.large());
    if (!result) return withoutResults(u"Unavailable"_s);
    ByteSize listed;
    // The size is added up from the listed rows alone, while the count below is `matched`. Rows of
    // 80 MB and 60 MB with `omitted` at 5 give a size of 140 MB marked "At least".
    for (const mvengine::LargeOldRow& row : result->items) listed += ByteSize{row.allocatedBytes};
    return unselected((result->omitted > 0 ? u"At least "_s : QString()) + MVFormat::size(listed),
                      items(result->matched));
}

RowTotals duplicateTotals(const LiveAppStore& store) {
    const mvengine::DuplicatesResult* result = readyResult(store.duplicates());
    if (!result) return withoutResults(u"Unavailable"_s);
    return unselected(u"Up to "_s + MVFormat::size(ByteSize{result->redundantAllocatedBytes}),
                      counted(result->matchedGroups, u" group"_s, u" groups"_s));
}

RowTotals cleanupTotals(const LiveAppStore& store) {
    const LiveCleanupModel& cleanup = store.cleanup();
    const std::vector<mvengine::CleanupCandidate> candidates = cleanup.candidates();
    ByteSize all;
    ByteSize chosen;
    std::uint64_t chosenCount = 0;
    for (const mvengine::CleanupCandidate& candidate : candidates) {
        all += ByteSize{candidate.allocatedBytes};
        // Selected ids count only through a current candidate, so an id without one adds nothing.
        // Candidates of 300, 200 and 100 bytes with the last two selected give 600 found, 300
        // selected and a count of 2.
        if (!cleanup.selection().contains(candidate.itemId)) continue;
        chosen += ByteSize{candidate.allocatedBytes};
        ++chosenCount;
    }
    RowTotals totals = unselected(MVFormat::size(all), items(candidates.size()));
    // Decided by the count and not the bytes, so that selected items of zero bytes still show as a
    // selection.
    if (chosenCount > 0) {
        totals.selected = MVFormat::size(chosen);
        totals.selectedCount = items(chosenCount);
    }
    return totals;
}

RowTotals phaseTotals(LiveSectionPhase phase) {
    switch (phase) {
        case LiveSectionPhase::scanning: return withoutResults(u"Scanning\u2026"_s);
        case LiveSectionPhase::notScanned: return withoutResults(u"Not scanned"_s);
        case LiveSectionPhase::incomplete: return withoutResults(u"Scan incomplete"_s);
        case LiveSectionPhase::finding: return withoutResults(u"Finding\u2026"_s);
        case LiveSectionPhase::failed: return withoutResults(u"Unavailable"_s);
        case LiveSectionPhase::empty: return withoutResults(u"Nothing found"_s);
        // `totals` does not pass this phase here, since it calls the section's own function for
        // it; the empty texts below only complete the switch.
        case LiveSectionPhase::results: break;
    }
    return {};
}

// What the last scan found in a section, by the section's phase.
RowTotals totals(Route route, const LiveAppStore& store) {
    // Each case sets the phase and the matching function together, so `results` is not null when
    // the last line calls it. A new section needs both; a route without a case gets four empty
    // texts.
    LiveSectionPhase phase = LiveSectionPhase::notScanned;
    RowTotals (*results)(const LiveAppStore&) = nullptr;
    switch (route) {
        case Route::cleanup:
            phase = LiveCleanupViewModel::phase(store);
            results = cleanupTotals;
            break;
        case Route::large:
            phase = LiveLargeViewModel::phase(store);
            results = largeTotals;
            break;
        case Route::dups:
            phase = LiveDuplicatesViewModel::phase(store);
            results = duplicateTotals;
            break;
        case Route::dev:
            phase = LiveDeveloperViewModel::phase(store);
            results = developerTotals;
            break;
        default: return {};
    }
    return phase == LiveSectionPhase::results ? results(store) : phaseTotals(phase);
}

std::vector<OverviewModuleRow> sectionRows(const LiveAppStore& store) {
    std::set<SetupGoal> goals;
    if (const LivePreferencesController* preferences = store.preferences()) {
        if (const std::optional<SetupAnswers> answers = preferences->setupAnswers()) goals = answers->goals;
    }
    std::set<Route> focus;
    // Two goals with the same route mark one row; without preferences or answers the set stays
    // empty and no row is marked.
    for (const SetupGoal goal : goals) focus.insert(SetupFocus::route(goal));

    std::vector<OverviewModuleRow> rows;
    for (const OverviewViewModel::ModuleDef& def : OverviewViewModel::defs) {
        if (!LiveShellViewModel::overviewRoutes().contains(def.route)) continue;
        RowTotals texts = totals(def.route, store);
        rows.push_back(OverviewModuleRow{.route = def.route,
                                         .name = QString::fromUtf8(def.name),
                                         .icon = QString::fromUtf8(def.icon),
                                         .desc = QString::fromUtf8(def.desc),
                                         .found = std::move(texts.found),
                                         .foundCount = std::move(texts.foundCount),
                                         .selected = std::move(texts.selected),
                                         .selectedCount = std::move(texts.selectedCount),
                                         .isFocus = focus.contains(def.route)});
    }
    return SetupFocus::ordered<OverviewModuleRow>(rows, goals,
                                                  [](const OverviewModuleRow& row) { return row.route; });
}

std::optional<QString> claimedTotal(const LiveAppStore& store) {
    const auto* ready = std::get_if<LiveClaimsModel::Phases::Ready>(&store.claims().phase());
    const std::optional<QString>& session = store.state().sessionID();
    // A claims result belongs to one scan session, so the result of another session is withheld
    // until the claims are ready for the current one.
    if (!ready || !session || ready->session != *session) return std::nullopt;
    // Counted before an exclusion took items out of the sections, the total
    // would count them still: it is not shown until the exclusion is undone
    // or the next scan counts again.
    if (store.sectionsHideExcluded()) return std::nullopt;
    return (ready->result.complete ? QString() : u"At least "_s) +
           MVFormat::size(ByteSize{ready->result.overviewBytes});
}

// The first check that holds gives the text, so their order decides what the user reads when
// several apply. An enabled button and a running scan need no reason, and the last text covers
// whatever no earlier check explains.
std::optional<QString> scanBlockedReason(const LiveAppStore& store, bool enabled) {
    if (enabled || store.isScanning()) return std::nullopt;
    if (store.preparing()) return u"Preparing the selected folders\u2026"_s;
    if (store.isChoosingFolders()) return u"Finish choosing folders in the open window."_s;
    if (store.isSheetBusy()) return u"Finish the open dialog before scanning."_s;
    if (const LivePreferencesController* preferences = store.preferences()) {
        for (const LiveLocationCheck& check : preferences->scopeChecks()) {
            if (check.validity != mvengine::LocationValidity::UnchangedCandidate) {
                return u"Review the selected folders in Settings before scanning."_s;
            }
        }
    }
    return u"Scanning is unavailable until settings finish loading or are fixed."_s;
}

std::optional<QString> progressLine(const LiveScanState& state) {
    const std::optional<LiveScanState::Counters> counters = state.counters();
    if (!counters) return std::nullopt;
    QString line = count(counters->files) + u" files counted"_s;
    // The byte count may be absent while files are already counted; the line then ends after
    // "files counted".
    if (counters->allocatedBytes) {
        line += u" \u00b7 "_s + MVFormat::size(ByteSize{*counters->allocatedBytes}) + u" so far"_s;
    }
    return line;
}

LiveScanBanner notice(const StaleBannerText& text) {
    return LiveScanBanner{.tone = Tone::warn, .icon = u"schedule"_s, .title = text.title, .text = text.text};
}

}  // namespace

// `mvcore::` before `claimedTotal` and, in the body, before `progressLine` and `scanBlockedReason`
// reaches the functions above, because the members of the same names hide them here.
LiveOverviewViewModel::LiveOverviewViewModel(const LiveAppStore& store)
    : disk(store),
      scanPaths(store.selectedPaths()),
      scanning(store.isScanning()),
      sections(sectionRows(store)),
      claimedTotal(mvcore::claimedTotal(store)),
      claimedNote(
          u"Cleanup, developer files, app leftovers, Large & Old Files and Duplicates together, each file "
          u"counted "
          u"once."_s),
      sectionsNote(
          u"Sizes are estimates in allocated bytes, and the same file can appear in more than one section, "
          u"so they "
          u"are not added up here. When shown, the claimed total counts each file once. Space is freed only "
          u"after "
          u"items leave the Trash."_s) {
    const LiveScanState& state = store.state();
    if (scanning) {
        scanLabel = u"Scanning\u2026"_s;
        canPerformPrimaryAction = false;
        progressLine = mvcore::progressLine(state);
    } else {
        scanLabel = SectionViewModels::scanButtonLabel(store.isStartupDisk());
        canPerformPrimaryAction = store.canStartScan();
    }
    // Has to follow the branches above, which set `canPerformPrimaryAction`: the reason must match
    // the button as it is shown.
    scanBlockedReason = mvcore::scanBlockedReason(store, canPerformPrimaryAction);

    const std::optional<mvengine::ScanTerminal>& terminal = state.terminal();
    const bool completed = terminal && std::holds_alternative<mvengine::ScanTerminalCompleted>(*terminal);
    const bool cancelled = terminal && std::holds_alternative<mvengine::ScanTerminalCancelled>(*terminal);
    const std::optional<RestoredScanPresentation> restored = store.restoredPresentation();
    // While no scan runs, only a completed or a restored scan replaces the card. After a cancelled
    // scan with nothing restored it shows with "No results yet"; when no scan has ended at all,
    // the title is "No scan yet".
    showsEmptyCard = !scanning && !completed && !restored;
    emptyTitle = cancelled ? u"No results yet"_s : u"No scan yet"_s;
    emptyMessage =
        store.isStartupDisk()
            ? u"Scan the startup disk. External drives are not included. Unreadable and excluded "
              u"locations are reported. Nothing is changed or removed during a scan."_s
            : u"A scan reads file sizes and dates in the selected folders. Nothing is changed or removed "
              u"during a scan."_s;

    if (restored) {
        restoredCard = restored->overview;
        if (restored->banner) restoredBanner = notice(*restored->banner);
    }
    // The stale check is made only for a completed scan; a restored one brings its own banner,
    // kept apart in `restoredBanner`.
    if (completed) {
        if (const std::optional<StaleBannerText> stale = LiveStaleBanner::make(store))
            staleBanner = notice(*stale);
    }
    // One marked row is enough for the note, whose text is the same for any number of them; with
    // none it is not set.
    for (const OverviewModuleRow& row : sections) {
        if (!row.isFocus) continue;
        focusNote = u"Sections you chose during setup are shown first. Change them in Settings."_s;
        break;
    }
}

}  // namespace mvcore
