/*
 * Turns a refusal from the lifecycle domain into text and into the engine-wide error. One constant
 * table supplies both the sentence and the bare name, and the qualified name is built from the
 * latter. The mapping to `EngineError` is a separate switch that does not read the table, so a new
 * case must be added in both places.
 */
#include "MVEngine/Lifecycle.h"

#include "MVEngine/EnumText.h"

namespace mvengine {

namespace {

constexpr enum_text::Table<LifecycleError, 11> lifecycleErrors = {{
    {LifecycleError::Busy, "Busy", "Lifecycle registry is busy"},
    {LifecycleError::CapacityExceeded, "CapacityExceeded", "Lifecycle capacity is exhausted"},
    {LifecycleError::InvalidContext, "InvalidContext", "Invalid lifecycle context"},
    {LifecycleError::ForeignDomain, "ForeignDomain", "Context belongs to another domain"},
    {LifecycleError::WrongKind, "WrongKind", "Wrong lifecycle kind"},
    {LifecycleError::AlreadyEntered, "AlreadyEntered", "Worker already entered"},
    {LifecycleError::StaleGeneration, "StaleGeneration", "Stale lifecycle generation"},
    {LifecycleError::DrainClosed, "DrainClosed", "Lifecycle admission is draining"},
    {LifecycleError::ParentStopped, "ParentStopped", "Parent was stopped"},
    {LifecycleError::StillActive, "StillActive", "Physical or durable work remains active"},
    {LifecycleError::Unsupported, "Unsupported", "Lifecycle adapter is not implemented"},
}};
// Checked while compiling, so a row out of the enum's order stops the build.
static_assert(enum_text::in_declaration_order(lifecycleErrors));

}  // namespace

std::string_view message(LifecycleError error) noexcept {
    return enum_text::text_of(lifecycleErrors, error);
}

std::string_view caseName(LifecycleError error) noexcept {
    return enum_text::name_of(lifecycleErrors, error);
}

// Builds a new string, so unlike the two lookups above it may allocate and is not noexcept.
std::string qualifiedName(LifecycleError error) {
    return detail::qualify("LifecycleError", caseName(error));
}

EngineError engineErrorFor(LifecycleError error) noexcept {
    // Without a default label, compilers that warn about unhandled enum cases can point out a
    // missing one.
    switch (error) {
        case LifecycleError::Busy: return EngineError::Busy;
        case LifecycleError::CapacityExceeded: return EngineError::ResourceLimit;
        case LifecycleError::InvalidContext: return EngineError::InvalidSession;
        case LifecycleError::ForeignDomain: return EngineError::InvalidSession;
        case LifecycleError::WrongKind: return EngineError::InvalidSession;
        case LifecycleError::AlreadyEntered: return EngineError::InvalidSession;
        // A reservation of an older generation can never start, so `Busy` would wrongly invite a
        // retry with it.
        case LifecycleError::StaleGeneration: return EngineError::InvalidSession;
        case LifecycleError::DrainClosed: return EngineError::Busy;
        case LifecycleError::ParentStopped: return EngineError::InvalidSession;
        case LifecycleError::StillActive: return EngineError::Busy;
        // After conversion this looks the same as a held lock; only the `LifecycleError` tells
        // them apart.
        case LifecycleError::Unsupported: return EngineError::Busy;
    }
    // Not reachable for a declared case; an out-of-range value must not read
    // as an admission.
    return EngineError::Busy;
}

}  // namespace mvengine
