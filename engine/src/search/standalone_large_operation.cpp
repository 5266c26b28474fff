// The standalone large operation; see standalone_large_operation.h.
#include "search/standalone_large_operation.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "common/checked_arithmetic.h"
#include "common/utf8.h"
#include "search/large_old_bridge.h"
#include "search/strict_large.h"

namespace mvengine::standalone_large_operation {

namespace {

std::unexpected<EngineError> fail(EngineError error) { return std::unexpected(error); }

// Every result other than `Acquired` counts as a refusal, which the callers in this file answer
// with `Busy` instead of waiting.
bool acquired(PoisonableMutex::TryResult result) { return result == PoisonableMutex::TryResult::Acquired; }

// The kinds' memory: a slot each plus its text.
std::optional<std::uint64_t> kinds_bytes(const LargeOldQuery& query) {
    // Two kinds of 3 and 4 bytes cost two slot charges plus 7. An empty list costs 0, and a sum
    // that does not fit 64 bits gives no value rather than a wrapped, too small one.
    std::uint64_t total = 0;
    for (const std::string& kind : query.kinds) {
        auto slot = checked::add(kindSlotCharge, kind.size());
        if (!slot) return std::nullopt;
        auto sum = checked::add(total, *slot);
        if (!sum) return std::nullopt;
        total = *sum;
    }
    return total;
}

EngineResult<derived_scope::RetainedBytesLease> charge_kinds(const LargeOldQuery& query,
                                                             const derived_scope::BudgetRef& budget) {
    auto bytes = kinds_bytes(query);
    // An unrepresentable total is treated like an exhausted budget. Callers keep the returned
    // lease beside the copy it pays for.
    if (!bytes) return fail(EngineError::ResourceLimit);
    return budget->reserve_retained_bytes(*bytes);
}

// Saturates where a plain cast would wrap: 4294967296 becomes 4294967295, not 0.
std::uint32_t capped32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Owner, retirement and payload

// Settles the operation's ticket when the owner goes: after a run, after a
// failed run, or with a handle that never ran.
struct StandaloneOwnerRetirement {
    lifecycle::DomainPtr domain;
    lifecycle::StandaloneLargeTicket ticket;
    derived_admission::CancelFlag stop;
    // Set by a run whose helper child's fate could not be established.
    std::shared_ptr<std::atomic<bool>> uncertain = std::make_shared<std::atomic<bool>>(false);

    StandaloneOwnerRetirement(lifecycle::DomainPtr d, lifecycle::StandaloneLargeTicket t, derived_admission::CancelFlag s)
        : domain(std::move(d)), ticket(std::move(t)), stop(std::move(s)) {}
    // Each ticket has one retirement; a copy would settle the same ticket a second time when it is
    // destroyed.
    StandaloneOwnerRetirement(const StandaloneOwnerRetirement&) = delete;
    StandaloneOwnerRetirement& operator=(const StandaloneOwnerRetirement&) = delete;
    ~StandaloneOwnerRetirement() {
        // From here the order is fixed: the undispatched ticket is retired, the root is stopped if
        // cancellation was raised by now, and the owners are retired last with the outcome. A
        // retirement without a domain has nothing to settle.
        if (!domain) return;
        lifecycle::retire_undispatched_standalone(*domain, ticket);
        if (stop && stop->load(std::memory_order_acquire)) lifecycle::stop_private(*domain, ticket.root);
        // The mark is final at this point, because a run writes it before it lets go of the
        // payload that holds this object.
        lifecycle::retire_standalone_owners(*domain, ticket,
                                          uncertain->load(std::memory_order_acquire)
                                              ? lifecycle::RetiredOutcome::Uncertain
                                              : lifecycle::RetiredOutcome::Clean);
    }
};

// What one operation holds from issue to its end. It has a single owner at any time: `issue`
// builds it, the handle keeps it, and `run` moves it into the payload. Destroying it in any of
// these places frees the admissions and then settles the ticket.
struct StandaloneLargeDispatchOwner {
    // Declared first so that it goes last, after the admissions are free.
    std::unique_ptr<StandaloneOwnerRetirement> retirement;
    // The parts as given at issue. The run takes its clock, the publication hook and the deadline
    // test from this copy, but the account's home, the helper program and the progress record from
    // the parts passed to `run`.
    EngineParts engine;
    std::shared_ptr<SessionAccess> session;
    std::optional<derived_admission::OwnedDeriveAdmission> admission;
    // Stays empty when the engine has no `standalone_run`.
    std::optional<derived_admission::OwnedDeriveAdmission> engineSlot;
    large_old::MonotonicInstant start;
    large_old::MonotonicInstant deadline;
    PoisonableMutex scopeMutex;
    // Filled at issue and emptied by `prepare_original_parts`, so an empty value after issue means
    // that the scope was already taken.
    std::optional<derived_scope::DerivedScope> scope;  // guarded by scopeMutex
    // A private copy that is not changed after issue; `queryCharge` pays for the text of its
    // kinds.
    std::shared_ptr<const LargeOldQuery> query;
    derived_scope::BudgetRef budget;
    derived_scope::RetainedBytesLease queryCharge;
    derived_admission::CancelFlag stop;
};

// The run holds this through a shared pointer while the entered context has to lock its own
// reference for each access. Once the run lets go, the context's methods answer `InvalidSession`
// instead of touching a destroyed owner.
struct StandaloneContextPayload {
    std::unique_ptr<StandaloneLargeDispatchOwner> owner;
};

// ---------------------------------------------------------------------------
// Issue

StandaloneLargeOperationHandle::StandaloneLargeOperationHandle(std::string sessionId,
                                                               std::shared_ptr<const void> engine,
                                                               lifecycle::StandaloneLargeTicket ticket,
                                                               std::unique_ptr<StandaloneLargeDispatchOwner> owner)
    : sessionId_(std::move(sessionId)), engine_(std::move(engine)), ticket_(std::move(ticket)),
      owner_(std::move(owner)) {}

// Defined here because destroying the `unique_ptr` needs the complete
// `StandaloneLargeDispatchOwner`, which only this source file defines. A handle that still has its
// owner settles the ticket at this point.
StandaloneLargeOperationHandle::~StandaloneLargeOperationHandle() = default;

// Gathers the parts in `owner` as it goes, so an early return releases whatever was obtained so
// far. The ticket comes last: before it exists there is no retirement, and a failed issue has
// nothing to settle in the domain.
EngineResult<std::shared_ptr<StandaloneLargeOperationHandle>> StandaloneLargeOperationHandle::issue(
    const EngineParts& engine, std::shared_ptr<SessionAccess> session, const std::string& sessionId,
    const LargeOldQuery& query, const std::optional<LifecycleReservation>& callerReservation) {
    const large_old::MonotonicInstant start = engine.now();
    // Tests by subtraction because the sum itself could overflow. With a maximum of 1000 and a
    // budget of 300, a start of 700 passes and gives a deadline of 1000, while 701 is refused.
    if (start > large_old::MonotonicInstant::max() - operationBudget) return fail(EngineError::ResourceLimit);
    auto owner = std::make_unique<StandaloneLargeDispatchOwner>();
    owner->engine = engine;
    owner->start = start;
    owner->deadline = start + operationBudget;
    owner->budget = derived_scope::ScopeBudget::create();

    if (!large_old::has_criterion(query)) return fail(EngineError::InvalidQuery);
    // The kinds are charged before the query is copied, so a query too large for the budget is
    // refused without making the copy.
    auto charged = charge_kinds(query, owner->budget);
    if (!charged) return fail(EngineError::ResourceLimit);
    owner->queryCharge = std::move(*charged);
    owner->query = std::make_shared<const LargeOldQuery>(query);

    if (!session) return fail(EngineError::InvalidSession);
    // The scope is captured now, not when the run starts, so the later run searches the scope as
    // it stood at issue. Pinning is left to `prepare_original_parts`.
    auto captured = session->capture();
    if (!captured) return fail(captured.error());
    owner->scope = std::move(*captured);
    owner->session = std::move(session);

    auto admission = derived_admission::OwnedDeriveAdmission::map(engine.claims_runs, sessionId);
    if (!admission) return fail(admission.error());
    // The flag has to be read before the admission is moved into the owner. The retirement and the
    // run's stop check share this same flag.
    owner->stop = admission->cancel_flag();
    owner->admission = std::move(*admission);
    if (engine.standalone_run) {
        // If the second slot is refused, dropping `owner` also gives back the admission taken just
        // above.
        auto slot = derived_admission::OwnedDeriveAdmission::slot(engine.standalone_run);
        if (!slot) return fail(slot.error());
        owner->engineSlot = std::move(*slot);
    }

    auto ticket = lifecycle::issue_standalone_large(engine.domain, callerReservation);
    if (!ticket) return fail(engineErrorFor(ticket.error()));
    // Follows the ticket directly, with no return in between, so that from here on destroying the
    // owner settles the ticket.
    owner->retirement = std::make_unique<StandaloneOwnerRetirement>(engine.domain, *ticket, owner->stop);
    return std::make_shared<StandaloneLargeOperationHandle>(sessionId, engine.identity, *ticket, std::move(owner));
}

// ---------------------------------------------------------------------------
// The entered context

EngineResult<EnteredStandaloneLargeContext::OriginalParts> EnteredStandaloneLargeContext::prepare_original_parts()
    const {
    // Holding the locked pointer for the whole call keeps the owner alive while the reference
    // below is in use.
    const std::shared_ptr<StandaloneContextPayload> payload = payload_.lock();
    if (!payload || !payload->owner) return fail(EngineError::InvalidSession);
    StandaloneLargeDispatchOwner& owner = *payload->owner;
    std::optional<derived_scope::DerivedScope> scope;
    {
        auto [tried, guard] = owner.scopeMutex.try_lock();
        if (!acquired(tried)) return fail(EngineError::Busy);
        if (!owner.scope) return fail(EngineError::InvalidSession);
        // The exchange leaves the slot empty, whereas a plain move would leave the optional
        // engaged with a moved-from scope. A second call therefore fails with `InvalidSession`,
        // even when the pinning below failed the first time. The lock is released before pinning
        // starts.
        scope = std::exchange(owner.scope, std::nullopt);
    }
    auto pinned = derived_scope::DerivedScope::pin(std::move(*scope), stop_, owner.budget);
    if (!pinned) return fail(pinned.error());
    return OriginalParts{.scope = std::move(*pinned), .stop = stop_, .budget = owner.budget, .context = context_};
}

EngineResult<std::shared_ptr<SessionAccess>> EnteredStandaloneLargeContext::session() const {
    const std::shared_ptr<StandaloneContextPayload> payload = payload_.lock();
    // Tests `gone()` on every call, so the answer holds for the moment of asking only and has to
    // be asked for again after long work.
    if (!payload || !payload->owner || !payload->owner->session || payload->owner->session->gone()) {
        return fail(EngineError::InvalidSession);
    }
    return payload->owner->session;
}

EngineResult<LargeOldQuery> EnteredStandaloneLargeContext::query() const {
    const std::shared_ptr<StandaloneContextPayload> payload = payload_.lock();
    if (!payload || !payload->owner) return fail(EngineError::InvalidSession);
    if (!payload->owner->query) return fail(EngineError::InvalidQuery);
    // Returns a copy, so the result stays valid after the owner has gone.
    return *payload->owner->query;
}

// ---------------------------------------------------------------------------
// Run

namespace {

// Clears the progress record's running flag however the run ends.
struct RunningGuard {
    // Null when the engine has no progress record; the guard then does nothing.
    large_old::SearchProgress* progress;
    ~RunningGuard() {
        if (progress) progress->running.store(false, std::memory_order_relaxed);
    }
};

// Puts an owner back into its handle after a busy entry, so the same handle
// can run later.
bool put_back(PoisonableMutex& mutex, std::unique_ptr<StandaloneLargeDispatchOwner>& slot,
              std::unique_ptr<StandaloneLargeDispatchOwner>& owner, const lifecycle::StandaloneLargeTicket& ticket,
              const std::shared_ptr<const void>& engine) {
    // Waits for the lock instead of trying it, since giving up here would cost the caller its
    // handle. A slot that is already filled is left alone.
    auto guard = mutex.lock();
    if (mutex.failed() || slot) return false;
    // The owner must belong to this engine and carry the handle's own ticket root. On refusal it
    // stays with the caller, whose return destroys it and settles the ticket.
    if (owner->engine.identity != engine || !owner->retirement || owner->retirement->ticket.root != ticket.root) {
        return false;
    }
    slot = std::move(owner);
    return true;
}

// A selection offered for the session, as the selected cleanup reads it.
std::pair<std::string, cleanup::SelectedFile> offered_record(const std::string& id,
                                                             const large_old::LargeOldItem& item) {
    // Keeps the raw path and the item's `identity_mtime` pair, from which the file can be
    // recognised later. The row for display uses `mtime_secs` instead, a separate field of the
    // item.
    return {id, cleanup::SelectedFile{.source = SelectionSource::LargeOld,
                                      .path = item.path,
                                      .duplicate = std::nullopt,
                                      .identity = plan::FileIdentity{.device = static_cast<std::uint64_t>(item.device),
                                                                     .inode = item.inode,
                                                                     .mtimeSeconds = item.identity_mtime_secs,
                                                                     .mtimeNanoseconds = item.identity_mtime_nanos,
                                                                     .size = item.size},
                                      .allocatedBytes = item.allocated_bytes}};
}

// The displayed path is decoded lossily and may not lead back to the file. The selection id is the
// link to the offered record, which holds the exact bytes.
LargeOldRow row_of(std::string id, const large_old::LargeOldItem& item) {
    return LargeOldRow{.selectionId = std::move(id),
                       .displayPath = utf8::decode_lossy(item.path),
                       .allocatedBytes = item.allocated_bytes,
                       .mtimeSecs = item.mtime_secs,
                       .lastUsedSecs = item.last_used_secs,
                       .ageDays = item.age_days,
                       .uti = item.uti,
                       .dateSource = item.date_source,
                       .dateSecs = item.date_secs};
}

// Must run after the rows are in `result.items`, because the omitted count is derived from their
// number.
void fill_counters(LargeOldResult& result, const strict_large::ScopedLargeReport& report) {
    const strict_large::Counters& counters = report.counters;
    // With 120 reported items, 30 omitted by the search and 100 rows, this gives 150 matched and
    // 50 omitted. The subtraction cannot wrap, since there are never more rows than reported
    // items.
    result.matched = checked::saturating_add(report.items.size(), counters.omitted);
    result.omitted = result.matched - result.items.size();
    result.examined = counters.examined;
    result.skippedProtected = counters.protected_entries;
    result.skippedExcluded = counters.excluded;
    result.skippedUnreadable = counters.unreadable;
    // Adds up the protected, excluded and unreadable entries; cloud-only files are reported
    // separately and are not part of this sum.
    result.skipped = checked::saturating_add(checked::saturating_add(counters.protected_entries, counters.excluded),
                                             counters.unreadable);
    // Excluded places count as units whose matches are unknown. Three such witnesses give 3
    // unknown units and incomplete coverage, while the number of known matches stays 0.
    const auto excludedUnits = static_cast<std::uint64_t>(
        std::count_if(report.witnesses.begin(), report.witnesses.end(), [](const auto& retained) {
            return retained.witness.reason == derived_scope::PruneReason::Excluded;
        }));
    result.excluded = 0;
    result.excludedCoverage = LargeExcludedCoverage{
        .knownMatches = 0, .unknownUnits = excludedUnits, .complete = excludedUnits == 0};
    result.unreadableRoots = counters.unopened_roots;
    result.rootsTotal = capped32(counters.roots_total);
    // The comparison keeps the unsigned subtraction from wrapping: 3 roots with 1 lacking anything
    // readable give 2, and a count at or above the total gives 0.
    result.rootsReadable = capped32(counters.roots_total > counters.roots_without_readable
                                        ? counters.roots_total - counters.roots_without_readable
                                        : 0);
    result.cloudOnlySkipped = capped32(counters.cloud_only);
    result.cloudOnlyLogicalBytes = counters.cloud_only_logical_bytes;
    // Complete needs both conditions: 10 expected and 10 examined with 1 unknown is still
    // incomplete.
    result.metadataCoverage = LargeMetadataCoverage{
        .expected = counters.metadata_expected,
        .examined = counters.metadata_examined,
        .unknown = counters.metadata_unknown,
        .complete = counters.metadata_examined == counters.metadata_expected && counters.metadata_unknown == 0};
    result.complete = report.complete;
    result.preselected = false;
    // The field is left untouched when no marker was asked for, so that case is not reported as a
    // marker that was looked for and not seen.
    if (report.marker != strict_large::MarkerState::NotRequested) {
        result.controlMarkerSeen = report.marker == strict_large::MarkerState::Seen;
    }
    // A state given by the report wins; otherwise the state is derived from the completeness flag.
    result.scanState = report.scan_state ? *report.scan_state
                                         : (report.complete ? OldScanState::Complete : OldScanState::Incomplete);
}

// The rows' memory, charged before they are built.
EngineResult<derived_scope::RetainedBytesLease> charge_rows(const strict_large::ScopedLargeReport& report,
                                                            std::size_t rows, const derived_scope::BudgetRef& budget) {
    // Each row costs its two fixed charges, four times the path's length and the length of its
    // type identifier. A path of 100 bytes with an identifier of 11 adds 411 to the fixed part.
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < rows; ++index) {
        const large_old::LargeOldItem& item = report.items[index];
        auto path = checked::multiply(4, item.path.size());
        if (!path) return fail(EngineError::ResourceLimit);
        auto row = checked::add(rowCharge + rowExtraCharge, *path);
        // An overflow leaves `row` empty and the following steps are skipped, so the one test
        // below covers both additions.
        if (row) row = checked::add(*row, item.uti ? item.uti->size() : 0);
        if (row) row = checked::add(total, *row);
        if (!row) return fail(EngineError::ResourceLimit);
        total = *row;
    }
    return budget->reserve_retained_bytes(total);
}

}  // namespace

// The last step of a run. The caller holds the lock of `offered`, has passed the preflight and
// keeps the earlier offer in `replaced`. Every failure returns before `publish`, so the caller can
// put that offer back.
EngineResult<void> commit_preflighted(const EnteredStandaloneLargeContext& context,
                                      const std::shared_ptr<StandaloneContextPayload>& payload,
                                      const producer_sources::SourcesRef& sources,
                                      const strict_large::ScopedLargeReport& report,
                                      cleanup::PreparedOfferedCommit& commit, cleanup::OfferedSelections& offered,
                                      std::optional<cleanup::OfferedGeneration>& replaced) {
    if (!context.reaches(payload) || !payload->owner) return fail(EngineError::InvalidSession);
    StandaloneLargeDispatchOwner& owner = *payload->owner;
    // The sources must come from this very operation: same budget, same stop check, same context
    // and a context entered for this ticket's root. Otherwise results checked under one operation
    // could be published under the ticket of another.
    if (!owner.retirement || sources->purpose() != producer_sources::SourcePurpose::StandaloneLarge ||
        sources->budget() != owner.budget || sources->stop_check() != context.stop() ||
        sources->context() != context.context() ||
        !context.context()->matches_entered_root(*owner.engine.domain, owner.retirement->ticket.root)) {
        return fail(EngineError::InvalidQuery);
    }
    // If any metadata step sealed a failure, the publication fails with that first code, before
    // the claim is attempted.
    if (auto sealed = sources->check_metadata_acquisition()) return fail(*sealed);
    if (owner.engine.before_publication) owner.engine.before_publication();
    // Read after the hook, so time spent there counts. The deadline itself is already too late:
    // `now` equal to it fails.
    if (owner.engine.now() >= owner.deadline) return fail(EngineError::DeadlineExceeded);
    std::atomic<bool> published{false};
    const std::array<lifecycle::StopFlag, 2> flags{owner.stop, nullptr};
    if (auto claimed = lifecycle::claim_standalone_large_publication(*owner.engine.domain, owner.retirement->ticket,
                                                                     flags, published);
        !claimed) {
        return fail(engineErrorFor(claimed.error()));
    }
    // Looks at the entries again after the claim, since the scope may have come to deny one since
    // the scan. A failed check passes on its own error, while a clear denial means the report is
    // stale.
    for (const derived_scope::ScopedEntry& entry : report.entries) {
        auto denied = sources->scope()->identity_denied(entry);
        if (!denied) return fail(denied.error());
        if (*denied) return fail(EngineError::StaleScan);
    }
    // Kept directly before the offer is written, so that as little as possible can change between
    // this check and the publication.
    if (auto last = sources->publication().validate_eligibility_last(); !last) return last;
    // The condition matters: `run` has normally set the earlier offer aside already, and an
    // unconditional exchange would overwrite `replaced` with nothing and lose that offer.
    if (offered.largeOld) replaced = std::exchange(offered.largeOld, std::nullopt);
    commit.publish(offered);
    return {};
}

EngineResult<LargeOldResult> run(const EngineParts& engine, StandaloneLargeOperationHandle& handle) {
    // Tested before the owner is taken, so a handle passed to the wrong engine remains usable with
    // its own.
    if (handle.engine_ != engine.identity) return fail(EngineError::InvalidQuery);
    std::unique_ptr<StandaloneLargeDispatchOwner> owner;
    {
        auto [tried, guard] = handle.mutex_.try_lock();
        if (!acquired(tried)) return fail(EngineError::Busy);
        if (!handle.owner_) return fail(EngineError::InvalidSession);
        // Taking the owner out is what limits a handle to one run: a later call finds it empty and
        // answers `InvalidSession`. The lock covers only this move, not the search.
        owner = std::move(handle.owner_);
    }

    auto lease = lifecycle::enter_standalone_large(engine.domain, handle.ticket_);
    if (!lease) {
        // Only a busy domain leaves the handle reusable. With any other error the owner is
        // destroyed on return, which settles the ticket.
        if (lease.error() == LifecycleError::Busy) {
            if (put_back(handle.mutex_, handle.owner_, owner, handle.ticket_, engine.identity)) {
                return fail(EngineError::Busy);
            }
            return fail(EngineError::InvalidSession);
        }
        return fail(engineErrorFor(lease.error()));
    }

    // The payload outlives everything below it, so the ticket retires only
    // after the worker lease has been released.
    const std::shared_ptr<StandaloneContextPayload> payload =
        std::make_shared<StandaloneContextPayload>(StandaloneContextPayload{std::move(owner)});
    StandaloneLargeDispatchOwner& held = *payload->owner;

    const auto session = held.session;
    const auto stopFlag = held.stop;
    // The check captures the session and the flag by value, so it does not depend on the owner's
    // lifetime. It asks for a stop when the session has gone or cancellation was raised.
    auto made = large_old::LargeOperationContext::from_entered(
        large_old::EnteredLargeParts{engine.domain, handle.ticket_.root, std::move(*lease), handle.ticket_.root},
        held.deadline, held.engine.clock, [session, stopFlag]() {
            return (session && session->gone()) || (stopFlag && stopFlag->load(std::memory_order_acquire));
        });
    if (!made) return fail(EngineError::InvalidSession);
    const std::shared_ptr<large_old::LargeOperationContext> operation = std::move(*made);
    // Declared after the payload and therefore destroyed before it, on every return. The
    // retirement thus reads the mark only after it was written here, and a helper with an unknown
    // fate is not settled as `Clean`.
    struct UncertainMark {
        const large_old::LargeOperationContext& context;
        std::atomic<bool>& mark;
        ~UncertainMark() {
            if (context.uncertain()) mark.store(true, std::memory_order_release);
        }
    } uncertainMark{*operation, *held.retirement->uncertain};

    EnteredStandaloneLargeContext context(payload, operation,
                                          large_old::LargeOperationContext::owned_scope_check(operation),
                                          engine.helper_program);

    // An engine that cannot name the account's home fails with `Unsupported` before the scope is
    // taken.
    auto home = engine.account_home ? engine.account_home() : EngineResult<std::string>(fail(EngineError::Unsupported));
    if (!home) return fail(home.error());
    auto sources = producer_sources::EnteredProducerSources::for_standalone(context, context.stop(), *home);
    if (!sources) return fail(sources.error());

    if (!held.query) return fail(EngineError::InvalidQuery);
    const LargeOldQuery& query = *held.query;
    // The sources hold their own copy of the query beside the owner's, so the kinds are charged
    // once more. The lease is held until the run returns.
    auto kinds = charge_kinds(query, (*sources)->budget());
    if (!kinds) return fail(EngineError::ResourceLimit);
    large_old::Query request =
        large_old::to_request(query, large_old::Query::now_secs_real(), std::numeric_limits<std::uint64_t>::max());

    // Stands before the flag is raised, so every return below clears it again. The record's
    // cancelled flag and count are reset first, as they may stem from an earlier search.
    RunningGuard running{engine.progress.get()};
    if (engine.progress) {
        engine.progress->cancelled.store(false, std::memory_order_relaxed);
        engine.progress->examined.store(0, std::memory_order_relaxed);
        engine.progress->running.store(true, std::memory_order_relaxed);
        request.progress = engine.progress;
    }
    auto report = strict_large::detect_with_scope(*sources, request);
    if (!report) return fail(report.error());

    // A limit of 0 still allows one row and a limit above `maxRows` is cut to it. With a limit of
    // 50 and 20 items there are 20 rows; an empty report gives none.
    const std::size_t rows =
        std::min<std::size_t>(std::clamp<std::uint32_t>(query.maxResults, 1, maxRows), report->items.size());
    auto rowsCharge = charge_rows(*report, rows, (*sources)->budget());
    if (!rowsCharge) return fail(rowsCharge.error());

    LargeOldResult result;
    std::vector<std::pair<std::string, cleanup::SelectedFile>> files;
    files.reserve(rows);
    result.items.reserve(rows);
    for (std::size_t index = 0; index < rows; ++index) {
        const large_old::LargeOldItem& item = report->items[index];
        // One id ties the row to its offered record. The record copies it first and the row then
        // takes it by move; the other way round, the record would get a moved-from id.
        std::string id = large_old_bridge::selection_id(handle.sessionId_, item);
        files.push_back(offered_record(id, item));
        result.items.push_back(row_of(std::move(id), item));
    }
    fill_counters(result, *report);

    // Asked for anew because the session may have gone during the search.
    auto owning = context.session();
    if (!owning) return fail(owning.error());
    cleanup::OfferedSelections* offered = (*owning)->offered();
    if (!offered) return fail(EngineError::InvalidSession);
    // Prepared before the lock on the offers is taken, so that only the preflight and the final
    // checks run under it.
    auto commit = cleanup::PreparedOfferedCommit::prepare(SelectionSource::LargeOld, std::move(files),
                                                          (*sources)->budget());
    if (!commit) return fail(commit.error());
    if (auto physical = report->validate_physical_for_publication(); !physical) return fail(physical.error());
    if (auto physical = (*sources)->publication().validate_physical_publication(); !physical) {
        return fail(physical.error());
    }
    // Covers every entry of the report, not just those that became rows, so a refusal for an entry
    // that was cut off also stops the publication.
    std::vector<derived_scope::ScopedPath> published;
    published.reserve(report->entries.size());
    for (const derived_scope::ScopedEntry& entry : report->entries) published.push_back(entry.path);
    if (auto checked = (*sources)->protection()->validate_publication(published); !checked) {
        return fail(checked.error());
    }

    std::optional<cleanup::OfferedGeneration> replaced;  // dropped after the lock
    {
        auto [tried, guard] = offered->mutex.try_lock();
        if (!acquired(tried)) return fail(EngineError::Busy);
        // The previous offer steps aside for the preflight: a search over an
        // unchanged tree offers the same ids again. It is put back when the
        // publication fails.
        replaced = std::exchange(offered->largeOld, std::nullopt);
        auto committed = commit->preflight(*offered);
        if (committed) committed = commit_preflighted(context, payload, *sources, *report, *commit, *offered, replaced);
        if (!committed) {
            // Restored under the same lock, so no other holder of it sees the offer missing. If
            // there was no earlier offer, this leaves the slot empty as before.
            offered->largeOld = std::move(replaced);
            return fail(committed.error());
        }
    }
    // Reached only after publishing, so a caller never receives rows whose ids were not offered to
    // the session.
    return result;
}

}  // namespace mvengine::standalone_large_operation
