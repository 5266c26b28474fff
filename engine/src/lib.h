// The engine instance behind the `Engine` handle: a bundle of shared
// references to the engine's tables and domains plus its cleanup
// configuration. Operations that are not built yet are listed in
// unbuilt_operations.cpp.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "MVEngine/Engine.h"

namespace mvengine {

// The parameters the cleanup executor runs with.
struct CleanupConfig {
    std::optional<std::string> homeOverride;
    std::optional<std::string> volumesRoot;
    std::uint64_t watchdogSeconds = 60;
    std::uint32_t historyRetention = 100;

    // No home override (the account's home is looked up), the standard
    // volumes root, a 60-second item watchdog and a retention of 100.
    static CleanupConfig production();
};

// Runs one operation at the boundary: a fault inside the engine leaves the
// call as `EngineInternalError`, never as an arbitrary exception, and the
// engine stays usable.
template <class Body>
auto atBoundary(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const EngineInternalError&) {
        throw;
    } catch (const std::exception& fault) {
        throw EngineInternalError(fault.what());
    } catch (...) {
        throw EngineInternalError("unknown engine fault");
    }
}

struct Engine::Impl {
    LifecycleDomain lifecycle;
    std::optional<CleanupConfig> cleanup;
    bool recordsLastScan = false;

    Impl(LifecycleDomain domain, bool recordsLastScan);
};

}  // namespace mvengine
