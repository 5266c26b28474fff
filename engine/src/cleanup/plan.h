// Cleanup planning: the bound on the ids one plan may be asked for, and the
// version of the per-item outcome vocabulary that plans' results are told in.
#pragma once

#include <cstdint>

namespace mvengine::plan {

// The most ids one plan may be asked for, counted before repeats are removed.
inline constexpr std::uint32_t planItemLimit = 4096;

// Raised whenever a case is added to ItemOutcome, SkipReason or ResultKind
// (6 added the skip reason for an uninstall whose bundle stayed in place).
inline constexpr std::uint32_t outcomeVocabularyVersion = 7;

}  // namespace mvengine::plan
