// Admission of running work: worker leases, entering, stop, release and
// abandon of reservations.
#include "lifecycle/lifecycle.h"

#include <algorithm>

#include "lifecycle/registry_helpers.h"

namespace mvengine::lifecycle {

// Worker leases and admission

WorkerLease& WorkerLease::operator=(WorkerLease&& other) noexcept {
    // On self-assignment release() would clear the slot and the domain before they could be moved.
    if (this != &other) {
        // The lease held so far ends first; overwriting its slot would leave that slot marked
        // active with nobody to finish it.
        release();
        domain_ = std::move(other.domain_);
        slot_ = std::move(other.slot_);
        // The flag is copied, not cleared, in the source. That does no harm: the source's slot is
        // now empty, so its own release() returns at once.
        ownsReservation_ = other.ownsReservation_;
    }
    return *this;
}

void WorkerLease::release() noexcept {
    // Makes a second release, or the release of a moved-from lease, do nothing.
    if (!slot_ || !domain_) return;
    slot_->entry.store(Entry::Exited, std::memory_order_release);
    slot_->active.store(false, std::memory_order_release);
    // Stored after Exited and inactive, so a thread that reads releasable with acquire also sees
    // the finished state. A lease that does not own its reservation leaves this mark to
    // release_settled.
    if (ownsReservation_) slot_->releasable.store(true, std::memory_order_release);
    reconcile_if_free(*domain_);
    slot_.reset();
    domain_.reset();
}

void WorkerLease::mark_uncertain() const noexcept {
    // Sets an atomic flag without the registry lock; after release the slot is gone and the call
    // does nothing.
    if (slot_) slot_->durableUnknown.store(true, std::memory_order_release);
}

bool WorkerLease::matches_entered(const LifecycleDomain::Impl& domain,
                                 const LifecycleReservation& reservation) const noexcept {
    // Compares slot identity, not ids, and also asks for the running state. A lease that was
    // released has no slot and never matches.
    return slot_ && domain_.get() == &domain && reservation.impl() && reservation.impl()->slot == slot_ &&
           slot_->entry.load(std::memory_order_acquire) == Entry::Entered &&
           slot_->active.load(std::memory_order_acquire);
}

bool WorkerLease::stop_requested() const noexcept {
    // A stop can arrive through the slot's own flag or through the separate stop flag, and either
    // is enough. An empty lease reports no stop.
    return slot_ && (slot_->stopRequested.load(std::memory_order_acquire) || raised(slot_->stopFlag.get()));
}

std::expected<WorkerLease, LifecycleError> enter(const DomainPtr& domain,
                                                 const LifecycleReservation& reservation,
                                                 LifecycleOperationKind kind) {
    // Comes without a ticket, so a large search whose slot carries one is refused with
    // InvalidContext.
    return enter_inner(domain, reservation, kind, EntryMode::Ordinary, EntryTicket{});
}

// Every check and the entry itself happen under one hold of the registry lock. A refused check
// returns before the entry state is touched, so the reservation can still be abandoned afterwards.
std::expected<WorkerLease, LifecycleError> enter_inner(const DomainPtr& domain,
                                                      const LifecycleReservation& reservation,
                                                      LifecycleOperationKind kind, EntryMode mode,
                                                      const EntryTicket& ticket) {
    auto guard = locked(*domain);
    if (!guard) return fail(guard.error());
    Registry& reg = guard->registry();
    auto validated = validate(reg, *domain, reservation);
    if (!validated) return fail(validated.error());
    Record& record = **validated;
    const std::shared_ptr<Slot>& slot = record.slot;
    if (slot->kind != kind) return fail(LifecycleError::WrongKind);

    const Ticket ticketByte = slot->ticket.load(std::memory_order_acquire);
    // The mode and the ticket matter only for a large search that carries a ticket; for other
    // slots they are ignored.
    if (slot->kind == LifecycleOperationKind::LargeSearch && ticketByte != Ticket::None) {
        switch (mode) {
            case EntryMode::Ordinary: return fail(LifecycleError::InvalidContext);
            case EntryMode::StandaloneTicket:
                // The ticket must be in its running state and must point to this very slot, so a
                // ticket for another search cannot open this one.
                if (ticketByte != Ticket::StandaloneRunning || !ticket.standalone ||
                    ticket.standalone->impl()->slot != slot) {
                    return fail(LifecycleError::InvalidContext);
                }
                break;
            case EntryMode::ClaimsDispatch: {
                if (ticketByte != Ticket::ClaimsRunning || !ticket.claims)
                    return fail(LifecycleError::InvalidContext);
                auto claims = validate(reg, *domain, *ticket.claims);
                if (!claims) return fail(claims.error());
                const Slot& claimsSlot = *(*claims)->slot;
                // The link must hold in both directions. For a search with id 7 and a claims query
                // with id 9, the query's parentId must be 7 and the search's children must contain
                // 9.
                const bool listed = std::find(record.children.begin(), record.children.end(),
                                              claimsSlot.operationId) != record.children.end();
                if (claimsSlot.kind != LifecycleOperationKind::ClaimsQuery ||
                    claimsSlot.parentId != slot->operationId || !listed) {
                    return fail(LifecycleError::InvalidContext);
                }
                break;
            }
        }
    }

    const SettlementEdge edge = slot->settlementEdge.load(std::memory_order_acquire);
    // A claimed last-scan write is entered even while admission is closed,
    // after a resume and after a stop: the scan it records has completed.
    if (edge != SettlementEdge::WriteClaimed) {
        if (auto walk = ancestor_walk(reg, *slot, false); !walk) return fail(walk.error());
        if (auto open = admission_open(reg, *slot); !open) return fail(open.error());
        if (slot->parentId) {
            const Record* parent = find(reg, *slot->parentId);
            // Looks at the direct parent only, and a parent that is no longer registered does not
            // refuse the entry here.
            if (parent && parent->slot->stopRequested.load(std::memory_order_acquire)) {
                return fail(LifecycleError::ParentStopped);
            }
        }
    }
    // Tested after the admission checks, so a pending slot under a stopped parent can answer
    // ParentStopped instead of InvalidContext.
    if (edge == SettlementEdge::Pending) return fail(LifecycleError::InvalidContext);
    // The exchange makes entry happen once: of two callers with the same reservation one moves it
    // to Entered and the other gets AlreadyEntered. It has to be atomic despite the lock, because
    // drop_unentered changes the same field without taking the lock.
    if (!cas_entry(*slot, Entry::Reserved, Entry::Entered)) return fail(LifecycleError::AlreadyEntered);
    slot->active.store(true, std::memory_order_release);
    return WorkerLease(domain, slot);
}

// A reservation the engine made for itself and then failed to enter leaves
// the registry at the next acquisition.
void drop_unentered(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) {
    if (!belongs_to(domain, reservation)) return;
    Slot& slot = *reservation.impl()->slot;
    // Only a slot still Reserved is given up; one that was entered in the meantime keeps its state
    // and is not marked releasable.
    if (cas_entry(slot, Entry::Reserved, Entry::NeverEntered))
        slot.releasable.store(true, std::memory_order_release);
}

// Reserves and enters in one step and returns both handles. The reservation is the engine's own,
// so this function must clean it up on failure and tie it to the lease on success.
std::expected<OwnedEntry, LifecycleError> enter_engine_owned(const DomainPtr& domain, const ScalarRequest& request,
                                                           LifecycleOperationKind kind,
                                                           std::optional<std::uint64_t> expectedGeneration) {
    auto allocated = allocate_batch_for_generation(domain, request, expectedGeneration);
    if (!allocated) return fail(allocated.error());
    LifecycleReservation reservation = std::get<LifecycleReservation>(std::move(*allocated));
    auto lease = enter(domain, reservation, kind);
    if (!lease) {
        // No caller has seen this reservation, so nobody else could release it.
        drop_unentered(*domain, reservation);
        return fail(lease.error());
    }
    // From here the end of the lease also makes the reservation releasable, with no separate
    // release call. It is done only after a successful entry.
    lease->adopt_reservation();
    return OwnedEntry{std::move(reservation), std::move(*lease)};
}

// A moment's contention for the registry is waited out: such an entry opens
// a short call (a settings read or write, a folder's authorization) whose
// caller would otherwise read a busy registry as the settings or the folder
// being unavailable. A registry that failed, or one this thread holds
// itself, is refused at once.
std::expected<WorkerLease, LifecycleError> scoped(const DomainPtr& domain, LifecycleOperationKind kind) {
    if (!reservable(kind)) return fail(LifecycleError::Unsupported);
    for (unsigned tries = 1;; ++tries) {
        auto entered = enter_engine_owned(domain, RootRequest{kind}, kind, std::nullopt);
        // Only the lease is handed out. The reservation handle goes away here, which is fine
        // because the lease has adopted the reservation.
        if (entered) return std::move(entered->lease);
        const bool waitable = entered.error() == LifecycleError::Busy && domain &&
                              !domain->registryMutex.failed() && !domain->registryMutex.held_by_this_thread();
        // The count starts at 1 and is tested before the pause. With a limit of 3 there would be
        // three attempts and two pauses, and the third Busy would go to the caller.
        if (!waitable || tries >= scopedBusyTries) return fail(entered.error());
        domain->busy_pause(tries);
    }
}

// Asks whether a lease already entered may still go on. It only reads the registry, so the answer
// describes the moment the lock was held and reserves nothing.
std::expected<void, LifecycleError> claim_ordinary(const WorkerLease& lease) {
    if (!lease.domain() || !lease.slot()) return fail(LifecycleError::InvalidContext);
    auto guard = locked(*lease.domain());
    if (!guard) return fail(guard.error());
    const Registry& reg = guard->registry();
    if (!registered(reg, lease.slot())) return fail(LifecycleError::InvalidContext);
    return still_admitted(reg, *lease.slot());
}

namespace detail {
// Works on a registry passed in by the caller and takes no lock itself, so the caller must hold it
// for the whole call.
std::expected<void, LifecycleError> admission_checks(Registry& registry, const LifecycleDomain::Impl& domain,
                                                    const LifecycleReservation& reservation) {
    auto record = validate(registry, domain, reservation);
    if (!record) return fail(record.error());
    return still_admitted(registry, *(*record)->slot);
}
}  // namespace detail

std::expected<void, LifecycleError> request_stop(LifecycleDomain::Impl& domain,
                                                const LifecycleReservation& reservation) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    auto record = validate(guard->registry(), domain, reservation);
    if (!record) return fail(record.error());
    // Reaches the reservation's slot and everything below it, while stop_private marks a single
    // slot.
    stop_subtree(guard->registry(), (*record)->slot->operationId);
    return {};
}

void stop_private(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) noexcept {
    if (!belongs_to(domain, reservation)) return;
    Slot& slot = *reservation.impl()->slot;
    // Raises both signals that stop_requested looks at. No registry lock is needed, so it cannot
    // fail on a busy registry, but child operations are not told.
    slot.stopRequested.store(true, std::memory_order_release);
    raise(slot.stopFlag.get());
}

std::expected<void, LifecycleError> release_settled(LifecycleDomain::Impl& domain,
                                                   const LifecycleReservation& reservation) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    auto record = validate(guard->registry(), domain, reservation);
    if (!record) return fail(record.error());
    const std::shared_ptr<Slot> slot = (*record)->slot;
    // Refused while the operation or something below it is unsettled. Nothing has changed by then,
    // so the host may call again later.
    if (!settled(guard->registry(), slot->operationId)) return fail(LifecycleError::StillActive);
    // The mark must come before the reconcile, which would otherwise find nothing to remove for
    // this slot.
    slot->releasable.store(true, std::memory_order_release);
    guard->detach_reconcile();
    return {};
}

std::expected<void, LifecycleError> abandon_reserved(LifecycleDomain::Impl& domain,
                                                    const LifecycleReservation& reservation) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    auto record = validate(guard->registry(), domain, reservation);
    if (!record) return fail(record.error());
    Slot& slot = *(*record)->slot;
    // Competes with enter_inner for the Reserved state, and only one of them can win: work that
    // has been entered cannot be abandoned.
    if (!cas_entry(slot, Entry::Reserved, Entry::NeverEntered)) {
        // Abandoned already (its children keep it registered until they
        // settle): no longer a reservation the host may act on.
        if (slot.entry.load(std::memory_order_acquire) == Entry::NeverEntered)
            return fail(LifecycleError::InvalidContext);
        // Also the answer for a slot that has already exited; such a reservation goes through
        // release_settled instead.
        return fail(LifecycleError::StillActive);
    }
    // The host abandons instead of releasing: the record leaves the registry
    // now, or as soon as its subtree has settled.
    slot.releasable.store(true, std::memory_order_release);
    guard->detach_reconcile();
    return {};
}

void abandon_private(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) noexcept {
    // The counterpart of abandon_reserved that takes no lock and reports nothing: an entered or
    // foreign reservation is silently left as it is.
    drop_unentered(domain, reservation);
}

void rejected_scan_entry(const LifecycleDomain::Impl& domain,
                       const LifecycleReservation& reservation) noexcept {
    if (!belongs_to(domain, reservation)) return;
    Slot& slot = *reservation.impl()->slot;
    if (slot.kind != LifecycleOperationKind::Scan) return;
    // The outcome is written only if this call wins the slot, so a scan that did enter keeps its
    // own outcome. Unlike drop_unentered it does not set releasable, so giving the reservation up
    // remains a separate step.
    if (cas_entry(slot, Entry::Reserved, Entry::NeverEntered)) {
        slot.scanOutcome.store(ScanOutcome::NotCompleted, std::memory_order_release);
    }
}

void completed_scan(const LifecycleReservation& reservation) noexcept {
    // An empty reservation is tolerated. The store is unconditional, so a later call here or to
    // no_completed_scan replaces the outcome.
    if (reservation.impl() && reservation.impl()->slot) {
        reservation.impl()->slot->scanOutcome.store(ScanOutcome::Completed, std::memory_order_release);
    }
}

void no_completed_scan(const LifecycleReservation& reservation) noexcept {
    if (reservation.impl() && reservation.impl()->slot) {
        reservation.impl()->slot->scanOutcome.store(ScanOutcome::NotCompleted, std::memory_order_release);
    }
}

bool proven_no_entry(const LifecycleReservation& reservation) noexcept {
    // False does not mean that work was entered: an empty reservation and one still Reserved
    // answer false too.
    return reservation.impl() && reservation.impl()->slot &&
           reservation.impl()->slot->entry.load(std::memory_order_acquire) == Entry::NeverEntered;
}

}  // namespace mvengine::lifecycle
