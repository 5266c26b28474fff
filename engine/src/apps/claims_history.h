// The known-applications history of a claims computation. An observation may
// write a file, so a claims computation records its inventory only once it
// is bound to it: the captured inventory, the pinned scan scope and its
// protection, and the claims operation itself must be the same objects and
// still current. The binding is checked before the observation, at every
// write step up to the rename, and after the observation; a binding that
// failed once fails every later check with the same error.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/app_history.h"
#include "apps/apps_bridge.h"
#include "protection/scoped_protection.h"
#include "scan/derived_scope.h"

namespace mvengine::app_history {

// What the claims computation publishes from: its pinned scope and
// protection, and its validator (no error while the computation is still
// current, else the reason).
struct ClaimsState {
    derived_scope::PinnedScopeRef scope;
    std::shared_ptr<scoped_protection::ScopedProtection> protection;
    derived_scope::Check validator;
    // Whether the computation is still as it was when it issued the proof.
    std::function<bool()> issued;
};

// The right to record history that a claims computation issues to its apps
// producer: the lifecycle operation of the write, its stop flag, its status
// record and the claims state.
struct IssuedClaimsHistoryProof {
    lifecycle::DomainPtr domain;
    LifecycleReservation reservation;
    lifecycle::StopFlag stop;
    std::shared_ptr<HistoryStatusRecord> status;
    std::shared_ptr<const ClaimsState> state;
};

// A context of purpose `PendingClaims`: `InvalidQuery` when the claims state
// is no longer the issued one, the validator's error when it fails.
EngineResult<OwnedHistoryContext> from_issued_pending_claims(std::shared_ptr<const IssuedClaimsHistoryProof> proof);

class ClaimsHistorySourceBinding {
public:
    ClaimsHistorySourceBinding(std::shared_ptr<const apps_bridge::ScopedInventoryEvidence> evidence,
                               derived_scope::PinnedScopeRef derived,
                               std::shared_ptr<const derived_scope::PinnedAppInventoryScope> inventory,
                               std::shared_ptr<scoped_protection::ScopedProtection> protection,
                               std::shared_ptr<const IssuedClaimsHistoryProof> proof);

    // No error while every object is still the same and current; never
    // waits. The first failure is kept and answered from then on.
    EngineResult<void> validate();

    bool invalidated() const noexcept { return invalidated_.load(std::memory_order_acquire); }
    // `InvalidQuery` unless the objects are the claims state's own and
    // belong together.
    EngineResult<void> identities() const;

private:
    EngineResult<void> checks() const;

    std::shared_ptr<const apps_bridge::ScopedInventoryEvidence> evidence_;
    derived_scope::PinnedScopeRef derived_;
    std::shared_ptr<const derived_scope::PinnedAppInventoryScope> inventory_;
    std::shared_ptr<scoped_protection::ScopedProtection> protection_;
    derived_scope::Check validator_;
    std::shared_ptr<const IssuedClaimsHistoryProof> proof_;
    PoisonableMutex verdictMutex_;
    std::optional<EngineError> verdict_;  // guarded by verdictMutex_; never changes once set
    std::atomic<bool> invalidated_{false};
};

// A context of purpose `BoundClaims` with its binding.
struct BoundClaimsHistoryContext {
    OwnedHistoryContext context;
    std::shared_ptr<ClaimsHistorySourceBinding> binding;

    // Binds a pending context to the captured inventory: `InvalidQuery` for
    // another purpose or objects that are not the claims state's own; the
    // first validation's error otherwise.
    static EngineResult<BoundClaimsHistoryContext> bind(
        OwnedHistoryContext context, derived_scope::PinnedScopeRef derived,
        std::shared_ptr<const derived_scope::PinnedAppInventoryScope> inventory,
        std::shared_ptr<scoped_protection::ScopedProtection> protection,
        std::shared_ptr<const apps_bridge::ScopedInventoryEvidence> evidence);
};

// Observes `inventory` for a claims computation: only when the binding holds
// before and after the observation (its error otherwise; the outcome stays
// published in the status record).
EngineResult<SharedObservation> observe_claims_owned(const std::string& home,
                                                     const leftovers::AppInventory& inventory,
                                                     const BoundClaimsHistoryContext& context);

}  // namespace mvengine::app_history
