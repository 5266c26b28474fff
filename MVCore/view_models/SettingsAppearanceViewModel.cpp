/*
 * Builds the three theme options in their fixed display order and marks the one equal to the given
 * theme; dark marks the third.
 */
#include "MVCore/view_models/SettingsAppearanceViewModel.h"

namespace mvcore {

SettingsAppearanceViewModel::SettingsAppearanceViewModel(ThemePreference theme)
    : themes{
          {ThemePreference::system, QStringLiteral("System"), theme == ThemePreference::system},
          {ThemePreference::light, QStringLiteral("Light"), theme == ThemePreference::light},
          {ThemePreference::dark, QStringLiteral("Dark"), theme == ThemePreference::dark},
      } {}

}  // namespace mvcore
