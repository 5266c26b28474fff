// The failure answer of a fallible engine function, `return fail(error);`,
// shared by the source files that spell it so. A file takes it into its own
// anonymous namespace with `using failure::fail;`.
#pragma once

#include <expected>

#include "MVEngine/EngineError.h"

namespace mvengine::failure {

inline std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

}  // namespace mvengine::failure
