/*
 * Maps each view action to at most one call on the store passed in, and keeps no state between
 * calls.
 */
#include "MVFeatures/sections/SectionActionDispatch.h"

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/store/LiveAppStore.h"

namespace mvfeatures {

void sectionActionDispatch(mvcore::LiveAppStore& store, mvcore::ViewAction action) {
    switch (action) {
        case mvcore::ViewAction::scan: static_cast<void>(store.startScan({})); return;
        case mvcore::ViewAction::reviewAccess: store.access().openSystemSettings(); return;
        // Listed one by one instead of under a default, so a compiler's switch warning can point
        // at an enumerator added later.
        case mvcore::ViewAction::showScanProgress:
        case mvcore::ViewAction::manageExclusions:
        case mvcore::ViewAction::openSettings:
        case mvcore::ViewAction::goSummary: return;
    }
}

}  // namespace mvfeatures
