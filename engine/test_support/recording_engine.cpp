#include "recording_engine.h"

#include <memory>

#include "engine_object/lib.h"
#include "storage/last_scan.h"

namespace mvengine::testing {

Engine recordingEngine(const LifecycleDomain& domain, const std::string& home) {
    Engine engine = Engine::withLifecycle(domain);
    const std::shared_ptr<Engine::Impl>& impl = engine.impl();
    // What the application's engine is built with, set before any call.
    impl->last_scan = std::make_shared<LastScanState>(true);
    impl->cleanup->home = home;
    return engine;
}

}  // namespace mvengine::testing
