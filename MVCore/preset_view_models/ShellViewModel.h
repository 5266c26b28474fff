// The window shell of the preset screens as a value: the sidebar items with
// their shortcuts and badges, whether Settings is the current screen, the
// small disk gauge, the exclusion notice and the reminder notification that
// float over every screen, and whether the first-run flow is on screen.
// Rebuilt from the preset state on every render of the sidebar; it keeps
// nothing between builds and changes nothing. Selecting an item is the
// screen's business: it asks the store to go to the item's route.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/preset/PresetStateValues.h"
#include "MVCore/view_models/LiveShellViewModel.h"

namespace mvcore::preset {

struct ShellViewModel {
    std::vector<NavItemModel> nav{};  // in table order
    bool settingsCurrent = false;
    double usedFraction = 0;  // 0 to 1, in steps of a thousandth
    QString usedPercent{};    // "75.4%"
    QString freeLabel{};      // "126 GB free of 512 GB"
    QString diskAccessibility{};
    std::optional<Toast> toast{};  // hidden under a sheet or the open panel
    bool notificationVisible = false;
    bool showsOnboarding = false;

    // The sidebar table and its items are the ones every shell uses.
    static constexpr const auto& navDefs = mvcore::ShellViewModel::navDefs;
    static std::vector<NavItemModel> navItems(Route active, const std::optional<std::set<Route>>& only,
                                              bool shortcuts, const std::function<QString(Route)>& badge) {
        return mvcore::ShellViewModel::navItems(active, only, shortcuts, badge);
    }

    // The sidebar routes the preset screens implement: all but Old Files.
    static const std::set<Route>& mockRoutes();

    // Screens and their tests may also fill a value field by field.
    ShellViewModel() = default;
    explicit ShellViewModel(const AppState& state);

    bool operator==(const ShellViewModel&) const = default;
};

}  // namespace mvcore::preset
