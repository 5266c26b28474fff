// Whether this process runs inside an application sandbox (Flatpak or Snap).
// Outside one, nothing stands between the program and the files its user
// may read, so there is no privacy setting to ask about; inside one, the
// sandbox decides what the program sees. The access probe asks this before
// it looks at any folder.
#pragma once

#include <array>
#include <string_view>

namespace mvengine::platform {

// The file at the root of every Flatpak sandbox.
inline constexpr std::string_view flatpakInfoPath = "/.flatpak-info";

// Variables the Snap launcher sets for every program it starts.
inline constexpr std::array<std::string_view, 2> snapEnvironment = {"SNAP", "SNAP_NAME"};

// True when `flatpakInfoPath` exists (as anything) or a variable of
// `snapEnvironment` is set and not empty. When the file's presence cannot be
// told (any failure but "not found"), the answer is true: a confined program
// that took itself for free would claim an access it may not have.
bool runs_confined();

}  // namespace mvengine::platform
