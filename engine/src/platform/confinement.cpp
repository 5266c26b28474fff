// The sandbox question; see confinement.h.
#include "platform/confinement.h"

#include <cstdlib>
#include <string>

#include "platform/status.h"

namespace mvengine::platform {

namespace {

bool snap_variable_set() {
    for (std::string_view name : snapEnvironment) {
        // A string_view does not promise the terminating NUL getenv needs, so the name is copied;
        // the copy need only last through the call.
        const char* value = std::getenv(std::string(name).c_str());
        // An empty SNAP does not end the search; SNAP_NAME is still tried.
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

bool flatpak_info_may_exist() {
    const PlatformResult<Stat> status = path_metadata(flatpakInfoPath);
    return status || status.error().kind() != PlatformErrorKind::NotFound;
}

}  // namespace

bool runs_confined() {
    // The file is queried only when neither variable holds a value.
    return snap_variable_set() || flatpak_info_may_exist();
}

}  // namespace mvengine::platform
