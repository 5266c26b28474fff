// The engine's uninstall operations and their plan registry.
#include "apps/uninstall_bridge.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "apps/apps_bridge.h"
#include "cleanup/journalled_run.h"
#include "cleanup/stored_plans.h"
#include "cleanup/uninstall_run.h"
#include "common/utf8.h"
#include "common/uuid.h"

namespace mvengine::uninstall_bridge {

namespace {

using Lock = PoisonableMutex::TryResult;
using uninstall::UninstallPlan;

// The bare `std::unexpected` converts to an `EngineResult` of whatever value type the caller
// returns, so one helper serves every early exit here.
std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

// The shared test for "hands off": `store` skips such entries when evicting, `confirm` refuses
// them and `release` passes this test on. A state added to the variant counts as idle, and so
// evictable, until it is listed here.
bool owned_by_a_run(const UninstallPlans::State& state) {
    return std::holds_alternative<UninstallPlans::Prepared>(state) ||
           std::holds_alternative<UninstallPlans::Executing>(state);
}

std::optional<std::vector<leftovers::RunningApp>> running_apps(
    const std::optional<std::vector<RunningAppInput>>& running) {
    // An absent list stays absent and does not become an empty one, so the receiver can still tell
    // "not known" from "nothing is running".
    if (!running) return std::nullopt;
    std::vector<leftovers::RunningApp> apps;
    apps.reserve(running->size());
    for (const RunningAppInput& app : *running) apps.push_back({app.bundleId, app.name});
    return apps;
}

// `index` must be the item's position in `plan.related`. The id is derived from it alone, and
// `selection_valid` and `selected_items` derive the same ids again later, so the list's order is
// part of the contract with the host.
UninstallRelatedRow row_of(const uninstall::RelatedItem& item, std::size_t index) {
    // Several bases fold into two output fields. An exact bundle id gives BundleId and Confirmed,
    // a name match gives Name and Possible, and any other basis gives BundleId and Possible.
    const bool exact = item.basis == uninstall::RelatedBasis::ExactBundleId;
    return UninstallRelatedRow{
        .itemId = uninstall::related_id(index),
        .displayPath = utf8::decode_lossy(item.path),
        .location = std::string(leftovers::folder_name(item.location)),
        .basis = item.basis == uninstall::RelatedBasis::Name ? AppsLeftoverBasis::Name : AppsLeftoverBasis::BundleId,
        .confidence = exact ? AppsLeftoverConfidence::Confirmed : AppsLeftoverConfidence::Possible,
        .allocatedBytes = item.allocated_bytes,
        .isFolder = item.is_folder,
        .preselected = item.preselected,
    };
}

// The application of the row id: the only inventory entry that has it.
std::optional<std::string> bundle_path_of(const std::vector<leftovers::AppRoot>& roots, const std::string& appId) {
    apps::SystemFs fs;
    // The inventory is built anew on each call, so a row id from an earlier listing is matched
    // against what is installed now. No match leaves the result empty, which `plan` reports as
    // NotInstalled.
    const leftovers::AppInventory inventory = leftovers::build_inventory(fs, roots);
    std::optional<std::string> found;
    for (const leftovers::InstalledApp& app : inventory.apps) {
        if (apps_bridge::app_row_id(app.bundle_id, app.location) != appId) continue;
        if (found) return std::nullopt;  // two installs share it: neither is meant
        found = app.path;
    }
    // Returned only after the whole inventory has been walked; stopping at the first match would
    // miss a second install with the same row id.
    return found;
}

// Stores the plan, making room by evicting the oldest idle plan.
EngineResult<void> store(UninstallPlans& plans, std::shared_ptr<const UninstallPlan> plan) {
    auto [locked, guard] = plans.mutex.try_lock();
    if (locked != Lock::Acquired) return fail(EngineError::Busy);
    // The number is taken before room is made, so a store that then fails with `ResourceLimit`
    // still uses one up. Gaps are harmless: the numbers only order entries by age and tell apart
    // two entries stored under the same id.
    const std::uint64_t sequence = ++plans.sequence;
    // With the limit of 4 and idle plans numbered 5, 6 and 7 beside a prepared plan numbered 3,
    // the new plan pushes out number 5: number 3 is older but belongs to a run.
    while (plans.plans.size() >= planLimit) {
        auto oldest = plans.plans.end();
        for (auto entry = plans.plans.begin(); entry != plans.plans.end(); ++entry) {
            if (owned_by_a_run(entry->second.state)) continue;
            if (oldest == plans.plans.end() || entry->second.sequence < oldest->second.sequence) oldest = entry;
        }
        // No candidate means that every stored plan belongs to a run. Without this exit the erase
        // below would be given the end iterator.
        if (oldest == plans.plans.end()) return fail(EngineError::ResourceLimit);
        plans.plans.erase(oldest);
    }
    // Copied out first because `plan` is moved into the entry by the same call that needs the key.
    const std::string planId = plan->plan_id;
    // Each entry gets its own stop flag object. The flag's address, not only its value, matters
    // later: a claim compares it to recognise the entry it was prepared from.
    plans.plans.insert_or_assign(planId, UninstallPlans::Stored{.state = UninstallPlans::Planned{},
                                                                .stop = std::make_shared<std::atomic<bool>>(false),
                                                                .plan = std::move(plan),
                                                                .sequence = sequence});
    return {};
}

// Each selected id is one the plan issued, and none repeats.
bool selection_valid(const std::vector<std::string>& selected, std::size_t relatedCount) {
    // A plan without related items accepts only an empty selection. With related items an empty
    // selection is valid too and means the bundle alone.
    if (relatedCount == 0) return selected.empty();
    std::unordered_set<std::string> valid;
    for (std::size_t index = 0; index < relatedCount; ++index) valid.insert(uninstall::related_id(index));
    std::unordered_set<std::string> seen;
    // With two related items, selecting the second id twice passes the first time and fails the
    // second, because `insert` reports that the id is already in `seen`. The membership test comes
    // first, so unknown ids never reach `seen`.
    return std::all_of(selected.begin(), selected.end(), [&](const std::string& id) {
        return valid.contains(id) && seen.insert(id).second;
    });
}

// Runs when an admission is claimed, some time after `prepare_admission` let go of the lock. In
// between the plan may have been evicted, released or confirmed again, so everything is looked up
// and compared afresh.
EngineResult<void> claim_prepared_admission(UninstallPlans& plans, const std::string& planId,
                                            std::uint64_t sequence, const mutation_lifecycle::StopFlag& stop,
                                            const std::shared_ptr<const std::string>& token,
                                            std::shared_ptr<const UninstallPlans::Confirmed>& prepared) {
    auto [locked, guard] = plans.mutex.try_lock();
    if (locked != Lock::Acquired) return fail(EngineError::Busy);
    const auto found = plans.plans.find(planId);
    if (found == plans.plans.end()) return fail(EngineError::InvalidPlan);
    UninstallPlans::Stored& stored = found->second;
    // This points into `stored.state`, so it is valid only until the state is assigned below.
    const auto* confirmed = std::get_if<UninstallPlans::Confirmed>(&stored.state);
    // The very entry and token that were prepared (not a token of a later
    // confirmation), and the prepared state not claimed yet.
    if (confirmed == nullptr || stored.sequence != sequence || stored.stop != stop || confirmed->token != token ||
        !prepared) {
        return fail(EngineError::NotConfirmed);
    }
    // The move empties the caller's `prepared`, which all copies of the claim closure share. A
    // second claim of the same admission therefore finds it null and gets `NotConfirmed`, even
    // after a rollback has made the entry confirmed again.
    stored.state = UninstallPlans::Prepared{std::move(prepared)};
    return {};
}

// Removes the plan a run took, however the run ends; waits for the lock,
// also when its holder failed.
class Spent {
public:
    Spent(UninstallPlans& plans, std::string planId, std::uint64_t sequence)
        : plans_(plans), planId_(std::move(planId)), sequence_(sequence) {}
    // Giving up on a held lock is no option here: the entry would stay Executing, a state that
    // `store` does not evict, and would occupy one of the few places for good.
    ~Spent() {
        auto guard = plans_.mutex.lock();
        const auto found = plans_.plans.find(planId_);
        // The sequence number keeps this from erasing a different plan that has since been stored
        // under the same id.
        if (found != plans_.plans.end() && found->second.sequence == sequence_) plans_.plans.erase(found);
    }
    // A copy would remove the entry as soon as the copy died, while the run was still going on.
    Spent(const Spent&) = delete;
    Spent& operator=(const Spent&) = delete;

private:
    // Held by reference, so the registry must outlive the run. `UninstallExecutor` sees to that
    // through its shared pointer.
    UninstallPlans& plans_;
    std::string planId_;
    std::uint64_t sequence_;
};

// What a run took out of the registry.
struct Taken {
    // Can be null if the entry had no plan left to give; `execute` tests it before use.
    std::shared_ptr<const UninstallPlan> plan;
    UninstallPlans::Confirmed confirmed;
    // The same flag object as in the registry entry, so a stop raised through the entry is seen by
    // the run.
    mutation_lifecycle::StopFlag stop;
    std::uint64_t sequence = 0;
};

// The single point where a plan passes from the registry to a run. The token check and the change
// to Executing happen under one lock, so of two calls with the same token only one can succeed.
EngineResult<Taken> take(UninstallPlans& plans, const std::string& planId, const std::string& token) {
    auto [locked, guard] = plans.mutex.try_lock();
    if (locked != Lock::Acquired) return fail(EngineError::Busy);
    const auto found = plans.plans.find(planId);
    if (found == plans.plans.end()) return fail(EngineError::InvalidPlan);
    UninstallPlans::Stored& stored = found->second;
    if (auto* prepared = std::get_if<UninstallPlans::Prepared>(&stored.state)) {
        // Copied into a local first, because assigning `stored.state` destroys the Prepared value
        // that `from` belongs to. After this step a claimed plan and one that is merely confirmed
        // go through the same token check.
        UninstallPlans::Confirmed unwrapped = *prepared->from;
        stored.state = std::move(unwrapped);
    }
    const auto* confirmed = std::get_if<UninstallPlans::Confirmed>(&stored.state);
    // Compared by text, since the caller brings a string; `claim_prepared_admission` compares the
    // pointers instead.
    if (confirmed == nullptr || *confirmed->token != token) return fail(EngineError::NotConfirmed);
    // `confirmed` points into the state replaced on the next line, so its contents are copied out
    // before that.
    Taken taken{.plan = nullptr, .confirmed = *confirmed, .stop = stored.stop, .sequence = stored.sequence};
    stored.state = UninstallPlans::Executing{};
    // The entry stays behind without its plan, so that the stop flag can still be found by plan id
    // until `Spent` erases it.
    taken.plan = std::exchange(stored.plan, nullptr);
    return taken;
}

// The selected related items in the plan's order, each with its entry.
EngineResult<std::vector<execute::UninstallRelated>> selected_items(const UninstallPlan& plan,
                                                                    const std::vector<std::string>& selected) {
    // Walking the plan and not the selection gives the run a fixed order. If the host selects the
    // ids of items 2 and 0, item 0 still comes first.
    const std::unordered_set<std::string> wanted(selected.begin(), selected.end());
    std::vector<execute::UninstallRelated> items;
    for (std::size_t index = 0; index < plan.related.size(); ++index) {
        std::string id = uninstall::related_id(index);
        if (!wanted.contains(id)) continue;
        std::optional<plan::PlanEntry> entry = plan.related_entry(plan.related[index].path);
        // One selected item without an entry fails the whole call, before the journal or the disk
        // is touched by the run.
        if (!entry) return fail(EngineError::InvalidPlan);
        items.push_back(execute::UninstallRelated{std::move(id), std::move(*entry)});
    }
    return items;
}

EngineResult<UninstallResult> run_taken(const Taken& taken, cleanup::JournalSlot& slot,
                                        const cleanup::CleanupConfig& config, const SurroundingsSource& source,
                                        const std::optional<std::vector<RunningAppInput>>& running,
                                        std::shared_ptr<journal::RunningOperation> observer) {
    const UninstallPlan& plan = *taken.plan;
    // Read again rather than kept from planning, so folders and exclusions that changed while the
    // plan waited count for this run. A failure here ends the run before anything moves, and the
    // plan is spent all the same.
    auto surroundings = source();
    if (!surroundings) return fail(surroundings.error());

    std::optional<std::vector<std::string>> runningIds;
    if (running) {
        // Engaged even for an empty list, which keeps "nothing is running" distinct from "not
        // known" for the run.
        runningIds.emplace();
        for (const RunningAppInput& app : *running) runningIds->push_back(app.bundleId);
    }
    apps::SystemFs fs;
    // A failed gate does not return early. `blocked` goes into the run as a flag and into the
    // result as the reason, so the caller gets a result and not an error.
    const std::optional<UninstallBlock> blocked =
        uninstall::recheck(fs, surroundings->home, surroundings->roots, running_apps(running),
                           surroundings->exclusions, *taken.confirmed.bundle, plan.withheld);

    std::optional<plan::PlanEntry> bundle = plan.bundle_entry();
    if (!bundle) return fail(EngineError::InvalidPlan);
    auto related = selected_items(plan, *taken.confirmed.selected);
    if (!related) return fail(related.error());

    const uninstall::AppBundleToken& token = *taken.confirmed.bundle;
    // The plan id doubles as the operation id, here and in the result, so one id leads from the
    // plan to its journalled operation.
    const cleanup::UninstallRun run{
        .operation_id = plan.plan_id,
        .token = execute::BundleToken{plan.bundle_id, token.bundle_path, token.bundle_identity},
        .expected_bundle_id = plan.bundle_id,
        .bundle = std::move(*bundle),
        .related = std::move(*related),
        .blocked = blocked.has_value(),
        .running_bundle_ids = std::move(runningIds),
        .exclusions = surroundings->exclusions,
        .stop = taken.stop,
        .observer = std::move(observer),
    };
    auto ran = cleanup::run_uninstall(slot, config, run);
    if (!ran) return fail(ran.error());
    // `journalErrors` is capped, not truncated: 4294967296 errors would become 0 in 32 bits, which
    // reads as none, and are reported as 4294967295.
    return UninstallResult{
        .planId = plan.plan_id,
        .operationId = plan.plan_id,
        .blocked = blocked,
        .items = std::move(ran->results),
        .movedAllocation = std::move(ran->moved_allocation),
        .journalErrors = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(ran->journal_errors, std::numeric_limits<std::uint32_t>::max())),
    };
}

}  // namespace

// ---------------------------------------------------------------- planning

UninstallPlanInfo plan_info(const UninstallPlan& plan) {
    // The display path is decoded with replacement of invalid bytes and may not name the real
    // file. It is for showing only; the run takes its paths from the plan and the confirmed bundle
    // token.
    UninstallPlanInfo info{.planId = plan.plan_id,
                           .appName = plan.app_name,
                           .bundleId = plan.bundle_id,
                           .bundleDisplayPath = utf8::decode_lossy(plan.bundle_path),
                           .bundleBytes = plan.bundle_bytes,
                           .related = {},
                           .totalBytes = plan.total_bytes(),
                           .preselectedBytes = plan.preselected_bytes(),
                           .relatedWithheldForOtherInstall = plan.withheld};
    info.related.reserve(plan.related.size());
    for (std::size_t index = 0; index < plan.related.size(); ++index) {
        info.related.push_back(row_of(plan.related[index], index));
    }
    return info;
}

EngineResult<UninstallPlanResult> plan(UninstallPlans& plans, const SurroundingsSource& surroundings,
                                       const std::string& appId,
                                       const std::optional<std::vector<RunningAppInput>>& running) {
    // All the disk work, from the surroundings to the finished plan, is done before `store` takes
    // the lock.
    auto found = surroundings();
    if (!found) return fail(found.error());
    const std::optional<std::string> bundlePath = bundle_path_of(found->roots, appId);
    if (!bundlePath) return UninstallPlanResultBlocked{UninstallBlock::NotInstalled};

    apps::SystemFs fs;
    uninstall::PlanOutcome planned = uninstall::plan_uninstall(fs, found->home, found->roots, running_apps(running),
                                                               found->exclusions, *bundlePath);
    // A gate that refuses is an ordinary answer for the host, so it is returned as a value; the
    // error channel is left for failures of the engine itself.
    if (!planned) return UninstallPlanResultBlocked{planned.error()};
    // Shared and const, so that the registry, the copies held by an admission and a run can use
    // one plan without locking it.
    auto shared = std::make_shared<const UninstallPlan>(std::move(*planned));
    // Built before `shared` is moved into the registry. If storing fails, the record is dropped
    // with it, so the host never sees a plan id that was not registered.
    UninstallPlanInfo info = plan_info(*shared);
    if (auto stored = store(plans, std::move(shared)); !stored) return fail(stored.error());
    return UninstallPlanResultReady{std::move(info)};
}

// ---------------------------------------------------------------- confirmation

EngineResult<UninstallConfirmation> confirm(UninstallPlans& plans, const UninstallAck& ack) {
    auto [locked, guard] = plans.mutex.try_lock();
    if (locked != Lock::Acquired) return fail(EngineError::Busy);
    const auto found = plans.plans.find(ack.planId);
    if (found == plans.plans.end()) return fail(EngineError::InvalidPlan);
    UninstallPlans::Stored& stored = found->second;
    if (owned_by_a_run(stored.state) || !stored.plan) return fail(EngineError::InvalidPlan);
    // Every check stands before the state is assigned, so a refused call leaves an earlier
    // confirmation and its token usable.
    if (!selection_valid(ack.selectedRelatedIds, stored.plan->related.size())) return fail(EngineError::NotConfirmed);
    std::optional<uninstall::AppBundleToken> bundle =
        stored.plan->confirm(ack.planId, ack.bundleBytes, ack.relatedCount);
    if (!bundle) return fail(EngineError::NotConfirmed);

    auto token = std::make_shared<const std::string>(uuid::random_text());
    // Confirming again replaces the token object, so the earlier token stops working, and so does
    // an admission prepared with it that has not been claimed yet.
    stored.state = UninstallPlans::Confirmed{
        .token = token,
        .bundle = std::make_shared<const uninstall::AppBundleToken>(std::move(*bundle)),
        .selected = std::make_shared<const std::vector<std::string>>(ack.selectedRelatedIds)};
    return UninstallConfirmation{.planId = ack.planId, .token = *token};
}

// ---------------------------------------------------------------- admission

EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(const std::shared_ptr<UninstallPlans>& plans,
                                                                      const std::string& planId,
                                                                      const std::string& token) {
    auto [locked, guard] = plans->mutex.try_lock();
    if (locked != Lock::Acquired) return fail(EngineError::Busy);
    const auto found = plans->plans.find(planId);
    if (found == plans->plans.end()) return fail(EngineError::InvalidPlan);
    // A copy, because both closures outlive the lock. It shares the plan, the stop flag and the
    // token with the entry, and `confirmed` below points into this copy, not into the registry.
    const UninstallPlans::Stored copy = found->second;
    const auto* confirmed = std::get_if<UninstallPlans::Confirmed>(&copy.state);
    if (confirmed == nullptr || *confirmed->token != token) return fail(EngineError::NotConfirmed);

    // The prepared state moves into the entry with the claim, once.
    auto prepared = std::make_shared<std::shared_ptr<const UninstallPlans::Confirmed>>(
        std::make_shared<const UninstallPlans::Confirmed>(*confirmed));
    // The closure owns the registry, the token and the stop flag. Holding the last two also makes
    // the pointer comparison reliable: their addresses cannot be reused by newer objects while the
    // claim exists.
    auto claim = [plans, planId, sequence = copy.sequence, stop = copy.stop, held = confirmed->token, prepared] {
        return claim_prepared_admission(*plans, planId, sequence, stop, held, *prepared);
    };
    // Puts the entry back as it was prepared: confirmed with the same token,
    // stop flag and sequence number, in place of whatever is stored.
    auto restore = [plans, planId, copy]() noexcept {
        try {
            // Copied before the lock is taken, so the lock covers only the map update. Both the
            // copy and the insertion can throw, and since the closure is noexcept an escaping
            // exception would end the process.
            UninstallPlans::Stored again = copy;
            auto relock = plans->mutex.lock();
            plans->plans.insert_or_assign(planId, std::move(again));
        } catch (...) {
            // A plan that cannot be put back stays spent: it cannot run again.
        }
    };
    return mutation_lifecycle::PreparedAdmission{
        .operationId = planId, .stopFlag = copy.stop, .claim = std::move(claim), .restore = std::move(restore)};
}

// ---------------------------------------------------------------- the run

EngineResult<UninstallResult> execute(UninstallPlans& plans, cleanup::JournalSlot& slot,
                                      const cleanup::CleanupConfig& config, const SurroundingsSource& surroundings,
                                      const std::string& planId, const std::string& token,
                                      const std::optional<std::vector<RunningAppInput>>& running,
                                      std::shared_ptr<journal::RunningOperation> observer) {
    auto taken = take(plans, planId, token);
    if (!taken) return fail(taken.error());
    // Placed directly after the successful take, so that every return below, including the early
    // errors, removes the entry. A failed take returns before this and leaves the entry in the
    // registry.
    const Spent spent(plans, planId, taken->sequence);
    if (!taken->plan) return fail(EngineError::InvalidPlan);
    return run_taken(*taken, slot, config, surroundings, running, std::move(observer));
}

EngineResult<void> cancel(UninstallPlans& plans, const std::string& planId) {
    return cleanup::cancel_stored_plan(plans, planId);
}

EngineResult<void> release(UninstallPlans& plans, const std::string& planId) {
    return cleanup::release_stored_plan(plans, planId,
                                        [](const UninstallPlans::State& state) { return owned_by_a_run(state); });
}

// ---------------------------------------------------------------- executor

EngineResult<mutation_lifecycle::PreparedAdmission> UninstallExecutor::prepare_admission(
    const mutation_lifecycle::MutationRequest& request) {
    // The namespace must be written out: inside the class the plain name finds this member
    // function. The shared pointer itself is passed on because the admission's closures keep the
    // registry alive.
    return uninstall_bridge::prepare_admission(plans_, request.planId, request.token);
}

EngineResult<MutationFinalResult> UninstallExecutor::run(const mutation_lifecycle::MutationRequest& request,
                                                         mutation_lifecycle::Operation& operation) {
    auto environment = environment_();
    if (!environment) return fail(environment.error());
    // Made from the operation's own shared pointer, so the operation stays alive for as long as
    // the run holds the observer.
    auto running = std::make_shared<cleanup::RunningMutation>(operation.shared_from_this());
    auto result = execute(*plans_, *journal_, environment->config, environment->surroundings, request.planId,
                          request.token, request.running, std::move(running));
    if (!result) return fail(result.error());
    return MutationFinalResultUninstall{std::move(*result)};
}

bool UninstallExecutor::commit_pending() {
    // Waits for the journal, unlike `retry_pending_commit`, which only tries the lock and answers
    // `Busy`.
    cleanup::JournalSlot::Locked slot = journal_->lock();
    return cleanup::commit_pending(slot);
}

EngineResult<void> UninstallExecutor::retry_pending_commit(const std::string& operationId) {
    std::optional<cleanup::JournalSlot::Locked> slot = journal_->try_lock();
    if (!slot) return fail(EngineError::Busy);
    // Any failed retry is reported as `JournalUnavailable`; `Busy` above means that the retry was
    // not attempted at all.
    if (!cleanup::retry_pending_commit(*slot, operationId)) return fail(EngineError::JournalUnavailable);
    return {};
}

}  // namespace mvengine::uninstall_bridge
