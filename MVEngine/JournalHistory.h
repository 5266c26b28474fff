// The records of the durable operation journal as the application sees them:
// what opening the journal found after a crash, and the History rows that
// tell what every destructive operation did to each item and where that item
// is now. Only item ids, bare file names, states and byte counts appear here,
// never a path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "MVEngine/CleanupPlans.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvengine {

// How many completed operations History keeps. There is no setting for it:
// the journal's retention enforces this very value, and any text about
// retention is built from it.
inline constexpr std::uint32_t historyRetentionLimitValue = 100;

// What a look that only reads found for an item of an interrupted operation.
enum class ReconciledState : std::uint8_t {
    InPlace,       // the same identity is at the planned path: not moved
    Missing,       // nothing at the planned path (moved, or removed by someone else)
    Replaced,      // another object is at the planned path now
    Unverifiable,  // the path could not be inspected
};

struct ReconciledItem {
    std::string itemId;
    // A default claims no evidence either way.
    ReconciledState state = ReconciledState::Unverifiable;

    bool operator==(const ReconciledItem&) const = default;
};

// An interrupted operation, with every planned item that had no recorded
// outcome.
struct ReconciledOperation {
    std::string operationId;
    std::vector<ReconciledItem> items;

    bool operator==(const ReconciledOperation&) const = default;
};

// What opening and reconciling the journal found. The 32-bit counts saturate.
struct JournalOpenReport {
    std::uint64_t truncatedTailBytes = 0;
    std::uint32_t corruptRecords = 0;
    std::uint32_t droppedByRetention = 0;
    std::vector<ReconciledOperation> reconciled;

    bool operator==(const JournalOpenReport&) const = default;
};

// What an operation was, so that History can title it. A begin record
// without a kind reads as a cleanup.
enum class OperationKind : std::uint8_t {
    Cleanup,
    Uninstall,
    PermanentDelete,
};

// What happened to one item, without any Trash path. The cases up to
// DeleteFailed mirror the item outcomes of a cleanup one to one.
struct HistoryItemResultMoved {
    bool operator==(const HistoryItemResultMoved&) const = default;
};
// Moved, but the object at the Trash destination differs from the plan.
struct HistoryItemResultMovedChanged {
    bool operator==(const HistoryItemResultMovedChanged&) const = default;
};
struct HistoryItemResultSkipped {
    SkipReason reason{};
    bool operator==(const HistoryItemResultSkipped&) const = default;
};
struct HistoryItemResultInUse {
    bool operator==(const HistoryItemResultInUse&) const = default;
};
struct HistoryItemResultPermissionDenied {
    bool operator==(const HistoryItemResultPermissionDenied&) const = default;
};
struct HistoryItemResultGone {
    bool operator==(const HistoryItemResultGone&) const = default;
};
struct HistoryItemResultChangedSinceScan {
    bool operator==(const HistoryItemResultChangedSinceScan&) const = default;
};
struct HistoryItemResultProtected {
    bool operator==(const HistoryItemResultProtected&) const = default;
};
struct HistoryItemResultCancelled {
    bool operator==(const HistoryItemResultCancelled&) const = default;
};
// The system did not answer in time; the move may or may not have happened.
struct HistoryItemResultTimedOut {
    bool operator==(const HistoryItemResultTimedOut&) const = default;
};
// Deleted permanently from the Trash.
struct HistoryItemResultDeleted {
    bool operator==(const HistoryItemResultDeleted&) const = default;
};
// Permanent delete failed; for a folder `partial` says part of it may be gone.
struct HistoryItemResultDeleteFailed {
    bool partial = false;
    bool operator==(const HistoryItemResultDeleteFailed&) const = default;
};
// No outcome was recorded, and the look after the crash found `state`.
struct HistoryItemResultInterrupted {
    ReconciledState state = ReconciledState::Unverifiable;
    bool operator==(const HistoryItemResultInterrupted&) const = default;
};
// No outcome and no reconciliation, as for an operation still in progress.
struct HistoryItemResultNotRecorded {
    bool operator==(const HistoryItemResultNotRecorded&) const = default;
};

using HistoryItemResult = std::variant<
    HistoryItemResultMoved, HistoryItemResultMovedChanged, HistoryItemResultSkipped,
    HistoryItemResultInUse, HistoryItemResultPermissionDenied, HistoryItemResultGone,
    HistoryItemResultChangedSinceScan, HistoryItemResultProtected, HistoryItemResultCancelled,
    HistoryItemResultTimedOut, HistoryItemResultDeleted, HistoryItemResultDeleteFailed,
    HistoryItemResultInterrupted, HistoryItemResultNotRecorded>;

// The overall state of a History row.
enum class HistoryOperationStatus : std::uint8_t {
    Completed,            // finished, every item has the expected result
    CompletedWithIssues,  // finished, some items were skipped or failed
    Stopped,              // the user stopped it: some items were cancelled
    Interrupted,          // cut short by a crash, or still running
};

// Where an item is right now, looked up when History is read.
enum class WhereNow : std::uint8_t {
    InTrash,   // the same item is still at its Trash destination
    PutBack,   // the same item is back where it was moved from
    Gone,      // neither place has it
    NotMoved,  // it was never moved
    Unknown,   // the engine could not look, or has no identity to compare
};

// One item of a History row.
struct HistoryItem {
    std::string itemId;
    // The last component of the planned path, never a path.
    std::string name;
    // As planned; absent for records written before the size was journalled.
    std::optional<std::uint64_t> allocatedBytes;
    // Defaults claim nothing: no figure, no outcome, no known place.
    AllocationAmount allocatedAmount = AllocationAmountUnavailable{};
    HistoryItemResult result = HistoryItemResultNotRecorded{};
    WhereNow whereNow = WhereNow::Unknown;

    bool operator==(const HistoryItem&) const = default;
};

// One History row: a journalled operation, newest first in `history`.
struct HistoryOperation {
    std::string operationId;
    OperationKind kind = OperationKind::Cleanup;
    // Seconds since the Unix epoch; the interface localizes them.
    std::uint64_t startedSecs = 0;
    // Absent while the operation has no end record.
    std::optional<std::uint64_t> endedSecs;
    // Without an end record a row counts as interrupted.
    HistoryOperationStatus status = HistoryOperationStatus::Interrupted;
    std::vector<HistoryItem> items;
    // Observed for the operation as a whole, never a sum of the items.
    AllocationAmount movedAllocation = AllocationAmountUnavailable{};

    bool operator==(const HistoryOperation&) const = default;
};

}  // namespace mvengine
