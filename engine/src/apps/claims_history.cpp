// The claims history binding; see claims_history.h.
#include "apps/claims_history.h"

#include <utility>

namespace mvengine::app_history {

namespace {

// Turns a proof issued by a claims computation into a pending history context, binds that context
// to one exact set of scope, inventory, protection and evidence objects, and runs an observation
// between two validations of the binding. The order is from_issued_pending_claims, then bind,
// which swaps the pending purpose for one holding the binding, then observe_claims_owned. Each
// validation that reaches the checks compares object identities before testing that they are still
// current. Failures latch: verdict_ keeps the error and invalidated_ marks the binding even when
// the error could not be stored.
std::unexpected<EngineError> fail(EngineError error) { return std::unexpected(error); }

bool acquired(PoisonableMutex::TryResult result) { return result == PoisonableMutex::TryResult::Acquired; }

}  // namespace

// Not a passive query: a failure found here latches in the binding like one from any other
// validate() call.
bool binding_holds(ClaimsHistorySourceBinding& binding) { return binding.validate().has_value(); }

EngineResult<OwnedHistoryContext> from_issued_pending_claims(std::shared_ptr<const IssuedClaimsHistoryProof> proof) {
    // `issued` is tested before it is called because calling an empty std::function throws; a
    // state without one counts as not issued.
    if (!proof || !proof->state || !proof->state->issued || !proof->state->issued()) {
        return fail(EngineError::InvalidQuery);
    }
    if (auto current = derived_scope::run_checks(nullptr, proof->state->validator); !current) {
        return fail(current.error());
    }
    // The purpose carries the proof itself, and bind() later takes it from there to build the
    // binding.
    OwnedHistoryContext context{.purpose = PendingClaims{proof},
                                .domain = proof->domain,
                                .reservation = proof->reservation,
                                .stop = proof->stop,
                                .status = proof->status};
    return context;
}

// Makes no check itself. validator_ is declared before proof_ and so is initialized first, while
// `proof` has not yet been moved from; reordering the members would break that.
ClaimsHistorySourceBinding::ClaimsHistorySourceBinding(
    std::shared_ptr<const apps_bridge::ScopedInventoryEvidence> evidence, derived_scope::PinnedScopeRef derived,
    std::shared_ptr<const derived_scope::PinnedAppInventoryScope> inventory,
    std::shared_ptr<scoped_protection::ScopedProtection> protection,
    std::shared_ptr<const IssuedClaimsHistoryProof> proof)
    : evidence_(std::move(evidence)), derived_(std::move(derived)), inventory_(std::move(inventory)),
      protection_(std::move(protection)), validator_(proof && proof->state ? proof->state->validator : nullptr),
      proof_(std::move(proof)) {}

// The objects are the claims state's own and belong together.
EngineResult<void> ClaimsHistorySourceBinding::identities() const {
    if (!proof_ || !proof_->state || !derived_ || !inventory_ || !protection_ || !evidence_) {
        return fail(EngineError::InvalidQuery);
    }
    const ClaimsState& state = *proof_->state;
    // The protection is compared by pointer, so an equal copy of it is refused too.
    if (state.scope != derived_ || state.protection != protection_ || state.validator != validator_) {
        return fail(EngineError::InvalidQuery);
    }
    if (!apps_bridge::belongs_to(*inventory_, *derived_)) return fail(EngineError::InvalidQuery);
    // The evidence must also carry this same validator, so that all the checks answer for one
    // computation.
    if (!evidence_->belongs_to(derived_, inventory_, derived_->budget) || evidence_->check != validator_) {
        return fail(EngineError::InvalidQuery);
    }
    return {};
}

EngineResult<void> ClaimsHistorySourceBinding::checks() const {
    // Has to come first: it establishes that the pointers used below are not null.
    if (auto same = identities(); !same) return same;
    if (auto valid = evidence_->validate(); !valid) return valid;
    if (auto valid = derived_->validate_observed_with_partition(nullptr, validator_); !valid) return valid;
    if (auto valid = protection_->validate_publication({}); !valid) return valid;
    // Runs last, so a computation that stopped being current during the checks above is still
    // caught.
    return derived_scope::run_checks(nullptr, validator_);
}

EngineResult<void> ClaimsHistorySourceBinding::validate() {
    {
        // A lock that cannot be had at once gives Busy instead of a wait. It also latches
        // invalidated_, so later calls fail even if the checks would have passed.
        auto [tried, guard] = verdictMutex_.try_lock();
        if (!acquired(tried)) {
            invalidated_.store(true, std::memory_order_release);
            return fail(EngineError::Busy);
        }
        // The stored error is looked at before the flag, so callers get the original reason; Busy
        // is left for a flag set without a verdict.
        if (verdict_) return fail(*verdict_);
        if (invalidated_.load(std::memory_order_acquire)) return fail(EngineError::Busy);
    }
    // The checks may read the file system: never under the verdict lock.
    auto checked = checks();
    // A success is not remembered: the next call runs every check again.
    if (checked) return {};
    // Set before the lock is tried, so the failure sticks even when the lock is busy and the error
    // cannot be stored.
    invalidated_.store(true, std::memory_order_release);
    auto [tried, guard] = verdictMutex_.try_lock();
    if (!acquired(tried)) return fail(EngineError::Busy);
    // Two calls can fail at the same time outside the lock. The first to arrive here stores its
    // error, and the second reports that one instead of its own.
    if (!verdict_) verdict_ = checked.error();
    return fail(*verdict_);
}

EngineResult<BoundClaimsHistoryContext> BoundClaimsHistoryContext::bind(
    OwnedHistoryContext context, derived_scope::PinnedScopeRef derived,
    std::shared_ptr<const derived_scope::PinnedAppInventoryScope> inventory,
    std::shared_ptr<scoped_protection::ScopedProtection> protection,
    std::shared_ptr<const apps_bridge::ScopedInventoryEvidence> evidence) {
    const auto* pending = std::get_if<PendingClaims>(&context.purpose);
    if (!pending || !pending->proof) return fail(EngineError::InvalidQuery);
    auto binding = std::make_shared<ClaimsHistorySourceBinding>(std::move(evidence), std::move(derived),
                                                                std::move(inventory), std::move(protection),
                                                                pending->proof);
    if (auto same = binding->identities(); !same) return fail(same.error());
    if (auto valid = binding->validate(); !valid) return fail(valid.error());
    // Replacing the purpose destroys what `pending` points to, so the proof has to be read before
    // this line.
    context.purpose = BoundClaims{binding};
    return BoundClaimsHistoryContext{.context = std::move(context), .binding = std::move(binding)};
}

EngineResult<SharedObservation> observe_claims_owned(const std::string& home,
                                                     const leftovers::AppInventory& inventory,
                                                     const BoundClaimsHistoryContext& context) {
    if (!context.binding) return fail(EngineError::InvalidQuery);
    if (auto before = context.binding->validate(); !before) return fail(before.error());
    SharedObservation observation = observe_owned_with_parent_sync(home, inventory, context.context);
    // The observation has already run by now; a failure withholds its result from the caller but
    // does not undo it.
    if (auto after = context.binding->validate(); !after) return fail(after.error());
    return observation;
}

}  // namespace mvengine::app_history
