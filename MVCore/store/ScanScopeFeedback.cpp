/*
 * Maps each reason a scan cannot start to a fixed message and the actions offered with it, as a
 * pure function of the kind.
 */
#include "MVCore/store/ScanScopeFeedback.h"

namespace mvcore {

ScanScopeFeedback ScanScopeFeedback::of(Kind kind) {
    using enum Action;
    // Without a default label, compilers can warn when a new kind has no case here.
    switch (kind) {
        case Kind::noScope:
            return {
                kind,
                QStringLiteral("No folders are selected. Choose folders to scan, or select the whole startup "
                               "disk. Nothing is scanned until you press Scan."),
                {chooseFolders, selectAll}};
        // With an empty action list the message stands alone; here the user can only wait.
        case Kind::preparing: return {kind, QStringLiteral("Preparing the selected folders\u2026"), {}};
        case Kind::choosingFolders:
            return {kind, QStringLiteral("Finish choosing folders in the open window."), {}};
        case Kind::sheetBusy: return {kind, QStringLiteral("Finish the open dialog before scanning."), {}};
        case Kind::needsReview:
            return {kind,
                    QStringLiteral("Review the selected folders in Settings before scanning."),
                    {openSettings}};
        case Kind::scanning:
            // The message tells the user to cancel, but no action for that is offered with it.
            return {
                kind, QStringLiteral("A scan is already running. Cancel it to change what is scanned."), {}};
        case Kind::settingsUnavailable:
            return {kind,
                    QStringLiteral("Scanning is unavailable until settings finish loading or are fixed."),
                    {openSettings}};
        case Kind::admissionFailed:
            return {kind, QStringLiteral("Save exclusions in Settings before scanning."), {openSettings}};
    }
    // Reached only by a value outside the enumerators, which keeps its kind but gets an empty
    // message and no actions.
    return {kind, {}, {}};
}

}  // namespace mvcore
