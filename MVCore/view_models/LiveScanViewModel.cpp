/*
 * Turns the store's scan state into the texts, figures and lists that the scan screens show. The
 * constructor works in one pass whose order matters: the phase is settled first, because the
 * estimate, totals, locations and banner all depend on it. Figures can come from the running
 * counters or from the snapshot, and either may be absent, so each use tests for it. The helpers
 * above the constructor put engine values into words and keep no state.
 */
#include "MVCore/view_models/LiveScanViewModel.h"

#include <algorithm>
#include <limits>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/Overloaded.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/SectionViewModels.h"
#include "MVCore/view_models/ViewModelText.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvcore {

namespace {

using mvengine::IssueKind;

// Engine counts are unsigned; one beyond the signed range is held at its top.
using SectionViewModels::count;

// An absent size goes to the formatter as absent rather than as 0, so an unknown figure is not
// passed off as an empty one.
QString size(std::optional<std::uint64_t> bytes) {
    if (!bytes) return MVFormat::size(std::nullopt);
    return MVFormat::size(ByteSize{*bytes});
}

using ViewModelText::label;

// The switch has no default, so a compiler that checks enumerators can point out a new kind. Until
// it gets a case, such a kind yields an empty reason.
QString reason(IssueKind kind) {
    switch (kind) {
    case IssueKind::PermissionDenied: return QStringLiteral("Needs Full Disk Access or folder permission");
    case IssueKind::Unavailable:
    case IssueKind::Unsupported:
    case IssueKind::Io: return QStringLiteral("Could not be read");
    case IssueKind::Symlink: return QStringLiteral("Symbolic link, not followed");
    case IssueKind::CloudOnly: return QStringLiteral("iCloud-only, not downloaded");
    case IssueKind::OtherVolume: return QStringLiteral("Another volume, not scanned");
    case IssueKind::Changed: return QStringLiteral("Changed during the scan");
    case IssueKind::ResourceLimit: return QStringLiteral("Resource limit reached");
    case IssueKind::AccountingOverflow: return QStringLiteral("Size unavailable");
    case IssueKind::Excluded: return QStringLiteral("Excluded in your settings");
    }
    return {};
}

// The kinds counted for the "could not be read" banner. A symbolic link or an iCloud-only file is
// still listed as skipped, but does not raise that warning.
bool unreadable(IssueKind kind) {
    return kind == IssueKind::PermissionDenied || kind == IssueKind::Unavailable ||
           kind == IssueKind::Unsupported || kind == IssueKind::Io;
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The figures of a finished scan, from the counters or the snapshot.
struct Figures {
    std::uint64_t files = 0;
    std::uint64_t examined = 0;
    // Stays empty when a source has no size, which lets the other source supply it.
    std::optional<std::uint64_t> allocated{};
};

}  // namespace

// Fractions of a second are dropped and hours do not roll over into days: 59,999 ms gives "0:59"
// and 90,000,000 ms gives "25:00:00".
QString LiveScanViewModel::clock(std::chrono::milliseconds elapsed) {
    // Without the lower bound, -5 s would come out as "0:-5".
    const std::int64_t seconds =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds % 3600) / 60;
    const std::int64_t rest = seconds % 60;
    const QString secondsText = QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
    if (hours == 0) return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsText);
}

LiveScanViewModel::LiveScanViewModel(const LiveAppStore& store) {
    const LiveScanState& state = store.state();
    const std::optional<mvengine::ScanSnapshot>& snapshot = state.snapshot();
    const std::optional<mvengine::ScanTerminal>& terminal = state.terminal();
    const std::optional<LiveScanState::Counters> progress = state.counters();
    // The scope recorded for the scan wins, and the current choice only fills in when there is
    // none. Otherwise a new choice made during a scan could change its title and its estimate.
    const bool startupScope = store.scannedStartupDisk().value_or(store.isStartupDisk());

    // Phase and title.
    if (terminal) {
        // The terminal state is tested before the session ID, so a finished scan whose session is
        // still set is not shown as running.
        phase = std::visit(Overloaded{
                               [](const mvengine::ScanTerminalCompleted&) { return Phase::completed; },
                               [](const mvengine::ScanTerminalCancelled&) { return Phase::cancelled; },
                               [](const mvengine::ScanTerminalFailed&) { return Phase::failed; },
                           },
                           *terminal);
        title = QStringLiteral("Scan Summary");
    } else if (state.sessionID()) {
        phase = Phase::scanning;
        if (store.preparing()) {
            title = QStringLiteral("Preparing to scan");
        } else if (startupScope) {
            title = QStringLiteral("Scanning your startup disk");
        } else {
            title = QStringLiteral("Scanning selected folders");
        }
    } else {
        phase = Phase::idle;
        title = QStringLiteral("Scan Summary");
    }
    note = QStringLiteral("Nothing is changed during a scan. You can keep working or browse other sections.");

    // Counters.
    const QString none = QStringLiteral("-");
    // Before the first counters arrive the figures show a dash, while the elapsed time already
    // reads "0:00".
    counters = {
        {QStringLiteral("Entries examined"), progress ? count(progress->examined) : none},
        {QStringLiteral("Files counted"), progress ? count(progress->files) : none},
        {QStringLiteral("Allocated"), progress ? size(progress->allocatedBytes) : none},
        {QStringLiteral("Skipped"), progress ? count(progress->skipped) : none},
        {QStringLiteral("Elapsed"), clock(progress ? progress->elapsed : std::chrono::milliseconds(0))},
    };
    if (progress) currentLocation = progress->currentLocation;

    // The estimate measures progress against the used bytes of the volume, which say nothing about
    // the size of selected folders. With no known capacity, the used size is passed on as empty.
    if (phase == Phase::scanning && !store.preparing() && startupScope) {
        std::optional<std::uint64_t> used;
        if (const std::optional<VolumeCapacity>& capacity = store.volume().capacity()) used = capacity->usedBytes();
        estimate = ScanEstimate::make(progress ? progress->allocatedBytes : std::nullopt,
                                      progress ? progress->elapsed : std::chrono::milliseconds(0), used);
    }

    // Requires at least one source, which is what allows the second one to be dereferenced below
    // when the first is empty. A failed scan has no results, even if counters remain.
    hasResults = (phase == Phase::completed || phase == Phase::cancelled) && (snapshot || progress);

    // Figures of a finished scan.
    if (hasResults) {
        std::optional<Figures> fromCounters;
        if (progress) fromCounters = Figures{progress->files, progress->examined, progress->allocatedBytes};
        std::optional<Figures> fromSnapshot;
        if (snapshot) fromSnapshot = Figures{snapshot->fileCount, snapshot->examinedItems, snapshot->allocatedBytes};
        // With 1,200 files in the counters and 1,000 in the snapshot, a cancelled scan shows 1,200
        // and a completed one 1,000.
        const bool countersFirst = phase == Phase::cancelled;
        const std::optional<Figures>& first = countersFirst ? fromCounters : fromSnapshot;
        const std::optional<Figures>& second = countersFirst ? fromSnapshot : fromCounters;
        Figures figures = first ? *first : *second;
        // Only the size is borrowed from the other source. The file and entry counts stay a pair
        // from the same source.
        if (!figures.allocated && first && second) figures.allocated = second->allocated;
        totalFound = size(figures.allocated);
        totalFoundNote = count(figures.files) + QStringLiteral(" unique files · ") + count(figures.examined) +
                         QStringLiteral(" entries examined");
        if (phase == Phase::cancelled) totalFoundNote += QStringLiteral(" · incomplete");
    } else {
        totalFound = none;
        totalFoundNote = QString();
    }

    incomplete = phase == Phase::cancelled ||
                 (snapshot.has_value() && snapshot->coverage != mvengine::Coverage::Complete);

    // The reclaimable figure: a refinement of the shown snapshot first.
    const std::optional<mvengine::ReclaimRefinement>& refinement = state.refinement();
    // The session IDs must match, or the refinement of another scan would put its figure beside
    // this snapshot.
    if (refinement && snapshot && refinement->sessionId == snapshot->sessionId) {
        reclaimable = size(refinement->reclaimableBytes);
        reclaimableNote = label(refinement->confidence);
    } else if (phase == Phase::completed && snapshot) {
        // The snapshot's own estimate is used for a completed scan only. A cancelled one without a
        // matching refinement gets the dash and unknown confidence.
        reclaimable = size(snapshot->reclaimableBytes);
        reclaimableNote = label(snapshot->reclaimableConfidence);
    } else {
        reclaimable = none;
        reclaimableNote = label(mvengine::ReclaimConfidence::Unknown);
    }

    // Locations.
    std::uint64_t cutOff = 0;
    std::uint64_t unreadableCount = 0;
    if (snapshot) {
        const QString rootReason =
            phase == Phase::cancelled ? QStringLiteral("Partly scanned") : QStringLiteral("Scanned");
        for (const mvengine::RootHandle& root : snapshot->roots) {
            scanned.push_back({text(root.displayPath), rootReason, std::nullopt});
        }
        for (const mvengine::SkippedLocation& location : snapshot->skippedLocations) {
            // Counted before the limit is checked, so the banner's number includes locations that
            // the list cuts off.
            if (unreadable(location.kind)) ++unreadableCount;
            std::vector<ScanLocation>& list = location.kind == IssueKind::Excluded ? excluded : skipped;
            // The limit applies to each list separately. With 30 skipped and 10 excluded
            // locations, 25 and 10 rows are kept and 5 are cut off; if the engine itself omitted 7
            // more, the note speaks of 12.
            if (list.size() >= static_cast<std::size_t>(listLimit)) {
                ++cutOff;
                continue;
            }
            std::optional<QString> icon;
            if (location.kind == IssueKind::PermissionDenied) icon = QStringLiteral("lock");
            list.push_back({text(location.path), reason(location.kind), icon});
        }
        cutOff += snapshot->skippedLocationsOmitted;
    }
    if (cutOff > 0) {
        const bool one = cutOff == 1;
        omittedNote = count(cutOff) + QStringLiteral(" more skipped or excluded ") +
                      (one ? QStringLiteral("location is") : QStringLiteral("locations are")) +
                      QStringLiteral(" not listed. The counts above include ") +
                      (one ? QStringLiteral("it.") : QStringLiteral("them."));
    }
    // A cancelled scan without a snapshot has empty lists because nothing was recorded, so "None"
    // would be a false statement there.
    scopeEmptyText = phase == Phase::cancelled && !snapshot ? QStringLiteral("Not listed for a cancelled scan")
                                                            : QStringLiteral("None");

    // The banner.
    if (phase == Phase::cancelled) {
        // Cancellation is tested first, so a cancelled scan that also met unreadable folders shows
        // this banner and not the one about access.
        banner = LiveScanBanner{
            Tone::info, QStringLiteral("info"), QStringLiteral("Scan cancelled"),
            QStringLiteral("Nothing was changed. Results from the incomplete scan are kept and marked incomplete.")};
    } else if (unreadableCount > 0) {
        banner = LiveScanBanner{
            Tone::warn, QStringLiteral("lock"),
            count(unreadableCount) + (unreadableCount == 1 ? QStringLiteral(" location could not be read")
                                                           : QStringLiteral(" locations could not be read")),
            QStringLiteral("Allow the folder or turn on Full Disk Access in System Settings, then scan again to "
                           "include it.")};
    } else if (phase == Phase::completed && incomplete) {
        // Reached when coverage is partial although none of the snapshot's listed locations was
        // unreadable.
        banner = LiveScanBanner{Tone::warn, QStringLiteral("info"),
                                QStringLiteral("Some locations were not fully scanned"),
                                QStringLiteral("Totals cover only what the scan could read.")};
    }
}

}  // namespace mvcore
