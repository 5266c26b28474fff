/*
 * Holds the one fixed state block for a section whose matches are all excluded, pairing its button
 * label with the action that opens the exclusions.
 */
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore {

const StateViewModel& StateViewModel::allExcluded() {
    // Built once, on the first call, even with concurrent callers; the returned reference stays
    // valid until static destruction at exit.
    static const StateViewModel value{
        .icon = QStringLiteral("block"),
        .title = QStringLiteral("All items in this section are excluded"),
        .text = QStringLiteral(
            "Everything Morvane found here is inside folders or files you excluded from scans. Nothing was "
            "removed. Remove an exclusion in Settings to see these items again after the next scan."),
        .button = QStringLiteral("Manage Exclusions"),
        .action = ViewAction::manageExclusions,
        .isBusy = false,
    };
    return value;
}

}  // namespace mvcore
