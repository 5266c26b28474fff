/*
 * Tests the store's states in a fixed order and returns the sentence for the first that holds, so
 * a more specific cause wins over the general one at the end.
 */
#include "MVFeatures/overview/ScanBlockedReasonStandIn.h"

#include <algorithm>

#include "MVCore/store/LiveAppStore.h"

namespace mvfeatures {

std::optional<QString> scanBlockedReasonStandIn(const mvcore::LiveAppStore& store) {
    // No reason is due while a scan runs or could start, so the later checks see just the blocked
    // states.
    if (store.isScanning() || store.canStartScan()) return std::nullopt;
    if (store.preparing()) return QStringLiteral("Preparing the selected folders\u2026");
    if (store.isChoosingFolders()) return QStringLiteral("Finish choosing folders in the open window.");
    if (store.isSheetBusy()) return QStringLiteral("Finish the open dialog before scanning.");
    // Without preferences the check is skipped and the general sentence applies.
    if (const mvcore::LivePreferencesController* preferences = store.preferences()) {
        const auto& checks = preferences->scopeChecks();
        if (std::any_of(checks.begin(), checks.end(),
                        [](const mvcore::LiveLocationCheck& check) { return check.needsReview(); })) {
            return QStringLiteral("Review the selected folders in Settings before scanning.");
        }
    }
    return QStringLiteral("Scanning is unavailable until settings finish loading or are fixed.");
}

}  // namespace mvfeatures
