// The rule census; see registry_scoped.h.
#include "rules/registry_scoped.h"

#include <algorithm>

#include "common/checked_arithmetic.h"
#include "platform/status.h"

namespace mvengine::rules::scoped {

using derived_scope::PruneReason;
using scoped_contract::ScopedMatch;

namespace {

// Records one observation of a pinned scope and judges the cleaning rules against that record. The
// capture walks the scope's observable roots into records sorted by path, keeps a witness for each
// pruned place and builds an index by device and inode. Detection then turns records into outcomes
// rule by rule, and resolving a report settles which section claims a unit and sums the bytes.
// Memory is charged to one shared budget along the way. Results pass a physical check and then a
// last check of their units before they are returned, so a detected change ends in an error.
std::unexpected<EngineError> fail(EngineError error) { return std::unexpected(error); }

// Charged per census record slot (what a slot occupies), and for the census
// itself.
constexpr std::uint64_t recordSlotCharge = 24;
// Stops the build when a new field makes a record larger than its charge, which would let the
// census hold more memory than the budget knows of.
static_assert(sizeof(CensusRecord) <= recordSlotCharge);
constexpr std::uint64_t censusCharge = 288;
constexpr std::uint64_t rootCharge = 16;
constexpr std::uint64_t detectionCharge = 96;
constexpr std::uint64_t reportCharge = 72;
constexpr std::uint64_t resolutionCharge = 176;
constexpr std::uint64_t unitCharge = 368;

// Device first, then inode: (1, 9) comes before (2, 3). The identity index and the pruned list are
// sorted with this order and searched with it, so the sorts and the searches must change together.
bool identity_less(std::uint64_t deviceA, std::uint64_t inodeA, std::uint64_t deviceB, std::uint64_t inodeB) {
    return deviceA != deviceB ? deviceA < deviceB : inodeA < inodeB;
}

// Whether `path` is `base` or lies below it, component-wise.
bool at_or_below(std::string_view base, std::string_view path) {
    return claims_scoped::compare_components(base, path) == 0 || claims_scoped::strictly_below(base, path);
}

// The protection class of a verdict: 0 allowed, 1 protected, 2 undecided.
std::pair<std::uint8_t, std::uint8_t> class_of(const protect::PolicyVerdict& verdict) {
    // The second number is the detail behind the class: 0 when allowed, otherwise the protected
    // class or the reason for being undecided.
    if (std::holds_alternative<protect::PolicyAllowed>(verdict)) return {0, 0};
    if (const auto* refused = std::get_if<protect::PolicyProtected>(&verdict)) {
        return {1, static_cast<std::uint8_t>(refused->protectedClass)};
    }
    return {2, static_cast<std::uint8_t>(std::get<protect::PolicyUndecided>(verdict).reason)};
}

// `evaluate` deals with failures and full matches before it calls this, so the default branch
// serves the remaining values, whose detail it carries over.
RuleOutcome from_match(const ScopedMatch& match) {
    switch (match.value) {
        case ScopedMatch::Value::NotMatched: return outcome::NotMatched{};
        case ScopedMatch::Value::Excluded: return outcome::Excluded{};
        case ScopedMatch::Value::Protected: return outcome::Protected{match.detail};
        default: return outcome::Ineligible{match.detail};
    }
}

}  // namespace

// --- Capture --------------------------------------------------------------------

EngineResult<CensusRef> RuleCensus::capture(const PinnedScopeRef& scope,
                                            const std::shared_ptr<const scoped_contract::ScopedProtection>& protection,
                                            const BudgetRef& budget, const Check& stop) {
    // The protection must belong to this very scope and the scope to this budget; otherwise
    // verdicts would concern another tree, or charges would go to another account.
    if (!scope || !protection || protection->scope() != scope || scope->budget != budget) {
        return fail(EngineError::InvalidQuery);
    }
    auto census = std::make_shared<RuleCensus>();
    census->scope_ = scope;
    census->protection_ = protection;
    census->budget_ = budget;
    census->stop_ = stop;
    // With 3 roots this is 3 * 16 + 288 = 336 bytes. An overflow counts as a reached limit.
    std::optional<std::uint64_t> charge = checked::multiply(scope->roots.size(), rootCharge);
    if (charge) charge = checked::add(*charge, censusCharge);
    if (!charge) return fail(EngineError::ResourceLimit);
    auto lease = budget->reserve_retained_bytes(*charge);
    if (!lease) return fail(EngineError::ResourceLimit);
    census->lease_ = std::move(*lease);

    // The roots that cannot be observed are set aside; a changed root is
    // stale.
    {
        // The enclosing block bounds this lease to the observation of the roots, so it does not
        // weigh on the walk below.
        auto descriptors = budget->reserve_fds(2);
        if (!descriptors) return fail(EngineError::ResourceLimit);
        auto observed = derived_scope::RootObservationPartition::observe(scope, stop);
        if (!observed) return fail(observed.error());
        census->partition_ = std::move(*observed);
    }
    if (auto valid = census->partition_.validate(stop); !valid) return fail(valid.error());
    if (auto valid = scope->validate_roots_with_partition(&census->partition_, stop); !valid) {
        return fail(valid.error());
    }
    // Built from the census's own partition, which therefore has to be filled and validated before
    // this line.
    census->fs_.emplace(*scope, *protection, census->partition_, stop);

    std::vector<CensusRecord>& records = census->records_;
    derived_scope::RetainedBytesLease recordLease;
    // The walk proves each entry current (its way from the root included)
    // right before it hands it here, so the judgement need not prove it
    // again: three walks from the root per entry would make the census cost
    // its depth several times over.
    const auto visit = [&](const ScopedEntry& entry) -> EngineResult<bool> {
        auto verdict = protection->classify_observed_with_partition(entry, census->partition_);
        if (!verdict) return fail(verdict.error());
        // The lease grows by doubling, ahead of the vector. The first record reserves 8 slots, 192
        // bytes; the ninth needs 216, so 16 slots, 384 bytes, are reserved. The new lease is taken
        // in full before it replaces the old one, so a budget that cannot carry both for that
        // moment ends the capture.
        if (recordLease.amount() < (records.size() + 1) * recordSlotCharge) {
            const std::size_t grown = std::max<std::size_t>(8, records.size() * 2);
            const std::optional<std::uint64_t> bytes = checked::multiply(grown, recordSlotCharge);
            if (!bytes) return fail(EngineError::ResourceLimit);
            auto more = budget->reserve_retained_bytes(*bytes);
            if (!more) return fail(EngineError::ResourceLimit);
            recordLease = std::move(*more);
            records.reserve(grown);
        }
        const auto [protectionClass, detail] = class_of(*verdict);
        const std::optional<std::size_t> root = scope->root_index(entry.path.root.get());
        // A record keeps its root's index in one byte, so an index above 255 is refused rather
        // than cut short. `entry` later uses that byte to find the root again.
        if (!root || *root > 0xff || !entry.path.lineage) return fail(EngineError::InvalidQuery);
        records.push_back(CensusRecord{.node = entry.path.lineage,
                                       .root = static_cast<std::uint8_t>(*root),
                                       .kind = entry.kind,
                                       .protection = protectionClass,
                                       .protectionDetail = detail});
        return true;
    };
    const auto prune = [&](const derived_scope::ScopedPruneWitness& witness) -> EngineResult<void> {
        // The census needs its own hold on the witness, because it is validated again at
        // publication and during detection, long after the walk has moved on.
        auto kept = witness.retain();
        if (!kept) return fail(kept.error());
        // The record and its copy of the path, beside the witness's own
        // charge.
        auto recordCharge =
            budget->reserve_retained_bytes(sizeof(PrunedRecord) + witness.lineage->physical_path.size());
        if (!recordCharge) return fail(EngineError::ResourceLimit);
        census->lease_.absorb(std::move(*recordCharge));
        census->pruned_.push_back(PrunedRecord{.device = witness.lineage->facts.device,
                                               .inode = witness.lineage->facts.inode,
                                               .path = witness.lineage->physical_path,
                                               .reason = witness.reason,
                                               .witness = std::move(*kept)});
        return {};
    };

    // One visited set over every root: a place under two roots is recorded
    // once.
    derived_scope::VisitedPaths visited(budget, scope->roots.size());
    bool pruned = false;
    for (std::size_t index = 0; index < scope->roots.size(); ++index) {
        // A root set aside by the partition gets no records. `resolve` makes up for that by
        // calling a result incomplete when the partition has entries.
        if (census->partition_.entry_for(index)) continue;
        if (auto passed = scope->run_checks(stop); !passed) return fail(passed.error());
        const derived_scope::PinnedRootRef& root = scope->roots[index];
        // Read from the pinned descriptor and not from a path, so the status belongs to the folder
        // pinned at the start even if its path now leads elsewhere.
        auto status = platform::metadata(root->descriptor.get());
        if (!status) return fail(derived_scope::io_error(status.error()));
        auto entry = scope->entry_with_index(root, std::nullopt, "", *status, true);
        if (!entry) return fail(entry.error());
        if (auto walked = scope->walk_entry(*entry, stop, visit, prune, visited, pruned); !walked) {
            return fail(walked.error());
        }
    }
    // The roots were validated before the walk as well; this second check catches a change that
    // happened while it ran.
    if (auto valid = scope->validate_roots_with_partition(&census->partition_, stop); !valid) {
        return fail(valid.error());
    }
    // A walk that refused something and kept no witness of it (or the
    // reverse) cannot be trusted.
    if (pruned != !census->pruned_.empty()) return fail(EngineError::StaleScan);

    // Component order keeps a folder and everything below it in one unbroken run. Plain byte order
    // would not: "a-b" would fall between "a" and "a/b", since "-" sorts before "/". `evaluate`
    // depends on the run to collect a unit's contents and on the order to find its parent by
    // binary search.
    std::sort(records.begin(), records.end(), [](const CensusRecord& a, const CensusRecord& b) {
        return claims_scoped::compare_components(a.path(), b.path()) < 0;
    });
    // After the sort equal paths are neighbours, so comparing each record with the one before
    // finds any duplicate. A path must have one position, as positions stand for records from here
    // on.
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (claims_scoped::compare_components(records[i - 1].path(), records[i].path()) == 0) {
            return fail(EngineError::InvalidQuery);
        }
    }
    // The indexes, charged as they are built.
    std::optional<std::uint64_t> indexBytes = checked::multiply(records.size(), sizeof(std::size_t));
    if (!indexBytes) return fail(EngineError::ResourceLimit);
    auto indexLease = budget->reserve_retained_bytes(*indexBytes);
    if (!indexLease) return fail(EngineError::ResourceLimit);
    census->lease_.absorb(std::move(*indexLease));
    // The walk is over: the slots the doubling left empty are given back.
    records.shrink_to_fit();
    // Measured by capacity and not by size, because shrinking is a request the vector may decline.
    // With 20 records in 32 slots, 768 bytes were charged; if the capacity drops to 20, 480 stay
    // and 288 go back.
    if (recordLease.amount() > records.capacity() * recordSlotCharge) {
        recordLease.give_back(recordLease.amount() - records.capacity() * recordSlotCharge);
    }
    census->lease_.absorb(std::move(recordLease));
    // Positions are sorted here instead of the records, which must stay in path order.
    census->identityIndex_.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) census->identityIndex_[i] = i;
    std::sort(census->identityIndex_.begin(), census->identityIndex_.end(), [&records](std::size_t a, std::size_t b) {
        return identity_less(records[a].device(), records[a].inode(), records[b].device(), records[b].inode());
    });
    // Sorted by identity for `pruned_identity`. The list is therefore not in path order, and a
    // search by path has to look through it from end to end.
    std::sort(census->pruned_.begin(), census->pruned_.end(), [](const PrunedRecord& a, const PrunedRecord& b) {
        return identity_less(a.device, a.inode, b.device, b.inode);
    });
    // The census is checked as a whole before anyone else can hold it.
    if (auto valid = census->validate_publication(); !valid) return fail(valid.error());
    return CensusRef(std::move(census));
}

ScopedEntry RuleCensus::entry(const CensusRecord& record) const {
    // The record must come from this census: its root byte is used as an index without a further
    // check, relying on the test made during the capture.
    return ScopedEntry::of(
        derived_scope::ScopedPath{scope_->roots[record.root], record.node, scope_->budget});
}

std::vector<std::size_t> RuleCensus::physical_names(std::uint64_t device, std::uint64_t inode) const {
    // The index is sorted by identity, so the names of one file are neighbours and the loop below
    // stops at the first other identity. The results are positions in `records_`, in no promised
    // order, and the list is empty for an identity the census did not record.
    const auto first = std::lower_bound(identityIndex_.begin(), identityIndex_.end(), std::pair(device, inode),
                                        [this](std::size_t position, const std::pair<std::uint64_t, std::uint64_t>& key) {
                                            return identity_less(records_[position].device(), records_[position].inode(),
                                                                 key.first, key.second);
                                        });
    std::vector<std::size_t> names;
    for (auto it = first; it != identityIndex_.end() && records_[*it].device() == device && records_[*it].inode() == inode;
         ++it) {
        names.push_back(*it);
    }
    return names;
}

const PrunedRecord* RuleCensus::pruned_identity(std::uint64_t device, std::uint64_t inode) const {
    // Finds the first pruned record with this identity. Where several share it, the reason of that
    // one stands for them.
    const auto found = std::lower_bound(pruned_.begin(), pruned_.end(), std::pair(device, inode),
                                        [](const PrunedRecord& record, const std::pair<std::uint64_t, std::uint64_t>& key) {
                                            return identity_less(record.device, record.inode, key.first, key.second);
                                        });
    if (found == pruned_.end() || found->device != device || found->inode != inode) return nullptr;
    return &*found;
}

EngineResult<void> RuleCensus::validate_publication() const {
    if (protection_->scope() != scope_) return fail(EngineError::InvalidQuery);
    for (const PrunedRecord& record : pruned_) {
        if (auto valid = scope_->validate_prune_witness_with_partition(&partition_, record.witness, stop_); !valid) {
            return valid;
        }
    }
    // The home is checked on both sides of the roots, so a home that stops resolving while the
    // roots are being read is still noticed.
    if (auto home = fs_->home(); !home) return fail(home.error());
    if (auto roots = scope_->validate_roots_with_partition(&partition_, stop_); !roots) return roots;
    if (auto home = fs_->home(); !home) return fail(home.error());
    return {};
}

EngineResult<void> RuleCensus::validate_unit_eligibility_last(const PreparedRuleUnit& unit) const {
    // A unit flagged after its preparation, or one whose position is out of range, is stale. A
    // position that leads to a record with another path or identity is a caller's mistake, and
    // gets a different error. What remains is one fresh look at the unit itself.
    if (unit.changed || unit.denied || unit.protectedNow || unit.record >= records_.size()) {
        return fail(EngineError::StaleScan);
    }
    const CensusRecord& record = records_[unit.record];
    if (record.path() != unit.item.path || record.device() != unit.item.identity.device ||
        record.inode() != unit.item.identity.inode) {
        return fail(EngineError::InvalidQuery);
    }
    return entry(record).path.validate_observation_current(stop_);
}

// --- Detection ------------------------------------------------------------------

EngineResult<RulePhaseReport> RuleCensus::detect_selected(bool caches, bool devFiles, Timestamp now) const {
    const std::vector<const ScopedCleaningRule*> rules = scoped_registry();
    return detect_with_rules(rules, caches, devFiles, now);
}

// Runs the chosen rules in the order given and gives up at the first error, so a report is either
// whole or absent. Detections keep that order, and `resolve` passes it on to the claims.
EngineResult<RulePhaseReport> RuleCensus::detect_with_rules(std::span<const ScopedCleaningRule* const> rules,
                                                            bool caches, bool devFiles, Timestamp now) const {
    if (!caches && !devFiles) return fail(EngineError::InvalidQuery);
    if (protection_->scope() != scope_) return fail(EngineError::InvalidQuery);
    auto charge = budget_->reserve_retained_bytes(reportCharge);
    if (!charge) return fail(EngineError::ResourceLimit);
    RulePhaseReport report{.census = shared_from_this(), .detections = {}};
    for (const ScopedCleaningRule* rule : rules) {
        // The id's prefix decides the section: "dev." rules need `devFiles`, the others need
        // `caches`.
        const bool developer = rule->id().starts_with("dev.");
        if (developer ? !devFiles : !caches) continue;
        auto detection = detect_rule(*rule, now);
        if (!detection) return fail(detection.error());
        report.detections.push_back(std::move(*detection));
    }
    // The order matters: the physical check re-reads the whole scope and takes time, so the
    // claimable units are looked at once more after it, as close to the return as possible.
    if (auto valid = report.validate_physical_for_publication(); !valid) return fail(valid.error());
    if (auto valid = report.validate_eligibility_last(); !valid) return fail(valid.error());
    return report;
}

EngineResult<RuleDetection> RuleCensus::detect_rule(const ScopedCleaningRule& rule, Timestamp now) const {
    auto charge = budget_->reserve_retained_bytes(detectionCharge);
    if (!charge) return fail(EngineError::ResourceLimit);
    auto home = fs_->home();
    if (!home) return fail(home.error());
    RuleDetection detection{.rule = &rule, .census = shared_from_this(), .outcomes = {}, .discoveryLimitReached = false};

    // Shaping asks for the home at every record: a full re-resolution of the
    // home path each time would cost the census its size times the home's
    // depth for every rule. The home validated above stands for the passes
    // below and is validated again once they are done.
    struct HomeHold {
        const scoped_contract::ScopedRuleFs& fs;
        // Clears the hold however the function is left, including when a rule throws between
        // setting and clearing it. A hold left behind would have later callers use a home that
        // nobody validated for them.
        ~HomeHold() { fs.hold_home(std::nullopt); }
    } hold{*fs_};

    std::optional<std::vector<std::size_t>> parents;
    // A rule without a limit leaves `parents` empty, and `evaluate` then skips its parent test.
    // For the others this pass has to finish before a unit is judged, since a unit is accepted by
    // its parent's position in the list.
    if (const std::optional<std::uint64_t> limit = rule.discovery_limit()) {
        parents.emplace();
        const std::span<const std::string_view> roots = rule.meta().roots;
        for (std::size_t position = 0; position < records_.size(); ++position) {
            const std::optional<std::vector<std::string_view>> below = components_below(*home, records_[position].path());
            // A cheap test on the path's text, ahead of the rule's own: the first component below
            // the home must be one of the rule's roots. The home itself has no such component and
            // is passed over.
            if (!below || below->empty() ||
                std::find(roots.begin(), roots.end(), below->front()) == roots.end()) {
                continue;
            }
            fs_->hold_home(*home);
            auto parent = rule.discovery_parent_scoped(*fs_, entry(records_[position]));
            fs_->hold_home(std::nullopt);
            if (!parent) return fail(parent.error());
            if (!*parent) continue;
            // Tested before the parent is added, so exactly `*limit` parents do not set the flag.
            // With a limit of 20,000 it is the 20,001st accepted parent that sets it and ends the
            // pass; the parents kept are the first in path order.
            if (parents->size() >= *limit) {
                detection.discoveryLimitReached = true;
                break;
            }
            parents->push_back(position);
        }
    }

    for (std::size_t position = 0; position < records_.size(); ++position) {
        if (auto passed = fs_->checks(); !passed) return fail(passed.error());
        // Held just for the rule's call and cleared right after, so the checks in `evaluate`
        // resolve the home for themselves.
        fs_->hold_home(*home);
        auto shaped = rule.shape_scoped(*fs_, entry(records_[position]));
        fs_->hold_home(std::nullopt);
        if (!shaped) return fail(shaped.error());
        // A record of the wrong shape leaves no outcome at all, which differs from an outcome that
        // says it did not match.
        if (!*shaped) continue;
        auto evaluated = evaluate(rule, position, parents ? &*parents : nullptr, now);
        if (!evaluated) return fail(evaluated.error());
        detection.outcomes.emplace_back(position, std::move(*evaluated));
    }
    if (auto again = fs_->home(); !again) return fail(again.error());
    // The physical check of the rule's units is the report's, once for all
    // rules (`detect_with_rules`): each check re-reads every place the
    // census observed, so one per rule would cost the whole tree per rule.
    if (protection_->scope() != scope_) return fail(EngineError::InvalidQuery);
    // Comes after the closing check of the home, so the units are the last thing examined before
    // the detection is returned.
    for (const auto& [position, result] : detection.outcomes) {
        if (const auto* claimable = std::get_if<outcome::Claimable>(&result)) {
            if (auto valid = validate_unit_eligibility_last(*claimable->unit); !valid) return fail(valid.error());
        }
    }
    return detection;
}

EngineResult<RuleOutcome> RuleCensus::evaluate(const ScopedCleaningRule& rule, std::size_t position,
                                               const std::vector<std::size_t>* discoveryParents, Timestamp now) const {
    const CensusRecord& unit = records_[position];
    const std::string& path = unit.path();

    // 1. A discovered unit's parent must be a recorded discovery parent.
    if (discoveryParents != nullptr) {
        const std::optional<std::string> parent = parent_path(path);
        if (!parent) return outcome::Ineligible{ineligibleParentNotObserved};
        // The records are sorted by path, so the parent is found by binary search. One that was
        // not recorded, or is not a folder, gives a different reason from one that discovery did
        // not accept.
        const auto found = std::lower_bound(records_.begin(), records_.end(), *parent,
                                            [](const CensusRecord& record, const std::string& key) {
                                                return claims_scoped::compare_components(record.path(), key) < 0;
                                            });
        if (found == records_.end() || claims_scoped::compare_components(found->path(), *parent) != 0 ||
            found->kind != ScopedKind::Directory) {
            return outcome::Ineligible{ineligibleParentNotObserved};
        }
        const auto parentPosition = static_cast<std::size_t>(found - records_.begin());
        // A parent that the discovery limit cut off is missing from this list too, so its output
        // ends here as having no project.
        if (std::find(discoveryParents->begin(), discoveryParents->end(), parentPosition) == discoveryParents->end()) {
            return outcome::Ineligible{ineligibleNoProject};
        }
    }
    // 2. The unit's own protection.
    if (unit.protection == 1) return outcome::Protected{unit.protectionDetail};
    if (unit.protection == 2) return outcome::Ineligible{ineligibleUndecided};
    // 3. Anything pruned at or below it.
    for (const PrunedRecord& record : pruned_) {
        if (at_or_below(path, record.path)) {
            // The witness is validated before its reason is reported, so a place that has changed
            // since gives an error instead of an outdated outcome.
            if (auto valid = scope_->validate_prune_witness_with_partition(&partition_, record.witness, stop_); !valid) {
                return fail(valid.error());
            }
            return outcome::Pruned{record.reason};
        }
    }
    // 4. Its contents: the records at and below it, links left out, each
    // physical file once.
    std::size_t end = position;
    while (end < records_.size() && at_or_below(path, records_[end].path())) ++end;
    ChargedVec<std::size_t> contents(budget_);
    // The unit and what lies below it are the run from `position` up to `end`, which the path
    // order of the records guarantees.
    for (std::size_t i = position; i < end; ++i) {
        if (records_[i].kind == ScopedKind::Symlink) continue;
        if (auto pushed = contents.push(i); !pushed) return fail(pushed.error());
    }
    // The unit's own record is in the run, so nothing is left just when the unit itself is a
    // symbolic link.
    if (contents.empty()) return fail(EngineError::InvalidQuery);
    // Brings the names of one physical file together, so here and in step 6 a look at the previous
    // element is enough to tell a further name from a new file.
    contents.sort_by_key([this](std::size_t i) { return std::pair(records_[i].device(), records_[i].inode()); });
    for (std::size_t i = 0; i < contents.size(); ++i) {
        if (auto passed = fs_->checks(); !passed) return fail(passed.error());
        const CensusRecord& record = records_[contents[i]];
        if (record.kind != ScopedKind::File && record.kind != ScopedKind::Directory) {
            return outcome::Ineligible{ineligibleOtherKind};
        }
        // Looked up by identity and not by path: a file in the unit may have been pruned under a
        // name elsewhere, which the path test in step 3 cannot see.
        if (const PrunedRecord* pruned = pruned_identity(record.device(), record.inode())) {
            return outcome::Pruned{pruned->reason};
        }
        if (i > 0 && records_[contents[i - 1]].device() == record.device() &&
            records_[contents[i - 1]].inode() == record.inode()) {
            const CensusRecord& earlier = records_[contents[i - 1]];
            // Two names of one file were observed at different moments. If their facts differ, the
            // file changed in between or its names cannot be trusted to agree, so the unit is not
            // claimed.
            if (!(earlier.facts() == record.facts())) return outcome::Ineligible{ineligibleLinkedOutside};
            // One file cannot be allowed under one name and refused under another; such a
            // disagreement counts as undecided.
            if (earlier.protection != record.protection) return outcome::Ineligible{ineligibleUndecided};
        }
        if (record.protection == 1) return outcome::Protected{record.protectionDetail};
        if (record.protection == 2) return outcome::Ineligible{ineligibleUndecided};
    }
    // 5. The rule's own judgement.
    const ScopedEntry unitEntry = entry(unit);
    const ScopedMatch match = rule.matches_scoped(*fs_, unitEntry);
    // A failure ends the whole detection, while an ordinary refusal becomes the outcome of this
    // unit alone.
    if (match.failed()) return fail(match.error());
    if (match != ScopedMatch::matched()) return from_match(match);
    // 6. Protection and observation again, and the bytes, each physical
    // file once; a file counts only when all its names are inside.
    std::uint64_t bytes = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> linked;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const CensusRecord& record = records_[contents[i]];
        if (i > 0 && records_[contents[i - 1]].device() == record.device() &&
            records_[contents[i - 1]].inode() == record.inode()) {
            continue;
        }
        const ScopedEntry recorded = entry(record);
        // The class kept in the record dates from the capture, so the verdict is asked for anew.
        // The observation is checked after it, which ties the fresh verdict to an entry that is
        // still the recorded one.
        auto verdict = protection_->classify_with_partition(recorded, partition_);
        if (!verdict) return fail(verdict.error());
        const auto [protectionClass, detail] = class_of(*verdict);
        if (protectionClass == 1) return outcome::Protected{detail};
        if (protectionClass == 2) return outcome::Ineligible{ineligibleUndecided};
        if (auto current = recorded.path.validate_observation_current(stop_); !current) {
            return fail(current.error());
        }
        // A file's space is freed when its last name goes, so a name outside the unit rules the
        // unit out. Take a link count of 3 with two names inside: a third name elsewhere in the
        // census makes `inside` false, and one the census does not know leaves 2 names against 3
        // links.
        if (record.kind == ScopedKind::File && record.facts().link_count > 1) {
            const std::vector<std::size_t> names = physical_names(record.device(), record.inode());
            const bool inside = std::all_of(names.begin(), names.end(), [&](std::size_t name) {
                return at_or_below(path, records_[name].path()) && records_[name].facts() == record.facts();
            });
            if (!inside || names.size() < record.facts().link_count) {
                return outcome::Ineligible{ineligibleLinkedOutside};
            }
            linked.emplace_back(record.device(), record.inode());
        }
        // Folders add their own allocation as well. A folder with 4,096 bytes and one file of
        // 8,192 bytes under two names inside it give 12,288, not 20,480.
        const std::optional<std::uint64_t> sum = checked::add(bytes, record.facts().allocated);
        if (!sum) return fail(EngineError::ByteOverflow);
        bytes = *sum;
    }
    // 7. Claimable.
    std::optional<std::uint64_t> charge = checked::multiply(linked.size(), 16);
    // For 2 linked files and a path of 40 bytes the charge is 2 * 16 + 40 + 368 = 440 bytes.
    if (charge) charge = checked::add(*charge, path.size() + unitCharge);
    if (!charge) return fail(EngineError::ResourceLimit);
    auto lease = budget_->reserve_retained_bytes(*charge);
    if (!lease) return fail(EngineError::ResourceLimit);
    auto prepared = std::make_shared<PreparedRuleUnit>();
    prepared->item.path = path;
    prepared->item.linkedIdentities = std::move(linked);
    prepared->item.identity = {.device = unit.device(),
                               .inode = unit.inode(),
                               .modifiedSecs = unit.facts().modified_secs,
                               .modifiedNanos = unit.facts().modified_nanos};
    // The recorded size is signed, so a negative value becomes 0 instead of a huge unsigned one.
    // For a folder this is the size of the folder's own entry; the sum over its contents is
    // `allocatedBytes`.
    prepared->item.logicalSize = unit.facts().size > 0 ? static_cast<std::uint64_t>(unit.facts().size) : 0;
    prepared->item.allocatedBytes = bytes;
    // Ties the unit to its record, so that `validate_unit_eligibility_last` can compare path and
    // identity and observe the place again.
    prepared->record = position;
    prepared->staleAfter = rule.stale_after();
    prepared->lastUse = rule.last_use_scoped(*fs_, unitEntry, now);
    // The charge moves into the unit and lasts as long as the unit is held, also after the
    // census's detection is gone.
    prepared->lease = std::move(*lease);
    return outcome::Claimable{std::move(prepared)};
}

// --- Publication checks ---------------------------------------------------------------

namespace {

// The physical check of several detections of one census at once: the
// census's prune witnesses, then one publication check of the scope over
// the claimable units of them all. A publication check re-reads everything
// the scope observed, so it is made once for the whole set rather than once
// per detection.
EngineResult<void> validate_detections(const CensusRef& census, std::span<const RuleDetection> detections) {
    if (!census) return fail(EngineError::InvalidQuery);
    const RuleCensus& owner = *census;
    for (const RuleDetection& detection : detections) {
        // Positions in the outcomes are used below as indexes into this census's records, so a
        // detection of another census would point at unrelated places.
        if (detection.census != census) return fail(EngineError::InvalidQuery);
    }
    for (const PrunedRecord& record : owner.pruned()) {
        if (auto valid =
                owner.scope()->validate_prune_witness_with_partition(&owner.partition(), record.witness, owner.fs().stop());
            !valid) {
            return valid;
        }
    }
    std::vector<derived_scope::ScopedPath> published;
    for (const RuleDetection& detection : detections) {
        for (const auto& [position, result] : detection.outcomes) {
            if (!std::holds_alternative<outcome::Claimable>(result)) continue;
            const ScopedEntry entry = owner.entry(owner.records()[position]);
            if (!entry.path.root || !owner.scope()->root_index(entry.path.root.get())) {
                return fail(EngineError::InvalidQuery);
            }
            published.push_back(entry.path);
        }
    }
    // The home is resolved before and after the publication check, so losing it during that long
    // read does not go unnoticed.
    if (auto home = owner.fs().home(); !home) return fail(home.error());
    if (auto valid = owner.fs().protection().validate_publication_with_partition(published, owner.partition()); !valid) {
        return valid;
    }
    if (auto home = owner.fs().home(); !home) return fail(home.error());
    return {};
}

}  // namespace

EngineResult<void> RuleDetection::validate_physical_for_publication() const {
    // Treats this detection as a set of one, at the full cost of a publication check; a report
    // checks its detections together instead.
    return validate_detections(census, std::span<const RuleDetection>(this, 1));
}

EngineResult<void> RulePhaseReport::validate_eligibility_last() const {
    for (const RuleDetection& detection : detections) {
        for (const auto& [position, result] : detection.outcomes) {
            if (const auto* claimable = std::get_if<outcome::Claimable>(&result)) {
                if (auto valid = census->validate_unit_eligibility_last(*claimable->unit); !valid) return valid;
            }
        }
    }
    return {};
}

EngineResult<void> RulePhaseReport::validate_observation_partition() const {
    // Confirms first that the roots set aside still belong aside, then that the scope's roots hold
    // under that partition.
    if (auto valid = census->partition().validate(census->fs().stop()); !valid) return valid;
    return census->scope()->validate_roots_with_partition(&census->partition(), census->fs().stop());
}

EngineResult<void> RulePhaseReport::validate_physical_for_publication() const {
    // Without detections there is nothing to publish, and the costly read is skipped.
    if (detections.empty()) return {};
    return validate_detections(census, detections);
}

EngineResult<RuleResolution> RulePhaseReport::resolve() const {
    for (const RuleDetection& detection : detections) {
        if (detection.census != census) return fail(EngineError::InvalidQuery);
    }
    if (auto passed = census->fs().checks(); !passed) return fail(passed.error());
    auto lease = census->fs().budget()->reserve_retained_bytes(resolutionCharge);
    if (!lease) return fail(EngineError::ResourceLimit);

    std::vector<std::shared_ptr<PreparedRuleUnit>> units;
    std::vector<std::pair<Section, const Item*>> entries;
    // The result counts as incomplete when a root was set aside, a discovery reached its limit, a
    // unit was ineligible or a place was pruned for denied access. Protected, excluded and
    // unmatched units, and other prune reasons, leave it complete.
    bool complete = census->partition().entries.empty();
    for (const RuleDetection& detection : detections) {
        auto section = rule_section(detection.rule->id());
        if (!section) return fail(section.error());
        if (detection.discoveryLimitReached) complete = false;
        for (const auto& [position, result] : detection.outcomes) {
            if (std::holds_alternative<outcome::Ineligible>(result)) complete = false;
            if (const auto* pruned = std::get_if<outcome::Pruned>(&result);
                pruned != nullptr && pruned->reason == PruneReason::AccessDenied) {
                complete = false;
            }
            if (const auto* claimable = std::get_if<outcome::Claimable>(&result)) {
                units.push_back(claimable->unit);
                // Runs in step with `units`: the same index names the same unit in both. The
                // pointer to the item stays good because `units` shares ownership of what it
                // points into.
                entries.emplace_back(*section, &claimable->unit->item);
            }
        }
    }

    RuleResolution resolution;
    resolution.census = census;
    resolution.detections = detections;
    resolution.complete = complete;
    resolution.lease = std::move(*lease);
    const auto decided = [&](std::size_t index, std::uint8_t owner) -> EngineResult<void> {
        const Section section = entries[index].first;
        // Another section already owns this unit, so it is kept as a conflict with both sections
        // named, and its bytes are not added to any sum.
        if (owner != claims_scoped::noOwner) {
            resolution.conflicts.emplace_back(section, static_cast<Section>(owner), units[index]);
            return {};
        }
        const std::uint64_t bytes = units[index]->item.allocatedBytes;
        std::uint64_t& sectionBytes = section == Section::Caches ? resolution.cachesBytes : resolution.devFilesBytes;
        const std::optional<std::uint64_t> sectionSum = checked::add(sectionBytes, bytes);
        const std::optional<std::uint64_t> totalSum = checked::add(resolution.totalBytes, bytes);
        // Both sums are formed before either is stored, so an overflow leaves the section and the
        // total in agreement. Accepting 100 bytes of caches and 50 of developer files gives 100,
        // 50 and a total of 150.
        if (!sectionSum || !totalSum) return fail(EngineError::ByteOverflow);
        sectionBytes = *sectionSum;
        resolution.totalBytes = *totalSum;
        resolution.accepted.emplace_back(section, units[index]);
        return {};
    };
    if (auto resolved = claims_scoped::resolve_owners(entries, census->fs().budget(),
                                                      claims_scoped::DescendantOwner::Leftmost, nullptr, decided);
        !resolved) {
        return fail(resolved.error());
    }
    // Resolving takes time of its own, so the outcome passes the full publication check again
    // before it is returned.
    if (auto valid = resolution.validate_publication(); !valid) return fail(valid.error());
    return resolution;
}

EngineResult<void> RuleResolution::validate_physical_for_publication() const {
    if (detections.empty()) return {};
    return validate_detections(census, detections);
}

EngineResult<void> RuleResolution::validate_eligibility_last() const {
    // Accepted units are looked at once more; conflicts are not, as they claim no bytes.
    for (const auto& [section, unit] : accepted) {
        if (auto valid = census->validate_unit_eligibility_last(*unit); !valid) return valid;
    }
    return {};
}

EngineResult<void> RuleResolution::validate_publication() const {
    // The wide physical check runs first and the look at single units last, which keeps the time
    // between that look and the use of the result short.
    if (auto valid = validate_physical_for_publication(); !valid) return valid;
    if (census->fs().protection().scope() != census->scope()) return fail(EngineError::InvalidQuery);
    return validate_eligibility_last();
}

}  // namespace mvengine::rules::scoped
