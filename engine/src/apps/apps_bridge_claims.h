// The leftovers share of a claims computation: the very items the Apps
// section lists, measured inside the scan's pinned scope instead of on the
// live disk, every byte counted once, and every decision checked again
// before the claims are published. The query's row limit does not apply:
// a claim must see every match.
//
// `ScopedAppFs` captures the leftover units of the home's Library folder
// (a file or folder directly inside one of the ten leftover folders) with
// their measurements; a unit that cannot be measured exactly (protected
// entries, pruned folders, hard links to files outside it) is left out and
// lowers the completeness instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "apps/apps_bridge.h"
#include "apps/claims_history.h"
#include "protection/scoped_protection.h"
#include "rules/registry.h"
#include "search/producer_sources.h"

namespace mvengine::apps_bridge {

using scoped_protection::ScopedProtection;

// Charges of what a claim keeps.
inline constexpr std::uint64_t unitEntryCharge = 896;
inline constexpr std::uint64_t deniedEntryCharge = 736;
inline constexpr std::uint64_t coverageCharge = 448;
inline constexpr std::uint64_t pruneWitnessCharge = 352;
inline constexpr std::uint64_t measuredUnitCharge = 512;
inline constexpr std::uint64_t queryRecordCharge = 256;
inline constexpr std::uint64_t itemCharge = 256;
inline constexpr std::uint64_t linkIdentityCharge = 16;
inline constexpr std::uint64_t appRootCharge = 24;
inline constexpr std::uint64_t publishedItemCharge = 24;

// An entry the protection refused, with its verdict.
struct DeniedScopedEntry {
    derived_scope::ScopedEntry entry;
    protect::PolicyVerdict verdict;
    derived_scope::RetainedBytesLease lease;
};

// What proves a unit's measurement (or why there is none) later.
struct ScopedCoverageEvidence {
    std::vector<derived_scope::ScopedEntry> entries;
    std::vector<DeniedScopedEntry> denied;
    std::vector<derived_scope::RetainedPruneWitness> witnesses;
    std::vector<derived_scope::RetainedBytesLease> leases;
};

struct RetainedScopedCoverage {
    ScopedCoverageEvidence evidence;
    derived_scope::RetainedBytesLease lease;
};

// One measured leftover unit: every byte of its files counted once.
struct ScopedUnitMeasurement {
    ScopedCoverageEvidence evidence;  // its entries (no denials, no witnesses)
    std::vector<std::pair<std::uint64_t, std::uint64_t>> linked;  // files with two links or more
    derived_scope::ScopedEntry anchor;
    apps::FileIdentity identity;
    std::uint64_t allocated = 0;
};

enum class Unmeasurable : std::uint8_t { Soft, Hard };

struct UnmeasurableUnit {
    Unmeasurable kind = Unmeasurable::Soft;
    ScopedCoverageEvidence evidence;
};

using UnitMeasure = std::variant<ScopedUnitMeasurement, UnmeasurableUnit>;

// Walks one unit: its allocated bytes with hard links inside it counted
// once, or why it cannot be measured.
EngineResult<UnitMeasure> measure_scoped_unit(const derived_scope::PinnedScopeRef& scope,
                                              const ScopedProtection& protection, const derived_scope::ScopedEntry& unit,
                                              const derived_scope::Check& check);

// Whether a folder the walk pruned can hide a leftover of `home`.
bool app_prune_relevant(std::string_view pruned, std::string_view home);

// The leftover units of a pinned scope as the leftovers scan reads them.
class ScopedAppFs final : public apps::AppFs {
public:
    static EngineResult<ScopedAppFs> capture(const derived_scope::PinnedScopeRef& scope,
                                             const std::shared_ptr<ScopedProtection>& protection,
                                             const derived_scope::Check& check);

    // The measurement of the unit at `path`, by bisection.
    const ScopedUnitMeasurement* measurement(std::string_view path) const;
    const std::vector<leftovers::LeftoverUnit>& units() const noexcept { return units_; }
    bool coverage_complete() const noexcept { return complete_; }

    // Validation before publication: every unit's entries still current,
    // its denials still decided the same way, its witnesses still valid.
    EngineResult<void> validate_units(const derived_scope::PinnedDerivedScope& scope,
                                      const ScopedProtection& protection, const derived_scope::Check& check) const;
    EngineResult<void> validate_identities(const derived_scope::PinnedDerivedScope& scope) const;

    apps::Listing list_dir(const std::string&) override { return std::unexpected(apps::ListFailure::Unreadable); }
    std::optional<std::string> bundle_id(const std::string&) override { return std::nullopt; }
    std::optional<std::string> resolve_system_app(const std::string&) override { return std::nullopt; }
    bool trusted_system_root(const std::string&) override { return false; }
    std::optional<std::uint64_t> allocated_bytes(const std::string& path) override;
    std::optional<apps::FileIdentity> identity(const std::string& path) override;

    ScopedAppFs(ScopedAppFs&&) noexcept = default;
    ScopedAppFs& operator=(ScopedAppFs&&) noexcept = default;

private:
    ScopedAppFs() = default;

    std::vector<std::pair<std::string, ScopedUnitMeasurement>> measurements_;  // by path
    std::vector<leftovers::LeftoverUnit> units_;                              // by path
    std::vector<derived_scope::RetainedBytesLease> leases_;
    std::vector<RetainedScopedCoverage> coverage_;
    bool complete_ = true;
};

// The leftovers the claims computation offers.
class ScopedAppsReport {
public:
    const std::vector<rules::Item>& items() const noexcept { return items_; }
    bool complete() const noexcept { return complete_; }

    EngineResult<void> validate_physical_for_publication() const;
    EngineResult<void> validate_eligibility_last() const;

private:
    friend EngineResult<ScopedAppsReport> claim_items_scoped(
        const derived_scope::PinnedScopeRef&, const std::shared_ptr<ScopedProtection>&,
        app_history::OwnedHistoryContext, const LeftoversQuery&, const producer_sources::SourcesRef&,
        const std::vector<leftovers::AppRoot>&, const std::string&);
    ScopedAppsReport() = default;

    std::vector<rules::Item> items_;
    std::vector<derived_scope::RetainedBytesLease> leases_;
    std::optional<ScopedAppFs> fs_;
    leftovers::LeftoverScan scan_;
    std::optional<app_history::BoundClaimsHistoryContext> history_;
    leftovers::AppInventory inventory_;
    std::shared_ptr<const ScopedInventoryEvidence> evidence_;
    producer_sources::SourcesRef sources_;
    derived_scope::PinnedScopeRef scope_;
    std::shared_ptr<ScopedProtection> protection_;
    bool complete_ = false;
};

// The leftover items of the claims run that `sources` belong to, inside
// `scope` with `protection`, with the inventory of the application folders
// `roots` (the sources' own) recorded under the pending claims history
// `history`. `InvalidQuery` for another purpose or a query that is not the
// one the run was entered with.
EngineResult<ScopedAppsReport> claim_items_scoped(const derived_scope::PinnedScopeRef& scope,
                                                  const std::shared_ptr<ScopedProtection>& protection,
                                                  app_history::OwnedHistoryContext history,
                                                  const LeftoversQuery& query,
                                                  const producer_sources::SourcesRef& sources,
                                                  const std::vector<leftovers::AppRoot>& roots,
                                                  const std::string& home);

}  // namespace mvengine::apps_bridge
