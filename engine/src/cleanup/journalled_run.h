// Running the item executor as a destructive operation: under the engine's
// journal slot, held for the whole run, with an operation sink on the open
// journal (or a journal that refuses everything when it cannot be opened,
// so that nothing moves), reporting to the running mutation, and, for a
// cleanup, with free space sampled before and after and the run accounted.
//
// The cleanup and uninstall runners of the engine's mutations call this with
// the items of a spent plan; what a run of a plan table needs beyond it (the
// plan's states and tokens) is theirs.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "MVEngine/CleanupPlans.h"
#include "cleanup/cleanup_config.h"
#include "cleanup/execute.h"
#include "cleanup/journal_slot.h"
#include "cleanup/operation_sink.h"

namespace mvengine::mutation_lifecycle {
class Operation;
}

namespace mvengine::cleanup {

// The engine's running mutation as the journal sink sees it: its stop flag,
// its two durability marks, its per-item watchdog, and a copy of every
// finished item's entry kept for the run's observers.
class RunningMutation final : public journal::RunningOperation {
public:
    explicit RunningMutation(std::shared_ptr<mutation_lifecycle::Operation> operation);

    bool stop_requested() const override;
    void mark_begin_durable() override;
    void mark_finish_durable() override;
    std::unique_ptr<execute::ItemGuard> item_guard() override;
    void retain_entry(const execute::JournalEntry& entry) override;

    // The entries retained so far, in the order the items finished.
    std::vector<execute::JournalEntry> retained() const;

private:
    std::shared_ptr<mutation_lifecycle::Operation> operation_;
    mutable std::mutex mutex_;
    std::vector<execute::JournalEntry> retained_;  // guarded by mutex_
};

// The journal of a run whose journal could not be opened: it refuses the
// begin and every outcome ("journal unavailable") and accepts the end, so
// the executor moves nothing and reports every item skipped.
class UnavailableJournal final : public execute::Journal {
public:
    std::unique_ptr<execute::ItemGuard> item_guard() override { return nullptr; }
    journal::IoResult begin(const std::vector<execute::JournalPlanItem>& items) override;
    journal::IoResult record(const execute::JournalEntry& entry) override;
    journal::IoResult finish() override { return {}; }
};

// Who a run is in the journal.
struct JournalledRun {
    std::string operation_id;
    OperationKind kind = OperationKind::Cleanup;
    // The running mutation, when the run is one.
    std::shared_ptr<journal::RunningOperation> observer;
};

// Runs `items` under the journal slot (held for the whole run).
execute::RunResult run_journalled(JournalSlot& slot, const CleanupConfig& config, const JournalledRun& run,
                                  const execute::ExecContext& context, std::span<const execute::ExecItem> items,
                                  const execute::UninstallContext* uninstall);

// The volumes a cleanup samples: the folder that holds each planned item,
// each folder once. The items themselves are gone from their paths after a
// move, and a path that cannot be sampled would leave the run with no
// freed figure at all.
std::vector<std::string> sample_paths(std::span<const execute::ExecItem> items);

struct AccountedRun {
    execute::RunResult run;
    CleanupAccounting accounting;
};

// A cleanup run: free space sampled with the configuration's sampler, the
// run under the journal, free space sampled again, and the accounting.
AccountedRun execute_cleanup_items(JournalSlot& slot, const CleanupConfig& config, const JournalledRun& run,
                                   const execute::ExecContext& context, std::span<const execute::ExecItem> items);

}  // namespace mvengine::cleanup
