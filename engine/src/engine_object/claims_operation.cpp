// The claims operation: issue, dispatch, entered context, producer sources
// and publication claim; see claims_operation.h.
#include "engine_object/claims_operation.h"

#include <array>
#include <utility>

#include "engine_object/sessions.h"
#include "search/duplicates_scoped.h"

namespace mvengine {

namespace claims_operation {

namespace {

std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

bool acquired(PoisonableMutex::TryResult result) {
    return result == PoisonableMutex::TryResult::Acquired;
}

// Both the start in `issue` and the test in `claim_publication` read `operation_clock` through
// this function, so the deadline is compared with instants of the same clock.
large_old::MonotonicInstant now_of(const Engine::Impl& engine) {
    return large_old::read_clock(engine.operation_clock);
}

// Either flag is enough. `stop_requested` asks without holding the session's lock, so a false
// answer can be out of date at once and is asked again later.
bool released(const Session& session) {
    return session.cancelled.load(std::memory_order_acquire) ||
           session.releaseClaimed.load(std::memory_order_acquire);
}

}  // namespace

void retain_error(ErrorSlot& slot, EngineError error) noexcept {
    auto guard = slot.mutex.lock();
    if (!slot.error) slot.error = error;
}

// Settles the graph when its owner goes. An owner that never reached its
// dispatch stops every reservation of the graph first.
struct ClaimsOwnerRetirement {
    lifecycle::DomainPtr domain;
    lifecycle::ClaimsOutput graph;
    // Set when `ClaimsDispatchFrame::enter` takes the owner, and cleared again if a busy entry
    // hands the owner back to the handle.
    bool dispatched = false;
    std::shared_ptr<std::atomic<bool>> uncertain = std::make_shared<std::atomic<bool>>(false);

    ClaimsOwnerRetirement(lifecycle::DomainPtr d, lifecycle::ClaimsOutput g)
        : domain(std::move(d)), graph(std::move(g)) {}
    // A copy would retire the same graph a second time, so the owner is held by pointer and never
    // duplicated.
    ClaimsOwnerRetirement(const ClaimsOwnerRetirement&) = delete;
    ClaimsOwnerRetirement& operator=(const ClaimsOwnerRetirement&) = delete;
    ~ClaimsOwnerRetirement() {
        if (!domain) return;
        if (!dispatched) {
            lifecycle::stop_private(*domain, graph.root);
            lifecycle::stop_private(*domain, graph.claims);
            if (graph.historyChild) lifecycle::stop_private(*domain, *graph.historyChild);
        }
        // Runs whether or not the graph was dispatched. The acquire load pairs with the release
        // store in `~EnteredClaimsContext`, which notes an unclear fate of the helpers before the
        // owner goes.
        lifecycle::retire_claims_graph(*domain, graph,
                                       uncertain->load(std::memory_order_acquire)
                                           ? lifecycle::RetiredOutcome::Uncertain
                                           : lifecycle::RetiredOutcome::Clean);
    }
};

// What one claims run owns from issue to its end. It moves by `unique_ptr` from the handle to the
// dispatch frame and on to the context payload, so a second dispatch finds the handle's place
// empty.
struct ClaimsDispatchOwner {
    // Declared first so that it goes last, after the admissions closed.
    std::unique_ptr<ClaimsOwnerRetirement> retirement;
    // A strong reference, so the engine's state outlives the run even if the last `Engine` object
    // goes in the meantime.
    std::shared_ptr<Engine::Impl> engine;
    std::string sessionId;
    // Weak, so that this pointer doesn't keep a closed session alive; once it has expired,
    // `stop_requested` answers true.
    std::weak_ptr<Session> session;
    PoisonableMutex scopeMutex;
    // Used up by `prepare_producer_sources`, which moves it out under the mutex; a second
    // preparation finds it empty.
    std::optional<derived_scope::DerivedScope> scope;  // guarded by scopeMutex
    std::optional<derived_admission::OwnedDeriveAdmission> largeAdmission;
    std::optional<derived_admission::OwnedDeriveAdmission> duplicatesAdmission;
    std::optional<derived_admission::OwnedDeriveAdmission> appsAdmission;
    ClaimsQuery query;
    // Fixed at issue, so the time a handle waits for its dispatch is taken from the same budget as
    // the run.
    large_old::MonotonicInstant deadline;
    static constexpr std::uint64_t sessionPollInterval = 32;
    mutable std::atomic<std::uint64_t> sessionPolls{0};

    // Four places for three admissions: the last stays null, and so does the place of an admission
    // not taken, such as the apps one when the query has no leftovers.
    std::array<lifecycle::StopFlag, 4> stop_flags() const {
        const auto flag = [](const std::optional<derived_admission::OwnedDeriveAdmission>& admission) {
            return admission ? admission->cancel_flag() : lifecycle::StopFlag();
        };
        return {flag(largeAdmission), flag(duplicatesAdmission), flag(appsAdmission), nullptr};
    }

    // The session is gone or closing, or an admission was asked to stop.
    // Every step of the run asks, several times per file; the session is
    // looked up in the engine's table (a lock and a search) on every 32nd
    // question only, the stop flags on each.
    bool stop_requested() const {
        // The admissions' own flags, read in place: copying them out would
        // touch three shared counts per question.
        for (const auto* admission : {&largeAdmission, &duplicatesAdmission, &appsAdmission}) {
            if (!*admission) continue;
            const auto& flag = (*admission)->cancel_flag();
            if (flag && flag->load(std::memory_order_acquire)) return true;
        }
        // `fetch_add` returns the count before the increment, so questions 0, 32 and 64 go on to
        // the session lookup and 1 to 31 end here. Relaxed order is enough because the counter
        // guards no other data.
        if (sessionPolls.fetch_add(1, std::memory_order_relaxed) % sessionPollInterval != 0) return false;
        const std::shared_ptr<Session> held = session.lock();
        if (!held || released(*held)) return true;
        // A live session object isn't enough: the id must still lead to this very object. A
        // session removed from the table, or replaced under the same id, therefore stops the run
        // as well.
        auto current = engine->session(sessionId);
        return !current || *current != held;
    }
};

struct ClaimsContextPayload {
    ClaimsContextPayload(std::unique_ptr<ClaimsDispatchOwner> taken, lifecycle::WorkerLease lease)
        : owner(std::move(taken)), claimsLease(std::move(lease)) {}

    // Members are destroyed in reverse order, so the claims lease is given up before this owner
    // goes and retires the graph.
    std::unique_ptr<ClaimsDispatchOwner> owner;
    lifecycle::WorkerLease claimsLease;
    derived_scope::BudgetRef budget = derived_scope::ScopeBudget::create();
    // Handed to the publication claim. Once it is true, a proof made by `pending_history` no
    // longer counts as issued.
    std::atomic<bool> published{false};
};

}  // namespace claims_operation

ClaimsOperationHandle::Impl::Impl(lifecycle::ClaimsOutput issued) : graph(std::move(issued)) {}
// Defined here because `ClaimsDispatchOwner` is complete only in this file, and destroying a
// `unique_ptr` to it needs the complete type. The same holds for the defaulted members of
// `ClaimsDispatchFrame` further down.
ClaimsOperationHandle::Impl::~Impl() = default;

namespace claims_operation {

// ---------------------------------------------------------------------------
// Issue

EngineResult<ClaimsOperationHandle> issue(const std::shared_ptr<Engine::Impl>& engine,
                                          const std::string& sessionId, const ClaimsQuery& query,
                                          const std::optional<LifecycleReservation>& caller) {
    // Takes the session's scope first, then the admissions, then the lifecycle graph. A failure on
    // the way destroys `owner`, which gives back the admissions collected so far.
    const large_old::MonotonicInstant start = now_of(*engine);
    // Tests for overflow without forming the sum. If the maximum were 1000 and the budget 100, a
    // start of 900 would pass with a deadline of 1000, and 901 would be refused.
    if (start > large_old::MonotonicInstant::max() - operationBudget) return fail(EngineError::ResourceLimit);
    auto owner = std::make_unique<ClaimsDispatchOwner>();
    owner->engine = engine;
    owner->sessionId = sessionId;
    owner->query = query;
    owner->deadline = start + operationBudget;

    auto found = engine->session(sessionId);
    if (!found) return fail(found.error());
    {
        // The session stays locked for this block only: its state is checked and its scope taken,
        // and the lock is gone before the admissions are asked for.
        Session& session = **found;
        auto [tried, guard] = session.scannerMutex.try_lock();
        if (!acquired(tried)) return fail(EngineError::Busy);
        // Asked again under the lock, since the session may have been cancelled or claimed for
        // release after the lookup found it.
        if (released(session)) return fail(EngineError::InvalidSession);
        if (auto ready = session.scanner.ready_tree(session.cancelled); !ready) return fail(ready.error());
        auto scope = session.scanner.derived_scope();
        if (!scope) return fail(scope.error());
        owner->scope = std::move(*scope);
    }
    owner->session = *found;

    // The claims and duplicates admissions are taken whatever sections the query names. They are
    // held from issue and not from dispatch, so a handle that is kept without being run still
    // occupies them.
    auto large = derived_admission::OwnedDeriveAdmission::map(engine->claims_runs, sessionId);
    if (!large) return fail(large.error());
    owner->largeAdmission = std::move(*large);
    auto duplicates = derived_admission::OwnedDeriveAdmission::map(engine->duplicate_runs, sessionId);
    if (!duplicates) return fail(duplicates.error());
    owner->duplicatesAdmission = std::move(*duplicates);
    // The apps slot is the one the listings use, shared by the whole engine family. It is taken
    // only when leftovers are asked for, so other claims queries don't block a listing.
    if (query.leftovers) {
        auto apps = derived_admission::OwnedDeriveAdmission::slot(engine->apps_run);
        if (!apps) return fail(apps.error());
        owner->appsAdmission = std::move(*apps);
    }

    const lifecycle::DomainPtr& domain = engine->lifecycle.impl();
    // The last argument is true only for a query with leftovers, the one case in which
    // `pending_history` later needs a history child.
    auto graph = lifecycle::issue_claims_graph(domain, caller, nullptr, query.leftovers.has_value());
    if (!graph) return fail(engineErrorFor(graph.error()));
    // From here on, dropping the owner also settles the graph. The returns above had no graph to
    // settle.
    owner->retirement = std::make_unique<ClaimsOwnerRetirement>(domain, *graph);

    auto impl = std::make_shared<ClaimsOperationHandle::Impl>(*graph);
    // The handle keeps its own copies of the query and the ids, which stay readable after the
    // owner has moved into a dispatch.
    impl->query = query;
    impl->sessionId = sessionId;
    impl->domainId = domain->domain_id;
    impl->engineToken = engine->engine_token;
    impl->owner = std::move(owner);
    return ClaimsOperationHandle(std::move(impl));
}

// ---------------------------------------------------------------------------
// Dispatch

ClaimsDispatchFrame::ClaimsDispatchFrame(ClaimsDispatchFrame&&) noexcept = default;
ClaimsDispatchFrame& ClaimsDispatchFrame::operator=(ClaimsDispatchFrame&&) noexcept = default;
ClaimsDispatchFrame::~ClaimsDispatchFrame() = default;

namespace {

// Nothing of the graph has moved since issue: the same handle may be
// dispatched again.
bool untouched(const lifecycle::ClaimsOutput& graph) {
    const auto pristine = [](const LifecycleReservation& reservation) {
        const auto& slot = reservation.impl()->slot;
        return slot->entry.load(std::memory_order_acquire) == lifecycle::Entry::Reserved &&
               !slot->stopRequested.load(std::memory_order_acquire);
    };
    // The history child counts only where there is one; a single entered or stopped reservation is
    // enough to rule out another dispatch.
    return pristine(graph.root) && pristine(graph.claims) &&
           (!graph.historyChild || pristine(*graph.historyChild));
}

}  // namespace

EngineResult<ClaimsDispatchFrame> ClaimsDispatchFrame::enter(const ClaimsOperationHandle& handle,
                                                             Engine::Impl& engine) {
    const auto& impl = handle.impl();
    const lifecycle::DomainPtr& domain = engine.lifecycle.impl();
    // This refusal and the ones up to the owner's move leave the handle's kept error alone: the
    // handle belongs to another domain, or another dispatch may be using it.
    if (!impl || impl->domainId != domain->domain_id) return fail(EngineError::InvalidQuery);
    ClaimsDispatchFrame frame;
    frame.errors_ = impl->errors;
    {
        // The lock covers only the move of the owner. Of two dispatches at once one gets it; the
        // other sees `Busy` if it met the lock, or `InvalidSession` if it came after the move.
        auto [tried, guard] = impl->dispatchMutex.try_lock();
        if (!acquired(tried)) return fail(EngineError::Busy);
        if (!impl->owner) return fail(EngineError::InvalidSession);
        frame.owner_ = std::move(impl->owner);
    }
    // Once this is set, the owner's destructor no longer stops the reservations, so the failure
    // paths below that need a reservation stopped or abandoned do it themselves.
    frame.owner_->retirement->dispatched = true;

    auto root = lifecycle::enter_claims_root(domain, impl->graph);
    if (!root) {
        if (root.error() == LifecycleError::Busy) {
            // With the graph unmoved, the owner goes back and the handle is as it was after issue,
            // so `Busy` truthfully means that the same handle can be dispatched again.
            if (untouched(impl->graph)) {
                auto guard = impl->dispatchMutex.lock();
                if (!impl->owner && !impl->dispatchMutex.failed()) {
                    // Has to come before the move, after which `frame.owner_` is null. Left set,
                    // it would keep a handle dropped later from stopping its reservations.
                    frame.owner_->retirement->dispatched = false;
                    impl->owner = std::move(frame.owner_);
                    return fail(EngineError::Busy);
                }
            }
            // The owner couldn't be given back, so the handle is spent. The answer is
            // `InvalidSession`, because `Busy` would invite a retry that can't succeed.
            lifecycle::abandon_private(*domain, impl->graph.root);
            return fail(EngineError::InvalidSession);
        }
        const EngineError mapped = engineErrorFor(root.error());
        retain_error(*impl->errors, mapped);
        return fail(mapped);
    }
    frame.rootLease_ = std::move(*root);
    auto claims = lifecycle::enter(domain, impl->graph.claims, LifecycleOperationKind::ClaimsQuery);
    if (!claims) {
        const EngineError mapped = engineErrorFor(claims.error());
        // The root has already been entered at this point. Both reservations are stopped before
        // the return drops the frame and, with it, the root's lease.
        retain_error(*impl->errors, mapped);
        lifecycle::stop_private(*domain, impl->graph.root);
        lifecycle::stop_private(*domain, impl->graph.claims);
        return fail(mapped);
    }
    frame.claimsLease_ = std::move(*claims);
    return frame;
}

EngineResult<std::shared_ptr<EnteredClaimsContext>> ClaimsDispatchFrame::into_large_context() && {
    // Still works after the owner has been moved away, because `errors_` is the frame's own
    // pointer to the handle's error slot.
    const auto reject = [&](EngineError error) {
        if (errors_) retain_error(*errors_, error);
        return fail(error);
    };
    if (!owner_ || !owner_->retirement || !rootLease_ || !claimsLease_)
        return reject(EngineError::InvalidSession);
    // Stays valid after `owner_` is moved below: the `unique_ptr` passes on the same object, so
    // the graph doesn't change its address.
    const lifecycle::ClaimsOutput& graph = owner_->retirement->graph;
    const lifecycle::DomainPtr domain = owner_->retirement->domain;
    // Each lease must have come from entering exactly this graph's reservation in this domain;
    // otherwise the context would run under some other operation.
    if (!rootLease_->matches_entered(*domain, graph.root) ||
        !claimsLease_->matches_entered(*domain, graph.claims)) {
        return reject(EngineError::InvalidSession);
    }
    auto payload = std::make_shared<ClaimsContextPayload>(std::move(owner_), std::move(*claimsLease_));
    // A moved-from optional still counts as holding a value, so it is reset to keep the frame from
    // appearing to own a lease.
    claimsLease_.reset();
    // The stop callback below captures this raw pointer, so it may be asked only while the payload
    // is alive.
    const ClaimsDispatchOwner* held = payload->owner.get();
    auto large = large_old::LargeOperationContext::from_entered(
        large_old::EnteredLargeParts{domain, graph.root, std::move(*rootLease_), graph.root}, held->deadline,
        held->engine->operation_clock, [held]() { return held->stop_requested(); });
    rootLease_.reset();
    if (!large) return reject(EngineError::InvalidSession);
    return std::make_shared<EnteredClaimsContext>(std::move(payload), std::move(*large));
}

// ---------------------------------------------------------------------------
// The entered context

EnteredClaimsContext::EnteredClaimsContext(std::shared_ptr<ClaimsContextPayload> payload,
                                           std::shared_ptr<large_old::LargeOperationContext> large)
    : payload_(std::move(payload)), large_(std::move(large)), identity_(payload_) {}

EnteredClaimsContext::~EnteredClaimsContext() {
    // The helper children's fate decides how the graph settles.
    if (large_ && large_->uncertain() && payload_ && payload_->owner) {
        // Must happen in the destructor's body: the payload is released only after it, and the
        // owner's retirement then reads the flag.
        payload_->owner->retirement->uncertain->store(true, std::memory_order_release);
    }
    // The operation's lease goes before its owner retires the graph.
    large_.reset();
}

const ClaimsQuery& EnteredClaimsContext::query() const noexcept {
    return payload_->owner->query;
}

Engine::Impl& EnteredClaimsContext::engine() const noexcept {
    return *payload_->owner->engine;
}

const derived_scope::BudgetRef& EnteredClaimsContext::budget() const noexcept {
    return payload_->budget;
}

namespace {

// The leftovers' working memory: the running list's identifiers, or a
// fixed amount bounded by the home path.
EngineResult<std::uint64_t> leftovers_working_bytes(const LeftoversQuery& query, std::string_view home) {
    if (!query.running) {
        // Without a running list the charge is a fixed amount, which holds only for a home path
        // shorter than the bound; a path of exactly that length is refused.
        if (home.size() >= maxHomeBytesWithoutList) return fail(EngineError::ResourceLimit);
        return defaultLeftoversCharge;
    }
    // Limiting the entries here and each identifier below also limits the sum, to `maxRunningApps`
    // times the largest identifier plus its entry charge.
    if (query.running->size() > maxRunningApps) return fail(EngineError::ResourceLimit);
    std::uint64_t total = 0;
    for (const RunningAppInput& app : *query.running) {
        if (app.bundleId.size() > maxBundleIdBytes) return fail(EngineError::ResourceLimit);
        // Two identifiers of 10 and 20 bytes come to 30 bytes plus two entry charges. An empty
        // list differs from no list: it charges nothing.
        total += app.bundleId.size() + runningEntryCharge;
    }
    return total;
}

}  // namespace

EngineResult<producer_sources::SourcesRef> EnteredClaimsContext::prepare_producer_sources(
    const derived_scope::Check& stop) {
    if (!payload_ || !payload_->owner) return fail(EngineError::InvalidSession);
    ClaimsDispatchOwner& owner = *payload_->owner;
    std::optional<derived_scope::DerivedScope> scope;
    {
        auto [tried, guard] = owner.scopeMutex.try_lock();
        if (!acquired(tried)) return fail(EngineError::Busy);
        if (!owner.scope) return fail(EngineError::InvalidSession);
        // Leaves the owner's scope empty, so the sources can be prepared once per context. A
        // failure further down doesn't put the scope back.
        scope = std::exchange(owner.scope, std::nullopt);
    }
    // Pinning happens after `scopeMutex` is released and draws on the context's budget, the same
    // one that the leftovers' memory is reserved from.
    auto pinned = derived_scope::DerivedScope::pin(std::move(*scope), stop, payload_->budget);
    if (!pinned) return fail(pinned.error());

    auto home = owner.engine->account_home();
    if (!home) return fail(home.error());
    auto publication = duplicates::ScopePublication::create(*pinned, *home, stop);
    if (!publication) return fail(publication.error());
    // The stop is asked between the steps, so a cancelled run ends here and doesn't go on to
    // resolve the home and reserve memory.
    if (auto passed = derived_scope::run_checks(nullptr, stop); !passed) return fail(passed.error());
    // From here on the validated coordinate stands in for the account home, both for the length
    // bound on the leftovers' charge and for the standard application roots.
    auto coordinate = publication->protection()->validated_home_coordinate();
    if (!coordinate) return fail(coordinate.error());
    if (auto passed = derived_scope::run_checks(nullptr, stop); !passed) return fail(passed.error());

    // Declared outside the branch so that the reservation survives it; it is moved into the
    // sources at the end and lasts as long as they do. Without leftovers it stays empty.
    derived_scope::RetainedBytesLease working;
    if (owner.query.leftovers) {
        auto bytes = leftovers_working_bytes(*owner.query.leftovers, *coordinate);
        if (!bytes) return fail(bytes.error());
        auto reserved = payload_->budget->reserve_retained_bytes(*bytes);
        if (!reserved) return fail(EngineError::ResourceLimit);
        working = std::move(*reserved);
    }
    std::vector<std::string> roots;
    const std::vector<leftovers::AppRoot> appRoots =
        owner.engine->app_roots ? *owner.engine->app_roots : leftovers::AppRoot::standard(*coordinate);
    for (const leftovers::AppRoot& root : appRoots) roots.push_back(root.path);

    auto sources = std::make_shared<producer_sources::EnteredProducerSources>(
        producer_sources::SourcePurpose::Claims, owner.query.largeOld, std::move(*publication), large_, stop);
    sources->set_helper_program(owner.engine->metadata_helper);
    // Ties the sources to this context. The claim functions compare it with their own `identity_`
    // and refuse sources prepared by another one.
    sources->owner = identity_;
    sources->leftovers_query = owner.query.leftovers;
    sources->app_roots = std::move(roots);
    sources->working_memory = std::move(working);
    return sources;
}

EngineResult<void> EnteredClaimsContext::claim_scalar_publication(
    const producer_sources::SourcesRef& sources) {
    if (!sources || sources->owner != identity_) return fail(EngineError::InvalidQuery);
    // A value here is an error found while acquiring metadata, and it must keep the result from
    // being published.
    if (auto sealed = sources->check_metadata_acquisition()) return fail(*sealed);
    if (!payload_ || !payload_->owner) return fail(EngineError::InvalidSession);
    ClaimsDispatchOwner& owner = *payload_->owner;
    // The sources must have been made for claims and for the same large-files query as the
    // operation, or the result would answer a different question.
    if (sources->purpose() != producer_sources::SourcePurpose::Claims ||
        sources->large_query() != owner.query.largeOld) {
        return fail(EngineError::InvalidQuery);
    }
    return claim_publication();
}

EngineResult<void> EnteredClaimsContext::claim_publication_without_sections() {
    if (!payload_ || !payload_->owner) return fail(EngineError::InvalidSession);
    const ClaimsQuery& query = payload_->owner->query;
    // This path has no sources to check, so it is open only to a query that names none of the five
    // sections.
    if (query.largeOld || query.duplicates || query.caches || query.devFiles || query.leftovers) {
        return fail(EngineError::InvalidQuery);
    }
    // With no sources to carry a stop check, the context's own is asked here before the claim.
    if (auto passed = derived_scope::run_checks(nullptr, stop_check()); !passed) return fail(passed.error());
    return claim_publication();
}

EngineResult<void> EnteredClaimsContext::claim_publication() {
    ClaimsDispatchOwner& owner = *payload_->owner;
    // The hook runs before the clock is read, so the time it takes counts against the deadline.
    if (owner.engine->before_publication) owner.engine->before_publication();
    // The bound is exclusive: a claim made exactly at the deadline fails.
    if (now_of(*owner.engine) >= owner.deadline) return fail(EngineError::DeadlineExceeded);
    // The stop flags go in with the claim itself, so a stop raised after the run's last check can
    // still be seen there.
    auto claimed = lifecycle::claim_claims_scalar_publication(
        *owner.retirement->domain, owner.retirement->graph, owner.stop_flags(), payload_->published);
    if (!claimed) return fail(engineErrorFor(claimed.error()));
    return {};
}

EngineResult<std::shared_ptr<const app_history::IssuedClaimsHistoryProof>>
EnteredClaimsContext::pending_history(const producer_sources::SourcesRef& sources) {
    if (!sources || sources->owner != identity_) return fail(EngineError::InvalidQuery);
    if (!payload_ || !payload_->owner) return fail(EngineError::InvalidSession);
    ClaimsDispatchOwner& owner = *payload_->owner;
    const lifecycle::ClaimsOutput& graph = owner.retirement->graph;
    // A leftovers query, the history child and the apps admission come together at issue. The
    // entered root is checked too, so the proof can't be made for a graph this context isn't
    // running.
    if (!owner.query.leftovers || !graph.historyChild || !owner.appsAdmission ||
        !large_->matches_entered_root(*owner.retirement->domain, graph.root)) {
        return fail(EngineError::InvalidQuery);
    }
    auto state = std::make_shared<app_history::ClaimsState>();
    state->scope = sources->scope();
    state->protection = sources->protection();
    state->validator = sources->stop_check();
    // Weak, because the lambda is stored in the proof's state: a strong reference would let a
    // proof that is kept around hold the payload, its admissions and the graph.
    const std::weak_ptr<ClaimsContextPayload> weak = payload_;
    state->issued = [weak]() {
        const auto payload = weak.lock();
        return payload && payload->owner && !payload->published.load(std::memory_order_acquire);
    };
    // The stop flag is the apps admission's own, so stopping the apps part also stops the
    // known-apps write. Each call makes a new status record.
    return std::make_shared<const app_history::IssuedClaimsHistoryProof>(
        app_history::IssuedClaimsHistoryProof{.domain = owner.retirement->domain,
                                              .reservation = *graph.historyChild,
                                              .stop = owner.appsAdmission->cancel_flag(),
                                              .status = std::make_shared<app_history::HistoryStatusRecord>(),
                                              .state = std::move(state)});
}

EngineResult<apps_bridge::ScopedAppsReport> EnteredClaimsContext::claim_leftovers(
    const producer_sources::SourcesRef& sources, const LeftoversQuery& query) {
    auto proof = pending_history(sources);
    if (!proof) return fail(proof.error());
    auto history = app_history::from_issued_pending_claims(std::move(*proof));
    if (!history) return fail(history.error());
    auto home = sources->protection()->validated_home_coordinate();
    if (!home) return fail(home.error());
    // Can be read without another null check, since `pending_history` has already refused missing
    // sources, a missing payload and a missing owner.
    const Engine::Impl& engine = *payload_->owner->engine;
    const std::vector<leftovers::AppRoot> roots =
        engine.app_roots ? *engine.app_roots : leftovers::AppRoot::standard(*home);
    return apps_bridge::claim_items_scoped(sources->scope(), sources->protection(), std::move(*history),
                                           query, sources, roots, *home);
}

// ---------------------------------------------------------------------------
// The engine's dispatch

EngineResult<ClaimsResult> find_claims_handle(const std::shared_ptr<Engine::Impl>& engine,
                                              const ClaimsOperationHandle& handle) {
    auto frame = ClaimsDispatchFrame::enter(handle, *engine);
    // Errors from the entry and from `into_large_context` are not noted here; those functions
    // write to the handle's error slot themselves where an error is to be kept.
    if (!frame) return fail(frame.error());
    auto context = std::move(*frame).into_large_context();
    if (!context) return fail(context.error());
    if (engine->claims_budget_observer) engine->claims_budget_observer((*context)->budget());
    auto home = engine->account_home();
    if (!home) {
        retain_error(*handle.impl()->errors, home.error());
        return fail(home.error());
    }
    // The context is a local, so it outlives the run: the result is built and its error retained
    // before this reference to the payload goes.
    auto result = claims_scoped::run(**context, *home);
    if (!result) retain_error(*handle.impl()->errors, result.error());
    return result;
}

// Needs a handle that isn't empty. The value is copied out under the lock, and no error means that
// none was retained so far.
std::optional<EngineError> kept_error(const ClaimsOperationHandle& handle) {
    auto guard = handle.impl()->errors->mutex.lock();
    return handle.impl()->errors->error;
}

}  // namespace claims_operation

// ---------------------------------------------------------------------------
// Engine operations

EngineResult<ClaimsOperationHandle> Engine::beginClaimsOperation(const std::string& sessionId,
                                                                 const ClaimsQuery& query) const {
    // Passes the shared pointer and not a reference, because the dispatch owner keeps the engine's
    // state alive.
    return at_boundary([&] { return claims_operation::issue(impl_, sessionId, query, std::nullopt); });
}

// Issues and dispatches in one call. The handle is a local, so its kept error can't be read
// afterwards and no caller can stop the run through it.
EngineResult<ClaimsResult> Engine::findClaims(const std::string& sessionId, const ClaimsQuery& query) const {
    return at_boundary([&]() -> EngineResult<ClaimsResult> {
        auto handle = claims_operation::issue(impl_, sessionId, query, std::nullopt);
        if (!handle) return std::unexpected(handle.error());
        return claims_operation::find_claims_handle(impl_, *handle);
    });
}

EngineResult<ClaimsResult> Engine::findClaimsOwned(const std::string& sessionId, const ClaimsQuery& query,
                                                   const LifecycleReservation& context) const {
    return at_boundary([&]() -> EngineResult<ClaimsResult> {
        // The caller's reservation is passed into the issue of the graph; apart from that the path
        // is the same as in `findClaims`.
        auto handle = claims_operation::issue(impl_, sessionId, query, context);
        if (!handle) return std::unexpected(handle.error());
        return claims_operation::find_claims_handle(impl_, *handle);
    });
}

EngineResult<ClaimsResult> Engine::findClaimsPreissued(const ClaimsOperationHandle& handle) const {
    return at_boundary([&] { return claims_operation::find_claims_handle(impl_, handle); });
}

EngineResult<void> Engine::stopClaimsOperation(const ClaimsOperationHandle& handle) const {
    return at_boundary([&]() -> EngineResult<void> {
        const auto& issued = handle.impl();
        // An empty handle, or one from another engine family or lifecycle domain, is refused
        // before its graph is touched.
        if (!issued || issued->engineToken != impl_->engine_token ||
            issued->domainId != impl_->lifecycle.impl()->domain_id) {
            return std::unexpected(EngineError::InvalidSession);
        }
        // Uses the graph kept in the handle, not the owner, which a dispatch has moved away. A
        // running operation can therefore be stopped through the same handle that started it.
        auto stopped = lifecycle::request_stop(*impl_->lifecycle.impl(), issued->graph.root);
        if (!stopped) return std::unexpected(engineErrorFor(stopped.error()));
        return {};
    });
}

}  // namespace mvengine
