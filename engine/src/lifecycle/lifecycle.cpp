// The interface handles of the lifecycle domain, over its internal calls.
#include "lifecycle/lifecycle.h"

#include "lifecycle/registry_helpers.h"

namespace mvengine {

// The interface handles

LifecycleDomain::LifecycleDomain() : impl_(std::make_shared<Impl>()) {}

std::expected<LifecycleReservation, LifecycleError> LifecycleDomain::reserve(
    LifecycleOperationKind kind) const {
    // Refused before the registry is tried, so an unsupported kind gets the same answer even when
    // the registry is busy.
    if (!lifecycle::reservable(kind)) return std::unexpected(LifecycleError::Unsupported);
    auto output = lifecycle::allocate_batch_for_generation(impl_, lifecycle::RootRequest{kind}, std::nullopt);
    if (!output) return std::unexpected(output.error());
    // A RootRequest produces a plain reservation; std::get would throw if build_batch stored
    // another alternative for it.
    return std::get<LifecycleReservation>(std::move(*output));
}

std::expected<LifecycleReservation, LifecycleError> LifecycleDomain::reserveChild(
    const LifecycleReservation& parent, LifecycleOperationKind kind) const {
    if (!lifecycle::reservable(kind)) return std::unexpected(LifecycleError::Unsupported);
    // The `true` marks a host child, which makes check_scalar_request insist on a parent that is a
    // scan and is still Reserved.
    auto output =
        lifecycle::allocate_batch_for_generation(impl_, lifecycle::ChildRequest{parent, kind, true}, std::nullopt);
    if (!output) return std::unexpected(output.error());
    return std::get<LifecycleReservation>(std::move(*output));
}

// This call and those down to durabilityWitnesses pass their result on unchanged. They hand over
// the domain by reference, while the allocator takes the shared pointer.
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
    // Fails with AlreadyEntered when the scan has started or already has an edge, so a caller must
    // register the edge before the scan is entered.
    auto output = lifecycle::allocate_batch_for_generation(impl_, lifecycle::EdgeRequest{parent}, std::nullopt);
    if (!output) return std::unexpected(output.error());
    return std::get<LastScanSettlementEdge>(std::move(*output));
}

std::expected<LifecycleReservation, LifecycleError> LastScanSettlementEdge::claimWrite() const {
    using lifecycle::ScanOutcome;
    using lifecycle::SettlementEdge;
    // An outcome that is still Unknown is refused as well, so the write cannot be claimed before
    // the scan has reported that it completed.
    if (impl_->parent->scanOutcome.load(std::memory_order_acquire) != ScanOutcome::Completed) {
        return std::unexpected(LifecycleError::InvalidContext);
    }
    SettlementEdge pending = SettlementEdge::Pending;
    // claimWrite and claimNoop compete for the same Pending state, and the exchange lets exactly
    // one call win without the registry lock. Any later or losing call gets AlreadyEntered.
    if (!impl_->child.impl()->slot->settlementEdge.compare_exchange_strong(
            pending, SettlementEdge::WriteClaimed, std::memory_order_acq_rel)) {
        return std::unexpected(LifecycleError::AlreadyEntered);
    }
    return impl_->child;
}

std::expected<void, LifecycleError> LastScanSettlementEdge::claimNoop(LastScanNoop reason) const {
    using lifecycle::ScanOutcome;
    using lifecycle::SettlementEdge;
    // The reason must agree with how the scan ended: FailedOrCancelled needs NotCompleted, and any
    // other reason needs Completed. While the outcome is Unknown, neither matches and the call
    // gives InvalidContext.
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
    // Only the winner of the exchange gets here. `releasable` is stored last with release order,
    // so a thread that reads it as true with acquire order also sees the entry as NeverEntered.
    // The record itself stays registered until a later reconciliation of the registry removes it.
    child.entry.store(lifecycle::Entry::NeverEntered, std::memory_order_release);
    child.releasable.store(true, std::memory_order_release);
    return {};
}

}  // namespace mvengine
