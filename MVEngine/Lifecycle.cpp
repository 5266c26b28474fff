#include "MVEngine/Lifecycle.h"

namespace mvengine {

std::string_view message(LifecycleError error) noexcept {
    switch (error) {
    case LifecycleError::Busy: return "Lifecycle registry is busy";
    case LifecycleError::CapacityExceeded: return "Lifecycle capacity is exhausted";
    case LifecycleError::InvalidContext: return "Invalid lifecycle context";
    case LifecycleError::ForeignDomain: return "Context belongs to another domain";
    case LifecycleError::WrongKind: return "Wrong lifecycle kind";
    case LifecycleError::AlreadyEntered: return "Worker already entered";
    case LifecycleError::StaleGeneration: return "Stale lifecycle generation";
    case LifecycleError::DrainClosed: return "Lifecycle admission is draining";
    case LifecycleError::ParentStopped: return "Parent was stopped";
    case LifecycleError::StillActive: return "Physical or durable work remains active";
    case LifecycleError::Unsupported: return "Lifecycle adapter is not implemented";
    }
    return {};
}

std::string_view caseName(LifecycleError error) noexcept {
    switch (error) {
    case LifecycleError::Busy: return "Busy";
    case LifecycleError::CapacityExceeded: return "CapacityExceeded";
    case LifecycleError::InvalidContext: return "InvalidContext";
    case LifecycleError::ForeignDomain: return "ForeignDomain";
    case LifecycleError::WrongKind: return "WrongKind";
    case LifecycleError::AlreadyEntered: return "AlreadyEntered";
    case LifecycleError::StaleGeneration: return "StaleGeneration";
    case LifecycleError::DrainClosed: return "DrainClosed";
    case LifecycleError::ParentStopped: return "ParentStopped";
    case LifecycleError::StillActive: return "StillActive";
    case LifecycleError::Unsupported: return "Unsupported";
    }
    return {};
}

std::string qualifiedName(LifecycleError error) {
    return detail::qualify("LifecycleError", caseName(error));
}

EngineError engineErrorFor(LifecycleError error) noexcept {
    switch (error) {
    case LifecycleError::Busy: return EngineError::Busy;
    case LifecycleError::CapacityExceeded: return EngineError::ResourceLimit;
    case LifecycleError::InvalidContext: return EngineError::InvalidSession;
    case LifecycleError::ForeignDomain: return EngineError::InvalidSession;
    case LifecycleError::WrongKind: return EngineError::InvalidSession;
    case LifecycleError::AlreadyEntered: return EngineError::InvalidSession;
    case LifecycleError::StaleGeneration: return EngineError::InvalidSession;
    case LifecycleError::DrainClosed: return EngineError::Busy;
    case LifecycleError::ParentStopped: return EngineError::InvalidSession;
    case LifecycleError::StillActive: return EngineError::Busy;
    case LifecycleError::Unsupported: return EngineError::Busy;
    }
    // Not reachable for a declared case; an out-of-range value must not read
    // as an admission.
    return EngineError::Busy;
}

}  // namespace mvengine
