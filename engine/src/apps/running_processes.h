// The applications running now, as processes whose executables lie in an
// application bundle's "Contents/MacOS/", and the ordinary termination
// request sent to one of them. Bundle identifiers are read as the
// installed-application listing reads them (`SystemFs::bundle_id`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/Applications.h"

namespace mvengine::apps {

// The bundle that runs the executable at the absolute path `executable`:
// the nearest enclosing folder named "<name>.app" (".app" in any case, as the
// installed listing names applications), when the executable lies inside its
// "Contents/MacOS/" at any depth. Nothing when no folder encloses it so, or
// the path is not in strict form. The answer refers into `executable`.
std::optional<std::string_view> bundle_of_executable(std::string_view executable);

// The bundle folder's name without its ".app".
std::string_view bundle_name(std::string_view bundlePath);

// The processes running from bundles; see `runningBundleProcesses`.
std::optional<std::vector<RunningBundleProcess>> running_bundle_processes();

// See `requestBundleProcessTermination`.
bool request_bundle_process_termination(std::int32_t pid, std::string_view bundlePath);

}  // namespace mvengine::apps
