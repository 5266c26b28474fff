#include "lifecycle/lifecycle.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "common/blake3_hash.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine {

namespace {
// Domain ids are unique within the process; the first domain has id 1.
std::atomic<std::uint64_t> nextDomainId{1};
}  // namespace

LifecycleDomain::Impl::Impl()
    : domain_id(nextDomainId.fetch_add(1, std::memory_order_relaxed)),
      mutation(std::make_shared<MutationDomain>()) {}

namespace lifecycle {

namespace {

constexpr std::uint64_t largestId = std::numeric_limits<std::uint64_t>::max();

std::unexpected<LifecycleError> fail(LifecycleError error) {
    return std::unexpected(error);
}

bool acquired(PoisonableMutex::TryResult result) {
    return result == PoisonableMutex::TryResult::Acquired;
}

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
    const Record* record = find(registry, slot->operationId);
    return record && record->slot == slot ? record : nullptr;
}

Record* registered(Registry& registry, const std::shared_ptr<Slot>& slot) {
    Record* record = find(registry, slot->operationId);
    return record && record->slot == slot ? record : nullptr;
}

bool belongs_to(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) {
    return reservation.impl() && reservation.impl()->slot && reservation.impl()->domain_id == domain.domain_id;
}

bool cas_entry(Slot& slot, Entry from, Entry to) {
    return slot.entry.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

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
    std::optional<std::uint64_t> ancestorId = slot.parentId;
    // The registry holds at most maxRecords records, so a longer walk can
    // only be a cycle, which the allocator never builds; stop regardless.
    for (std::size_t steps = 0; ancestorId && steps <= maxRecords; ++steps) {
        const Record* ancestor = find(registry, *ancestorId);
        if (!ancestor) return fail(LifecycleError::InvalidContext);
        const Slot& above = *ancestor->slot;
        if (above.stopRequested.load(std::memory_order_acquire)) return fail(LifecycleError::ParentStopped);
        if (sameGeneration && above.generation != slot.generation)
            return fail(LifecycleError::StaleGeneration);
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
    if (registry.admissionClosed) return fail(LifecycleError::DrainClosed);
    if (slot.generation != registry.generation) return fail(LifecycleError::StaleGeneration);
    if (slot.stopRequested.load(std::memory_order_acquire)) return fail(LifecycleError::ParentStopped);
    return {};
}

// An entered operation may take its next step: admission is still open to
// it, it has not exited and its ancestry still runs.
std::expected<void, LifecycleError> still_admitted(const Registry& registry, const Slot& slot) {
    if (auto open = admission_open(registry, slot); !open) return open;
    if (slot.entry.load(std::memory_order_acquire) != Entry::Entered)
        return fail(LifecycleError::InvalidContext);
    return ancestor_walk(registry, slot, false);
}

// Takes the registry once, without reconciling; for the operations that
// must see it exactly as it is.
std::expected<PoisonableMutex::Guard, LifecycleError> try_registry(LifecycleDomain::Impl& domain) {
    auto [result, guard] = domain.registryMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    return std::move(guard);
}

// Reconciles when the registry happens to be free; the next acquisition
// does it otherwise.
void reconcile_if_free(LifecycleDomain::Impl& domain) {
    auto [result, lock] = domain.registryMutex.try_lock();
    if (!acquired(result)) return;
    RegistryGuard guard(std::move(lock), domain.registry);
    guard.detach_reconcile();
}

LifecycleOperationStatus status_of(const Registry& registry, const Slot& slot) {
    const Entry entry = slot.entry.load(std::memory_order_acquire);
    const Ticket ticket = slot.ticket.load(std::memory_order_acquire);
    const bool durableUnknown = slot.durableUnknown.load(std::memory_order_acquire);
    const bool active = slot.active.load(std::memory_order_acquire);

    LifecyclePhase phase = LifecyclePhase::Queued;
    if (settled(registry, slot.operationId)) {
        phase = LifecyclePhase::Settled;
    } else if (durableUnknown || ticket == Ticket::RetiredUncertain) {
        phase = LifecyclePhase::Uncertain;
    } else if (slot.stopRequested.load(std::memory_order_acquire)) {
        phase = LifecyclePhase::Stopping;
    } else if (entry != Entry::Reserved) {
        phase = LifecyclePhase::Entered;
    }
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

}  // namespace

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

bool StopFlagCell::install(StopFlag flag) noexcept {
    std::uint8_t expected = Empty;
    if (!state_.compare_exchange_strong(expected, Writing, std::memory_order_acq_rel)) return false;
    flag_ = std::move(flag);
    state_.store(Ready, std::memory_order_release);
    return true;
}

StopFlag StopFlagCell::get() const noexcept {
    return state_.load(std::memory_order_acquire) == Ready ? flag_ : nullptr;
}

// ---------------------------------------------------------------------------
// Registry

std::expected<RegistryGuard, LifecycleError> locked(LifecycleDomain::Impl& domain) {
    auto lock = try_registry(domain);
    if (!lock) return fail(lock.error());
    RegistryGuard guard(std::move(*lock), domain.registry);
    guard.detach_reconcile();
    return guard;
}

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
            if (child->slot->settlementEdge.compare_exchange_strong(pending, SettlementEdge::Noop,
                                                                    std::memory_order_acq_rel)) {
                child->slot->entry.store(Entry::NeverEntered, std::memory_order_release);
                child->slot->releasable.store(true, std::memory_order_release);
            }
        }
    }

    std::array<std::uint64_t, maxRecords> removable{};
    std::size_t count = 0;
    for (const auto& [id, record] : reg.operations) {
        if (count == removable.size()) break;
        if (record.slot->releasable.load(std::memory_order_acquire) && settled(reg, id))
            removable[count++] = id;
    }

    for (std::size_t i = 0; i < count && detachedCount_ < detached_.size(); ++i) {
        const std::uint64_t id = removable[i];
        auto node = reg.operations.extract(id);
        if (node.empty()) continue;
        reg.childLinks -= node.mapped().children.size();
        if (const auto& parentId = node.mapped().slot->parentId) {
            if (Record* parent = find(reg, *parentId)) {
                auto& siblings = parent->children;
                if (auto it = std::find(siblings.begin(), siblings.end(), id); it != siblings.end()) {
                    siblings.erase(it);
                    reg.childLinks -= 1;
                }
            }
        }
        detached_[detachedCount_++] = std::move(node);
    }
}

bool settled(const Registry& registry, std::uint64_t operationId) {
    const Record* record = find(registry, operationId);
    if (!record) return true;
    const Slot& slot = *record->slot;
    const Entry entry = slot.entry.load(std::memory_order_acquire);
    if (entry != Entry::Exited && entry != Entry::NeverEntered) return false;
    if (slot.active.load(std::memory_order_acquire)) return false;
    const Ticket ticket = slot.ticket.load(std::memory_order_acquire);
    if (ticket != Ticket::None && ticket != Ticket::RetiredClean) return false;
    if (slot.durableUnknown.load(std::memory_order_acquire)) return false;
    if (slot.settlementEdge.load(std::memory_order_acquire) == SettlementEdge::Pending) return false;
    return std::all_of(record->children.begin(), record->children.end(),
                       [&](std::uint64_t child) { return settled(registry, child); });
}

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
    if (handle->domain_id != domain.domain_id) return fail(LifecycleError::ForeignDomain);
    Record* record = registered(registry, handle->slot);
    if (!record) return fail(LifecycleError::InvalidContext);
    return record;
}

std::expected<Record*, LifecycleError> validate_queued_locked(Registry& registry,
                                                            const LifecycleDomain::Impl& domain,
                                                            const LifecycleReservation& reservation,
                                                            LifecycleOperationKind kind) {
    auto record = validate(registry, domain, reservation);
    if (!record) return record;
    const Slot& slot = *(*record)->slot;
    if (slot.kind != kind) return fail(LifecycleError::WrongKind);
    if (slot.entry.load(std::memory_order_acquire) != Entry::Reserved)
        return fail(LifecycleError::AlreadyEntered);
    if (auto open = admission_open(registry, slot); !open) return fail(open.error());
    if (auto walk = ancestor_walk(registry, slot, true); !walk) return fail(walk.error());
    return record;
}

// ---------------------------------------------------------------------------
// Batch allocator

std::expected<RequestSize, LifecycleError> check_scalar_request(Registry& registry,
                                                              const LifecycleDomain::Impl& domain,
                                                              const ScalarRequest& request) {
    const std::size_t registered = registry.operations.size();
    auto capacity_for = [&](std::size_t records) { return registered + records <= maxRecords; };

    // A child or edge parent: of this domain and registered with its slot.
    auto parent_record = [&](const LifecycleReservation& parent) -> std::expected<Record*, LifecycleError> {
        return validate(registry, domain, parent);
    };

    std::expected<RequestSize, LifecycleError> size = std::visit(
        [&](const auto& req) -> std::expected<RequestSize, LifecycleError> {
            using R = std::decay_t<decltype(req)>;
            if constexpr (std::is_same_v<R, RootRequest>) {
                if (registry.admissionClosed) return fail(LifecycleError::DrainClosed);
                if (!capacity_for(1)) return fail(LifecycleError::CapacityExceeded);
                return RequestSize{1, 0};
            } else if constexpr (std::is_same_v<R, ChildRequest>) {
                auto parent = parent_record(req.parent);
                if (!parent) return fail(parent.error());
                const Slot& slot = *(*parent)->slot;
                if (slot.stopRequested.load(std::memory_order_acquire)) {
                    return fail(LifecycleError::ParentStopped);
                }
                if (req.hostChild) {
                    if (slot.kind != LifecycleOperationKind::Scan) return fail(LifecycleError::WrongKind);
                    if (slot.entry.load(std::memory_order_acquire) != Entry::Reserved) {
                        return fail(LifecycleError::AlreadyEntered);
                    }
                }
                if (registry.admissionClosed) return fail(LifecycleError::DrainClosed);
                if (slot.generation != registry.generation) return fail(LifecycleError::StaleGeneration);
                if (!capacity_for(1)) return fail(LifecycleError::CapacityExceeded);
                return RequestSize{1, 1};
            } else if constexpr (std::is_same_v<R, EdgeRequest>) {
                auto parent = parent_record(req.parent);
                if (!parent) return fail(parent.error());
                const Record& record = **parent;
                if (record.slot->kind != LifecycleOperationKind::Scan) return fail(LifecycleError::WrongKind);
                if (registry.admissionClosed) return fail(LifecycleError::DrainClosed);
                if (record.slot->entry.load(std::memory_order_acquire) != Entry::Reserved) {
                    return fail(LifecycleError::AlreadyEntered);
                }
                for (std::uint64_t childId : record.children) {
                    const Record* child = find(registry, childId);
                    if (child && child->slot->kind == LifecycleOperationKind::LastScanWrite) {
                        return fail(LifecycleError::AlreadyEntered);
                    }
                }
                if (!capacity_for(1)) return fail(LifecycleError::CapacityExceeded);
                return RequestSize{1, 1};
            } else if constexpr (std::is_same_v<R, ObservationGraphRequest>) {
                if (req.kind != LifecycleOperationKind::ClaimsQuery &&
                    req.kind != LifecycleOperationKind::AppsInventory) {
                    return fail(LifecycleError::WrongKind);
                }
                if (registry.admissionClosed) return fail(LifecycleError::DrainClosed);
                if (!capacity_for(2)) return fail(LifecycleError::CapacityExceeded);
                return RequestSize{2, 1};
            } else {
                if (registry.admissionClosed) return fail(LifecycleError::DrainClosed);
                if (req.queued) {
                    auto queued = validate_queued_locked(registry, domain, *req.queued,
                                                       LifecycleOperationKind::LargeSearch);
                    if (!queued) return fail(queued.error());
                    if ((*queued)->slot->ticket.load(std::memory_order_acquire) != Ticket::None) {
                        return fail(LifecycleError::AlreadyEntered);
                    }
                }
                const std::size_t root = req.queued ? 0 : 1;
                RequestSize needed;
                if constexpr (std::is_same_v<R, StandaloneLargeRequest>) {
                    needed = RequestSize{root, 0};
                } else {
                    const std::size_t history = req.historyChild ? 1 : 0;
                    needed = RequestSize{root + 1 + history, 1 + history};
                }
                if (!capacity_for(needed.records)) return fail(LifecycleError::CapacityExceeded);
                return needed;
            }
        },
        request);
    if (!size) return size;
    if (registry.childLinks + size->links > maxChildLinks) return fail(LifecycleError::CapacityExceeded);
    return size;
}

namespace {

// The records of one batch, built outside the registry lock.
struct BuiltBatch {
    struct NewRecord {
        Registry::Map::node_type node;
        std::optional<std::uint64_t> parentId;
    };
    std::vector<NewRecord> records;
    // The existing record whose ticket byte the batch sets, if any.
    std::optional<std::uint64_t> ticketRecord;
    Ticket ticket = Ticket::None;
    std::optional<ScalarOutput> output;
};

BuiltBatch build_batch(const LifecycleDomain::Impl& domain, const ScalarRequest& request,
                      std::uint64_t firstId, std::uint64_t generation) {
    BuiltBatch batch;
    Registry::Map staging;
    std::uint64_t nextId = firstId;

    auto make = [&](LifecycleOperationKind kind, std::optional<std::uint64_t> parentId,
                    SettlementEdge edge = SettlementEdge::NoEdge, bool engineOwned = false,
                    std::shared_ptr<ObservationReceipt> observation = nullptr) {
        auto slot = std::make_shared<Slot>();
        slot->parentId = parentId;
        slot->operationId = nextId++;
        slot->generation = generation;
        slot->kind = kind;
        slot->engineOwned = engineOwned;
        slot->settlementEdge.store(edge, std::memory_order_relaxed);
        Record record;
        record.children.reserve(maxChildrenPerRecord);
        record.slot = slot;
        record.observation = std::move(observation);
        staging.emplace(slot->operationId, std::move(record));
        batch.records.push_back({staging.extract(slot->operationId), parentId});
        return LifecycleReservation(
            std::make_shared<LifecycleReservation::Impl>(LifecycleReservation::Impl{slot, domain.domain_id}));
    };
    auto id_of = [](const LifecycleReservation& reservation) { return reservation.impl()->slot->operationId; };

    std::visit(
        [&](const auto& req) {
            using R = std::decay_t<decltype(req)>;
            if constexpr (std::is_same_v<R, RootRequest>) {
                batch.output = make(req.kind, std::nullopt);
            } else if constexpr (std::is_same_v<R, ChildRequest>) {
                batch.output = make(req.kind, id_of(req.parent));
            } else if constexpr (std::is_same_v<R, EdgeRequest>) {
                LifecycleReservation child =
                    make(LifecycleOperationKind::LastScanWrite, id_of(req.parent), SettlementEdge::Pending);
                batch.output = LastScanSettlementEdge(std::make_shared<LastScanSettlementEdge::Impl>(
                    LastScanSettlementEdge::Impl{req.parent.impl()->slot, child}));
            } else if constexpr (std::is_same_v<R, ObservationGraphRequest>) {
                LifecycleReservation root =
                    make(req.kind, std::nullopt, SettlementEdge::NoEdge, false, req.receipt);
                LifecycleReservation history = make(LifecycleOperationKind::AppHistoryWrite, id_of(root));
                batch.output = ObservationOutput{root, history};
            } else if constexpr (std::is_same_v<R, StandaloneLargeRequest>) {
                LifecycleReservation root = req.queued ? *req.queued
                                                       : make(LifecycleOperationKind::LargeSearch,
                                                              std::nullopt, SettlementEdge::NoEdge, true);
                batch.ticketRecord = id_of(root);
                batch.ticket = Ticket::StandaloneRunning;
                batch.output = StandaloneLargeTicket{root, domain.domain_id};
            } else {
                LifecycleReservation root = req.queued ? *req.queued
                                                       : make(LifecycleOperationKind::LargeSearch,
                                                              std::nullopt, SettlementEdge::NoEdge, true);
                LifecycleReservation claims = make(LifecycleOperationKind::ClaimsQuery, id_of(root),
                                                   SettlementEdge::NoEdge, true, req.receipt);
                std::optional<LifecycleReservation> history;
                if (req.historyChild) {
                    history = make(LifecycleOperationKind::AppHistoryWrite, id_of(claims),
                                   SettlementEdge::NoEdge, true);
                }
                batch.ticketRecord = id_of(root);
                batch.ticket = Ticket::ClaimsRunning;
                batch.output = ClaimsOutput{root, claims, history};
            }
        },
        request);
    return batch;
}

}  // namespace

std::expected<ScalarOutput, LifecycleError> allocate_batch_for_generation(
    const DomainPtr& domain, const ScalarRequest& request, std::optional<std::uint64_t> expectedGeneration) {
    std::uint64_t firstId = 0;
    std::uint64_t generation = 0;
    RequestSize size;
    {
        // The guard releases the registry before the records it reconciled
        // away are destroyed.
        auto guard = locked(*domain);
        if (!guard) return fail(guard.error());
        Registry& reg = guard->registry();
        if (expectedGeneration && *expectedGeneration != reg.generation)
            return fail(LifecycleError::StaleGeneration);
        auto checked = check_scalar_request(reg, *domain, request);
        if (!checked) return fail(checked.error());
        size = *checked;
        firstId = reg.nextOperationId;
        std::uint64_t advanced = 0;
        if (__builtin_add_overflow(firstId, static_cast<std::uint64_t>(size.records), &advanced)) {
            return fail(LifecycleError::CapacityExceeded);
        }
        reg.nextOperationId = advanced;
        generation = reg.generation;
    }

    // Declared before the second hold so that, on any failure, the lock is
    // released before the built records and handles are destroyed.
    BuiltBatch batch = build_batch(*domain, request, firstId, generation);

    auto lock = try_registry(*domain);
    if (!lock) return fail(lock.error());
    Registry& reg = domain->registry;
    if (reg.generation != generation || (expectedGeneration && *expectedGeneration != reg.generation)) {
        return fail(LifecycleError::StaleGeneration);
    }
    auto rechecked = check_scalar_request(reg, *domain, request);
    if (!rechecked) return fail(rechecked.error());
    if (*rechecked != size) return fail(LifecycleError::CapacityExceeded);

    std::unordered_set<std::uint64_t> batchIds;
    for (const auto& fresh : batch.records) {
        const std::uint64_t id = fresh.node.key();
        if (find(reg, id)) return fail(LifecycleError::InvalidContext);
        if (fresh.parentId) {
            if (const Record* parent = find(reg, *fresh.parentId)) {
                if (parent->children.size() >= maxChildrenPerRecord)
                    return fail(LifecycleError::CapacityExceeded);
            } else if (!batchIds.contains(*fresh.parentId)) {
                return fail(LifecycleError::InvalidContext);
            }
        }
        batchIds.insert(id);
    }
    if (reg.operations.size() + batch.records.size() > maxRecords)
        return fail(LifecycleError::CapacityExceeded);

    for (auto& fresh : batch.records) {
        const std::uint64_t id = fresh.node.key();
        reg.operations.insert(std::move(fresh.node));
        if (fresh.parentId) {
            find(reg, *fresh.parentId)->children.push_back(id);
            reg.childLinks += 1;
        }
    }
    if (batch.ticketRecord) {
        find(reg, *batch.ticketRecord)->slot->ticket.store(batch.ticket, std::memory_order_release);
    }
    return std::move(*batch.output);
}

// ---------------------------------------------------------------------------
// Worker leases and admission

WorkerLease& WorkerLease::operator=(WorkerLease&& other) noexcept {
    if (this != &other) {
        release();
        domain_ = std::move(other.domain_);
        slot_ = std::move(other.slot_);
        ownsReservation_ = other.ownsReservation_;
    }
    return *this;
}

void WorkerLease::release() noexcept {
    if (!slot_ || !domain_) return;
    slot_->entry.store(Entry::Exited, std::memory_order_release);
    slot_->active.store(false, std::memory_order_release);
    if (ownsReservation_) slot_->releasable.store(true, std::memory_order_release);
    reconcile_if_free(*domain_);
    slot_.reset();
    domain_.reset();
}

void WorkerLease::mark_uncertain() const noexcept {
    if (slot_) slot_->durableUnknown.store(true, std::memory_order_release);
}

bool WorkerLease::matches_entered(const LifecycleDomain::Impl& domain,
                                 const LifecycleReservation& reservation) const noexcept {
    return slot_ && domain_.get() == &domain && reservation.impl() && reservation.impl()->slot == slot_ &&
           slot_->entry.load(std::memory_order_acquire) == Entry::Entered &&
           slot_->active.load(std::memory_order_acquire);
}

bool WorkerLease::stop_requested() const noexcept {
    return slot_ && (slot_->stopRequested.load(std::memory_order_acquire) || raised(slot_->stopFlag.get()));
}

std::expected<WorkerLease, LifecycleError> enter(const DomainPtr& domain,
                                                 const LifecycleReservation& reservation,
                                                 LifecycleOperationKind kind) {
    return enter_inner(domain, reservation, kind, EntryMode::Ordinary, EntryTicket{});
}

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
    if (slot->kind == LifecycleOperationKind::LargeSearch && ticketByte != Ticket::None) {
        switch (mode) {
            case EntryMode::Ordinary: return fail(LifecycleError::InvalidContext);
            case EntryMode::StandaloneTicket:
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
            if (parent && parent->slot->stopRequested.load(std::memory_order_acquire)) {
                return fail(LifecycleError::ParentStopped);
            }
        }
    }
    if (edge == SettlementEdge::Pending) return fail(LifecycleError::InvalidContext);
    if (!cas_entry(*slot, Entry::Reserved, Entry::Entered)) return fail(LifecycleError::AlreadyEntered);
    slot->active.store(true, std::memory_order_release);
    return WorkerLease(domain, slot);
}

namespace {
// A reservation the engine made for itself and then failed to enter leaves
// the registry at the next acquisition.
void drop_unentered(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) {
    if (!belongs_to(domain, reservation)) return;
    Slot& slot = *reservation.impl()->slot;
    if (cas_entry(slot, Entry::Reserved, Entry::NeverEntered))
        slot.releasable.store(true, std::memory_order_release);
}

}  // namespace

std::expected<OwnedEntry, LifecycleError> enter_engine_owned(const DomainPtr& domain, const ScalarRequest& request,
                                                           LifecycleOperationKind kind,
                                                           std::optional<std::uint64_t> expectedGeneration) {
    auto allocated = allocate_batch_for_generation(domain, request, expectedGeneration);
    if (!allocated) return fail(allocated.error());
    LifecycleReservation reservation = std::get<LifecycleReservation>(std::move(*allocated));
    auto lease = enter(domain, reservation, kind);
    if (!lease) {
        drop_unentered(*domain, reservation);
        return fail(lease.error());
    }
    lease->adopt_reservation();
    return OwnedEntry{std::move(reservation), std::move(*lease)};
}

std::expected<WorkerLease, LifecycleError> scoped(const DomainPtr& domain, LifecycleOperationKind kind) {
    if (!reservable(kind)) return fail(LifecycleError::Unsupported);
    auto entered = enter_engine_owned(domain, RootRequest{kind}, kind, std::nullopt);
    if (!entered) return fail(entered.error());
    return std::move(entered->lease);
}

std::expected<void, LifecycleError> claim_ordinary(const WorkerLease& lease) {
    if (!lease.domain() || !lease.slot()) return fail(LifecycleError::InvalidContext);
    auto guard = locked(*lease.domain());
    if (!guard) return fail(guard.error());
    const Registry& reg = guard->registry();
    if (!registered(reg, lease.slot())) return fail(LifecycleError::InvalidContext);
    return still_admitted(reg, *lease.slot());
}

namespace detail {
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
    stop_subtree(guard->registry(), (*record)->slot->operationId);
    return {};
}

void stop_private(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) noexcept {
    if (!belongs_to(domain, reservation)) return;
    Slot& slot = *reservation.impl()->slot;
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
    if (!settled(guard->registry(), slot->operationId)) return fail(LifecycleError::StillActive);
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
    if (!cas_entry(*(*record)->slot, Entry::Reserved, Entry::NeverEntered))
        return fail(LifecycleError::StillActive);
    return {};
}

void abandon_private(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) noexcept {
    drop_unentered(domain, reservation);
}

void rejected_scan_entry(const LifecycleDomain::Impl& domain,
                       const LifecycleReservation& reservation) noexcept {
    if (!belongs_to(domain, reservation)) return;
    Slot& slot = *reservation.impl()->slot;
    if (slot.kind != LifecycleOperationKind::Scan) return;
    if (cas_entry(slot, Entry::Reserved, Entry::NeverEntered)) {
        slot.scanOutcome.store(ScanOutcome::NotCompleted, std::memory_order_release);
    }
}

void completed_scan(const LifecycleReservation& reservation) noexcept {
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
    return reservation.impl() && reservation.impl()->slot &&
           reservation.impl()->slot->entry.load(std::memory_order_acquire) == Entry::NeverEntered;
}

// ---------------------------------------------------------------------------
// Drain

std::expected<LifecycleDrainReceipt, LifecycleError> begin_drain(LifecycleDomain::Impl& domain) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    Registry& reg = guard->registry();
    reg.admissionClosed = true;
    return LifecycleDrainReceipt(std::make_shared<LifecycleDrainReceipt::Impl>(
        LifecycleDrainReceipt::Impl{domain.domain_id, reg.generation}));
}

std::expected<LifecycleSnapshot, LifecycleError> drain_status(LifecycleDomain::Impl& domain,
                                                             const LifecycleDrainReceipt& receipt) {
    if (!receipt.impl() || receipt.impl()->domain_id != domain.domain_id)
        return fail(LifecycleError::ForeignDomain);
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
    if (receipt.impl()->generation != reg.generation) return fail(LifecycleError::StaleGeneration);
    if (reg.generation == largestId) return fail(LifecycleError::CapacityExceeded);
    reg.generation += 1;
    reg.admissionClosed = false;
    return {};
}

std::expected<LifecycleSnapshot, LifecycleError> snapshot(LifecycleDomain::Impl& domain) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    return snapshot_of(guard->registry());
}

// ---------------------------------------------------------------------------
// Tickets

std::expected<ClaimsOutput, LifecycleError> issue_claims_graph(
    const DomainPtr& domain, const std::optional<LifecycleReservation>& queued,
    std::shared_ptr<ObservationReceipt> receipt, bool historyChild) {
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
    if (ticket.domain_id != domain->domain_id) return fail(LifecycleError::ForeignDomain);
    return enter_inner(domain, ticket.root, LifecycleOperationKind::LargeSearch, EntryMode::StandaloneTicket,
                      EntryTicket{.claims = std::nullopt, .standalone = ticket.root});
}

std::expected<WorkerLease, LifecycleError> enter_claims_root(const DomainPtr& domain,
                                                           const ClaimsOutput& graph) {
    return enter_inner(domain, graph.root, LifecycleOperationKind::LargeSearch, EntryMode::ClaimsDispatch,
                      EntryTicket{.claims = graph.claims, .standalone = std::nullopt});
}

namespace {
bool entered_and_active(const Slot& slot) {
    return slot.entry.load(std::memory_order_acquire) == Entry::Entered &&
           slot.active.load(std::memory_order_acquire);
}

std::expected<void, LifecycleError> claim_published(std::atomic<bool>& published) {
    bool expected = false;
    if (!published.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        return fail(LifecycleError::AlreadyEntered);
    }
    return {};
}
}  // namespace

std::expected<void, LifecycleError> claim_claims_scalar_publication(LifecycleDomain::Impl& domain,
                                                                 const ClaimsOutput& graph,
                                                                 const std::array<StopFlag, 4>& stopFlags,
                                                                 std::atomic<bool>& published) {
    auto lock = try_registry(domain);
    if (!lock) return fail(lock.error());
    Registry& reg = domain.registry;
    const auto& root = graph.root.impl();
    const auto& claims = graph.claims.impl();
    if (!root || root->domain_id != domain.domain_id) return fail(LifecycleError::ForeignDomain);
    if (!registered(reg, root->slot)) return fail(LifecycleError::InvalidContext);
    if (!claims || claims->domain_id != domain.domain_id) return fail(LifecycleError::ForeignDomain);
    if (!registered(reg, claims->slot) ||
        root->slot->kind != LifecycleOperationKind::LargeSearch ||
        claims->slot->kind != LifecycleOperationKind::ClaimsQuery ||
        claims->slot->parentId != root->slot->operationId) {
        return fail(LifecycleError::InvalidContext);
    }
    if (reg.admissionClosed) return fail(LifecycleError::DrainClosed);
    if (root->slot->generation != reg.generation || claims->slot->generation != reg.generation) {
        return fail(LifecycleError::StaleGeneration);
    }
    if (!entered_and_active(*root->slot) || !entered_and_active(*claims->slot)) {
        return fail(LifecycleError::InvalidContext);
    }
    const bool stopped = root->slot->stopRequested.load(std::memory_order_acquire) ||
                         claims->slot->stopRequested.load(std::memory_order_acquire) ||
                         std::any_of(stopFlags.begin(), stopFlags.end(), raised);
    if (stopped) return fail(LifecycleError::ParentStopped);
    return claim_published(published);
}

std::expected<void, LifecycleError> claim_standalone_large_publication(LifecycleDomain::Impl& domain,
                                                                    const StandaloneLargeTicket& ticket,
                                                                    const std::array<StopFlag, 2>& stopFlags,
                                                                    std::atomic<bool>& published) {
    auto lock = try_registry(domain);
    if (!lock) return fail(lock.error());
    Registry& reg = domain.registry;
    if (ticket.domain_id != domain.domain_id || !belongs_to(domain, ticket.root)) {
        return fail(LifecycleError::ForeignDomain);
    }
    const auto& slot = ticket.root.impl()->slot;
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
    if (ticket.domain_id != domain.domain_id) return;
    drop_unentered(domain, ticket.root);
}

namespace {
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
    if (cas_entry(slot, Entry::Reserved, Entry::NeverEntered) || outcome == RetiredOutcome::Clean) {
        slot.releasable.store(true, std::memory_order_release);
    }
}
}  // namespace

void retire_standalone_owners(LifecycleDomain::Impl& domain, const StandaloneLargeTicket& ticket,
                            RetiredOutcome outcome) noexcept {
    if (ticket.domain_id != domain.domain_id || !belongs_to(domain, ticket.root)) return;
    Slot& slot = *ticket.root.impl()->slot;
    slot.ticket.store(retired_ticket(outcome), std::memory_order_release);
    if (slot.engineOwned && outcome == RetiredOutcome::Clean)
        slot.releasable.store(true, std::memory_order_release);
    reconcile_if_free(domain);
}

void retire_claims_graph(LifecycleDomain::Impl& domain, const ClaimsOutput& graph,
                       RetiredOutcome outcome) noexcept {
    if (!belongs_to(domain, graph.root)) return;
    if (graph.historyChild) retire_engine_record(domain, *graph.historyChild, outcome);
    retire_engine_record(domain, graph.claims, outcome);
    Slot& root = *graph.root.impl()->slot;
    Ticket running = Ticket::ClaimsRunning;
    root.ticket.compare_exchange_strong(running, retired_ticket(outcome), std::memory_order_acq_rel);
    retire_engine_record(domain, graph.root, outcome);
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

std::expected<bool, LifecycleError> reject_unentered_app_observation(
    LifecycleDomain::Impl& domain, const ObservationOutput& observation,
    const std::shared_ptr<ObservationReceipt>& receipt, std::uint8_t code) {
    auto guard = locked(domain);
    if (!guard) return fail(guard.error());
    Registry& reg = guard->registry();
    if (auto valid = validate_observation(reg, domain, observation); !valid) return fail(valid.error());
    Slot& root = *observation.root.impl()->slot;
    Slot& child = *observation.historyChild.impl()->slot;
    if (child.kind != LifecycleOperationKind::AppHistoryWrite ||
        find(reg, root.operationId)->observation != receipt) {
        return fail(LifecycleError::InvalidContext);
    }
    const bool unentered = root.entry.load(std::memory_order_acquire) == Entry::Reserved &&
                           child.entry.load(std::memory_order_acquire) == Entry::Reserved &&
                           !root.active.load(std::memory_order_acquire) &&
                           !child.active.load(std::memory_order_acquire);
    if (!unentered) return false;
    if (receipt) {
        auto [result, receiptLock] = receipt->mutex.try_lock();
        if (!acquired(result)) return fail(LifecycleError::Busy);
        if (!receipt->rejectionCode) receipt->rejectionCode = code;
    }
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
    if (!settled(reg, root.operationId)) return fail(LifecycleError::StillActive);
    root.releasable.store(true, std::memory_order_release);
    observation.historyChild.impl()->slot->releasable.store(true, std::memory_order_release);
    guard->detach_reconcile();
    return {};
}

std::expected<WorkerLease, EngineError> claim_mutation(
    const DomainPtr& domain, const LifecycleReservation& reservation, const StopFlag& stopFlag,
    const std::function<EngineResult<void>()>& claim_prepared) {
    auto lock = try_registry(*domain);
    if (!lock) return std::unexpected(EngineError::Busy);
    auto record = validate_queued_locked(domain->registry, *domain, reservation,
                                       LifecycleOperationKind::MutationExecution);
    if (!record) return std::unexpected(engineErrorFor(record.error()));
    const std::shared_ptr<Slot> slot = (*record)->slot;

    if (StopFlag installed = slot->stopFlag.get()) {
        if (installed != stopFlag) return std::unexpected(EngineError::InvalidSession);
    } else {
        if (!stopFlag || !slot->stopFlag.install(stopFlag))
            return std::unexpected(EngineError::InvalidSession);
        if (slot->stopRequested.load(std::memory_order_acquire)) raise(stopFlag);
    }

    if (auto prepared = claim_prepared(); !prepared) return std::unexpected(prepared.error());
    slot->entry.store(Entry::Entered, std::memory_order_release);
    slot->active.store(true, std::memory_order_release);
    return WorkerLease(domain, slot);
}

std::expected<std::uint64_t, LifecycleError> selection_generation(LifecycleDomain::Impl& domain) {
    auto lock = try_registry(domain);
    if (!lock) return fail(lock.error());
    if (domain.registry.admissionClosed) return fail(LifecycleError::DrainClosed);
    return domain.registry.generation;
}

std::expected<WorkerLease, LifecycleError> preferences_worker_for_original_generation(const DomainPtr& domain,
                                                                                  std::uint64_t generation) {
    auto entered = enter_engine_owned(domain, RootRequest{LifecycleOperationKind::Preferences},
                                    LifecycleOperationKind::Preferences, generation);
    if (!entered) return fail(entered.error());
    return std::move(entered->lease);
}

// ---------------------------------------------------------------------------
// Storage lanes

NamespaceCreationLease::~NamespaceCreationLease() {
    if (lane_) lane_->creationInProgress_.store(false, std::memory_order_seq_cst);
}

void StorageLane::retain_uncertainty(std::shared_ptr<const StorageWriteWitness> witness) {
    // Readers of the flag see the doubt before the witness is stored.
    uncertain_.store(true, std::memory_order_seq_cst);
    auto guard = mutex_.lock();
    if (!witness_) witness_ = std::move(witness);
}

std::expected<bool, LifecycleError> StorageLane::namespace_uncertain() {
    if (creationInProgress_.load(std::memory_order_acquire)) return true;
    if (!uncertain()) return false;
    auto [result, guard] = mutex_.try_lock();
    if (!acquired(result) || !witness_) return fail(LifecycleError::Busy);
    return witness_->step == WitnessStep::DirectoryCreation;
}

std::expected<NamespaceCreationLease, LifecycleError> StorageLane::begin_namespace_creation() {
    bool expected = false;
    if (!creationInProgress_.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) {
        return fail(LifecycleError::Busy);
    }
    return NamespaceCreationLease(shared_from_this());
}

// The lane internals that the domain's map operations need.
struct LaneAccess {
    static PoisonableMutex& mutex(StorageLane& lane) { return lane.mutex_; }
    static std::shared_ptr<const StorageWriteWitness>& witness(StorageLane& lane) { return lane.witness_; }
    static void mark_uncertain(StorageLane& lane) { lane.uncertain_.store(true, std::memory_order_seq_cst); }
};

std::expected<std::shared_ptr<StorageLane>, LifecycleError> storage_lane(LifecycleDomain::Impl& domain,
                                                                        const std::string& key) {
    auto [result, guard] = domain.lanesMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    if (auto it = domain.lanes.find(key); it != domain.lanes.end()) return it->second;
    if (domain.lanes.size() >= maxStorageLaneKeys) return fail(LifecycleError::CapacityExceeded);
    auto lane = std::make_shared<StorageLane>();
    domain.lanes.emplace(key, lane);
    return lane;
}

std::expected<std::shared_ptr<StorageLane>, LifecycleError> bind_storage_anchor(LifecycleDomain::Impl& domain,
                                                                              const std::string& key,
                                                                              std::uint64_t directoryDevice,
                                                                              std::uint64_t directoryInode,
                                                                              const std::string& entryName) {
    auto [result, guard] = domain.lanesMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    auto keyIt = domain.lanes.find(key);
    if (keyIt == domain.lanes.end()) return fail(LifecycleError::InvalidContext);
    std::shared_ptr<StorageLane> lane = keyIt->second;
    const std::string anchorKey =
        "entry:" + std::to_string(directoryDevice) + ":" + std::to_string(directoryInode) + ":" + entryName;

    if (auto anchorIt = domain.lanes.find(anchorKey); anchorIt != domain.lanes.end()) {
        std::shared_ptr<StorageLane> anchor = anchorIt->second;
        if (anchor != lane && lane->uncertain()) {
            LaneAccess::mark_uncertain(*anchor);
            auto [laneResult, laneGuard] = LaneAccess::mutex(*lane).try_lock();
            if (!acquired(laneResult)) return fail(LifecycleError::Busy);
            auto [anchorResult, anchorGuard] = LaneAccess::mutex(*anchor).try_lock();
            if (!acquired(anchorResult)) return fail(LifecycleError::Busy);
            if (!LaneAccess::witness(*anchor)) LaneAccess::witness(*anchor) = LaneAccess::witness(*lane);
        }
        keyIt->second = anchor;
        return anchor;
    }
    if (domain.lanes.size() >= maxStorageLaneKeys) return fail(LifecycleError::CapacityExceeded);
    domain.lanes.emplace(anchorKey, lane);
    return lane;
}

std::expected<std::shared_ptr<StorageLane>, LifecycleError> bind_storage_directory(
    LifecycleDomain::Impl& domain, const std::string& key, std::uint64_t directoryDevice,
    std::uint64_t directoryInode) {
    auto [result, guard] = domain.lanesMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    const std::string directoryKey =
        "directory:" + std::to_string(directoryDevice) + ":" + std::to_string(directoryInode);
    const DeviceInode wanted{directoryDevice, directoryInode};

    std::shared_ptr<StorageLane> candidate;
    if (auto it = domain.lanes.find(directoryKey); it != domain.lanes.end()) candidate = it->second;

    for (const auto& [laneKey, lane] : domain.lanes) {
        if (!lane->uncertain()) continue;
        auto [laneResult, laneGuard] = LaneAccess::mutex(*lane).try_lock();
        if (!acquired(laneResult)) return fail(LifecycleError::Busy);
        const auto& witness = LaneAccess::witness(*lane);
        if (!witness) return fail(LifecycleError::Busy);
        const std::optional<DeviceInode>& named =
            witness->step == WitnessStep::DirectoryCreation ? witness->entry : witness->directory;
        if (named && *named == wanted) {
            candidate = lane;
            break;
        }
    }

    const bool keyKnown = domain.lanes.contains(key);
    if (!candidate) {
        if (!keyKnown) return fail(LifecycleError::InvalidContext);
        candidate = domain.lanes.at(key);
    }
    const std::size_t newKeys = (domain.lanes.contains(directoryKey) ? 0 : 1) + (keyKnown ? 0 : 1);
    if (domain.lanes.size() + newKeys > maxStorageLaneKeys) return fail(LifecycleError::CapacityExceeded);
    domain.lanes[directoryKey] = candidate;
    domain.lanes[key] = candidate;
    return candidate;
}

std::expected<std::vector<LifecycleDurabilityWitness>, LifecycleError> durability_witnesses(
    LifecycleDomain::Impl& domain) {
    auto [result, guard] = domain.lanesMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    std::vector<LifecycleDurabilityWitness> listed;
    std::unordered_set<const StorageLane*> visited;
    for (const auto& [key, lane] : domain.lanes) {
        if (!visited.insert(lane.get()).second) continue;
        auto [laneResult, laneGuard] = LaneAccess::mutex(*lane).try_lock();
        if (!acquired(laneResult)) return fail(LifecycleError::Busy);
        const auto& witness = LaneAccess::witness(*lane);
        if (!witness) continue;
        LifecycleDurabilityWitness entry{
            .anchorPath = witness->anchorPath,
            .directoryDevice = std::nullopt,
            .directoryInode = std::nullopt,
            .entryName = witness->entryName,
            .entryDevice = std::nullopt,
            .entryInode = std::nullopt,
            .targetRevision = witness->targetRevision,
            .targetDigest =
                witness->targetDigest ? blake3_hash::to_hex(*witness->targetDigest) : std::string(),
            .cleanupUncertain = witness->step != WitnessStep::DocumentWrite,
        };
        if (witness->directory) {
            entry.directoryDevice = witness->directory->device;
            entry.directoryInode = witness->directory->inode;
        }
        if (witness->entry) {
            entry.entryDevice = witness->entry->device;
            entry.entryInode = witness->entry->inode;
        }
        listed.push_back(std::move(entry));
    }
    return listed;
}

}  // namespace lifecycle

// ---------------------------------------------------------------------------
// The interface handles

LifecycleDomain::LifecycleDomain() : impl_(std::make_shared<Impl>()) {}

std::expected<LifecycleReservation, LifecycleError> LifecycleDomain::reserve(
    LifecycleOperationKind kind) const {
    if (!lifecycle::reservable(kind)) return std::unexpected(LifecycleError::Unsupported);
    auto output = lifecycle::allocate_batch_for_generation(impl_, lifecycle::RootRequest{kind}, std::nullopt);
    if (!output) return std::unexpected(output.error());
    return std::get<LifecycleReservation>(std::move(*output));
}

std::expected<LifecycleReservation, LifecycleError> LifecycleDomain::reserveChild(
    const LifecycleReservation& parent, LifecycleOperationKind kind) const {
    if (!lifecycle::reservable(kind)) return std::unexpected(LifecycleError::Unsupported);
    auto output =
        lifecycle::allocate_batch_for_generation(impl_, lifecycle::ChildRequest{parent, kind, true}, std::nullopt);
    if (!output) return std::unexpected(output.error());
    return std::get<LifecycleReservation>(std::move(*output));
}

std::expected<void, LifecycleError> LifecycleDomain::abandonReserved(
    const LifecycleReservation& context) const {
    return lifecycle::abandon_reserved(*impl_, context);
}

std::expected<void, LifecycleError> LifecycleDomain::releaseSettled(
    const LifecycleReservation& context) const {
    return lifecycle::release_settled(*impl_, context);
}

std::expected<void, LifecycleError> LifecycleDomain::requestStop(const LifecycleReservation& context) const {
    return lifecycle::request_stop(*impl_, context);
}

std::expected<LifecycleDrainReceipt, LifecycleError> LifecycleDomain::beginDrain() const {
    return lifecycle::begin_drain(*impl_);
}

std::expected<LifecycleSnapshot, LifecycleError> LifecycleDomain::drainStatus(
    const LifecycleDrainReceipt& receipt) const {
    return lifecycle::drain_status(*impl_, receipt);
}

std::expected<void, LifecycleError> LifecycleDomain::resumeAdmission(
    const LifecycleDrainReceipt& receipt) const {
    return lifecycle::resume_admission(*impl_, receipt);
}

std::expected<LifecycleSnapshot, LifecycleError> LifecycleDomain::snapshot() const {
    return lifecycle::snapshot(*impl_);
}

std::expected<std::vector<LifecycleDurabilityWitness>, LifecycleError> LifecycleDomain::durabilityWitnesses()
    const {
    return lifecycle::durability_witnesses(*impl_);
}

std::expected<LastScanSettlementEdge, LifecycleError> LifecycleDomain::registerLastScanEdge(
    const LifecycleReservation& parent) const {
    auto output = lifecycle::allocate_batch_for_generation(impl_, lifecycle::EdgeRequest{parent}, std::nullopt);
    if (!output) return std::unexpected(output.error());
    return std::get<LastScanSettlementEdge>(std::move(*output));
}

std::expected<LifecycleReservation, LifecycleError> LastScanSettlementEdge::claimWrite() const {
    using lifecycle::ScanOutcome;
    using lifecycle::SettlementEdge;
    if (impl_->parent->scanOutcome.load(std::memory_order_acquire) != ScanOutcome::Completed) {
        return std::unexpected(LifecycleError::InvalidContext);
    }
    SettlementEdge pending = SettlementEdge::Pending;
    if (!impl_->child.impl()->slot->settlementEdge.compare_exchange_strong(
            pending, SettlementEdge::WriteClaimed, std::memory_order_acq_rel)) {
        return std::unexpected(LifecycleError::AlreadyEntered);
    }
    return impl_->child;
}

std::expected<void, LifecycleError> LastScanSettlementEdge::claimNoop(LastScanNoop reason) const {
    using lifecycle::ScanOutcome;
    using lifecycle::SettlementEdge;
    const ScanOutcome needed =
        reason == LastScanNoop::FailedOrCancelled ? ScanOutcome::NotCompleted : ScanOutcome::Completed;
    if (impl_->parent->scanOutcome.load(std::memory_order_acquire) != needed) {
        return std::unexpected(LifecycleError::InvalidContext);
    }
    lifecycle::Slot& child = *impl_->child.impl()->slot;
    SettlementEdge pending = SettlementEdge::Pending;
    if (!child.settlementEdge.compare_exchange_strong(pending, SettlementEdge::Noop,
                                                      std::memory_order_acq_rel)) {
        return std::unexpected(LifecycleError::AlreadyEntered);
    }
    child.entry.store(lifecycle::Entry::NeverEntered, std::memory_order_release);
    child.releasable.store(true, std::memory_order_release);
    return {};
}

}  // namespace mvengine
