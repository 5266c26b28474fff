// Helpers that every source of the lifecycle domain shares: record lookup,
// the entry and stop-flag primitives, and the admission checks that walk a
// record's ancestry. For the domain's own sources only.
#pragma once

#include <expected>
#include <memory>

#include "lifecycle/lifecycle.h"

namespace mvengine::lifecycle {

std::unexpected<LifecycleError> fail(LifecycleError error);
bool acquired(PoisonableMutex::TryResult result);

const Record* find(const Registry& registry, std::uint64_t id);
Record* find(Registry& registry, std::uint64_t id);
// The record of `slot`'s operation, provided it is registered with this very
// slot.
const Record* registered(const Registry& registry, const std::shared_ptr<Slot>& slot);
Record* registered(Registry& registry, const std::shared_ptr<Slot>& slot);

bool belongs_to(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation);
bool cas_entry(Slot& slot, Entry from, Entry to);
void raise(const StopFlag& flag);
bool raised(const StopFlag& flag);

// The ancestry of `slot` up to its root. With `sameGeneration`, an ancestor
// of another generation is stale (the queued-reservation test).
std::expected<void, LifecycleError> ancestor_walk(const Registry& registry, const Slot& slot, bool sameGeneration);
// Admission is open to `slot`: no drain, its generation is current and no
// stop was requested of it.
std::expected<void, LifecycleError> admission_open(const Registry& registry, const Slot& slot);
// An entered operation may take its next step: admission is still open to
// it, it has not exited and its ancestry still runs.
std::expected<void, LifecycleError> still_admitted(const Registry& registry, const Slot& slot);

// Takes the registry once, without reconciling; for the operations that
// must see it exactly as it is.
std::expected<PoisonableMutex::Guard, LifecycleError> try_registry(LifecycleDomain::Impl& domain);
// Reconciles when the registry happens to be free; the next acquisition
// does it otherwise.
void reconcile_if_free(LifecycleDomain::Impl& domain);

// A reservation the engine made for itself and then failed to enter leaves
// the registry at the next acquisition.
void drop_unentered(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation);

LifecycleOperationStatus status_of(const Registry& registry, const Slot& slot);

}  // namespace mvengine::lifecycle
