// The records of the Trash: what it holds, counted apart for the engine's own
// items and the user's, and the plan, confirmation and result of an Empty
// Trash, which deletes permanently only the items the engine itself moved
// there. No path crosses the boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mvengine {

// What is in the Trash, counts and bytes only. Counts and bytes saturate.
struct TrashSummary {
    std::uint32_t oursCount = 0;
    // Known allocated bytes that deleting the own items would free; an
    // unmeasurable entry adds zero, and so does a file that also has a name
    // outside them (a hard link elsewhere), which keeps its data.
    std::uint64_t oursBytes = 0;
    std::uint32_t userCount = 0;
    // Trash folders that could not be read, so an unreadable Trash is never
    // presented as empty.
    std::uint32_t unreadableFolders = 0;

    bool operator==(const TrashSummary&) const = default;
};

// One own item that an Empty Trash would delete.
struct EmptyTrashItem {
    // "t" and the item's 0-based position in the plan; never a path.
    std::string itemId;
    // The allocated bytes that deleting it frees; absent when the entry
    // could not be measured. A file with several names in the plan counts
    // under one of them.
    std::optional<std::uint64_t> allocatedBytes;
    bool isFolder = false;
    // A folder: the allocated bytes of its files that also have a name
    // outside the items being deleted (a hard link elsewhere). That name
    // keeps their data, so deleting the folder does not free them, and
    // `allocatedBytes` leaves them out.
    std::uint64_t keptElsewhereBytes = 0;

    bool operator==(const EmptyTrashItem&) const = default;
};

// Why one of the engine's own items stays out of an Empty Trash plan.
enum class EmptyTrashHoldReason : std::uint8_t {
    // The file has a name the plan does not hold, outside the Trash (a hard
    // link): deleting its names here would free no space.
    OtherNameOutsideTrash,
};

// An own item that an Empty Trash leaves where it is. It is not among the
// plan's items, its count or its total, and nothing counts it as freed.
struct EmptyTrashHeldItem {
    std::optional<std::uint64_t> allocatedBytes;
    bool isFolder = false;
    EmptyTrashHoldReason reason{};

    bool operator==(const EmptyTrashHeldItem&) const = default;
};

// What an Empty Trash would delete. Planning changes nothing.
struct EmptyTrashPlan {
    std::string planId;
    std::uint32_t itemCount = 0;
    // Saturating sum of the items' known sizes: what the plan frees.
    std::uint64_t totalBytes = 0;
    // Entries that are not the engine's own; listed, never deleted.
    std::uint32_t userCount = 0;
    std::uint32_t unreadableFolders = 0;
    std::vector<EmptyTrashItem> items;
    // Own items held out of the plan, in listing order; the sheet says why.
    std::vector<EmptyTrashHeldItem> heldItems = {};

    bool operator==(const EmptyTrashPlan&) const = default;
};

// What the permanent-deletion sheet showed; echoing it is the confirmation.
struct EmptyTrashAck {
    std::string planId;
    std::uint32_t itemCount = 0;
    std::uint64_t totalBytes = 0;

    bool operator==(const EmptyTrashAck&) const = default;
};

struct EmptyTrashConfirmation {
    std::string planId;
    // Single-use: spent by the start, replaced by a second confirmation.
    std::string token;
    std::uint32_t itemCount = 0;
    std::uint64_t totalBytes = 0;

    bool operator==(const EmptyTrashConfirmation&) const = default;
};

// The outcome of one item of an Empty Trash.
struct EmptyTrashOutcomeDeleted {
    bool operator==(const EmptyTrashOutcomeDeleted&) const = default;
};
// Already gone when the delete came.
struct EmptyTrashOutcomeGone {
    bool operator==(const EmptyTrashOutcomeGone&) const = default;
};
// Another object is at the item's place than the listing saw; not deleted.
struct EmptyTrashOutcomeChangedSinceListing {
    bool operator==(const EmptyTrashOutcomeChangedSinceListing&) const = default;
};
// The Trash folder is no longer a plain directory at the expected place.
struct EmptyTrashOutcomeRootChanged {
    bool operator==(const EmptyTrashOutcomeRootChanged&) const = default;
};
// The immutable flag is set; reported and never cleared. For the three
// failures, `partial` says part of a folder may already be gone.
struct EmptyTrashOutcomeLocked {
    bool partial = false;
    bool operator==(const EmptyTrashOutcomeLocked&) const = default;
};
struct EmptyTrashOutcomePermissionDenied {
    bool partial = false;
    bool operator==(const EmptyTrashOutcomePermissionDenied&) const = default;
};
struct EmptyTrashOutcomeFailed {
    bool partial = false;
    bool operator==(const EmptyTrashOutcomeFailed&) const = default;
};
// A stop was requested before this item; left untouched.
struct EmptyTrashOutcomeCancelled {
    bool operator==(const EmptyTrashOutcomeCancelled&) const = default;
};
// The delete could not be journalled, so nothing was deleted.
struct EmptyTrashOutcomeJournalUnavailable {
    bool operator==(const EmptyTrashOutcomeJournalUnavailable&) const = default;
};

using EmptyTrashOutcome = std::variant<
    EmptyTrashOutcomeDeleted, EmptyTrashOutcomeGone, EmptyTrashOutcomeChangedSinceListing,
    EmptyTrashOutcomeRootChanged, EmptyTrashOutcomeLocked, EmptyTrashOutcomePermissionDenied,
    EmptyTrashOutcomeFailed, EmptyTrashOutcomeCancelled, EmptyTrashOutcomeJournalUnavailable>;

struct EmptyTrashItemResult {
    std::string itemId;
    // A default never claims a deletion.
    EmptyTrashOutcome outcome = EmptyTrashOutcomeFailed{};

    bool operator==(const EmptyTrashItemResult&) const = default;
};

// The result of one Empty Trash run.
struct EmptyTrashResult {
    std::string planId;
    // The History row of the run; equals the plan id.
    std::string operationId;
    std::vector<EmptyTrashItemResult> items;
    // Known sizes of the items reported deleted; a file with names in
    // several items counts once all of them are gone.
    std::uint64_t freedBytes = 0;
    // Journal writes that failed after the plan was written; they never
    // change an outcome.
    std::uint32_t journalErrors = 0;

    bool operator==(const EmptyTrashResult&) const = default;
};

}  // namespace mvengine
