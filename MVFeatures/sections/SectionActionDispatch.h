// What the buttons of a section's state block and banner do on the cleanup,
// developer files and duplicates screens: `scan` starts a scan of the current
// scope (its outcome is not shown here; a refusal reaches the user through
// the scope block), `reviewAccess` opens the access settings through the
// access model, and every other action does nothing on these screens.
#pragma once

#include "MVCore/view_models/PresentationModels.h"

namespace mvcore {
class LiveAppStore;
}

namespace mvfeatures {

void sectionActionDispatch(mvcore::LiveAppStore& store, mvcore::ViewAction action);

}  // namespace mvfeatures
