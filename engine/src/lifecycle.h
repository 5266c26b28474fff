// The lifecycle domain's engine side: the registry of admitted operations.
#pragma once

#include <cstdint>

#include "MVEngine/Lifecycle.h"

namespace mvengine {

struct LifecycleDomain::Impl {
    std::uint64_t domainId = 0;

    Impl();
};

}  // namespace mvengine
