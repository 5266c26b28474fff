/*
 * Turns what happened to one item of an Empty Trash into a fixed line of text. The reason function
 * picks the line by the type of the outcome, and the three outcomes that can leave an item half
 * deleted go through one helper that swaps in a warning. The other functions explain holds and
 * reduced savings. Nothing here keeps state.
 */
#include "MVCore/operations/TrashOutcomeText.h"

#include <variant>

#include "MVCore/foundation/Overloaded.h"

namespace mvcore::TrashOutcomeText {

using namespace mvengine;

namespace {

// When part of an item may be gone, the cause gives way to the warning: a locked item with partial
// set reads "Could not be fully deleted", not "Locked".
QString failure(bool partial, QString whole) {
    return partial ? QStringLiteral("Could not be fully deleted - part of it may already be gone")
                   : std::move(whole);
}

}  // namespace

QString reason(const EmptyTrashOutcome& outcome) {
    // There is no catch-all branch, so an outcome type added to the variant fails to compile until
    // it has its own line.
    return std::visit(
        Overloaded{
            [](const EmptyTrashOutcomeLocked& locked) {
                return failure(locked.partial, QStringLiteral("Locked - unlock it in Finder, then try again"));
            },
            [](const EmptyTrashOutcomePermissionDenied& denied) {
                return failure(denied.partial, QStringLiteral("Permission denied - check Full Disk Access"));
            },
            [](const EmptyTrashOutcomeFailed& failed) {
                return failure(failed.partial, QStringLiteral("Could not be deleted"));
            },
            [](const EmptyTrashOutcomeDeleted&) { return QStringLiteral("Permanently deleted"); },
            [](const EmptyTrashOutcomeGone&) { return QStringLiteral("Already gone"); },
            [](const EmptyTrashOutcomeChangedSinceListing&) {
                return QStringLiteral("Changed since it was listed - left in the Trash");
            },
            [](const EmptyTrashOutcomeRootChanged&) {
                return QStringLiteral("The Trash folder changed - left in place");
            },
            [](const EmptyTrashOutcomeCancelled&) {
                return QStringLiteral("Not deleted - stopped before this item");
            },
            [](const EmptyTrashOutcomeJournalUnavailable&) {
                return QStringLiteral("Nothing was deleted - the history could not be saved");
            },
        },
        outcome);
}

QString held(EmptyTrashHoldReason reason) {
    switch (reason) {
        case EmptyTrashHoldReason::OtherNameOutsideTrash:
            return QStringLiteral("Another name of this file is outside the Trash; deleting it here frees no space");
    }
    // Reached only by a value outside the cases above; the caller then gets an empty string.
    return {};
}

QString keptElsewhere() {
    return QStringLiteral(
        "Part of this folder is also stored under another name outside the Trash; deleting it frees less");
}

}  // namespace mvcore::TrashOutcomeText
