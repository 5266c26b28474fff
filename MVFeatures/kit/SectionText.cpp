/*
 * Builds a selection bar's two lines from a Totals, passing both its count and its size through
 * MVFormat.
 */
#include "MVFeatures/kit/SectionText.h"

#include "MVCore/foundation/MVFormat.h"

namespace mvfeatures::SectionText {

using mvcore::MVFormat::number;
using mvcore::MVFormat::size;

QString selectedHere(const mvcore::Totals& totals) {
    // A negative count takes this branch too, and the size is not looked at.
    if (totals.count < 1) return QStringLiteral("Nothing selected here");
    return number(totals.count) + QStringLiteral(" selected here \u00B7 ") + size(totals.size);
}

QString selectedAll(const mvcore::Totals& totals) {
    return QStringLiteral("All sections: ") + number(totals.count) + QStringLiteral(" items \u00B7 ") +
           size(totals.size) + QStringLiteral(" estimated");
}

}  // namespace mvfeatures::SectionText
