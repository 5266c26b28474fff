/*
 * Turns the plan and the outcome of emptying the Trash into finished sentences and rows. The
 * confirmation and nothing-to-delete models read only the plan and share the held rows and the
 * note on unreadable folders. The result model first tallies the outcomes, then picks its tone,
 * title and text from those tallies, and last builds the rows, looking up each result's planned
 * item by id for its size and kind. A missing size is never taken as zero: it becomes "Size
 * unknown" in a row and "at least" in a total.
 */
#include "MVCore/view_models/LiveTrashSheetModels.h"

#include <map>
#include <set>
#include <string>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/operations/TrashOutcomeText.h"
#include "MVCore/view_models/SectionViewModels.h"
#include "MVCore/view_models/ViewModelText.h"

namespace mvcore {

using namespace mvengine;
using namespace Qt::Literals::StringLiterals;
using SectionViewModels::count;
using SectionViewModels::counted;

namespace {

using ViewModelText::sizeText;

// How an item that was not deleted is listed.
struct TrashIssueRow {
    QString kind;
    // Passed on unchanged as the last field of the sheet's row.
    bool isError = false;
};

// Sorts an outcome into one of two wordings. Locked, permission denied and failed read as errors;
// whatever else reaches this function, such as an item that was gone or a journal that was
// unavailable, gets the neutral wording.
TrashIssueRow issueKind(const EmptyTrashOutcome& outcome) {
    const bool notDeleted = std::holds_alternative<EmptyTrashOutcomeLocked>(outcome) ||
                            std::holds_alternative<EmptyTrashOutcomePermissionDenied>(outcome) ||
                            std::holds_alternative<EmptyTrashOutcomeFailed>(outcome);
    if (notDeleted) return {u"Not deleted"_s, true};
    return {u"Left in place"_s, false};
}

}  // namespace

// Looks only at the items due for deletion, not at the held ones. The test is for an absent size,
// so an item measured at 0 bytes counts as measured.
std::uint64_t unmeasuredCount(const EmptyTrashPlan& plan) {
    std::uint64_t unmeasured = 0;
    for (const EmptyTrashItem& item : plan.items) {
        if (!item.allocatedBytes) ++unmeasured;
    }
    return unmeasured;
}

// The confirmation and the nothing-to-delete sheet speak before anything is
// deleted: their rows say what will happen, never a result's outcome word.
std::vector<LiveTrashIssue> heldLines(const EmptyTrashPlan& plan) {
    // Every held item yields a row, so the numbering runs without gaps: two held items give "1 of
    // 2" and "2 of 2". The numbers are positions among the held items, not in the whole Trash.
    std::vector<LiveTrashIssue> lines;
    lines.reserve(plan.heldItems.size());
    const std::uint64_t all = plan.heldItems.size();
    std::uint64_t position = 0;
    for (const EmptyTrashHeldItem& item : plan.heldItems) {
        ++position;
        lines.push_back({u"Stays"_s,
                         (item.isFolder ? u"Folder "_s : u"Item "_s) + count(position) + u" of "_s + count(all),
                         TrashOutcomeText::held(item.reason),
                         item.allocatedBytes ? sizeText(*item.allocatedBytes) : u"Size unknown"_s, false});
    }
    return lines;
}

std::vector<LiveTrashIssue> keptElsewhereLines(const EmptyTrashPlan& plan) {
    std::vector<LiveTrashIssue> lines;
    const std::uint64_t all = plan.items.size();
    std::uint64_t position = 0;
    for (const EmptyTrashItem& item : plan.items) {
        // Counted before the filter below, so a row keeps the item's place in the whole plan. If
        // only the third of five items keeps bytes elsewhere, its single row reads "3 of 5".
        ++position;
        if (item.keptElsewhereBytes == 0) continue;
        lines.push_back({u"Will be deleted"_s,
                         (item.isFolder ? u"Folder "_s : u"Item "_s) + count(position) + u" of "_s + count(all),
                         TrashOutcomeText::keptElsewhere(),
                         item.allocatedBytes ? u"Frees "_s + sizeText(*item.allocatedBytes) : u"Size unknown"_s,
                         false});
    }
    return lines;
}

QString LiveTrashConfirmModel::warning() {
    return u"This can\u2019t be undone. Morvane can\u2019t restore permanently deleted items."_s;
}

// Both sheets built from a plan take their note from here, so the wording stays the same. Zero
// folders gives no value rather than an empty string, which lets the sheet tell that there is no
// note.
std::optional<QString> LiveTrashConfirmModel::unreadable(std::uint64_t folders) {
    if (folders == 0) return std::nullopt;
    return counted(folders, u" Trash folder"_s, u" Trash folders"_s) +
           u" could not be read, for example without Full Disk Access. Items there are not counted and stay "
           u"untouched."_s;
}

LiveTrashConfirmModel::LiveTrashConfirmModel(const EmptyTrashPlan& plan)
    : note(unreadable(plan.unreadableFolders)),
      held(heldLines(plan)),
      keptElsewhere(keptElsewhereLines(plan)) {
    const std::uint64_t ours = plan.itemCount;
    const std::uint64_t users = plan.userCount;
    // Items of Morvane's that stay: they count among what the Trash holds,
    // never among what is deleted or freed.
    const std::uint64_t moved = ours + plan.heldItems.size();
    // One unmeasured item is enough to make the total a lower bound, so the flag switches both
    // mentions of the size in the text to "at least".
    const bool someUnmeasured = unmeasuredCount(plan) > 0;
    const QString size = sizeText(plan.totalBytes);
    // A fragment for the middle of a sentence: it starts with a space and ends with a semicolon
    // and a space because both variants below append their closing words to it.
    const QString deleted = u" ("_s + (someUnmeasured ? u"at least "_s : QString()) + size + u") will be deleted; "_s;
    title = u"Permanently delete "_s + counted(ours, u" item"_s, u" items"_s) + u" from the Trash?"_s;
    // With 3 items to delete, 2 held and 4 of the user's, moved is 5: the Trash has 9 items, 5
    // moved by Morvane and 4 by the user, and "Only 3 of the 5" will be deleted. When nothing is
    // held, moved equals ours and the shorter sentence without "the others" is used.
    text = u"The Trash has "_s + counted(moved + users, u" item"_s, u" items"_s) + u": "_s + count(moved) +
           u" moved there by Morvane and "_s + count(users) + u" you moved there yourself. "_s +
           (moved == ours ? u"Only the "_s + counted(ours, u" item"_s, u" items"_s) + u" Morvane moved"_s + deleted +
                                u"your own items stay. "_s
                          : u"Only "_s + count(ours) + u" of the "_s + count(moved) + u" items Morvane moved"_s +
                                deleted + u"the others and your own items stay. "_s) +
           (someUnmeasured ? u"At least "_s : u"About "_s) + size + u" will be freed."_s;
}

LiveTrashNothingModel::LiveTrashNothingModel(const EmptyTrashPlan& plan)
    : title(u"Nothing to delete"_s),
      text(plan.heldItems.empty()
               ? u"The Trash holds no items that Morvane moved there, so Morvane deletes nothing."_s
               : u"Deleting the "_s + counted(plan.heldItems.size(), u" item"_s, u" items"_s) +
                     u" Morvane moved there would free no space, so Morvane deletes nothing."_s),
      note(LiveTrashConfirmModel::unreadable(plan.unreadableFolders)),
      held(heldLines(plan)) {
    // The added sentence starts with a space because it is appended to a text that already ends in
    // a full stop.
    if (plan.userCount > 0) {
        text += u" The "_s + counted(plan.userCount, u" item"_s, u" items"_s) +
                u" you moved there yourself stay untouched."_s;
    }
}

LiveTrashResultModel::LiveTrashResultModel(const LiveTrashOutcome& outcome) {
    // Indexes the plan by item id. The map holds pointers into the outcome's plan, which are valid
    // only while the caller's outcome lives, so they must not be kept beyond this constructor. If
    // an id occurs twice, the first item wins.
    std::map<std::string, const EmptyTrashItem*> planned;
    for (const EmptyTrashItem& item : outcome.plan.items) planned.try_emplace(item.itemId, &item);
    // Gives null for a result whose id the plan doesn't have, so each caller has to handle that
    // case.
    const auto plannedItem = [&](const std::string& itemId) -> const EmptyTrashItem* {
        const auto found = planned.find(itemId);
        return found == planned.end() ? nullptr : found->second;
    };

    const std::vector<EmptyTrashItemResult>& results = outcome.result.items;
    const std::uint64_t all = results.size();
    std::set<std::string> deletedIds;
    std::uint64_t gone = 0;
    std::uint64_t cancelled = 0;
    // Starts true only when there are results, and a single result with another outcome clears it.
    // An empty result list therefore never claims that the record could not be saved.
    bool allUnsaved = all > 0;
    for (const EmptyTrashItemResult& item : results) {
        if (std::holds_alternative<EmptyTrashOutcomeDeleted>(item.outcome)) deletedIds.insert(item.itemId);
        if (std::holds_alternative<EmptyTrashOutcomeGone>(item.outcome)) ++gone;
        if (std::holds_alternative<EmptyTrashOutcomeCancelled>(item.outcome)) ++cancelled;
        if (!std::holds_alternative<EmptyTrashOutcomeJournalUnavailable>(item.outcome)) allUnsaved = false;
    }
    const std::uint64_t deletedItems = deletedIds.size();
    // Cannot wrap below zero: each result holds one outcome, and the set of deleted ids is never
    // larger than the number of deleted results. Of 10 results with 6 deleted, 1 gone and 1
    // cancelled, 2 are issues.
    const std::uint64_t issueCount = all - deletedItems - gone - cancelled;
    std::uint64_t unmeasuredDeleted = 0;
    for (const std::string& itemId : deletedIds) {
        const EmptyTrashItem* item = plannedItem(itemId);
        // A deleted item missing from the plan counts as unmeasured too, as its size is just as
        // unknown.
        if (item == nullptr || !item->allocatedBytes) ++unmeasuredDeleted;
    }

    tone = issueCount > 0 || cancelled > 0 ? LiveResultTone::warn : LiveResultTone::ok;
    // The order of the branches matters. A stop is tested first, so 3 deleted, 2 failed and 1
    // cancelled reads "Stopped", not "Finished with 2 issues"; the failures still get their rows
    // below.
    if (deletedItems > 0 && cancelled > 0) {
        title = u"Stopped"_s;
        text = u"You stopped Empty Trash. Items already deleted are gone for good; the rest stay in the Trash."_s;
    } else if (deletedItems > 0 && issueCount == 0) {
        title = u"Trash emptied"_s;
        text = deletedItems == 1 ? u"The item was permanently deleted."_s
                                 : u"All "_s + count(deletedItems) + u" items were permanently deleted."_s;
    } else if (deletedItems > 0) {
        title = u"Finished with "_s + counted(issueCount, u" issue"_s, u" issues"_s);
        text = u"Most items were permanently deleted. The ones below were left in the Trash or could not be fully "
               u"deleted."_s;
    } else {
        title = u"Nothing was deleted"_s;
        // The unsaved record comes first because it explains every item at once. The stop text
        // needs an issue count of zero, since it says that everything was simply left where it
        // was.
        if (allUnsaved) {
            text = u"Morvane could not save its record of the delete, so it deleted nothing."_s;
        } else if (cancelled > 0 && issueCount == 0) {
            text = u"You stopped Empty Trash before the first item. Everything stays in the Trash."_s;
        } else {
            text = u"The items below were left in the Trash."_s;
        }
    }

    deleted = count(deletedItems) + u" of "_s + counted(all, u" item"_s, u" items"_s);
    deletedCount = u"permanently deleted"_s;
    if (deletedItems == 0) {
        freed = u"None"_s;
        freedNote = u"Nothing was deleted, so no space was freed."_s;
    } else {
        // The figure comes from the result, not from adding up planned sizes; the plan only
        // decides whether it is shown as a lower bound.
        freed = (unmeasuredDeleted > 0 ? u"At least "_s : QString()) + sizeText(outcome.result.freedBytes);
        freedNote = unmeasuredDeleted == 0
                        ? u"Allocated size of the items that were deleted."_s
                        : counted(unmeasuredDeleted, u" deleted item has"_s, u" deleted items have"_s) +
                              u" no measured size, so the total is a lower bound."_s;
    }

    std::uint64_t position = 0;
    for (const EmptyTrashItemResult& item : results) {
        // Advances for skipped results too. With deleted, failed, cancelled and locked in that
        // order, the rows read "2 of 4" and "4 of 4".
        ++position;
        // Gone items are not skipped: they get a neutral row although the issue count leaves them
        // out, so there can be more rows than issues.
        if (std::holds_alternative<EmptyTrashOutcomeDeleted>(item.outcome) ||
            std::holds_alternative<EmptyTrashOutcomeCancelled>(item.outcome)) {
            continue;
        }
        const EmptyTrashItem* plannedOne = plannedItem(item.itemId);
        const TrashIssueRow listed = issueKind(item.outcome);
        issues.push_back({listed.kind,
                          (plannedOne != nullptr && plannedOne->isFolder ? u"Folder "_s : u"Item "_s) +
                              count(position) + u" of "_s + count(all),
                          TrashOutcomeText::reason(item.outcome),
                          plannedOne != nullptr && plannedOne->allocatedBytes
                              ? sizeText(*plannedOne->allocatedBytes)
                              : u"Size unknown"_s,
                          listed.isError});
    }

    // Cancelled items have no rows, so this note is where their number appears. It depends on the
    // cancelled count alone and is set even when nothing was deleted.
    if (cancelled > 0) {
        stoppedNote = counted(cancelled, u" item was"_s, u" items were"_s) + u" not processed and "_s +
                      (cancelled == 1 ? u"is"_s : u"are"_s) + u" still in the Trash."_s;
    }
}

namespace LiveTrashFailureText {

QString title(LiveTrashModel::Failure failure) {
    switch (failure) {
        case LiveTrashModel::Failure::notStarted: return u"Empty Trash did not start"_s;
        case LiveTrashModel::Failure::changed: return u"The Trash changed"_s;
        case LiveTrashModel::Failure::interrupted: return u"Empty Trash was interrupted"_s;
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler can warn
    // when a new failure has no title here; the text function below is built the same way and
    // needs the same addition.
    return {};
}

QString text(LiveTrashModel::Failure failure) {
    switch (failure) {
        case LiveTrashModel::Failure::notStarted:
            return u"Morvane could not start Empty Trash. Nothing was deleted."_s;
        case LiveTrashModel::Failure::changed:
            return u"What the sheet showed is no longer what the Trash holds, so Morvane deleted nothing. Open "
                   u"Empty Trash again to see the current state."_s;
        case LiveTrashModel::Failure::interrupted:
            return u"Some items may already be deleted. Check the Trash, then try again. Morvane keeps a record of "
                   u"what it deleted in History."_s;
    }
    return {};
}

}  // namespace LiveTrashFailureText

}  // namespace mvcore
