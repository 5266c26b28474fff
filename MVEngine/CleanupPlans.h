// Cleanup plans: the candidates the cleaning rules claim in a finished scan,
// the engine-issued plan and its single-use confirmation, and the per-item
// outcome vocabulary that cleanup and uninstall results share.
//
// Plans and results carry ids only; a display path appears in candidate rows
// alone and never authorizes anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "MVEngine/TreeBrowsing.h"

namespace mvengine {

// One directory that a registered cleaning rule claims in a completed scan.
struct CleanupCandidate {
    std::string itemId;       // scan directory id; exactly what prepareCleanup accepts
    std::string ruleId;
    std::string displayPath;  // display only
    std::uint64_t allocatedBytes = 0;
    bool review = false;       // the claiming rule needs a human look
    bool preselected = false;  // starts selected under the requested cleanup level

    bool operator==(const CleanupCandidate&) const = default;
};

// The candidates of one session, sorted by path, with counts (never paths) of
// the rule matches the scan cannot vouch for, so none is hidden silently.
struct CleanupCandidates {
    std::string sessionId;
    std::vector<CleanupCandidate> items;
    std::uint32_t notOffered = 0;
    std::uint32_t withheldNoNode = 0;
    std::uint32_t withheldChanged = 0;
    std::uint32_t withheldNoSize = 0;
    std::uint32_t withheldNoRoot = 0;         // part of withheldNoNode
    std::uint32_t withheldBreakDepthMin = 0;  // over the rest of withheldNoNode
    std::uint32_t withheldBreakDepthMax = 0;

    bool operator==(const CleanupCandidates&) const = default;
};

// Why an item the caller named did not enter a plan.
enum class PlanRejection : std::uint8_t {
    UnknownItem,
    NoMatchingRule,
    ChangedSinceScan,
    Protected,
    Excluded,
    OutsideScan,
    Gone,
    SizeUnknown,
    Covered,
    KeeperMissing,
};

struct RejectedItem {
    std::string itemId;
    PlanRejection reason{};

    bool operator==(const RejectedItem&) const = default;
};

// An engine-issued plan; only such a plan can authorize an execution.
struct CleanupPlan {
    std::string id;           // random version-4 UUID
    std::string operationId;  // a second UUID: the run's id in the journal and History
    std::string sessionId;
    std::vector<std::string> itemIds;  // accepted items only
    std::uint64_t totalBytes = 0;      // checked sum of the accepted items
    std::vector<RejectedItem> rejected;

    bool operator==(const CleanupPlan&) const = default;
};

// The planned items that differ now (ChangedSinceScan) or are missing (Gone).
struct CleanupRevalidation {
    std::uint32_t checked = 0;
    std::vector<RejectedItem> changed;

    bool operator==(const CleanupRevalidation&) const = default;
};

// The user's explicit confirmation of one plan.
struct CleanupConfirmation {
    std::string planId;
    std::string token;  // single use; replaced by the next confirmation
    std::uint32_t itemCount = 0;
    std::uint64_t totalBytes = 0;

    bool operator==(const CleanupConfirmation&) const = default;
};

// The section an explicit file selection came from.
enum class SelectionSource : std::uint8_t {
    LargeOld,
    Duplicates,
};

// Why the engine itself chose not to move an item; not a failure of the move.
enum class SkipReason : std::uint8_t {
    UserExcluded,
    RuleNoLongerMatches,
    OtherVolume,
    SymlinkInPath,
    TrashUnavailable,
    JournalUnavailable,  // nothing moves without a journal record
    BundleNotRemoved,    // uninstall: the bundle stayed, so its data stays too
    UninstallBlocked,    // uninstall: a gate of the plan no longer held
    // The user's exclusions could not be read or resolved as the run
    // started, so whether the item lies in one is not known.
    ExclusionsNotChecked,
};

// The outcome of one plan item. Only Trashed and ChangedDuringClean mean that
// the item moved.
struct ItemOutcomeTrashed {
    std::string dest;  // display string of the Trash location, never an authorization

    bool operator==(const ItemOutcomeTrashed&) const = default;
};
// Moved, but what sits at the destination is not provably the planned object;
// reported, never restored or retried.
struct ItemOutcomeChangedDuringClean {
    std::string dest;

    bool operator==(const ItemOutcomeChangedDuringClean&) const = default;
};
struct ItemOutcomeSkipped {
    SkipReason reason{};

    bool operator==(const ItemOutcomeSkipped&) const = default;
};
// The owning application (or a helper process of it) is running.
struct ItemOutcomeInUse {
    bool operator==(const ItemOutcomeInUse&) const = default;
};
struct ItemOutcomePermissionDenied {
    bool operator==(const ItemOutcomePermissionDenied&) const = default;
};
struct ItemOutcomeGone {
    bool operator==(const ItemOutcomeGone&) const = default;
};
// The identity check before the move found another object; not moved.
struct ItemOutcomeChangedSinceScan {
    bool operator==(const ItemOutcomeChangedSinceScan&) const = default;
};
struct ItemOutcomeProtected {
    bool operator==(const ItemOutcomeProtected&) const = default;
};
// A stop was requested before this item; left untouched.
struct ItemOutcomeCancelled {
    bool operator==(const ItemOutcomeCancelled&) const = default;
};
// The system did not answer within the watchdog deadline: the move may or may
// not have happened. The run stops here and every later item is Cancelled.
struct ItemOutcomeTimedOut {
    bool operator==(const ItemOutcomeTimedOut&) const = default;
};
// Permanent deletion only.
struct ItemOutcomeDeleted {
    bool operator==(const ItemOutcomeDeleted&) const = default;
};
// Permanent deletion only; for a folder, `partial` says part of it may be gone.
struct ItemOutcomeDeleteFailed {
    bool partial = false;

    bool operator==(const ItemOutcomeDeleteFailed&) const = default;
};

using ItemOutcome =
    std::variant<ItemOutcomeTrashed, ItemOutcomeChangedDuringClean, ItemOutcomeSkipped,
                 ItemOutcomeInUse, ItemOutcomePermissionDenied, ItemOutcomeGone,
                 ItemOutcomeChangedSinceScan, ItemOutcomeProtected, ItemOutcomeCancelled,
                 ItemOutcomeTimedOut, ItemOutcomeDeleted, ItemOutcomeDeleteFailed>;

struct ItemResult {
    std::string itemId;
    ItemOutcome outcome;

    bool operator==(const ItemResult&) const = default;
};

// The overall kind of a result, as the result screens show it.
enum class ResultKind : std::uint8_t {
    Success,
    Partial,
    Stopped,
};

// Moved and freed space of one executed plan, over the volumes it touched.
// Moving to the Trash normally frees nothing until the Trash is emptied.
struct CleanupAccounting {
    // No figure until one was observed or explicitly estimated.
    AllocationAmount movedAllocation = AllocationAmountUnavailable{};
    std::optional<std::uint64_t> freedBytes;  // absent when free space could not be sampled
    std::optional<std::uint64_t> freeBeforeBytes;
    std::optional<std::uint64_t> freeAfterBytes;
    bool freedIsEstimate = false;
    std::vector<EstimateReason> estimateReasons;

    bool operator==(const CleanupAccounting&) const = default;
};

// The per-item results of one executed plan.
struct CleanupResult {
    std::string planId;
    std::string operationId;  // equals the plan's operationId
    std::string sessionId;
    std::vector<ItemResult> items;  // one per planned item, in plan order
    CleanupAccounting accounting;

    bool operator==(const CleanupResult&) const = default;
};

// The most ids one independently confirmed plan may be asked for (4096); it
// bounds prepareCleanup and prepareSelectedCleanup alike.
std::uint32_t cleanupPlanItemLimit() noexcept;

// Stopped when there are no items or any item was cancelled; otherwise
// Partial when any item is not Trashed; otherwise Success.
ResultKind cleanupResultKind(const CleanupResult& result) noexcept;

// The version of the outcome vocabulary (ItemOutcome, SkipReason, ResultKind)
// that the engine speaks.
std::uint32_t outcomeContractVersion() noexcept;

}  // namespace mvengine
