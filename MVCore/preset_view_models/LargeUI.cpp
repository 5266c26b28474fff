/*
 * Sets the large-files screen's starting state from the preset view state, and changes its sort
 * and filters afterwards.
 */
#include "MVCore/preset_view_models/LargeUI.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

LargeUI::LargeUI(std::optional<ViewState> viewState) {
    if (viewState == ViewState::noresults) {
        query = u"invoice"_s;
    } else if (viewState == ViewState::cloud) {
        current = u"~/Library/Mobile Documents/com~apple~CloudDocs/Archive/Wedding_film_2019.mp4"_s;
    } else if (viewState == ViewState::menu) {
        // Relies on the default member value of the current row, which is set before this body
        // runs.
        menu = current;
    }
}

void LargeUI::sort(LargeSortKey key) {
    if (key == sortKey) {
        sortDirection = -sortDirection;
        return;
    }
    sortKey = key;
    // From the default, choosing size gives +1; choosing name and then size gives -1 again.
    const bool ascending = key == LargeSortKey::name || key == LargeSortKey::kind || key == LargeSortKey::loc;
    sortDirection = ascending ? 1 : -1;
}

void LargeUI::resetFilters() {
    for (const LargeFilterKey key : allCases<LargeFilterKey>()) filters[key] = 0;
}

}  // namespace mvcore::preset
