// The core's point in time. Always UTC; nothing in the core turns a date into
// local time or reads the process locale.
#pragma once

#include <chrono>

namespace mvcore {

using Date = std::chrono::system_clock::time_point;

}  // namespace mvcore
