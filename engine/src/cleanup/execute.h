// The item executor: the only code that moves planned items to the Trash.
//
// It is given the items a confirmed plan authorised, what it must respect
// (the account home, the deny list, the user's exclusions, the in-use gate),
// the Trash mover, a stop flag and a journal. Before anything moves it
// journals the whole plan; nothing moves without that record. Then, for each
// item in order, it re-proves just before the move that the thing at the
// planned path is still the thing that was scanned and planned (excluded,
// protected, rule, keeper, in use, Trash on its volume, a link or another
// volume on the way, identity), moves it relative to the parent folder it
// walked, verifies what arrived in the Trash, measures what it occupies
// there and journals the outcome. A failed proof leaves the item untouched;
// nothing is ever deleted, retried or moved back.
//
// A run executes on the engine's mutation worker; cleanup and uninstall runs
// hold the journal slot for their whole run, so runs never overlap.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "MVEngine/CleanupPlans.h"
#include "cleanup/execute_journal.h"
#include "cleanup/plan.h"
#include "cleanup/trash_mover.h"
#include "protection/protect.h"
#include "rules/rules.h"

namespace mvengine::execute {

// The copy of a duplicate group that must remain.
struct Keeper {
    std::vector<std::string> paths;  // the keeper's known paths
    plan::FileIdentity identity;

    // At least one path, read without following a final link, is a regular
    // file of exactly the recorded identity; an unreadable path is not.
    bool intact() const;
};

// Why an item may be moved.
struct ExecAuthorityRule {
    // The cleaning rule that claimed the item.
    std::shared_ptr<const rules::CleaningRule> rule;
};
struct ExecAuthoritySelected {
    SelectionSource source{};
};
struct ExecAuthorityDuplicateCopy {
    std::shared_ptr<const Keeper> keeper;
};
using ExecAuthority = std::variant<ExecAuthorityRule, ExecAuthoritySelected, ExecAuthorityDuplicateCopy>;

// One planned item, in plan order. An item whose entry has other names
// (hard links) leaves under all of them or is reported as not moved: every
// name is checked before any moves, and each is journalled as an item of
// its own under `name_item_id`.
struct ExecItem {
    std::string id;
    plan::PlanEntry entry;
    ExecAuthority authority;
};

// The journal's id of name `index` of the item `itemId`: the item's own id
// for its path (index 0), "<item id>:name:<index>" for its other names.
std::string name_item_id(std::string_view itemId, std::size_t index);

// The item id of a journal id that `name_item_id` made for another name than
// the item's own path; nothing for any other id.
std::optional<std::string_view> item_of_name_id(std::string_view nameId);

// What a run reported for an item, told from the outcomes journalled for its
// names (in name order; null for a name without one): moved when every name
// moved (changed during the clean when any one was), otherwise the outcome
// of the first name that did not move, where another name than the first
// being gone is a change of the item. Nothing when that name has none.
std::optional<ItemOutcome> item_outcome_of_names(std::span<const ItemOutcome* const> names);

// Whether an application that owns a path (or a helper of it) runs now.
class InUseGate {
public:
    virtual ~InUseGate() = default;
    // `ItemOutcomeInUse` when the item at `path` belongs to a running
    // application of the account whose home is `home`; else nothing.
    virtual std::optional<ItemOutcomeInUse> outcome(std::string_view home, std::string_view path) const = 0;
};

// What a run respects and uses, borrowed for the run.
struct ExecContext {
    std::string home;
    const protect::DenyList& deny_list;
    std::vector<std::string> exclusions;  // absolute paths
    TrashMover& mover;
    const std::atomic<bool>& stop;  // set by another thread to stop the run
    const InUseGate* in_use = nullptr;
    // False when the user's exclusions could not all be learnt: every item
    // is then skipped, its exclusions not checked.
    bool exclusions_known = true;
};

// The application an uninstall plan was made for, as planned.
struct BundleToken {
    std::string bundle_id;
    std::string bundle_path;
    plan::FileIdentity identity;
};

// Present for an uninstall run only: the bundle item comes first.
struct UninstallContext {
    const BundleToken& token;
    std::string expected_bundle_id;
    // A gate of the plan no longer held when the run started.
    bool blocked = false;
};

struct RunResult {
    AllocationAmount moved_allocation = AllocationAmountMeasured{0};
    std::vector<ItemResult> results;  // one per item, in item order
    // Failed journal writes: one when the plan could not be journalled,
    // otherwise one per failed outcome or end write. Never changes an outcome.
    std::uint64_t journal_errors = 0;
};

// Runs the items; `uninstall` makes it an uninstall run.
RunResult run_items(const ExecContext& context, std::span<const ExecItem> items, Journal& journal,
                    const UninstallContext* uninstall);

// A cleanup run: `run_items` without an uninstall.
RunResult execute_plan(const ExecContext& context, std::span<const ExecItem> items, Journal& journal);

}  // namespace mvengine::execute
