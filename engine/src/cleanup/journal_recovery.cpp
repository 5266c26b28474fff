// The journal's records folded into operations, and what rests on that:
// reconciliation of interrupted operations at open, retention, clearing
// History and the operation list that History is computed from.
#include <fcntl.h>

#include "cleanup/journal.h"
#include "platform/status.h"

namespace mvengine::journal {

namespace {

struct Projector {
    std::vector<OpAcc>& operations;
    std::unordered_map<std::string, std::size_t>& byId;
    const Rec& record;

    OpAcc* find(const std::string& op) const {
        auto found = byId.find(op);
        return found == byId.end() ? nullptr : &operations[found->second];
    }
    ItemRecord* find_item(OpAcc& operation, const std::string& item) const {
        auto found = operation.index.find(item);
        return found == operation.index.end() ? nullptr : &operation.record.items[found->second];
    }

    void operator()(const BeginBody& body) const {
        // A second begin of a known operation changes nothing.
        if (byId.contains(body.op)) return;
        byId.emplace(body.op, operations.size());
        OpAcc operation;
        operation.record.op = body.op;
        operation.record.kind = body.op_kind;
        operation.record.started = record.ts;
        operations.push_back(std::move(operation));
    }
    void operator()(const PlanBody& body) const {
        OpAcc* operation = find(body.op);
        if (operation == nullptr) return;
        for (const PlanRec& plan : body.items) {
            auto path = unhex(plan.path_hex);
            if (!path) continue;
            operation->index[plan.item] = operation->record.items.size();
            ItemRecord item;
            item.item = plan.item;
            item.path = std::move(*path);
            item.planned = plan.planned;
            item.bytes = plan.bytes;
            operation->record.items.push_back(std::move(item));
        }
    }
    void operator()(const OutcomeBody& body) const {
        OpAcc* operation = find(body.op);
        if (operation == nullptr) return;
        ItemRecord* item = find_item(*operation, body.item);
        if (item == nullptr) return;
        auto outcome = decode_outcome(body.outcome);
        if (!outcome) return;
        item->outcome = std::move(*outcome);
        item->observed = body.observed;
        item->dest_identity = body.dest_identity;
        item->destination_kind = body.destination_kind;
        item->allocation = body.allocation;
        item->dest_path = body.dest_path;
    }
    void operator()(const ReconciledBody& body) const {
        OpAcc* operation = find(body.op);
        if (operation == nullptr) return;
        if (ItemRecord* item = find_item(*operation, body.item)) item->state = body.state;
    }
    void operator()(const EndBody& body) const {
        OpAcc* operation = find(body.op);
        if (operation == nullptr) return;
        operation->record.ended = record.ts;
        operation->record.reconciled = body.reconciled;
    }
};

// What is at an unfinished item's planned path now, looked at without
// following a final symbolic link.
ReconState look_at(const ItemRecord& item) {
    // Planned paths are absolute; anything else would be looked up relative
    // to wherever the process happens to be.
    if (!item.path.starts_with('/')) return ReconState::Unverifiable;
    auto status = platform::metadata_at(AT_FDCWD, item.path);
    if (!status) {
        return status.error().kind() == platform::PlatformErrorKind::NotFound ? ReconState::Missing
                                                                              : ReconState::Unverifiable;
    }
    const bool sameIdentity = status->device == item.planned.dev && status->inode == item.planned.ino &&
                              status->mtime_seconds == item.planned.mtime_secs &&
                              status->mtime_nanoseconds == item.planned.mtime_nsec;
    const bool sameSize = status->is_directory() || static_cast<std::uint64_t>(status->size) == item.planned.size;
    return sameIdentity && sameSize ? ReconState::InPlace : ReconState::Replaced;
}

}  // namespace

std::vector<OpAcc> project(const std::vector<Rec>& records) {
    std::vector<OpAcc> operations;
    std::unordered_map<std::string, std::size_t> byId;
    for (const Rec& record : records) std::visit(Projector{operations, byId, record}, record.body);
    return operations;
}

std::expected<std::vector<ReconciledOperation>, JournalError> DurableJournal::reconcile(
    const std::vector<Rec>& records) {
    std::vector<ReconciledOperation> reconciled;
    for (const OpAcc& operation : project(records)) {
        if (operation.record.ended) continue;
        ReconciledOperation found{operation.record.op, {}};
        std::vector<Body> bodies;
        for (const ItemRecord& item : operation.record.items) {
            if (item.outcome || item.state) continue;
            const ReconState state = look_at(item);
            found.items.emplace_back(item.item, state);
            bodies.push_back(ReconciledBody{operation.record.op, item.item, state});
        }
        // Closed even when every item had an outcome, so that the operation
        // reads as interrupted rather than as still running.
        bodies.push_back(EndBody{operation.record.op, true});
        if (auto appended = append(bodies, true); !appended) {
            return std::unexpected(JournalError{JournalError::Kind::Io, describe(appended.error())});
        }
        reconciled.push_back(std::move(found));
    }
    return reconciled;
}

std::expected<std::uint64_t, JournalError> DurableJournal::apply_retention(const RetentionPolicy& retention) {
    if (!retention.max_age_secs && !retention.max_completed) return 0;
    auto image = read_written();
    if (!image) return std::unexpected(image.error());
    const std::vector<OpAcc> operations = project(image->scan.records);
    const std::uint64_t now = clock_();

    std::unordered_set<std::string> selected;
    if (retention.max_age_secs) {
        for (const OpAcc& operation : operations) {
            if (!operation.record.ended) continue;
            const std::uint64_t ended = *operation.record.ended;
            const std::uint64_t age = now > ended ? now - ended : 0;
            if (age > *retention.max_age_secs) selected.insert(operation.record.op);
        }
    }
    if (retention.max_completed) {
        std::vector<const std::string*> completed;
        for (const OpAcc& operation : operations) {
            if (operation.record.completed() && !selected.contains(operation.record.op)) {
                completed.push_back(&operation.record.op);
            }
        }
        if (completed.size() > *retention.max_completed) {
            const std::size_t excess = completed.size() - static_cast<std::size_t>(*retention.max_completed);
            for (std::size_t index = 0; index < excess; ++index) selected.insert(*completed[index]);
        }
    }
    return rewrite_without(*image, selected);
}

std::expected<std::uint64_t, JournalError> DurableJournal::clear_completed() {
    auto image = read_written();
    if (!image) return std::unexpected(image.error());
    std::unordered_set<std::string> selected;
    for (const OpAcc& operation : project(image->scan.records)) {
        if (operation.record.completed()) selected.insert(operation.record.op);
    }
    return rewrite_without(*image, selected);
}

std::expected<std::vector<OperationRecord>, JournalError> DurableJournal::operations() {
    auto image = read_written();
    if (!image) return std::unexpected(image.error());
    std::vector<OperationRecord> operations;
    for (OpAcc& operation : project(image->scan.records)) operations.push_back(std::move(operation.record));
    return operations;
}

}  // namespace mvengine::journal
