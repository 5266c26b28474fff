// The journal's operations as the history shows them: a title and icon per
// kind, a date label, a line per item sorted into moved, skipped, failed and
// unconfirmed items with a reason and recovery actions, where the moved items
// are now, and a note for stopped or interrupted operations. Pure.
#pragma once

#include <vector>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/HistoryValues.h"
#include "MVCore/operations/HistoryDateFormatter.h"
#include "MVEngine/JournalHistory.h"

namespace mvcore::LiveHistoryMapper {

// One entry per operation, in the same order.
std::vector<HistoryEntry> entries(const std::vector<mvengine::HistoryOperation>& operations,
                                  const HistoryDateFormatter& dates, Date now);
HistoryEntry entry(const mvengine::HistoryOperation& operation, const HistoryDateFormatter& dates, Date now);

}  // namespace mvcore::LiveHistoryMapper
