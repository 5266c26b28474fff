// Cancel and release over a registry of stored plans: a `plans` map under a
// `PoisonableMutex` named `mutex`, each entry with an atomic `stop` flag and
// a `state`. Both refuse at once (`Busy`) rather than wait for the lock, as
// they answer the interface directly.
#pragma once

#include <atomic>
#include <expected>
#include <string>

#include "MVEngine/EngineError.h"
#include "common/poisonable_mutex.h"

namespace mvengine::cleanup {

// Raises the plan's stop flag in any state; `InvalidPlan` when unknown.
template <class Plans>
EngineResult<void> cancel_stored_plan(Plans& plans, const std::string& planId) {
    auto [locked, guard] = plans.mutex.try_lock();
    if (locked != PoisonableMutex::TryResult::Acquired) return std::unexpected(EngineError::Busy);
    const auto found = plans.plans.find(planId);
    if (found == plans.plans.end()) return std::unexpected(EngineError::InvalidPlan);
    found->second.stop->store(true, std::memory_order_seq_cst);
    return {};
}

// Drops a plan no run owns; `Busy` for one a run owns (`ownedByARun` of its
// state); an unknown plan is no error.
template <class Plans, class OwnedByARun>
EngineResult<void> release_stored_plan(Plans& plans, const std::string& planId, OwnedByARun ownedByARun) {
    auto [locked, guard] = plans.mutex.try_lock();
    if (locked != PoisonableMutex::TryResult::Acquired) return std::unexpected(EngineError::Busy);
    const auto found = plans.plans.find(planId);
    if (found == plans.plans.end()) return {};
    if (ownedByARun(found->second.state)) return std::unexpected(EngineError::Busy);
    plans.plans.erase(found);
    return {};
}

}  // namespace mvengine::cleanup
