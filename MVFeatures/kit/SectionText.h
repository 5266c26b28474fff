// The two summary lines of a section's selection bar, from the selection's
// totals.
#pragma once

#include <QtCore/QString>

#include "MVCore/foundation/PresetRecords.h"

namespace mvfeatures::SectionText {

// "Nothing selected here" below one item; else "1,234 selected here · 5 GB".
QString selectedHere(const mvcore::Totals& totals);
// "All sections: 1,234 items · 5 GB estimated", whatever the count.
QString selectedAll(const mvcore::Totals& totals);

}  // namespace mvfeatures::SectionText
