// Reads the date texts of the presentation records ("21 Sep 2026 at 18:40",
// "Today", "20260921") into points in time, relative to the fixed "today" of
// the preset data. English month names and UTC, whatever the user's locale.
#pragma once

#include <QString>

#include <optional>

#include "MVCore/foundation/Date.h"

namespace mvcore::DemoSourceDate {

std::optional<Date> parse(const QString& text);

}  // namespace mvcore::DemoSourceDate
