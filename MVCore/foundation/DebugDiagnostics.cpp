/*
 * Converts engine case names to QString; as non-templates, these overloads win over the header's
 * generic "other".
 */
#include "MVCore/foundation/DebugDiagnostics.h"

namespace mvcore::DebugDiagnostics {

QString reason(mvengine::EngineError error) {
    return QString::fromLatin1(mvengine::caseName(error));
}

QString reason(mvengine::SavedScanError error) {
    return QString::fromLatin1(mvengine::caseName(error));
}

}  // namespace mvcore::DebugDiagnostics
