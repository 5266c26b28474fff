// History rows from the journal's operations.
#include "cleanup/history.h"

#include <fcntl.h>

#include <optional>
#include <span>
#include <unordered_map>

#include "cleanup/execute.h"
#include "common/checked_arithmetic.h"
#include "common/utf8.h"
#include "platform/status.h"
#include "scan/allocation.h"

namespace mvengine::history {

namespace {

using journal::ItemRecord;
using journal::OperationRecord;
using journal::ReconState;

ReconciledState reconciled_state(ReconState state) {
    switch (state) {
        case ReconState::InPlace: return ReconciledState::InPlace;
        case ReconState::Missing: return ReconciledState::Missing;
        case ReconState::Replaced: return ReconciledState::Replaced;
        case ReconState::Unverifiable: return ReconciledState::Unverifiable;
    }
    return ReconciledState::Unverifiable;
}

struct ResultOf {
    HistoryItemResult operator()(const ItemOutcomeTrashed&) const { return HistoryItemResultMoved{}; }
    HistoryItemResult operator()(const ItemOutcomeChangedDuringClean&) const {
        return HistoryItemResultMovedChanged{};
    }
    HistoryItemResult operator()(const ItemOutcomeSkipped& skipped) const {
        return HistoryItemResultSkipped{skipped.reason};
    }
    HistoryItemResult operator()(const ItemOutcomeInUse&) const { return HistoryItemResultInUse{}; }
    HistoryItemResult operator()(const ItemOutcomePermissionDenied&) const {
        return HistoryItemResultPermissionDenied{};
    }
    HistoryItemResult operator()(const ItemOutcomeGone&) const { return HistoryItemResultGone{}; }
    HistoryItemResult operator()(const ItemOutcomeChangedSinceScan&) const {
        return HistoryItemResultChangedSinceScan{};
    }
    HistoryItemResult operator()(const ItemOutcomeProtected&) const { return HistoryItemResultProtected{}; }
    HistoryItemResult operator()(const ItemOutcomeCancelled&) const { return HistoryItemResultCancelled{}; }
    HistoryItemResult operator()(const ItemOutcomeTimedOut&) const { return HistoryItemResultTimedOut{}; }
    HistoryItemResult operator()(const ItemOutcomeDeleted&) const { return HistoryItemResultDeleted{}; }
    HistoryItemResult operator()(const ItemOutcomeDeleteFailed& failed) const {
        return HistoryItemResultDeleteFailed{failed.partial};
    }
};

HistoryItemResult result_of(const ItemRecord& item) {
    if (item.outcome) return std::visit(ResultOf{}, *item.outcome);
    if (item.state) return HistoryItemResultInterrupted{reconciled_state(*item.state)};
    return HistoryItemResultNotRecorded{};
}

// The destination string a moved outcome carries.
const std::string* destination_of(const ItemRecord& item) {
    if (!item.outcome) return nullptr;
    if (const auto* trashed = std::get_if<ItemOutcomeTrashed>(&*item.outcome)) return &trashed->dest;
    if (const auto* changed = std::get_if<ItemOutcomeChangedDuringClean>(&*item.outcome)) return &changed->dest;
    return nullptr;
}

// The replacement character a lossy decoding puts where bytes were not UTF-8.
constexpr std::string_view replacementCharacter = "\xef\xbf\xbd";

// Where a moved item was put, as a path to look at: the exact bytes when the
// journal kept them; otherwise the destination text, but only when it is a
// whole path that stands for itself. A text with a replacement character may
// be the display of other bytes, and looking it up would call an item gone
// that is still in the Trash.
std::optional<std::string_view> destination_path(const ItemRecord& item) {
    if (item.dest_path) return std::string_view(*item.dest_path);
    const std::string* text = destination_of(item);
    if (text == nullptr || !text->starts_with('/') || !utf8::valid(*text) ||
        text->find(replacementCharacter) != std::string::npos) {
        return std::nullopt;
    }
    return std::string_view(*text);
}

// What this item occupied at its destination: the frozen subtree figure of
// a trashed item, else the planned bytes as an estimate.
AllocationAmount item_amount(const ItemRecord& item) {
    const bool trashed = item.outcome && std::holds_alternative<ItemOutcomeTrashed>(*item.outcome);
    const allocation::FrozenObservation* observation = item.allocation ? &*item.allocation : nullptr;
    if (trashed) {
        if (const auto* complete = allocation::usable_measurement(observation)) {
            if (!complete->estimate_reasons.empty()) return AllocationAmountEstimated{complete->subtree_allocated_bytes};
            return AllocationAmountMeasured{complete->subtree_allocated_bytes};
        }
    }
    if (item.bytes.value_or(0) != 0) return AllocationAmountEstimated{*item.bytes};
    return AllocationAmountUnavailable{};
}

// The object a permanent delete removed an item of, when the plan says: a
// file or link by its full identity. The Trash may hold one object under
// several names, each an item of the delete.
std::optional<platform::ObjectIdentity> deleted_object(const ItemRecord& item) {
    if (!item.emptying || item.emptying->folder) return std::nullopt;
    return platform::ObjectIdentity{item.planned.dev, item.planned.ino, item.emptying->birth.secs,
                                    item.emptying->birth.nsec};
}

// The records of each planned item in plan order. A cleanup's item is its
// own record, then those of the object's other names, which the executor
// journals as items of their own beside it; a permanent delete's is every
// name of one object in the Trash.
std::vector<std::vector<const ItemRecord*>> planned_items(const OperationRecord& operation) {
    std::vector<std::vector<const ItemRecord*>> planned;
    std::unordered_map<std::string_view, std::size_t> byId;
    std::unordered_map<platform::ObjectIdentity, std::size_t> byObject;
    const bool deletion = operation.kind == OperationKind::PermanentDelete;
    for (const ItemRecord& item : operation.items) {
        if (deletion) {
            if (const std::optional<platform::ObjectIdentity> object = deleted_object(item)) {
                const auto [found, added] = byObject.emplace(*object, planned.size());
                if (!added) {
                    planned[found->second].push_back(&item);
                    continue;
                }
            }
        } else if (const std::optional<std::string_view> owner = execute::item_of_name_id(item.item)) {
            if (const auto found = byId.find(*owner); found != byId.end()) {
                planned[found->second].push_back(&item);
                continue;
            }
        }
        byId.emplace(item.item, planned.size());
        planned.push_back({&item});
    }
    return planned;
}

// What a permanent delete did to one object from what it did to each of its
// names (null for a name without an outcome): deleted once no name is left
// and one was deleted, else what kept the first name that is still there.
std::optional<ItemOutcome> object_outcome(std::span<const ItemOutcome* const> names) {
    const ItemOutcome* kept = nullptr;
    bool deleted = false;
    for (const ItemOutcome* outcome : names) {
        if (outcome == nullptr) return std::nullopt;
        if (std::holds_alternative<ItemOutcomeDeleted>(*outcome)) {
            deleted = true;
        } else if (!std::holds_alternative<ItemOutcomeGone>(*outcome) && kept == nullptr) {
            kept = outcome;
        }
    }
    if (kept != nullptr) return *kept;
    if (deleted) return ItemOutcomeDeleted{};
    return ItemOutcomeGone{};
}

// What the operation moved, item by item as the run reported each: an
// object that stayed under one of its names moved nothing, whatever its
// other names did, and one that left under all of them counts once.
AllocationAmount moved_allocation(const OperationRecord& operation) {
    if (!operation.completed()) return AllocationAmountUnavailable{};
    const bool deletion = operation.kind == OperationKind::PermanentDelete;
    const std::vector<std::vector<const ItemRecord*>> planned = planned_items(operation);
    std::vector<std::optional<ItemOutcome>> outcomes;
    std::vector<std::optional<allocation::FrozenObservation>> observations;
    std::vector<std::optional<std::uint64_t>> bytes;
    outcomes.reserve(planned.size());
    observations.reserve(planned.size());
    bytes.reserve(planned.size());
    for (const std::vector<const ItemRecord*>& names : planned) {
        std::vector<const ItemOutcome*> named;
        std::vector<const allocation::FrozenObservation*> observed;
        for (const ItemRecord* name : names) {
            named.push_back(name->outcome ? &*name->outcome : nullptr);
            observed.push_back(name->allocation ? &*name->allocation : nullptr);
        }
        if (deletion) {
            // The Trash listing counts an object's space under one of its
            // names and none under the others.
            std::uint64_t object = 0;
            for (const ItemRecord* name : names) object = checked::saturating_add(object, name->bytes.value_or(0));
            outcomes.push_back(object_outcome(named));
            bytes.push_back(object);
        } else {
            outcomes.push_back(execute::item_outcome_of_names(named));
            bytes.push_back(names.front()->bytes);
        }
        observations.push_back(allocation::combined(observed));
    }
    std::vector<allocation::AggregateItem> items;
    items.reserve(planned.size());
    for (std::size_t index = 0; index < planned.size(); ++index) {
        items.push_back(allocation::AggregateItem{
            .planned_bytes = bytes[index],
            .outcome = outcomes[index] ? &*outcomes[index] : nullptr,
            .observation = observations[index] ? &*observations[index] : nullptr,
        });
    }
    return allocation::aggregate(items);
}

HistoryItem history_item(const ItemRecord& item) {
    HistoryItem row;
    row.itemId = item.item;
    row.name = name_of(item.path);
    row.allocatedBytes = item.bytes;
    row.allocatedAmount = item_amount(item);
    row.result = result_of(item);
    row.whereNow = where_now(item, row.result);
    return row;
}

}  // namespace

std::string name_of(std::string_view path) {
    std::string_view last;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (!component.empty() && component != ".") last = component;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (last.empty() || last == "..") return utf8::decode_lossy(path);
    return utf8::decode_lossy(last);
}

Sameness same_object(std::string_view path, std::uint64_t device, std::uint64_t inode) {
    // A destination recorded only for display ("Trash") names no place.
    if (!path.starts_with('/')) return Sameness::CannotTell;
    auto status = platform::metadata_at(AT_FDCWD, path);
    if (!status) {
        return status.error().kind() == platform::PlatformErrorKind::NotFound ? Sameness::Different
                                                                              : Sameness::CannotTell;
    }
    return status->device == device && status->inode == inode ? Sameness::Same : Sameness::Different;
}

WhereNow where_now(const ItemRecord& item, const HistoryItemResult& result) {
    if (std::holds_alternative<HistoryItemResultTimedOut>(result) ||
        std::holds_alternative<HistoryItemResultDeleteFailed>(result) ||
        std::holds_alternative<HistoryItemResultNotRecorded>(result)) {
        return WhereNow::Unknown;
    }
    if (std::holds_alternative<HistoryItemResultMoved>(result) ||
        std::holds_alternative<HistoryItemResultMovedChanged>(result)) {
        const std::optional<std::string_view> destination = destination_path(item);
        if (destination_of(item) == nullptr || !destination || !item.dest_identity) return WhereNow::Unknown;
        const journal::DestIdentity identity = *item.dest_identity;
        switch (same_object(*destination, identity.dev, identity.ino)) {
            case Sameness::CannotTell: return WhereNow::Unknown;
            case Sameness::Same: return WhereNow::InTrash;
            case Sameness::Different: break;
        }
        switch (same_object(item.path, identity.dev, identity.ino)) {
            case Sameness::CannotTell: return WhereNow::Unknown;
            case Sameness::Same: return WhereNow::PutBack;
            case Sameness::Different: return WhereNow::Gone;
        }
        return WhereNow::Unknown;
    }
    if (std::holds_alternative<HistoryItemResultDeleted>(result)) return WhereNow::Gone;
    if (!item.state || *item.state == ReconState::InPlace) return WhereNow::NotMoved;
    return WhereNow::Unknown;
}

HistoryOperationStatus status_of(const OperationRecord& operation) {
    if (!operation.ended || operation.reconciled) return HistoryOperationStatus::Interrupted;
    bool allExpected = true;
    for (const ItemRecord& item : operation.items) {
        if (item.outcome && std::holds_alternative<ItemOutcomeCancelled>(*item.outcome)) {
            return HistoryOperationStatus::Stopped;
        }
        const bool expected =
            item.outcome && (operation.kind == OperationKind::PermanentDelete
                                 ? std::holds_alternative<ItemOutcomeDeleted>(*item.outcome)
                                 : std::holds_alternative<ItemOutcomeTrashed>(*item.outcome));
        allExpected = allExpected && expected;
    }
    return allExpected ? HistoryOperationStatus::Completed : HistoryOperationStatus::CompletedWithIssues;
}

std::vector<HistoryOperation> project(std::vector<OperationRecord> operations) {
    std::vector<HistoryOperation> rows;
    rows.reserve(operations.size());
    for (auto operation = operations.rbegin(); operation != operations.rend(); ++operation) {
        HistoryOperation row;
        row.operationId = std::move(operation->op);
        row.kind = operation->kind;
        row.startedSecs = operation->started;
        row.endedSecs = operation->ended;
        row.status = status_of(*operation);
        row.items.reserve(operation->items.size());
        for (const ItemRecord& item : operation->items) row.items.push_back(history_item(item));
        row.movedAllocation = moved_allocation(*operation);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace mvengine::history
