// The share of the disk that a part of it takes, as the preset sidebar and
// overview show it: a percentage written with a fixed number of decimals, and
// the bar or gauge fraction read back from that very text, so that what is
// drawn never disagrees with what is written beside it.
#pragma once

#include <QString>

#include "MVCore/foundation/ByteSize.h"

namespace mvcore::preset {

// part ÷ total × 100 (0 when total is 0) with exactly `decimals` decimals.
QString percentText(ByteSize part, ByteSize total, int decimals);

// A percentage text read back (C locale) and divided by 100; 0 when it does
// not read as a finite number.
double shareFromPercentText(const QString& text);

}  // namespace mvcore::preset
