// The module's point in time: seconds since 1970 as a floating-point number,
// the form in which events carry their time, so that a time read from a
// report is written out again without being rounded to a tick.
#pragma once

#include <chrono>

namespace tessaryn_diagnostics {

using DiagnosticTime = std::chrono::sys_time<std::chrono::duration<double>>;

inline double secondsSince1970(DiagnosticTime time) {
    return time.time_since_epoch().count();
}

inline DiagnosticTime diagnosticTime(double secondsSince1970) {
    return DiagnosticTime(std::chrono::duration<double>(secondsSince1970));
}

}  // namespace tessaryn_diagnostics
