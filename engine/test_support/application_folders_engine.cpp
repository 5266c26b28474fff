#include "application_folders_engine.h"

#include <memory>

#include "apps/leftovers.h"
#include "engine_object/lib.h"

namespace mvengine::testing {

Engine applicationFoldersEngine(const LifecycleDomain& domain, const std::vector<std::string>& userFolders) {
    Engine engine = Engine::withLifecycle(domain);
    std::vector<leftovers::AppRoot> roots;
    for (const std::string& folder : userFolders)
        roots.push_back(leftovers::AppRoot{folder, true, leftovers::AppLocation::UserApplications});
    // Set before any call, as the application sets its own.
    engine.impl()->app_roots = std::move(roots);
    return engine;
}

}  // namespace mvengine::testing
