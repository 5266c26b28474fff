// The one formatter of sizes, counts and percentages, so a size reads the
// same on every screen. Sizes use decimal units; none of the texts depends on
// the user's locale.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "MVCore/foundation/ByteSize.h"

namespace mvcore::MVFormat {

// "1.23 GB", "12 MB", "3 KB"; "Zero KB" for zero bytes and "-" for no size.
QString size(std::optional<ByteSize> size);

// Digits grouped by three with "," whatever the locale: "-1,234".
QString number(std::int64_t n);

// Exactly `decimals` (0 to 60) decimals, rounded half away from zero on the
// exact stored value of x (1.005 is stored just below and gives "1.00").
// "nan", "inf" and "-inf" for values that are not finite.
QString toFixed(double x, int decimals);

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
double jsRound(double x);

}  // namespace mvcore::MVFormat
