// The journal writer of one operation.
#include "cleanup/operation_sink.h"

#include <limits>

#include "common/uuid.h"

namespace mvengine::journal {

OperationSink::OperationSink(DurableJournal& journal, OperationKind kind, std::optional<std::string> opId)
    : journal_(journal), kind_(kind), op_id_(std::move(opId)) {}

OperationSink& OperationSink::with_observer(std::shared_ptr<RunningOperation> observer) {
    observer_ = std::move(observer);
    return *this;
}

// Without a running mutation there is no watchdog, so the caller gets null and must accept it.
std::unique_ptr<execute::ItemGuard> OperationSink::item_guard() {
    if (!observer_) return nullptr;
    return observer_->item_guard();
}

IoResult OperationSink::begin(const std::vector<execute::JournalPlanItem>& items) {
    std::vector<PlanRec> planned;
    planned.reserve(items.size());
    for (const execute::JournalPlanItem& item : items) {
        planned.push_back(PlanRec{item.item_id, hex(item.path), item.planned, item.planned_bytes});
    }
    return begin_plan(std::move(planned));
}

// The stop check comes before anything is written, so a stopped run leaves no begin record. The
// operation becomes current only after the append succeeds; until then `record` refuses entries
// and `finish` has nothing to end.
IoResult OperationSink::begin_plan(std::vector<PlanRec> items) {
    if (observer_ && observer_->stop_requested()) {
        return std::unexpected(IoError{"stopped before mutation authorization", std::nullopt});
    }
    // The begin record holds the item count in 32 bits; a larger count would be cut short by the
    // cast below.
    if (items.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(IoError{"too many planned items", std::nullopt});
    }
    std::string op = op_id_ ? *op_id_ : uuid::random_text();

    std::vector<Body> bodies;
    // One begin body plus the chunk count rounded up: planChunkItems + 1 items need two plan
    // bodies, and an empty plan needs none.
    bodies.reserve(1 + (items.size() + planChunkItems - 1) / planChunkItems);
    bodies.push_back(BeginBody{op, static_cast<std::uint32_t>(items.size()), kind_});
    for (std::size_t start = 0; start < items.size(); start += planChunkItems) {
        PlanBody plan{op, {}};
        const std::size_t end = std::min(items.size(), start + planChunkItems);
        plan.items.reserve(end - start);
        for (std::size_t index = start; index < end; ++index) plan.items.push_back(std::move(items[index]));
        bodies.push_back(std::move(plan));
    }

    auto appended = observer_ ? journal_.append_owned(bodies) : journal_.append(bodies, true);
    if (!appended) return appended;
    if (observer_) observer_->mark_begin_durable();
    // The bodies hold their own copies of the id, so it can be moved here.
    current_ = std::move(op);
    return {};
}

// Dereferences `current_` unchecked, so callers must first make sure that an operation has begun.
Body OperationSink::outcome_body(const execute::JournalEntry& entry) const {
    return OutcomeBody{.op = *current_,
                       .item = entry.item_id,
                       .outcome = outcome_rec(entry.outcome),
                       .observed = entry.observed,
                       .dest_identity = entry.dest_identity,
                       .destination_kind = entry.destination_kind,
                       .allocation = entry.allocation,
                       .dest_path = entry.dest_path};
}

// Without an observer a failed append is returned to the caller. With one the entry is queued and
// success is returned, so the failure can only surface from `finish`.
IoResult OperationSink::record(const execute::JournalEntry& entry) {
    if (!current_) return std::unexpected(IoError{"record before begin", std::nullopt});
    if (!observer_) return journal_.append({outcome_body(entry)}, false);

    observer_->retain_entry(entry);
    // Written at once, without a flush, so that a crash after this item
    // still leaves its destination in the file. An outcome that cannot be
    // written now is carried by the finishing transaction, which is the
    // durable promise the mutation waits for.
    if (!journal_.append({outcome_body(entry)}, false)) entries_.push_back(entry);
    return {};
}

IoResult OperationSink::finish() {
    if (!current_) return {};
    std::vector<Body> bodies;
    bodies.reserve(entries_.size() + 1);
    // Queued outcomes go before the end record but after outcomes already written: if only B of A,
    // B, C failed to append, the order is A, C, B, end.
    for (const execute::JournalEntry& entry : entries_) bodies.push_back(outcome_body(entry));
    bodies.push_back(EndBody{*current_, false});

    auto appended = observer_ ? journal_.append_owned(bodies) : journal_.append(bodies, true);
    if (!appended) return appended;
    if (observer_) observer_->mark_finish_durable();
    // Reached only on success; after a failed append the id and the queued entries stay in place.
    current_.reset();
    entries_.clear();
    return {};
}

}  // namespace mvengine::journal
