// The batch allocator of a lifecycle domain: every record is created here.
#include "lifecycle/lifecycle.h"

#include <unordered_set>

#include "common/checked_arithmetic.h"
#include "lifecycle/registry_helpers.h"

namespace mvengine::lifecycle {

// Batch allocator

std::expected<RequestSize, LifecycleError> check_scalar_request(Registry& registry,
                                                              const LifecycleDomain::Impl& domain,
                                                              const ScalarRequest& request) {
    // The count is read once and used for the whole check, so it is right only while the caller
    // holds the registry. With 255 records registered, a request for one more reaches 256 and
    // passes, while a request for two would reach 257 and is refused.
    const std::size_t registered = registry.operations.size();
    auto capacity_for = [&](std::size_t records) { return registered + records <= maxRecords; };

    // A child or edge parent: of this domain and registered with its slot.
    auto parent_record = [&](const LifecycleReservation& parent) -> std::expected<Record*, LifecycleError> {
        return validate(registry, domain, parent);
    };

    // The order of the tests in each branch decides which error a request gets when several apply.
    // The function stores nothing in the registry itself, which lets allocate_batch_for_generation
    // run it twice: once to learn how many ids to take and again before the records go in.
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
                // Tested before the drain state, so a child of a stopped parent reports
                // ParentStopped even while admission is closed.
                if (slot.stopRequested.load(std::memory_order_acquire)) {
                    return fail(LifecycleError::ParentStopped);
                }
                if (registry.admissionClosed) return fail(LifecycleError::DrainClosed);
                if (req.hostChild) {
                    if (slot.kind != LifecycleOperationKind::Scan) return fail(LifecycleError::WrongKind);
                    if (slot.entry.load(std::memory_order_acquire) != Entry::Reserved) {
                        return fail(LifecycleError::AlreadyEntered);
                    }
                }
                // build_batch stamps the child with the registry's current generation. Without
                // this test, a parent registered in an earlier generation could get a child of a
                // later one.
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
                // A scan gets one last-scan edge at a time: a registered LastScanWrite child means
                // the edge exists already, and a second request is refused. Child ids that no
                // longer resolve to a record are skipped.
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
                // Two records but one link: the root has no parent, and only its history child is
                // entered in a children list.
                return RequestSize{2, 1};
            } else {
                if (registry.admissionClosed) return fail(LifecycleError::DrainClosed);
                if (req.queued) {
                    auto queued = validate_queued_locked(registry, domain, *req.queued,
                                                       LifecycleOperationKind::LargeSearch);
                    if (!queued) return fail(queued.error());
                    // A queued root that already carries a ticket has had work issued under it, so
                    // the same reservation cannot be used for a second batch.
                    if ((*queued)->slot->ticket.load(std::memory_order_acquire) != Ticket::None) {
                        return fail(LifecycleError::AlreadyEntered);
                    }
                }
                // A queued root is already registered and costs no new record. A claims graph with
                // a history child therefore needs 0 + 1 + 1 = 2 records when queued and 3 when
                // not, with 2 links either way (root to claims, claims to history). A queued
                // standalone search needs no record at all, and its batch only sets the ticket.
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
    // Links are limited over the whole registry, apart from the limit per parent that the
    // allocator tests later. With 1023 links in place, a claims graph with history would reach
    // 1025 and is refused.
    if (registry.childLinks + size->links > maxChildLinks) return fail(LifecycleError::CapacityExceeded);
    return size;
}

namespace {

// The records of one batch, built outside the registry lock.
struct BuiltBatch {
    // The record travels as a map node that is already allocated, so putting it into the registry
    // later needs no new node. The parent id is kept beside it because the link is made only at
    // insertion.
    struct NewRecord {
        Registry::Map::node_type node;
        std::optional<std::uint64_t> parentId;
    };
    // Kept in creation order, parents before their children; the checks and the insertion in
    // allocate_batch_for_generation both rely on that order.
    std::vector<NewRecord> records;
    // The existing record whose ticket byte the batch sets, if any.
    std::optional<std::uint64_t> ticketRecord;
    Ticket ticket = Ticket::None;
    std::optional<ScalarOutput> output;
};

// Does the allocating work of a batch without touching the registry's map. Ids are handed out in
// sequence from firstId, so the number of calls to `make` in a branch must equal the record count
// that check_scalar_request returned for it; more would run past the reserved ids. With firstId
// 10, an unqueued claims graph with history gives root 10, claims 11 and history 12.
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
        // Relaxed order is enough, since no other thread can reach the slot yet.
        slot->settlementEdge.store(edge, std::memory_order_relaxed);
        Record record;
        // Room for the full number of children is taken now, so that adding a child id under the
        // registry lock never has to reallocate.
        record.children.reserve(maxChildrenPerRecord);
        record.slot = slot;
        record.observation = std::move(observation);
        // A node handle can be had only by extracting it from a map, so the record passes through
        // `staging`, which is empty again after each call.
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
                // The edge starts as Pending, the one state from which claimWrite and claimNoop
                // can take it. The handle also keeps the parent's slot, so both can read the
                // scan's outcome without the registry.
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
                // `make` runs only when there is no queued root, so a queued reservation uses up
                // no id and keeps its own engineOwned value.
                LifecycleReservation root = req.queued ? *req.queued
                                                       : make(LifecycleOperationKind::LargeSearch,
                                                              std::nullopt, SettlementEdge::NoEdge, true);
                // The ticket is only noted here. A queued root is already visible to other
                // threads, and marking it now would leave it marked if the second hold of the
                // registry failed.
                batch.ticketRecord = id_of(root);
                batch.ticket = Ticket::StandaloneRunning;
                batch.output = StandaloneLargeTicket{root, domain.domain_id};
            } else {
                LifecycleReservation root = req.queued ? *req.queued
                                                       : make(LifecycleOperationKind::LargeSearch,
                                                              std::nullopt, SettlementEdge::NoEdge, true);
                // The receipt goes to the claims record, not to the root, and the history record
                // hangs under claims, so the three form a chain.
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

// Works in two holds of the registry. The first checks the request and reserves a range of ids,
// the batch is then built with the lock free, and the second hold checks everything again, because
// the registry may have changed meanwhile, before inserting. A failure after the first hold leaves
// the reserved ids unused as a gap, which does no harm because ids need only be unique.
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
        // The range is claimed by moving the counter past it: from 10, a batch of 3 leaves 13 as
        // the next id. An overflow is refused before the counter changes, so ids never wrap round
        // to ones already given out.
        const auto advanced = checked::add(firstId, static_cast<std::uint64_t>(size.records));
        if (!advanced) return fail(LifecycleError::CapacityExceeded);
        reg.nextOperationId = *advanced;
        generation = reg.generation;
    }

    // Declared before the second hold so that, on any failure, the lock is
    // released before the built records and handles are destroyed.
    BuiltBatch batch = build_batch(*domain, request, firstId, generation);

    auto lock = try_registry(*domain);
    if (!lock) return fail(lock.error());
    Registry& reg = domain->registry;
    // The slots were stamped with the generation of the first hold, so a change in between makes
    // the whole batch stale.
    if (reg.generation != generation || (expectedGeneration && *expectedGeneration != reg.generation)) {
        return fail(LifecycleError::StaleGeneration);
    }
    auto rechecked = check_scalar_request(reg, *domain, request);
    if (!rechecked) return fail(rechecked.error());
    // The ids and records were prepared for the first size, so the batch fits only if the second
    // check arrives at the same one.
    if (*rechecked != size) return fail(LifecycleError::CapacityExceeded);

    std::unordered_set<std::uint64_t> batchIds;
    // Every test runs before the first insertion, so a refusal leaves no part of the batch
    // registered. A parent must be in the registry or come earlier in the batch; an id joins
    // `batchIds` only after its own parent was tested, so no record can pass as its own parent.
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

    // Nothing is refused from here on. Parents are inserted before their children, so the lookup
    // of a parent always succeeds, and the map was given room for maxRecords when the registry was
    // made, so it does not rehash under the lock.
    for (auto& fresh : batch.records) {
        const std::uint64_t id = fresh.node.key();
        reg.operations.insert(std::move(fresh.node));
        if (fresh.parentId) {
            find(reg, *fresh.parentId)->children.push_back(id);
            // Kept in step with the children lists, since check_scalar_request measures its limit
            // on links against this count.
            reg.childLinks += 1;
        }
    }
    if (batch.ticketRecord) {
        // Set last, when the batch's records are linked. The release store pairs with the acquire
        // load in check_scalar_request, where a later batch for the same queued root finds the
        // ticket taken.
        find(reg, *batch.ticketRecord)->slot->ticket.store(batch.ticket, std::memory_order_release);
    }
    return std::move(*batch.output);
}

}  // namespace mvengine::lifecycle
