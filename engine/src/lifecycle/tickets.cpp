// Tickets of a lifecycle domain: work the engine issues before it dispatches it.
#include "lifecycle/lifecycle.h"

#include <algorithm>

#include "lifecycle/registry_helpers.h"

namespace mvengine::lifecycle {

// Tickets

std::expected<ClaimsOutput, LifecycleError> issue_claims_graph(
    const DomainPtr& domain, const std::optional<LifecycleReservation>& queued,
    std::shared_ptr<ObservationReceipt> receipt, bool historyChild) {
    // No generation is demanded of the batch. std::get relies on the allocator answering a
    // ClaimsGraphRequest with a ClaimsOutput; the other issuing functions depend on the same
    // pairing of request and result.
    auto output = allocate_batch_for_generation(
        domain, ClaimsGraphRequest{queued, std::move(receipt), historyChild}, std::nullopt);
    if (!output) return fail(output.error());
    return std::get<ClaimsOutput>(std::move(*output));
}

std::expected<StandaloneLargeTicket, LifecycleError> issue_standalone_large(
    const DomainPtr& domain, const std::optional<LifecycleReservation>& queued) {
    auto output = allocate_batch_for_generation(domain, StandaloneLargeRequest{queued}, std::nullopt);
    if (!output) return fail(output.error());
    return std::get<StandaloneLargeTicket>(std::move(*output));
}

std::expected<ObservationOutput, LifecycleError> issue_app_observation(
    const DomainPtr& domain, LifecycleOperationKind kind, std::shared_ptr<ObservationReceipt> receipt) {
    // The kind is checked before anything is allocated, so a wrong one leaves the registry
    // untouched.
    if (kind != LifecycleOperationKind::ClaimsQuery && kind != LifecycleOperationKind::AppsInventory) {
        return fail(LifecycleError::WrongKind);
    }
    auto output =
        allocate_batch_for_generation(domain, ObservationGraphRequest{kind, std::move(receipt)}, std::nullopt);
    if (!output) return fail(output.error());
    return std::get<ObservationOutput>(std::move(*output));
}

std::expected<WorkerLease, LifecycleError> enter_standalone_large(const DomainPtr& domain,
                                                                const StandaloneLargeTicket& ticket) {
    // The ticket carries its own domain id, compared here before the entry starts. The root then
    // goes in twice: as the reservation to enter and as the ticket that entitles it to
    // EntryMode::StandaloneTicket.
    if (ticket.domain_id != domain->domain_id) return fail(LifecycleError::ForeignDomain);
    return enter_inner(domain, ticket.root, LifecycleOperationKind::LargeSearch, EntryMode::StandaloneTicket,
                      EntryTicket{.claims = std::nullopt, .standalone = ticket.root});
}

std::expected<WorkerLease, LifecycleError> enter_claims_root(const DomainPtr& domain,
                                                           const ClaimsOutput& graph) {
    // The root enters on the strength of its claims reservation, passed as the ticket, so the two
    // must come from the same graph.
    return enter_inner(domain, graph.root, LifecycleOperationKind::LargeSearch, EntryMode::ClaimsDispatch,
                      EntryTicket{.claims = graph.claims, .standalone = std::nullopt});
}

namespace {
// Both conditions are needed: claim_mutation, for one, stores Entered before it sets `active`, so
// a slot between the two stores does not count as running yet.
bool entered_and_active(const Slot& slot) {
    return slot.entry.load(std::memory_order_acquire) == Entry::Entered &&
           slot.active.load(std::memory_order_acquire);
}

// One-shot gate: the first caller turns the flag from false to true, and later callers get
// AlreadyEntered. Nothing here resets it.
std::expected<void, LifecycleError> claim_published(std::atomic<bool>& published) {
    bool expected = false;
    if (!published.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        return fail(LifecycleError::AlreadyEntered);
    }
    return {};
}
}  // namespace

// Grants the single right to publish for a claims graph. Root and claims must both be running,
// registered, of the current generation and not stopped. The registry stays held from the first
// check to the claim, so its admission state and generation cannot change in between.
std::expected<void, LifecycleError> claim_claims_scalar_publication(LifecycleDomain::Impl& domain,
                                                                 const ClaimsOutput& graph,
                                                                 const std::array<StopFlag, 4>& stopFlags,
                                                                 std::atomic<bool>& published) {
    auto lock = try_registry(domain);
    if (!lock) return fail(lock.error());
    Registry& reg = domain.registry;
    const auto& root = graph.root.impl();
    const auto& claims = graph.claims.impl();
    // Null and domain checks come before any use of the slot; registration then ties the slot to
    // its record.
    if (!root || root->domain_id != domain.domain_id) return fail(LifecycleError::ForeignDomain);
    if (!registered(reg, root->slot)) return fail(LifecycleError::InvalidContext);
    if (!claims || claims->domain_id != domain.domain_id) return fail(LifecycleError::ForeignDomain);
    // The pair must be a real parent and child, a LargeSearch root with a ClaimsQuery under it.
    // Two valid reservations from different graphs fail on parentId.
    if (!registered(reg, claims->slot) ||
        root->slot->kind != LifecycleOperationKind::LargeSearch ||
        claims->slot->kind != LifecycleOperationKind::ClaimsQuery ||
        claims->slot->parentId != root->slot->operationId) {
        return fail(LifecycleError::InvalidContext);
    }
    // A closed admission is reported ahead of a stale generation, so a caller to whom both apply
    // sees DrainClosed.
    if (reg.admissionClosed) return fail(LifecycleError::DrainClosed);
    if (root->slot->generation != reg.generation || claims->slot->generation != reg.generation) {
        return fail(LifecycleError::StaleGeneration);
    }
    if (!entered_and_active(*root->slot) || !entered_and_active(*claims->slot)) {
        return fail(LifecycleError::InvalidContext);
    }
    // A stop may arrive through either slot or through one of the four flags the caller passes;
    // one is enough to refuse publication.
    const bool stopped = root->slot->stopRequested.load(std::memory_order_acquire) ||
                         claims->slot->stopRequested.load(std::memory_order_acquire) ||
                         std::any_of(stopFlags.begin(), stopFlags.end(), raised);
    if (stopped) return fail(LifecycleError::ParentStopped);
    // Claimed last, so a refusal above leaves `published` as it was.
    return claim_published(published);
}

// The counterpart of claim_claims_scalar_publication for a search without a claims child: one slot
// and two stop flags, under the same registry hold.
std::expected<void, LifecycleError> claim_standalone_large_publication(LifecycleDomain::Impl& domain,
                                                                    const StandaloneLargeTicket& ticket,
                                                                    const std::array<StopFlag, 2>& stopFlags,
                                                                    std::atomic<bool>& published) {
    auto lock = try_registry(domain);
    if (!lock) return fail(lock.error());
    Registry& reg = domain.registry;
    // belongs_to must pass before impl() is dereferenced below.
    if (ticket.domain_id != domain.domain_id || !belongs_to(domain, ticket.root)) {
        return fail(LifecycleError::ForeignDomain);
    }
    const auto& slot = ticket.root.impl()->slot;
    // The ticket state must be StandaloneRunning. Once retire_standalone_owners has stored a
    // retired state, a late publication ends here with InvalidContext.
    if (!registered(reg, slot) || slot->kind != LifecycleOperationKind::LargeSearch ||
        slot->ticket.load(std::memory_order_acquire) != Ticket::StandaloneRunning ||
        !entered_and_active(*slot)) {
        return fail(LifecycleError::InvalidContext);
    }
    if (reg.admissionClosed) return fail(LifecycleError::DrainClosed);
    if (slot->generation != reg.generation) return fail(LifecycleError::StaleGeneration);
    if (slot->stopRequested.load(std::memory_order_acquire) ||
        std::any_of(stopFlags.begin(), stopFlags.end(), raised)) {
        return fail(LifecycleError::ParentStopped);
    }
    return claim_published(published);
}

void retire_undispatched_standalone(LifecycleDomain::Impl& domain,
                                  const StandaloneLargeTicket& ticket) noexcept {
    // A ticket of another domain is ignored without an error, as retirement has no way to report
    // one.
    if (ticket.domain_id != domain.domain_id) return;
    drop_unentered(domain, ticket.root);
}

namespace {
// Any outcome other than Clean is recorded as uncertain.
Ticket retired_ticket(RetiredOutcome outcome) {
    return outcome == RetiredOutcome::Clean ? Ticket::RetiredClean : Ticket::RetiredUncertain;
}

// A record the engine created for work that is over: one that never entered
// leaves as never entered; one that ran leaves once it has settled, unless
// its outcome is uncertain. The host's own reservations are left for the host
// to release.
void retire_engine_record(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation,
                        RetiredOutcome outcome) {
    if (!belongs_to(domain, reservation)) return;
    Slot& slot = *reservation.impl()->slot;
    if (!slot.engineOwned) return;
    // The exchange has to stay on the left: it must run for a Clean outcome too, or a record that
    // never entered would remain Reserved. With an uncertain outcome, a Reserved slot becomes
    // releasable, while an Entered one keeps its record.
    if (cas_entry(slot, Entry::Reserved, Entry::NeverEntered) || outcome == RetiredOutcome::Clean) {
        slot.releasable.store(true, std::memory_order_release);
    }
}
}  // namespace

void retire_standalone_owners(LifecycleDomain::Impl& domain, const StandaloneLargeTicket& ticket,
                            RetiredOutcome outcome) noexcept {
    if (ticket.domain_id != domain.domain_id || !belongs_to(domain, ticket.root)) return;
    Slot& slot = *ticket.root.impl()->slot;
    // The ticket state is retired for host and engine roots alike; only an engine-owned root with
    // a Clean outcome is also made releasable.
    slot.ticket.store(retired_ticket(outcome), std::memory_order_release);
    if (slot.engineOwned && outcome == RetiredOutcome::Clean)
        slot.releasable.store(true, std::memory_order_release);
    reconcile_if_free(domain);
}

// Retires the optional history child, the claims and then the root, each by the rules of
// retire_engine_record. A graph whose root is not of this domain is left alone as a whole.
void retire_claims_graph(LifecycleDomain::Impl& domain, const ClaimsOutput& graph,
                       RetiredOutcome outcome) noexcept {
    if (!belongs_to(domain, graph.root)) return;
    if (graph.historyChild) retire_engine_record(domain, *graph.historyChild, outcome);
    retire_engine_record(domain, graph.claims, outcome);
    Slot& root = *graph.root.impl()->slot;
    Ticket running = Ticket::ClaimsRunning;
    // Only a root still in ClaimsRunning takes the retired state, so a repeated call cannot
    // replace the outcome already recorded.
    root.ticket.compare_exchange_strong(running, retired_ticket(outcome), std::memory_order_acq_rel);
    retire_engine_record(domain, graph.root, outcome);
    // Comes after the whole graph is marked, so that one reconciliation can deal with all of its
    // records.
    reconcile_if_free(domain);
}

namespace {
// The pair of an observation: the root of this domain with its history child.
std::expected<void, LifecycleError> validate_observation(Registry& registry,
                                                        const LifecycleDomain::Impl& domain,
                                                        const ObservationOutput& observation) {
    const auto& root = observation.root.impl();
    const auto& child = observation.historyChild.impl();
    if (!root || !root->slot || root->domain_id != domain.domain_id) return fail(LifecycleError::ForeignDomain);
    if (!registered(registry, root->slot)) return fail(LifecycleError::InvalidContext);
    if (!child || !child->slot || child->domain_id != domain.domain_id)
        return fail(LifecycleError::ForeignDomain);
    if (!registered(registry, child->slot) || child->slot->parentId != root->slot->operationId) {
        return fail(LifecycleError::InvalidContext);
    }
    return {};
}
}  // namespace

// Gives up an observation before it starts. True means both records were marked NeverEntered;
// false means at least one was no longer waiting, and nothing was changed.
std::expected<bool, LifecycleError> reject_unentered_app_observation(
    LifecycleDomain::Impl& domain, const ObservationOutput& observation,
    const std::shared_ptr<ObservationReceipt>& receipt, std::uint8_t code) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    Registry& reg = guard->registry();
    if (auto valid = validate_observation(reg, domain, observation); !valid) return fail(valid.error());
    Slot& root = *observation.root.impl()->slot;
    Slot& child = *observation.historyChild.impl()->slot;
    // The receipt must be the one the root's record holds, compared as a pointer, so a null
    // receipt matches only a record without one. The lookup result is used directly because
    // validate_observation found that record under the same guard.
    if (child.kind != LifecycleOperationKind::AppHistoryWrite ||
        find(reg, root.operationId)->observation != receipt) {
        return fail(LifecycleError::InvalidContext);
    }
    // Root and child are judged together: if the root is Reserved but the child has entered,
    // neither is rejected.
    const bool unentered = root.entry.load(std::memory_order_acquire) == Entry::Reserved &&
                           child.entry.load(std::memory_order_acquire) == Entry::Reserved &&
                           !root.active.load(std::memory_order_acquire) &&
                           !child.active.load(std::memory_order_acquire);
    if (!unentered) return false;
    if (receipt) {
        // The receipt is locked before either entry changes, so Busy leaves the pair Reserved and
        // the call can be repeated.
        auto [result, receiptLock] = receipt->mutex.try_lock();
        if (!acquired(result)) return fail(LifecycleError::Busy);
        // The first rejection code stays; a later one does not overwrite it.
        if (!receipt->rejectionCode) receipt->rejectionCode = code;
    }
    // Neither record becomes releasable here; release_app_observation does that.
    root.entry.store(Entry::NeverEntered, std::memory_order_release);
    child.entry.store(Entry::NeverEntered, std::memory_order_release);
    return true;
}

std::expected<void, LifecycleError> release_app_observation(LifecycleDomain::Impl& domain,
                                                          const ObservationOutput& observation) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    Registry& reg = guard->registry();
    if (auto valid = validate_observation(reg, domain, observation); !valid) return fail(valid.error());
    Slot& root = *observation.root.impl()->slot;
    // The check precedes both stores, so StillActive leaves root and child unreleasable and the
    // caller can try again later.
    if (!settled(reg, root.operationId)) return fail(LifecycleError::StillActive);
    root.releasable.store(true, std::memory_order_release);
    observation.historyChild.impl()->slot->releasable.store(true, std::memory_order_release);
    guard->detach_reconcile();
    return {};
}

// Enters a queued mutation in one step: validate the reservation, agree on the stop flag, run
// `claim_prepared`, then mark the slot as running. The registry is held throughout, including
// during the callback, so the callback must not need the registry itself.
std::expected<WorkerLease, EngineError> claim_mutation(
    const DomainPtr& domain, const LifecycleReservation& reservation, const StopFlag& stopFlag,
    const std::function<EngineResult<void>()>& claim_prepared) {
    auto lock = try_registry(*domain);
    if (!lock) return std::unexpected(EngineError::Busy);
    auto record = validate_queued_locked(domain->registry, *domain, reservation,
                                       LifecycleOperationKind::MutationExecution);
    if (!record) return std::unexpected(engineErrorFor(record.error()));
    // A copy of the shared pointer, since the lease returned below needs the slot after the
    // registry is released.
    const std::shared_ptr<Slot> slot = (*record)->slot;

    // A flag installed earlier is binding: the caller must present the same one, or its worker
    // would watch a flag that the slot does not use.
    if (StopFlag installed = slot->stopFlag.get()) {
        if (installed != stopFlag) return std::unexpected(EngineError::InvalidSession);
    } else {
        // A missing flag is refused, and so is one the slot does not accept.
        if (!stopFlag || !slot->stopFlag.install(stopFlag))
            return std::unexpected(EngineError::InvalidSession);
        // A stop requested before the flag was installed had no flag to raise, so it is passed on
        // now; otherwise the worker would miss it.
        if (slot->stopRequested.load(std::memory_order_acquire)) raise(stopFlag);
    }

    // The last step that can fail, placed before the slot is marked. On failure the entry is
    // unchanged but the stop flag stays installed, so a retry must bring the same flag.
    if (auto prepared = claim_prepared(); !prepared) return std::unexpected(prepared.error());
    slot->entry.store(Entry::Entered, std::memory_order_release);
    slot->active.store(true, std::memory_order_release);
    return WorkerLease(domain, slot);
}

// The number is a snapshot: the registry is released on return, and the generation may move on
// before the caller uses it.
std::expected<std::uint64_t, LifecycleError> selection_generation(LifecycleDomain::Impl& domain) {
    auto lock = try_registry(domain);
    if (!lock) return fail(lock.error());
    if (domain.registry.admissionClosed) return fail(LifecycleError::DrainClosed);
    return domain.registry.generation;
}

std::expected<WorkerLease, LifecycleError> preferences_worker_for_original_generation(const DomainPtr& domain,
                                                                                  std::uint64_t generation) {
    // Unlike the issuing functions, which pass no generation, this hands the caller's on with the
    // entry. Only the lease is moved out of the result.
    auto entered = enter_engine_owned(domain, RootRequest{LifecycleOperationKind::Preferences},
                                    LifecycleOperationKind::Preferences, generation);
    if (!entered) return fail(entered.error());
    return std::move(entered->lease);
}

}  // namespace mvengine::lifecycle
