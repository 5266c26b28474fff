// A short, stable text for an error of the engine interface, kept as the
// failure reason of the models that report one for diagnostics.
#pragma once

#include <QString>

#include "MVEngine/EngineError.h"
#include "MVEngine/ScanSessions.h"

namespace mvcore::DebugDiagnostics {

// The case name as the interface declares it: "Busy", "StaleScan".
QString reason(mvengine::EngineError error);
QString reason(mvengine::SavedScanError error);

// Any error from another source: "other".
template <class OtherError>
QString reason(const OtherError&) {
    return QStringLiteral("other");
}

}  // namespace mvcore::DebugDiagnostics
