// The selection bottom bar every selecting preset section ends in, and the
// item count its groups show.
#include "MVCore/preset/AppState.h"

#include <utility>

#include "MVCore/foundation/MVFormat.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

// Counts are plain digits here, never grouped, and the plural stays even
// for one item: the bar's texts are fixed phrases, not sentences.
BottomBarModel AppState::bottomBar(const Totals& here,
                                   const std::function<QString(const Totals&)>& hereLabel) const {
    const Totals all = total(selection.elements(), true);
    QString selectedHere;
    if (hereLabel) {
        selectedHere = hereLabel(here);
    } else if (here.count < 1) {
        selectedHere = u"Nothing selected here"_s;
    } else {
        selectedHere = QString::number(here.count) + u" selected here \u00B7 "_s + MVFormat::size(here.size);
    }
    return BottomBarModel{
        .selectedHere = std::move(selectedHere),
        .selectedAll = u"All sections: "_s + QString::number(all.count) + u" items \u00B7 "_s +
                       MVFormat::size(all.size) + u" estimated"_s,
        .noneHere = here.count == 0,
        .reviewDisabled = all.count == 0 || stale,
        .reviewLabel = u"Review "_s + QString::number(all.count) + u" Items\u2026"_s,
    };
}

QString AppState::items(std::int64_t count) {
    return QString::number(count) + (count == 1 ? u" item"_s : u" items"_s);
}

}  // namespace mvcore::preset
