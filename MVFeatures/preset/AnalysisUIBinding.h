// The disk analysis page's interface state as its parts see it: the toolbar,
// the treemap and the aside read the page's current `AnalysisUI` and write a
// changed whole value back once; the page then renders again from it.
#pragma once

#include <functional>
#include <utility>

#include "MVCore/preset_view_models/AnalysisUI.h"

namespace mvfeatures::preset {

struct AnalysisUIBinding {
    std::function<const mvcore::preset::AnalysisUI&()> get;
    std::function<void(mvcore::preset::AnalysisUI)> set;

    // Reads the value, changes it and writes it back, even when the change
    // left it as it was (the page renders only a different value).
    void update(const std::function<void(mvcore::preset::AnalysisUI&)>& change) const {
        mvcore::preset::AnalysisUI ui = get();
        change(ui);
        set(std::move(ui));
    }
};

}  // namespace mvfeatures::preset
