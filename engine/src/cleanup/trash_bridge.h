// The engine's Trash operations over the Trash listing and Empty Trash
// (trash_bin.h, trash_bin_removal.h): the listing with the journal read under
// the engine's journal slot, its summary, and the Empty Trash plan registry
// with its confirmation by exact echo, its admission into the engine's
// mutation machinery, its run on the mutation worker and its cancel and
// release.
//
// The registry holds at most four plans. Every call but the rollback of an
// admission and the end of a run only tries its lock and answers `Busy` when
// it is held, so the main thread never waits on it. A plan is planned, then
// confirmed (with its current single-use token), then claimed by a run's
// admission, then taken by the run, and it is gone once the run ends, whatever
// the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "MVEngine/EngineError.h"
#include "MVEngine/Trash.h"
#include "cleanup/cleanup_config.h"
#include "cleanup/journal_slot.h"
#include "cleanup/operation_sink.h"
#include "cleanup/trash_bin_removal.h"
#include "common/poisonable_mutex.h"
#include "lifecycle/mutation_executor.h"

namespace mvengine::trash_bridge {

// The most Empty Trash plans registered at once.
inline constexpr std::size_t planLimit = 4;

// What one listing found: the roots listed, the listing, and the Trash
// folders that could not be read.
struct Listed {
    std::vector<std::string> roots;
    trash_bin::TrashListing listing;
    std::uint64_t unreadable_folders = 0;
};

// Lists the Trash of the configuration's home (and, when a volumes root is
// configured, of every mounted volume) against the journal's operations,
// read under the journal slot's lock. `Unsupported` without a home; the
// journal's opening error, or `JournalUnavailable` when its operations cannot
// be read: without them nothing can be proven own.
EngineResult<Listed> list(cleanup::JournalSlot& slot, const cleanup::CleanupConfig& config);

// The listing as counts and bytes, the counts saturating at 32 bits.
EngineResult<TrashSummary> summary(cleanup::JournalSlot& slot, const cleanup::CleanupConfig& config);

// The Empty Trash plans of one engine.
struct TrashPlans {
    struct Planned {};
    struct Confirmed {
        std::shared_ptr<const std::string> token;
        std::shared_ptr<const trash_bin::PermanentDeleteToken> permit;
    };
    // A run's admission claimed the plan.
    struct Claimed {
        Confirmed from;
    };
    // A run took the plan; nothing more can be done with it.
    struct Taken {};
    using State = std::variant<Planned, Confirmed, Claimed, Taken>;

    struct Stored {
        State state;
        std::shared_ptr<const trash_bin::EmptyPlan> plan;
        std::shared_ptr<const std::vector<std::string>> roots;
        mutation_lifecycle::StopFlag stop;
        std::uint64_t sequence = 0;
        // The configuration the plan was listed with; its run opens the
        // journal with it.
        std::shared_ptr<const cleanup::CleanupConfig> config;
    };

    explicit TrashPlans(std::shared_ptr<trash_bin::PermanentRemover> remover =
                            std::make_shared<trash_bin::NativePermanentRemover>())
        : remover(std::move(remover)) {}

    PoisonableMutex mutex;
    std::unordered_map<std::string, Stored> plans;  // guarded by mutex
    std::uint64_t sequence = 0;                     // guarded by mutex
    // Set at construction, never replaced.
    const std::shared_ptr<trash_bin::PermanentRemover> remover;
};

// Lists the Trash and registers a plan over the own items, evicting the
// oldest planned or confirmed plan when four are registered (`ResourceLimit`
// when none can go). Changes nothing in the file system.
EngineResult<EmptyTrashPlan> plan(TrashPlans& plans, cleanup::JournalSlot& slot, const cleanup::CleanupConfig& config);

// A fresh token when `ack` echoes the registered plan exactly: `InvalidPlan`
// for an unknown, claimed or taken plan, `PlanChanged` for any difference
// (the plan stays as it was). Confirming again replaces the token.
EngineResult<EmptyTrashConfirmation> confirm(TrashPlans& plans, const EmptyTrashAck& ack);

// The admission of a run of the plan confirmed with `token` (`InvalidPlan`,
// `NotConfirmed`); the plan stays confirmed. Its claim turns the plan into a
// claimed one, once, if it is still the very plan and token prepared; its
// rollback registers it again as confirmed.
EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(const std::shared_ptr<TrashPlans>& plans,
                                                                      const std::string& planId,
                                                                      const std::string& token);

// Takes the plan and runs it on the calling thread under the journal slot's
// lock, journalled as a permanent delete attached to `observer` (the running
// mutation, when there is one). `InvalidPlan` for an unknown plan,
// `NotConfirmed` without its token (the plan stays), the journal's opening
// error (nothing deleted). Once taken, the plan is gone when the run ends.
EngineResult<EmptyTrashResult> execute(TrashPlans& plans, cleanup::JournalSlot& slot, const std::string& planId,
                                       const std::string& token,
                                       std::shared_ptr<journal::RunningOperation> observer);

// Raises the plan's stop flag in any state (`InvalidPlan` when unknown); a
// running deletion stops at the next item.
EngineResult<void> cancel(TrashPlans& plans, const std::string& planId);

// Drops a planned or confirmed plan; `Busy` for one a run owns; an unknown
// plan is no error.
EngineResult<void> release(TrashPlans& plans, const std::string& planId);

// The journal of one Empty Trash run over the operation's sink.
class DeleteJournal final : public trash_bin::EmptyJournal {
public:
    explicit DeleteJournal(journal::OperationSink& sink) : sink_(sink) {}

    std::unique_ptr<execute::ItemGuard> item_guard() override;
    journal::IoResult begin(const std::vector<trash_bin::EmptyItem>& items,
                            const std::vector<trash_bin::Emptying>& emptying) override;
    // An item that was not planned is refused.
    journal::IoResult record(const std::string& itemId, const EmptyTrashOutcome& outcome) override;
    journal::IoResult finish() override;

private:
    journal::OperationSink& sink_;
    std::unordered_map<std::string, std::string> planned_;  // item id to path
};

// How an Empty Trash outcome is journalled.
ItemOutcome journalled_outcome(const EmptyTrashOutcome& outcome);

// Runs Empty Trash plans as the engine's mutations.
class EmptyTrashExecutor final : public mutation_lifecycle::MutationExecutor {
public:
    EmptyTrashExecutor(std::shared_ptr<TrashPlans> plans, std::shared_ptr<cleanup::JournalSlot> journal)
        : plans_(std::move(plans)), journal_(std::move(journal)) {}

    EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(
        const mutation_lifecycle::MutationRequest& request) override;
    EngineResult<MutationFinalResult> run(const mutation_lifecycle::MutationRequest& request,
                                          mutation_lifecycle::Operation& operation) override;
    bool commit_pending() override;
    EngineResult<void> retry_pending_commit(const std::string& operationId) override;

private:
    std::shared_ptr<TrashPlans> plans_;
    std::shared_ptr<cleanup::JournalSlot> journal_;
};

}  // namespace mvengine::trash_bridge
