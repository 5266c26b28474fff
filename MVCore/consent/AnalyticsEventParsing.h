// Reading an event text back into the fact the recorder counts. Only the
// recorder uses it; it is a header of its own so that the reading is tested
// on its own. Every comparison is exact and case-sensitive: a text the core
// does not write is refused rather than guessed at.
#pragma once

#include <QStringView>

#include <optional>
#include <variant>

#include "MVCore/consent/AnalyticsEvents.h"

namespace mvcore::analytics_parsing {

// A reclaimable finding is known only by its bucket once it is text.
using Parsed = std::variant<AnalyticsCleanupMode, AnalyticsReclaimableBucket, AnalyticsScreen,
                            FullDiskAccessEvent, ScanStartedEvent, ScanCompletedEvent>;

std::optional<Parsed> parse(QStringView text);

}  // namespace mvcore::analytics_parsing
