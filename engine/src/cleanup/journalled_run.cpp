// Journalled and accounted runs of the item executor.
#include "cleanup/journalled_run.h"

#include <algorithm>
#include <unordered_set>

#include "lifecycle/mutation_lifecycle.h"
#include "rules/rules.h"
#include "scan/freed_space.h"

namespace mvengine::cleanup {

namespace {

// The watchdog of one item of a running mutation.
class WatchedItem final : public execute::ItemGuard {
public:
    explicit WatchedItem(mutation_lifecycle::ItemGuard guard) : guard_(std::move(guard)) {}
    bool finish_step() noexcept override { return guard_.finish_step().deadlineExceeded; }

private:
    mutation_lifecycle::ItemGuard guard_;
};

journal::IoError unavailable() {
    return journal::IoError{"journal unavailable", std::nullopt};
}

}  // namespace

// The operation must not be null: the stop query, both marks and item_guard dereference it without
// a test.
RunningMutation::RunningMutation(std::shared_ptr<mutation_lifecycle::Operation> operation)
    : operation_(std::move(operation)) {}

bool RunningMutation::stop_requested() const {
    return operation_->stop_requested();
}

void RunningMutation::mark_begin_durable() {
    operation_->mark_begun();
}

void RunningMutation::mark_finish_durable() {
    operation_->mark_ended();
}

std::unique_ptr<execute::ItemGuard> RunningMutation::item_guard() {
    return std::make_unique<WatchedItem>(operation_->item_guard());
}

void RunningMutation::retain_entry(const execute::JournalEntry& entry) {
    std::lock_guard lock(mutex_);
    retained_.push_back(entry);
}

// Returns a copy made under the lock, so the caller can walk it while retain_entry goes on adding
// entries.
std::vector<execute::JournalEntry> RunningMutation::retained() const {
    std::lock_guard lock(mutex_);
    return retained_;
}

journal::IoResult UnavailableJournal::begin(const std::vector<execute::JournalPlanItem>&) {
    return std::unexpected(unavailable());
}

journal::IoResult UnavailableJournal::record(const execute::JournalEntry&) {
    return std::unexpected(unavailable());
}

execute::RunResult run_journalled(JournalSlot& slot, const CleanupConfig& config, const JournalledRun& run,
                                  const execute::ExecContext& context, std::span<const execute::ExecItem> items,
                                  const execute::UninstallContext* uninstall) {
    // Held until the function returns, and declared before the sink so that it is released after
    // the sink is gone. The sink works on the slot's journal, which another thread's ensure_open
    // could otherwise close in the middle of the run. Code called during the run must not call
    // lock on this slot from the same thread.
    JournalSlot::Locked locked = slot.lock();
    auto opened = ensure_open(locked, config);
    if (!opened) {
        // The failed opening has no error return here; the executor meets it as a journal whose
        // begin and record both fail, and the caller still gets a RunResult.
        UnavailableJournal refusing;
        return execute::run_items(context, items, refusing, uninstall);
    }
    journal::OperationSink sink(**opened, run.kind, run.operation_id);
    if (run.observer) sink.with_observer(run.observer);
    return execute::run_items(context, items, sink, uninstall);
}

// Gives one path per distinct parent folder, in order of first appearance: items /a/x, /a/y and
// /b/z give /a and /b. The folder is used because the item itself may be gone when the second
// sample is taken.
std::vector<std::string> sample_paths(std::span<const execute::ExecItem> items) {
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    for (const execute::ExecItem& item : items) {
        std::optional<std::string> parent = rules::parent_path(item.entry.path);
        if (!parent) parent = item.entry.path;
        // The set takes its own copy of the string before the move, so moving the parent out
        // afterwards leaves the duplicate test intact.
        if (seen.insert(*parent).second) paths.push_back(std::move(*parent));
    }
    return paths;
}

AccountedRun execute_cleanup_items(JournalSlot& slot, const CleanupConfig& config, const JournalledRun& run,
                                   const execute::ExecContext& context, std::span<const execute::ExecItem> items) {
    accounting::StatfsSampler fallback;
    accounting::FreeSpaceSampler& sampler = config.sampler ? *config.sampler : fallback;
    const std::vector<std::string> paths = sample_paths(items);

    // Both samples use the same path list, so the figures before and after the run cover the same
    // folders.
    auto before = accounting::sample_volumes(sampler, paths);
    execute::RunResult result = run_journalled(slot, config, run, context, items, nullptr);
    auto after = accounting::sample_volumes(sampler, paths);

    std::vector<accounting::AccountItem> accounted;
    accounted.reserve(items.size());
    // Items and results are paired by index, so the run must give one result per item, in the
    // order of the items, also when the journal refused.
    for (std::size_t index = 0; index < items.size(); ++index) {
        // Holds a pointer into the results, not a copy. The results must stay unchanged until the
        // accounting is computed, which is why they are moved out only in the return.
        accounted.push_back(accounting::AccountItem{.planned_bytes = items[index].entry.allocatedBytes,
                                                    .outcome = &result.results[index].outcome});
    }
    CleanupAccounting accounting = accounting::account(accounted, result.moved_allocation, before, after);
    return AccountedRun{std::move(result), std::move(accounting)};
}

}  // namespace mvengine::cleanup
