// The lifecycle domain: the registry of every operation the engine and its
// host have admitted. The host reserves an operation before it dispatches the
// work, so quit and update flows see pending work before it starts; a stop
// reaches an operation and all its children; a drain closes admission while
// running work settles, and resuming starts a new generation in which no
// older reservation can ever start.
//
// The domain and its reservations, drain receipts and last-scan settlement
// edges are shared handles that only the engine can issue; the caller only
// passes them back. Refusals are `LifecycleError` cases; where an engine
// operation enters the domain, `engineErrorFor` gives the `EngineError` the
// caller sees instead.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MVEngine/EngineError.h"

namespace mvengine {

// Declared with its cases beside the last-scan record (MVEngine/LastScan.h);
// only named here, so this header stays free of that family's includes.
enum class LastScanNoop : std::uint8_t;

// What an admitted operation is. Only `ScopePreparation`, `Scan`,
// `LargeSearch`, `SpotlightChild`, `MutationExecution`, `Preferences` and
// `LastScanWrite` may be reserved by the host; the engine admits
// `DuplicateSearch` to `DeveloperSearch` itself, and the rest name work that
// is not admitted through the domain.
enum class LifecycleOperationKind : std::uint8_t {
    ScopePreparation,
    Scan,
    LargeSearch,
    SpotlightChild,
    DuplicateSearch,
    ClaimsQuery,
    AppsInventory,
    AppHistoryWrite,
    DeveloperSearch,
    TreemapQuery,
    ContentQuery,
    CursorPaging,
    ReclaimableRefinement,
    CleanupPlanning,
    UninstallPlanning,
    TrashPlanning,
    MutationExecution,
    HistoryOpen,
    HistoryRead,
    HistoryClear,
    Preferences,
    LastScanWrite,
    AccessProbe,
    FileAction,
    ExternalQuitRequest,
    Reminders,
    NativePresentation,
    AccessMemoryWrite,
};

// Where an operation stands in a snapshot.
enum class LifecyclePhase : std::uint8_t {
    Queued,
    Entered,
    Stopping,
    Settled,
    Uncertain,
};

// One registered operation as a snapshot shows it.
struct LifecycleOperationStatus {
    std::uint64_t operationId = 0;
    std::uint64_t generation = 0;
    LifecycleOperationKind kind = LifecycleOperationKind::ScopePreparation;
    std::optional<std::uint64_t> parentId;
    LifecyclePhase phase = LifecyclePhase::Queued;
    // Not exited yet, physical work in flight, or a durable write pending or
    // of unknown outcome.
    bool physicalPending = false;
    // Its worker ended without settling: whether its durable write happened
    // is unknown.
    bool durableUnknown = false;
    // A last-scan settlement edge registered for it is still unclaimed.
    bool settlementEdgePending = false;

    bool operator==(const LifecycleOperationStatus&) const = default;
};

struct LifecycleSnapshot {
    std::uint64_t generation = 0;
    bool admissionClosed = false;
    // Every record still registered, in no particular order.
    std::vector<LifecycleOperationStatus> operations;
    // Always false: the domain sees only what is admitted through it and never
    // claims the whole engine is idle.
    bool coverageComplete = false;

    bool operator==(const LifecycleSnapshot&) const = default;
};

// In-memory evidence of one durable write of a store admitted in the domain.
struct LifecycleDurabilityWitness {
    std::string anchorPath;  // the directory the store writes into
    std::optional<std::uint64_t> directoryDevice;
    std::optional<std::uint64_t> directoryInode;
    std::string entryName;  // the file name written
    std::optional<std::uint64_t> entryDevice;
    std::optional<std::uint64_t> entryInode;
    std::optional<std::uint64_t> targetRevision;
    std::string targetDigest;
    // A temporary file of the write may have been left behind.
    bool cleanupUncertain = false;

    bool operator==(const LifecycleDurabilityWitness&) const = default;
};

enum class LifecycleError : std::uint8_t {
    Busy,
    CapacityExceeded,
    InvalidContext,
    ForeignDomain,
    WrongKind,
    AlreadyEntered,
    StaleGeneration,
    DrainClosed,
    ParentStopped,
    StillActive,
    Unsupported,
};

// Every case in declaration order, for tables and exhaustive tests.
inline constexpr LifecycleError allLifecycleErrors[] = {
    LifecycleError::Busy,           LifecycleError::CapacityExceeded, LifecycleError::InvalidContext,
    LifecycleError::ForeignDomain,  LifecycleError::WrongKind,        LifecycleError::AlreadyEntered,
    LifecycleError::StaleGeneration, LifecycleError::DrainClosed,     LifecycleError::ParentStopped,
    LifecycleError::StillActive,    LifecycleError::Unsupported,
};

// The fixed English text of the case.
std::string_view message(LifecycleError error) noexcept;

// The bare case name, e.g. "DrainClosed".
std::string_view caseName(LifecycleError error) noexcept;

// "MVEngine.LifecycleError.<case>".
std::string qualifiedName(LifecycleError error);

// The `EngineError` an engine operation fails with when the domain refuses
// to admit it: refusals of the moment (`Busy`, `DrainClosed`, `StillActive`)
// and an unadmitted kind become `Busy`, exhausted capacity `ResourceLimit`,
// and every refusal of the context itself `InvalidSession`.
EngineError engineErrorFor(LifecycleError error) noexcept;

// One reserved operation: its domain, record and operation id. Opaque; the
// tracked and owned operations take it as `context`.
class LifecycleReservation {
public:
    struct Impl;

    explicit LifecycleReservation(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    const std::shared_ptr<Impl>& impl() const noexcept { return impl_; }

    // Copies denote the same reservation.
    bool operator==(const LifecycleReservation& other) const noexcept { return impl_ == other.impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

// Names one drain: its domain and the generation in which it began. Opaque.
class LifecycleDrainReceipt {
public:
    struct Impl;

    explicit LifecycleDrainReceipt(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    const std::shared_ptr<Impl>& impl() const noexcept { return impl_; }

    bool operator==(const LifecycleDrainReceipt& other) const noexcept { return impl_ == other.impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

// Settles, exactly once, whether a scan reservation is followed by a write of
// the last-scan time. Issued by `LifecycleDomain::registerLastScanEdge`
// together with a preallocated child reservation of kind `LastScanWrite`;
// neither claim allocates or waits.
class LastScanSettlementEdge {
public:
    struct Impl;

    explicit LastScanSettlementEdge(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    const std::shared_ptr<Impl>& impl() const noexcept { return impl_; }

    bool operator==(const LastScanSettlementEdge& other) const noexcept { return impl_ == other.impl_; }

    // Settles the edge without a write. `FailedOrCancelled` is accepted only
    // for a scan marked not completed, every other reason only for a
    // completed one (`InvalidContext`); a second claim is `AlreadyEntered`.
    std::expected<void, LifecycleError> claimNoop(LastScanNoop reason) const;

    // Settles the edge for a write and hands out the preallocated child
    // reservation in which the caller writes. Needs a completed scan
    // (`InvalidContext`); a second claim is `AlreadyEntered`.
    std::expected<LifecycleReservation, LifecycleError> claimWrite() const;

private:
    std::shared_ptr<Impl> impl_;
};

// A shared handle to one domain; copies denote the same domain, and two
// handles are equal only when they share the instance. Every operation only
// tries the registry lock and answers `Busy` at once when it is held.
class LifecycleDomain {
public:
    struct Impl;

    // A new domain: a fresh domain id, generation 1, admission open and an
    // empty registry.
    LifecycleDomain();

    explicit LifecycleDomain(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    const std::shared_ptr<Impl>& impl() const noexcept { return impl_; }

    bool operator==(const LifecycleDomain& other) const noexcept { return impl_ == other.impl_; }

    // Reserves an operation of a host kind in the current generation.
    std::expected<LifecycleReservation, LifecycleError> reserve(LifecycleOperationKind kind) const;

    // Reserves a child under a queued `Scan` reservation, in its generation.
    std::expected<LifecycleReservation, LifecycleError> reserveChild(const LifecycleReservation& parent,
                                                                     LifecycleOperationKind kind) const;

    // Gives up a reservation that was never dispatched, in place of a release:
    // its record leaves the registry (once its children have settled).
    // `StillActive` once entered; `InvalidContext` once abandoned.
    std::expected<void, LifecycleError> abandonReserved(const LifecycleReservation& context) const;

    // Forgets a reservation whose record and descendants have all settled
    // (`StillActive` otherwise, and nothing changes).
    std::expected<void, LifecycleError> releaseSettled(const LifecycleReservation& context) const;

    // Stops the operation and every descendant, started or not; never waits.
    std::expected<void, LifecycleError> requestStop(const LifecycleReservation& context) const;

    // Closes admission and names the drain with the current generation.
    std::expected<LifecycleDrainReceipt, LifecycleError> beginDrain() const;

    // The snapshot while the drain lasts; `StaleGeneration` once admission
    // has resumed since the receipt was issued.
    std::expected<LifecycleSnapshot, LifecycleError> drainStatus(const LifecycleDrainReceipt& receipt) const;

    // Reopens admission in the next generation, at most once per receipt.
    std::expected<void, LifecycleError> resumeAdmission(const LifecycleDrainReceipt& receipt) const;

    std::expected<LifecycleSnapshot, LifecycleError> snapshot() const;

    // The evidence the storage lanes recorded for their durable writes; reads
    // no disk.
    std::expected<std::vector<LifecycleDurabilityWitness>, LifecycleError> durabilityWitnesses() const;

    // Reserves under the parent's generation a child of kind `LastScanWrite`
    // whose settlement edge is pending, and returns the edge.
    std::expected<LastScanSettlementEdge, LifecycleError> registerLastScanEdge(
        const LifecycleReservation& parent) const;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace mvengine
