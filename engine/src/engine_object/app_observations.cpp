// The engine object's application observations and the Apps section's
// listings that run under them.
//
// Each listing or leftovers search is an observation: a lifecycle operation
// that the core can issue before it dispatches its task, then stop, query and
// release, and that reports what became of the known-applications write. One
// such run per engine family at a time (`apps_run`); a second answers `Busy`
// at once. A stop of the observation and `cancelAppsScan` raise the same
// flag, which the run reads between its steps.
#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "apps/apps_bridge.h"
#include "common/engine_failure.h"
#include "search/app_dates.h"
#include "engine_object/lib.h"
#include "lifecycle/lifecycle.h"

namespace mvengine {

struct AppObservationHandle::Impl {
    // Held as a shared pointer, so the token's address stays taken while the handle lives and the
    // pointer comparison in `issued_here` can't match a later engine by chance.
    std::shared_ptr<const EngineToken> engine_token;
    // The observation's operation and the child of its known-apps write.
    lifecycle::ObservationOutput graph;
    // The same receipt goes to the lifecycle at issue and takes the run's first error; `history`
    // is where `status_of` looks for the outcome of the known-apps write.
    apps_bridge::AppObservationState state;
    AppObservationKind kind = AppObservationKind::InstalledApps;
};

namespace {

using ObservationImpl = AppObservationHandle::Impl;

using failure::fail;

// The installed-apps listing and the leftovers search share `AppsInventory`, the kind that
// `enter_app_observation` enters with. The two places have to be changed together.
LifecycleOperationKind lifecycle_kind(AppObservationKind kind) {
    return kind == AppObservationKind::Claims ? LifecycleOperationKind::ClaimsQuery
                                              : LifecycleOperationKind::AppsInventory;
}

// The receipt keeps an error as one byte and `status_of` casts it back, so the values of
// `EngineError` must fit in 8 bits.
std::uint8_t code_of(EngineError error) {
    return static_cast<std::uint8_t>(error);
}

// The state is created first because its receipt is handed over with the graph. Nothing runs and
// no apps slot is taken here; a run that is already going is met later, in `owned_run`.
std::expected<AppObservationHandle, LifecycleError> issue(const Engine::Impl& engine,
                                                          AppObservationKind kind) {
    auto state = apps_bridge::AppObservationState::create();
    auto graph =
        lifecycle::issue_app_observation(engine.lifecycle.impl(), lifecycle_kind(kind), state.receipt);
    if (!graph) return std::unexpected(graph.error());
    return AppObservationHandle(std::make_shared<ObservationImpl>(
        ObservationImpl{engine.engine_token, std::move(*graph), std::move(state), kind}));
}

// The handle's observation when this engine family issued it.
const ObservationImpl* issued_here(const Engine::Impl& engine, const AppObservationHandle& handle) {
    // Borrowed from the handle, which has to outlive the use of the pointer. An empty handle gives
    // null, the same answer as one from another engine family.
    const ObservationImpl* observation = handle.impl().get();
    if (observation == nullptr || observation->engine_token != engine.engine_token) return nullptr;
    return observation;
}

// Guards direct access to a slot. The tests run in this order so that an empty reservation, or one
// without a slot, is turned away before anything behind it is read.
bool in_domain(const Engine::Impl& engine, const LifecycleReservation& reservation) {
    return reservation.impl() && reservation.impl()->slot &&
           reservation.impl()->domain_id == engine.lifecycle.impl()->domain_id;
}

// Moves an operation that was never entered to never-entered.
void never_entered(const Engine::Impl& engine, const LifecycleReservation& reservation) {
    if (!in_domain(engine, reservation)) return;
    // The exchange succeeds only from `Reserved`. An operation that was entered keeps its state,
    // so this can be called after a run without knowing how far the run got.
    auto expected = lifecycle::Entry::Reserved;
    reservation.impl()->slot->entry.compare_exchange_strong(expected, lifecycle::Entry::NeverEntered,
                                                            std::memory_order_acq_rel);
}

// The first error the observed run ended with stays.
void record_parent_error(const ObservationImpl& observation, EngineError error) {
    lifecycle::ObservationReceipt& receipt = *observation.state.receipt;
    // Waits for the lock, where `status_of` tries it once and gives up. A status query at the same
    // moment therefore can't make the run's error go missing.
    auto guard = receipt.mutex.lock();
    if (!receipt.rejectionCode) receipt.rejectionCode = code_of(error);
}

// The observation entered by its run, with the run's cancel flag as its
// stop flag so that a stop request reaches the run.
EngineResult<lifecycle::WorkerLease> enter_app_observation(const Engine::Impl& engine,
                                                           const ObservationImpl& observation,
                                                           const lifecycle::StopFlag& cancel) {
    const lifecycle::DomainPtr& domain = engine.lifecycle.impl();
    auto lease = lifecycle::enter(domain, observation.graph.root, LifecycleOperationKind::AppsInventory);
    if (!lease) {
        const EngineError mapped = engineErrorFor(lease.error());
        // `Busy` is passed on with the graph left as it stands. Another entry error retires the
        // graph with the mapped code, and if that retirement fails, its error is returned in place
        // of the first.
        if (mapped != EngineError::Busy) {
            auto retired = lifecycle::reject_unentered_app_observation(
                *domain, observation.graph, observation.state.receipt, code_of(mapped));
            if (!retired) return fail(engineErrorFor(retired.error()));
        }
        return fail(mapped);
    }
    lifecycle::Slot& slot = *observation.graph.root.impl()->slot;
    // Without the installed flag a stop request could not reach the search, so a refused
    // installation ends the run and the lease is given up on return.
    if (!slot.stopFlag.install(cancel)) return fail(EngineError::InvalidSession);
    // A stop requested between the entry and the installation.
    if (slot.stopRequested.load(std::memory_order_acquire)) cancel->store(true, std::memory_order_release);
    return std::move(*lease);
}

// The result type of a search, shared by both run templates. The argument list mirrors the call
// inside `owned_run` and the parameters of the two lambdas below, so a new argument has to be
// added in all of these places.
template <class Search>
using ResultOf = std::invoke_result_t<Search&, const std::string&, const std::vector<leftovers::AppRoot>&,
                                      const std::atomic<bool>&, const app_history::OwnedHistoryContext&,
                                      const apps_bridge::AppDatesLookup&>;

// The last-use dates of one run: a test's lookup where one is set, else the
// metadata program, its runs admitted under the run's operation and stopped
// with it.
apps_bridge::AppDatesLookup dates_lookup(const Engine::Impl& engine, const LifecycleReservation& operation,
                                         const lifecycle::StopFlag& cancel) {
    if (engine.app_dates_lookup) return engine.app_dates_lookup;
    return app_dates::app_dates_lookup(engine.lifecycle.impl(), operation, cancel, engine.metadata_helper);
}

// An owned run: `search` gets the home, the roots, the cancel flag and the
// known-apps context of the observation.
template <class Search>
ResultOf<Search> owned_run(const Engine::Impl& engine, const AppObservationHandle& handle,
                           AppObservationKind kind, Search& search) {
    const ObservationImpl* observation = issued_here(engine, handle);
    // Checked before the slot is taken, so a wrong handle neither occupies the slot nor leaves an
    // error in the observation's receipt.
    if (observation == nullptr || observation->kind != kind) return fail(EngineError::InvalidSession);
    // A refused slot returns before the observation is entered and without writing to its receipt,
    // so the reservation has not been used up by the attempt.
    auto admitted = derived_admission::OwnedDeriveAdmission::slot(engine.apps_run);
    if (!admitted) return fail(admitted.error());
    // Wrapped in an optional so that `reset` can end the admission early, while `lease`, a plain
    // local, lasts until the function returns.
    std::optional<derived_admission::OwnedDeriveAdmission> admission(std::move(*admitted));
    const lifecycle::StopFlag cancel = admission->cancel_flag();
    auto lease = enter_app_observation(engine, *observation, cancel);
    if (!lease) return fail(lease.error());

    // The lambda gives its early returns one common exit: whichever step fails, the code after it
    // records the error, settles the history child and frees the slot. It also ends the life of
    // `context` before the slot is freed.
    auto run = [&]() -> ResultOf<Search> {
        auto home = engine.account_home();
        if (!home) return fail(home.error());
        // Roots set on the engine replace the standard ones entirely; the two lists are not
        // merged.
        const std::vector<leftovers::AppRoot> roots =
            engine.app_roots ? *engine.app_roots : leftovers::AppRoot::standard(*home);
        // The known-apps write belongs to the history child, stops on the run's own flag and has
        // `state.history` as its record, the one that `status_of` reads.
        const app_history::OwnedHistoryContext context{app_history::Ordinary{}, engine.lifecycle.impl(),
                                                       observation->graph.historyChild, cancel,
                                                       observation->state.history};
        return search(*home, roots, *cancel, context, dates_lookup(engine, observation->graph.root, cancel));
    };
    auto result = run();
    if (!result) record_parent_error(*observation, result.error());
    // If the run ended before the write was entered, the child is still `Reserved`. Marking it
    // lets the status answer `NotWritten`; otherwise it would stay at `Pending` for good.
    never_entered(engine, observation->graph.historyChild);
    // The known-apps context went with `run`; the slot is freed before the
    // observation exits.
    admission.reset();
    return result;
}

// An untracked run: an observation issued for the run alone and retired
// after it; the caller never sees it.
template <class Search>
ResultOf<Search> untracked_run(const Engine::Impl& engine, AppObservationKind kind, Search search) {
    auto handle = issue(engine, kind);
    if (!handle) return fail(engineErrorFor(handle.error()));
    auto result = owned_run(engine, *handle, kind, search);
    const lifecycle::ObservationOutput& graph = handle->impl()->graph;
    // A run refused early, for example because the slot was taken, leaves the root `Reserved`. The
    // handle is local to this call, so no later run could enter it, and it is closed here.
    never_entered(engine, graph.root);
    never_entered(engine, graph.historyChild);
    // The two slots are marked together or not at all: both must lie in this engine's domain and
    // the child must name this root as its parent.
    if (in_domain(engine, graph.root) && in_domain(engine, graph.historyChild) &&
        graph.historyChild.impl()->slot->parentId == graph.root.impl()->slot->operationId) {
        graph.root.impl()->slot->releasable.store(true, std::memory_order_release);
        graph.historyChild.impl()->slot->releasable.store(true, std::memory_order_release);
    }
    return result;
}

auto list_search(const Engine::Impl& engine) {
    return [&engine](const std::string& home, const std::vector<leftovers::AppRoot>& roots,
                     const std::atomic<bool>& cancel, const app_history::OwnedHistoryContext& context,
                     const apps_bridge::AppDatesLookup& dates) {
        return apps_bridge::list(home, roots, cancel, context, dates);
    };
}

// The lambda refers to `query` and doesn't copy it, so it must run while the caller's query is
// alive. The unnamed dates parameter is there to fit the common call in `owned_run`.
auto leftovers_search(const LeftoversQuery& query) {
    return [&query](const std::string& home, const std::vector<leftovers::AppRoot>& roots,
                    const std::atomic<bool>& cancel, const app_history::OwnedHistoryContext& context,
                    const apps_bridge::AppDatesLookup&) {
        return apps_bridge::leftovers(home, roots, query, cancel, context);
    };
}

// Joins three sources read one after the other: the lifecycle snapshot, the history record and the
// receipt. They are not one atomic picture, so a run that is still moving can show a newer history
// beside an older operation state.
std::expected<AppObservationStatus, LifecycleError> status_of(const Engine::Impl& engine,
                                                              const ObservationImpl& observation) {
    auto snapshot = lifecycle::snapshot(*engine.lifecycle.impl());
    if (!snapshot) return std::unexpected(snapshot.error());
    const std::uint64_t id = observation.graph.root.impl()->slot->operationId;
    const LifecycleOperationStatus* operation = nullptr;
    bool childPending = false;
    // Pending work of a child counts for the whole observation. With root 7 finished and an entry
    // 8 whose `parentId` is 7 still pending, the status reports `physicalPending` as true.
    for (const LifecycleOperationStatus& entry : snapshot->operations) {
        if (entry.operationId == id) operation = &entry;
        if (entry.parentId == id && entry.physicalPending) childPending = true;
    }
    if (operation == nullptr) return std::unexpected(LifecycleError::InvalidContext);

    // There are two layers here. An empty outer one means that the record couldn't be read just
    // now and gives `Busy`; an empty inner one means that no outcome has been published.
    auto published = observation.state.history->snapshot();
    if (!published) return std::unexpected(LifecycleError::Busy);
    AppHistoryPersistenceFact history = AppHistoryPersistenceFact::Pending;
    // A published outcome is taken before the child's entry state. Without one, `NeverEntered` is
    // the sole proof that nothing was written, and any other state stays `Pending`.
    if (*published) {
        history = app_history::fact_of((*published)->outcome);
    } else if (observation.graph.historyChild.impl()->slot->entry.load(std::memory_order_acquire) ==
               lifecycle::Entry::NeverEntered) {
        history = AppHistoryPersistenceFact::NotWritten;
    }

    std::optional<EngineError> parentError;
    {
        lifecycle::ObservationReceipt& receipt = *observation.state.receipt;
        // A held mutex isn't waited for, so asking for a status never stalls behind the run; the
        // caller gets `Busy` and can ask again.
        auto [tried, guard] = receipt.mutex.try_lock();
        if (tried != PoisonableMutex::TryResult::Acquired) return std::unexpected(LifecycleError::Busy);
        if (receipt.rejectionCode) parentError = static_cast<EngineError>(*receipt.rejectionCode);
    }
    const bool historyUnknown = *published && app_history::durability_unknown((*published)->outcome);
    return AppObservationStatus{
        .operationId = id,
        .kind = observation.kind,
        .physicalPending = operation->physicalPending || childPending,
        .history = history,
        .parentError = parentError,
        .durableUnknown = operation->durableUnknown || historyUnknown,
    };
}

}  // namespace

std::expected<AppObservationHandle, LifecycleError> Engine::beginAppObservation(
    AppObservationKind kind) const {
    return at_boundary([&] { return issue(*impl_, kind); });
}

std::expected<AppObservationStatus, LifecycleError> Engine::appObservationStatus(
    const AppObservationHandle& handle) const {
    return at_boundary([&]() -> std::expected<AppObservationStatus, LifecycleError> {
        const ObservationImpl* observation = issued_here(*impl_, handle);
        if (observation == nullptr) return std::unexpected(LifecycleError::ForeignDomain);
        return status_of(*impl_, *observation);
    });
}

// The request goes to the root alone. Once the run has installed its cancel flag the stop reaches
// the search through it; a stop made earlier is carried over by `enter_app_observation`.
std::expected<void, LifecycleError> Engine::stopAppObservation(const AppObservationHandle& handle) const {
    return at_boundary([&]() -> std::expected<void, LifecycleError> {
        const ObservationImpl* observation = issued_here(*impl_, handle);
        if (observation == nullptr) return std::unexpected(LifecycleError::ForeignDomain);
        return lifecycle::request_stop(*impl_->lifecycle.impl(), observation->graph.root);
    });
}

// Meant for an observation whose run never entered it; the receipt's code for this case is
// `Cancelled`.
std::expected<bool, LifecycleError> Engine::abandonAppObservation(const AppObservationHandle& handle) const {
    return at_boundary([&]() -> std::expected<bool, LifecycleError> {
        const ObservationImpl* observation = issued_here(*impl_, handle);
        if (observation == nullptr) return std::unexpected(LifecycleError::ForeignDomain);
        return lifecycle::reject_unentered_app_observation(*impl_->lifecycle.impl(), observation->graph,
                                                           observation->state.receipt,
                                                           code_of(EngineError::Cancelled));
    });
}

std::expected<void, LifecycleError> Engine::releaseAppObservation(const AppObservationHandle& handle) const {
    return at_boundary([&]() -> std::expected<void, LifecycleError> {
        const ObservationImpl* observation = issued_here(*impl_, handle);
        if (observation == nullptr) return std::unexpected(LifecycleError::ForeignDomain);
        return lifecycle::release_app_observation(*impl_->lifecycle.impl(), observation->graph);
    });
}

EngineResult<InstalledAppsResult> Engine::listInstalledApps() const {
    return at_boundary(
        [&] { return untracked_run(*impl_, AppObservationKind::InstalledApps, list_search(*impl_)); });
}

// `search` is a named local because `owned_run` takes it by lvalue reference.
EngineResult<InstalledAppsResult> Engine::listInstalledAppsOwned(const AppObservationHandle& handle) const {
    return at_boundary([&] {
        auto search = list_search(*impl_);
        return owned_run(*impl_, handle, AppObservationKind::InstalledApps, search);
    });
}

EngineResult<LeftoversResult> Engine::findLeftovers(const LeftoversQuery& query) const {
    return at_boundary(
        [&] { return untracked_run(*impl_, AppObservationKind::Leftovers, leftovers_search(query)); });
}

// The handle must have been issued for `Leftovers`. One issued for `InstalledApps` is refused with
// `InvalidSession`, although both have the same lifecycle kind.
EngineResult<LeftoversResult> Engine::findLeftoversOwned(const LeftoversQuery& query,
                                                         const AppObservationHandle& handle) const {
    return at_boundary([&] {
        auto search = leftovers_search(query);
        return owned_run(*impl_, handle, AppObservationKind::Leftovers, search);
    });
}

}  // namespace mvengine
