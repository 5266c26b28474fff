/*
 * Builds the window shell's value in one pass over the preset state: the sidebar through the
 * shared `navItems`, the flags from the state's own answers, and the gauge from its disk figures.
 */
#include "MVCore/preset_view_models/ShellViewModel.h"

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/preset_view_models/DiskShare.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

// Built from the shared table on the first call and kept, so a new sidebar entry is included
// without a change here.
const std::set<Route>& ShellViewModel::mockRoutes() {
    static const std::set<Route> routes = [] {
        std::set<Route> all;
        for (const mvcore::ShellViewModel::NavDef& def : navDefs) {
            if (def.route != Route::oldFiles) all.insert(def.route);
        }
        return all;
    }();
    return routes;
}

ShellViewModel::ShellViewModel(const AppState& state)
    : nav(navItems(state.activeNavRoute(), mockRoutes(), true,
                   [&state](Route route) { return state.navBadge(route); })),
      settingsCurrent(state.route == Route::settings),
      toast(state.visibleToast()),
      notificationVisible(state.notificationVisible()),
      showsOnboarding(isOnboarding(state.route)) {
    // The state's free space already adds what the operations freed, and its
    // used space stops at 0 once that passes the capacity.
    const ByteSize total = state.data->disk.total;
    const ByteSize free = state.free();
    const ByteSize used = state.used();
    // The bar is derived from the rounded text, not from the raw sizes, so that label and bar
    // agree: "75.4" gives 0.754.
    const QString percent = percentText(used, total, 1);
    usedPercent = percent + u"%"_s;
    usedFraction = shareFromPercentText(percent);
    freeLabel = MVFormat::size(free) + u" free of "_s + MVFormat::size(total);
    diskAccessibility = u"Macintosh HD: "_s + MVFormat::size(used) + u" used, "_s + MVFormat::size(free) +
                        u" free of "_s + MVFormat::size(total);
}

}  // namespace mvcore::preset
