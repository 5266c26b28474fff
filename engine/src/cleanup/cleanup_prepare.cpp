// Preparing and re-checking cleanup plans; see cleanup.h.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>

#include "cleanup/cleanup.h"
#include "cleanup/cleanup_table.h"
#include "common/engine_failure.h"
#include "common/uuid.h"
#include "platform/status.h"
#include "rules/registry.h"

namespace mvengine::cleanup {

namespace {

using failure::fail;

// Who proposed a path: the id the caller named and why it may move.
struct Proposal {
    // The first id that named the path; the planned item or the builder's rejection is reported
    // under it.
    std::string id;
    StoredAuthority authority;
};

// What a preparation hands to the plan builder.
struct Proposals {
    // Each candidate's path is also a key of byPath, because propose fills both together.
    std::vector<plan::Candidate> candidates;
    // Keyed by the path exactly as proposed, since finish_plan finds the id and authority again
    // from the path of a planned or dropped entry.
    std::map<std::string, Proposal> byPath;
    std::vector<RejectedItem> rejected;

    void refuse(const std::string& id, PlanRejection reason) { rejected.push_back(RejectedItem{id, reason}); }

    // A path named twice (one directory under two spellings of its id) is
    // planned for the first id; the later ones are covered by it.
    void propose(const std::string& id, plan::Candidate candidate, StoredAuthority authority) {
        // If ids A and B both name one path, A's insertion succeeds and B's leaves the stored
        // proposal untouched, so B is answered as covered. The path is read here, before the
        // candidate is moved into the list.
        if (!byPath.try_emplace(candidate.path, Proposal{id, std::move(authority)}).second) {
            refuse(id, PlanRejection::Covered);
            return;
        }
        candidates.push_back(std::move(candidate));
    }
};

// Folds the builder's reasons into the fewer ones a caller sees; several distinct causes share one
// answer. A new drop reason needs a case here, or it falls through to the answer after the switch.
PlanRejection rejection_for(plan::DropReason reason) noexcept {
    switch (reason) {
    case plan::DropReason::Unresolvable:
    case plan::DropReason::OutsideRoots:
    case plan::DropReason::IsRoot: return PlanRejection::OutsideScan;
    case plan::DropReason::Vanished: return PlanRejection::Gone;
    case plan::DropReason::Denied: return PlanRejection::Protected;
    case plan::DropReason::InsideExclusion:
    case plan::DropReason::ContainsExclusion: return PlanRejection::Excluded;
    case plan::DropReason::Changed: return PlanRejection::ChangedSinceScan;
    case plan::DropReason::SizeUnknown:
    case plan::DropReason::OverBudget: return PlanRejection::SizeUnknown;
    case plan::DropReason::HardLink:
    case plan::DropReason::Ancestor:
    case plan::DropReason::GroupEmptied: return PlanRejection::Covered;
    }
    // Reached only by a value that no case lists.
    return PlanRejection::ChangedSinceScan;
}

plan::FileIdentity identity_of(const CleanupFile& file) {
    return plan::FileIdentity{.device = file.device,
                              .inode = file.inode,
                              .mtimeSeconds = file.mtimeSeconds,
                              .mtimeNanoseconds = file.mtimeNanoseconds,
                              .size = file.size};
}

// Returns nothing when the rule admits the path. A rule that does not match is told apart, and any
// other refusal is reported as protected.
std::optional<PlanRejection> admission_refusal(const rules::CleaningRule& rule, const std::string& home,
                                               const protect::DenyList& denyList, const std::string& path) {
    const std::uint8_t admitted = rules::admit(rule, home, denyList, path);
    if (admitted == rules::admissionNotMatched) return PlanRejection::NoMatchingRule;
    if (admitted != rules::admissionPathAdmitted) return PlanRejection::Protected;
    return std::nullopt;
}

void propose_offered_file(Proposals& proposals, const std::string& home, const protect::DenyList& denyList,
                          const std::string& id, const CleanupFile& file) {
    // The one rule found here serves the admission check, the contents allowance and the stored
    // authority, so the three cannot disagree about which rule applies.
    const rules::CleaningRule* rule = rules::rule_matching(home, file.path);
    if (!rule) return proposals.refuse(id, PlanRejection::NoMatchingRule);
    // Any failure to read the status counts as gone here; item_change, which runs on a stored
    // plan, separates a missing file from other errors.
    const auto status = platform::path_metadata(file.path);
    if (!status) return proposals.refuse(id, PlanRejection::Gone);
    // Only the file type is checked at this point. The identity recorded by the listing travels in
    // the candidate and is not compared here.
    if (!status->is_regular()) return proposals.refuse(id, PlanRejection::ChangedSinceScan);
    if (auto refused = admission_refusal(*rule, home, denyList, file.path)) return proposals.refuse(id, *refused);
    // The authority keeps the rule's id as text, not a pointer to the rule.
    proposals.propose(id,
                      plan::Candidate{.allocatedBytes = file.allocatedBytes,
                                      .identity = identity_of(file),
                                      .path = file.path,
                                      .rule_id = std::string(rule->id()),
                                      .contents = plan::allowance_for(*rule)},
                      AuthorityRule{std::string(rule->id())});
}

void propose_directory(Proposals& proposals, const std::string& home, const protect::DenyList& denyList,
                       const std::string& id, const aggregate::DirRef& directory) {
    const std::string& path = directory.displayPath;
    const rules::CleaningRule* rule = rules::rule_matching(home, path);
    if (!rule) return proposals.refuse(id, PlanRejection::NoMatchingRule);
    const auto status = platform::path_metadata(path);
    if (!status) return proposals.refuse(id, PlanRejection::Gone);
    // A directory without a recorded modification time is refused, since nothing could show that
    // it is unchanged. The time is compared in whole seconds; a change of device or inode means
    // another directory now has this path.
    if (!directory.modifiedSecs || status->device != directory.device || status->inode != directory.inode ||
        status->mtime_seconds != *directory.modifiedSecs) {
        return proposals.refuse(id, PlanRejection::ChangedSinceScan);
    }
    if (auto refused = admission_refusal(*rule, home, denyList, path)) return proposals.refuse(id, *refused);
    // The candidate carries no identity: the reference gives only what was compared above, without
    // the nanoseconds and size that a file's identity has.
    proposals.propose(id,
                      plan::Candidate{.allocatedBytes = directory.allocatedBytes,
                                      .identity = std::nullopt,
                                      .path = path,
                                      .rule_id = std::string(rule->id()),
                                      .contents = plan::allowance_for(*rule)},
                      AuthorityRule{std::string(rule->id())});
}

// Builds the plan of `proposals` and stores it when it accepted anything.
EngineResult<CleanupPlan> finish_plan(Plans& plans, const std::string& home, const std::string& sessionId,
                                      const scanner::CleanupScope& scope, Proposals proposals,
                                      std::vector<plan::DuplicateGroup> groups) {
    // What the user excluded since the scan is refused like what the scan
    // left out ("excluded"), whichever section offered it.
    auto exclusions = guarded_exclusions(home, scope.exclusions);
    // Unreadable saved exclusions end the preparation before the builder sees any candidate.
    if (!exclusions) return fail(exclusions.error());
    // The exclusions are copied into the scope, not moved, because the stored plan takes the same
    // list further down.
    plan::PlanScope planScope{.byteBudget = std::nullopt,
                              .roots = scope.roots,
                              .exclusions = *exclusions,
                              .denyList = protect::DenyList(home),
                              .duplicateGroups = std::move(groups)};
    // Only the candidates are handed over; byPath stays behind to turn the builder's paths back
    // into the caller's ids.
    auto built = plan::build_plan(planScope, std::move(proposals.candidates));
    if (!built) return fail(built.error());

    // Refusals made while proposing come first, followed by the builder's drops in its own order.
    std::vector<RejectedItem> rejected = std::move(proposals.rejected);
    for (const plan::DroppedItem& dropped : built->dropped) {
        const auto proposal = proposals.byPath.find(dropped.path);
        if (proposal != proposals.byPath.end())
            rejected.push_back(RejectedItem{proposal->second.id, rejection_for(dropped.reason)});
    }
    // Filled in as a mutable object here; store_plan takes it as const, so everything has to be
    // set before that call.
    auto data = std::make_shared<StoredPlanData>();
    data->sessionId = sessionId;
    data->home = home;
    data->exclusions = std::move(*exclusions);
    data->totalBytes = built->totalBytes;
    for (plan::PlanEntry& entry : built->entries) {
        const auto proposal = proposals.byPath.find(entry.path);
        // An entry becomes an item only through its proposal, which supplies the id and the
        // authority.
        if (proposal == proposals.byPath.end()) continue;
        data->items.push_back(StoredItem{proposal->second.id, std::move(entry), proposal->second.authority});
    }

    CleanupPlan answer;
    answer.id = uuid::random_text();
    answer.operationId = uuid::random_text();
    answer.sessionId = sessionId;
    answer.totalBytes = data->totalBytes;
    answer.rejected = std::move(rejected);
    for (const StoredItem& item : data->items) answer.itemIds.push_back(item.id);
    // When nothing was accepted, the answer still carries its ids and rejections, but no plan is
    // stored under them, so it cannot be re-checked or confirmed later.
    if (data->items.empty()) return answer;

    // The stored plan and the answer must share one operation id, and it has to be set before the
    // data is moved into the table.
    data->operationId = answer.operationId;
    if (auto stored = store_plan(plans, answer.id, std::move(data)); !stored) return fail(stored.error());
    return answer;
}

// The current status of a planned item against the plan, or its change.
std::optional<PlanRejection> item_change(const StoredItem& item) {
    // A duplicate copy may leave only while its keeper remains, so the keeper is examined first.
    // It is intact when at least one of its names still leads to a regular file with the recorded
    // identity.
    if (const auto* copy = std::get_if<AuthorityDuplicateCopy>(&item.authority)) {
        if (!copy->keeper || !copy->keeper->intact()) return PlanRejection::ChangedSinceScan;
    }
    const plan::PlanEntry& planned = item.entry;
    const auto status = platform::path_metadata(planned.path);
    if (!status) {
        // Only a definite "not found" means gone. Another error, such as a denied permission,
        // proves nothing about the file and is reported as a change.
        return status.error().kind() == platform::PlatformErrorKind::NotFound ? PlanRejection::Gone
                                                                              : PlanRejection::ChangedSinceScan;
    }
    if (status->is_directory() != planned.folder) return PlanRejection::ChangedSinceScan;
    // The size is compared for files only, so a folder is judged by device, inode and modification
    // time. A time that differs only in nanoseconds already counts as a change.
    const bool same = status->device == planned.device && status->inode == planned.inode &&
                      status->mtime_seconds == planned.mtimeSeconds &&
                      status->mtime_nanoseconds == planned.mtimeNanoseconds &&
                      (planned.folder || static_cast<std::uint64_t>(status->size) == planned.size);
    if (!same || !plan::same_link_count(planned, status->nlink)) return PlanRejection::ChangedSinceScan;
    // An object that lost or exchanged another of its names can no longer
    // leave under all of them.
    for (const plan::PlanLink& link : planned.links) {
        // One link that cannot be read or that leads to another inode is enough to refuse the
        // whole item.
        const auto linked = platform::path_metadata(link.path);
        if (!linked || linked->device != planned.device || linked->inode != planned.inode)
            return PlanRejection::ChangedSinceScan;
    }
    return std::nullopt;
}

// --- Selected files ------------------------------------------------------------------

// A selected file of the current generation, with what its plan needs.
struct Selection {
    // Set for refused selections too, so that the rejection can name them.
    std::string id;
    SelectedFile file;
    std::optional<StoredAuthority> authority;  // nothing until the duplicate rules pass
};

// The selections and duplicate groups looked up under the offered lock.
struct SelectionLookup {
    // Runs parallel to verdicts. An empty verdict means that the selection at the same index has
    // its file and authority filled in; a verdict with a reason means that both are blank.
    std::vector<Selection> selections;
    std::vector<std::optional<PlanRejection>> verdicts;  // one per selection
    // A set, because every selected copy of a group adds the same keeper's names, and each path
    // should appear once.
    std::map<std::string, std::set<std::string>> groupMembers;  // group id to member paths
};

execute::Keeper keeper_of(const SelectedFile& file) {
    std::vector<std::string> names = file.duplicate ? file.duplicate->names : std::vector<std::string>{};
    // Falls back to the path so that the keeper has at least one name to check; with no names it
    // could not be found intact.
    if (names.empty()) names.push_back(file.path);
    return execute::Keeper{std::move(names), file.identity};
}

std::vector<std::string> names_of(const SelectedFile& file) {
    if (file.duplicate && !file.duplicate->names.empty()) return file.duplicate->names;
    return {file.path};
}

// The names of a duplicate copy besides its path: its hard links that the
// section showed, which must leave with it for its content to leave.
std::vector<std::string> other_names(const SelectedFile& file) {
    // The file's own path is left out because the candidate already carries it: path a with names
    // a and b gives just b.
    std::vector<std::string> others;
    if (!file.duplicate) return others;
    for (const std::string& name : file.duplicate->names) {
        if (name != file.path) others.push_back(name);
    }
    return others;
}

// How many copies of each group the generation holds, and how many of them
// the selection names.
struct GroupCounts {
    std::size_t copies = 0;
    std::size_t selected = 0;
};

// Copies are counted by selection id, not by name, so a file with two hard links is one copy. Ids
// that the generation does not know are skipped here and refused later by look_up_selections.
std::map<std::string, GroupCounts> group_counts(const OfferedGeneration& generation,
                                                const std::vector<std::string>& selectionIds) {
    std::map<std::string, GroupCounts> counts;
    for (const auto& [id, file] : generation.files) {
        if (file.duplicate) ++counts[file.duplicate->groupId].copies;
    }
    for (const std::string& id : selectionIds) {
        const auto found = generation.files.find(id);
        if (found != generation.files.end() && found->second.duplicate)
            ++counts[found->second.duplicate->groupId].selected;
    }
    return counts;
}

// Runs under the offered lock and returns copies, so the caller can use the result after
// unlocking. An unknown selection is refused on its own, while an unknown keeper fails the whole
// request.
EngineResult<SelectionLookup> look_up_selections(const OfferedSelections& offered,
                                                 const std::vector<std::string>& selectionIds,
                                                 SelectionSource source,
                                                 const std::vector<std::string>& keeperIds) {
    const std::optional<OfferedGeneration>& generation = offered.generation(source);
    // The keepers of each group, by id.
    std::map<std::string, std::map<std::string, const SelectedFile*>> keepersByGroup;
    // Keeper ids are ignored for large and old files, which have no groups.
    if (source == SelectionSource::Duplicates && !keeperIds.empty()) {
        if (!generation) return fail(EngineError::InvalidPlan);
        for (const std::string& keeperId : keeperIds) {
            const auto found = generation->files.find(keeperId);
            if (found == generation->files.end() || found->second.source != SelectionSource::Duplicates)
                return fail(EngineError::InvalidPlan);
            // Keyed by id, so naming one keeper twice still counts as one. The pointers lead into
            // the generation and are used only within this function, while the lock holds it in
            // place.
            if (found->second.duplicate)
                keepersByGroup[found->second.duplicate->groupId].emplace(keeperId, &found->second);
        }
    }
    const std::unordered_set<std::string> selected(selectionIds.begin(), selectionIds.end());
    std::map<std::string, GroupCounts> counts;
    if (generation && source == SelectionSource::Duplicates) counts = group_counts(*generation, selectionIds);

    SelectionLookup lookup;
    // Pushes to both lists at once to keep their indexes aligned; the blank selection must not be
    // used as a file.
    const auto refuse = [&](const std::string& id, PlanRejection reason) {
        lookup.selections.push_back(Selection{id, {}, std::nullopt});
        lookup.verdicts.push_back(reason);
    };
    for (const std::string& id : selectionIds) {
        if (!generation) {
            refuse(id, PlanRejection::UnknownItem);
            continue;
        }
        const auto found = generation->files.find(id);
        // The entry's own source is compared too, so an id that belongs to another section is
        // treated as unknown.
        if (found == generation->files.end() || found->second.source != source) {
            refuse(id, PlanRejection::UnknownItem);
            continue;
        }
        const SelectedFile& file = found->second;
        if (source == SelectionSource::LargeOld) {
            lookup.selections.push_back(Selection{id, file, AuthoritySelected{SelectionSource::LargeOld}});
            lookup.verdicts.push_back(std::nullopt);
            continue;
        }
        // A duplicate without group data cannot be matched to a keeper, so this fails the request
        // instead of refusing one id.
        if (!file.duplicate) return fail(EngineError::InvalidPlan);
        const std::string& group = file.duplicate->groupId;
        const auto groupKeepers = keepersByGroup.find(group);
        // Exactly one keeper is required: with none, nothing is known to remain, and with two it
        // is unclear which one the copy depends on.
        if (groupKeepers == keepersByGroup.end() || groupKeepers->second.size() != 1) {
            refuse(id, PlanRejection::KeeperMissing);
            continue;
        }
        const auto& [keeperId, keeper] = *groupKeepers->second.begin();
        const GroupCounts& groupCounts = counts[group];
        // At least one copy must stay. In a group of three, selecting all three gives 3 >= 3 and
        // refuses each of them; selecting two passes, unless the chosen keeper is one of the two.
        if (groupCounts.selected >= groupCounts.copies || selected.contains(keeperId)) {
            refuse(id, PlanRejection::Covered);
            continue;
        }
        // Created only after the refusals above, so a group whose selections were all refused
        // hands no members to the builder.
        std::set<std::string>& members = lookup.groupMembers[group];
        for (std::string& name : names_of(file)) members.insert(std::move(name));
        for (std::string& name : names_of(*keeper)) members.insert(std::move(name));
        // The keeper is copied into an object of its own, which stays valid after the lock is
        // released and the generation is replaced.
        lookup.selections.push_back(
            Selection{id, file, AuthorityDuplicateCopy{std::make_shared<const execute::Keeper>(keeper_of(*keeper))}});
        lookup.verdicts.push_back(std::nullopt);
    }
    return lookup;
}

// Calls read with the lock held and returns its result, which must be an EngineResult so that the
// failure below fits the same type. The result should not point into the offered selections,
// because the lock ends with this call.
template <class Read>
auto with_offered(OfferedSelections& offered, Read&& read) -> decltype(read()) {
    auto guard = offered.mutex.lock();
    // Tested after the lock is taken and before read runs, so data marked as failed is not read.
    if (offered.mutex.failed()) return fail(EngineError::InvalidSession);
    return read();
}

}  // namespace

// Works in two phases: the offered files are copied under the lock, and then the disk is examined
// without it, so slow file access does not block other users of the selections.
EngineResult<CleanupPlan> prepare(Plans& plans, const std::string& home, const std::string& sessionId,
                                  const scanner::CleanupScope& scope, const std::vector<ResolvedId>& ids,
                                  OfferedSelections& offered) {
    // One slot per requested id; a slot that stays empty means that the listing did not offer the
    // id as a file.
    std::vector<std::optional<CleanupFile>> files(ids.size());
    auto looked = with_offered(offered, [&]() -> EngineResult<void> {
        for (std::size_t index = 0; index < ids.size(); ++index) {
            const auto found = offered.files.find(ids[index].id);
            if (found != offered.files.end()) files[index] = found->second;
        }
        return {};
    });
    if (!looked) return fail(looked.error());
    // Checked after the lookup, so a failed lock is reported as an invalid session even when no
    // ids were given.
    if (ids.empty()) return fail(EngineError::InvalidPlan);

    const protect::DenyList denyList(home);
    Proposals proposals;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        const std::string& id = ids[index].id;
        // An offered file takes precedence over a directory resolved for the same id; an id that
        // is neither is unknown.
        if (files[index]) {
            propose_offered_file(proposals, home, denyList, id, *files[index]);
        } else if (!ids[index].directory) {
            proposals.refuse(id, PlanRejection::UnknownItem);
        } else {
            propose_directory(proposals, home, denyList, id, *ids[index].directory);
        }
    }
    return finish_plan(plans, home, sessionId, scope, std::move(proposals), {});
}

// Like prepare, it looks everything up under the lock and examines the disk afterwards. No
// cleaning rule is consulted here: the authority is the user's selection or, for a duplicate, its
// keeper.
EngineResult<CleanupPlan> prepare_selected(Plans& plans, const std::string& home, const std::string& sessionId,
                                           const scanner::CleanupScope& scope,
                                           const std::vector<std::string>& selectionIds, SelectionSource source,
                                           const std::vector<std::string>& keeperIds,
                                           OfferedSelections& offered) {
    auto lookup = with_offered(offered, [&] { return look_up_selections(offered, selectionIds, source, keeperIds); });
    if (!lookup) return fail(lookup.error());

    // Fills the candidate's rule id, since no rule stands behind a selected file.
    const std::string_view key = source == SelectionSource::LargeOld ? largeOldSelectionKey : duplicatesSelectionKey;
    Proposals proposals;
    for (std::size_t index = 0; index < lookup->selections.size(); ++index) {
        Selection& selection = lookup->selections[index];
        // Refused selections have to leave the loop here: their file is blank and their authority
        // is empty, and both are used below.
        if (const std::optional<PlanRejection>& refused = lookup->verdicts[index]) {
            proposals.refuse(selection.id, *refused);
            continue;
        }
        const auto status = platform::path_metadata(selection.file.path);
        if (!status) {
            proposals.refuse(selection.id, PlanRejection::Gone);
            continue;
        }
        // A path that now holds a folder or a link is not the file that was offered.
        if (!status->is_regular()) {
            proposals.refuse(selection.id, PlanRejection::ChangedSinceScan);
            continue;
        }
        // No contents are allowed, as a selection covers a single file. The other names go along
        // as links, so that an object with several names is planned as one item.
        proposals.propose(selection.id,
                          plan::Candidate{.allocatedBytes = selection.file.allocatedBytes,
                                          .identity = selection.file.identity,
                                          .path = selection.file.path,
                                          .rule_id = std::string(key),
                                          .contents = plan::ContentsAllowance::Nothing,
                                          .links = other_names(selection.file)},
                          std::move(*selection.authority));
    }
    std::vector<plan::DuplicateGroup> groups;
    // Empty for large and old files. For duplicates, each group lists the names of the accepted
    // copies and of their keeper, in sorted order.
    for (auto& [groupId, members] : lookup->groupMembers) {
        groups.push_back(plan::DuplicateGroup{groupId, std::vector<std::string>(members.begin(), members.end())});
    }
    return finish_plan(plans, home, sessionId, scope, std::move(proposals), std::move(groups));
}

// Examines every item even after finding a change and keeps the plan's order; an empty result
// means that the plan still holds.
std::vector<RejectedItem> changed_items(const StoredPlanData& plan) {
    std::vector<RejectedItem> changed;
    for (const StoredItem& item : plan.items) {
        if (const std::optional<PlanRejection> change = item_change(item)) {
            changed.push_back(RejectedItem{item.id, *change});
        }
    }
    return changed;
}

EngineResult<CleanupRevalidation> revalidate(Plans& plans, const SessionAccess& sessions,
                                             const std::string& planId) {
    // This yields a copy of the stored plan, so the file checks below do not work on the table's
    // own entry.
    auto stored = plan_to_check(plans, planId);
    if (!stored) return fail(stored.error());
    // The session is checked before the disk is read, and a plan whose session has ended is
    // removed instead of re-checked.
    if (auto live = check_session(plans, sessions, planId, *stored); !live) return fail(live.error());
    // Limits the count to what the 32-bit field can hold, so the cast cannot wrap. The list of
    // changed items is not shortened by it.
    const auto count = std::min<std::size_t>(stored->data->items.size(), std::numeric_limits<std::uint32_t>::max());
    return CleanupRevalidation{.checked = static_cast<std::uint32_t>(count), .changed = changed_items(*stored->data)};
}

}  // namespace mvengine::cleanup
