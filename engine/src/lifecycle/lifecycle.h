// The lifecycle domain's engine side: the registry through which every engine
// operation and every host operation is admitted, stopped, settled and
// drained, the batch allocator that creates its records, the worker leases
// that running work holds, the tickets of the work the engine issues before it
// dispatches it, the storage lanes that remember doubtful durable writes, and
// the last-scan settlement edge.
//
// Locking: the registry mutex and the storage-lane map mutex are only ever
// tried, never waited for; contention and a mutex whose previous holder failed
// are answered `Busy`. The per-operation state lives in atomics so that
// holders of reservations and leases read it without the registry lock.
// Records removed from the registry are destroyed only after the mutex is
// released, because destroying them drops shared references whose owners may
// take other locks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "MVEngine/LastScan.h"
#include "MVEngine/Lifecycle.h"
#include "common/poisonable_mutex.h"

namespace mvengine {

struct MutationDomain;

namespace lifecycle {

inline constexpr std::size_t maxRecords = 256;
inline constexpr std::size_t maxChildLinks = 1024;
inline constexpr std::size_t maxChildrenPerRecord = 256;
inline constexpr std::size_t maxStorageLaneKeys = 256;
// Tries of a busy registry by an entry of the engine's own: the registry
// lock is only ever tried and held for a few steps, so a short wait outlasts
// a holder that lost its processor on a busy machine.
inline constexpr unsigned scopedBusyTries = 200;

enum class Entry : std::uint8_t { Reserved = 0, Entered = 1, Exited = 2, NeverEntered = 3 };
enum class ScanOutcome : std::uint8_t { Unknown = 0, Completed = 1, NotCompleted = 2 };
enum class SettlementEdge : std::uint8_t { Pending = 0, WriteClaimed = 1, Noop = 2, NoEdge = 3 };

// The ticket byte of a large-search root that the engine issued work under.
enum class Ticket : std::uint8_t {
    None = 0,
    ClaimsRunning = 1,
    RetiredClean = 2,
    RetiredUncertain = 3,
    StandaloneRunning = 4,
};

// Whether the host may reserve (and the engine's one-shot entry may use) a
// kind; the engine creates records of some other kinds through its batches.
bool reservable(LifecycleOperationKind kind) noexcept;

// A stop flag shared between a running job and whoever may stop it.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// A cell written at most once; a running mutation places its stop flag here
// so that a stop request on the reservation reaches the run.
class StopFlagCell {
public:
    // Installs `flag` if the cell is empty; false when it was already set (or
    // another thread is setting it).
    bool install(StopFlag flag) noexcept;
    // The installed flag, or null.
    StopFlag get() const noexcept;

private:
    enum : std::uint8_t { Empty, Writing, Ready };
    std::atomic<std::uint8_t> state_{Empty};
    StopFlag flag_;
};

// The state of one operation, shared by its record, its reservations, worker
// leases and tickets. Identifying fields are written once at creation.
struct Slot {
    std::optional<std::uint64_t> parentId;
    std::uint64_t operationId = 0;
    std::uint64_t generation = 0;
    LifecycleOperationKind kind = LifecycleOperationKind::ScopePreparation;
    // Created by the engine for its own work, not reserved by the host; such
    // a record leaves the registry once its work settles cleanly.
    bool engineOwned = false;

    StopFlagCell stopFlag;
    std::atomic<Entry> entry{Entry::Reserved};
    std::atomic<bool> active{false};
    std::atomic<Ticket> ticket{Ticket::None};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> durableUnknown{false};
    std::atomic<bool> releasable{false};
    std::atomic<ScanOutcome> scanOutcome{ScanOutcome::Unknown};
    std::atomic<SettlementEdge> settlementEdge{SettlementEdge::NoEdge};
};

// The part of an application observation that the registry keeps with its
// records: the code written by the first rejection of an unentered
// observation.
struct ObservationReceipt {
    PoisonableMutex mutex;
    std::optional<std::uint8_t> rejectionCode;  // guarded by mutex
};

struct Record {
    std::vector<std::uint64_t> children;  // room for maxChildrenPerRecord
    std::shared_ptr<Slot> slot;
    std::shared_ptr<ObservationReceipt> observation;
};

struct Registry {
    using Map = std::unordered_map<std::uint64_t, Record>;
    Map operations;
    std::uint64_t generation = 1;
    std::uint64_t nextOperationId = 1;
    std::uint64_t childLinks = 0;
    bool admissionClosed = false;

    Registry() { operations.reserve(maxRecords); }
};

}  // namespace lifecycle

// ---------------------------------------------------------------------------
// Storage lanes: one shared memory of doubt per store directory.

namespace lifecycle {

// What the store writing at the time could not confirm as durable.
enum class WitnessStep : std::uint8_t {
    DocumentWrite = 0,
    TempRemoval = 1,
    DirectoryCreation = 2,
    LockCreation = 3
};

struct DeviceInode {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const DeviceInode&) const = default;
};

// Built by the store that saw the doubt; read-only afterwards.
struct StorageWriteWitness {
    std::string anchorPath;
    std::optional<DeviceInode> directory;
    std::string entryName;
    std::optional<DeviceInode> entry;
    std::optional<std::uint64_t> targetRevision;
    std::optional<std::array<std::uint8_t, 32>> targetDigest;
    WitnessStep step = WitnessStep::DocumentWrite;
    // Whatever the store wants kept open while the witness lives (duplicates
    // of the directory's and the entry's descriptors).
    std::shared_ptr<void> openDescriptors;
};

class StorageLane;

// Held while a store creates entries under a lane; destroying it clears the
// lane's creation-in-progress flag.
class NamespaceCreationLease {
public:
    explicit NamespaceCreationLease(std::shared_ptr<StorageLane> lane) : lane_(std::move(lane)) {}
    NamespaceCreationLease(NamespaceCreationLease&&) noexcept = default;
    NamespaceCreationLease& operator=(NamespaceCreationLease&&) noexcept = default;
    NamespaceCreationLease(const NamespaceCreationLease&) = delete;
    NamespaceCreationLease& operator=(const NamespaceCreationLease&) = delete;
    ~NamespaceCreationLease();

private:
    std::shared_ptr<StorageLane> lane_;
};

class StorageLane : public std::enable_shared_from_this<StorageLane> {
public:
    // Keeps the first witness of the lane; the lane is uncertain from now on,
    // for the life of the domain.
    void retain_uncertainty(std::shared_ptr<const StorageWriteWitness> witness);
    bool uncertain() const noexcept { return uncertain_.load(std::memory_order_acquire); }
    // Whether entries may not be created under this lane: a creation is in
    // progress, or the lane's doubt is about a created directory.
    std::expected<bool, LifecycleError> namespace_uncertain();
    std::expected<NamespaceCreationLease, LifecycleError> begin_namespace_creation();

private:
    friend class NamespaceCreationLease;
    friend struct LaneAccess;

    PoisonableMutex mutex_;
    std::shared_ptr<const StorageWriteWitness> witness_;  // guarded by mutex_
    std::atomic<bool> uncertain_{false};
    std::atomic<bool> creationInProgress_{false};
};

}  // namespace lifecycle

// ---------------------------------------------------------------------------
// The domain.

struct LifecycleDomain::Impl {
    const std::uint64_t domain_id;
    std::shared_ptr<MutationDomain> mutation;

    PoisonableMutex registryMutex;
    lifecycle::Registry registry;  // guarded by registryMutex

    PoisonableMutex lanesMutex;
    std::unordered_map<std::string, std::shared_ptr<lifecycle::StorageLane>> lanes;  // guarded by lanesMutex

    // How an entry of the engine's own pauses between its tries of a busy
    // registry (the argument counts the tries so far); tests replace it
    // before use so that they count pauses instead of sleeping.
    std::function<void(unsigned)> busy_pause;

    Impl();
};

struct LifecycleReservation::Impl {
    std::shared_ptr<lifecycle::Slot> slot;
    std::uint64_t domain_id = 0;
};

struct LifecycleDrainReceipt::Impl {
    std::uint64_t domain_id = 0;
    std::uint64_t generation = 0;
};

struct LastScanSettlementEdge::Impl {
    std::shared_ptr<lifecycle::Slot> parent;
    LifecycleReservation child;
};

namespace lifecycle {

using DomainPtr = std::shared_ptr<LifecycleDomain::Impl>;

// Held by a worker while its operation is entered. Dropping it marks the
// operation exited and lets the registry forget what has settled.
class WorkerLease {
public:
    WorkerLease(DomainPtr domain, std::shared_ptr<Slot> slot) noexcept
        : domain_(std::move(domain)), slot_(std::move(slot)) {}
    WorkerLease(WorkerLease&& other) noexcept = default;
    WorkerLease& operator=(WorkerLease&& other) noexcept;
    WorkerLease(const WorkerLease&) = delete;
    WorkerLease& operator=(const WorkerLease&) = delete;
    ~WorkerLease() { release(); }

    // The durable outcome of the worker's writes is unknown: the operation
    // reports uncertain and never settles.
    void mark_uncertain() const noexcept;
    bool matches_entered(const LifecycleDomain::Impl& domain,
                        const LifecycleReservation& reservation) const noexcept;
    bool stop_requested() const noexcept;
    // The lease now owns the reservation it entered: releasing the lease
    // makes the record releasable.
    void adopt_reservation() noexcept { ownsReservation_ = true; }
    const std::shared_ptr<Slot>& slot() const noexcept { return slot_; }
    const DomainPtr& domain() const noexcept { return domain_; }

private:
    void release() noexcept;

    DomainPtr domain_;
    std::shared_ptr<Slot> slot_;
    bool ownsReservation_ = false;
};

// The held registry. Records removed while it is held are parked in a fixed
// buffer and destroyed after the mutex is released. The buffer's slots are
// made only as records are parked: every short call takes the registry a few
// times, almost always parking none or one.
class RegistryGuard {
public:
    RegistryGuard(PoisonableMutex::Guard lock, Registry& registry) noexcept
        : lock_(std::move(lock)), registry_(&registry) {}
    RegistryGuard(RegistryGuard&& other) noexcept;
    RegistryGuard& operator=(RegistryGuard&&) = delete;
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;
    ~RegistryGuard();

    Registry& registry() noexcept { return *registry_; }

    // Removes what may be removed: cancels the pending last-scan edges of
    // scans that did not complete, then forgets releasable records whose
    // subtrees have settled.
    void detach_reconcile();

private:
    using Detached = Registry::Map::node_type;
    Detached* detached(std::size_t index) noexcept {
        return std::launder(reinterpret_cast<Detached*>(detachedRoom_ + index * sizeof(Detached)));
    }
    void park(Detached node) noexcept;

    PoisonableMutex::Guard lock_;
    Registry* registry_;
    std::size_t detachedCount_ = 0;
    alignas(Detached) std::byte detachedRoom_[maxRecords * sizeof(Detached)];
};

// Takes the registry without waiting and reconciles it.
std::expected<RegistryGuard, LifecycleError> locked(LifecycleDomain::Impl& domain);

bool settled(const Registry& registry, std::uint64_t operationId);
void stop_subtree(Registry& registry, std::uint64_t operationId);
LifecycleSnapshot snapshot_of(const Registry& registry);

// The context check: the reservation is of this domain and its record is
// registered with this very slot.
std::expected<Record*, LifecycleError> validate(Registry& registry, const LifecycleDomain::Impl& domain,
                                                const LifecycleReservation& reservation);

// The queued-reservation test under a held registry.
std::expected<Record*, LifecycleError> validate_queued_locked(Registry& registry,
                                                            const LifecycleDomain::Impl& domain,
                                                            const LifecycleReservation& reservation,
                                                            LifecycleOperationKind kind);

// ---------------------------------------------------------------------------
// The batch allocator: every record is created here.

struct RootRequest {
    LifecycleOperationKind kind;
};
struct ChildRequest {
    LifecycleReservation parent;
    LifecycleOperationKind kind;
    // The host's own child reservations hang only under a scan that has not
    // started; the engine's children (of running searches) have no such rule.
    bool hostChild = false;
};
struct EdgeRequest {
    LifecycleReservation parent;
};
struct ObservationGraphRequest {
    LifecycleOperationKind kind;
    std::shared_ptr<ObservationReceipt> receipt;
};
struct StandaloneLargeRequest {
    std::optional<LifecycleReservation> queued;
};
struct ClaimsGraphRequest {
    std::optional<LifecycleReservation> queued;
    std::shared_ptr<ObservationReceipt> receipt;
    bool historyChild = false;
};
using ScalarRequest = std::variant<RootRequest, ChildRequest, EdgeRequest, ObservationGraphRequest,
                                   StandaloneLargeRequest, ClaimsGraphRequest>;

// The reservation of a standalone large search's root, with its domain.
struct StandaloneLargeTicket {
    LifecycleReservation root;
    std::uint64_t domain_id = 0;
};
struct ObservationOutput {
    LifecycleReservation root;
    LifecycleReservation historyChild;
};
struct ClaimsOutput {
    LifecycleReservation root;
    LifecycleReservation claims;
    std::optional<LifecycleReservation> historyChild;
};
using ScalarOutput = std::variant<LifecycleReservation, LastScanSettlementEdge, ObservationOutput,
                                  ClaimsOutput, StandaloneLargeTicket>;

struct RequestSize {
    std::size_t records = 0;
    std::size_t links = 0;
    bool operator==(const RequestSize&) const = default;
};

std::expected<RequestSize, LifecycleError> check_scalar_request(Registry& registry,
                                                              const LifecycleDomain::Impl& domain,
                                                              const ScalarRequest& request);

std::expected<ScalarOutput, LifecycleError> allocate_batch_for_generation(
    const DomainPtr& domain, const ScalarRequest& request, std::optional<std::uint64_t> expectedGeneration);

// ---------------------------------------------------------------------------
// Admission of running work.

enum class EntryMode : std::uint8_t { Ordinary, ClaimsDispatch, StandaloneTicket };

// What a claims dispatch or standalone entry hands over with the root.
struct EntryTicket {
    std::optional<LifecycleReservation> claims;      // ClaimsDispatch
    std::optional<LifecycleReservation> standalone;  // StandaloneTicket
};

std::expected<WorkerLease, LifecycleError> enter(const DomainPtr& domain,
                                                 const LifecycleReservation& reservation,
                                                 LifecycleOperationKind kind);
std::expected<WorkerLease, LifecycleError> enter_inner(const DomainPtr& domain,
                                                      const LifecycleReservation& reservation,
                                                      LifecycleOperationKind kind, EntryMode mode,
                                                      const EntryTicket& ticket);
// A reservation the engine made for its own work, entered at once. The lease
// owns the reservation, so the record leaves the registry once the lease is
// dropped; a refused entry leaves it to be forgotten at the next acquisition.
struct OwnedEntry {
    LifecycleReservation reservation;
    WorkerLease lease;
};
std::expected<OwnedEntry, LifecycleError> enter_engine_owned(const DomainPtr& domain, const ScalarRequest& request,
                                                           LifecycleOperationKind kind,
                                                           std::optional<std::uint64_t> expectedGeneration);

// Reserves and enters in one step; the lease owns its reservation. A busy
// registry is tried again, at most `scopedBusyTries` times.
std::expected<WorkerLease, LifecycleError> scoped(const DomainPtr& domain, LifecycleOperationKind kind);

// Before each durable step of a worker: the operation may still go on.
std::expected<void, LifecycleError> claim_ordinary(const WorkerLease& lease);

// The checks of `claim_ordinary` for a reservation, then `step` while the
// registry is still held, so that no drain, stop or resume falls between the
// check and the step's effect. The step must be short and must not call back
// into the domain.
template <class Step>
auto with_admission(LifecycleDomain::Impl& domain, const LifecycleReservation& reservation, Step&& step)
    -> std::expected<decltype(step()), LifecycleError>;

std::expected<void, LifecycleError> request_stop(LifecycleDomain::Impl& domain,
                                                const LifecycleReservation& reservation);
// Registry-free stop of one operation.
void stop_private(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) noexcept;
std::expected<void, LifecycleError> release_settled(LifecycleDomain::Impl& domain,
                                                   const LifecycleReservation& reservation);
std::expected<void, LifecycleError> abandon_reserved(LifecycleDomain::Impl& domain,
                                                    const LifecycleReservation& reservation);
// Engine-side abandonment: the record becomes releasable at once.
void abandon_private(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) noexcept;
// A scan reservation whose entry the engine refused: its pending last-scan
// edge is cancelled at the next acquisition.
void rejected_scan_entry(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) noexcept;
void completed_scan(const LifecycleReservation& reservation) noexcept;
void no_completed_scan(const LifecycleReservation& reservation) noexcept;
bool proven_no_entry(const LifecycleReservation& reservation) noexcept;

std::expected<LifecycleDrainReceipt, LifecycleError> begin_drain(LifecycleDomain::Impl& domain);
std::expected<LifecycleSnapshot, LifecycleError> drain_status(LifecycleDomain::Impl& domain,
                                                             const LifecycleDrainReceipt& receipt);
std::expected<void, LifecycleError> resume_admission(LifecycleDomain::Impl& domain,
                                                    const LifecycleDrainReceipt& receipt);
std::expected<LifecycleSnapshot, LifecycleError> snapshot(LifecycleDomain::Impl& domain);

// ---------------------------------------------------------------------------
// Tickets: work the engine issues before it dispatches it.

std::expected<ClaimsOutput, LifecycleError> issue_claims_graph(
    const DomainPtr& domain, const std::optional<LifecycleReservation>& queued,
    std::shared_ptr<ObservationReceipt> receipt, bool historyChild);
std::expected<StandaloneLargeTicket, LifecycleError> issue_standalone_large(
    const DomainPtr& domain, const std::optional<LifecycleReservation>& queued);
std::expected<ObservationOutput, LifecycleError> issue_app_observation(
    const DomainPtr& domain, LifecycleOperationKind kind, std::shared_ptr<ObservationReceipt> receipt);
std::expected<WorkerLease, LifecycleError> enter_standalone_large(const DomainPtr& domain,
                                                                const StandaloneLargeTicket& ticket);
// The claims dispatch: enters the large-search root of a claims graph.
std::expected<WorkerLease, LifecycleError> enter_claims_root(const DomainPtr& domain,
                                                           const ClaimsOutput& graph);

std::expected<void, LifecycleError> claim_claims_scalar_publication(LifecycleDomain::Impl& domain,
                                                                 const ClaimsOutput& graph,
                                                                 const std::array<StopFlag, 4>& stopFlags,
                                                                 std::atomic<bool>& published);
std::expected<void, LifecycleError> claim_standalone_large_publication(LifecycleDomain::Impl& domain,
                                                                    const StandaloneLargeTicket& ticket,
                                                                    const std::array<StopFlag, 2>& stopFlags,
                                                                    std::atomic<bool>& published);

// How the owner of issued work ended. Only an uncertain end keeps the
// records; a clean finish, a cancellation and a failure release them.
enum class RetiredOutcome : std::uint8_t { Clean, Uncertain };

void retire_undispatched_standalone(LifecycleDomain::Impl& domain,
                                  const StandaloneLargeTicket& ticket) noexcept;
void retire_standalone_owners(LifecycleDomain::Impl& domain, const StandaloneLargeTicket& ticket,
                            RetiredOutcome outcome) noexcept;
void retire_claims_graph(LifecycleDomain::Impl& domain, const ClaimsOutput& graph,
                       RetiredOutcome outcome) noexcept;

std::expected<bool, LifecycleError> reject_unentered_app_observation(
    LifecycleDomain::Impl& domain, const ObservationOutput& observation,
    const std::shared_ptr<ObservationReceipt>& receipt, std::uint8_t code);
std::expected<void, LifecycleError> release_app_observation(LifecycleDomain::Impl& domain,
                                                          const ObservationOutput& observation);

// The mutation start's claim of a host-reserved mutation reservation. The
// prepared admission's own claim runs under the registry; its error is
// returned unchanged.
std::expected<WorkerLease, EngineError> claim_mutation(
    const DomainPtr& domain, const LifecycleReservation& reservation, const StopFlag& stopFlag,
    const std::function<EngineResult<void>()>& claim_prepared);

// The generation in which the user made a selection, and a preferences
// worker bound to it.
std::expected<std::uint64_t, LifecycleError> selection_generation(LifecycleDomain::Impl& domain);
std::expected<WorkerLease, LifecycleError> preferences_worker_for_original_generation(const DomainPtr& domain,
                                                                                  std::uint64_t generation);

// ---------------------------------------------------------------------------
// Storage lanes of the domain.

std::expected<std::shared_ptr<StorageLane>, LifecycleError> storage_lane(LifecycleDomain::Impl& domain,
                                                                        const std::string& key);
std::expected<std::shared_ptr<StorageLane>, LifecycleError> bind_storage_anchor(LifecycleDomain::Impl& domain,
                                                                              const std::string& key,
                                                                              std::uint64_t directoryDevice,
                                                                              std::uint64_t directoryInode,
                                                                              const std::string& entryName);
std::expected<std::shared_ptr<StorageLane>, LifecycleError> bind_storage_directory(
    LifecycleDomain::Impl& domain, const std::string& key, std::uint64_t directoryDevice,
    std::uint64_t directoryInode);
std::expected<std::vector<LifecycleDurabilityWitness>, LifecycleError> durability_witnesses(
    LifecycleDomain::Impl& domain);

// ---------------------------------------------------------------------------

namespace detail {
std::expected<void, LifecycleError> admission_checks(Registry& registry, const LifecycleDomain::Impl& domain,
                                                    const LifecycleReservation& reservation);
}

template <class Step>
auto with_admission(LifecycleDomain::Impl& domain, const LifecycleReservation& reservation, Step&& step)
    -> std::expected<decltype(step()), LifecycleError> {
    auto guard = locked(domain);
    if (!guard) return std::unexpected(guard.error());
    if (auto checked = detail::admission_checks(guard->registry(), domain, reservation); !checked) {
        return std::unexpected(checked.error());
    }
    if constexpr (std::is_void_v<decltype(step())>) {
        step();
        return {};
    } else {
        return step();
    }
}

}  // namespace lifecycle
}  // namespace mvengine
