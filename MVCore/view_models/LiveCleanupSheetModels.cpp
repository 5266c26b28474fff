/*
 * Words the three stages of moving items to the Trash: the question before, the progress during
 * and the result after. The confirm and progress models are computed from the cleanup plan. The
 * result model is computed from the outcome, whose item results are joined to the planned
 * candidates by item id to recover names and sizes. It first tallies the results in one loop, then
 * chooses its title, text, freed-space lines and stop note from those tallies, so the loop must
 * stay ahead of them.
 */
#include "MVCore/view_models/LiveCleanupSheetModels.h"

#include <map>
#include <string>
#include <utility>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/CleanupOutcomeText.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/Overloaded.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/view_models/SectionViewModels.h"
#include "MVCore/view_models/ViewModelText.h"

namespace mvcore {

using namespace mvengine;
using namespace Qt::Literals::StringLiterals;
using SectionViewModels::count;
using SectionViewModels::counted;

namespace {

using ViewModelText::sizeText;

QString displayName(const CleanupCandidate& candidate) {
    return SectionViewModels::name(QString::fromStdString(candidate.displayPath));
}

std::optional<QString> refusedNote(std::size_t refused) {
    if (refused == 0) return std::nullopt;
    return counted(refused, u" selected item"_s, u" selected items"_s) +
           u" changed since the scan or is no longer allowed, so it will not be moved. Scan again to see it."_s;
}

// Changed items take precedence over outdated results, because their count tells the user more. A
// note exists exactly when canMove is false: both test for changed items or outdated results.
std::optional<QString> outOfDateNote(std::size_t changed, bool resultsOutOfDate) {
    if (changed > 0) {
        return counted(changed, u" item"_s, u" items"_s) +
               u" changed since the scan, so nothing will be moved. Scan again to see what is there now."_s;
    }
    if (resultsOutOfDate) {
        return QStringLiteral("The scan results are out of date, so nothing will be moved. Scan again first.");
    }
    return std::nullopt;
}

// The planned items gathered by category, in the order each category first
// occurs in the plan.
std::vector<LiveConfirmModel::Group> groupsOf(const std::vector<CleanupCandidate>& items) {
    struct Tally {
        QString label;
        std::uint64_t items = 0;
        ByteSize bytes;
    };
    // The vector keeps the order of first occurrence, which the map alone would lose because it
    // sorts by label.
    std::vector<Tally> tallies;
    std::map<QString, std::size_t> positions;
    for (const CleanupCandidate& item : items) {
        // The label is the key, so rules that share a label fall into one group.
        const QString label = TableSortKeys::cleanupKind(item.ruleId);
        // Offers the next free index, which is stored only if the label is new. For labels A, B, A
        // the indexes are 0, 1 and again 0, giving A with two items and B with one.
        const auto [position, added] = positions.try_emplace(label, tallies.size());
        if (added) tallies.push_back({label, 0, ByteSize{}});
        // Taken after the push_back, which may reallocate the vector and would leave an earlier
        // reference dangling. The map stores indexes for the same reason.
        Tally& tally = tallies[position->second];
        ++tally.items;
        tally.bytes += ByteSize{item.allocatedBytes};
    }
    std::vector<LiveConfirmModel::Group> groups;
    groups.reserve(tallies.size());
    for (const Tally& tally : tallies) {
        groups.push_back({tally.label, counted(tally.items, u" item"_s, u" items"_s), MVFormat::size(tally.bytes)});
    }
    return groups;
}

// How an item that needs the user's attention is listed; none for an item
// that moved as planned, was already gone or was not reached.
struct IssueRow {
    QString kind;
    // Tells a failed or unresolved move apart from an item that only deserves a mention.
    bool isError = false;
};

// The visitor names each outcome and has no general fallback, so a new outcome type does not
// compile until someone decides here how it is listed.
std::optional<IssueRow> issueKind(const ItemOutcome& outcome) {
    // The optional type is spelled out because std::visit needs the same return type from every
    // handler.
    const auto skipped = [] { return std::optional<IssueRow>(IssueRow{QStringLiteral("Skipped"), false}); };
    const auto notMoved = [] { return std::optional<IssueRow>(IssueRow{QStringLiteral("Not moved"), true}); };
    return std::visit(
        Overloaded{
            [](const ItemOutcomeTrashed&) { return std::optional<IssueRow>(); },
            // It did move, but what reached the Trash may not be what was
            // planned: the user must hear of it before emptying the Trash.
            [](const ItemOutcomeChangedDuringClean&) {
                return std::optional<IssueRow>(IssueRow{QStringLiteral("Moved, changed"), false});
            },
            [](const ItemOutcomeGone&) { return std::optional<IssueRow>(); },
            [](const ItemOutcomeCancelled&) { return std::optional<IssueRow>(); },
            [&](const ItemOutcomeSkipped&) { return skipped(); },
            [&](const ItemOutcomeProtected&) { return skipped(); },
            // Deleted instead of moved: it cannot be put back from the Trash,
            // which is a failure of a move, never a harmless skip.
            [&](const ItemOutcomeDeleted&) { return notMoved(); },
            [&](const ItemOutcomeDeleteFailed&) { return notMoved(); },
            [&](const ItemOutcomeInUse&) { return notMoved(); },
            [&](const ItemOutcomePermissionDenied&) { return notMoved(); },
            [&](const ItemOutcomeChangedSinceScan&) { return notMoved(); },
            [](const ItemOutcomeTimedOut&) {
                return std::optional<IssueRow>(IssueRow{QStringLiteral("Outcome unknown"), true});
            },
        },
        outcome);
}

// An item that changed during the move still counts as moved, although issueKind lists it as well.
// One item can thus add to the moved count and appear among the issues.
bool wasMoved(const ItemOutcome& outcome) {
    return std::holds_alternative<ItemOutcomeTrashed>(outcome) ||
           std::holds_alternative<ItemOutcomeChangedDuringClean>(outcome);
}

// Keeps three cases apart: a measured size stands alone, an estimated one is marked as such, and
// an unavailable one is not shown as zero.
QString movedText(const AllocationAmount& amount) {
    return std::visit(Overloaded{
                          [](const AllocationAmountMeasured& measured) { return sizeText(measured.bytes); },
                          [](const AllocationAmountEstimated& estimated) {
                              return u"Estimated "_s + sizeText(estimated.bytes);
                          },
                          [](const AllocationAmountUnavailable&) { return QStringLiteral("Unavailable"); },
                      },
                      amount);
}

}  // namespace

// Helpers that share a name with a member are called with their namespace, since the bare name
// would find the member here. Refused items only produce a note, whereas a single changed item or
// outdated results turn canMove off.
LiveConfirmModel::LiveConfirmModel(const LiveCleanupPlan& plan, bool resultsOutOfDate, bool initiallyExpanded,
                                   const QString& home)
    : title(u"Move "_s + counted(plan.items.size(), u" item"_s, u" items"_s) + u" to the Trash?"_s),
      text(u"About "_s + sizeText(plan.plan.totalBytes) +
           u" will be moved. You can put items back from the Trash until it\u2019s emptied. Space is freed only "_s
           u"when the Trash is emptied."_s),
      groups(groupsOf(plan.items)),
      count(SectionViewModels::count(plan.items.size())),
      size(sizeText(plan.plan.totalBytes)),
      refusedNote(mvcore::refusedNote(plan.refused.size())),
      outOfDateNote(mvcore::outOfDateNote(plan.changedIds.size(), resultsOutOfDate)),
      canMove(!resultsOutOfDate && plan.changedIds.empty()),
      initiallyExpanded(initiallyExpanded) {
    // Lists the planned items in plan order. Refused items are not among these rows; they appear
    // only as a number in the note.
    items.reserve(plan.items.size());
    for (const CleanupCandidate& item : plan.items) {
        items.push_back({displayName(item),
                         SectionViewModels::location(QString::fromStdString(item.displayPath), home),
                         sizeText(item.allocatedBytes)});
    }
}

// The detail gives the totals of the plan, not how far the move has come, so only `stopping`
// varies between builds for the same plan.
LiveProgressModel::LiveProgressModel(const LiveCleanupPlan& plan, bool stopping)
    : title(QStringLiteral("Moving items to the Trash")),
      detail(counted(plan.items.size(), u" item"_s, u" items"_s) + u" \u00b7 "_s + sizeText(plan.plan.totalBytes)),
      stopping(stopping) {}

QString LiveProgressModel::stopLabel() const {
    return stopping ? QStringLiteral("Stopping\u2026") : QStringLiteral("Stop");
}

LiveResultModel::LiveResultModel(const LiveCleanupOutcome& outcome) : kind(outcome.kind) {
    // Points into outcome.items, which outlives this constructor; no pointer is kept in the model.
    // If an item id occurs twice, try_emplace keeps the first candidate.
    std::map<std::string, const CleanupCandidate*> planned;
    for (const CleanupCandidate& candidate : outcome.items) planned.try_emplace(candidate.itemId, &candidate);

    std::uint64_t movedItems = 0;
    std::uint64_t unknown = 0;
    std::uint64_t notProcessed = 0;
    bool anyInUse = false;
    for (const ItemResult& item : outcome.result.items) {
        if (wasMoved(item.outcome)) ++movedItems;
        if (std::holds_alternative<ItemOutcomeTimedOut>(item.outcome)) ++unknown;
        if (std::holds_alternative<ItemOutcomeCancelled>(item.outcome)) ++notProcessed;
        if (std::holds_alternative<ItemOutcomeInUse>(item.outcome)) anyInUse = true;
        // Checked after the tallies, because the outcomes that are not listed must still be
        // counted.
        const std::optional<IssueRow> listed = issueKind(item.outcome);
        if (!listed) continue;
        const auto found = planned.find(item.itemId);
        // A result whose id is not among the planned items is still listed, under the name "Item"
        // and with a size of 0.
        const CleanupCandidate* candidate = found == planned.end() ? nullptr : found->second;
        issues.push_back({listed->kind, candidate ? displayName(*candidate) : QStringLiteral("Item"),
                          CleanupOutcomeText::reason(item.outcome),
                          sizeText(candidate ? candidate->allocatedBytes : 0), listed->isError});
    }
    const std::uint64_t all = outcome.result.items.size();
    const bool stopped = kind == ResultKind::Stopped;

    // Anything short of full success warns, a cleanup the user stopped included.
    tone = kind == ResultKind::Success ? LiveResultTone::ok : LiveResultTone::warn;
    movedAny = movedItems > 0;
    title = CleanupOutcomeText::title(kind);

    const QString confirmed = counted(movedItems, u" item confirmed as moved to the Trash."_s,
                                      u" items confirmed as moved to the Trash."_s);
    // Comes before the kind is considered, so an unknown outcome is never hidden behind a plainer
    // sentence. Stopped with 2 moved and 1 timed out reads: "You stopped the cleanup. 2 items
    // confirmed as moved to the Trash. 1 item has an unknown movement outcome."
    if (unknown > 0) {
        text = (stopped ? u"You stopped the cleanup. "_s : QString()) +
               (movedItems > 0 ? confirmed + u" "_s : QString()) +
               counted(unknown, u" item has an unknown movement outcome."_s, u" items have unknown movement outcomes."_s);
    } else if (kind == ResultKind::Success) {
        text = u"All "_s + counted(all, u" item was"_s, u" items were"_s) + u" moved to the Trash."_s;
    } else if (kind == ResultKind::Partial && movedItems > 0) {
        text = confirmed;
    } else if (kind == ResultKind::Partial) {
        text = u"Nothing was moved. The items below were left in place"_s +
               (anyInUse ? u" because an app is using them."_s : u"."_s);
    } else {
        // Left for any kind other than Success and Partial when no outcome is unknown.
        text = QStringLiteral("You stopped the cleanup. Items already moved stay in the Trash.");
    }

    const CleanupAccounting& accounting = outcome.result.accounting;
    moved = movedText(accounting.movedAllocation);
    movedCount = count(movedItems) + u" of "_s + count(all) + u" items"_s;

    // "None" is claimed only when it is certain. A timed-out item may have moved after all, so one
    // unknown outcome is enough to rule this branch out.
    if (movedItems == 0 && unknown == 0 && kind != ResultKind::Success) {
        freed = QStringLiteral("None");
        freedNote = QStringLiteral("Nothing was moved, so no space was freed.");
    } else if (!accounting.freedBytes) {
        // A missing measurement is kept apart from a measured 0, which the last branch reports as
        // a size.
        freed = QStringLiteral("Not measured");
        freedNote = unknown > 0 ? QStringLiteral("macOS did not report free space, so Morvane does not guess. "
                                                 "Movement outcomes remain unknown.")
                                : QStringLiteral("macOS did not report free space, so Morvane does not guess. "
                                                 "Items in the Trash still use space until it is emptied.");
    } else {
        const std::uint64_t freedBytes = *accounting.freedBytes;
        freed = (accounting.freedIsEstimate ? u"\u2248 "_s : QString()) + sizeText(freedBytes);
        if (unknown > 0) {
            freedNote = QStringLiteral(
                "Measured from the free space macOS reports before and after. Movement outcomes remain unknown.");
        } else if (freedBytes == 0) {
            // Measuring 0 is normal after a move: the files still occupy the disk from inside the
            // Trash, so the note says how to free the space.
            freedNote = QStringLiteral("Items in the Trash still use space on this Mac. Empty the Trash to free it.");
        } else {
            freedNote = QStringLiteral("Measured from the free space macOS reports before and after.");
        }
    }

    if (stopped) {
        // Counts only cancelled items; skipped or failed ones were reached and are listed as
        // issues instead. With one such item the verbs become "was" and "is".
        stoppedNote = counted(notProcessed, u" item was"_s, u" items were"_s) + u" not processed and "_s +
                      (notProcessed == 1 ? u"is"_s : u"are"_s) +
                      u" still in place. They stay selected if you want to continue later."_s;
    }
}

}  // namespace mvcore
