// The plan table, confirmation and the run of a confirmed plan; see
// cleanup.h.
#include "cleanup/cleanup.h"

#include <algorithm>
#include <limits>

#include "cleanup/cleanup_table.h"
#include "cleanup/in_use.h"
#include "cleanup/journalled_run.h"
#include "common/engine_failure.h"
#include "common/uuid.h"
#include "rules/registry.h"
#include "scan/staleness.h"
#include "storage/preferences_store.h"

namespace mvengine::cleanup {

namespace {

using failure::fail;

// Only plans that no run has claimed may make room for a new one; `store_plan` picks the oldest of
// these.
bool evictable(const StoredPlan& plan) noexcept {
    return std::holds_alternative<StatePlanned>(plan.state) || std::holds_alternative<StateConfirmed>(plan.state);
}

// Covers a claimed plan as well, although its run may not have begun. Such a plan can be neither
// confirmed again nor released.
bool running(const StoredPlan& plan) noexcept {
    return std::holds_alternative<StateClaimed>(plan.state) || std::holds_alternative<StateSpent>(plan.state);
}

// Drops the plan for good, also for a later rollback of its admission.
void drop_plan(Plans& plans, const std::string& planId, const StoredPlan& plan) {
    // The caller holds the table's lock. The flag is shared by all copies of the plan, so the copy
    // inside an admission's rollback sees it too and does not put the plan back.
    plan.dropped->store(true, std::memory_order_seq_cst);
    const auto found = plans.plans.find(planId);
    // The table may hold a newer plan under this id by now; the sequence number limits the erase
    // to the one that was meant.
    if (found != plans.plans.end() && found->second.sequence == plan.sequence) plans.plans.erase(found);
}

// Removes a spent plan from the table when its run ends, however it ends.
class SpentPlan {
public:
    SpentPlan(Plans& plans, std::string planId, std::uint64_t sequence)
        : plans_(plans), planId_(std::move(planId)), sequence_(sequence) {}
    SpentPlan(const SpentPlan&) = delete;
    SpentPlan& operator=(const SpentPlan&) = delete;
    // Takes the table's lock itself, so guards taken during the run have to end first. In
    // `execute` they live in inner blocks for that reason.
    ~SpentPlan() { remove_plan(plans_, planId_, sequence_); }

private:
    Plans& plans_;
    std::string planId_;
    std::uint64_t sequence_;
};

// A rule of the registry as the executor holds it; the registry's rules are
// static values, so nothing is owned.
std::shared_ptr<const rules::CleaningRule> registered(const rules::CleaningRule* rule) {
    // The aliasing constructor with an empty owner gives a pointer to the rule with no reference
    // count, so nothing is ever deleted through it. An unknown rule would come out as a null
    // pointer.
    return std::shared_ptr<const rules::CleaningRule>(std::shared_ptr<const rules::CleaningRule>(), rule);
}

// Expects that `rules_registered` has passed for the plan, or the rule pointer could be null. The
// last line relies on there being no fourth kind of authority: `std::get` throws for any other.
execute::ExecAuthority exec_authority(const StoredAuthority& authority) {
    if (const auto* byRule = std::get_if<AuthorityRule>(&authority)) {
        return execute::ExecAuthorityRule{registered(rules::rule_by_id(byRule->ruleId))};
    }
    if (const auto* selected = std::get_if<AuthoritySelected>(&authority)) {
        return execute::ExecAuthoritySelected{selected->source};
    }
    return execute::ExecAuthorityDuplicateCopy{std::get<AuthorityDuplicateCopy>(authority).keeper};
}

// Only items held by a rule are looked up; the other kinds pass. One missing rule fails the whole
// plan, so no part of it runs.
bool rules_registered(const StoredPlanData& data) {
    return std::all_of(data.items.begin(), data.items.end(), [](const StoredItem& item) {
        const auto* byRule = std::get_if<AuthorityRule>(&item.authority);
        return !byRule || rules::rule_by_id(byRule->ruleId) != nullptr;
    });
}

// The scan is young enough to act on: it completed, the clock is not behind
// its completion, and less than the stale-days window has passed since.
bool fresh(std::optional<std::int64_t> completedAt, std::uint64_t now, std::uint32_t staleDays) {
    // A missing or negative completion time is never fresh. Ruling out negatives here also keeps
    // the conversion to unsigned from turning them into huge values.
    if (!completedAt || *completedAt < 0) return false;
    const auto completed = static_cast<std::uint64_t>(*completedAt);
    // The first comparison keeps the unsigned subtraction from wrapping. With completion at 1000
    // and a threshold of 100 seconds, a clock at 1099 is fresh, 1100 is stale, and 900 is refused
    // as well.
    return now >= completed && now - completed < staleness::threshold_secs(staleDays);
}

}  // namespace

// --- The table's shared steps -----------------------------------------------------------

EngineResult<void> store_plan(Plans& plans, const std::string& planId, std::shared_ptr<const StoredPlanData> data) {
    // This waits for the lock, while `prepare_admission` and its claim only try it. A lock whose
    // earlier holder failed is still acquired, hence the separate `failed` test.
    auto guard = plans.mutex.lock();
    if (plans.mutex.failed()) return fail(EngineError::InvalidPlan);
    while (plans.plans.size() >= maxStoredPlans) {
        auto oldest = plans.plans.end();
        // The lowest sequence number among the evictable plans is the oldest. With a claimed plan
        // 2 and planned ones 4 and 5, number 4 goes; if all are claimed or spent, the new plan is
        // refused.
        for (auto at = plans.plans.begin(); at != plans.plans.end(); ++at) {
            if (evictable(at->second) && (oldest == plans.plans.end() || at->second.sequence < oldest->second.sequence))
                oldest = at;
        }
        if (oldest == plans.plans.end()) return fail(EngineError::ResourceLimit);
        plans.plans.erase(oldest);
    }
    // Raised only once there is room, so a refused plan uses up no number.
    ++plans.sequence;
    // The stop and dropped flags are new objects for each stored plan, so signals meant for an
    // earlier plan under the same id cannot reach this one.
    plans.plans.insert_or_assign(planId, StoredPlan{.state = StatePlanned{},
                                                    .data = std::move(data),
                                                    .stop = std::make_shared<std::atomic<bool>>(false),
                                                    .sequence = plans.sequence,
                                                    .dropped = std::make_shared<std::atomic<bool>>(false)});
    return {};
}

// Hands out a copy so that the caller can do slow checks without the lock. The copy goes out of
// date at once, so a caller that wants to change the entry must look it up again and compare the
// sequence number.
EngineResult<StoredPlan> plan_to_check(Plans& plans, const std::string& planId) {
    auto guard = plans.mutex.lock();
    if (plans.mutex.failed()) return fail(EngineError::InvalidPlan);
    const auto found = plans.plans.find(planId);
    if (found == plans.plans.end() || running(found->second)) return fail(EngineError::InvalidPlan);
    return found->second;
}

EngineResult<void> check_session(Plans& plans, const SessionAccess& sessions, const std::string& planId,
                                 const StoredPlan& plan) {
    const EngineResult<bool> cancelled = sessions.cancelled(plan.data->sessionId);
    // Only a session known to be live lets the plan stay. A cancelled session and a failed lookup
    // both drop it, and differ only in the error returned.
    if (cancelled && !*cancelled) return {};
    // The session was asked without the lock, which is taken only for the removal. A plan stored
    // under this id meanwhile is left alone, since `drop_plan` compares sequence numbers.
    auto guard = plans.mutex.lock();
    drop_plan(plans, planId, plan);
    return fail(cancelled ? EngineError::InvalidSession : cancelled.error());
}

EngineResult<std::vector<std::string>> guarded_exclusions(const std::string& home,
                                                          const std::vector<std::string>& sessionExclusions) {
    auto saved = preferences_store::saved_exclusions_now(home);
    // Falling back to the session's list alone would hide saved locations from the caller, so
    // unreadable ones are an error and each caller decides what that means.
    if (!saved) return fail(EngineError::ExclusionsUnreadable);
    std::vector<std::string> exclusions = sessionExclusions;
    for (const RememberedLocation& location : *saved) {
        // The session's entries come first and saved ones are added only if the same text is not
        // there yet: [a, b] with saved [b, c] gives [a, b, c].
        if (std::find(exclusions.begin(), exclusions.end(), location.path) == exclusions.end())
            exclusions.push_back(location.path);
    }
    return exclusions;
}

// Does not test whether an earlier holder of the lock failed: the entry has to go in that case
// too, or a finished run would keep its place in the table.
void remove_plan(Plans& plans, const std::string& planId, std::uint64_t sequence) {
    auto guard = plans.mutex.lock();
    const auto found = plans.plans.find(planId);
    if (found != plans.plans.end() && found->second.sequence == sequence) plans.plans.erase(found);
}

// --- Confirming ---------------------------------------------------------------------------

std::uint32_t stale_days(const CleanupConfig& config) {
    // Each step that fails, from finding the home to loading the file, leads to the default
    // window, so unreadable preferences never prevent a confirmation by themselves.
    auto home = config.account_home();
    if (!home) return defaultStaleDays;
    auto store = preferences_store::in_account_home(*home);
    if (!store) return defaultStaleDays;
    auto loaded = preferences_store::load(*store->impl());
    if (!loaded) return defaultStaleDays;
    return loaded->preferences.staleDays;
}

EngineResult<CleanupConfirmation> confirm(Plans& plans, const CleanupConfig& config, const SessionAccess& sessions,
                                          const std::string& planId) {
    // The session, the age of the scan and the items are checked on a copy without holding the
    // lock. The cheaper checks come first, and `changed_items` is reached only for a live session
    // and a fresh scan.
    auto stored = plan_to_check(plans, planId);
    if (!stored) return fail(stored.error());
    if (auto live = check_session(plans, sessions, planId, *stored); !live) return fail(live.error());
    auto completedAt = sessions.completed_at(stored->data->sessionId);
    if (!completedAt) return fail(completedAt.error());
    if (!fresh(*completedAt, config.now_secs(), stale_days(config))) return fail(EngineError::StaleScan);
    if (!changed_items(*stored->data).empty()) return fail(EngineError::PlanChanged);

    auto guard = plans.mutex.lock();
    if (plans.mutex.failed()) return fail(EngineError::InvalidPlan);
    const auto found = plans.plans.find(planId);
    // While the checks ran, the plan may have been evicted, replaced under the same id or claimed
    // by a run. The sequence number shows that the entry is still the one that was checked.
    if (found == plans.plans.end() || found->second.sequence != stored->sequence || running(found->second))
        return fail(EngineError::InvalidPlan);
    Token token = std::make_shared<const std::string>(uuid::random_text());
    // Any earlier confirmation is overwritten, so its token no longer works. No check follows this
    // line, so a refused call leaves the state as it was.
    found->second.state = StateConfirmed{token};
    const StoredPlanData& data = *found->second.data;
    // The count is capped at the 32-bit maximum and not cut off, so a huge plan can never be shown
    // as a small one.
    return CleanupConfirmation{
        .planId = planId,
        .token = *token,
        .itemCount = static_cast<std::uint32_t>(
            std::min<std::size_t>(data.items.size(), std::numeric_limits<std::uint32_t>::max())),
        .totalBytes = data.totalBytes};
}

// --- Admission ------------------------------------------------------------------------------

EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(const std::shared_ptr<Plans>& plans,
                                                                      const std::string& planId,
                                                                      const std::string& token) {
    // Only tries the lock, so a caller that starts a run gets `Busy` and does not wait behind
    // another call.
    auto [tried, guard] = plans->mutex.try_lock();
    if (tried != PoisonableMutex::TryResult::Acquired) return fail(EngineError::Busy);
    const auto found = plans->plans.find(planId);
    if (found == plans->plans.end()) return fail(EngineError::InvalidPlan);
    const auto* confirmed = std::get_if<StateConfirmed>(&found->second.state);
    if (!confirmed || *confirmed->token != token) return fail(EngineError::NotConfirmed);
    // Taken while the plan is confirmed and the lock is held, so it is the state that a rollback
    // brings back. Nothing in the table changes until the claim runs.
    const StoredPlan copy = found->second;
    // Keeping the token alive matters for the claim's pointer comparison: as long as it is held,
    // no newer token can get the same address.
    const Token held = confirmed->token;

    auto claim = [plans, planId, held, sequence = copy.sequence, stop = copy.stop]() -> EngineResult<void> {
        auto [claimTried, claimGuard] = plans->mutex.try_lock();
        if (claimTried != PoisonableMutex::TryResult::Acquired) return fail(EngineError::Busy);
        const auto stored = plans->plans.find(planId);
        if (stored == plans->plans.end()) return fail(EngineError::InvalidPlan);
        StoredPlan& plan = stored->second;
        const auto* current = std::get_if<StateConfirmed>(&plan.state);
        // The very token of the admission, not only equal text: a plan
        // confirmed again since holds a new one.
        if (plan.sequence != sequence || plan.stop != stop || !current || current->token != held)
            return fail(EngineError::NotConfirmed);
        // The confirmation is kept inside the claimed state, because the run still has to check
        // the token. A second claim finds no confirmed state and is refused.
        plan.state = StateClaimed{*current};
        return {};
    };
    auto restore = [plans, planId, copy]() noexcept {
        // A plan that was dropped, for instance because its session had been cancelled, must not
        // return to the table through the rollback of its admission.
        if (copy.dropped->load(std::memory_order_seq_cst)) return;
        try {
            auto restoreGuard = plans->mutex.lock();
            // Replaces whatever is stored under the id, including a claimed or spent entry, with
            // the confirmed copy and its original token and sequence number.
            plans->plans.insert_or_assign(planId, copy);
        } catch (...) {
            // Left out, the plan stays spent: it cannot run again, the safe side.
        }
    };
    // The operation id comes from the plan's data and is separate from the plan id under which the
    // table stores it.
    return mutation_lifecycle::PreparedAdmission{.operationId = copy.data->operationId,
                                                 .stopFlag = copy.stop,
                                                 .claim = std::move(claim),
                                                 .restore = std::move(restore)};
}

// --- The run -----------------------------------------------------------------------------------

EngineResult<CleanupResult> execute(Plans& plans, JournalSlot& journal, const CleanupConfig& config,
                                    const SessionAccess& sessions, const std::string& planId,
                                    const std::string& token, std::shared_ptr<journal::RunningOperation> observer) {
    // Filled under the lock and used after it is released, so the long run never blocks the table.
    StoredPlan plan;
    {
        auto guard = plans.mutex.lock();
        if (plans.mutex.failed()) return fail(EngineError::InvalidPlan);
        const auto found = plans.plans.find(planId);
        if (found == plans.plans.end()) return fail(EngineError::InvalidPlan);
        StoredPlan& stored = found->second;
        if (const auto* claimed = std::get_if<StateClaimed>(&stored.state)) stored.state = claimed->held;
        const auto* confirmed = std::get_if<StateConfirmed>(&stored.state);
        // A second call with the same token ends here: the first one has left the plan spent,
        // which is not a confirmed state.
        if (!confirmed || *confirmed->token != token) return fail(EngineError::NotConfirmed);

        // Asked under the lock this time, so that no other call can change the entry between this
        // answer and the mark that spends it.
        const EngineResult<bool> cancelled = sessions.cancelled(stored.data->sessionId);
        if (!cancelled || *cancelled) {
            // `stored` refers to the entry that `drop_plan` erases, so a copy is handed over in
            // its place.
            const StoredPlan dropped = stored;
            drop_plan(plans, planId, dropped);
            return fail(cancelled ? EngineError::InvalidSession : cancelled.error());
        }
        // Has to come before the items are built, since `exec_authority` looks the rules up again
        // without testing the result.
        if (!rules_registered(*stored.data)) {
            const StoredPlan dropped = stored;
            drop_plan(plans, planId, dropped);
            return fail(EngineError::InvalidPlan);
        }
        stored.state = StateSpent{};
        // Copied after the state change. The copy shares the stop flag with the entry left in the
        // table, which is how `cancel` reaches a run in progress.
        plan = stored;
    }
    // From here on every way out removes the entry, also the errors below, so a run that fails
    // early still uses up its confirmation.
    const SpentPlan spent(plans, planId, plan.sequence);
    // Valid for the whole run, since `plan` keeps the data alive even if the table entry
    // disappears.
    const StoredPlanData& data = *plan.data;

    const protect::DenyList denyList(data.home);
    std::vector<execute::ExecItem> items;
    items.reserve(data.items.size());
    for (const StoredItem& item : data.items) {
        items.push_back(execute::ExecItem{.id = item.id, .entry = item.entry, .authority = exec_authority(item.authority)});
    }

    // Declared outside the block because the context keeps a pointer to it until the run returns.
    // It stays empty when no list of running apps was set, and the run then gets a null pointer.
    std::optional<in_use::RunningAppGate> gate;
    {
        auto guard = plans.mutex.lock();
        if (plans.mutex.failed()) return fail(EngineError::InvalidPlan);
        if (plans.runningApps) gate.emplace(*plans.runningApps);
    }

    if (!config.mover) return fail(EngineError::Unsupported);
    // Read again as the run starts: an exclusion saved while the plan waited
    // for its confirmation keeps its items where they are. When the saved
    // ones cannot be read, the run moves nothing and says so for each item.
    auto exclusions = guarded_exclusions(data.home, data.exclusions);
    // Moving the list out leaves `exclusions` engaged, so `has_value` below still tells whether
    // the saved ones were read. If they were not, the plan's own list stands in and
    // `exclusions_known` is false.
    const execute::ExecContext context{.home = data.home,
                                       .deny_list = denyList,
                                       .exclusions = exclusions ? std::move(*exclusions) : data.exclusions,
                                       .mover = *config.mover,
                                       .stop = *plan.stop,
                                       .in_use = gate ? &*gate : nullptr,
                                       .exclusions_known = exclusions.has_value()};
    const JournalledRun run{.operation_id = data.operationId,
                            .kind = OperationKind::Cleanup,
                            .observer = std::move(observer)};
    AccountedRun done = execute_cleanup_items(journal, config, run, context, items);

    CleanupResult result;
    result.planId = planId;
    result.operationId = data.operationId;
    result.sessionId = data.sessionId;
    result.items = std::move(done.run.results);
    result.accounting = std::move(done.accounting);
    return result;
}

EngineResult<void> cancel(Plans& plans, const std::string& planId) {
    auto guard = plans.mutex.lock();
    if (plans.mutex.failed()) return fail(EngineError::InvalidPlan);
    const auto found = plans.plans.find(planId);
    if (found == plans.plans.end()) return fail(EngineError::InvalidPlan);
    // Only raises the flag and leaves the state alone, so it works for a waiting plan as well as a
    // running one. Nothing here lowers it again.
    found->second.stop->store(true, std::memory_order_seq_cst);
    return {};
}

EngineResult<void> release(Plans& plans, const std::string& planId) {
    auto guard = plans.mutex.lock();
    if (plans.mutex.failed()) return fail(EngineError::InvalidPlan);
    const auto found = plans.plans.find(planId);
    // Releasing an unknown plan succeeds, so a repeated release, or one that comes after the run
    // has removed the plan, is not an error.
    if (found == plans.plans.end()) return {};
    if (running(found->second)) return fail(EngineError::Busy);
    plans.plans.erase(found);
    return {};
}

EngineResult<void> set_running_apps(Plans& plans, std::optional<std::vector<std::string>> bundleIds) {
    auto guard = plans.mutex.lock();
    if (plans.mutex.failed()) return fail(EngineError::InvalidPlan);
    // Replaces the whole list; passing no value clears it, after which a run gets no gate. An
    // empty list is different: it still creates a gate.
    plans.runningApps = std::move(bundleIds);
    return {};
}

}  // namespace mvengine::cleanup
