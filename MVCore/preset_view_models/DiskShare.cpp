/*
 * Writes a share as percentage text and reads such text back as a fraction: 1 of 8 with one
 * decimal gives "12.5", then 0.125.
 */
#include "MVCore/preset_view_models/DiskShare.h"

#include <cmath>

#include "MVCore/foundation/MVFormat.h"

namespace mvcore::preset {

QString percentText(ByteSize part, ByteSize total, int decimals) {
    return MVFormat::toFixed(part.fraction(total) * 100.0, decimals);
}

double shareFromPercentText(const QString& text) {
    bool ok = false;
    const double percent = text.toDouble(&ok);
    if (!ok || !std::isfinite(percent)) return 0;
    return percent / 100.0;
}

}  // namespace mvcore::preset
