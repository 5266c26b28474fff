// The theme choices of the settings' Appearance block, shared by the live
// and the preset settings: System first, then Light and Dark, whatever the
// declaration order of the themes, with the current one marked.
#pragma once

#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/view_models/OptionModel.h"

namespace mvcore {

struct SettingsAppearanceViewModel {
    std::vector<OptionModel<ThemePreference>> themes;

    explicit SettingsAppearanceViewModel(ThemePreference theme);

    bool operator==(const SettingsAppearanceViewModel&) const = default;
};

}  // namespace mvcore
