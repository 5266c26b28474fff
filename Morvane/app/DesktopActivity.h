// What the running application tells of the user's activity, for the
// background scans: whether it is frontmost, whether a modal dialog is open,
// and whether a window holds a sheet or an open folder panel is shown.
// Main thread only.
#pragma once

#include <optional>

#include "MVCore/preferences/BackgroundScans.h"

namespace morvane {

// None without a widget application.
std::optional<mvcore::ApplicationActivityFacts> desktopActivityFacts();

}  // namespace morvane
