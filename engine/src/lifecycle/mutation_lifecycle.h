// The single mutation state of one lifecycle domain: every engine built on
// the domain shares it, so at most one destructive operation runs between
// them.
#pragma once

#include <optional>
#include <string>

#include "common/poisonable_mutex.h"

namespace mvengine {

struct MutationDomain {
    PoisonableMutex mutex;
    // Guarded by mutex.
    std::optional<std::string> activeOperation;  // the run holding the domain
    bool idleHeld = false;                       // plan-side work holds the idle permit
};

}  // namespace mvengine
