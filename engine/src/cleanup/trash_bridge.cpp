// The engine's Trash operations.
#include "cleanup/trash_bridge.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "cleanup/journalled_run.h"
#include "cleanup/stored_plans.h"
#include "common/uuid.h"
#include "platform/opens.h"
#include "platform/services.h"

namespace mvengine::trash_bridge {

namespace {

using Lock = PoisonableMutex::TryResult;

// The unexpected value converts to EngineResult of whatever type the calling function returns, so
// one helper serves them all.
std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

// Clamps before narrowing: a count of 4294967296 becomes 4294967295, where a bare cast would wrap
// it to 0.
std::uint32_t saturated(std::uint64_t count) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// A path that fails the strict check is refused before its status is asked for. A status that
// cannot be read also counts as no directory, so list() adds such a root to its unreadable
// folders.
bool is_directory(const std::string& path) {
    if (!platform::strict_path(path)) return false;
    auto status = platform::status_of_final_name(path);
    return status && status->is_directory();
}

// The confirmed state of a plan that a run may take: a confirmed plan, or
// the confirmed state a claimed one came from.
const TrashPlans::Confirmed* runnable(const TrashPlans::State& state) {
    // The returned pointer points into the state itself, so assigning a new state leaves it
    // dangling. Copy what is needed from it first, as execute() does with the permit.
    if (const auto* confirmed = std::get_if<TrashPlans::Confirmed>(&state)) return confirmed;
    if (const auto* claimed = std::get_if<TrashPlans::Claimed>(&state)) return &claimed->from;
    return nullptr;
}

// confirm() and release() both turn these states away, so the token and the entry stay as they are
// while a run holds the plan.
bool owned_by_a_run(const TrashPlans::State& state) {
    return std::holds_alternative<TrashPlans::Claimed>(state) || std::holds_alternative<TrashPlans::Taken>(state);
}

// The exact complement of owned_by_a_run() over the four states. A new state has to be placed in
// one of the two, or plan() could never evict it while release() would still drop it.
bool evictable(const TrashPlans::State& state) {
    return std::holds_alternative<TrashPlans::Planned>(state) || std::holds_alternative<TrashPlans::Confirmed>(state);
}

// Removes the plan a run took, however the run ends; waits for the lock.
class Spent {
public:
    // Create it only after the state has become Taken: from then on each way out of the run, an
    // early error return or an exception included, erases the plan.
    Spent(TrashPlans& plans, std::string planId, std::uint64_t sequence)
        : plans_(plans), planId_(std::move(planId)), sequence_(sequence) {}
    ~Spent() {
        auto guard = plans_.mutex.lock();
        const auto found = plans_.plans.find(planId_);
        // The sequence tells this registration from another one under the same id: if the entry
        // now carries 7 and the run took 5, the entry stays.
        if (found != plans_.plans.end() && found->second.sequence == sequence_) plans_.plans.erase(found);
    }
    Spent(const Spent&) = delete;
    Spent& operator=(const Spent&) = delete;

private:
    TrashPlans& plans_;
    std::string planId_;
    std::uint64_t sequence_;
};

// Runs later than the preparation, with the lock released in between, so everything is looked up
// and checked again. The plan may since have been evicted, released, confirmed anew or claimed.
EngineResult<void> claim_prepared_admission(TrashPlans& plans, const std::string& planId, std::uint64_t sequence,
                                            const mutation_lifecycle::StopFlag& stop,
                                            const std::shared_ptr<const std::string>& token,
                                            std::atomic<bool>& used) {
    auto [locked, guard] = plans.mutex.try_lock();
    if (locked != Lock::Acquired) return fail(EngineError::Busy);
    const auto found = plans.plans.find(planId);
    if (found == plans.plans.end()) return fail(EngineError::InvalidPlan);
    TrashPlans::Stored& stored = found->second;
    const auto* confirmed = std::get_if<TrashPlans::Confirmed>(&stored.state);
    // The very plan and token that were prepared, not equal ones.
    if (confirmed == nullptr || stored.sequence != sequence || stored.stop != stop || confirmed->token != token ||
        used.exchange(true)) {
        return fail(EngineError::NotConfirmed);
    }
    // Claimed copies the confirmed state before the assignment destroys the alternative that
    // confirmed points into; confirmed must not be used after this line.
    stored.state = TrashPlans::Claimed{*confirmed};
    return {};
}

}  // namespace

// ---------------------------------------------------------------- listing

EngineResult<Listed> list(cleanup::JournalSlot& slot, const cleanup::CleanupConfig& config) {
    auto home = config.account_home();
    if (!home) return fail(EngineError::Unsupported);
    // Without a volumes root the mounted volumes are not even enumerated, and the roots are
    // resolved with an empty list of them.
    const std::vector<std::string> tops = config.volumes_root ? trash_bin::volume_tops() : std::vector<std::string>{};

    Listed listed;
    for (std::string& root : trash_bin::resolve_trash_roots(*home, platform::effective_uid(), tops)) {
        // A root that is no readable directory is counted and left out, so it reaches neither the
        // listing nor the roots that a plan stores for its run.
        if (is_directory(root)) {
            listed.roots.push_back(std::move(root));
        } else {
            ++listed.unreadable_folders;
        }
    }

    std::vector<journal::OperationRecord> operations;
    {
        // The operations are moved out of this block so that the slot is unlocked again before
        // list_trash() reads the folders, which may take long.
        cleanup::JournalSlot::Locked locked = slot.lock();
        auto journal = cleanup::ensure_open(locked, config);
        if (!journal) return fail(journal.error());
        auto read = (*journal)->operations();
        if (!read) return fail(EngineError::JournalUnavailable);
        operations = std::move(*read);
    }

    listed.listing = trash_bin::list_trash(listed.roots, operations);
    // The set counts a folder reported twice once. With one root refused above and the reports A,
    // A and B, the total is 1 + 2 = 3.
    const std::unordered_set<std::string> unreadable(listed.listing.unreadable.begin(),
                                                     listed.listing.unreadable.end());
    listed.unreadable_folders += unreadable.size();
    return listed;
}

EngineResult<TrashSummary> summary(cleanup::JournalSlot& slot, const cleanup::CleanupConfig& config) {
    auto listed = list(slot, config);
    if (!listed) return fail(listed.error());
    const trash_bin::TrashListing& listing = listed->listing;
    return TrashSummary{.oursCount = saturated(listing.ours_count()),
                        .oursBytes = listing.ours_bytes(),
                        .userCount = saturated(listing.user_count()),
                        .unreadableFolders = saturated(listed->unreadable_folders)};
}

// ---------------------------------------------------------------- plans

EngineResult<EmptyTrashPlan> plan(TrashPlans& plans, cleanup::JournalSlot& slot, const cleanup::CleanupConfig& config) {
    // Listing comes before the registry lock is tried, so the lock is not held during disk reads.
    // The price is that a Busy answer below discards a finished listing.
    auto listed = list(slot, config);
    if (!listed) return fail(listed.error());
    // The plan is shared and const: the answer, the later confirmation and the run all work from
    // this one object, without listing the Trash again.
    auto made = std::make_shared<const trash_bin::EmptyPlan>(trash_bin::plan_empty(listed->listing));

    EmptyTrashPlan answer{.planId = made->plan_id,
                          .itemCount = saturated(made->items.size()),
                          .totalBytes = made->total_bytes(),
                          .userCount = saturated(listed->listing.user_count()),
                          .unreadableFolders = saturated(listed->unreadable_folders),
                          .items = {},
                          .heldItems = made->held};
    answer.items.reserve(made->items.size());
    for (const trash_bin::EmptyItem& item : made->items) {
        answer.items.push_back(EmptyTrashItem{item.item_id, item.allocated_bytes, item.folder, item.kept_bytes});
    }

    auto [locked, guard] = plans.mutex.try_lock();
    if (locked != Lock::Acquired) return fail(EngineError::Busy);
    // The number is used up even when no room is found below. Gaps do no harm, since sequences are
    // compared only for order and equality.
    const std::uint64_t sequence = ++plans.sequence;
    // The map has no order, so each round scans it for the lowest evictable sequence. With 3
    // claimed, 4 planned, 5 confirmed and 6 planned, plan 4 goes. It is a loop because a restored
    // admission is inserted without checking the limit, so more than one plan may have to go.
    while (plans.plans.size() >= planLimit) {
        auto oldest = plans.plans.end();
        for (auto entry = plans.plans.begin(); entry != plans.plans.end(); ++entry) {
            if (!evictable(entry->second.state)) continue;
            if (oldest == plans.plans.end() || entry->second.sequence < oldest->second.sequence) oldest = entry;
        }
        if (oldest == plans.plans.end()) return fail(EngineError::ResourceLimit);
        plans.plans.erase(oldest);
    }
    // Everything the run needs is stored with the plan: the roots as listed now, its own stop
    // flag, and a copy of the configuration that does not depend on the caller's object.
    plans.plans.emplace(made->plan_id,
                        TrashPlans::Stored{.state = TrashPlans::Planned{},
                                           .plan = made,
                                           .roots = std::make_shared<const std::vector<std::string>>(listed->roots),
                                           .stop = std::make_shared<std::atomic<bool>>(false),
                                           .sequence = sequence,
                                           .config = std::make_shared<const cleanup::CleanupConfig>(config)});
    return answer;
}

EngineResult<EmptyTrashConfirmation> confirm(TrashPlans& plans, const EmptyTrashAck& ack) {
    auto [locked, guard] = plans.mutex.try_lock();
    if (locked != Lock::Acquired) return fail(EngineError::Busy);
    const auto found = plans.plans.find(ack.planId);
    if (found == plans.plans.end() || owned_by_a_run(found->second.state)) return fail(EngineError::InvalidPlan);
    TrashPlans::Stored& stored = found->second;
    // The permit is obtained before the state is touched, so a refused echo leaves an earlier
    // confirmation and its token valid.
    std::optional<trash_bin::PermanentDeleteToken> permit = stored.plan->confirm(ack);
    if (!permit) return fail(EngineError::PlanChanged);
    // Replacing the token object also invalidates admissions already prepared with the previous
    // one, because their claim compares the pointer.
    auto token = std::make_shared<const std::string>(uuid::random_text());
    stored.state = TrashPlans::Confirmed{
        token, std::make_shared<const trash_bin::PermanentDeleteToken>(std::move(*permit))};
    return EmptyTrashConfirmation{
        .planId = ack.planId, .token = *token, .itemCount = ack.itemCount, .totalBytes = ack.totalBytes};
}

// Takes the registry as a shared pointer because both callbacks keep a copy of it and may be
// called long after this function has returned.
EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(const std::shared_ptr<TrashPlans>& plans,
                                                                      const std::string& planId,
                                                                      const std::string& token) {
    auto [locked, guard] = plans->mutex.try_lock();
    if (locked != Lock::Acquired) return fail(EngineError::Busy);
    const auto found = plans->plans.find(planId);
    if (found == plans->plans.end()) return fail(EngineError::InvalidPlan);
    const TrashPlans::Stored& stored = found->second;
    const auto* confirmed = std::get_if<TrashPlans::Confirmed>(&stored.state);
    // Only the Confirmed state will do here: a plan already claimed by another admission answers
    // NotConfirmed, even with the right token. The text is compared because the caller has nothing
    // else; the claim then compares the object.
    if (confirmed == nullptr || *confirmed->token != token) return fail(EngineError::NotConfirmed);

    // Shared by all copies of the claim callback, so only one of them can succeed. The restore
    // does not reset it: after a rollback a new admission has to be prepared.
    auto used = std::make_shared<std::atomic<bool>>(false);
    auto claim = [plans, planId, sequence = stored.sequence, stop = stored.stop, shared = confirmed->token, used] {
        return claim_prepared_admission(*plans, planId, sequence, stop, shared, *used);
    };
    // Puts the plan back as it was prepared: confirmed with the same token.
    auto restore = [plans, planId, back = stored]() noexcept {
        try {
            TrashPlans::Stored again = back;
            // Waits instead of trying: a busy lock would otherwise lose the plan. The copy is made
            // beforehand to keep the locked part short.
            auto relock = plans->mutex.lock();
            // Covers both cases: an entry that is still there, claimed, is overwritten, and one
            // that has gone is inserted again.
            plans->plans.insert_or_assign(planId, std::move(again));
        } catch (...) {
            // A plan that cannot be put back stays spent: it cannot run again.
        }
    };
    return mutation_lifecycle::PreparedAdmission{
        .operationId = planId, .stopFlag = stored.stop, .claim = std::move(claim), .restore = std::move(restore)};
}

EngineResult<EmptyTrashResult> execute(TrashPlans& plans, cleanup::JournalSlot& slot, const std::string& planId,
                                       const std::string& token,
                                       std::shared_ptr<journal::RunningOperation> observer) {
    TrashPlans::Stored taken;
    std::shared_ptr<const trash_bin::PermanentDeleteToken> permit;
    {
        // The worker waits for the lock rather than failing a confirmed run
        // over a moment's contention.
        auto guard = plans.mutex.lock();
        // Waiting does not report a failed mutex by itself, so it is asked for separately before
        // the map is read.
        if (plans.mutex.failed()) return fail(EngineError::Busy);
        const auto found = plans.plans.find(planId);
        if (found == plans.plans.end()) return fail(EngineError::InvalidPlan);
        TrashPlans::Stored& stored = found->second;
        // Normally the plan is Claimed by now, but a confirmed plan that went through no admission
        // is accepted as well.
        const TrashPlans::Confirmed* confirmed = runnable(stored.state);
        if (confirmed == nullptr || *confirmed->token != token) return fail(EngineError::NotConfirmed);
        // Must precede the change to Taken, which destroys the object confirmed points to.
        permit = confirmed->permit;
        stored.state = TrashPlans::Taken{};
        // The run works on this copy after the lock is released, while the entry stays registered
        // so that cancel() can still reach the shared stop flag.
        taken = stored;
    }
    // Declared before the slot's lock and therefore destroyed after it: the registry lock is not
    // waited for while the journal is held.
    const Spent spent(plans, planId, taken.sequence);

    // Held until the run returns. Meanwhile list() and commit_pending() wait, and
    // retry_pending_commit() answers Busy.
    cleanup::JournalSlot::Locked locked = slot.lock();
    auto opened = cleanup::ensure_open(locked, *taken.config);
    if (!opened) return fail(opened.error());
    journal::OperationSink sink(**opened, OperationKind::PermanentDelete, taken.plan->plan_id);
    if (observer) sink.with_observer(std::move(observer));
    DeleteJournal journal(sink);
    std::optional<trash_bin::EmptyRun> run =
        trash_bin::empty_trash_with_remover(*taken.roots, *taken.stop, *taken.plan, *permit, journal, *plans.remover);
    // The plan has been taken by now, so this refusal spends it, unlike the NotConfirmed answers
    // above.
    if (!run) return fail(EngineError::NotConfirmed);
    // Failures of single items are in the results and failed journal writes are counted, so a run
    // with either still returns a result, not an error.
    return EmptyTrashResult{.planId = taken.plan->plan_id,
                            .operationId = taken.plan->plan_id,
                            .items = std::move(run->results),
                            .freedBytes = run->freed_bytes,
                            .journalErrors = saturated(run->journal_errors)};
}

EngineResult<void> cancel(TrashPlans& plans, const std::string& planId) {
    return cleanup::cancel_stored_plan(plans, planId);
}

EngineResult<void> release(TrashPlans& plans, const std::string& planId) {
    return cleanup::release_stored_plan(plans, planId,
                                        [](const TrashPlans::State& state) { return owned_by_a_run(state); });
}

// ---------------------------------------------------------------- journal

ItemOutcome journalled_outcome(const EmptyTrashOutcome& outcome) {
    // Alternatives are matched by type and the last branch takes whatever is left. A newly added
    // outcome would compile and be journalled as JournalUnavailable until it gets a branch of its
    // own.
    return std::visit(
        [](const auto& value) -> ItemOutcome {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, EmptyTrashOutcomeDeleted>) {
                return ItemOutcomeDeleted{};
            } else if constexpr (std::is_same_v<T, EmptyTrashOutcomeGone>) {
                return ItemOutcomeGone{};
            } else if constexpr (std::is_same_v<T, EmptyTrashOutcomeChangedSinceListing>) {
                return ItemOutcomeChangedSinceScan{};
            } else if constexpr (std::is_same_v<T, EmptyTrashOutcomeRootChanged>) {
                return ItemOutcomeSkipped{SkipReason::TrashUnavailable};
            } else if constexpr (std::is_same_v<T, EmptyTrashOutcomeLocked> ||
                                 std::is_same_v<T, EmptyTrashOutcomePermissionDenied>) {
                // Partial removal takes precedence over the cause: a locked folder with some
                // contents already deleted is journalled as a partial failure, an untouched one as
                // permission denied.
                if (value.partial) return ItemOutcomeDeleteFailed{true};
                return ItemOutcomePermissionDenied{};
            } else if constexpr (std::is_same_v<T, EmptyTrashOutcomeFailed>) {
                return ItemOutcomeDeleteFailed{value.partial};
            } else if constexpr (std::is_same_v<T, EmptyTrashOutcomeCancelled>) {
                return ItemOutcomeCancelled{};
            } else {
                return ItemOutcomeSkipped{SkipReason::JournalUnavailable};
            }
        },
        outcome);
}

std::unique_ptr<execute::ItemGuard> DeleteJournal::item_guard() {
    return sink_.item_guard();
}

journal::IoResult DeleteJournal::begin(const std::vector<trash_bin::EmptyItem>& items,
                                       const std::vector<trash_bin::Emptying>& emptying) {
    // Items and steps are paired by index below, so unequal lengths are refused before planned_ is
    // changed or the sink sees anything.
    if (emptying.size() != items.size()) {
        return std::unexpected(journal::IoError{"plan without the removal of each item", std::nullopt});
    }
    std::vector<journal::PlanRec> planned;
    planned.reserve(items.size());
    // Forgets the ids of an earlier begin, so that record() accepts only those of the current
    // plan.
    planned_.clear();
    for (std::size_t index = 0; index < items.size(); ++index) {
        const trash_bin::EmptyItem& item = items[index];
        const trash_bin::Emptying& step = emptying[index];
        std::optional<journal::DestIdentity> record;
        if (step.record) {
            record = journal::DestIdentity{
                step.record->device, step.record->inode,
                journal::BirthTime{step.record->creation_seconds, step.record->creation_nanoseconds}};
        }
        planned_.emplace(item.item_id, item.path);
        planned.push_back(journal::PlanRec{
            .item = item.item_id,
            .path_hex = journal::hex(item.path),
            .planned = item.identity,
            .bytes = item.allocated_bytes,
            .emptying = journal::EmptyingRec{
                .name = step.temporary_name, .birth = item.birth, .folder = item.folder, .record = record}});
    }
    return sink_.begin_plan(std::move(planned));
}

journal::IoResult DeleteJournal::record(const std::string& itemId, const EmptyTrashOutcome& outcome) {
    // Checked before the sink is reached, so a refused outcome leaves no entry. Ids are not
    // removed once recorded, so a repeated record for the same item is passed on.
    if (!planned_.contains(itemId)) {
        return std::unexpected(journal::IoError{"record for an item that was not planned", std::nullopt});
    }
    return sink_.record(execute::JournalEntry{.item_id = itemId, .outcome = journalled_outcome(outcome)});
}

journal::IoResult DeleteJournal::finish() {
    return sink_.finish();
}

// ---------------------------------------------------------------- executor

EngineResult<mutation_lifecycle::PreparedAdmission> EmptyTrashExecutor::prepare_admission(
    const mutation_lifecycle::MutationRequest& request) {
    return trash_bridge::prepare_admission(plans_, request.planId, request.token);
}

EngineResult<MutationFinalResult> EmptyTrashExecutor::run(const mutation_lifecycle::MutationRequest& request,
                                                          mutation_lifecycle::Operation& operation) {
    // shared_from_this() requires the operation to be owned by a shared pointer already and throws
    // otherwise. The wrapper becomes the observer of the run's sink.
    auto running = std::make_shared<cleanup::RunningMutation>(operation.shared_from_this());
    auto result = execute(*plans_, *journal_, request.planId, request.token, std::move(running));
    if (!result) return fail(result.error());
    return MutationFinalResultEmptyTrash{std::move(*result)};
}

bool EmptyTrashExecutor::commit_pending() {
    // Waits for the slot, so during a run it returns only once that run has released the journal.
    cleanup::JournalSlot::Locked slot = journal_->lock();
    return cleanup::commit_pending(slot);
}

EngineResult<void> EmptyTrashExecutor::retry_pending_commit(const std::string& operationId) {
    // Tries the slot instead of waiting, unlike commit_pending(). The optional owns the lock and
    // keeps it until the function returns.
    std::optional<cleanup::JournalSlot::Locked> slot = journal_->try_lock();
    if (!slot) return fail(EngineError::Busy);
    if (!cleanup::retry_pending_commit(*slot, operationId)) return fail(EngineError::JournalUnavailable);
    return {};
}

}  // namespace mvengine::trash_bridge
