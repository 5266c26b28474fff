// What the apps section's staged engine work can fail with: an engine error
// (the listing or search itself), a lifecycle error (issuing, stopping,
// abandoning or releasing the observation the call runs under), or the
// cancellation of a task that was pausing between two attempts. The section
// shows none of them; it only tells failure from success.
#pragma once

#include <expected>
#include <variant>

#include "MVEngine/EngineError.h"
#include "MVEngine/Lifecycle.h"

namespace mvcore {

// A pause between two attempts that ended early because the waiting task
// was cancelled.
struct AppsCancellation {
    bool operator==(const AppsCancellation&) const = default;
};

using AppsError = std::variant<mvengine::EngineError, mvengine::LifecycleError, AppsCancellation>;

template <class T>
using AppsResult = std::expected<T, AppsError>;

// What a body that threw counts as (the engine faulted while serving it).
inline constexpr mvengine::EngineError appsFault = mvengine::EngineError::Unsupported;

}  // namespace mvcore
