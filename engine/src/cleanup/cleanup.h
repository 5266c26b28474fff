// Cleanup plans from candidates to a spent run: what the cleaning rules offer
// in a finished scan (`candidates`), the plans built from a selection of those
// offers or of the sections' path-free selections (`prepare`,
// `prepare_selected`), their re-check (`revalidate`), the user's confirmation
// with a single-use token (`confirm`), the admission of a confirmed plan to
// the mutation worker (`prepare_admission`), the run itself (`execute`), and
// `cancel`, `release` and the running-applications snapshot.
//
// The engine object owns one plan table and one offered-selections record per
// scan session; it calls these functions with the session's scan data taken
// under the session's lock and with a view of its sessions, so that nothing
// here knows the engine object.
//
// Locks, in the order they may be taken: a session's lock (the caller's, only
// tried), then the session's offered-selections lock, then the plan table's;
// the journal slot only by a run, which holds no other lock while items move.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "MVEngine/CleanupPlans.h"
#include "cleanup/cleanup_config.h"
#include "cleanup/cleanup_offered.h"
#include "cleanup/execute.h"
#include "cleanup/journal_slot.h"
#include "cleanup/operation_sink.h"
#include "cleanup/plan.h"
#include "common/poisonable_mutex.h"
#include "lifecycle/mutation_executor.h"
#include "rules/rules.h"
#include "scan/aggregate.h"
#include "scan/scanner.h"

namespace mvengine::cleanup {

// A plan table keeps at most this many plans.
inline constexpr std::size_t maxStoredPlans = 16;
// One listing of candidates offers at most this many regular files.
inline constexpr std::size_t maxOfferedFiles = 2048;
// The scan-age window of confirmation, in days, when the preferences cannot
// be read.
inline constexpr std::uint32_t defaultStaleDays = 7;

// --- Candidates ------------------------------------------------------------------

// "balanced" and "all"; every other text is the most cautious level.
rules::CleanupLevel cleanup_level(std::string_view text) noexcept;

struct CandidatesListing {
    CleanupCandidates candidates;
    std::unordered_map<std::string, CleanupFile> offered;
};

// What the registered rules claim inside the roots of the finished scan of
// `tree` for the account at `home`, with counts of the matches the scan
// cannot vouch for. Reads only. `now` decides preselection.
CandidatesListing candidates(std::string_view home, const std::string& sessionId,
                             const scanner::CleanupScope& scope, const aggregate::TreeBuilder& tree,
                             std::string_view level, rules::Timestamp now);

// --- The plan table --------------------------------------------------------------------

using Token = std::shared_ptr<const std::string>;
using StopFlag = mutation_lifecycle::StopFlag;

struct StatePlanned {};
struct StateConfirmed {
    Token token;
};
// Owned by a prepared mutation admission; holds the state it had.
struct StateClaimed {
    StateConfirmed held;
};
struct StateSpent {};
using State = std::variant<StatePlanned, StateClaimed, StateConfirmed, StateSpent>;

// Why a stored item may be moved.
struct AuthorityRule {
    std::string ruleId;
};
struct AuthoritySelected {
    SelectionSource source{};
};
struct AuthorityDuplicateCopy {
    std::shared_ptr<const execute::Keeper> keeper;
};
using StoredAuthority = std::variant<AuthorityRule, AuthoritySelected, AuthorityDuplicateCopy>;

struct StoredItem {
    std::string id;  // as the caller named it
    plan::PlanEntry entry;
    StoredAuthority authority;
};

// What a plan authorizes; never changed once stored.
struct StoredPlanData {
    std::string sessionId;
    std::string operationId;
    std::string home;
    std::vector<std::string> exclusions;
    std::vector<StoredItem> items;
    std::uint64_t totalBytes = 0;
};

struct StoredPlan {
    State state;
    std::shared_ptr<const StoredPlanData> data;
    StopFlag stop;
    std::uint64_t sequence = 0;
    // Raised when a run dropped the plan for good (its session or its rules
    // are gone), so that rolling the run's admission back leaves it gone.
    std::shared_ptr<std::atomic<bool>> dropped;
};

struct Plans {
    PoisonableMutex mutex;
    // Guarded by mutex.
    std::optional<std::vector<std::string>> runningApps;
    std::unordered_map<std::string, StoredPlan> plans;
    std::uint64_t sequence = 0;
};

// What the plan table learns of the engine's scan sessions.
class SessionAccess {
public:
    virtual ~SessionAccess() = default;
    // Whether the session was cancelled; the lookup's error when there is
    // no such session.
    virtual EngineResult<bool> cancelled(const std::string& sessionId) const = 0;
    // When the session's scan completed (Unix seconds), nothing when it did
    // not; `Busy` when the session's lock is held.
    virtual EngineResult<std::optional<std::int64_t>> completed_at(const std::string& sessionId) const = 0;
};

// --- Preparing ----------------------------------------------------------------------------

// One id of `prepare`: the scan directory it names, when it names one.
struct ResolvedId {
    std::string id;
    std::optional<aggregate::DirRef> directory;
};

// Plans scan directory ids (resolved under the session's lock) and offered
// file ids (looked up here) of the session. A plan with no accepted item is
// returned but not stored.
EngineResult<CleanupPlan> prepare(Plans& plans, const std::string& home, const std::string& sessionId,
                                  const scanner::CleanupScope& scope, const std::vector<ResolvedId>& ids,
                                  OfferedSelections& offered);

// Plans selection ids (without repeats) of the latest generation of `source`.
EngineResult<CleanupPlan> prepare_selected(Plans& plans, const std::string& home, const std::string& sessionId,
                                           const scanner::CleanupScope& scope,
                                           const std::vector<std::string>& selectionIds, SelectionSource source,
                                           const std::vector<std::string>& keeperIds,
                                           OfferedSelections& offered);

// The planned items that differ now from what was planned, or are gone.
std::vector<RejectedItem> changed_items(const StoredPlanData& plan);

EngineResult<CleanupRevalidation> revalidate(Plans& plans, const SessionAccess& sessions,
                                             const std::string& planId);

// --- Confirming and running ----------------------------------------------------------------

// The stale-days preference of the account home's preferences, or 7 when
// they cannot be read.
std::uint32_t stale_days(const CleanupConfig& config);

EngineResult<CleanupConfirmation> confirm(Plans& plans, const CleanupConfig& config,
                                          const SessionAccess& sessions, const std::string& planId);

// The admission of a confirmed plan to a run: its claim moves the plan to
// claimed when it is still confirmed with the very token; its rollback puts
// the plan back as it was.
EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(const std::shared_ptr<Plans>& plans,
                                                                      const std::string& planId,
                                                                      const std::string& token);

// Runs the confirmed plan: the plan is spent, its items move to the Trash
// under the journal (or nothing moves when the journal cannot be opened),
// and the plan leaves the table when the run ends. `observer` is the running
// mutation, when the run is one.
EngineResult<CleanupResult> execute(Plans& plans, JournalSlot& journal, const CleanupConfig& config,
                                    const SessionAccess& sessions, const std::string& planId,
                                    const std::string& token,
                                    std::shared_ptr<journal::RunningOperation> observer);

EngineResult<void> cancel(Plans& plans, const std::string& planId);
EngineResult<void> release(Plans& plans, const std::string& planId);
EngineResult<void> set_running_apps(Plans& plans, std::optional<std::vector<std::string>> bundleIds);

}  // namespace mvengine::cleanup
