// The engine's durable operation journal: the write-ahead record of every
// destructive operation, from which History is projected.
#pragma once

#include <cstdint>

#include "MVEngine/JournalHistory.h"

namespace mvengine::journal {

// Completed operations kept when the journal is opened; older completed ones
// are pruned, operations without an end record never are. It is the value
// History reports, so the two can never disagree.
inline constexpr std::uint32_t retainedCompletedOperations = historyRetentionLimitValue;

}  // namespace mvengine::journal
