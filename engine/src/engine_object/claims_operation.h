// A claims computation from issue to its entered context: the handle the
// application holds before it dispatches the computation (memory only, no
// file system read), the one dispatch of that handle under the lifecycle
// domain, the producer sources every section of the run reads, and the
// claim of the publication.
//
// Issuing captures the session's scope and registers the session in the
// engine's large-search and duplicate-search maps, so a claims computation
// excludes a duplicates search and a standalone large search of the same
// session (`Busy`). A handle dropped without dispatch stops its graph and
// frees its admissions.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "MVEngine/Claims.h"
#include "apps/apps_bridge_claims.h"
#include "apps/claims_history.h"
#include "engine_object/lib.h"
#include "search/large_old.h"
#include "search/producer_sources.h"

namespace mvengine {

struct Session;

namespace claims_operation {

inline constexpr std::chrono::seconds operationBudget{30};
// The leftovers' working memory.
inline constexpr std::size_t maxRunningApps = 128;
inline constexpr std::size_t maxBundleIdBytes = 4096;
inline constexpr std::uint64_t runningEntryCharge = 32;
inline constexpr std::uint64_t defaultLeftoversCharge = 16'512;
inline constexpr std::size_t maxHomeBytesWithoutList = 4084;

struct ClaimsDispatchOwner;
struct ClaimsContextPayload;

// The first error a dispatched operation hit.
struct ErrorSlot {
    PoisonableMutex mutex;
    std::optional<EngineError> error;  // guarded by mutex
};

// Records `error` unless an error was recorded before.
void retain_error(ErrorSlot& slot, EngineError error) noexcept;

// Issues a computation for the session and query, under `caller` when
// given (the caller's queued large-search reservation becomes its root).
EngineResult<ClaimsOperationHandle> issue(const std::shared_ptr<Engine::Impl>& engine,
                                          const std::string& sessionId, const ClaimsQuery& query,
                                          const std::optional<LifecycleReservation>& caller);

class EnteredClaimsContext;

// The dispatch owner taken out of its handle with its entered reservations.
class ClaimsDispatchFrame {
public:
    // Takes the owner out of `handle` and enters its graph: `InvalidQuery`
    // for a handle of another domain, `Busy` when its slot is held (or the
    // lifecycle was busy while the graph was untouched: the owner is back in
    // the handle), `InvalidSession` when it was dispatched before.
    static EngineResult<ClaimsDispatchFrame> enter(const ClaimsOperationHandle& handle, Engine::Impl& engine);

    // The frame as a running computation's context.
    EngineResult<std::shared_ptr<EnteredClaimsContext>> into_large_context() &&;

    ClaimsDispatchFrame(ClaimsDispatchFrame&&) noexcept;
    ClaimsDispatchFrame& operator=(ClaimsDispatchFrame&&) noexcept;
    ~ClaimsDispatchFrame();

private:
    ClaimsDispatchFrame() = default;

    std::unique_ptr<ClaimsDispatchOwner> owner_;
    std::optional<lifecycle::WorkerLease> rootLease_;
    std::optional<lifecycle::WorkerLease> claimsLease_;
    std::shared_ptr<ErrorSlot> errors_;
};

// A computation entered under the lifecycle: the producers reach its parts
// only while the context lives.
class EnteredClaimsContext {
public:
    EnteredClaimsContext(std::shared_ptr<ClaimsContextPayload> payload,
                         std::shared_ptr<large_old::LargeOperationContext> large);
    ~EnteredClaimsContext();

    // Pins the captured scope (once) and makes the sources of the run.
    EngineResult<producer_sources::SourcesRef> prepare_producer_sources(const derived_scope::Check& stop);
    // The pending known-apps history of the issued operation, for the
    // leftovers producer: `InvalidQuery` for sources of another context or an
    // operation that asked for no leftovers.
    EngineResult<std::shared_ptr<const app_history::IssuedClaimsHistoryProof>> pending_history(
        const producer_sources::SourcesRef& sources);
    // The leftovers share of the run (pending history, then the scoped
    // claim of the apps producer).
    EngineResult<apps_bridge::ScopedAppsReport> claim_leftovers(const producer_sources::SourcesRef& sources,
                                                                const LeftoversQuery& query);
    // The last step before publishing: the sources are this context's, the
    // metadata acquisition is clean, the deadline has not passed and the
    // lifecycle grants the publication.
    EngineResult<void> claim_scalar_publication(const producer_sources::SourcesRef& sources);
    // The same last step for a query that asks no section, which produces
    // nothing and so has no sources: the session is still held, the deadline
    // has not passed and the lifecycle grants the publication. `InvalidQuery`
    // for a query that asks a section.
    EngineResult<void> claim_publication_without_sections();

    const ClaimsQuery& query() const noexcept;
    const std::shared_ptr<large_old::LargeOperationContext>& large() const noexcept { return large_; }
    // The engine that runs it.
    Engine::Impl& engine() const noexcept;
    // The scope budget every producer of the run is charged to.
    const derived_scope::BudgetRef& budget() const noexcept;
    // The stop check of the run: the operation's context.
    derived_scope::Check stop_check() const {
        return large_old::LargeOperationContext::owned_scope_check(large_);
    }

private:
    // The deadline and the lifecycle's grant; the owner is present.
    EngineResult<void> claim_publication();

    std::shared_ptr<ClaimsContextPayload> payload_;
    std::shared_ptr<large_old::LargeOperationContext> large_;
    std::shared_ptr<const void> identity_;
};

// Dispatches `handle`: enters it, runs the computation and keeps the first
// error in the handle.
EngineResult<ClaimsResult> find_claims_handle(const std::shared_ptr<Engine::Impl>& engine,
                                              const ClaimsOperationHandle& handle);

// The first error kept in the handle; for tests.
std::optional<EngineError> kept_error(const ClaimsOperationHandle& handle);

}  // namespace claims_operation

// The issued computation behind the interface's opaque handle.
struct ClaimsOperationHandle::Impl {
    explicit Impl(lifecycle::ClaimsOutput issued);

    ClaimsQuery query;
    std::string sessionId;
    std::uint64_t domainId = 0;
    std::shared_ptr<const EngineToken> engineToken;
    lifecycle::ClaimsOutput graph;
    std::shared_ptr<claims_operation::ErrorSlot> errors = std::make_shared<claims_operation::ErrorSlot>();
    PoisonableMutex dispatchMutex;
    std::unique_ptr<claims_operation::ClaimsDispatchOwner> owner;  // guarded by dispatchMutex

    ~Impl();
};

namespace claims_scoped {
// Computes the section claims of an entered claims context over the
// account's `home` and checks everything again before it publishes.
EngineResult<ClaimsResult> run(claims_operation::EnteredClaimsContext& context, const std::string& home);
}  // namespace claims_scoped

}  // namespace mvengine
