/*
 * Words one cleanup item's outcome, one skip reason or one whole result as fixed English text,
 * keeping no state. The single-argument `reason` chooses by the type the variant holds and passes
 * a skipped item on to `skip`. The two-argument form replaces one case and leaves the rest to the
 * first, so a shared line is changed in one place. `title` stands apart and looks only at the
 * result kind.
 */
#include "MVCore/foundation/CleanupOutcomeText.h"

#include <variant>

#include "MVCore/foundation/Overloaded.h"

namespace mvcore::CleanupOutcomeText {

using namespace mvengine;

QString reason(const ItemOutcome& outcome) {
    // There is no catch-all branch: std::visit needs a handler for each alternative and one common
    // return type, so an outcome added without a line here stops the build instead of showing the
    // wrong text.
    return std::visit(
        Overloaded{
            [](const ItemOutcomeTrashed&) { return QStringLiteral("Moved to Trash"); },
            [](const ItemOutcomeChangedDuringClean&) {
                return QStringLiteral(
                    "Moved to Trash, but the file changed while cleaning - check it in the Trash");
            },
            [](const ItemOutcomeSkipped& skipped) { return skip(skipped.reason); },
            [](const ItemOutcomeDeleteFailed& failed) {
                // `partial` separates an item that may have lost some of its contents from one
                // whose deletion failed without that sign, so the user is not led to believe a
                // damaged folder is intact.
                return failed.partial
                           ? QStringLiteral("Could not be fully deleted - part of it may already be gone")
                           : QStringLiteral("Could not be deleted");
            },
            [](const ItemOutcomeInUse&) {
                return QStringLiteral("In use by an app - close it and try again");
            },
            [](const ItemOutcomePermissionDenied&) {
                return QStringLiteral("Permission denied - check folder access or Full Disk Access");
            },
            [](const ItemOutcomeGone&) { return QStringLiteral("Already gone"); },
            [](const ItemOutcomeChangedSinceScan&) {
                return QStringLiteral("Changed since the scan - scan again");
            },
            [](const ItemOutcomeProtected&) {
                return QStringLiteral("Protected - never offered for cleaning");
            },
            [](const ItemOutcomeCancelled&) {
                return QStringLiteral("Not cleaned - stopped before this item");
            },
            [](const ItemOutcomeTimedOut&) {
                return QStringLiteral("No answer from the disk - check the Trash before trying again");
            },
            [](const ItemOutcomeDeleted&) { return QStringLiteral("Permanently deleted"); },
        },
        outcome);
}

QString reason(const ItemOutcome& outcome, bool uninstallBundle) {
    // Both conditions must hold. A permission refusal with the flag set names App Management; the
    // same refusal without it gets the Full Disk Access line, and a bundle that is in use still
    // gets the ordinary in-use line.
    if (uninstallBundle && std::holds_alternative<ItemOutcomePermissionDenied>(outcome)) {
        return QStringLiteral(
            "Permission denied - allow Morvane under App Management in Privacy & Security, or remove the app "
            "in "
            "Finder");
    }
    return reason(outcome);
}

QString skip(SkipReason reason) {
    // Without a default label the compiler can warn about an enumerator that has no line.
    switch (reason) {
        case SkipReason::UserExcluded: return QStringLiteral("Excluded by you");
        case SkipReason::RuleNoLongerMatches: return QStringLiteral("No longer matches the cleaning rule");
        case SkipReason::OtherVolume: return QStringLiteral("On another volume");
        case SkipReason::SymlinkInPath: return QStringLiteral("Reached through a symbolic link");
        case SkipReason::TrashUnavailable: return QStringLiteral("Trash is unavailable for this item");
        case SkipReason::JournalUnavailable:
            return QStringLiteral("Not cleaned - the cleanup history could not be saved");
        case SkipReason::BundleNotRemoved:
            return QStringLiteral("Left in place - the app itself was not removed");
        case SkipReason::UninstallBlocked:
            return QStringLiteral("Not removed - the app changed or was opened");
        case SkipReason::ExclusionsNotChecked:
            return QStringLiteral("Not cleaned - your exclusions could not be checked");
    }
    // Reached only by a value that matches no case; the caller then gets an empty string.
    return {};
}

QString title(ResultKind kind) {
    switch (kind) {
        case ResultKind::Success: return QStringLiteral("Cleanup complete");
        case ResultKind::Partial: return QStringLiteral("Cleanup partly done");
        case ResultKind::Stopped: return QStringLiteral("Cleanup stopped");
    }
    // As in `skip`, an unlisted kind yields an empty title.
    return {};
}

}  // namespace mvcore::CleanupOutcomeText
