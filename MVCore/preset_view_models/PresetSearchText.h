// The search text of the preset sections' search fields, as the section
// view models match it: what the user typed, without the blank space around
// it, lower-cased the same way in every locale. A field of only blank space
// searches for nothing.
#pragma once

#include <QString>
#include <QStringView>

namespace mvcore::preset {

// Trims the Unicode space separators and the tab from both ends (line
// breaks stay: they are part of what was typed), then lower-cases without a
// locale.
QString presetSearchText(QStringView query);

}  // namespace mvcore::preset
