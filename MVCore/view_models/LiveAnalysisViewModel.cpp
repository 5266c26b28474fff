/*
 * Computes everything the live analysis screen shows from the store's scan state: the status, the
 * size and reclaimable lines, the sorted rows, the selected item's card and the reasons for
 * skipped items. The constructor does all the work in one pass, and the result is a picture of
 * that moment which does not follow later changes. Issues flow from the snapshot through
 * groupSkipped into sentences, and from the same groups into the summary, so the list and its
 * total agree. A missing snapshot, terminal or figure is worded as unknown or unavailable instead
 * of being shown as zero.
 */
#include "MVCore/view_models/LiveAnalysisViewModel.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/SectionViewModels.h"
#include "MVCore/view_models/ViewModelText.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;
using mvengine::IssueKind;
using mvengine::ScanItem;
using mvengine::ScanSnapshot;

namespace {

// The largest value that still fits the signed type QLocale is given; grouped stops there.
constexpr auto largestCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Equal counts keep this order.
constexpr std::array<const char16_t*, 9> groupOrder = {
    u"permission", u"excluded", u"symlink",  u"cloud",    u"volume",
    u"changed",    u"limit",    u"overflow", u"metadata",
};

// Maps each kind to the text id that grouping, ranking and sentence all use. A new id must also be
// added to groupOrder and sentence, otherwise it ranks last and gets the metadata wording.
QString groupID(IssueKind kind) {
    switch (kind) {
        case IssueKind::PermissionDenied: return u"permission"_s;
        case IssueKind::Excluded: return u"excluded"_s;
        case IssueKind::Symlink: return u"symlink"_s;
        case IssueKind::CloudOnly: return u"cloud"_s;
        case IssueKind::OtherVolume: return u"volume"_s;
        case IssueKind::Changed: return u"changed"_s;
        case IssueKind::ResourceLimit: return u"limit"_s;
        case IssueKind::AccountingOverflow: return u"overflow"_s;
        // These three kinds share one group, so their counts add up to a single metadata sentence.
        case IssueKind::Unavailable:
        case IssueKind::Unsupported:
        case IssueKind::Io: return u"metadata"_s;
    }
    return u"metadata"_s;
}

// The position in groupOrder, from 0 for "permission" to 8 for "metadata". An id that is not
// listed gets 9 and so sorts after all the others.
std::size_t rank(const QString& id) {
    const auto found = std::ranges::find_if(groupOrder, [&](const char16_t* name) { return id == name; });
    return static_cast<std::size_t>(found - groupOrder.begin());
}

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    // The test subtracts instead of adding, so it cannot overflow itself. With a two below the
    // maximum and b = 5, 5 > 2 holds and the result is the maximum; b = 2 still adds exactly.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// A count with the user's locale's digit grouping, as the platform writes
// integers.
QString grouped(std::uint64_t n) {
    // Clamped before the cast, since a larger unsigned value would turn negative as a qlonglong.
    return QLocale().toString(static_cast<qlonglong>(std::min(n, largestCount)));
}

QString plain(std::uint64_t n) {
    return QString::number(n);
}

using ViewModelText::label;
using ViewModelText::sizeText;

bool completed(const std::optional<mvengine::ScanTerminal>& terminal) {
    return terminal && std::holds_alternative<mvengine::ScanTerminalCompleted>(*terminal);
}

// False without a snapshot as well, so a completed scan that left none is worded as partial.
bool isComplete(const std::optional<ScanSnapshot>& snapshot) {
    return snapshot && snapshot->coverage == mvengine::Coverage::Complete;
}

// The words for the detail card. Completed is not enough for "completed scan": the snapshot's
// coverage must be complete too. Any terminal that is neither completed nor cancelled counts as
// failed.
QString scanStateWords(const LiveScanState& state) {
    const std::optional<mvengine::ScanTerminal>& terminal = state.terminal();
    if (!terminal) return u"scan in progress, incomplete"_s;
    if (completed(terminal))
        return isComplete(state.snapshot()) ? u"completed scan"_s : u"partial scan, incomplete"_s;
    if (std::holds_alternative<mvengine::ScanTerminalCancelled>(*terminal))
        return u"cancelled scan, incomplete"_s;
    return u"failed scan, incomplete"_s;
}

QString qualification(mvengine::Accounting accounting) {
    switch (accounting) {
        case mvengine::Accounting::Unknown: return u"Accounting unknown; not reclaimable space."_s;
        case mvengine::Accounting::AllocatedUpperBound:
            return u"Allocated upper bound; shared APFS blocks may be counted more than once. This is not "
                   u"reclaimable space."_s;
        case mvengine::Accounting::Exact: return u"Exact observed allocation; not reclaimable space."_s;
    }
    // Reached only by a value outside the enum; it makes the weakest claim, the same as Unknown.
    return u"Accounting unknown; not reclaimable space."_s;
}

// The card of the selected item, while the selection names an item of the
// snapshot on screen; a selection left from another session shows nothing.
std::optional<LiveSnapshotDetail> detailOf(const LiveScanState& state) {
    const std::optional<LiveScanSelection>& selection = state.selection();
    const std::optional<ScanSnapshot>& snapshot = state.snapshot();
    // Item ids are looked up only within their own session, because the same id in another
    // snapshot could name a different item.
    if (!selection || !snapshot || selection->sessionID.toStdString() != snapshot->sessionId)
        return std::nullopt;
    const std::string itemID = selection->itemID.toStdString();
    // Searches the snapshot's own items, not the sorted visible rows, so the card does not depend
    // on what the table lists.
    const auto item = std::ranges::find_if(snapshot->items,
                                           [&](const ScanItem& candidate) { return candidate.id == itemID; });
    if (item == snapshot->items.end()) return std::nullopt;
    return LiveSnapshotDetail{
        .path = QString::fromStdString(item->displayPath),
        .allocation = item->allocatedBytes ? sizeText(*item->allocatedBytes) + u" allocated"_s
                                           : u"Allocated size unavailable"_s,
        .qualification = qualification(item->accounting),
        .context = u"Captured snapshot - "_s + scanStateWords(state) +
                   u". File not revalidated; its location and metadata may have changed."_s,
    };
}

QString statusOf(const LiveAppStore& store) {
    const LiveScanState& state = store.state();
    const std::optional<mvengine::ScanTerminal>& terminal = state.terminal();
    // Without a terminal, the store's activity decides, and preparing is asked before scanning.
    // Once there is a terminal, it alone sets the text.
    if (!terminal) {
        if (store.preparing()) return u"Validating selected folders\u2026"_s;
        if (store.isScanning()) return u"Scanning\u2026"_s;
        return u"Choose a folder to analyze"_s;
    }
    if (completed(terminal)) return isComplete(state.snapshot()) ? u"Scan complete"_s : u"Partial scan"_s;
    if (std::holds_alternative<mvengine::ScanTerminalCancelled>(*terminal)) return u"Scan cancelled"_s;
    return u"Scan unavailable"_s;
}

QString sharedSuffix(const std::optional<std::uint64_t>& shared) {
    // Unknown and zero both add nothing to the line, so the reader sees shared space only when
    // there is some.
    if (!shared || *shared == 0) return {};
    return u" \u00b7 "_s + sizeText(*shared) + u" shared, not counted"_s;
}

// The reclaimable line: the refined figure of the snapshot on screen when
// there is one, the snapshot's own otherwise.
QString reclaimableOf(const LiveScanState& state) {
    const std::optional<ScanSnapshot>& snapshot = state.snapshot();
    if (!snapshot) return u"Reclaimable: "_s + label(mvengine::ReclaimConfidence::Unknown);
    const std::optional<mvengine::ReclaimRefinement>& refinement = state.refinement();
    // A refinement left from another session must not be mixed with this snapshot's figures; it is
    // passed over and the snapshot's own values are used.
    if (refinement && refinement->sessionId == snapshot->sessionId) {
        const QString qualifier = label(refinement->confidence);
        // A matching refinement without a figure still wins: the line shows its confidence and
        // does not fall back to the snapshot's number.
        if (!refinement->reclaimableBytes) return u"Reclaimable: "_s + qualifier;
        // The refined figure covers only the files that were examined, so the line names their
        // number: one gives "Reclaimable in 1 listed file: ", two give "2 listed files: ".
        return u"Reclaimable in "_s + grouped(refinement->examinedItems) + u" listed "_s +
               (refinement->examinedItems == 1 ? u"file"_s : u"files"_s) + u": "_s +
               sizeText(*refinement->reclaimableBytes) + u" "_s + qualifier +
               sharedSuffix(refinement->sharedBytes);
    }
    const QString qualifier = label(snapshot->reclaimableConfidence);
    if (!snapshot->reclaimableBytes) return u"Reclaimable: "_s + qualifier;
    return u"Reclaimable: "_s + sizeText(*snapshot->reclaimableBytes) + u" "_s + qualifier +
           sharedSuffix(snapshot->sharedBytes);
}

// Orders the store's visible items by the sort chosen for the analysis table. The first function
// gives each row's id as text, the second the sort key for a column.
std::vector<ScanItem> sortedItems(const LiveAppStore& store) {
    return SectionViewModels::sortRows<ScanItem>(
        store.visibleItems(), store.tableSorts(), ResultTable::analysis, std::nullopt,
        [](const ScanItem& item) { return QString::fromStdString(item.id); },
        [](const ScanItem& item, ResultTableColumn column) {
            return TableSortKeys::liveAnalysis(item, column);
        });
}

}  // namespace

LiveAnalysisViewModel::LiveAnalysisViewModel(const LiveAppStore& store) {
    const LiveScanState& state = store.state();
    const std::optional<ScanSnapshot>& snapshot = state.snapshot();
    if (snapshot) snapshotSessionID = QString::fromStdString(snapshot->sessionId);
    detail = detailOf(state);
    status = statusOf(store);
    // The bytes are optional inside an optional snapshot; either one missing gives the same text.
    allocation = snapshot && snapshot->allocatedBytes
                     ? sizeText(*snapshot->allocatedBytes) + u" allocated (upper bound)"_s
                     : u"Allocated size unavailable"_s;
    reclaimable = reclaimableOf(state);
    coverage = snapshot ? grouped(snapshot->fileCount) + u" unique files \u00b7 "_s +
                              grouped(snapshot->examinedItems) + u" entries examined \u00b7 "_s +
                              grouped(snapshot->skippedCount) + u" skipped"_s
                        : u"No folders have been scanned."_s;

    items = sortedItems(store);
    const std::size_t topItems = snapshot ? snapshot->items.size() : 0;
    // Both sizes become signed before the subtraction, so a difference below zero would not wrap
    // to a huge number. Ten items in the snapshot and seven visible give 3; no snapshot counts as
    // zero items.
    excludedCount = static_cast<std::int64_t>(topItems) - static_cast<std::int64_t>(items.size());
    allExcluded = store.allItemsExcluded();
    if (snapshot && snapshot->omittedItems != 0) {
        // The first number counts the visible rows, while omittedItems comes from the snapshot and
        // stands for files it does not list. Zero omitted items gives the plain wording below.
        sample = u"Showing "_s + plain(items.size()) + u" sampled files; "_s +
                 grouped(snapshot->omittedItems) + u" more files are included in the observed total."_s;
    } else {
        sample = plain(items.size()) + u" observed files"_s;
    }

    // Without a snapshot an empty list goes in, which leaves the groups and issues empty and the
    // summary absent.
    skippedGroups = groupSkipped(snapshot ? snapshot->issues : std::vector<mvengine::ScanIssue>{});
    for (const SkippedGroup& group : skippedGroups) issues.push_back(group.sentence);
    skippedSummaryText = skippedSummary(skippedGroups);
}

std::vector<LiveAnalysisViewModel::SkippedGroup> LiveAnalysisViewModel::groupSkipped(
    const std::vector<mvengine::ScanIssue>& issues) {
    // The map has one entry per id, so several issues of a kind, or of kinds that share an id,
    // meet in one total.
    std::map<QString, std::uint64_t> totals;
    for (const mvengine::ScanIssue& issue : issues) {
        // Skipped before the map is touched, because the lookup below would create an entry and
        // show a group with a count of zero.
        if (issue.count == 0) continue;
        std::uint64_t& total = totals[groupID(issue.kind)];
        total = saturatingSum(total, issue.count);
    }
    std::vector<SkippedGroup> groups;
    for (const auto& [id, count] : totals) {
        // Only the permission group is marked as one that Full Disk Access can help.
        groups.push_back(SkippedGroup{.id = id,
                                      .count = count,
                                      .sentence = sentence(id, count),
                                      .needsFullDiskAccess = id == u"permission"_s});
    }
    // Largest count first, ties by rank. Cloud 9, symlink 5 and permission 5 come out as cloud,
    // permission, symlink. Ids are unique, so no two groups compare equal and the result is the
    // same every time, although this sort is not stable.
    std::ranges::sort(groups, [](const SkippedGroup& a, const SkippedGroup& b) {
        if (a.count != b.count) return a.count > b.count;
        return rank(a.id) < rank(b.id);
    });
    return groups;
}

std::optional<QString> LiveAnalysisViewModel::skippedSummary(const std::vector<SkippedGroup>& groups) {
    if (groups.empty()) return std::nullopt;
    // Each group's count stops at the largest value; so does their sum, so
    // that large counts never wrap around to a small one.
    std::uint64_t total = 0;
    for (const SkippedGroup& group : groups) total = saturatingSum(total, group.count);
    // Items and reasons take their singular separately: one group of three gives "items were
    // skipped for 1 reason."
    return SectionViewModels::count(total) + (total == 1 ? u" item was"_s : u" items were"_s) +
           u" skipped for "_s + plain(groups.size()) + (groups.size() == 1 ? u" reason."_s : u" reasons."_s);
}

// Words one group for the list. Each branch chooses noun and verb together by whether the count is
// exactly one.
QString LiveAnalysisViewModel::sentence(const QString& id, std::uint64_t count) {
    const bool one = count == 1;
    const QString n = SectionViewModels::count(count);
    if (id == u"permission"_s) {
        return n + (one ? u" item was"_s : u" items were"_s) +
               u" not readable because permission was denied. Allow Full Disk Access to include "_s +
               (one ? u"it."_s : u"them."_s);
    }
    if (id == u"excluded"_s)
        return n + (one ? u" item was"_s : u" items were"_s) + u" skipped by your scan settings."_s;
    if (id == u"symlink"_s)
        return n + (one ? u" symbolic link was"_s : u" symbolic links were"_s) + u" not followed."_s;
    if (id == u"cloud"_s) {
        return n + (one ? u" cloud-only item was"_s : u" cloud-only items were"_s) +
               u" not downloaded; only metadata was read."_s;
    }
    if (id == u"volume"_s) {
        return n +
               (one ? u" item is on another volume and was"_s : u" items are on another volume and were"_s) +
               u" not scanned."_s;
    }
    if (id == u"changed"_s) {
        return n + (one ? u" item"_s : u" items"_s) +
               u" changed during the scan. Scan again for current numbers."_s;
    }
    if (id == u"limit"_s) {
        return n + (one ? u" item was"_s : u" items were"_s) +
               u" not scanned because a resource limit was reached. Select a smaller folder to continue."_s;
    }
    if (id == u"overflow"_s) {
        // The count stands inside the sentence here, and the closing words speak of the total,
        // since an overflow leaves no sum to show.
        return u"Allocation overflowed for "_s + n + (one ? u" item"_s : u" items"_s) +
               u", so the total is unavailable."_s;
    }
    // Serves "metadata" and any id not matched above, so every group gets a sentence.
    return u"Metadata was unavailable for "_s + n + (one ? u" item"_s : u" items"_s) + u"."_s;
}

}  // namespace mvcore
