// The demo data set the preset tests read: built once for the whole test
// program and never changed, so every suite can share it.
#pragma once

#include <memory>

#include "MVCore/preset/DemoData.h"

namespace mvcore::preset {

inline const std::shared_ptr<const DemoData>& sharedDemoData() {
    static const auto data = std::make_shared<const DemoData>();
    return data;
}

}  // namespace mvcore::preset
