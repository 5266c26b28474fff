/*
 * Turns the store's state into the cleanup section's contents. One phase is worked out first, from
 * the scan and then from the cleanup model's listing, and it decides what follows: a message in
 * place of the list, a warning, or rows. The constructor takes the phase once and hands it to the
 * helpers, while the sidebar's badge computes it again for itself. Rows, totals and the bottom bar
 * combine the listing with the selection, both held by the cleanup model.
 */
#include "MVCore/view_models/LiveCleanupViewModel.h"

#include <set>
#include <string>
#include <utility>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/store/RestoredScanPresentation.h"
#include "MVCore/view_models/SectionViewModels.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;
using mvengine::CleanupCandidate;
using SectionViewModels::count;
using SectionViewModels::counted;
using Flows = LiveCleanupModel::Flows;

namespace {

// The candidates of the cleanup model's listing when it belongs to the shown
// scan and the section shows results; none otherwise, whatever the model
// still holds.
const mvengine::CleanupCandidates* listed(const LiveAppStore& store, LiveSectionPhase phase) {
    // std::get throws when the listing is not Ready. `phase` returns results only after finding
    // Ready with a matching session, so the argument must come from this same store, with no
    // change to the model in between. The pointer leads into the model and is valid only while it
    // keeps that listing.
    if (phase != LiveSectionPhase::results) return nullptr;
    return &std::get<Flows::Ready>(store.cleanup().listingPhase()).candidates;
}

StateViewModel scanState(const LiveAppStore& store, QString title, QString text) {
    return StateViewModel{.icon = u"draft"_s,
                          .title = std::move(title),
                          .text = std::move(text),
                          .button = SectionViewModels::scanButtonLabel(store.isStartupDisk()),
                          .action = ViewAction::scan,
                          .isBusy = false};
}

std::optional<StateViewModel> stateView(const LiveAppStore& store, LiveSectionPhase phase) {
    switch (phase) {
        case LiveSectionPhase::scanning:
            return StateViewModel{.icon = u"radar"_s,
                                  .title = u"Scan in progress"_s,
                                  .text = u"Cleanup candidates appear here when the scan is finished."_s,
                                  .button = u"Show Scan Progress"_s,
                                  .action = ViewAction::showScanProgress,
                                  .isBusy = false};
        case LiveSectionPhase::notScanned:
            return scanState(store, u"Scan to find what can be cleaned"_s,
                             u"Morvane lists caches and developer files it can safely move to the Trash, with "
                             u"their size."_s);
        case LiveSectionPhase::incomplete:
            return scanState(store, u"The scan did not finish"_s,
                             u"Cleanup is offered from a finished scan. Scan again to see it."_s);
        case LiveSectionPhase::finding:
            return StateViewModel{.icon = u"draft"_s,
                                  .title = u"Looking for things to clean"_s,
                                  .text = u"The scan is done. Checking the scanned folders against the cleaning "
                                          u"rules. This can take a moment."_s,
                                  .button = std::nullopt,
                                  .action = std::nullopt,
                                  .isBusy = true};
        case LiveSectionPhase::failed:
            return scanState(store, u"Cleanup could not be listed"_s,
                             u"Morvane could not read the scan results. Nothing was changed. Scan again to "
                             u"retry."_s);
        case LiveSectionPhase::empty: {
            // An empty listing has two meanings. With 3 matches held back, the text starts with "3
            // folders match a cleaning rule" and suggests a new scan; with 0, no rule claimed
            // anything. Without this test, held back folders would be reported as nothing to
            // clean.
            const std::uint64_t notOffered = store.cleanup().notOffered();
            if (notOffered > 0) {
                return scanState(store, u"Nothing could be offered"_s,
                                 counted(notOffered, u" folder matches"_s, u" folders match"_s) +
                                     u" a cleaning rule but changed since the scan or could not be read, so "
                                     u"none are offered. Nothing was changed. Scan again to refresh the list."_s);
            }
            return scanState(store, u"Nothing to clean here"_s,
                             u"None of the folders you scanned holds anything a cleaning rule claims. Nothing was "
                             u"changed."_s);
        }
        case LiveSectionPhase::results: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<BannerModel> banner(const LiveAppStore& store, LiveSectionPhase phase) {
    if (phase != LiveSectionPhase::empty && phase != LiveSectionPhase::results) return std::nullopt;
    // Staleness is tested first and returns at once, so a scan that is both stale and partial
    // shows the stale banner alone.
    if (const std::optional<StaleBannerText> stale = LiveStaleBanner::make(store)) {
        return BannerModel{.tone = Tone::warn,
                           .icon = u"schedule"_s,
                           .title = stale->title,
                           .text = stale->text,
                           .button = u"Scan Again"_s,
                           .action = ViewAction::scan};
    }
    const std::uint64_t skippedProtected = store.access().skippedProtectedCount();
    const std::optional<mvengine::ScanSnapshot>& snapshot = store.state().snapshot();
    const bool partial = !snapshot || snapshot->coverage != mvengine::Coverage::Complete;
    if (!partial && skippedProtected == 0) return std::nullopt;
    // Skipped protected folders outrank a partial scan. A complete scan that skipped 2 of them
    // gets "Some folders could not be read" with Review Access; a partial scan that skipped 0 gets
    // "This scan was partial" with a scan button. With both, the access wording wins.
    const bool unreadable = skippedProtected > 0;
    return BannerModel{
        .tone = Tone::warn,
        .icon = u"warning"_s,
        .title = unreadable ? u"Some folders could not be read"_s : u"This scan was partial"_s,
        .text = u"Items in skipped or unreadable folders are not offered, so this list can be shorter than what "
                u"could be cleaned."_s,
        .button = unreadable ? u"Review Access"_s : SectionViewModels::scanButtonLabel(store.isStartupDisk()),
        .action = unreadable ? ViewAction::reviewAccess : ViewAction::scan};
}

LiveCleanupRow rowOf(const CleanupCandidate& candidate, bool selected, const QString& home) {
    const QString displayPath = QString::fromStdString(candidate.displayPath);
    LiveCleanupRow row{.id = QString::fromStdString(candidate.itemId),
                       .name = SectionViewModels::name(displayPath),
                       .category = TableSortKeys::cleanupKind(candidate.ruleId),
                       .size = MVFormat::size(ByteSize{candidate.allocatedBytes}),
                       .location = SectionViewModels::location(displayPath, home),
                       .selected = selected,
                       .review = candidate.review};
    row.accessibilityLabel = row.name + u", "_s + row.category + u", "_s + row.size +
                             (row.review ? u", needs your review"_s : QString());
    return row;
}

}  // namespace

// The scan is asked first; scanning, not scanned and incomplete can come only from there. The
// listing is looked at when the scan has no phase of its own to report.
LiveSectionPhase LiveCleanupViewModel::phase(const LiveAppStore& store) {
    if (const std::optional<LiveSectionPhase> scan = SectionViewModels::scanPhase(store)) return *scan;
    const std::optional<QString>& session = store.state().sessionID();
    const Flows::Phase& listing = store.cleanup().listingPhase();
    if (const auto* ready = std::get_if<Flows::Ready>(&listing)) {
        // A listing made for another session is treated as not there yet, so its items are not
        // shown under the current scan. Failures below follow the same rule.
        if (ready->session != session) return LiveSectionPhase::finding;
        return ready->candidates.items.empty() ? LiveSectionPhase::empty : LiveSectionPhase::results;
    }
    if (const auto* failed = std::get_if<Flows::ListingFailed>(&listing)) {
        return failed->session == session ? LiveSectionPhase::failed : LiveSectionPhase::finding;
    }
    return LiveSectionPhase::finding;
}

QString LiveCleanupViewModel::badge(const LiveAppStore& store) {
    const LiveSectionPhase current = phase(store);
    const mvengine::CleanupCandidates* candidates = listed(store, current);
    return SectionViewModels::badge(current, candidates ? candidates->items.size() : 0);
}

QString LiveCleanupViewModel::category(std::string_view rule) {
    return TableSortKeys::cleanupKind(rule);
}

QString LiveCleanupViewModel::tilde(QStringView path, QStringView home) {
    return SectionViewModels::tilde(path, home);
}

// The initialisers run in the order the header declares the fields, so `sectionPhase` has to stay
// declared before `stateView` and `banner`, which are built from it. The `mvcore::` prefix is
// needed as well: inside the class the bare names mean the fields, not the helper functions.
LiveCleanupViewModel::LiveCleanupViewModel(const LiveAppStore& store)
    : sectionPhase(phase(store)), stateView(mvcore::stateView(store, sectionPhase)),
      banner(mvcore::banner(store, sectionPhase)) {
    const mvengine::CleanupCandidates* candidates = listed(store, sectionPhase);
    // A copy of the items, or an empty list outside the results phase. The loops below therefore
    // need no check of their own and then leave no rows and a selected count of 0.
    const std::vector<CleanupCandidate> items = candidates ? candidates->items : std::vector<CleanupCandidate>{};
    const LiveCleanupModel::Selection& selection = store.cleanup().selection();
    const QString& home = store.home();

    std::uint64_t selected = 0;
    ByteSize selectedBytes;
    ByteSize listedBytes;
    // Selected items are counted by walking the listing, so a selected id that is not listed adds
    // nothing. With items of 300 and 200 bytes, and a selection of the second plus an unlisted id,
    // the listed total is 500, the count 1 and the selected bytes 200.
    for (const CleanupCandidate& candidate : items) {
        listedBytes += ByteSize{candidate.allocatedBytes};
        if (!selection.contains(candidate.itemId)) continue;
        ++selected;
        selectedBytes += ByteSize{candidate.allocatedBytes};
    }
    selectedCount = static_cast<std::int64_t>(selected);

    // The candidates are sorted before they become rows, so the keys are made from the engine's
    // values and not from a row's formatted text. The nullopt stands where the developer section
    // passes a group title: this table has no groups.
    const std::vector<CleanupCandidate> sorted = SectionViewModels::sortRows<CleanupCandidate>(
        items, store.tableSorts(), ResultTable::cleanup, std::nullopt,
        [](const CleanupCandidate& candidate) { return QString::fromStdString(candidate.itemId); },
        [&](const CleanupCandidate& candidate, ResultTableColumn column) {
            return TableSortKeys::liveCleanup(candidate, column, home);
        });
    rows.reserve(sorted.size());
    for (const CleanupCandidate& candidate : sorted) {
        rows.push_back(rowOf(candidate, selection.contains(candidate.itemId), home));
    }

    // Tests the pointer and not the item count: without a listing the subtitle stays empty instead
    // of claiming 0 items.
    if (candidates) {
        subtitle = counted(items.size(), u" item"_s, u" items"_s) + u" \u00b7 "_s + MVFormat::size(listedBytes) +
                   u" can be moved to the Trash"_s;
        if (candidates->notOffered > 0) {
            subtitle += u" \u00b7 "_s + count(candidates->notOffered) +
                        u" more not offered (unreadable or changed since the scan)"_s;
        }
    }
    badgeText = SectionViewModels::badge(sectionPhase, items.size());

    const LiveCleanupModel& cleanup = store.cleanup();
    // A review can start only when the store permits cleaning, no cleanup flow is under way and
    // the model does not hold mutation control. If one of these fails, the button is disabled
    // whatever is selected.
    const bool reviewAllowed = store.canClean() && std::holds_alternative<Flows::None>(cleanup.flow()) &&
                               !cleanup.holdsMutationControl();
    bottomBar.selectedAll = u"Estimate from the scan; the engine checks every item again before moving it."_s;
    bottomBar.reviewLabel = u"Review "_s + count(selected) + (selected == 1 ? u" Item\u2026"_s : u" Items\u2026"_s);
    if (selected > 0) {
        bottomBar.selectedHere = count(selected) + u" selected here \u00b7 "_s + MVFormat::size(selectedBytes);
        bottomBar.noneHere = false;
        // Results that are out of date block the review too, though the items stay listed and
        // selected.
        bottomBar.reviewDisabled = !reviewAllowed || store.resultsOutOfDate();
    } else {
        bottomBar.selectedHere = u"Nothing selected here"_s;
        bottomBar.noneHere = true;
        bottomBar.reviewDisabled = true;
    }
}

}  // namespace mvcore
