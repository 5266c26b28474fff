// The engine's large-and-old search of a finished session, from issue to
// publication. Issuing captures the session's scope and takes the search's
// admissions and lifecycle ticket while the session is briefly locked;
// running enters the ticket, pins the scope, searches it with the scoped
// search, turns the kept items into rows with path-free selection ids and
// offers those ids to the session's selected cleanup plans. Nothing is
// removed or preselected here.
//
// One standalone search runs per engine at a time: they all share the
// engine's one progress record and stop flag, so a second search would
// clear the first one's stop and mix their figures. Issuing a second one
// while an issued or running one holds the engine's slot answers `Busy`.
//
// The engine object supplies what lies above this folder: its session
// (`SessionAccess`) and its shared parts (`EngineParts`).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "MVEngine/LargeOldDuplicates.h"
#include "cleanup/cleanup_offered.h"
#include "common/poisonable_mutex.h"
#include "lifecycle/derived_admission.h"
#include "lifecycle/lifecycle.h"
#include "scan/derived_scope.h"
#include "search/large_old.h"
#include "search/producer_sources.h"
#include "search/strict_large.h"

namespace mvengine::standalone_large_operation {

// The whole operation, issue to publication, must fit in this.
inline constexpr std::chrono::seconds operationBudget{30};
// Rows a result carries at most (and at least one).
inline constexpr std::uint32_t maxRows = 1000;
// Charges of the kinds list and of every row.
inline constexpr std::uint64_t kindSlotCharge = 24;
inline constexpr std::uint64_t rowCharge = 272;
inline constexpr std::uint64_t rowExtraCharge = 64;

// The session the search is issued for, as the engine object keeps it.
class SessionAccess {
public:
    virtual ~SessionAccess() = default;
    // Finds and try-locks the session: `InvalidSession` when unknown or
    // released, `Busy` when locked or its lock failed, `NotReady` while its
    // scan has not completed; otherwise its captured roots and exclusions.
    virtual EngineResult<derived_scope::DerivedScope> capture() = 0;
    // The session no longer exists or has been released.
    virtual bool gone() const = 0;
    // Where the session keeps what it offered for cleanup plans; null once
    // it is gone.
    virtual cleanup::OfferedSelections* offered() = 0;
};

// What the operation takes from the engine that issues it; copied into
// every operation, so it shares the engine's records.
struct EngineParts {
    // Compared by identity: a handle runs only on the engine that issued it.
    std::shared_ptr<const void> identity;
    lifecycle::DomainPtr domain;
    std::shared_ptr<large_old::SearchProgress> progress;
    // The per-session registry a claims computation shares with it.
    std::shared_ptr<derived_admission::RunMap> claims_runs;
    // The engine's one standalone search.
    std::shared_ptr<derived_admission::RunSlot> standalone_run;
    std::string helper_program;
    std::function<EngineResult<std::string>()> account_home;
    // The monotonic clock of the deadline; steady_clock when empty.
    large_old::OperationClock clock;
    // Called as the result, ready, is about to be judged against the
    // deadline for its publication; none but in tests.
    std::function<void()> before_publication;

    large_old::MonotonicInstant now() const { return large_old::read_clock(clock); }
};

struct StandaloneLargeDispatchOwner;
struct StandaloneContextPayload;
class StandaloneLargeOperationHandle;

// The entered operation as the producer sources reach it: only through a
// weak reference, so once the run has ended every call fails with
// `InvalidSession`.
class EnteredStandaloneLargeContext {
public:
    struct OriginalParts {
        derived_scope::PinnedScopeRef scope;
        derived_scope::Check stop;
        derived_scope::BudgetRef budget;
        std::shared_ptr<large_old::LargeOperationContext> context;
    };

    EnteredStandaloneLargeContext(std::weak_ptr<StandaloneContextPayload> payload,
                                  std::shared_ptr<large_old::LargeOperationContext> context, derived_scope::Check stop,
                                  std::string helper)
        : payload_(std::move(payload)), context_(std::move(context)), stop_(std::move(stop)),
          helper_(std::move(helper)) {}

    // Takes the captured scope out (once) and pins it with the operation's
    // budget and stop check.
    EngineResult<OriginalParts> prepare_original_parts() const;
    // The operation's session; `InvalidSession` once the run has ended.
    EngineResult<std::shared_ptr<SessionAccess>> session() const;
    // The issued query; `InvalidSession` once the run has ended.
    EngineResult<LargeOldQuery> query() const;
    const std::string& helper_program() const noexcept { return helper_; }
    const std::shared_ptr<large_old::LargeOperationContext>& context() const noexcept { return context_; }
    const derived_scope::Check& stop() const noexcept { return stop_; }

    // Whether `payload` is the one this context reaches.
    bool reaches(const std::shared_ptr<StandaloneContextPayload>& payload) const {
        return payload && payload_.lock() == payload;
    }

private:
    std::weak_ptr<StandaloneContextPayload> payload_;
    std::shared_ptr<large_old::LargeOperationContext> context_;
    derived_scope::Check stop_;
    std::string helper_;
};

// One issued search; runs at most once. Dropping it unrun retires its
// ticket and frees its admissions.
class StandaloneLargeOperationHandle {
public:
    static EngineResult<std::shared_ptr<StandaloneLargeOperationHandle>> issue(
        const EngineParts& engine, std::shared_ptr<SessionAccess> session, const std::string& sessionId,
        const LargeOldQuery& query, const std::optional<LifecycleReservation>& callerReservation);

    StandaloneLargeOperationHandle(std::string sessionId, std::shared_ptr<const void> engine,
                                   lifecycle::StandaloneLargeTicket ticket,
                                   std::unique_ptr<StandaloneLargeDispatchOwner> owner);
    ~StandaloneLargeOperationHandle();
    StandaloneLargeOperationHandle(const StandaloneLargeOperationHandle&) = delete;
    StandaloneLargeOperationHandle& operator=(const StandaloneLargeOperationHandle&) = delete;

    const std::string& session_id() const noexcept { return sessionId_; }
    const lifecycle::StandaloneLargeTicket& ticket() const noexcept { return ticket_; }
    // For tests: a handle whose holder failed.
    void poison() noexcept { mutex_.mark_failed(); }

private:
    friend EngineResult<LargeOldResult> run(const EngineParts& engine, StandaloneLargeOperationHandle& handle);

    std::string sessionId_;
    std::shared_ptr<const void> engine_;
    lifecycle::StandaloneLargeTicket ticket_;
    PoisonableMutex mutex_;
    std::unique_ptr<StandaloneLargeDispatchOwner> owner_;  // guarded by mutex_
};

// The last, lifecycle-claimed step of publication, called with the
// session's offered selections locked and the commit preflighted: the
// payload must still be reachable and the sources must be this context's,
// the metadata acquisition clean, the deadline not passed and the
// publication claimed; then every kept entry must still be allowed, and the
// prepared selections replace the session's large-and-old offer (the
// replaced offer goes to `replaced`, to be dropped after the lock).
EngineResult<void> commit_preflighted(const EnteredStandaloneLargeContext& context,
                                      const std::shared_ptr<StandaloneContextPayload>& payload,
                                      const producer_sources::SourcesRef& sources,
                                      const strict_large::ScopedLargeReport& report,
                                      cleanup::PreparedOfferedCommit& commit, cleanup::OfferedSelections& offered,
                                      std::optional<cleanup::OfferedGeneration>& replaced);

// Runs the issued search on the caller's thread and publishes its rows to
// the session. A failed run publishes nothing.
EngineResult<LargeOldResult> run(const EngineParts& engine, StandaloneLargeOperationHandle& handle);

}  // namespace mvengine::standalone_large_operation
