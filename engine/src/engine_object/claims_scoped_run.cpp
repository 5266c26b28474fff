// The claims computation of an entered claims context: every asked section
// produced inside one pinned scope, its items offered to the resolution in
// claim order, everything checked physically again, the publication claimed,
// and the last eligibility checks run before the answer leaves. Read-only.
#include <chrono>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "common/checked_arithmetic.h"
#include "engine_object/claims_operation.h"
#include "rules/claims_scoped.h"
#include "rules/registry_scoped.h"
#include "scan/derived_scope_folders.h"
#include "search/duplicates_bridge.h"
#include "search/duplicates_scoped.h"
#include "search/strict_large.h"

namespace mvengine::claims_scoped {

namespace {

std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

bool asks_nothing(const ClaimsQuery& query) {
    return !query.largeOld && !query.duplicates && !query.caches && !query.devFiles && !query.leftovers;
}

ClaimsResult nothing_claimed() {
    ClaimsResult result;
    for (Section section : allSections) {
        result.totals.push_back(SectionClaimTotal{.section = section, .allocatedBytes = 0, .items = 0});
    }
    result.complete = true;
    return result;
}

rules::Timestamp now_timestamp() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    return rules::Timestamp{seconds.count(), std::chrono::nanoseconds(since - seconds).count()};
}

// What the sections produced, kept until the run returns.
struct Producers {
    std::optional<rules::scoped::RulePhaseReport> rules;
    std::optional<rules::scoped::RuleResolution> resolution;
    std::optional<apps_bridge::ScopedAppsReport> leftovers;
    std::optional<strict_large::ScopedLargeReport> large;
    std::optional<duplicates::ScopedReport> duplicates;
};

EngineResult<void> run_rules(const ClaimsQuery& query, const producer_sources::SourcesRef& sources,
                             Producers& producers) {
    auto census = rules::scoped::RuleCensus::capture(sources->scope(), sources->protection(),
                                                     sources->budget(), sources->stop_check());
    if (!census) return fail(census.error());
    auto report = (*census)->detect_selected(query.caches, query.devFiles, now_timestamp());
    if (!report) return fail(report.error());
    auto resolution = report->resolve();
    if (!resolution) return fail(resolution.error());
    producers.rules = std::move(*report);
    producers.resolution = std::move(*resolution);
    return {};
}

EngineResult<void> run_large(const LargeOldQuery& query, const producer_sources::SourcesRef& sources,
                             Producers& producers) {
    // The kinds' memory while the search runs.
    std::uint64_t kinds = 0;
    for (const std::string& kind : query.kinds) {
        auto sum = checked::add(kinds, 24 + static_cast<std::uint64_t>(kind.size()));
        if (!sum) return fail(EngineError::ResourceLimit);
        kinds = *sum;
    }
    auto charge = sources->budget()->reserve_retained_bytes(kinds);
    if (!charge) return fail(EngineError::ResourceLimit);
    large_old::Query request = large_old::to_request(query, large_old::Query::now_secs_real(),
                                                     std::numeric_limits<std::uint64_t>::max());
    auto report = strict_large::detect_with_scope(sources, request);
    if (!report) return fail(report.error());
    producers.large = std::move(*report);
    return {};
}

// The search proves its copies against the protection the sources built
// over the account home when the run entered: a second capture of the home
// would hold (and charge) its few megabytes again for the same answer.
EngineResult<void> run_duplicates(const DuplicatesQuery& query, const producer_sources::SourcesRef& sources,
                                  Producers& producers) {
    const duplicates::NoCloneIds cloneIds;
    auto report = duplicates_bridge::find_all_with_publication_provisional(
        sources->publication().sharing_protection(), query.minBytes, cloneIds);
    if (!report) return fail(report.error());
    producers.duplicates = std::move(*report);
    return {};
}

// The large rows and the duplicate copies as claim items, each with its
// path's bytes charged.
struct OwnedItems {
    std::vector<std::pair<Section, rules::Item>> items;
    std::vector<derived_scope::RetainedBytesLease> leases;
};

EngineResult<OwnedItems> owned_items(const Producers& producers, const derived_scope::BudgetRef& budget) {
    OwnedItems owned;
    const auto add = [&](Section section, rules::Item item) -> EngineResult<void> {
        auto lease = budget->reserve_retained_bytes(item.path.size());
        if (!lease) return fail(EngineError::ResourceLimit);
        owned.leases.push_back(std::move(*lease));
        owned.items.emplace_back(section, std::move(item));
        return {};
    };
    if (producers.large) {
        for (const large_old::LargeOldItem& row : producers.large->items) {
            rules::Item item;
            item.path = row.path;
            item.identity = {.device = static_cast<std::uint64_t>(row.device),
                             .inode = row.inode,
                             .modifiedSecs = row.identity_mtime_secs,
                             .modifiedNanos = row.identity_mtime_nanos};
            item.logicalSize = row.size;
            item.allocatedBytes = row.allocated_bytes;
            if (auto added = add(Section::LargeOld, std::move(item)); !added) return fail(added.error());
        }
    }
    if (producers.duplicates) {
        for (const duplicates::Group& group : producers.duplicates->report.groups) {
            for (const duplicates::FileCopy& copy : group.copies) {
                if (copy.names.empty()) return fail(EngineError::InvalidQuery);
                rules::Item item;
                item.path = copy.names.front();
                item.identity = {.device = copy.identity.device,
                                 .inode = copy.identity.inode,
                                 .modifiedSecs = copy.identity.mtime_secs,
                                 .modifiedNanos = copy.identity.mtime_nanos};
                item.logicalSize = copy.identity.size;
                item.allocatedBytes = copy.allocated;
                if (auto added = add(Section::Duplicates, std::move(item)); !added)
                    return fail(added.error());
            }
        }
    }
    return owned;
}

EngineResult<std::vector<std::pair<Section, const rules::Item*>>> offered_entries(const Producers& producers,
                                                                                  const OwnedItems& owned) {
    std::vector<std::pair<Section, const rules::Item*>> entries;
    if (producers.rules) {
        for (const rules::scoped::RuleDetection& detection : producers.rules->detections) {
            auto section = rules::rule_section(detection.rule->id());
            // The report is built from registry rules only.
            if (!section) throw EngineInternalError("a claims detection of an unknown rule");
            for (const auto& [record, outcome] : detection.outcomes) {
                if (const auto* claimable = std::get_if<rules::scoped::outcome::Claimable>(&outcome)) {
                    entries.emplace_back(*section, &claimable->unit->item);
                }
            }
        }
    }
    if (producers.leftovers) {
        for (const rules::Item& item : producers.leftovers->items())
            entries.emplace_back(Section::Leftovers, &item);
    }
    for (const auto& [section, item] : owned.items) entries.emplace_back(section, &item);
    return entries;
}

bool large_complete(const strict_large::ScopedLargeReport& report) {
    return report.complete && report.counters.omitted == 0;
}

LargeMetadataCoverage coverage_of(const strict_large::ScopedLargeReport& report) {
    const strict_large::Counters& counters = report.counters;
    return LargeMetadataCoverage{.expected = counters.metadata_expected,
                                 .examined = counters.metadata_examined,
                                 .unknown = counters.metadata_unknown,
                                 .complete = counters.metadata_examined == counters.metadata_expected &&
                                             counters.metadata_unknown == 0};
}

EngineResult<void> validate_physical(const Producers& producers,
                                     const producer_sources::SourcesRef& sources) {
    // With the protection's full check last, the producers' checks before it
    // prove their own published paths and leave the whole scope to that last
    // check, which re-lists it once, right before the publication.
    const bool fullCheckLast =
        producers.duplicates || producers.leftovers || producers.large || !producers.rules;
    {
        std::optional<derived_scope::PinnedDerivedScope::DeferredObservation> deferred;
        if (fullCheckLast) deferred.emplace(*sources->protection()->scope());
        if (producers.rules) {
            // Every detection at once; the resolution holds these very
            // detections, so its own check would read the whole scope again
            // for nothing.
            if (auto valid = producers.rules->validate_physical_for_publication(); !valid) return valid;
        }
        if (producers.leftovers) {
            if (auto valid = producers.leftovers->validate_physical_for_publication(); !valid) return valid;
        }
        if (producers.large) {
            if (auto valid = producers.large->validate_physical_for_publication(); !valid) return valid;
        }
        if (producers.duplicates) {
            if (auto valid = producers.duplicates->publication.validate_physical_publication(); !valid)
                return valid;
        }
    }
    if (fullCheckLast) return sources->protection()->validate_publication({});
    return producers.rules->validate_observation_partition();
}

EngineResult<void> validate_last(const Producers& producers, const producer_sources::SourcesRef& sources) {
    if (producers.rules) {
        if (auto last = producers.rules->validate_eligibility_last(); !last) return last;
        if (auto last = producers.resolution->validate_eligibility_last(); !last) return last;
    }
    if (producers.leftovers) {
        if (auto last = producers.leftovers->validate_eligibility_last(); !last) return last;
    }
    if (producers.large) {
        for (const derived_scope::ScopedEntry& entry : producers.large->entries) {
            auto denied = sources->scope()->identity_denied(entry);
            if (!denied) return fail(denied.error());
            if (*denied) return fail(EngineError::StaleScan);
        }
    }
    if (producers.duplicates) {
        if (auto last = producers.duplicates->publication.validate_eligibility_last(); !last) return last;
    }
    return {};
}

}  // namespace

// The sources' protection was built over `home` when they were prepared.
EngineResult<ClaimsResult> run(claims_operation::EnteredClaimsContext& context,
                               [[maybe_unused]] const std::string& home) {
    const ClaimsQuery& query = context.query();
    // Every section left out: each claims nothing, so nothing is walked and
    // the answer is five zero totals, once the run may still publish.
    if (asks_nothing(query)) {
        if (auto claimed = context.claim_publication_without_sections(); !claimed)
            return fail(claimed.error());
        return nothing_claimed();
    }
    // Every section judges and re-reads the files of the home on their way
    // from the pinned root; the folders on those ways are opened once for
    // the whole run and proven again at every access. They are closed when
    // the run returns, whatever it answers.
    const derived_scope::ReuseFolders folders;
    auto sources = context.prepare_producer_sources(context.stop_check());
    if (!sources) return fail(sources.error());
    if ((*sources)->purpose() != producer_sources::SourcePurpose::Claims)
        return fail(EngineError::InvalidQuery);

    Producers producers;
    if (query.leftovers) {
        auto report = context.claim_leftovers(*sources, *query.leftovers);
        if (!report) return fail(report.error());
        producers.leftovers = std::move(*report);
    }
    if (query.caches || query.devFiles) {
        if (auto ran = run_rules(query, *sources, producers); !ran) return fail(ran.error());
    }
    if (query.largeOld) {
        if (auto ran = run_large(*query.largeOld, *sources, producers); !ran) return fail(ran.error());
    }
    if (query.duplicates) {
        if (auto ran = run_duplicates(*query.duplicates, *sources, producers); !ran) return fail(ran.error());
    }

    auto owned = owned_items(producers, (*sources)->budget());
    if (!owned) return fail(owned.error());
    auto entries = offered_entries(producers, *owned);
    if (!entries) return fail(entries.error());
    auto entriesCharge = (*sources)->budget()->reserve_retained_bytes(
        entries->size() * sizeof(std::pair<Section, const rules::Item*>));
    if (!entriesCharge) return fail(entriesCharge.error());

    std::optional<LargeMetadataCoverage> metadata;
    bool complete = true;
    if (producers.resolution && !producers.resolution->complete) complete = false;
    if (producers.leftovers && !producers.leftovers->complete()) complete = false;
    if (producers.large) {
        metadata = coverage_of(*producers.large);
        if (!large_complete(*producers.large) || !metadata->complete) complete = false;
    }
    if (producers.duplicates && !producers.duplicates->report.complete) complete = false;

    auto prepared = prepare_totals(*entries, (*sources)->budget(), complete, metadata);
    if (!prepared) return fail(prepared.error());

    if (auto valid = validate_physical(producers, *sources); !valid) return fail(valid.error());
    if (auto claimed = context.claim_scalar_publication(*sources); !claimed) return fail(claimed.error());
    if (auto last = validate_last(producers, *sources); !last) return fail(last.error());
    return std::move(prepared->result);
}

}  // namespace mvengine::claims_scoped
