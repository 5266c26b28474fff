// Engines for tests above the engine that need what only the application's
// engine does, without touching the account's files.
#pragma once

#include <string>

#include "MVEngine/Engine.h"
#include "MVEngine/Lifecycle.h"

namespace mvengine::testing {

// An engine admitting its calls in `domain` that records the last completed
// scan, as the application's engine does, but under `home` instead of the
// account's home.
Engine recordingEngine(const LifecycleDomain& domain, const std::string& home);

}  // namespace mvengine::testing
