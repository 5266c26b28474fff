// The registry of a lifecycle domain: its records, their settlement and the
// snapshot, the helpers every part of the domain shares, and the drain.
#include "lifecycle/lifecycle.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "lifecycle/mutation_lifecycle.h"
#include "lifecycle/registry_helpers.h"

namespace mvengine {

namespace {
// Domain ids are unique within the process; the first domain has id 1.
std::atomic<std::uint64_t> nextDomainId{1};
}  // namespace

// The id counter needs only uniqueness, so a relaxed increment is enough: no other data is
// published through it. The mutation state is shared rather than owned outright, because an idle
// permit keeps its own reference to it.
LifecycleDomain::Impl::Impl()
    : domain_id(nextDomainId.fetch_add(1, std::memory_order_relaxed)),
      mutation(std::make_shared<MutationDomain>()),
      busy_pause([](unsigned tries) {
          // A holder on another processor lets go within a few yields; one
          // that was preempted needs its turn of the scheduler.
          constexpr unsigned yields = 8;
          // With a limit of 8, tries 0 to 7 give up the processor and return quickly; try 8 and
          // later ones sleep, so a long wait does not spin.
          if (tries < yields) {
              std::this_thread::yield();
          } else {
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
      }) {}

namespace lifecycle {

std::unexpected<LifecycleError> fail(LifecycleError error) {
    return std::unexpected(error);
}

// Held and failed both count as not acquired, which is why callers here can answer only Busy and
// cannot tell the two apart.
bool acquired(PoisonableMutex::TryResult result) {
    return result == PoisonableMutex::TryResult::Acquired;
}

// Null means the id is not in the registry. A returned pointer stays good only while the caller
// holds the registry and the record is not extracted, so it must not outlive the guard.
const Record* find(const Registry& registry, std::uint64_t id) {
    auto it = registry.operations.find(id);
    return it == registry.operations.end() ? nullptr : &it->second;
}

Record* find(Registry& registry, std::uint64_t id) {
    auto it = registry.operations.find(id);
    return it == registry.operations.end() ? nullptr : &it->second;
}

// The record of `slot`'s operation, provided it is registered with this very
// slot.
const Record* registered(const Registry& registry, const std::shared_ptr<Slot>& slot) {
    // The id alone is not enough: comparing the slot pointers also rejects a handle whose id
    // matches a record that belongs to a different slot.
    const Record* record = find(registry, slot->operationId);
    return record && record->slot == slot ? record : nullptr;
}

Record* registered(Registry& registry, const std::shared_ptr<Slot>& slot) {
    Record* record = find(registry, slot->operationId);
    return record && record->slot == slot ? record : nullptr;
}

// A test on the handle alone, without the registry. It says which domain issued the reservation,
// not that its record still exists; `validate` checks that as well.
bool belongs_to(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) {
    return reservation.impl() && reservation.impl()->slot && reservation.impl()->domain_id == domain.domain_id;
}

// Of several racing transitions out of the same state just one succeeds. `from` is a copy, so on
// failure the state actually found is dropped and the caller learns only that it lost.
bool cas_entry(Slot& slot, Entry from, Entry to) {
    return slot.entry.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

// A null flag is normal, since `StopFlagCell::get` gives null until a flag is installed. The
// release store pairs with the acquire load in `raised`.
void raise(const StopFlag& flag) {
    if (flag) flag->store(true, std::memory_order_release);
}

bool raised(const StopFlag& flag) {
    return flag && flag->load(std::memory_order_acquire);
}

// The ancestry of `slot` up to its root. With `sameGeneration`, an ancestor
// of another generation is stale (the queued-reservation test).
std::expected<void, LifecycleError> ancestor_walk(const Registry& registry, const Slot& slot,
                                                 bool sameGeneration) {
    // The walk begins at the parent; the slot's own stop, generation and entry are left to the
    // caller, as `still_admitted` and `validate_queued_locked` do. A root has no parent and passes
    // at once.
    std::optional<std::uint64_t> ancestorId = slot.parentId;
    // The registry holds at most maxRecords records, so a longer walk can
    // only be a cycle, which the allocator never builds; stop regardless.
    for (std::size_t steps = 0; ancestorId && steps <= maxRecords; ++steps) {
        const Record* ancestor = find(registry, *ancestorId);
        // `detach_reconcile` keeps a record while a child it lists is unsettled, so an unsettled
        // operation should still find its ancestors here.
        if (!ancestor) return fail(LifecycleError::InvalidContext);
        const Slot& above = *ancestor->slot;
        // Tested before generation and entry, so an ancestor that was stopped and has since exited
        // is reported as ParentStopped, not InvalidContext.
        if (above.stopRequested.load(std::memory_order_acquire)) return fail(LifecycleError::ParentStopped);
        // Example: a child of generation 5 below a parent of generation 4 is refused while it is
        // queued, but once entered it may go on, because `still_admitted` passes false.
        if (sameGeneration && above.generation != slot.generation)
            return fail(LifecycleError::StaleGeneration);
        // An ancestor that is still Reserved passes; only one that has ended, or never will enter,
        // breaks the chain.
        const Entry entry = above.entry.load(std::memory_order_acquire);
        if (entry == Entry::Exited || entry == Entry::NeverEntered)
            return fail(LifecycleError::InvalidContext);
        ancestorId = above.parentId;
    }
    return {};
}

// Admission is open to `slot`: no drain, its generation is current and no
// stop was requested of it.
std::expected<void, LifecycleError> admission_open(const Registry& registry, const Slot& slot) {
    // The order decides which error is seen: during a drain even a stale or stopped slot reports
    // DrainClosed.
    if (registry.admissionClosed) return fail(LifecycleError::DrainClosed);
    if (slot.generation != registry.generation) return fail(LifecycleError::StaleGeneration);
    if (slot.stopRequested.load(std::memory_order_acquire)) return fail(LifecycleError::ParentStopped);
    return {};
}

// An entered operation may take its next step: admission is still open to
// it, it has not exited and its ancestry still runs.
std::expected<void, LifecycleError> still_admitted(const Registry& registry, const Slot& slot) {
    if (auto open = admission_open(registry, slot); !open) return open;
    // This refuses a slot that is still Reserved as well as one that has exited, so the entry must
    // be recorded before the first call.
    if (slot.entry.load(std::memory_order_acquire) != Entry::Entered)
        return fail(LifecycleError::InvalidContext);
    return ancestor_walk(registry, slot, false);
}

// Takes the registry once, without reconciling; for the operations that
// must see it exactly as it is.
std::expected<PoisonableMutex::Guard, LifecycleError> try_registry(LifecycleDomain::Impl& domain) {
    auto [result, guard] = domain.registryMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    // The move is required: `guard` is a structured binding, which a plain return would try to
    // copy.
    return std::move(guard);
}

// Reconciles when the registry happens to be free; the next acquisition
// does it otherwise.
void reconcile_if_free(LifecycleDomain::Impl& domain) {
    // Failing to get the mutex is no error here, because `locked` reconciles on every successful
    // acquisition and will pick up what is left.
    auto [result, lock] = domain.registryMutex.try_lock();
    if (!acquired(result)) return;
    RegistryGuard guard(std::move(lock), domain.registry);
    guard.detach_reconcile();
}

LifecycleOperationStatus status_of(const Registry& registry, const Slot& slot) {
    // The atomics are loaded one after another, so the status need not describe a single instant.
    const Entry entry = slot.entry.load(std::memory_order_acquire);
    const Ticket ticket = slot.ticket.load(std::memory_order_acquire);
    const bool durableUnknown = slot.durableUnknown.load(std::memory_order_acquire);
    const bool active = slot.active.load(std::memory_order_acquire);

    LifecyclePhase phase = LifecyclePhase::Queued;
    // The order sets the precedence. A stopped operation with nothing left open shows Settled, and
    // one whose durability is unknown shows Uncertain rather than Stopping.
    if (settled(registry, slot.operationId)) {
        phase = LifecyclePhase::Settled;
    } else if (durableUnknown || ticket == Ticket::RetiredUncertain) {
        phase = LifecyclePhase::Uncertain;
    } else if (slot.stopRequested.load(std::memory_order_acquire)) {
        phase = LifecyclePhase::Stopping;
    } else if (entry != Entry::Reserved) {
        // This also covers an operation that has exited but is not settled, for instance because a
        // child still runs.
        phase = LifecyclePhase::Entered;
    }
    // A queued operation counts as physically pending although it has not begun. An exited one
    // with no activity and no ticket does not, even if its phase is still Entered because of a
    // child.
    return LifecycleOperationStatus{
        .operationId = slot.operationId,
        .generation = slot.generation,
        .kind = slot.kind,
        .parentId = slot.parentId,
        .phase = phase,
        .physicalPending = active || entry == Entry::Reserved || entry == Entry::Entered ||
                           ticket == Ticket::ClaimsRunning || ticket == Ticket::RetiredUncertain ||
                           ticket == Ticket::StandaloneRunning,
        .durableUnknown = durableUnknown,
        .settlementEdgePending =
            slot.settlementEdge.load(std::memory_order_acquire) == SettlementEdge::Pending,
    };
}

// A kind not listed falls to the default and is refused, so a new kind has to be added here before
// it can be reserved.
bool reservable(LifecycleOperationKind kind) noexcept {
    switch (kind) {
        case LifecycleOperationKind::ScopePreparation:
        case LifecycleOperationKind::Scan:
        case LifecycleOperationKind::LargeSearch:
        case LifecycleOperationKind::SpotlightChild:
        case LifecycleOperationKind::MutationExecution:
        case LifecycleOperationKind::Preferences:
        case LifecycleOperationKind::LastScanWrite: return true;
        default: return false;
    }
}

// Accepts one flag for the life of the cell: the step from Empty to Writing gives a single caller
// the right to touch `flag_`, and later or concurrent callers get false with the first flag left
// in place.
bool StopFlagCell::install(StopFlag flag) noexcept {
    std::uint8_t expected = Empty;
    if (!state_.compare_exchange_strong(expected, Writing, std::memory_order_acq_rel)) return false;
    flag_ = std::move(flag);
    // Must come after the assignment: this release store is what makes `flag_` visible to a reader
    // that sees Ready.
    state_.store(Ready, std::memory_order_release);
    return true;
}

// Gives null during Writing too, so a reader never copies a half-assigned pointer. After Ready
// `install` refuses to write, which lets readers copy without a lock.
StopFlag StopFlagCell::get() const noexcept {
    return state_.load(std::memory_order_acquire) == Ready ? flag_ : nullptr;
}

// Registry

std::expected<RegistryGuard, LifecycleError> locked(LifecycleDomain::Impl& domain) {
    auto lock = try_registry(domain);
    if (!lock) return fail(lock.error());
    // Reconciling before the guard is handed out means callers work on a registry already rid of
    // finished records. The removed records travel inside the guard.
    RegistryGuard guard(std::move(*lock), domain.registry);
    guard.detach_reconcile();
    return guard;
}

// Works in three steps: settle edges, collect removable ids, then extract them. Collecting first
// keeps the map unchanged while it is iterated and while `settled` walks the children. The caller
// must hold the registry.
void RegistryGuard::detach_reconcile() {
    Registry& reg = *registry_;

    // A scan that did not complete will never write its last-scan time:
    // settle its pending edge as a no-op.
    for (auto& [id, record] : reg.operations) {
        if (record.slot->scanOutcome.load(std::memory_order_acquire) != ScanOutcome::NotCompleted) continue;
        for (std::uint64_t childId : record.children) {
            Record* child = find(reg, childId);
            if (!child) continue;
            SettlementEdge pending = SettlementEdge::Pending;
            // Only an edge still Pending is turned into Noop; one already resolved keeps its
            // outcome, and its entry and releasable flag are not touched.
            if (child->slot->settlementEdge.compare_exchange_strong(pending, SettlementEdge::Noop,
                                                                    std::memory_order_acq_rel)) {
                // `settled` needs a final entry state as well as a resolved edge. With releasable
                // also set, the child can be removed in this same call.
                child->slot->entry.store(Entry::NeverEntered, std::memory_order_release);
                child->slot->releasable.store(true, std::memory_order_release);
            }
        }
    }

    // A fixed array on the stack avoids allocating while the mutex is held.
    std::array<std::uint64_t, maxRecords> removable;  // the first `count` are set
    std::size_t count = 0;
    for (const auto& [id, record] : reg.operations) {
        if (count == removable.size()) break;
        // Both conditions are needed: a settled record that is not yet releasable stays, and a
        // releasable one waits until its whole subtree has settled.
        if (record.slot->releasable.load(std::memory_order_acquire) && settled(reg, id))
            removable[count++] = id;
    }

    // `park` does not check for room, so this bound protects its storage. Anything left over stays
    // in the registry for a later reconcile.
    for (std::size_t i = 0; i < count && detachedCount_ < maxRecords; ++i) {
        const std::uint64_t id = removable[i];
        auto node = reg.operations.extract(id);
        if (node.empty()) continue;
        // Each link is subtracted once, whichever end goes first. Take a parent with children A
        // and B, so 2 links. Parent first: 2 - 2 = 0, and the children then find no parent. A
        // first: 2 - 1 = 1 through the sibling list, then the parent, now listing only B, brings
        // it to 0.
        reg.childLinks -= node.mapped().children.size();
        if (const auto& parentId = node.mapped().slot->parentId) {
            if (Record* parent = find(reg, *parentId)) {
                auto& siblings = parent->children;
                // The count drops only when an entry was really erased, which keeps `childLinks`
                // equal to the entries in the lists.
                if (auto it = std::find(siblings.begin(), siblings.end(), id); it != siblings.end()) {
                    siblings.erase(it);
                    reg.childLinks -= 1;
                }
            }
        }
        // The node is kept rather than destroyed here, so that freeing the record happens after
        // the mutex is released.
        park(std::move(node));
    }
}

RegistryGuard::RegistryGuard(RegistryGuard&& other) noexcept
    : lock_(std::move(other.lock_)), registry_(other.registry_) {
    // The parked nodes live in raw storage, so each one is moved and its source destroyed by hand.
    for (std::size_t i = 0; i < other.detachedCount_; ++i) {
        park(std::move(*other.detached(i)));
        std::destroy_at(other.detached(i));
    }
    // Without this the destructor of the moved-from guard would destroy the same nodes a second
    // time.
    other.detachedCount_ = 0;
}

RegistryGuard::~RegistryGuard() {
    // The explicit unlock must come first: destroying the parked records may free memory and run
    // destructors, which should not lengthen the time the registry is held.
    lock_.unlock();
    for (std::size_t i = 0; i < detachedCount_; ++i) std::destroy_at(detached(i));
}

void RegistryGuard::park(Detached node) noexcept {
    // The current count is the index of the first free place, so it may grow only after the node
    // has been constructed there.
    std::construct_at(detached(detachedCount_), std::move(node));
    ++detachedCount_;
}

bool settled(const Registry& registry, std::uint64_t operationId) {
    const Record* record = find(registry, operationId);
    // Records are removed only once settled, so a missing id is read as an operation that is
    // already done.
    if (!record) return true;
    const Slot& slot = *record->slot;
    const Entry entry = slot.entry.load(std::memory_order_acquire);
    if (entry != Entry::Exited && entry != Entry::NeverEntered) return false;
    if (slot.active.load(std::memory_order_acquire)) return false;
    const Ticket ticket = slot.ticket.load(std::memory_order_acquire);
    // A ticket in RetiredUncertain fails this test, so it keeps the operation, and through the
    // recursion below its ancestors, unsettled and in the registry.
    if (ticket != Ticket::None && ticket != Ticket::RetiredClean) return false;
    if (slot.durableUnknown.load(std::memory_order_acquire)) return false;
    if (slot.settlementEdge.load(std::memory_order_acquire) == SettlementEdge::Pending) return false;
    // An operation is settled only with its whole subtree: an exited parent stays unsettled while
    // one child has, say, a Pending settlement edge.
    return std::all_of(record->children.begin(), record->children.end(),
                       [&](std::uint64_t child) { return settled(registry, child); });
}

// Marks the operation before its descendants and removes nothing. The stop is recorded in the slot
// even when no flag is installed to raise. The caller must hold the registry.
void stop_subtree(Registry& registry, std::uint64_t operationId) {
    Record* record = find(registry, operationId);
    if (!record) return;
    record->slot->stopRequested.store(true, std::memory_order_release);
    raise(record->slot->stopFlag.get());
    for (std::uint64_t child : record->children) stop_subtree(registry, child);
}

LifecycleSnapshot snapshot_of(const Registry& registry) {
    LifecycleSnapshot snapshot{.generation = registry.generation,
                               .admissionClosed = registry.admissionClosed,
                               .operations = {},
                               .coverageComplete = false};
    snapshot.operations.reserve(registry.operations.size());
    for (const auto& [id, record] : registry.operations) {
        snapshot.operations.push_back(status_of(registry, *record.slot));
    }
    return snapshot;
}

std::expected<Record*, LifecycleError> validate(Registry& registry, const LifecycleDomain::Impl& domain,
                                                const LifecycleReservation& reservation) {
    const auto& handle = reservation.impl();
    if (!handle || !handle->slot) return fail(LifecycleError::InvalidContext);
    // Checked before the lookup, so a handle from another domain is reported as ForeignDomain and
    // its id is never searched for in this registry.
    if (handle->domain_id != domain.domain_id) return fail(LifecycleError::ForeignDomain);
    Record* record = registered(registry, handle->slot);
    if (!record) return fail(LifecycleError::InvalidContext);
    return record;
}

std::expected<Record*, LifecycleError> validate_queued_locked(Registry& registry,
                                                            const LifecycleDomain::Impl& domain,
                                                            const LifecycleReservation& reservation,
                                                            LifecycleOperationKind kind) {
    // The returned record is usable only while the caller keeps holding the registry, which must
    // already be locked here.
    auto record = validate(registry, domain, reservation);
    if (!record) return record;
    const Slot& slot = *(*record)->slot;
    if (slot.kind != kind) return fail(LifecycleError::WrongKind);
    // An operation that has exited or will never enter gives AlreadyEntered too; the code means no
    // longer queued.
    if (slot.entry.load(std::memory_order_acquire) != Entry::Reserved)
        return fail(LifecycleError::AlreadyEntered);
    if (auto open = admission_open(registry, slot); !open) return fail(open.error());
    if (auto walk = ancestor_walk(registry, slot, true); !walk) return fail(walk.error());
    return record;
}

// Drain

std::expected<LifecycleDrainReceipt, LifecycleError> begin_drain(LifecycleDomain::Impl& domain) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    Registry& reg = guard->registry();
    // Closes admission without stopping anything that runs. A second call before a resume succeeds
    // as well and gives a receipt for the same generation.
    reg.admissionClosed = true;
    return LifecycleDrainReceipt(std::make_shared<LifecycleDrainReceipt::Impl>(
        LifecycleDrainReceipt::Impl{domain.domain_id, reg.generation}));
}

std::expected<LifecycleSnapshot, LifecycleError> drain_status(LifecycleDomain::Impl& domain,
                                                             const LifecycleDrainReceipt& receipt) {
    if (!receipt.impl() || receipt.impl()->domain_id != domain.domain_id)
        return fail(LifecycleError::ForeignDomain);
    // Taking the snapshot also reconciles, so polling the drain clears finished records. It can
    // fail with Busy, which the caller may simply try again.
    auto current = snapshot(domain);
    if (!current) return current;
    if (current->generation != receipt.impl()->generation) return fail(LifecycleError::StaleGeneration);
    return current;
}

std::expected<void, LifecycleError> resume_admission(LifecycleDomain::Impl& domain,
                                                    const LifecycleDrainReceipt& receipt) {
    if (!receipt.impl() || receipt.impl()->domain_id != domain.domain_id)
        return fail(LifecycleError::ForeignDomain);
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    Registry& reg = guard->registry();
    // A receipt works for one resume: after a drain at generation 4 the domain moves to 5, and
    // using the receipt again gives StaleGeneration.
    if (receipt.impl()->generation != reg.generation) return fail(LifecycleError::StaleGeneration);
    // Wrapping to 0 would let numbers from old reservations and receipts become current again, so
    // the domain stays closed instead.
    if (reg.generation == std::numeric_limits<std::uint64_t>::max()) return fail(LifecycleError::CapacityExceeded);
    // The new number makes earlier reservations stale in `admission_open`, so nothing queued
    // before the drain can slip in once admission reopens.
    reg.generation += 1;
    reg.admissionClosed = false;
    return {};
}

std::expected<LifecycleSnapshot, LifecycleError> snapshot(LifecycleDomain::Impl& domain) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    // The statuses are copies, so the result remains usable after the guard lets go of the
    // registry.
    return snapshot_of(guard->registry());
}

}  // namespace lifecycle

}  // namespace mvengine
