// The plan table's own steps that preparing, re-checking, confirming and
// running plans share. Internal to the cleanup module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cleanup/cleanup.h"

namespace mvengine::cleanup {

// Stores a new plan in state planned; a full table first evicts the planned
// or confirmed plan stored earliest (`ResourceLimit` when every stored plan
// is claimed or spent). `InvalidPlan` when a holder left the table failed.
EngineResult<void> store_plan(Plans& plans, const std::string& planId, std::shared_ptr<const StoredPlanData> data);

// A copy of the stored plan that may be re-checked or confirmed: `InvalidPlan`
// when there is none, or it is claimed or spent.
EngineResult<StoredPlan> plan_to_check(Plans& plans, const std::string& planId);

// Whether the plan's session still stands: when it is gone (the lookup's
// error) or was cancelled (`InvalidSession`) the plan is removed.
EngineResult<void> check_session(Plans& plans, const SessionAccess& sessions, const std::string& planId,
                                 const StoredPlan& plan);

// The exclusions a plan of `home` keeps out: `sessionExclusions`, then the
// paths of the exclusions saved in the preferences now that are not among
// them (excluded after the scan began). `ExclusionsUnreadable` when the
// saved ones cannot be read: nothing is planned on a guess.
EngineResult<std::vector<std::string>> guarded_exclusions(const std::string& home,
                                                          const std::vector<std::string>& sessionExclusions);

// Removes the plan when it is still the one stored under `sequence`.
void remove_plan(Plans& plans, const std::string& planId, std::uint64_t sequence);

}  // namespace mvengine::cleanup
