// The leftovers share of a claims computation; see apps_bridge_claims.h.
#include "apps/apps_bridge_claims.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "common/checked_arithmetic.h"
#include "common/engine_failure.h"
#include "common/path_fold.h"
#include "common/utf8.h"
#include "rules/claims_scoped.h"

namespace mvengine::apps_bridge {

namespace {

using derived_scope::PruneReason;
using derived_scope::ScopedEntry;
using derived_scope::ScopedKind;

using failure::fail;

// A refused reservation comes back as ResourceLimit whatever the budget's own error was. The lease
// goes into the caller's vector, so the charge is tied to the owner of that vector and must be
// kept beside the data it pays for.
EngineResult<void> reserve(const derived_scope::BudgetRef& budget, std::uint64_t bytes,
                           std::vector<derived_scope::RetainedBytesLease>& leases) {
    auto lease = budget->reserve_retained_bytes(bytes);
    if (!lease) return fail(EngineError::ResourceLimit);
    leases.push_back(std::move(*lease));
    return {};
}

// A prune that can hide something: refused access, a denied identity or a
// dataless folder. An exclusion or another volume is a boundary the scan
// chose.
bool reports_problem(PruneReason reason) {
    // Both walks read this test: a true answer makes a single unit Hard in measure_scoped_unit,
    // and makes the whole capture incomplete in ScopedAppFs::capture.
    return reason == PruneReason::AccessDenied || reason == PruneReason::IdentityDenied ||
           reason == PruneReason::Dataless;
}

// The view borrows from the entry and must not outlive it. An entry without a physical path gives
// an empty view.
std::string_view path_of(const ScopedEntry& entry) {
    return entry.physical_path ? std::string_view(*entry.physical_path) : std::string_view();
}

// The ten Library folders, by their exact names.
std::optional<leftovers::LeftoverLocation> location_named(std::string_view name) {
    // The comparison is byte for byte, so a folder spelled in another case matches no location and
    // its contents are not taken as units.
    for (const leftovers::LeftoverLocation location : leftovers::allLeftoverLocations) {
        if (leftovers::folder_name(location) == name) return location;
    }
    return std::nullopt;
}

bool below_or_equal(std::string_view base, std::string_view path) {
    return path == base || claims_scoped::strictly_below(base, path);
}

// A negative size is raised to 0 before the cast; without that, -1 would turn into
// 18446744073709551615.
apps::FileIdentity identity_of(const ScopedEntry& entry) {
    return apps::FileIdentity{.device = entry.facts.device,
                              .inode = entry.facts.inode,
                              .mtimeSeconds = entry.facts.modified_secs,
                              .mtimeNanoseconds = entry.facts.modified_nanos,
                              .size = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.facts.size, 0))};
}

// Both sorts and the bisection in measurement() go through this one order. Changing it in one
// place alone would make lookups miss units that are there.
int compare_paths(std::string_view a, std::string_view b) { return claims_scoped::compare_components(a, b); }

}  // namespace

// ---------------------------------------------------------------------------
// Measuring one unit

EngineResult<UnitMeasure> measure_scoped_unit(const derived_scope::PinnedScopeRef& scope,
                                              const ScopedProtection& protection, const ScopedEntry& unit,
                                              const derived_scope::Check& check) {
    ScopedCoverageEvidence evidence;
    // The two flags are only ever raised during the walk. Either one makes the unit unmeasurable,
    // and hard wins when both are set.
    bool soft = false;
    bool hard = false;
    // seen counts the names met inside this unit and links is the count the file system reports.
    // Comparing them after the walk tells whether some name of the file lies elsewhere.
    struct Sighting {
        std::uint64_t seen = 0;
        std::uint64_t links = 0;
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, Sighting> files;
    std::uint64_t allocated = 0;
    const derived_scope::BudgetRef& budget = scope->budget;

    const derived_scope::VisitHook visit = [&](const ScopedEntry& entry) -> EngineResult<bool> {
        // Classification comes before any counting, so a refused entry adds no bytes and no
        // sighting. It is kept with its verdict, since validate_evidence later asks for the same
        // verdict again, and returning false keeps the walk from going below it.
        auto verdict = protection.classify(entry);
        if (!verdict) return fail(verdict.error());
        if (!std::holds_alternative<protect::PolicyAllowed>(*verdict)) {
            auto lease = budget->reserve_retained_bytes(deniedEntryCharge);
            if (!lease) return fail(EngineError::ResourceLimit);
            // Only a PolicyProtected verdict is soft; any other verdict that is not PolicyAllowed
            // counts as hard.
            if (std::holds_alternative<protect::PolicyProtected>(*verdict)) soft = true;
            else hard = true;
            evidence.denied.push_back(DeniedScopedEntry{entry, *verdict, std::move(*lease)});
            if (auto recorded = scope->record_denied(entry); !recorded) return fail(recorded.error());
            return false;
        }
        auto denied = scope->identity_denied(entry);
        if (!denied) return fail(denied.error());
        if (*denied) hard = true;
        // The charge is taken before the entry is stored, so a budget that runs out ends the walk
        // with an error instead of letting the evidence grow uncharged.
        if (auto kept = reserve(budget, unitEntryCharge, evidence.leases); !kept) return fail(kept.error());
        evidence.entries.push_back(entry);
        const std::pair<std::uint64_t, std::uint64_t> key{entry.facts.device, entry.facts.inode};
        auto [found, fresh] = files.try_emplace(key);
        ++found->second.seen;
        // Bytes are added at the first sighting of a device and inode pair only. With two names
        // for one file of 8192 allocated bytes, the first adds 8192 and the second just raises
        // seen to 2.
        if (fresh) {
            // A directory is given one link, because its link count does not say how many names
            // for it the walk should meet. The real count would make ordinary folders look linked
            // from outside.
            found->second.links = entry.kind == ScopedKind::Directory ? 1 : entry.facts.link_count;
            // A sum that does not fit in 64 bits ends the measurement with ResourceLimit rather
            // than wrapping to a small number.
            auto sum = checked::add(allocated, entry.facts.allocated);
            if (!sum) return fail(EngineError::ResourceLimit);
            allocated = *sum;
        }
        return entry.kind == ScopedKind::Directory;
    };
    // Any pruned folder leaves bytes uncounted, so even a chosen boundary makes the unit
    // unmeasurable, though only softly. The witness is retained so that the prune can be checked
    // again before publication.
    const derived_scope::PruneHook prune = [&](const derived_scope::ScopedPruneWitness& witness) -> EngineResult<void> {
        if (reports_problem(witness.reason)) hard = true;
        else soft = true;
        auto retained = witness.retain();
        if (!retained) return fail(retained.error());
        evidence.witnesses.push_back(std::move(*retained));
        return {};
    };
    auto walked = scope->walk_at_with_pruned(unit, check, visit, prune);
    if (!walked) return fail(walked.error());

    std::vector<std::pair<std::uint64_t, std::uint64_t>> linked;
    // This has to wait until the walk is over, when the counts are final. A file with 3 links seen
    // twice gives 2 < 3 and makes the unit hard, since removing the unit would not free its bytes.
    // With 2 links both seen, the unit stays measurable and the file is listed in linked.
    for (const auto& [key, sighting] : files) {
        if (sighting.seen < sighting.links) hard = true;
        if (sighting.links >= 2) linked.push_back(key);
    }
    if (soft || hard) {
        return UnmeasurableUnit{.kind = hard ? Unmeasurable::Hard : Unmeasurable::Soft, .evidence = std::move(evidence)};
    }
    // Reaching this point means neither flag was raised, so the evidence holds no denials and no
    // witnesses. linked follows the order of the map, by device and then inode.
    return ScopedUnitMeasurement{.evidence = std::move(evidence),
                                 .linked = std::move(linked),
                                 .anchor = unit,
                                 .identity = identity_of(unit),
                                 .allocated = allocated};
}

// Paths outside the home matter only when they are above it: for the home /Users/me, a pruned
// /Users hides everything and gives true, while /Users/other gives false.
bool app_prune_relevant(std::string_view pruned, std::string_view home) {
    if (!below_or_equal(home, pruned)) return claims_scoped::strictly_below(pruned, home);
    auto components = derived_scope::strip_leading(pruned, home);
    if (!components) return false;
    // No components left means that the home itself was pruned.
    if (components->empty()) return true;
    if ((*components)[0] != "Library") return false;
    if (components->size() == 1) return true;
    // Anything at or below one of these folders counts, so Library/Caches/x/y is relevant and
    // Library/Mail is not. capture takes its locations from allLeftoverLocations instead, so the
    // two lists must agree: a location missing here would have its prunes ignored and the result
    // could still be called complete.
    static constexpr std::array<std::string_view, 10> relevant{
        "Application Support", "Caches", "Containers", "Logs", "Preferences", "Saved Application State",
        "HTTPStorages", "WebKit", "Application Scripts", "Cookies"};
    return std::find(relevant.begin(), relevant.end(), (*components)[1]) != relevant.end();
}

// ---------------------------------------------------------------------------
// The captured units

EngineResult<ScopedAppFs> ScopedAppFs::capture(const derived_scope::PinnedScopeRef& scope,
                                               const std::shared_ptr<ScopedProtection>& protection,
                                               const derived_scope::Check& check) {
    if (!scope || !protection) return fail(EngineError::InvalidQuery);
    // The home is validated on both sides of reading its coordinate, so a home that changed in
    // between is not used as the base of every path below.
    if (auto valid = protection->home().validate(); !valid) return fail(valid.error());
    auto home = protection->validated_home_coordinate();
    if (!home) return fail(home.error());
    if (auto valid = protection->home().validate(); !valid) return fail(valid.error());
    if (auto passed = derived_scope::run_checks(nullptr, check); !passed) return fail(passed.error());

    ScopedAppFs fs;
    const derived_scope::BudgetRef& budget = scope->budget;
    // These belong to the outer walk as a whole. The witnesses of a unit's own walk stay in that
    // unit's evidence.
    std::vector<derived_scope::RetainedPruneWitness> witnesses;
    std::vector<derived_scope::RetainedBytesLease> witnessLeases;

    // Handles one candidate unit, with the cheap tests first so that only a name which could be a
    // leftover costs a walk. Returning success without adding anything means the entry was passed
    // over; an error stops the whole capture.
    const auto unit = [&](const ScopedEntry& entry, leftovers::LeftoverLocation location,
                          std::string_view name) -> EngineResult<void> {
        if (entry.kind != ScopedKind::File && entry.kind != ScopedKind::Directory) return {};
        // A name that is not valid UTF-8 cannot be matched or reported as text, so it is skipped
        // and the capture admits that it is incomplete.
        if (!utf8::valid(name)) {
            fs.complete_ = false;
            return {};
        }
        if (auto kept = reserve(budget, 4 * name.size(), fs.leases_); !kept) return kept;
        const apps::EntryKind kind =
            entry.kind == ScopedKind::File ? apps::EntryKind::RegularFile : apps::EntryKind::Folder;
        // A name that yields no id for this location and kind is no leftover candidate. It is
        // dropped without touching completeness.
        if (!leftovers::id_of(location, name, kind)) return {};
        auto measured = measure_scoped_unit(scope, *protection, entry, check);
        if (!measured) return fail(measured.error());
        // The unit itself is left out, but its evidence is kept, because the reason for leaving it
        // out must still hold at publication. Only a Hard result lowers completeness; a Soft one
        // leaves complete_ as it was.
        if (auto* unmeasurable = std::get_if<UnmeasurableUnit>(&*measured)) {
            auto lease = budget->reserve_retained_bytes(coverageCharge);
            if (!lease) return fail(EngineError::ResourceLimit);
            if (unmeasurable->kind == Unmeasurable::Hard) fs.complete_ = false;
            fs.coverage_.push_back(RetainedScopedCoverage{std::move(unmeasurable->evidence), std::move(*lease)});
            return {};
        }
        const std::string path(path_of(entry));
        if (auto kept = reserve(budget, name.size() + path.size() + measuredUnitCharge, fs.leases_); !kept) {
            return kept;
        }
        // A unit and its measurement are added together under the same path. claim_items_scoped
        // relies on that when it looks up each leftover by path.
        fs.units_.push_back(leftovers::LeftoverUnit{
            .entry = apps::FolderEntry{.name = std::string(name), .kind = kind}, .path = path, .location = location});
        fs.measurements_.emplace_back(path, std::get<ScopedUnitMeasurement>(std::move(*measured)));
        return {};
    };

    // Steers the outer walk by depth below the home. For /Users/me it passes through /Users, then
    // the home, Library and Library/Caches, and treats Library/Caches/com.example.app as a unit.
    // Everything else is turned away at the first level where it differs.
    const derived_scope::VisitHook visit = [&](const ScopedEntry& entry) -> EngineResult<bool> {
        const std::string_view path = path_of(entry);
        if (!below_or_equal(*home, path)) return claims_scoped::strictly_below(path, *home);
        auto components = derived_scope::strip_leading(path, *home);
        if (!components) return false;
        switch (components->size()) {
            case 0: return true;
            case 1: return (*components)[0] == "Library" && entry.kind == ScopedKind::Directory;
            case 2:
                return (*components)[0] == "Library" && location_named((*components)[1]).has_value() &&
                       entry.kind == ScopedKind::Directory;
            case 3: {
                const auto location = location_named((*components)[1]);
                if ((*components)[0] != "Library" || !location) return false;
                if (auto handled = unit(entry, *location, (*components)[2]); !handled) return fail(handled.error());
                // The outer walk never enters a unit, since measure_scoped_unit has already walked
                // it by itself.
                return false;
            }
            default: return false;
        }
    };
    const derived_scope::PruneHook prune =
        [&](const derived_scope::ScopedPruneWitness& witness) -> EngineResult<void> {
        if (!witness.lineage) return {};
        // Prunes that cannot hide a leftover are neither charged nor kept, so a later change in an
        // unrelated folder does not invalidate the claim.
        if (!app_prune_relevant(witness.lineage->physical_path, *home)) return {};
        if (auto kept = reserve(budget, pruneWitnessCharge, witnessLeases); !kept) return kept;
        auto retained = witness.retain();
        if (!retained) return fail(retained.error());
        // A relevant prune is retained whatever its reason, but only a problem lowers
        // completeness. An excluded folder is still checked again later.
        if (reports_problem(witness.reason)) fs.complete_ = false;
        witnesses.push_back(std::move(*retained));
        return {};
    };
    auto walked = scope->walk_with_pruned(check, visit, prune);
    if (!walked) return fail(walked.error());

    // The outer walk's prunes become one more coverage record, so validate_units treats them just
    // like the evidence of units left out. The record is added even when nothing was pruned.
    auto lease = budget->reserve_retained_bytes(coverageCharge);
    if (!lease) return fail(EngineError::ResourceLimit);
    ScopedCoverageEvidence pruned;
    pruned.witnesses = std::move(witnesses);
    pruned.leases = std::move(witnessLeases);
    fs.coverage_.push_back(RetainedScopedCoverage{std::move(pruned), std::move(*lease)});

    // The walk's order is not relied on. measurement() bisects this vector, so it must be sorted
    // before the object is handed out and not changed afterwards.
    std::sort(fs.measurements_.begin(), fs.measurements_.end(),
              [](const auto& a, const auto& b) { return compare_paths(a.first, b.first) < 0; });
    std::sort(fs.units_.begin(), fs.units_.end(),
              [](const auto& a, const auto& b) { return compare_paths(a.path, b.path) < 0; });
    return fs;
}

const ScopedUnitMeasurement* ScopedAppFs::measurement(std::string_view path) const {
    const auto found = std::lower_bound(measurements_.begin(), measurements_.end(), path,
                                        [](const auto& entry, std::string_view wanted) {
                                            return compare_paths(entry.first, wanted) < 0;
                                        });
    // The bisection stops at the first path not less than the wanted one, which may be a
    // neighbour. The equality test turns that case into null. The returned pointer refers into
    // measurements_.
    if (found == measurements_.end() || found->first != path) return nullptr;
    return &found->second;
}

// Answers from the captured measurement and not from the disk, so the leftovers scan sees the same
// numbers that are validated later. A path that was not measured has no value.
std::optional<std::uint64_t> ScopedAppFs::allocated_bytes(const std::string& path) {
    const ScopedUnitMeasurement* found = measurement(path);
    if (!found) return std::nullopt;
    return found->allocated;
}

std::optional<apps::FileIdentity> ScopedAppFs::identity(const std::string& path) {
    const ScopedUnitMeasurement* found = measurement(path);
    if (!found) return std::nullopt;
    return found->identity;
}

namespace {

// Checks the three kinds of evidence against the present state and stops at the first that no
// longer holds.
EngineResult<void> validate_evidence(const ScopedCoverageEvidence& evidence,
                                     const derived_scope::PinnedDerivedScope& scope,
                                     const ScopedProtection& protection, const derived_scope::Check& check) {
    for (const ScopedEntry& entry : evidence.entries) {
        // Every failure here is reported as StaleScan, whatever the cause was.
        if (auto current = entry.path.validate_observation_current(check); !current) return fail(EngineError::StaleScan);
    }
    for (const DeniedScopedEntry& denied : evidence.denied) {
        auto verdict = protection.classify(denied.entry);
        // The verdict must be equal to the recorded one. An entry that has become allowed is stale
        // too, since its unit was left out on the strength of the old verdict.
        if (!verdict || !(*verdict == denied.verdict)) return fail(EngineError::StaleScan);
    }
    for (const derived_scope::RetainedPruneWitness& witness : evidence.witnesses) {
        if (auto valid = scope.validate_prune_witness_with_partition(nullptr, witness, check); !valid) return valid;
    }
    return {};
}

// Separate from validate_evidence so that identities can be asked about after all the physical
// checks. A denied identity gives StaleScan, while a failed query passes on its own error.
EngineResult<void> identities_allowed(const ScopedCoverageEvidence& evidence,
                                      const derived_scope::PinnedDerivedScope& scope) {
    for (const ScopedEntry& entry : evidence.entries) {
        auto denied = scope.identity_denied(entry);
        if (!denied) return fail(denied.error());
        if (*denied) return fail(EngineError::StaleScan);
    }
    return {};
}

}  // namespace

// Covers the units left out as well as the measured ones, because the completeness of the report
// rests on both.
EngineResult<void> ScopedAppFs::validate_units(const derived_scope::PinnedDerivedScope& scope,
                                               const ScopedProtection& protection,
                                               const derived_scope::Check& check) const {
    for (const auto& [path, measured] : measurements_) {
        if (auto valid = validate_evidence(measured.evidence, scope, protection, check); !valid) return valid;
    }
    for (const RetainedScopedCoverage& coverage : coverage_) {
        if (auto valid = validate_evidence(coverage.evidence, scope, protection, check); !valid) return valid;
    }
    return {};
}

EngineResult<void> ScopedAppFs::validate_identities(const derived_scope::PinnedDerivedScope& scope) const {
    for (const auto& [path, measured] : measurements_) {
        if (auto allowed = identities_allowed(measured.evidence, scope); !allowed) return allowed;
    }
    for (const RetainedScopedCoverage& coverage : coverage_) {
        if (auto allowed = identities_allowed(coverage.evidence, scope); !allowed) return allowed;
    }
    return {};
}

// ---------------------------------------------------------------------------
// The report

EngineResult<void> ScopedAppsReport::validate_physical_for_publication() const {
    if (!evidence_ || !fs_ || !scope_ || !protection_) return fail(EngineError::InvalidQuery);
    if (auto valid = evidence_->validate(); !valid) return valid;
    // The conditional yields a temporary Check, and binding it to the reference keeps it alive to
    // the end of the function. Without sources the check is an empty one.
    const derived_scope::Check& check = sources_ ? sources_->stop_check() : derived_scope::Check();
    if (auto valid = fs_->validate_units(*scope_, *protection_, check); !valid) return valid;
    std::vector<derived_scope::ScopedPath> published;
    for (const rules::Item& item : items_) {
        const ScopedUnitMeasurement* measured = fs_->measurement(item.path);
        if (!measured) return fail(EngineError::StaleScan);
        // validate_units has asked the policy again only about denied entries. This loop also asks
        // about the allowed entries of each offered item, and one that is no longer allowed makes
        // the claim stale.
        for (const ScopedEntry& entry : measured->evidence.entries) {
            if (auto current = entry.path.validate_observation_current(check); !current) {
                return fail(EngineError::StaleScan);
            }
            auto verdict = protection_->classify(entry);
            if (!verdict) return fail(verdict.error());
            if (!std::holds_alternative<protect::PolicyAllowed>(*verdict)) return fail(EngineError::StaleScan);
        }
        published.push_back(measured->anchor.path);
    }
    // The lease is local, so this charge covers the list of published paths only during the call.
    // At 24 bytes each, 100 items reserve 2400.
    auto charge = scope_->budget->reserve_retained_bytes(publishedItemCharge * items_.size());
    if (!charge) return fail(EngineError::ResourceLimit);
    return protection_->validate_publication(published);
}

// Meant to run after validate_physical_for_publication, as claim_items_scoped does. It asks only
// about identities, first for the offered items and then for everything captured.
EngineResult<void> ScopedAppsReport::validate_eligibility_last() const {
    if (!fs_ || !scope_) return fail(EngineError::InvalidQuery);
    for (const rules::Item& item : items_) {
        const ScopedUnitMeasurement* measured = fs_->measurement(item.path);
        if (!measured) return fail(EngineError::StaleScan);
        if (auto allowed = identities_allowed(measured->evidence, *scope_); !allowed) return allowed;
    }
    return fs_->validate_identities(*scope_);
}

// ---------------------------------------------------------------------------
// The claim

namespace {

// An absent list equals only another absent list, not an empty one, and the order of the apps
// counts.
bool same_running(const std::optional<std::vector<RunningAppInput>>& a,
                  const std::optional<std::vector<RunningAppInput>>& b) {
    return a == b;
}

// The text is charged at four times its length: a bundle id of 15 bytes and a name of 7 give 256 +
// 4 * 22 = 344.
std::uint64_t record_charge(std::string_view bundleId, std::string_view name) {
    return queryRecordCharge + 4 * (bundleId.size() + name.size());
}

}  // namespace

EngineResult<ScopedAppsReport> claim_items_scoped(const derived_scope::PinnedScopeRef& scope,
                                                  const std::shared_ptr<ScopedProtection>& protection,
                                                  app_history::OwnedHistoryContext history,
                                                  const LeftoversQuery& query,
                                                  const producer_sources::SourcesRef& sources,
                                                  const std::vector<leftovers::AppRoot>& roots,
                                                  const std::string& home) {
    if (!std::holds_alternative<app_history::PendingClaims>(history.purpose)) return fail(EngineError::InvalidQuery);
    // The scope and protection must be the very objects the sources hold, not just equal ones.
    // Otherwise the items would be measured under one scope and validated under another.
    if (!sources || !scope || sources->scope() != scope || sources->protection() != protection || sources->refused ||
        !sources->leftovers_query) {
        return fail(EngineError::InvalidQuery);
    }
    const LeftoversQuery& entered = *sources->leftovers_query;
    if (roots.size() != sources->app_roots.size()) return fail(EngineError::InvalidQuery);
    // Roots must match in order as well as in path, since they are compared index by index.
    for (std::size_t index = 0; index < roots.size(); ++index) {
        if (roots[index].path != sources->app_roots[index]) return fail(EngineError::InvalidQuery);
    }
    if (!same_running(entered.running, query.running) || entered.removed != query.removed ||
        entered.cleanupLevel != query.cleanupLevel || entered.maxResults != query.maxResults) {
        return fail(EngineError::InvalidQuery);
    }
    const derived_scope::Check& check = sources->stop_check();
    const derived_scope::BudgetRef& budget = scope->budget;
    ScopedAppsReport report;
    if (auto passed = derived_scope::run_checks(nullptr, check); !passed) return fail(passed.error());
    // The records are charged before the costly work starts, so a query too large for the budget
    // fails early. The leases move into the report and stay with it.
    for (const RemovedAppRecord& removed : query.removed) {
        if (auto kept = reserve(budget, record_charge(removed.bundleId, removed.name), report.leases_); !kept) {
            return fail(kept.error());
        }
    }
    if (query.running) {
        for (const RunningAppInput& running : *query.running) {
            if (auto kept = reserve(budget, record_charge(running.bundleId, running.name), report.leases_); !kept) {
                return fail(kept.error());
            }
        }
    }

    // The inventory, inside the scope.
    if (auto valid = protection->home().validate(); !valid) return fail(valid.error());
    for (const std::string& root : sources->app_roots) {
        if (auto kept = reserve(budget, root.size() + appRootCharge, report.leases_); !kept) return fail(kept.error());
    }
    auto pinned = derived_scope::pin_auxiliary_app_roots(*scope, sources->app_roots, check);
    if (!pinned) return fail(pinned.error());
    auto inventoryScope = std::make_shared<const derived_scope::PinnedAppInventoryScope>(std::move(*pinned));
    if (!belongs_to(*inventoryScope, *scope)) return fail(EngineError::InvalidQuery);
    auto system = pin_system_apps(scope, check);
    if (!system) return fail(system.error());
    // The purpose was tested at the top, so get_if finds the alternative. The validator has to be
    // copied out here, because bind takes the history over further down.
    const auto* pending = std::get_if<app_history::PendingClaims>(&history.purpose);
    const derived_scope::Check validator =
        pending->proof && pending->proof->state ? pending->proof->state->validator : derived_scope::Check();
    auto inventoryFs = ScopedInventoryFs::create(scope, inventoryScope, std::move(*system), validator);
    if (!inventoryFs) return fail(inventoryFs.error());
    report.inventory_ = leftovers::build_inventory(*inventoryFs, roots);
    // build_inventory hands back a plain inventory, so an error met while it was reading shows up
    // only here. This must come before freeze, which consumes inventoryFs.
    if (const auto& sticky = inventoryFs->sticky_error()) return fail(*sticky);
    if (auto passed = derived_scope::run_checks(nullptr, check); !passed) return fail(passed.error());
    auto evidence = freeze(std::move(*inventoryFs));
    if (!evidence) return fail(evidence.error());
    report.evidence_ = *evidence;
    if (auto passed = derived_scope::run_checks(nullptr, check); !passed) return fail(passed.error());

    // The history, bound to that inventory.
    auto bound = app_history::BoundClaimsHistoryContext::bind(std::move(history), scope, inventoryScope, protection,
                                                             report.evidence_);
    if (!bound) return fail(bound.error());
    auto observation = app_history::observe_claims_owned(home, report.inventory_, *bound);
    if (!observation) return fail(observation.error());
    report.history_ = std::move(*bound);
    if (auto passed = derived_scope::run_checks(nullptr, check); !passed) return fail(passed.error());

    // Apps known as removed come first from the history, if there is an observation, and then from
    // the query. An app in both is added twice.
    std::vector<leftovers::KnownApp> known;
    if (*observation) {
        for (const RemovedAppRecord& removed : (*observation)->removed) {
            if (auto kept = reserve(budget, record_charge(removed.bundleId, removed.name), report.leases_); !kept) {
                return fail(kept.error());
            }
            known.push_back(leftovers::KnownApp{removed.bundleId, removed.name});
        }
    }
    for (const RemovedAppRecord& removed : query.removed) known.push_back(leftovers::KnownApp{removed.bundleId, removed.name});
    // An absent list stays absent instead of becoming empty, so the scan can tell an unknown set
    // of running apps from none running.
    std::optional<std::vector<leftovers::RunningApp>> running;
    if (query.running) {
        running.emplace();
        for (const RunningAppInput& app : *query.running) running->push_back(leftovers::RunningApp{app.bundleId, app.name});
    }

    auto fs = ScopedAppFs::capture(scope, protection, check);
    if (!fs) return fail(fs.error());
    report.fs_ = std::move(*fs);
    ScopedAppFs& units = *report.fs_;
    // The scan works on the captured units. The last argument lets it ask whether a path was
    // measured, which is the same lookup that the loop below depends on.
    report.scan_ = leftovers::scan_frozen_leftover_units(
        units, report.inventory_, running, known, units.units(),
        [&units](const std::string& path) { return units.measurement(path) != nullptr; });

    for (const leftovers::Leftover& leftover : report.scan_.items) {
        if (auto passed = derived_scope::run_checks(nullptr, check); !passed) return fail(passed.error());
        const ScopedUnitMeasurement* measured = units.measurement(leftover.path);
        if (!measured) return fail(EngineError::StaleScan);
        // A path of 60 bytes with two linked files costs 256 + 60 + 2 * 16 = 348.
        if (auto kept = reserve(budget, itemCharge + leftover.path.size() + linkIdentityCharge * measured->linked.size(),
                                report.leases_);
            !kept) {
            return fail(kept.error());
        }
        rules::Item item;
        item.path = leftover.path;
        // Copied rather than moved, because the measurement stays in fs_ and is read again by both
        // validations.
        item.linkedIdentities = measured->linked;
        item.identity = {.device = measured->identity.device,
                         .inode = measured->identity.inode,
                         .modifiedSecs = measured->identity.mtimeSeconds,
                         .modifiedNanos = measured->identity.mtimeNanoseconds};
        // This is the size of the unit's own entry, while allocatedBytes is the sum gathered by
        // the walk. For a folder the two measure different things.
        item.logicalSize = measured->identity.size;
        item.allocatedBytes = measured->allocated;
        report.items_.push_back(std::move(item));
    }
    // These must be set before the validations below, which answer InvalidQuery when the scope or
    // the protection is missing.
    report.sources_ = sources;
    report.scope_ = scope;
    report.protection_ = protection;
    // A scan that finished is not enough: a unit left out for a hard reason, or a problem prune
    // near the leftover folders, still makes the report incomplete. Such a report is returned and
    // not refused.
    report.complete_ = report.scan_.status == AppsLeftoverStatus::Complete && units.coverage_complete();
    // The order matters: the slower physical checks run first and the identity check last, as
    // close as possible to handing out the report. A failure in either returns no report at all.
    if (auto valid = report.validate_physical_for_publication(); !valid) return fail(valid.error());
    if (auto valid = report.validate_eligibility_last(); !valid) return fail(valid.error());
    return report;
}

}  // namespace mvengine::apps_bridge
