// An engine for tests above the engine whose applications live in folders
// of the test's own, as the engine's own uninstall tests set them, so an
// uninstall can run to its end on a system without the standard folders.
#pragma once

#include <string>
#include <vector>

#include "MVEngine/Engine.h"
#include "MVEngine/Lifecycle.h"

namespace mvengine::testing {

// An engine admitting its calls in `domain` whose only application folders
// are `userFolders`, each required and counted as the user's own.
Engine applicationFoldersEngine(const LifecycleDomain& domain, const std::vector<std::string>& userFolders);

}  // namespace mvengine::testing
