// Whether a list of remembered locations already holds a path: the scope of
// the next scan and the saved exclusions both ask before they add one.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "MVEngine/RememberedLocations.h"

namespace mvcore::RememberedPaths {

inline bool hasPath(const std::vector<mvengine::RememberedLocation>& locations, const std::string& path) {
    return std::any_of(
        locations.begin(), locations.end(),
        [&path](const mvengine::RememberedLocation& location) { return location.path == path; });
}

}  // namespace mvcore::RememberedPaths
