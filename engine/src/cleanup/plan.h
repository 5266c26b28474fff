// Plan building: the one place that decides which of a set of proposed items
// may be removed together. It resolves each proposed path, requires it to lie
// strictly inside a scan root, refuses protected and excluded items (the deny
// list judges the path itself and, for a folder, everything inside it),
// re-reads each item's status and compares it with what the proposal
// recorded, merges hard links, drops items that lie inside other planned
// items, refuses to empty a duplicate group, and sums the bytes. It moves
// nothing. Cleanup and uninstall planning call it; the item executor resolves
// paths with `real_path` again when it acts.
//
// Also here: the bound on the ids one plan may be asked for, and the version
// of the per-item outcome vocabulary that plans' results are told in.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/EngineError.h"
#include "protection/protect.h"
#include "rules/rules.h"

namespace mvengine::plan {

// The most ids one plan may be asked for, counted before repeats are removed.
inline constexpr std::uint32_t planItemLimit = 4096;

// Raised whenever a case is added to ItemOutcome, SkipReason or ResultKind
// (6 added the skip reason for an uninstall whose bundle stayed in place, 8
// the one for a run whose exclusions could not be checked).
inline constexpr std::uint32_t outcomeVocabularyVersion = 8;

// What a proposal recorded of an item when it was offered.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::uint64_t size = 0;  // logical bytes

    bool operator==(const FileIdentity&) const = default;
};

// What the deny list's contents check of a proposed folder lets pass inside
// it: nothing, or the application bundles that build outputs hold.
enum class ContentsAllowance : std::uint8_t {
    Nothing,
    ApplicationBundles,
};

// The allowance of the units of `rule` (`holds_build_products`).
ContentsAllowance allowance_for(const rules::CleaningRule& rule);

// One proposed item.
struct Candidate {
    // Nothing when unknown: a folder is then refused, a file measured now.
    std::optional<std::uint64_t> allocatedBytes;
    // Nothing when the caller already checked identity, or has none to offer.
    std::optional<FileIdentity> identity;
    std::string path;  // as proposed
    // The id of the cleaning rule, or the selection key, that proposes it.
    std::string rule_id;
    ContentsAllowance contents = ContentsAllowance::Nothing;
    // The object's other names (hard links) that must leave with it. Each is
    // checked as the path is and must still name the same object; a name
    // that fails a check drops the whole candidate with that name's reason,
    // since moving only some of its names frees nothing.
    std::vector<std::string> links = {};

    bool operator==(const Candidate&) const = default;
};

// Copies of one file's content; a plan may not remove every one of them.
struct DuplicateGroup {
    std::string groupId;
    std::vector<std::string> memberPaths;

    bool operator==(const DuplicateGroup&) const = default;
};

// What the caller passes besides the candidates.
struct PlanScope {
    // With a budget, items that would pass it are left out instead of the
    // whole call failing on a total that does not fit 64 bits.
    std::optional<std::uint64_t> byteBudget;
    std::vector<std::string> roots;
    std::vector<std::string> exclusions;
    protect::DenyList denyList;
    std::vector<DuplicateGroup> duplicateGroups;
};

// Another name of a planned object, moved with it.
struct PlanLink {
    std::string path;  // as proposed
    std::string root;  // the resolved scan root that holds it

    bool operator==(const PlanLink&) const = default;
};

// One item the plan will remove.
struct PlanEntry {
    std::string path;                   // as proposed
    std::string root;                   // the resolved scan root that holds it
    std::vector<std::string> rule_ids;  // sorted, without repeats
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::uint64_t size = 0;
    std::uint64_t allocatedBytes = 0;
    bool folder = false;
    // The object's other names, in the order proposed: the item has left
    // only when it has left under every one of them.
    std::vector<PlanLink> links = {};
    // How many names the object had when it was planned (0: not known). A
    // file that gained a name since would keep its content under it; one
    // that lost a name is not the object that was planned either. A folder's
    // count follows its subfolders and is never compared.
    std::uint64_t linkCount = 0;

    bool operator==(const PlanEntry&) const = default;
};

// Why a proposed item was left out, in this order.
enum class DropReason : std::uint8_t {
    Unresolvable,
    Vanished,
    OutsideRoots,
    IsRoot,
    Denied,
    InsideExclusion,
    ContainsExclusion,
    Changed,
    SizeUnknown,
    HardLink,
    Ancestor,
    GroupEmptied,
    OverBudget,
};

struct DroppedItem {
    std::string path;  // as proposed
    DropReason reason{};
    // `Denied`: the deny list's class.
    std::optional<protect::ProtectedClass> deniedClass;
    // `HardLink`: the kept path; `Ancestor`: the ancestor's path;
    // `GroupEmptied`: the group id.
    std::optional<std::string> coveredBy;

    bool operator==(const DroppedItem&) const = default;
};

struct BuiltPlan {
    std::vector<PlanEntry> entries;    // sorted by component list
    std::vector<DroppedItem> dropped;  // in the order they were recorded
    std::uint64_t totalBytes = 0;

    bool operator==(const BuiltPlan&) const = default;
};

// Decides the plan of `candidates` within `scope`. Only a total that does
// not fit 64 bits without a byte budget fails the call (`ByteOverflow`);
// every other problem drops the one item with its reason.
std::expected<BuiltPlan, EngineError> build_plan(const PlanScope& scope, std::vector<Candidate> candidates);

// Whether an object found with `linkCount` names still has as many as the
// planned `entry` had: always for a folder and for an entry planned without
// a count.
inline bool same_link_count(const PlanEntry& entry, std::uint64_t linkCount) {
    return entry.folder || entry.linkCount == 0 || entry.linkCount == linkCount;
}

// The path with its parent folder resolved and its final component kept as
// written, so that a final symbolic link is the item itself. Nothing when the
// path is not absolute, holds a NUL byte or a ".." component, has no final
// name, or its parent cannot be resolved.
std::optional<std::string> real_path(std::string_view path);

// `real_path` through folders held for the caller's run.
std::optional<std::string> real_path(std::string_view path, platform::HeldFolders& folders);

// The folded components of a path, folded exactly as the deny list folds
// them. Used for comparisons that may only ever refuse more when names that
// differ in case are taken alike (exclusions, ancestry, duplicate groups);
// never to build a path that is acted on.
std::vector<std::string> comps_of(std::string_view path);

}  // namespace mvengine::plan
