// The journal writer of one destructive operation: turns the executor's
// begin, record and finish calls into begin, plan, outcome and end records
// on the open durable journal.
//
// Durability: the begin and plan records are flushed before the first item
// is touched. Each item's outcome is written to the file as soon as the item
// is done, so that after a crash the journal still tells where every moved
// item went; the end is flushed together with everything before it.
//
// When the operation runs as the engine's mutation, the sink also reports to
// it: it refuses to begin once a stop was requested, hands every finished
// item's entry over so that polls can show it before it is durable, and says
// when the start and the finish are durable. Then the begin transaction and
// the finishing transaction (the outcomes written since the start, any that
// could not be written, and the end) are owned: when one of them fails, the
// mutation can later commit or undo exactly it with the journal's retry.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/execute_journal.h"
#include "cleanup/journal.h"

namespace mvengine::journal {

// The running mutation as the sink sees it. Implemented over the engine's
// mutation state; called only from the thread that runs the operation,
// except that the stop request may come from any thread.
class RunningOperation {
public:
    virtual ~RunningOperation() = default;
    virtual bool stop_requested() const = 0;
    // The begin transaction is durable: the operation has started.
    virtual void mark_begin_durable() = 0;
    // The finishing transaction is durable: the operation has ended.
    virtual void mark_finish_durable() = 0;
    // The watchdog's guard for one item.
    virtual std::unique_ptr<execute::ItemGuard> item_guard() = 0;
    // Keeps a copy of one finished item's entry for the mutation's polls.
    virtual void retain_entry(const execute::JournalEntry& entry) = 0;
};

class OperationSink final : public execute::Journal {
public:
    // `opId` is the plan's operation id; without one, `begin` makes a fresh
    // version-4 UUID. The journal must outlive the sink, which is its only
    // writer while it lives.
    OperationSink(DurableJournal& journal, OperationKind kind, std::optional<std::string> opId);

    // Attaches the running mutation (replacing one attached before).
    OperationSink& with_observer(std::shared_ptr<RunningOperation> observer);

    std::unique_ptr<execute::ItemGuard> item_guard() override;
    IoResult begin(const std::vector<execute::JournalPlanItem>& items) override;
    // `begin` with the plan records' items as they are to be written, for
    // writers that journal more of an item than the executor knows.
    IoResult begin_plan(std::vector<PlanRec> items);
    IoResult record(const execute::JournalEntry& entry) override;
    IoResult finish() override;

    // The operation id from a successful `begin` until a successful `finish`.
    const std::optional<std::string>& current() const noexcept { return current_; }

private:
    Body outcome_body(const execute::JournalEntry& entry) const;

    DurableJournal& journal_;
    OperationKind kind_;
    std::optional<std::string> op_id_;
    std::optional<std::string> current_;
    std::shared_ptr<RunningOperation> observer_;
    // Finished items whose outcome has not reached the file yet; the
    // finishing transaction writes them.
    std::vector<execute::JournalEntry> entries_;
};

}  // namespace mvengine::journal
