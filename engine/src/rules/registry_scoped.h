// The rule census: the cleaning rules evaluated over a finished scan without
// trusting the scan's tree.
//
// The census re-walks the session's roots through the pinned scope and
// records every entry it observes (path, identity and facts, kind,
// protection class), and every place it refused with a witness that proves
// the refusal later. Each selected rule then finds its units among the
// records: a unit is claimable only when the rule matches it through the
// scope, nothing in it was pruned, nothing in it is protected, and every
// name of each hard-linked file in it lies inside it. Overlaps between
// rules are settled by the claims' own resolution, so the census offers
// every physical item to one section.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "MVEngine/Claims.h"
#include "rules/claims_scoped.h"
#include "rules/registry.h"
#include "rules/scoped_contract.h"

namespace mvengine::rules::scoped {

using derived_scope::BudgetRef;
using derived_scope::Check;
using derived_scope::PinnedScopeRef;
using derived_scope::ScopedEntry;
using derived_scope::ScopedKind;
using scoped_contract::ChargedVec;

// One observed entry, kept lean: a census holds one per entry of the home,
// so the record is the walk's path node (which carries the path, the facts
// and the kind, and is the witness that proves the observation current
// later) with the root it hangs from and the protection judged for it. The
// full scoped entry is rebuilt from the node when a rule asks for it.
struct CensusRecord {
    derived_scope::LineageRef node;
    std::uint8_t root = 0;  // index among the scope's roots
    ScopedKind kind = ScopedKind::Other;
    // 0 allowed, 1 protected, 2 undecided, with the classifier's detail.
    std::uint8_t protection = 0;
    std::uint8_t protectionDetail = 0;

    const std::string& path() const noexcept { return node->physical_path; }
    const derived_scope::ScopedFacts& facts() const noexcept { return node->facts; }
    std::uint64_t device() const noexcept { return node->facts.device; }
    std::uint64_t inode() const noexcept { return node->facts.inode; }
};

// A place the walk did not enter or record. The reason is the scope's
// prune reason: 0 excluded, 1 not admitted, 2 denied, 3 dataless, 4 another
// device.
struct PrunedRecord {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string path;
    derived_scope::PruneReason reason = derived_scope::PruneReason::Excluded;
    derived_scope::RetainedPruneWitness witness;
};

// Ineligible reasons the census gives itself; the rules' own reasons are
// passed through.
inline constexpr std::uint8_t ineligibleParentNotObserved = 100;
inline constexpr std::uint8_t ineligibleNoProject = 101;
inline constexpr std::uint8_t ineligibleUndecided = 102;
inline constexpr std::uint8_t ineligibleOtherKind = 103;
inline constexpr std::uint8_t ineligibleLinkedOutside = 104;

// A claimable unit: its claim item, its record and the rule's judgements.
struct PreparedRuleUnit {
    Item item;
    std::size_t record = 0;  // position in the census
    std::optional<Duration> staleAfter;
    scoped_contract::ScopedLastUse lastUse;
    bool changed = false;
    bool denied = false;
    bool protectedNow = false;
    derived_scope::RetainedBytesLease lease;
};

namespace outcome {
struct Claimable {
    std::shared_ptr<PreparedRuleUnit> unit;
};
struct NotMatched {};
struct Excluded {};
struct Pruned {
    derived_scope::PruneReason reason;
};
struct Protected {
    std::uint8_t detail;
};
struct Ineligible {
    std::uint8_t reason;
};
}  // namespace outcome
using RuleOutcome = std::variant<outcome::Claimable, outcome::NotMatched, outcome::Excluded, outcome::Pruned,
                                 outcome::Protected, outcome::Ineligible>;

class RuleCensus;
using CensusRef = std::shared_ptr<const RuleCensus>;

// What one selected rule found, in census path order.
struct RuleDetection {
    const ScopedCleaningRule* rule = nullptr;
    CensusRef census;
    std::vector<std::pair<std::size_t, RuleOutcome>> outcomes;  // (record, outcome)
    bool discoveryLimitReached = false;

    EngineResult<void> validate_physical_for_publication() const;
};

struct RuleResolution;

// The detections of one census, in registry order.
struct RulePhaseReport {
    CensusRef census;
    std::vector<RuleDetection> detections;

    EngineResult<RuleResolution> resolve() const;
    EngineResult<void> validate_eligibility_last() const;
    EngineResult<void> validate_observation_partition() const;
    EngineResult<void> validate_physical_for_publication() const;
};

// The overlaps between rules settled.
struct RuleResolution {
    std::vector<std::pair<Section, std::shared_ptr<PreparedRuleUnit>>> accepted;
    // (offered section, owner section, unit)
    std::vector<std::tuple<Section, Section, std::shared_ptr<PreparedRuleUnit>>> conflicts;
    std::uint64_t cachesBytes = 0;
    std::uint64_t devFilesBytes = 0;
    std::uint64_t totalBytes = 0;
    bool complete = true;
    CensusRef census;
    std::vector<RuleDetection> detections;
    derived_scope::RetainedBytesLease lease;

    EngineResult<void> validate_publication() const;
    EngineResult<void> validate_eligibility_last() const;
    EngineResult<void> validate_physical_for_publication() const;
};

class RuleCensus : public std::enable_shared_from_this<RuleCensus> {
public:
    // Walks the scope's roots (those the partition keeps) and records them.
    static EngineResult<CensusRef> capture(const PinnedScopeRef& scope,
                                           const std::shared_ptr<const scoped_contract::ScopedProtection>& protection,
                                           const BudgetRef& budget, const Check& stop);

    // One detection per selected rule of the registry: the "dev." rules
    // with `devFiles`, the others with `caches`.
    EngineResult<RulePhaseReport> detect_selected(bool caches, bool devFiles, Timestamp now) const;
    // The same over `rules` in their order.
    EngineResult<RulePhaseReport> detect_with_rules(std::span<const ScopedCleaningRule* const> rules, bool caches,
                                                    bool devFiles, Timestamp now) const;

    // The positions of every record of the file (device, inode).
    std::vector<std::size_t> physical_names(std::uint64_t device, std::uint64_t inode) const;
    // The pruned record of that identity, if any.
    const PrunedRecord* pruned_identity(std::uint64_t device, std::uint64_t inode) const;

    EngineResult<void> validate_publication() const;
    EngineResult<void> validate_unit_eligibility_last(const PreparedRuleUnit& unit) const;

    const std::vector<CensusRecord>& records() const noexcept { return records_; }
    // The scoped entry of a record, as the walk handed it over.
    ScopedEntry entry(const CensusRecord& record) const;
    const std::vector<PrunedRecord>& pruned() const noexcept { return pruned_; }
    const derived_scope::RootObservationPartition& partition() const noexcept { return partition_; }
    const scoped_contract::ScopedRuleFs& fs() const noexcept { return *fs_; }
    const PinnedScopeRef& scope() const noexcept { return scope_; }

    RuleCensus(const RuleCensus&) = delete;
    RuleCensus& operator=(const RuleCensus&) = delete;
    RuleCensus() = default;

private:
    EngineResult<RuleDetection> detect_rule(const ScopedCleaningRule& rule, Timestamp now) const;
    EngineResult<RuleOutcome> evaluate(const ScopedCleaningRule& rule, std::size_t position,
                                       const std::vector<std::size_t>* discoveryParents, Timestamp now) const;

    PinnedScopeRef scope_;
    std::shared_ptr<const scoped_contract::ScopedProtection> protection_;
    BudgetRef budget_;
    Check stop_;
    derived_scope::RootObservationPartition partition_;
    std::optional<scoped_contract::ScopedRuleFs> fs_;
    std::vector<CensusRecord> records_;
    std::vector<std::size_t> identityIndex_;  // positions sorted by (device, inode)
    std::vector<PrunedRecord> pruned_;        // sorted by (device, inode)
    derived_scope::RetainedBytesLease lease_;
};

}  // namespace mvengine::rules::scoped
